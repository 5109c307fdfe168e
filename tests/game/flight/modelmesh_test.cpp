/*
 * Checks the mesh, hardpoint, bounding box and hinge queries on a species' model, using small
 * made-up models in place of loaded assets. The fixture's FakeModelStore supplies two kinds of
 * data per species: a list of meshes with plain fields, and a native node tree placed in
 * store.native. A species is normally marked with loaded() before it is queried, because the
 * module looks at species_table as well as at the store. Some answers are cached, so within a test
 * the model must be complete before the call that fills the cache, and modelmesh_Reset runs before
 * and after each test.
 */
#include "game/flight/modelmesh.h"

#include "game/flight/pai.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/vek_world.h"
#include "services/vek_profile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Hands over a profile that is zero except for the edition, so no other setting can influence a
// test.
void set_edition(uint32_t edition)
{
    VekFlightProfile p{};
    p.flight_edition = edition;
    VekProfile_SetFlight(&p);
}

// The tests work on global tables, so each one starts and ends with species_table cleared. A
// species that a test never marks therefore counts as not loaded, and the cases for species 13, 62
// and 71 depend on that.
class ModelMeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_edition(1);
        memset(species_table, 0, sizeof species_table);
        modelmesh_Reset();
    }
    void TearDown() override
    {
        // Edition 0 is put back here so that tests outside this fixture do not inherit edition 1.
        set_edition(0);
        memset(species_table, 0, sizeof species_table);
        modelmesh_Reset();
    }
    // A species with a model and a loaded shape.
    void loaded(uint8_t s)
    {
        // Bit 0 promises a model: when it is set and the store has none, a query ends the program,
        // as type 41 shows further down. The handle 7 stands for a loaded shape and 0 for none.
        species_table[s].load_flags |= 1;
        species_table[s].shape_handle = 7;
    }
    FakeModelStore store;
};

TEST_F(ModelMeshTest, MeshNumbersClampToTheLastMeshAndEmptyCasesAnswerZero)
{
    loaded(10);
    store.add_mesh(10, 3);
    store.add_mesh(10, 7);
    // Values of 12.9 and -12.9 show that centres are cut towards zero: the answers are 12 and -12,
    // where rounding down would give -13.
    store.model(10).meshes[1].center[0] = 12.9f;
    store.model(10).meshes[1].center[1] = -12.9f;
    loaded(11);  // a model with no meshes
    store.model(11);
    loaded(12);
    store.add_mesh(12, 4);
    // A mesh that is not present answers zero for everything, even though its centre holds 5.
    store.model(12).meshes[0].present = 0;
    store.model(12).meshes[0].center[0] = 5.0f;

    // Species 10 has meshes 0 and 1, so numbers 2 and 500 both read mesh 1, while -1 is not
    // clamped up to mesh 0 but answers zero. Species 11 has no meshes and species 13 is not
    // loaded.
    struct Case {
        uint8_t species;
        int32_t mesh;
        int32_t type;
        int32_t center_x;
        int32_t center_y;
    } cases[] = {
        {10, 0, 3, 0, 0},    {10, 1, 7, 12, -12}, {10, 2, 7, 12, -12}, {10, 500, 7, 12, -12},
        {10, -1, 0, 0, 0},   {11, 0, 0, 0, 0},    {12, 0, 0, 0, 0},    {13, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "species " << (int)c.species << " mesh " << c.mesh);
        EXPECT_EQ(modelmesh_gettype(c.species, c.mesh), c.type);
        EXPECT_EQ(modelmesh_getcenterx(c.species, c.mesh), c.center_x);
        EXPECT_EQ(modelmesh_getcentery(c.species, c.mesh), c.center_y);
    }
    EXPECT_EQ(modelmesh_getcount(10), 2);
    EXPECT_EQ(modelmesh_getcount(11), 0);
    species_table[10].shape_handle = 0;  // count and type need the shape loaded
    EXPECT_EQ(modelmesh_getcount(10), 0);
    EXPECT_EQ(modelmesh_gettype(10, 1), 0);
    // The centre is still answered without the shape, so only the model is needed for it.
    EXPECT_EQ(modelmesh_getcenterx(10, 1), 12);
}

// A hardpoint's y changes sign on the way out, unlike a mesh centre's y. The stored 12.7 becomes
// -12, cut towards zero after or before the turn alike.
TEST_F(ModelMeshTest, HardpointsTurnYOverAndOutOfRangeGiveZeros)
{
    loaded(20);
    int32_t m = store.add_mesh(20, 1);
    store.add_hardpoint(20, m, 3, 5.9f, 12.7f, -3.9f);
    store.add_hardpoint(20, m, 27, 1.0f, 2.0f, 3.0f);
    // The outputs start at 9 so that a call that leaves them untouched cannot pass for one that
    // writes zeros.
    int32_t t = 9, x = 9, y = 9, z = 9;
    modelmesh_gethardpoint(20, m, 0, &t, &x, &y, &z);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -12);
    EXPECT_EQ(z, -3);
    // With two hardpoints, 2 is the first number past the end. Both directions out of range write
    // zeros and do not clamp, unlike mesh numbers.
    for (int32_t h : {2, -1}) {
        t = x = y = z = 9;
        modelmesh_gethardpoint(20, m, h, &t, &x, &y, &z);
        EXPECT_EQ(t, 0);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(z, 0);
    }
    modelmesh_gethardpoint(20, m, 1, &t, &x, &y, &z);
    EXPECT_EQ(t, 27);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(modelmesh_counthardpoints(20, m), 2);
    EXPECT_EQ(modelmesh_getalternatehardpointindex(20, m, 1), 1);
}

TEST_F(ModelMeshTest, FocusFallsBackToTheCentreAndExplosionBitsTakeTheOverrides)
{
    loaded(30);
    store.add_mesh(30, 1);
    store.add_mesh(30, 2);
    VekModelMesh& a = store.model(30).meshes[0];
    a.center[0] = 4.5f;
    a.focus[0] = 40.5f;
    // A target_id of 0 makes the focus query answer with the centre, 4, instead of the stored
    // focus of 40. Mesh b has the same two values and a nonzero target_id, so it answers 40.
    a.target_id = 0;
    a.extent[0] = 3.9f;
    a.extent[1] = 4.2f;
    a.extent[2] = 4.9f;
    VekModelMesh& b = store.model(30).meshes[1];
    b.center[0] = 4.5f;
    b.focus[0] = 40.5f;
    b.target_id = 6;
    b.explosion_bits = 2;
    EXPECT_EQ(modelmesh_getcomponentfocusx(30, 0), 4);
    EXPECT_EQ(modelmesh_getcomponentfocusx(30, 1), 40);
    // The largest of 3.9, 4.2 and 4.9 is taken and then cut to 4.
    EXPECT_EQ(modelmesh_getcomponentmaxextent(30, 0), 4);
    EXPECT_EQ(modelmesh_isobjecttypemeshdamageable(30, 0), 0);
    EXPECT_EQ(modelmesh_isobjecttypemeshdamageable(30, 1), 2);
    EXPECT_EQ(modelmesh_hasexplosiontype1(30, 0), 0);
    modelmesh_enableexplosiontype1(30, 0);
    EXPECT_EQ(modelmesh_hasexplosiontype1(30, 0), 1);
    // Enabling type 1 must not leak into the damageable answer, which gives 2 for mesh 1 and still
    // 0 here.
    EXPECT_EQ(modelmesh_isobjecttypemeshdamageable(30, 0), 0);
}

// A cache row holds the count in entry 0 and the mesh types from entry 1 on. Mesh 49 of type 68
// has type 100 + 49 and so sits in entry 50, the last one filled.
TEST_F(ModelMeshTest, CraftTypesComeFromTheCacheCappedAtFifty)
{
    loaded(68);
    for (int32_t i = 0; i < 60; ++i) store.add_mesh(68, 100 + i);
    loaded(69);
    store.add_mesh(69, 5);
    loaded(5);
    store.add_mesh(5, 8);
    modelmesh_buildobjecttypemeshcache();
    EXPECT_EQ(g_object_type_mesh_cache[68][0], 50);
    EXPECT_EQ(g_object_type_mesh_cache[68][50], 149);
    EXPECT_EQ(g_object_type_mesh_cache[68][51], 0);
    EXPECT_EQ(modelmesh_getobjecttypemeshcount(68), 50);
    EXPECT_EQ(modelmesh_getobjecttypemeshtype(68, 49), 149);
    // The clamp is against the cached count of 50, so mesh 55 answers 149 and not the 155 that the
    // model itself holds there.
    EXPECT_EQ(modelmesh_getobjecttypemeshtype(68, 55), 149);
    EXPECT_EQ(modelmesh_getobjecttypemeshtype(68, -1), 0);
    // Later model changes reach type 69 (live) but not type 5 (cached).
    store.add_mesh(69, 6);
    store.add_mesh(5, 9);
    EXPECT_EQ(modelmesh_getobjecttypemeshcount(69), 2);
    EXPECT_EQ(modelmesh_getobjecttypemeshtype(69, 1), 6);
    EXPECT_EQ(modelmesh_getobjecttypemeshcount(5), 1);
    // Only mesh 0 was there when the cache was built, so mesh 1 is clamped to it and answers 8,
    // not the 9 added since.
    EXPECT_EQ(modelmesh_getobjecttypemeshtype(5, 1), 8);
    EXPECT_EQ(modelmesh_getobjecttypemeshcount(6), 0);
}

TEST_F(ModelMeshTest, ACraftOfMoreThanThirtyNineMeshesEndsTheProgram)
{
    FatalCapture fatal;
    loaded(40);
    for (int32_t i = 0; i < 39; ++i) store.add_mesh(40, 1);
    // The limit itself is allowed: 39 meshes pass, and the one added next makes the same call
    // fatal.
    EXPECT_FALSE(fatal.run([] { modelmesh_require_craft_capacity(40); }));
    store.add_mesh(40, 1);
    EXPECT_TRUE(fatal.run([] { modelmesh_require_craft_capacity(40); }));
    EXPECT_EQ(fatal.message(), "VEK98 OPT craft has more than 39 meshes");
    species_table[41].load_flags = 1;  // a model the store cannot deliver
    EXPECT_TRUE(fatal.run([] { modelmesh_getvertexcount(41, 0); }));
    EXPECT_EQ(fatal.message(), "no model for type 41");
}

// Mesh numbers follow the top nodes, leaving out empty ones and those made with node(20). The list
// here is head, mesh 0, empty, mesh 1, mesh 2. Skipping the mesh without a descriptor would give 1
// for the bridge, and every later mesh number would shift with it.
TEST_F(ModelMeshTest, BridgeNumberingSkipsEmptyAndHeadNodesButCountsMeshesWithoutDescriptors)
{
    OptTree tree;
    tree.top(tree.node(20));                 // head: no mesh
    VekNativeOptNode* a = tree.node(0);      // mesh 0: descriptor in a grandchild
    VekNativeOptNode* inner = tree.node(0);
    tree.child(inner, tree.descriptor(3));
    tree.child(a, inner);
    tree.top(a);
    tree.top(nullptr);                       // empty: no mesh
    tree.top(tree.node(0));                  // mesh 1: no descriptor
    VekNativeOptNode* b = tree.node(0);      // mesh 2: the bridge
    // The vertices come before the descriptor, so the search has to go on past a child that is not
    // one.
    tree.child(b, tree.verts({0, 0, 0}));
    tree.child(b, tree.descriptor(7));
    tree.top(b);
    EXPECT_EQ(modelmesh_findbridgeindex(tree.opt()), 2);

    OptTree none;
    none.top(none.descriptor(3));
    EXPECT_EQ(modelmesh_findbridgeindex(none.opt()), -1);
    OptTree direct;
    direct.top(direct.descriptor(7));
    EXPECT_EQ(modelmesh_findbridgeindex(direct.opt()), 0);
}

// Both searches follow child links that can lead back to a node already visited, so they must stop
// there without giving up on the remaining children. In the second graph, d's first child is the
// way back to c, and the vertices and the descriptor come after it.
TEST_F(ModelMeshTest, GraphsLoopingBackEndAndDataOutsideThePayloadIsNoDescriptor)
{
    OptTree tree;
    VekNativeOptNode* a = tree.node(0);
    VekNativeOptNode* b = tree.node(0);
    tree.child(a, b);
    tree.child(b, a);  // a loop without descriptors or vertices
    tree.top(a);
    VekNativeOptNode* c = tree.node(0);
    VekNativeOptNode* d = tree.node(0);
    tree.child(c, d);
    tree.child(d, c);
    VekNativeOptNode* verts = tree.verts({1, 1, 1});
    tree.child(d, verts);
    tree.child(d, tree.descriptor(7));
    tree.top(c);
    const VekNativeOpt* opt = tree.opt();
    // The first loop still counts as mesh 0 although nothing is found in it, which makes the
    // second one mesh 1.
    EXPECT_EQ(modelmesh_findbridgeindex(opt), 1);
    EXPECT_EQ(modelmesh_findfirstmeshvertsnode(a), nullptr);
    EXPECT_EQ(modelmesh_findfirstmeshvertsnode(c), verts);

    // A descriptor whose four bytes run past the payload is no descriptor.
    OptTree cut;
    VekNativeOptNode* mesh = cut.node(0);
    VekNativeOptNode* descriptor = cut.descriptor(7);
    cut.child(mesh, descriptor);
    cut.top(mesh);
    const VekNativeOpt* cut_opt = cut.opt();
    EXPECT_EQ(modelmesh_findbridgeindex(cut_opt), 0);
    // Three bytes remain before the end of the payload, one too few for the four of a descriptor.
    // The address is changed after cut.opt() because it is worked out from that result's base and
    // size.
    descriptor->data_address = cut_opt->base_address + cut_opt->payload_size - 3;
    EXPECT_EQ(modelmesh_findbridgeindex(cut_opt), -1);
}

TEST_F(ModelMeshTest, AVertexBlockRunningPastThePayloadGivesNoBox)
{
    loaded(52);
    OptTree tree;
    VekNativeOptNode* whole = tree.verts({0, 0, 0, 7, 7, 7});
    VekNativeOptNode* cut = tree.verts({-1, -1, -1, 1, 1, 1});
    tree.top(whole);
    tree.top(cut);
    store.native[52] = tree.opt();
    cut->data_count = 3;  // claims a vertex more than the payload holds
    // A minimum of 0 proves that the cut block was dropped whole: using its first two vertices
    // would have given -1.
    EXPECT_EQ(modelbounds_getminx(52), 0);
    EXPECT_EQ(modelbounds_getmaxx(52), 7);
}

// The last two vertices of a mesh are its low and high corners, and the model's box spans those of
// all meshes with at least two vertices. Here x runs from -10 to 10 and z from -2 to 30, giving
// sizes 20 and 32. Counting the single vertex at 100 would stretch every axis.
TEST_F(ModelMeshTest, WholeModelBoxesComeFromTheLastTwoVerticesOfEachMesh)
{
    loaded(50);
    OptTree tree;
    tree.top(tree.node(20));
    tree.top(tree.verts({9, 9, 9, -10.5f, -4, -2, 10, 4, 2}));
    VekNativeOptNode* mesh = tree.node(0);
    tree.child(mesh, tree.descriptor(1));
    tree.child(mesh, tree.verts({-3, -20.7f, -1, 3, 20, 30.9f}));
    tree.top(mesh);
    tree.top(tree.verts({100, 100, 100}));  // one vertex: no box
    store.native[50] = tree.opt();
    store.model(50).view.box_min[1] = -100.0f;
    store.model(50).view.box_max[1] = 150.5f;
    EXPECT_EQ(modelbounds_getminx(50), -10);
    EXPECT_EQ(modelbounds_getminy(50), -20);
    EXPECT_EQ(modelbounds_getmaxz(50), 30);
    EXPECT_EQ(modelbounds_getsizex(50), 20);
    EXPECT_EQ(modelbounds_getsizez(50), 32);
    EXPECT_EQ(modelbounds_getsizey(50), 250);  // from the model view's box
    // The meshes' own y range, -20 to 20, gives 40 here. The view's 250 is used for size y only.
    EXPECT_EQ(modelbounds_getmaxextent(50), 40);
    EXPECT_EQ(g_model_bounds_cached[50], 1);
}

TEST_F(ModelMeshTest, AModelWithoutAnyBoxHasSizeZero)
{
    loaded(51);
    OptTree tree;
    tree.top(tree.verts({1, 2, 3}));
    store.native[51] = tree.opt();
    // With no box found, the minimum and maximum keep their starting values, with the minimum
    // above the maximum. Their difference is negative, and the size queries turn that into 0.
    EXPECT_EQ(modelbounds_getminx(51), 1 << 30);
    EXPECT_EQ(modelbounds_getmaxx(51), -(1 << 30));
    EXPECT_EQ(modelbounds_getsizex(51), 0);
    EXPECT_EQ(modelbounds_getsizez(51), 0);
    EXPECT_EQ(modelbounds_getmaxextent(51), 0);
}

TEST_F(ModelMeshTest, TypeZeroIsNeverCached)
{
    OptTree first;
    first.top(first.verts({0, 0, 0, 5, 5, 5}));
    store.native[0] = first.opt();
    EXPECT_EQ(modelbounds_getsizex(0), 5);
    // For type 50 this flag is 1 after a query. For type 0 it stays 0, so the next query reads the
    // new tree and answers 8 instead of 5.
    EXPECT_EQ(g_model_bounds_cached[0], 0);
    OptTree second;
    second.top(second.verts({0, 0, 0, 8, 8, 8}));
    store.native[0] = second.opt();
    EXPECT_EQ(modelbounds_getmaxx(0), 8);
}

// A cosine of one is 32767 / 32768 in 1.15, so an offset of 1000 comes back as 999 even when
// nothing turns. The pivot is cut to whole numbers first, 10.7 to 10 and -20.2 to -20, and its y
// then changes sign to 20. The function returns x and leaves all three results in rotatedx,
// rotatedy and rotatedz.
TEST_F(ModelMeshTest, RotationAtAngleZeroScalesTheOffsetsBy1Point15)
{
    loaded(60);
    int32_t m = store.add_mesh(60, 1);
    VekModelMesh& mesh = store.model(60).meshes[(size_t)m];
    mesh.has_rotation = 1;
    mesh.rotscale.pivot[0] = 10.7f;
    mesh.rotscale.pivot[1] = -20.2f;
    mesh.rotscale.pivot[2] = 30.0f;
    mesh.rotscale.axis[2] = 32768.0f;
    // Offsets from the pivot of 1000 on each axis (the pivot's y enters turned over).
    int32_t x = 10 + 1000, y = 1000 + 20, z = 30 + 1000;
    EXPECT_EQ(modelmesh_applyanimatedmeshrotationtopoint(0, 60, m, x, y, z), 10 + 999);
    EXPECT_EQ(rotatedx, 10 + 999);
    EXPECT_EQ(rotatedy, 999 + 20);
    EXPECT_EQ(rotatedz, 999 + 30);
    // A quarter turn about z moves +x onto +y.
    modelmesh_applyanimatedmeshrotationtopoint(0x4000, 60, m, 10 + 1000, 20, 30);
    EXPECT_NEAR(rotatedx, 10, 1);
    EXPECT_NEAR(rotatedy, 1000 + 20, 1);
    EXPECT_EQ(rotatedz, 30);
}

TEST_F(ModelMeshTest, RotationWithoutAHingeLeavesThePoint)
{
    loaded(61);
    store.add_mesh(61, 1);
    // The value 77 shows that the results are written even when the point does not turn.
    rotatedx = rotatedy = rotatedz = 77;
    EXPECT_EQ(modelmesh_applyanimatedmeshrotationtopoint(100, 61, -1, 5, -6, 7), 5);
    EXPECT_EQ(rotatedy, -6);
    EXPECT_EQ(rotatedz, 7);
    EXPECT_EQ(modelmesh_applyanimatedmeshrotationtopoint(100, 61, 0, 8, 9, 10), 8);
    EXPECT_EQ(rotatedz, 10);
    EXPECT_EQ(modelmesh_applyanimatedmeshrotationtopoint(100, 62, 0, 1, 2, 3), 1);
}

// The return value says only that the model and mesh number were accepted. The mark is stored just
// for a mesh with a descriptor, so mesh 1 returns 1 while its override stays 0.
TEST_F(ModelMeshTest, ExplosionTypeTwoMarksMeshesWithADescriptor)
{
    loaded(70);
    OptTree tree;
    tree.top(tree.node(20));
    VekNativeOptNode* a = tree.node(0);
    tree.child(a, tree.descriptor(1));
    tree.top(a);
    tree.top(tree.node(0));
    store.native[70] = tree.opt();
    EXPECT_EQ(modelmesh_enableexplosiontype2(70, 0), 1);
    EXPECT_EQ(VekFlightAssets_MeshExplosionTypeOverride(70, 0), 2);
    EXPECT_EQ(modelmesh_enableexplosiontype2(70, 1), 1);
    EXPECT_EQ(VekFlightAssets_MeshExplosionTypeOverride(70, 1), 0);
    EXPECT_EQ(modelmesh_enableexplosiontype2(70, -1), 0);
    EXPECT_EQ(modelmesh_enableexplosiontype2(71, 0), 0);
}

} // namespace

/*
 * Checks which meshes the flight model walk hands to the scene stage, in which order, and with
 * which texture, matrices and eye position. Each test writes a small model tree, parses it and
 * draws it on an OptSceneRig, either through set_model for a species or through
 * g_flightModelOverride. mesh() hides an id in the vertex count and ids() reads it back, so an
 * expected draw is a short list of numbers. Recordings add up over draws, so a test that draws
 * again calls clear() first. The rig is declared before the model and therefore outlives it.
 */
#include "vek98/vek98_flight_model.h"

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "vek98/support/opt_scene_rig.h"
#include "vek98/vek98_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A mesh whose id is its vertex count (id + 3 vertices; one triangle facing the eye).
int32_t mesh(OptWriter& w, int32_t id, const std::vector<int32_t>& extra = {})
{
    std::vector<float> xyz;
    // Gives (0, 0), (10, 0), (20, 10), then (0, 10) and so on. The extra step up for every third
    // vertex keeps the first three off one line, so they span a real triangle.
    for (int32_t i = 0; i < id + 3; ++i) xyz.insert(xyz.end(), {(float)(i % 3) * 10, (float)(i / 3 + (i % 3 == 2)) * 10, 0});
    const int32_t v = w.vertices(xyz);
    OptWriterFace f;
    f.face_normal[2] = -1;
    const int32_t fd = w.face_data({f});
    std::vector<int32_t> children = {v, fd};
    children.insert(children.end(), extra.begin(), extra.end());
    return w.group(children);
}

std::vector<int32_t> ids(const OptSceneRig& rig)
{
    std::vector<int32_t> out;
    // Undoes the id + 3 of mesh(): 3 vertices are id 0 and 14 are id 11. The order is that of the
    // walk.
    for (const OptRigMesh& m : rig.meshes()) out.push_back(m.state.vertex_count - 3);
    return out;
}

std::vector<std::string> textures(const OptSceneRig& rig)
{
    std::vector<std::string> out;
    for (const OptRigMesh& m : rig.meshes()) out.push_back(m.texture);
    return out;
}

std::vector<uint8_t> palette(uint16_t seed) { return OptWriter::palette_block(seed, 4096 + 8192); }

TEST(Vek98FlightModelTest, TextureRootsAreWalkedFirstAndDoNotCountAsMeshes)
{
    OptSceneRig rig;
    OptWriter w;
    const int32_t ta = w.texture("TEX_A", 8, 8, std::vector<uint8_t>(64, 1), palette(1));
    const int32_t m0 = mesh(w, 0);
    const int32_t tb = w.texture("TEX_B", 8, 8, std::vector<uint8_t>(64, 2), palette(2));
    const int32_t m1 = mesh(w, 1);
    w.set_roots({ta, m0, tb, m1});
    std::string why;
    OptModelPtr model = OptRig_Parse(w, &why);
    ASSERT_TRUE(model) << why;
    rig.set_model(30, model.get());
    VekObject* o = rig.object(30);
    // Mesh numbers skip texture roots: of the roots ta, m0, tb, m1, number 0 is m0 and number 1 is
    // m1. Mesh 0 must carry TEX_A, not the TEX_B that follows it.
    Vek98FlightModel_DrawObjectMesh(o, 0);
    EXPECT_EQ(ids(rig), std::vector<int32_t>({0}));
    EXPECT_EQ(textures(rig), std::vector<std::string>({"TEX_A"}));
    rig.clear();
    Vek98FlightModel_DrawObjectMesh(o, 1);
    EXPECT_EQ(ids(rig), std::vector<int32_t>({1}));
    EXPECT_EQ(textures(rig), std::vector<std::string>({"TEX_B"})) << "both texture roots walked before it";
    rig.clear();
    // One past the last mesh: nothing is drawn.
    Vek98FlightModel_DrawObjectMesh(o, 2);
    EXPECT_TRUE(rig.meshes().empty());
    // No model is set for species 31, so these meshes can only come from the override.
    g_flightModelOverride = model.get();
    Vek98FlightModel_DrawObject(rig.object(31));
    EXPECT_EQ(ids(rig), std::vector<int32_t>({0, 1}));
    EXPECT_EQ(textures(rig), std::vector<std::string>({"TEX_A", "TEX_B"}));
    // A species past the species table (an override drawn for it) has no flags.
    rig.clear();
    Vek98FlightModel_DrawObject(rig.object(200));
    EXPECT_EQ(ids(rig), std::vector<int32_t>({0, 1}));
    // The texels of the Texture node, the palette block right behind them.
    ASSERT_EQ(rig.meshes().size(), 2u);
    const OptDrawState& s = rig.meshes()[1].state;
    ASSERT_NE(s.texels, nullptr);
    EXPECT_EQ(s.texels[0], 2);
    // 8 x 8 texels of one byte each put the palette 64 bytes on.
    EXPECT_EQ(s.texture.palette, s.texels + 64);
}

TEST(Vek98FlightModelTest, WithoutATextureTheDefaultWhiteMaterialIsUsed)
{
    OptSceneRig rig;
    OptWriter w;
    // A texture whose palette offset resolves nowhere falls back to the default too.
    const int32_t bad = w.texture("BAD", 8, 8, std::vector<uint8_t>(64, 1));
    // Mesh 0 has no texture ahead of it, while mesh 1 follows the one that cannot be used; both
    // must end up with the same default material.
    w.set_roots({mesh(w, 0), bad, mesh(w, 1)});
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    g_flightModelOverride = model.get();
    Vek98FlightModel_DrawObject(rig.object(30));
    ASSERT_EQ(rig.meshes().size(), 2u);
    ASSERT_NE(g_defaultMaterialDesc, nullptr);
    for (const OptRigMesh& m : rig.meshes()) {
        const OptDrawState& s = m.state;
        EXPECT_EQ(s.texture.width, 8);
        EXPECT_EQ(s.texels, g_defaultMaterialDesc->texels);
        EXPECT_EQ(static_cast<const uint8_t*>(s.shade_table), s.texels + 64);
        const uint8_t* second = static_cast<const uint8_t*>(s.second_shade_table);
        // The second table follows 64 texels and a first table of 4096 bytes: 64 + 4096 = 4160.
        EXPECT_EQ(second, s.texels + 4160);
        // Row 8, colour 0: white with the 5-bit green in the upper five bits.
        EXPECT_EQ(second[2 * 2048] | second[2 * 2048 + 1] << 8, 0xFFDF);
    }
    // The fallback replaces the texels and tables but keeps the name of the texture node.
    EXPECT_EQ(rig.meshes()[1].texture, "BAD");
}

// Species 4 turns every root about the model's -Y axis while the bridge byte is set.
TEST(Vek98FlightModelTest, TheBridgeSpeciesTurnsEveryRootAndRestoresTheState)
{
    OptSceneRig rig;
    OptWriter w;
    w.set_roots({mesh(w, 0), mesh(w, 1)});
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    rig.set_model(4, model.get());
    // Selects which component angle turns the bridge, here component_angle[1] of the object's
    // craft in slot 1.
    g_pellorBridgeMeshIndex = 1;
    VekObject* o = rig.object(4);
    Vek98FlightModel_DrawObject(o);
    ASSERT_EQ(rig.meshes().size(), 2u);
    for (const OptRigMesh& m : rig.meshes()) EXPECT_FLOAT_EQ(m.state.model_to_eye[0], 1.0f) << "byte 0: unturned";
    rig.clear();
    // 256 units make a full turn, so one unit is about 0.0245437 radians and 64 units are about
    // 1.5708.
    crafts[1].component_angle[1] = 64;  // a quarter turn
    Vek98FlightModel_DrawObject(o);
    ASSERT_EQ(rig.meshes().size(), 2u);
    float r[9], m2e[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Vek98AxisAngle aa = {0, -1, 0, 64 * 0.024543673f};
    Math3D_BuildAxisAngleMatrix(r, &aa);
    // The rig's eye and object matrices are identity, so the turn applied to an identity matrix is
    // the whole expected result.
    Math3D_MulMatrix3x3T(m2e, r);
    for (const OptRigMesh& m : rig.meshes()) {
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.state.model_to_eye[i], m2e[i], 1e-6) << i;
        // A pure rotation is inverted by its transpose, so the two matrices must mirror each
        // other.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m.state.eye_to_model[i * 3 + j], m.state.model_to_eye[j * 3 + i], 1e-6);
        // The eye (0, 0, -1000 in the unturned frame) turned with it.
        EXPECT_NEAR(m.state.eye_position[0], 1000.0f, 1e-2);
        EXPECT_NEAR(m.state.eye_position[2], 0.0f, 1e-2);
    }
    // 36 bytes are the nine floats of the matrix. Without the restore the second root would have
    // made a half turn.
    EXPECT_EQ(memcmp(rig.meshes()[0].state.model_to_eye, rig.meshes()[1].state.model_to_eye, 36), 0)
        << "the second root starts from the restored state, not a twice-turned one";
}

TEST(Vek98FlightModelTest, HideBytesSkipMeshesAndPlainObjectsTakeSwitchChildZero)
{
    OptSceneRig rig;
    OptWriter w;
    // Node type 24 is a switch: it draws one of its children, chosen by an index, so either mesh
    // 10 or mesh 11 appears.
    const int32_t sw = w.node(24, {mesh(w, 10), mesh(w, 11)});
    w.set_roots({mesh(w, 0), mesh(w, 1), mesh(w, 2), w.group({sw})});
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    rig.set_model(40, model.get());
    // The species table is shared by the whole program, so the flags are saved here and put back
    // at the end.
    const uint8_t flags = species_table[40].flags;
    species_table[40].flags = 0x40;
    VekObject* o = rig.object(40);
    // Picks switch child 1, which is mesh 11.
    o->model_variant = 1;
    // Hides mesh 2: the byte's index is the mesh number.
    crafts[1].component_state[2] = 1;
    Vek98FlightModel_DrawObject(o);
    EXPECT_EQ(ids(rig), std::vector<int32_t>({0, 1, 11})) << "mesh 2 hidden, switch child 1";
    struct Case {
        uint8_t genus;
        std::vector<int32_t> expected;
    } cases[] = {{6, {0, 1, 2, 10}}, {7, {0, 1, 2, 10}}, {5, {0, 1, 11}}};
    // With the flag still set, genus 6 and 7 ignore both bytes, so mesh 2 returns and the switch
    // takes child 0. Genus 5 behaves like the genus 0 drawn above.
    for (const Case& c : cases) {
        rig.clear();
        o->genus = c.genus;
        Vek98FlightModel_DrawObject(o);
        EXPECT_EQ(ids(rig), c.expected) << (int)c.genus;
    }
    // Without the flag the hide bytes are not read and the switch index is 0.
    species_table[40].flags = 0;
    o->genus = 0;
    rig.clear();
    Vek98FlightModel_DrawObject(o);
    EXPECT_EQ(ids(rig), std::vector<int32_t>({0, 1, 2, 10}));
    // The mesh call takes the model-state byte whatever the flags.
    rig.clear();
    // Number 3 is the group around the switch. It yields mesh 11 although the flags are 0, where
    // the whole-object draw just gave mesh 10.
    Vek98FlightModel_DrawObjectMesh(o, 3);
    EXPECT_EQ(ids(rig), std::vector<int32_t>({11}));
    species_table[40].flags = flags;
}

TEST(Vek98FlightModelTest, FaceGroupingChoosesByInverseDepth)
{
    OptSceneRig rig;
    OptWriter w;
    // Each threshold is the smallest inverse depth for its child: 0.01 keeps child 0 up to depth
    // 100, and 0.001 keeps child 1 up to depth 1000.
    w.set_roots({w.face_grouping({0.01f, 0.001f}, {mesh(w, 0), mesh(w, 1)})});
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    g_flightModelOverride = model.get();
    struct Case {
        int32_t eye_z;
        std::vector<int32_t> expected;
    } cases[] = {{50, {0}}, {100, {0}}, {101, {1}}, {500, {1}}, {1000, {1}}, {1001, {}}, {5000, {}}, {0, {0}}, {-7, {0}}};
    for (const Case& c : cases) {
        rig.clear();
        // Only this global changes; the object itself stays at z 1000, so the choice is shown to
        // follow objecteyez.
        objecteyez = c.eye_z;
        Vek98FlightModel_DrawObject(rig.object(30));
        EXPECT_EQ(ids(rig), c.expected) << c.eye_z;
    }
}

TEST(Vek98FlightModelTest, NodeReferencesMatchNamesWithoutRegardToCase)
{
    OptSceneRig rig;
    OptWriter w;
    const int32_t hull = w.node(0, {mesh(w, 0)}, 1, 0, w.name("HULL"));
    const int32_t wing = w.node(0, {mesh(w, 1)}, 1, 0, w.name("Wing"));
    const int32_t holder = w.group({wing});
    // The two named nodes draw 0 and 1 in their own places, then the references draw them again.
    // The name "none" matches no node and adds nothing, without ending the walk.
    w.set_roots({hull, holder, w.group({w.reference("hull"), w.reference("wING"), w.reference("none")})});
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    g_flightModelOverride = model.get();
    Vek98FlightModel_DrawObject(rig.object(30));
    EXPECT_EQ(ids(rig), std::vector<int32_t>({0, 1, 0, 1})) << "a root by name, a root's child by search";
    // roots[1] is the holder, so the search has to go down to its child and return that very node.
    EXPECT_EQ(OptModel_FindNodeByName(model.get(), model->roots[1], "WING"), model->roots[1]->children[0]);
    // The whole name must match: a longer one that merely begins with "wing" finds nothing.
    EXPECT_EQ(OptModel_FindNodeByName(model.get(), model->roots[1], "wings"), nullptr);
}

TEST(Vek98FlightModelTest, AModelReferencingItselfEnds)
{
    OptSceneRig rig;
    OptWriter w;
    // The node draws mesh 0 and then refers to itself, so every pass through it adds one more
    // mesh.
    const int32_t loop = w.node(0, {mesh(w, 0), w.reference("loop")}, 1, 0, w.name("LOOP"));
    w.set_roots({loop});
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    g_flightModelOverride = model.get();
    Vek98FlightModel_DrawObject(rig.object(30));
    // Two or more meshes prove the reference was followed at least once; the upper bound shows
    // that the depth limit ends the walk.
    EXPECT_GE(rig.meshes().size(), 2u);
    EXPECT_LE(rig.meshes().size(), (size_t)VEK98_WALK_DEPTH);
}

TEST(Vek98FlightModelTest, SiblingsShareOneCopyAndChildrenDoNotLeakUpwards)
{
    OptSceneRig rig;
    OptWriter w;
    OptWriterFace f;
    // All positions are zero because only the number of vertices is compared.
    const int32_t a = w.vertices(std::vector<float>(3 * 7, 0));  // 7 vertices
    const int32_t b = w.vertices(std::vector<float>(3 * 9, 0));  // 9 vertices
    const int32_t fd1 = w.face_data({f}), fd2 = w.face_data({f}), fd3 = w.face_data({f});
    // Each face data node hands over one mesh with the vertices in force at that point. The inner
    // group switches to 9 for its own faces, and fd3 after it must see 7 again.
    w.set_roots({w.group({a, fd1, w.group({b, fd2}), fd3})});
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    g_flightModelOverride = model.get();
    Vek98FlightModel_DrawObject(rig.object(30));
    std::vector<int32_t> counts;
    for (const OptRigMesh& m : rig.meshes()) counts.push_back(m.state.vertex_count);
    EXPECT_EQ(counts, std::vector<int32_t>({7, 9, 7}));
}

TEST(Vek98FlightModelTest, TransformNodesMoveTheFrame)
{
    struct Case {
        const char* name;
        int32_t type;
        std::vector<float> data;
        // Where the model's origin lies in eye space, starting from the object at (0, 0, 1000).
        float origin[3];
        // The first two elements of the matrix, enough to tell a scale (2, 0) from a quarter turn
        // (0, 1).
        float m2e0, m2e1;
        // The eye seen from the model, so the transform is undone. Scaling by 4 moves the origin
        // to z 4000, and -4000 / 4 gives -1000 again. In the last case (-5, 0, -1000) is turned
        // into (0, 5, -1000).
        float eye[3];
    } cases[] = {
        {"translation", 4, {10, 20, 30}, {10, 20, 1030}, 1, 0, {-10, -20, -1030}},
        {"scale", 6, {2, 3, 4}, {0, 0, 4000}, 2, 0, {0, 0, -1000}},
        {"rotation", 5, {0, 1, 0, -1, 0, 0, 0, 0, 1}, {0, 0, 1000}, 0, 1, {0, 0, -1000}},
        {"translation and rotation", 2, {5, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1}, {5, 0, 1000}, 0, 1, {0, 5, -1000}},
    };
    for (const Case& c : cases) {
        // A rig for each case resets the override and the recordings, so one case cannot affect
        // the next.
        OptSceneRig rig;
        OptWriter w;
        const int32_t data = w.floats(c.data);
        w.set_roots({w.node(c.type, {mesh(w, 0)}, 1, data)});
        OptModelPtr model = OptRig_Parse(w);
        ASSERT_TRUE(model);
        g_flightModelOverride = model.get();
        Vek98FlightModel_DrawObject(rig.object(30));
        ASSERT_EQ(rig.meshes().size(), 1u) << c.name;
        const OptDrawState& s = rig.meshes()[0].state;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.origin[i], c.origin[i], 1e-3) << c.name << " origin " << i;
        EXPECT_NEAR(s.model_to_eye[0], c.m2e0, 1e-6) << c.name;
        EXPECT_NEAR(s.model_to_eye[1], c.m2e1, 1e-6) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.eye_position[i], c.eye[i], 1e-3) << c.name << " eye " << i;
    }
}

TEST(Vek98FlightModelTest, NormalsAreNeverReadPastTheModelImage)
{
    OptSceneRig rig;
    OptWriter w;
    const int32_t v = w.vertices({0, 0, 0, 10, 0, 0, 0, 10, 0});
    OptWriterFace f;
    // The group has no list of normals, yet the face asks for numbers 5 to 7, so the walk has to
    // find normals inside the image itself.
    f.normal[0] = 5, f.normal[1] = 6, f.normal[2] = 7;
    w.set_roots({w.group({v, w.face_data({f})})});  // the face data ends the payload
    OptModelPtr model = OptRig_Parse(w);
    ASSERT_TRUE(model);
    g_flightModelOverride = model.get();
    Vek98FlightModel_DrawObject(rig.object(30));
    ASSERT_EQ(rig.meshes().size(), 1u);
    const OptDrawState& s = rig.meshes()[0].state;
    EXPECT_EQ(s.normals_in_place, 1);
    const uint8_t* end = model->payload + model->payload_size;
    // A normal is three floats, 12 bytes. With the face data last in the payload, a count that is
    // too large would reach beyond the end and fail here.
    EXPECT_LE(s.normals + (size_t)s.normal_count * 12, end);
}

}  // namespace

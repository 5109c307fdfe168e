// The flight model cache of the VEK98 stores: where each species' model comes from,
// the model view in game units, and the cache's life cycle.
#include "assets/vek_flight_model_cache.h"

#include "assets/opt_model.h"
#include "assets/support/catalog_builder.h"
#include "assets/support/flight_glb_builder.h"
#include "assets/support/opt_craft.h"
#include "assets/support/opt_writer.h"
#include "assets/vek_flight_assets.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Species 8 and 33 name the same unreadable file, and 30, 31 and 32 the same good one, which is
// what the sharing tests rely on. Species 12 and 161 have no row here, so they must be refused.
const char* const kModelsList =
    "version: 1\nmodels: [{species: 5, path: flight/five.opt}, {species: 6, path: flight/six.opt}, "
    "{species: 7, path: flight/seven.opt}, {species: 8, path: flight/bad.opt}, {species: 9, path: flight/nine.opt}, "
    "{species: 20, path: flight/m39.opt}, {species: 21, path: flight/m40.opt}, {species: 30, path: flight/shared.opt}, "
    "{species: 31, path: flight/shared.opt}, {species: 32, path: flight/shared.opt}, {species: 33, path: flight/bad.opt}]\n";

// The remastered list covers three species, one per outcome: 5 has a good file, 6 a file that
// exists but cannot be parsed, 7 a path that SetUp never writes. Species 9 is left out, so a
// remastered store has to take it from its fallback.
const char* const kRemasteredModels =
    "[{species: 5, path: models/five.glb}, {species: 6, path: models/bad.glb}, {species: 7, path: models/gone.glb}]";

// The meshes are identical defaults, so the mesh count is what tells one of these crafts from
// another in the tests.
TestOptCraft craft_of(size_t meshes)
{
    TestOptCraft c;
    c.meshes.assign(meshes, TestOptMesh{});
    return c;
}

// Mesh 0: a quad of side 1024 OPT units (25 model units); mesh 1: a rotating triangle
// with unit axes and a face normal of length 2.
TestOptCraft five()
{
    TestOptCraft c;
    // One model unit is 40.96 OPT units, so 1024 becomes 25 and the hardpoint's y of -512 becomes
    // -12.5. A default craft already holds mesh 0, which is why it is filled in here and not
    // added.
    c.meshes[0].vertices = {0, 0, 0, 1024, 0, 0, 1024, 1024, 0, 0, 1024, 0};
    c.meshes[0].hardpoints = {{4, {1024, -512, 0}}};
    TestOptMesh turret;
    turret.type = 21;
    turret.rotation = true;
    // Four triples: the pivot (0, 0, 1024), then the three directions that the view shows as axis,
    // second and third. 32768 stands for a length of one.
    turret.rotation_data = {0, 0, 1024, 0, 32768, 0, 32768, 0, 0, 0, 0, 32768};
    turret.vertices = {0, 0, 10, 40, 0, 10, 0, 40, 10};
    // The -1 as fourth corner makes this face a triangle. The normal's length of 2 is deliberate:
    // it shows whether the view passes normals on as stored or normalizes them.
    turret.faces = {TestOpt_Quad(0, 1, 2, -1, {0, 0, 2})};
    c.meshes.push_back(turret);
    return c;
}

// SetUp writes the files of both stores into a temporary directory but starts no store. A test
// calls start() itself, so it can replace files first, as the finite-value test does.
class ModelCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service is reached without a handle and so is shared by the whole process. Shutting
        // it down first keeps a store left running by an earlier test out of this one.
        VekFlightAssets_Shutdown();
        tmp.write("res/flight/vek98-models.yaml", kModelsList);
        tmp.write("data/vek_remaster/flight/assets.yaml", VekTestCatalog().set("models", kRemasteredModels).text());
        VekTestCatalog_WriteArt(tmp, VekTestCatalog::default_art());
        tmp.writeBytes("data/flight/five.opt", five().bytes());
        // A good original exists for species 6, so its refusal in the remastered store proves that
        // a broken remastered file is reported and not replaced by the original.
        tmp.writeBytes("data/flight/six.opt", TestOptCraft().bytes());
        tmp.writeBytes("data/flight/seven.opt", craft_of(3).bytes());
        tmp.write("data/flight/bad.opt", "not an OPT file");
        tmp.writeBytes("data/flight/nine.opt", craft_of(2).bytes());
        // 39 and 40 meshes lie on either side of the limit of a model view.
        tmp.writeBytes("data/flight/m39.opt", craft_of(39).bytes());
        tmp.writeBytes("data/flight/m40.opt", craft_of(40).bytes());
        tmp.writeBytes("data/flight/shared.opt", five().bytes());
        TestGlb glb;
        glb.components.resize(2);
        // The second component's meshType 7 is what makes it the bridge, so the view of this model
        // must give bridge_mesh 1.
        glb.components[1].extension = "{\"role\":\"component\",\"meshType\":7}";
        tmp.writeBytes("data/remaster/models/five.glb", glb.glb());
        tmp.write("data/remaster/models/bad.glb", "glTF but not really");
        vfs = VekVfs_CreateRoots(tmp);
    }
    void TearDown() override
    {
        // The service was configured with this file system, so it has to stop before the file
        // system is destroyed.
        VekFlightAssets_Shutdown();
        NimbraVfs_Destroy(vfs);
    }
    // Starts the service on the remastered (1) or original (0) store; the current store.
    VekFlightAssetStore* start(uint32_t source)
    {
        VekFlightAssetConfig config{};
        config.vek98 = vfs;
        config.profile.flight_edition = 1;
        config.profile.model_source = source;
        config.smooth_angle_degrees = 30;
        config.opt_emissive_strength = 1;
        char text[512] = "";
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed start the error text is printed and the caller may get
        // null.
        EXPECT_TRUE(VekFlightAssets_Init(&config, text, sizeof text)) << text;
        const VekFlightAssetSource* s = VekFlightAssets_CurrentSource();
        return s ? s->owner : nullptr;
    }

    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
};

} // namespace

// Runs one remastered store with an original fallback through the ways a species can be resolved,
// and checks the source log line or the error text. It then removes the fallback and asks again.
TEST_F(ModelCache, SourceOfEachSpecies)
{
    VekFlightAssetStore* store = start(1);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->fallback, nullptr);
    struct Case {
        uint16_t species;
        bool ok;
        uint16_t meshes;
        const char* text;  // the log line, or the error
    };
    // Species 9 has no remastered row and species 7 has a row whose file is absent; both come from
    // the fallback, which the mesh counts 2 and 3 of nine.opt and seven.opt confirm. Species 161
    // is refused with an empty message, unlike species 12, which gets the missing row as its
    // reason.
    const Case cases[] = {
        {5, true, 2, "vek.assets: species 5 model source: VEK98 remastered"},
        {9, true, 2, "vek.assets: species 9 model source: VEK98 original (fallback)"},
        {7, true, 3, "vek.assets: species 7 model source: VEK98 original (fallback)"},
        {6, false, 0,
         "flight model source VEK98 remastered: model 6 (unknown species, models/bad.glb): invalid cooked flight GLB: "
         "glTF 'models/bad.glb': GLB is too short"},
        // Read through the fallback, named by the cache's own store.
        {12, false, 0, "flight model source VEK98 remastered: catalog has no model row for species 12"},
        {161, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.species);
        VekTestLogCapture log;
        // The old text shows that an acquire resets the buffer: it must be empty after a success,
        // and also for species 161, which fails without a message.
        char error[512] = "stale";
        const VekModelView* view = VekFlightModelCache_Acquire(store->model_cache, c.species, error, sizeof error);
        EXPECT_EQ(view != nullptr, c.ok);
        if (c.ok) {
            EXPECT_STREQ(error, "");
            EXPECT_EQ(log.count(c.text), 1u);
            EXPECT_EQ(view->mesh_count, c.meshes);
            EXPECT_EQ(view->species, c.species);
        } else {
            EXPECT_STREQ(error, c.text);
            // The source is logged for a model that was obtained, so a refusal must leave no such
            // line.
            EXPECT_EQ(log.count("model source:"), 0u);
        }
    }
    // The remastered model of species 5 has its bridge at component 1; OPT models have none.
    char error[512];
    EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 5, error, sizeof error)->bridge_mesh, 1);
    EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 9, error, sizeof error)->bridge_mesh, -1);

    VekFlightAssetStore* original = store->fallback;
    VekFlightAssetStore_SetFallback(store, nullptr);
    // Species 9 was already loaded through the fallback. Without this clear the cache would hand
    // back the kept view and the missing fallback would go unnoticed.
    VekFlightModelCache_Clear(store->model_cache);
    EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 9, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "flight model source VEK98 remastered: model 9: remastered model is absent and no original "
                        "fallback is available");
    // Puts the link back so that TearDown shuts down the same pair of stores that start() created.
    VekFlightAssetStore_SetFallback(store, original);
}

TEST_F(ModelCache, OriginalStoreFailures)
{
    VekFlightAssetStore* store = start(0);
    ASSERT_NE(store, nullptr);
    // The same 15 bytes that SetUp wrote to bad.opt. Reading them directly yields the reader's own
    // reason, so the test checks that the cache passes it on after its prefix without fixing the
    // wording here.
    const std::vector<uint8_t> bad = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'O', 'P', 'T', ' ', 'f', 'i', 'l', 'e'};
    char reader[OPT_ERROR_SIZE] = "";
    ASSERT_EQ(opt_load_memory(bad.data(), bad.size(), reader), nullptr);
    char error[512];
    EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 8, error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error),
              std::string("flight model source VEK98 original: model 8 (unknown species, flight/bad.opt): ") + reader);
    EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 12, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "flight model source VEK98 original: catalog has no model row for species 12");
}

// Whatever stops an OPT file, the message names the species (number and symbolic name),
// the file as the models list names it, and the reader's reason: the text the fatal box,
// the log and vek-model-info show.
TEST_F(ModelCache, OriginalStoreRefusalsNameTheFileAndTheReason)
{
    VekFlightAssetStore* store = start(0);
    ASSERT_NE(store, nullptr);
    VekTestSpecies_Reset();
    // With a type set for species 8, the message gives a symbolic name where the other tests see
    // "unknown species". The setting outlives the test unless it is reset, hence the resets before
    // and after.
    VekTestSpecies_SetType(8, 2);
    auto chain = [](bool references) {
        // A root whose last node lies on level 65, over child links or references.
        OptWriter w(2);
        int32_t node = w.node(0);
        // The loop adds 64 groups for child links. For references it adds 63 nodes, and the root
        // group below makes the 64th. With the leaf that is 65 levels either way, one more than
        // the reader allows.
        for (int32_t level = 65; level > (references ? 2 : 1); --level)
            node = references ? w.node(OPT_NODE_REFERENCE, {}, node) : w.group({node});
        w.set_roots({references ? w.group({node}) : node});
        return w.build();
    };
    OptWriter loop(2);
    // The group's own offset is not known until it has been written, so it starts with 0 as its
    // child and the word just before the returned offset is patched afterwards. Reading it has to
    // end, and the expected reason is a mesh without vertices, not the depth limit.
    const int32_t group = loop.group({0});
    loop.patch(group - 4, group);  // the group's only child is itself
    loop.set_roots({group});
    TestOptCraft outside;
    // The mesh has 4 vertices, so valid indices are 0 to 3 and the corner 7 is refused.
    outside.meshes[0].faces = {TestOpt_Quad(0, 1, 2, 7)};
    // 65,536 distinct vertices: 21,844 triangles and a quad of their own corners.
    TestOptCraft dense;
    // 3 x 21,844 + 4 = 65,536 corners, one more than a flight model holds. No corner is shared, so
    // merging equal vertices cannot bring the count down.
    dense.meshes[0] = TestOpt_DistinctCorners(21844, 1);
    TestOptCraft listed;
    // 4,097 lists of one quad each, one list over the limit of 4,096. The quads are all the same,
    // so the vertex limit is not reached first.
    listed.meshes[0].face_lists.assign(4097, {TestOpt_Quad(0, 1, 2, 3)});
    const std::string deep = "invalid OPT node graph at root 0: its nodes nest deeper than 64 levels";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"a GLB", TestGlb().glb(), "not an OPT model: it starts with 'glTF'"},
        {"a text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'O', 'P', 'T', ' ', 'f', 'i', 'l', 'e'},
         "not an OPT model: it starts with 'not '"},
        {"child links 65 levels deep", chain(false), deep},
        {"references 65 levels deep", chain(true), deep},
        {"a group holding itself", loop.build(), "mesh 0 has no vertices"},
        {"a face outside its vertices", outside.bytes(),
         "face 0 of face list 0 in the first level of detail of mesh 0 names vertex 7, outside its 4 vertices"},
        {"65,536 distinct vertices", dense.bytes(), "mesh 0 has 65536 distinct vertices, more than the 65535 a flight model holds"},
        {"4,097 face lists", listed.bytes(),
         "mesh 0 has 4097 face lists in its first level of detail, more than the 4096 a flight model holds (one "
         "primitive each)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases take turns in the same file, so the species and the path in the message stay
        // constant and the reason alone changes. The clear below makes sure that nothing kept from
        // the round before can answer.
        tmp.writeBytes("data/flight/bad.opt", c.bytes);
        VekFlightModelCache_Clear(store->model_cache);
        char error[768] = "stale";
        EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 8, error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error),
                  "flight model source VEK98 original: model 8 (HARRIER, flight/bad.opt): " + c.reason);
    }
    VekTestSpecies_Reset();
}

TEST_F(ModelCache, ThirtyNineComponentsAtMost)
{
    VekFlightAssetStore* store = start(0);
    char error[512];
    const VekModelView* view = VekFlightModelCache_Acquire(store->model_cache, 20, error, sizeof error);
    ASSERT_NE(view, nullptr) << error;
    EXPECT_EQ(view->mesh_count, 39);
    // A mesh without rotation takes three nodes: its group, its vertices and its faces. That gives
    // 117 for 39 meshes.
    EXPECT_EQ(view->node_count, 39u * 3);
    EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 21, error, sizeof error), nullptr);
    EXPECT_STREQ(error,
                 "flight model source VEK98 original: model 21 (unknown species, flight/m40.opt): the model has 40 "
                 "components, a VEK model view holds at most 39");
    // The failed slot stays empty and the next acquire tries again.
    EXPECT_FALSE(store->model_cache->slots[21].loaded);
    // A refusal is not remembered as a loaded model: asking again fails again and does not return
    // a half-built view.
    EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, 21, error, sizeof error), nullptr);
}

TEST_F(ModelCache, ValuesMustStayFiniteInGameUnits)
{
    // A hardpoint 1e37 model units out is finite in the model; in game units (x 40.96)
    // it is not, and the model is refused. One ten times nearer is kept.
    for (double x : {1e36, 1e37}) {
        // The largest float is about 3.4e38. 1e36 x 40.96 is about 4.1e37 and fits; 1e37 x 40.96
        // is about 4.1e38 and overflows to infinity, although 1e37 itself is a valid float.
        SCOPED_TRACE(x);
        TestGlb glb;
        TestGlbNode hardpoint;
        hardpoint.extension = "{\"role\":\"hardpoint\",\"type\":1}";
        hardpoint.translation = {x, 0, 0};
        glb.components[0].children = {hardpoint};
        // Written before start(), so the store of this round reads the new file.
        tmp.writeBytes("data/remaster/models/five.glb", glb.glb());
        VekFlightAssetStore* store = start(1);
        ASSERT_NE(store, nullptr);
        char error[512] = "stale";
        const VekModelView* view = VekFlightModelCache_Acquire(store->model_cache, 5, error, sizeof error);
        // 5e36 lies between the two values of the loop and merely tells the kept case from the
        // refused one.
        if (x < 5e36) {
            ASSERT_NE(view, nullptr) << error;
            // The x of a GLB comes out mirrored, hence the minus sign. The product is formed in
            // float, as an exact comparison needs.
            EXPECT_EQ(view->meshes[0].hardpoints[0].x, (float)-x * kVekModelUnitScale);
        } else {
            EXPECT_EQ(view, nullptr);
            EXPECT_STREQ(error, "flight model source VEK98 remastered: model 5 (unknown species, models/five.glb): mesh "
                                "0: a hardpoint is not finite in game units");
            EXPECT_FALSE(store->model_cache->slots[5].loaded);
        }
        // Ends this round's store so that the next start() begins afresh. After the last round
        // TearDown shuts down once more, so a repeated shutdown must do no harm.
        VekFlightAssets_Shutdown();
    }
}

// Follows the craft of five() through the whole view: positions, rotation, triangles, node list
// and bounds. A change to that craft changes the numbers expected here.
TEST_F(ModelCache, ViewInGameUnits)
{
    VekFlightAssetStore* store = start(0);
    char error[512];
    const VekModelView* view = VekFlightModelCache_Acquire(store->model_cache, 5, error, sizeof error);
    ASSERT_NE(view, nullptr) << error;
    EXPECT_EQ(kVekModelUnitScale, 40.959999f);
    // 1024 OPT units are 25 model units, and scaling by about 40.96 leads back to about 1024. The
    // value is computed and not written as 1024, because the comparisons below are exact and the
    // constant is slightly less than 40.96.
    const float unit = 25.0f * kVekModelUnitScale;  // 1024 OPT units
    ASSERT_EQ(view->mesh_count, 2);
    const VekModelMesh& quad = view->meshes[0];
    EXPECT_EQ(quad.present, 1);
    EXPECT_EQ(quad.type, 1);
    EXPECT_EQ(quad.explosion_bits, 2);
    ASSERT_EQ(quad.vertex_count, 4);
    EXPECT_EQ(quad.vertices[3], unit);  // vertex 1 x
    EXPECT_EQ(quad.vertices[4], 0.0f);
    EXPECT_EQ(quad.vertices[7], unit);  // vertex 2 y
    ASSERT_EQ(quad.hardpoint_count, 1);
    EXPECT_EQ(quad.hardpoints[0].type, 4u);
    EXPECT_EQ(quad.hardpoints[0].x, unit);
    EXPECT_EQ(quad.hardpoints[0].y, -12.5f * kVekModelUnitScale);
    EXPECT_EQ(quad.has_rotation, 0);
    // A mesh without rotation has its axis zeroed, so has_rotation has to be checked before the
    // axis is used.
    for (float v : quad.rotscale.axis) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(quad.first_node, 0);

    const VekModelMesh& turret = view->meshes[1];
    ASSERT_EQ(turret.has_rotation, 1);
    // The pivot is a position and is scaled to game units. The three directions are not and keep
    // their length of 32768.
    EXPECT_EQ(turret.rotscale.pivot[2], unit);
    EXPECT_EQ(turret.rotscale.axis[1], 32768.0f);
    EXPECT_EQ(turret.rotscale.second[0], 32768.0f);
    EXPECT_EQ(turret.rotscale.third[2], 32768.0f);
    EXPECT_EQ(turret.rotscale.axis[0], 0.0f);
    EXPECT_EQ(turret.hardpoints, nullptr);
    // Mesh 0 takes nodes 0 to 2, so the turret's nodes begin at 3.
    EXPECT_EQ(turret.first_node, 3);

    // Triangles: the quad's two, then the turret's one with its own indices.
    ASSERT_EQ(view->triangle_count, 3u);
    // Indices count from the mesh's own first vertex. The quad's 4 vertices are not added, so they
    // must be used with the vertices of the same mesh.
    EXPECT_EQ(view->triangles[2].index[0], 0u);
    EXPECT_EQ(view->triangles[2].index[2], 2u);
    // The length of 2 survives, so a reader of the view must not take normals for unit vectors.
    EXPECT_EQ(view->triangles[2].normal[2], 2.0f);
    EXPECT_EQ(view->triangles[1].end, -1);

    // Nodes: group, vertices, faces; then group, rotation, vertices, faces.
    ASSERT_EQ(view->node_count, 7u);
    struct Node {
        uint16_t type, rotation_mesh;
        int32_t first_child;
        uint16_t child_count;
        int32_t mesh, first_triangle, triangle_count;
    };
    // Children lie next to each other: node 0 has nodes 1 and 2, node 3 has nodes 4 to 6. Groups
    // and the rotation node (type 23) carry mesh -1, and the latter names its mesh in
    // rotation_mesh. A face node (type 1) gives a range of the shared triangle array: 0 and 1 for
    // the quad, 2 for the turret.
    const Node want[7] = {{0, 0, 1, 2, -1, 0, 0}, {3, 0, 0, 0, 0, 0, 0},  {1, 0, 0, 0, 0, 0, 2},
                          {0, 0, 4, 3, -1, 0, 0}, {23, 1, 0, 0, -1, 0, 0}, {3, 0, 0, 0, 1, 0, 0},
                          {1, 0, 0, 0, 1, 2, 1}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const VekModelNode& n = view->nodes[i];
        EXPECT_EQ(n.type, want[i].type);
        EXPECT_EQ(n.rotation_mesh, want[i].rotation_mesh);
        EXPECT_EQ(n.first_child, want[i].first_child);
        EXPECT_EQ(n.child_count, want[i].child_count);
        EXPECT_EQ(n.mesh, want[i].mesh);
        EXPECT_EQ(n.first_triangle, want[i].first_triangle);
        EXPECT_EQ(n.triangle_count, want[i].triangle_count);
    }

    ASSERT_EQ(view->bounds_count, 2u);
    EXPECT_EQ(view->mesh_bounds[0].max[0], unit);
    // The bounds point to the mesh's own vertex array and hold no copy, so they last no longer
    // than that array.
    EXPECT_EQ(view->mesh_bounds[1].vertices, turret.vertices);
    EXPECT_EQ(view->mesh_bounds[1].vertex_count, 3u);
    // The quad decides the box and the extent here, since the turret's vertices reach no further
    // than 40 OPT units.
    EXPECT_EQ(view->box_max[1], unit);
    EXPECT_EQ(view->max_extent, 25.0f * kVekModelUnitScale);
    EXPECT_EQ(view->bridge_mesh, -1);
}

TEST_F(ModelCache, OneReadPerSpeciesUntilTheNextGeneration)
{
    VekFlightAssetStore* store = start(0);
    VekModelApi api = VekFlightAssetStore_ModelApi(store);
    char error[512];
    const VekModelView* first = api.acquire(api.context, 9, error, sizeof error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(first->mesh_count, 2);
    // The file changes from 2 meshes to 4 while its model is cached. The same pointer and the old
    // count must come back, which shows that the file is not read again within a generation.
    tmp.writeBytes("data/flight/nine.opt", craft_of(4).bytes());
    EXPECT_EQ(api.acquire(api.context, 9, error, sizeof error), first);
    EXPECT_EQ(first->mesh_count, 2);
    // A new generation drops what was read, so the next acquire finds the 4 meshes. From here on
    // the test no longer reads through the first view.
    ASSERT_TRUE(api.begin_generation(api.context, error, sizeof error));
    const VekModelView* again = api.acquire(api.context, 9, error, sizeof error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(again->mesh_count, 4);
    EXPECT_FALSE(VekModelCache_BeginGeneration(nullptr, error, sizeof error));
}

TEST_F(ModelCache, RenderModelIsRebuiltAfterItsRenderDataWereReleased)
{
    VekFlightAssetStore* store = start(1);
    // Species 5 comes from the remastered store itself and species 9 from its fallback, so release
    // and rebuild are checked for both sources.
    for (uint16_t species : {5, 9}) {
        SCOPED_TRACE(species);
        char error[512];
        NimbraFlightModel* model = VekFlightAssetStore_AcquireModel(store, species, error, sizeof error);
        ASSERT_NE(model, nullptr) << error;
        const uint32_t vertices = model->mesh.vertex_count;
        ASSERT_GT(vertices, 0u);
        const VekModelView* view = VekFlightModelCache_Acquire(store->model_cache, species, error, sizeof error);
        // These addresses are kept to show that a rebuild fills in the render mesh and leaves the
        // components and the view's vertices where they are. Code that holds a view across a
        // release depends on that.
        const NimbraFlightComponent* components = model->components;
        const float* first_vertex = view->meshes[0].vertices;
        VekFlightAssetStore_ReleaseModelRenderData(store, species);
        EXPECT_EQ(model->mesh.vertices, nullptr);
        EXPECT_EQ(model->mesh.atlases[0].data, nullptr);
        // Asking for the view does not need the render mesh. It is AcquireModel below that brings
        // the mesh back, in the same model object.
        EXPECT_EQ(VekFlightModelCache_Acquire(store->model_cache, species, error, sizeof error), view);
        EXPECT_EQ(VekFlightAssetStore_AcquireModel(store, species, error, sizeof error), model);
        EXPECT_EQ(model->mesh.vertex_count, vertices);
        EXPECT_NE(model->mesh.atlases[3].data, nullptr);
        EXPECT_EQ(model->components, components);
        EXPECT_EQ(view->meshes[0].vertices, first_vertex);
    }
    VekFlightModelCache_ReleaseRenderData(store->model_cache, 100);  // empty slot
    // Releasing must do nothing for an empty slot, for species 161 or without a cache.
    VekFlightModelCache_ReleaseRenderData(store->model_cache, 161);
    VekFlightModelCache_ReleaseRenderData(nullptr, 5);
}

TEST_F(ModelCache, TheFileOfASpeciesIsKnownBeforeItsRenderModelIsAskedFor)
{
    // In the flight's order: a species' file, its render model, the release of its
    // render mesh once uploaded, then the next species. The species naming the same file
    // get that file (built once, its render mesh not built again), so the flight takes
    // what it uploaded for the first of them.
    VekFlightAssetStore* store = start(0);
    ASSERT_NE(store, nullptr);
    VekFlightModelCache* cache = store->model_cache;
    // Builds are compared with this starting count, so the test does not depend on what was built
    // before.
    const uint32_t before = cache->builds;
    char error[512] = "stale";
    const VekFlightModelFile* file = VekFlightAssetStore_AcquireModelFile(store, 30, error, sizeof error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_STREQ(error, "");
    EXPECT_STREQ(file->path, "flight/shared.opt");
    EXPECT_EQ(cache->builds - before, 1u);
    NimbraFlightModel* model = VekFlightAssetStore_AcquireModel(store, 30, error, sizeof error);
    // The render model is part of the file entry, so both calls lead to the same object and
    // whoever has the file can recognize its model.
    ASSERT_EQ(model, &file->model) << error;
    ASSERT_NE(model->mesh.vertices, nullptr);
    VekFlightAssetStore_ReleaseModelRenderData(store, 30);
    EXPECT_EQ(model->mesh.vertices, nullptr);
    for (uint16_t species : {31, 32}) {
        SCOPED_TRACE(species);
        EXPECT_EQ(VekFlightAssetStore_AcquireModelFile(store, species, error, sizeof error), file) << error;
        // Species 31 and 32 never asked for the render model. Releasing it for them must still be
        // accepted and must not bring the mesh back.
        VekFlightAssetStore_ReleaseModelRenderData(store, species);
        EXPECT_EQ(model->mesh.vertices, nullptr);
    }
    EXPECT_EQ(cache->builds - before, 1u) << "nothing was built again";
    const VekFlightModelFile* nine = VekFlightAssetStore_AcquireModelFile(store, 9, error, sizeof error);
    ASSERT_NE(nine, nullptr) << error;
    EXPECT_NE(nine, file);
    EXPECT_EQ(cache->builds - before, 2u);
    // A refused file gives none, with the species' refusal.
    EXPECT_EQ(VekFlightAssetStore_AcquireModelFile(store, 8, error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("model 8 (unknown species, flight/bad.opt): not an OPT model"), std::string::npos)
        << error;
    // The next load builds the file again: another build, even where the cache reuses
    // the entry.
    const uint32_t serial = file->serial;
    VekModelApi api = VekFlightAssetStore_ModelApi(store);
    ASSERT_TRUE(api.begin_generation(api.context, error, sizeof error));
    const VekFlightModelFile* again = VekFlightAssetStore_AcquireModelFile(store, 31, error, sizeof error);
    ASSERT_NE(again, nullptr) << error;
    // The entry may be reused, so its address cannot show that the file was built anew. The serial
    // can, and whoever keeps data made from a file has to compare it.
    EXPECT_NE(again->serial, serial);
    EXPECT_EQ(VekFlightAssetStore_AcquireModelFile(nullptr, 31, error, sizeof error), nullptr);
    EXPECT_EQ(VekFlightAssetSource_AcquireModelFile(nullptr, 31, error, sizeof error), nullptr);

    // A remastered store: its own file and its fallback's are different files.
    VekFlightAssets_Shutdown();
    VekFlightAssetStore* remastered = start(1);
    ASSERT_NE(remastered, nullptr);
    const VekFlightModelFile* own = VekFlightAssetStore_AcquireModelFile(remastered, 5, error, sizeof error);
    const VekFlightModelFile* fallback = VekFlightAssetStore_AcquireModelFile(remastered, 9, error, sizeof error);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(fallback, nullptr) << error;
    EXPECT_NE(own, fallback);
    EXPECT_STREQ(own->path, "models/five.glb");
    EXPECT_STREQ(fallback->path, "flight/nine.opt");
}

TEST_F(ModelCache, AFileNamedBySeveralSpeciesIsBuiltOncePerGeneration)
{
    // Species 30, 31 and 32 name one file: it is read and built once, and the three
    // share its model and view arrays, each with a view of its own species. Its render
    // mesh goes when the last of them has released it and is built again once.
    VekFlightAssetStore* store = start(0);
    ASSERT_NE(store, nullptr);
    VekFlightModelCache* cache = store->model_cache;
    const uint32_t before = cache->builds;
    char error[512];
    const VekModelView* views[3];
    for (uint16_t i = 0; i < 3; ++i) {
        views[i] = VekFlightModelCache_Acquire(cache, (uint16_t)(30 + i), error, sizeof error);
        ASSERT_NE(views[i], nullptr) << error;
        EXPECT_EQ(views[i]->species, 30 + i);
        EXPECT_EQ(views[i]->mesh_count, 2);
        // Equal pointers, not merely equal contents: the arrays exist once, while the view around
        // them exists per species because it carries the species number.
        EXPECT_EQ(views[i]->meshes, views[0]->meshes);
        EXPECT_EQ(views[i]->triangles, views[0]->triangles);
    }
    EXPECT_NE(views[1], views[0]);
    EXPECT_EQ(cache->builds - before, 1u);
    NimbraFlightModel* model = VekFlightAssetStore_AcquireModel(store, 30, error, sizeof error);
    ASSERT_NE(model, nullptr) << error;
    // Species 31 and 32 become holders of the render mesh too, without another build. The releases
    // below depend on all three being counted.
    EXPECT_EQ(VekFlightAssetStore_AcquireModel(store, 31, error, sizeof error), model);
    EXPECT_EQ(VekFlightAssetStore_AcquireModel(store, 32, error, sizeof error), model);
    EXPECT_EQ(cache->builds - before, 1u);
    const uint32_t vertices = model->mesh.vertex_count;
    ASSERT_GT(vertices, 0u);

    VekFlightAssetStore_ReleaseModelRenderData(store, 30);
    VekFlightAssetStore_ReleaseModelRenderData(store, 30);  // a second release of one species counts once
    VekFlightAssetStore_ReleaseModelRenderData(store, 31);
    EXPECT_NE(model->mesh.vertices, nullptr) << "species 32 still holds the render mesh";
    VekFlightAssetStore_ReleaseModelRenderData(store, 32);
    EXPECT_EQ(model->mesh.vertices, nullptr);
    // The first acquire after the last release builds the mesh again, for a total of 2. Species 30
    // then joins that build, so the count stays at 2.
    EXPECT_EQ(VekFlightAssetStore_AcquireModel(store, 31, error, sizeof error), model);
    EXPECT_EQ(model->mesh.vertex_count, vertices);
    EXPECT_EQ(VekFlightAssetStore_AcquireModel(store, 30, error, sizeof error), model);
    EXPECT_EQ(cache->builds - before, 2u);
    // Released by 30 and 31; 32 had released it before the rebuild and takes it back.
    VekFlightAssetStore_ReleaseModelRenderData(store, 30);
    VekFlightAssetStore_ReleaseModelRenderData(store, 31);
    EXPECT_EQ(model->mesh.vertices, nullptr);
    // No holder was left, so this is the third build. It happens although species 32 took no part
    // in the second.
    EXPECT_EQ(VekFlightAssetStore_AcquireModel(store, 32, error, sizeof error), model);
    EXPECT_NE(model->mesh.vertices, nullptr);
    EXPECT_EQ(cache->builds - before, 3u);

    // Another file is built on its own; a refused file is refused for each species
    // that names it, with that species.
    ASSERT_NE(VekFlightModelCache_Acquire(cache, 9, error, sizeof error), nullptr) << error;
    EXPECT_EQ(cache->builds - before, 4u);
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means
    // that the message begins with this prefix. What the reader adds after it is left open.
    for (uint16_t species : {8, 33}) {
        EXPECT_EQ(VekFlightModelCache_Acquire(cache, species, error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error).rfind("flight model source VEK98 original: model " + std::to_string(species) +
                                               " (unknown species, flight/bad.opt): not an OPT model",
                                           0),
                  0u)
            << error;
    }

    // A new generation reads and builds the file again, once.
    VekModelApi api = VekFlightAssetStore_ModelApi(store);
    ASSERT_TRUE(api.begin_generation(api.context, error, sizeof error));
    const uint32_t generation = cache->builds;
    // Species 32 comes first this time: whichever species asks first causes the one build, and the
    // others share it.
    for (uint16_t species : {32, 30, 31})
        ASSERT_NE(VekFlightModelCache_Acquire(cache, species, error, sizeof error), nullptr) << error;
    EXPECT_EQ(cache->builds - generation, 1u);
}

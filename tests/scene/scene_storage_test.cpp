/*
 * Checks how a scene's per-mesh tables and lights are collected into arrays and uploaded to GPU
 * buffers. The CPU tests work on zero-allocated structs: they cover the registry that gives each
 * table address an index, the buffer growth rule, the lookup from shadow entry to table, and the
 * byte layout of the per-instance block. The GPU tests then run the whole path: begin a frame, add
 * instances, casters and lights, prepare, submit, and inspect the scene's arrays and buffer sizes.
 * Begin has to come before the adds, since it starts the lists afresh.
 */
#include "scene/scene_storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "scene/mesh.h"
#include "scene/pbr.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// Copies the bytes out because casting a byte pointer to a wider type would break aliasing and
// alignment rules.
uint32_t u32_at(const uint8_t* b, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

float f32_at(const uint8_t* b, uint32_t offset)
{
    float v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

// A zeroed struct is a valid empty registry. The arrays it grew are released first, because that
// call still needs the struct itself.
struct Registry {
    NimbraSceneTableRegistry* r;
    Registry() { r = (NimbraSceneTableRegistry*)std::calloc(1, sizeof(NimbraSceneTableRegistry)); }
    ~Registry()
    {
        NimbraSceneStorage_FreeRegistry(r);
        std::free(r);
    }
};

// --- Registration (no GPU) -------------------------------------------------------------

TEST(StorageHash, SlotOfAnAddress)
{
    // Fixed results pin the hash: they change if its arithmetic changes, even when lookups would
    // still work.
    EXPECT_EQ(NimbraSceneStorage_HashSlot(0), 0u);
    EXPECT_EQ(NimbraSceneStorage_HashSlot(0x1000), 2422u);
    EXPECT_EQ(NimbraSceneStorage_HashSlot(0x7f3a12345678ull), 428u);
}

TEST(StorageRegistry, NullAndSharedTablesReuseTheirIndex)
{
    Registry reg;
    std::vector<NimbraSceneMeshTable> tables(2);
    tables[0].visibility[0] = 0.25f;
    tables[1].visibility[0] = 0.75f;
    // Starts at a value no call here returns, so that an index of 0 must have been written by the
    // call.
    uint32_t index = 99;
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, nullptr, &index), 1);
    EXPECT_EQ(index, 0u);
    // A null table stands for the shared identity table, so passing that table's address finds the
    // same entry instead of adding a second one.
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, NimbraScenePbr_IdentityTable(), &index), 1);
    EXPECT_EQ(index, 0u);
    // tables[1] goes first on purpose: indices follow the order of first registration, not the
    // order of addresses in memory.
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[1], &index), 1);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[0], &index), 1);
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[1], &index), 1);
    EXPECT_EQ(index, 1u);
    // Five calls leave three entries, as the identity and tables[1] were each registered twice.
    ASSERT_EQ(reg.r->count, 3u);
    // The registry holds its own copies of the tables in index order, which is the order they are
    // uploaded in.
    EXPECT_EQ(reg.r->tables[1].visibility[0], 0.75f);
    EXPECT_EQ(reg.r->tables[2].visibility[0], 0.25f);
    EXPECT_EQ(std::memcmp(&reg.r->tables[0], NimbraScenePbr_IdentityTable(), sizeof(NimbraSceneMeshTable)), 0);
    // A reset forgets the tables: the next frame numbers from 0 again.
    NimbraSceneStorage_ResetRegistry(reg.r);
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[0], &index), 1);
    // Index 0 is not reserved for the identity table; it goes to whichever table comes first after
    // a reset.
    EXPECT_EQ(index, 0u);
}

TEST(StorageRegistry, CollidingAddressesProbeOn)
{
    Registry reg;
    std::vector<NimbraSceneMeshTable> tables(300);
    int a = -1, b = -1;
    // Searches real addresses for two that hash to the same slot. The outer condition stops the
    // search once `a` is set, as the break leaves the inner loop alone. With 300 addresses over
    // 4096 slots there are 44850 pairs, so an even spread would give about eleven matches.
    for (int i = 0; i < 300 && a < 0; ++i)
        for (int j = i + 1; j < 300; ++j)
            if (NimbraSceneStorage_HashSlot((uint64_t)(uintptr_t)&tables[i]) ==
                NimbraSceneStorage_HashSlot((uint64_t)(uintptr_t)&tables[j])) {
                a = i;
                b = j;
                break;
            }
    ASSERT_GE(a, 0) << "no two of 300 addresses share a slot";
    // Different contents make it visible if the second table were mistaken for the first.
    tables[a].array1[0] = 1.0f;
    tables[b].array1[0] = 2.0f;
    uint32_t ia = 0, ib = 0, again = 0;
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[a], &ia), 1);
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[b], &ib), 1);
    EXPECT_EQ(ia, 0u);
    EXPECT_EQ(ib, 1u);
    // The lookup must step past the entry of `a` in the shared slot and compare addresses until it
    // reaches the one of `b`.
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[b], &again), 1);
    EXPECT_EQ(again, 1u);
    EXPECT_EQ(reg.r->tables[1].array1[0], 2.0f);
}

TEST(StorageRegistry, FourThousandNinetySixTablesAtMost)
{
    Registry reg;
    // These tables all have the same zeroed contents, so getting a new index for each one shows
    // that the address is the key, not the data.
    std::vector<NimbraSceneMeshTable> tables(NIMBRA_STORAGE_HASH_SLOTS + 1);
    uint32_t index = 0;
    for (uint32_t i = 0; i < NIMBRA_STORAGE_HASH_SLOTS; ++i) {
        ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[i], &index), 1) << i;
        ASSERT_EQ(index, i);
        if (i == 16) { EXPECT_EQ(reg.r->capacity, 32u); } // doubled from 16
    }
    // With all slots taken, the probe for a new address must still end, and the call reports 0
    // instead of adding an entry.
    EXPECT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[NIMBRA_STORAGE_HASH_SLOTS], &index), 0);
    // Every registered one is still found.
    ASSERT_EQ(NimbraSceneStorage_RegisterTable(reg.r, &tables[4095], &index), 1);
    EXPECT_EQ(index, 4095u);
    EXPECT_EQ(reg.r->count, NIMBRA_STORAGE_HASH_SLOTS);
}

// The size starts at the current one, or at 256, and doubles until it covers the need; it does not
// shrink. From 256, a need of 3232 goes through 512, 1024 and 2048 to 4096. Past 0x80000000
// another doubling would overflow 32 bits, so the needed size itself is returned.
TEST(StorageGrow, SizesGrowFrom256ByDoubling)
{
    const struct {
        uint32_t current, needed, size;
    } cases[] = {{0, 0, 256},      {0, 32, 256},      {0, 256, 256},         {0, 257, 512},
                 {256, 3232, 4096}, {4096, 4096, 4096}, {8192, 6464, 8192},   {0, 0x80000001u, 0x80000001u},
                 {0x80000000u, 0x80000000u, 0x80000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(NimbraSceneStorage_GrowSize(c.current, c.needed), c.size) << c.current << " " << c.needed;
}

TEST(StorageShadowIndex, InstancesCastersAndOutOfRange)
{
    NimbraScene* s = (NimbraScene*)std::calloc(1, sizeof(NimbraScene));
    s->instance_count = 3;
    s->caster_count = 2;
    // Instances get 10 to 12 and casters 20 and 21, so a result tells which list was read and
    // cannot be confused with the fallback 0.
    for (int i = 0; i < 3; ++i) s->instance_derived[i].table_index = 10u + (uint32_t)i;
    for (int i = 0; i < 2; ++i) s->caster_derived[i].table_index = 20u + (uint32_t)i;
    EXPECT_EQ(NimbraSceneStorage_ShadowTableIndex(s, 2), 0u) << "storage not ready";
    s->storage_ready = 1;
    const struct {
        uint16_t entry;
        uint32_t table;
    } cases[] = {{0, 10}, {2, 12}, {3, 0}, {2047, 0}, {2048, 20}, {2049, 21}, {2050, 0}, {65535, 0}};
    // Entries below 2048 index the instances and the rest index casters from 2048 on, so 2049 is
    // caster 1 with table 21. An entry past its list's count, such as 3 or 2050, falls back to
    // table 0.
    for (const auto& c : cases) EXPECT_EQ(NimbraSceneStorage_ShadowTableIndex(s, c.entry), c.table) << c.entry;
    EXPECT_EQ(NimbraSceneStorage_ShadowTableIndex(nullptr, 0), 0u);
    std::free(s);
}

// --- The identity table and the instance block (no GPU) ----------------------------------

TEST(PbrIdentityTable, IdentityTransformsAndArrays)
{
    const NimbraSceneMeshTable* t = NimbraScenePbr_IdentityTable();
    // The address must stay the same between calls, because the registry recognises the identity
    // table by its address.
    ASSERT_EQ(t, NimbraScenePbr_IdentityTable());
    for (int c = 0; c < NIMBRA_SCENE_TABLE_ARRAY; ++c) {
        // The arrays are longer than the number of components; the entries past that number are
        // padding and stay 0.
        const float used = c < NIMBRA_SCENE_TABLE_COMPONENTS ? 1.0f : 0.0f;
        EXPECT_EQ(t->visibility[c], used) << c;
        EXPECT_EQ(t->array1[c], 0.0f) << c;
        EXPECT_EQ(t->array2[c], 0.0f) << c;
        EXPECT_EQ(t->array3[c], used) << c;
    }
    // Each component transform is 12 floats in rows of four, so 0, 5 and 10 are the diagonal of
    // the 3x3 part.
    for (int c = 0; c < NIMBRA_SCENE_TABLE_COMPONENTS; ++c)
        for (int k = 0; k < 12; ++k) EXPECT_EQ(t->components[c][k], (k == 0 || k == 5 || k == 10) ? 1.0f : 0.0f);
}

// Builds one instance block from inputs that can be told apart. Each matrix has its own hundred,
// from 100 for the jittered view-projection to 500 for the previous model, so a wrong value in the
// block also names the matrix it came from.
class PbrInstanceBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = (NimbraScene*)std::calloc(1, sizeof(NimbraScene));
        for (int i = 0; i < 16; ++i) {
            s->jittered_view_proj[i] = 100.0f + i;
            s->view_proj[i] = 200.0f + i;
            s->previous_view_proj[i] = 300.0f + i;
            in.model[i] = 400.0f + i;
            in.previous_model[i] = 500.0f + i;
        }
        mesh.variant_stride = 3;
        mesh.rows_per_variant = 5;
        mesh.material_count = 7;
        in.mesh = &mesh;
        in.variant = 1;
        in.shading_value = -2.5f;
        // In order: current table, previous table, first local light and local light count.
        d = {4, 9, 33, 6};
    }
    void TearDown() override { std::free(s); }
    void fill(int motion, int screen_shadow)
    {
        NimbraScenePbr_InstanceBlock(s, &in, &d, motion, screen_shadow, block);
    }
    NimbraScene* s = nullptr;
    NimbraSceneMesh mesh = {};
    NimbraSceneMeshInstance in = {};
    NimbraSceneInstanceDerived d = {};
    uint8_t block[NIMBRA_PBR_INSTANCE_BLOCK];
};

TEST_F(PbrInstanceBlock, GoldenWithoutMotion)
{
    fill(0, 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(f32_at(block, 4 * i), 100.0f + i);
        EXPECT_EQ(f32_at(block, 64 + 4 * i), 200.0f + i);
        EXPECT_EQ(f32_at(block, 128 + 4 * i), 400.0f + i);
        EXPECT_EQ(f32_at(block, 240 + 4 * i), 200.0f + i) << "previous view-projection repeats the current";
        EXPECT_EQ(f32_at(block, 304 + 4 * i), 400.0f + i) << "previous model repeats the model";
    }
    // Both fives come from rows_per_variant: variant 1 starts at row 1 x 5. The 7 is the material
    // count, and the last word is the motion switch, off here.
    const uint32_t words[] = {5, 5, 7, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u32_at(block, 192 + 4 * i), words[i]) << i;
    EXPECT_EQ(f32_at(block, 208), -2.5f);
    EXPECT_EQ(u32_at(block, 212), 1u);
    EXPECT_EQ(u32_at(block, 216), 0u);
    EXPECT_EQ(u32_at(block, 220), 4u);
    // The previous table index repeats the current 4 rather than using the stored 9, in line with
    // the two matrices above.
    EXPECT_EQ(u32_at(block, 224), 4u);
    EXPECT_EQ(u32_at(block, 228), 33u);
    EXPECT_EQ(u32_at(block, 232), 6u);
    EXPECT_EQ(u32_at(block, 236), 0u);
}

// The word is the variant's first row, with the variant capped at stride - 1: stride 3 and variant
// 3 give 2 x 5 = 10. A stride of 0 needs care, since subtracting 1 from it would wrap around; the
// result there is row 0.
TEST_F(PbrInstanceBlock, VariantClampsToTheStride)
{
    const struct {
        uint32_t stride, variant, base;
    } cases[] = {{3, 0, 0}, {3, 2, 10}, {3, 3, 10}, {3, 0xFFFFFFFFu, 10}, {1, 1, 0}, {0, 4, 0}};
    for (const auto& c : cases) {
        mesh.variant_stride = c.stride;
        in.variant = c.variant;
        fill(0, 0);
        EXPECT_EQ(u32_at(block, 192), c.base) << c.stride << " " << c.variant;
    }
}

// Two separate rules are at work. The motion word is 1 when motion is requested and the frame uses
// it, through either the temporal or the camera-motion setting. The previous matrices and table
// are used when motion is requested and the instance has history. The fourth row splits them: with
// no history the word stays 1, but the previous values equal the current ones.
TEST_F(PbrInstanceBlock, MotionNeedsHistoryAndAFrameThatRecordsIt)
{
    struct Case {
        int motion;
        uint32_t no_history;
        uint8_t temporal, camera_motion;
        uint32_t enabled;
        bool previous;
    } cases[] = {
        {1, 0, 1, 0, 1, true},  {1, 0, 0, 1, 1, true},  {1, 0, 0, 0, 0, true},
        {1, 1, 1, 0, 1, false}, {0, 0, 1, 1, 0, false},
    };
    for (const auto& c : cases) {
        in.no_history = c.no_history;
        s->temporal_runs = c.temporal;
        s->post.camera_motion = c.camera_motion;
        fill(c.motion, 0);
        const char* what = c.previous ? "previous" : "current";
        EXPECT_EQ(u32_at(block, 204), c.enabled) << c.motion << c.no_history << (int)c.temporal;
        EXPECT_EQ(u32_at(block, 224), c.previous ? 9u : 4u) << what;
        EXPECT_EQ(f32_at(block, 240), c.previous ? 300.0f : 200.0f) << what;
        // Offset 60 is the last float of the matrix, 500 + 15 or 400 + 15, so the copy is checked
        // at its far end too.
        EXPECT_EQ(f32_at(block, 304 + 60), c.previous ? 515.0f : 415.0f) << what;
    }
}

// Flag 2 turns off receiving, and the screen-space shadow with it, even when that was requested.
// Flag 8 turns off the screen-space part alone. Flags 1 and 4 do not affect these two words.
TEST_F(PbrInstanceBlock, ShadowFlags)
{
    const struct {
        uint8_t flags;
        int request;
        uint32_t receive, screen;
    } cases[] = {{0, 1, 1, 1}, {0, 0, 1, 0}, {2, 1, 0, 0}, {8, 1, 1, 0}, {1 | 4, 1, 1, 1}, {2, 0, 0, 0}};
    for (const auto& c : cases) {
        in.flags = c.flags;
        fill(0, c.request);
        EXPECT_EQ(u32_at(block, 212), c.receive) << (int)c.flags;
        EXPECT_EQ(u32_at(block, 216), c.screen) << (int)c.flags << " " << c.request;
    }
}

// --- Preparation on the GPU ---------------------------------------------------------------

class StorageGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The white textures are shared between scenes, so no scene's destruction frees them; they
        // have to go while the device still exists.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraSceneDesc d = {};
        d.output_width = 64;
        d.output_height = 48;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
        begin();
    }
    void TearDown() override
    {
        // The scene is destroyed before the report is read, so validation messages raised by its
        // destruction count as well.
        NimbraScene_Destroy(scene);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    void begin()
    {
        NimbraSceneCamera cam = {};
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    }
    int prepare()
    {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        const int ready = NimbraSceneStorage_Prepare(scene, cmd);
        // The command buffer is submitted even when preparation fails, so an acquired buffer is
        // not left pending and tests may call prepare again.
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return ready;
    }
    void add(const NimbraSceneMeshTable* table, const NimbraSceneMeshTable* previous,
             const NimbraSceneLocalLights* lights = nullptr)
    {
        NimbraSceneMeshInstance in = {};
        in.mesh = &mesh;
        in.mesh_table = table;
        in.previous_mesh_table = previous;
        in.local_lights = lights;
        NimbraScene_AddMeshInstance(scene, &in);
    }
    static bool s_gpu;
    NimbraScene* scene = nullptr;
    NimbraSceneMesh mesh = {};
};
bool StorageGpu::s_gpu = false;

// Covers which tables and light ranges each instance gets when tables are shared, absent or
// different from the previous frame's, and when lights are absent, too many or switched off.
TEST_F(StorageGpu, TablesAndLocalLightsWithoutPointLights)
{
    std::vector<NimbraSceneMeshTable> tables(2);
    NimbraSceneLocalLights many = {};
    many.count = 40; // only 16 are taken
    for (int i = 0; i < 16; ++i) many.lights[i][0] = (uint8_t)(i + 1);
    NimbraSceneLocalLights none = {};
    NimbraSceneLocalLights three = {};
    three.count = 3;
    three.lights[2][31] = 0xAB;
    add(&tables[0], nullptr, &many);
    add(&tables[0], &tables[1], &none);
    add(nullptr, &tables[1], &three);
    NimbraSceneMeshInstance off = {};
    off.mesh = &mesh;
    off.local_lights = &three;
    off.local_lights_off = 1;
    NimbraScene_AddMeshInstance(scene, &off);
    NimbraScene_AddShadowCaster(scene, &off);

    ASSERT_EQ(prepare(), 1);
    EXPECT_EQ(scene->storage_ready, 1);
    EXPECT_EQ(scene->storage.registry.count, 3u) << "identity and two shared tables";
    // Index 0 is the identity even though the first instance brings its own table. With no
    // previous table the current one is repeated. The first instance takes lights 0 to 15, so the
    // third starts at 16; instances that add no lights get 0, 0.
    const NimbraSceneInstanceDerived expected[4] = {{1, 1, 0, 16}, {1, 2, 0, 0}, {0, 2, 16, 3}, {0, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const NimbraSceneInstanceDerived& d = scene->instance_derived[i];
        EXPECT_EQ(d.table_index, expected[i].table_index) << i;
        EXPECT_EQ(d.previous_table_index, expected[i].previous_table_index) << i;
        EXPECT_EQ(d.first_local_light, expected[i].first_local_light) << i;
        EXPECT_EQ(d.local_light_count, expected[i].local_light_count) << i;
    }
    EXPECT_EQ(scene->storage.local_count, 19u);
    EXPECT_EQ(scene->storage.local_lights[15 * 32], 16);
    // The third light of `three` lands at 16 + 2 = 18, and byte 31 is the last of its 32-byte
    // record.
    EXPECT_EQ(scene->storage.local_lights[18 * 32 + 31], 0xAB);
    EXPECT_EQ(NimbraSceneStorage_ShadowTableIndex(scene, 2048), 0u);
    EXPECT_EQ(NimbraSceneStorage_ShadowTableIndex(scene, 1), 1u);
    // 3 x 3232 bytes: 256 doubled to 16384; the lights' zeroed records fit 256.
    EXPECT_EQ(Nimbra_BufferSize(scene->mesh_tables), 16384u);
    EXPECT_EQ(Nimbra_BufferSize(scene->storage.point_buffer), 256u);
    // 19 lights of 32 bytes are 608 bytes, so 256 doubles twice to 1024.
    EXPECT_EQ(Nimbra_BufferSize(scene->storage.local_buffer), 1024u);
    EXPECT_EQ(scene->clusters.light_buffer, nullptr) << "no point lights: no cluster-light upload";
}

TEST_F(StorageGpu, PointLightsAndTheirClusterList)
{
    for (int i = 0; i < 9; ++i) {
        NimbraScenePointLight l = {{(float)i, -1.0f, 20.0f + i}, 0.5f, {1.0f, 0.5f, 0.25f}};
        NimbraScene_AddLight(scene, &l);
    }
    ASSERT_EQ(prepare(), 1);
    ASSERT_EQ(scene->storage.point_count, 9u);
    const uint8_t* p = scene->storage.point_lights + 8 * 32;
    const float words[8] = {8.0f, -1.0f, 28.0f, 0.5f, 1.0f, 0.5f, 0.25f, 0.0f};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(f32_at(p, 4 * k), words[k]) << k;
    // Nine records of 32 bytes are 288 bytes, just over the first size of 256.
    EXPECT_EQ(Nimbra_BufferSize(scene->storage.point_buffer), 512u);
    ASSERT_NE(scene->clusters.light_buffer, nullptr);
    EXPECT_EQ(Nimbra_BufferSize(scene->clusters.light_buffer), 512u);
    // The buffers keep their capacity when the next frame needs less.
    begin();
    ASSERT_EQ(prepare(), 1);
    EXPECT_EQ(Nimbra_BufferSize(scene->storage.point_buffer), 512u);
    EXPECT_EQ(scene->storage.point_count, 0u);
    // An empty list still uploads one zeroed record, so the buffer has contents to bind.
    EXPECT_EQ(f32_at(scene->storage.point_lights, 0), 0.0f) << "one zeroed record";
}

TEST_F(StorageGpu, ForcedClusteringWithoutLightsBuilds)
{
    NimbraSceneClusteredLights settings = {1, 8, 1.0f, 0.0f, 1};
    ASSERT_EQ(NimbraScene_SetClusteredLights(scene, &settings), 1);
    // The second pass runs the build again on resources that the first one created.
    for (int frame = 0; frame < 2; ++frame) {
        begin();
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Preparation uploads the light data first, and the build is recorded after it in the same
        // command buffer.
        EXPECT_EQ(NimbraSceneStorage_Prepare(scene, cmd), 1);
        EXPECT_EQ(NimbraSceneClusteredLights_Ensure(scene), 1);
        EXPECT_EQ(NimbraSceneClusteredLights_Build(scene, cmd), 1) << frame;
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    }
}

TEST_F(StorageGpu, OneTableTooManyFailsOnceLogged)
{
    // 2047 instances with two tables each, a caster with its own and the identity:
    // 4096 tables. One overlay table more does not fit.
    std::vector<NimbraSceneMeshTable> tables(4096);
    for (int i = 0; i < 2047; ++i) add(&tables[2 * i], &tables[2 * i + 1]);
    NimbraSceneMeshInstance caster = {};
    caster.mesh = &mesh;
    caster.mesh_table = &tables[4094];
    NimbraScene_AddShadowCaster(scene, &caster);
    ASSERT_EQ(prepare(), 1);
    EXPECT_EQ(scene->storage.registry.count, 4096u);
    // The caster's table is registered last and gets the final index.
    EXPECT_EQ(NimbraSceneStorage_ShadowTableIndex(scene, 2048), 4095u);
    EXPECT_EQ(Nimbra_BufferSize(scene->mesh_tables), 16777216u) << "256 doubled past 4096 x 3232";

    // The same lists plus one distinct overlay table.
    scene->overlay_count = 1;
    scene->overlays.records[0] = NimbraOverlayRecord{};
    scene->overlays.records[0].mesh_table = &tables[4095];
    VekTestLogCapture log;
    EXPECT_EQ(prepare(), 0);
    EXPECT_EQ(scene->storage_ready, 0);
    // The size counts the table that did not fit: 4097 x 3232 = 13241504 bytes.
    EXPECT_EQ(log.count("scene.mesh_tables.cpu preparation failed (13241504 bytes)"), 1u);
    EXPECT_EQ(prepare(), 0);
    EXPECT_EQ(log.count("preparation failed"), 1u) << "later failures stay silent";
    // A good upload clears the flag: the next failure is logged again.
    scene->overlay_count = 0;
    ASSERT_EQ(prepare(), 1);
    // The overlay record is still in place, so restoring the count is enough to bring the extra
    // table back.
    scene->overlay_count = 1;
    EXPECT_EQ(prepare(), 0);
    EXPECT_EQ(log.count("scene.mesh_tables.cpu preparation failed"), 2u);
}

} // namespace

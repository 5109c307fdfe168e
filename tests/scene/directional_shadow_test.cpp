#include "scene/directional_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/mesh.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"

namespace {

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// --- Pure pieces ------------------------------------------------------------------------------

TEST(ShadowInstanceBound, TranslationLargestRowAndVisibleComponents)
{
    NimbraSceneMesh mesh = {};
    const float lo[3] = {-1, -2, -0.5f}, hi[3] = {3, 1, 0.5f}; // extent (3, 2, 0.5)
    std::memcpy(mesh.bounds_min, lo, sizeof lo);
    std::memcpy(mesh.bounds_max, hi, sizeof hi);
    NimbraSceneMeshInstance inst = {};
    inst.mesh = &mesh;
    const float model[16] = {2, 0, 0, 5, 0, 1, 0, -6, 0, 0, 1, 7, 0, 0, 0, 1};
    std::memcpy(inst.model, model, sizeof model);
    float c[3], r;
    ASSERT_TRUE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
    EXPECT_FLOAT_EQ(c[0], 5.0f);
    EXPECT_FLOAT_EQ(c[1], -6.0f);
    EXPECT_FLOAT_EQ(c[2], 7.0f);
    EXPECT_FLOAT_EQ(r, 2.0f * std::sqrt(9.0f + 4.0f + 0.25f));

    // Components: the farthest visible translation adds to the extent; a hidden one does not.
    static NimbraSceneMeshTable table = {};
    table.visibility[0] = 1.0f;
    table.components[0][3] = 3.0f;
    table.components[0][7] = 4.0f; // offset 5
    table.visibility[1] = 0.49f;
    table.components[1][11] = 100.0f;
    table.visibility[2] = 0.5f;
    table.components[2][11] = 4.5f;
    inst.mesh_table = &table;
    ASSERT_TRUE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
    EXPECT_FLOAT_EQ(r, 2.0f * (std::sqrt(9.0f + 4.0f + 0.25f) + 5.0f));

    inst.model[0] = NAN;
    EXPECT_FALSE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
    inst.model[0] = 0.0f;
    inst.model[5] = inst.model[10] = 0.0f;
    EXPECT_FALSE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
}

TEST(ShadowCasterBlock, MatricesThenFourWords)
{
    float vp[16], model[16];
    for (int k = 0; k < 16; ++k) {
        vp[k] = 0.5f * (float)k;
        model[k] = -1.0f * (float)k;
    }
    uint8_t b[NIMBRA_SHADOW_CASTER_BLOCK];
    NimbraSceneDirectionalShadow_CasterBlock(vp, model, 7, 12, 3, 9, b);
    EXPECT_EQ(std::memcmp(b, vp, 64), 0);
    EXPECT_EQ(std::memcmp(b + 64, model, 64), 0);
    const uint32_t want[4] = {7, 12, 3, 9};
    EXPECT_EQ(std::memcmp(b + 128, want, 16), 0);
}

// --- GPU ----------------------------------------------------------------------------------------

// A box mesh of the scene vertex layout (56 bytes: position, normal, ..., uv at 40,
// component at 48, primitive at 52), centred on its origin.
struct BoxMesh {
    NimbraSceneMesh mesh = {};
    bool make(const char* name, float hx, float hy, float hz)
    {
        (void)name;
        std::vector<uint8_t> vertices(8 * 56, 0);
        for (int i = 0; i < 8; ++i) {
            const float p[3] = {(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz};
            std::memcpy(vertices.data() + 56 * i, p, sizeof p);
        }
        const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        NimbraBufferDesc vd = {(uint32_t)vertices.size(), NIMBRA_BUFFER_USAGE_VERTEX, 0};
        NimbraBufferDesc id = {sizeof faces, NIMBRA_BUFFER_USAGE_INDEX, 0};
        mesh.vertex_buffer = Nimbra_CreateBuffer(&vd);
        mesh.index_buffer = Nimbra_CreateBuffer(&id);
        if (!mesh.vertex_buffer || !mesh.index_buffer) return false;
        if (!Nimbra_UploadBufferData(mesh.vertex_buffer, 0, vertices.data(), (uint32_t)vertices.size())) return false;
        if (!Nimbra_UploadBufferData(mesh.index_buffer, 0, faces, sizeof faces)) return false;
        mesh.vertex_count = 8;
        mesh.index_count = mesh.opaque_count = 36;
        mesh.variant_count = 1;
        mesh.rows_per_variant = 1;
        const float lo[3] = {-hx, -hy, -hz}, hi[3] = {hx, hy, hz};
        std::memcpy(mesh.bounds_min, lo, sizeof lo);
        std::memcpy(mesh.bounds_max, hi, sizeof hi);
        return true;
    }
    ~BoxMesh()
    {
        Nimbra_DestroyBuffer(mesh.vertex_buffer);
        Nimbra_DestroyBuffer(mesh.index_buffer);
    }
};

class ShadowGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraSceneDesc d = {};
        d.output_width = 96;
        d.output_height = 64;
        d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        // The identity component table the storage preparation would upload.
        std::vector<float> table(808, 0.0f);
        for (int c = 0; c < 50; ++c) table[c * 12 + 0] = table[c * 12 + 5] = table[c * 12 + 10] = 1.0f;
        for (int c = 0; c < 52; ++c) table[600 + c] = table[756 + c] = 1.0f;
        NimbraBufferDesc bd = {3232, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0};
        tables = Nimbra_CreateBuffer(&bd);
        ASSERT_NE(tables, nullptr);
        ASSERT_EQ(Nimbra_UploadBufferData(tables, 0, table.data(), 3232), 1);
    }
    void TearDown() override
    {
        NimbraScene_Destroy(scene);
        Nimbra_DestroyBuffer(tables);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Sun overhead (world y points down), four stable cascades to 40 units.
    NimbraSceneDirectionalShadow sun() const
    {
        NimbraSceneDirectionalShadow s = {};
        s.enabled = 1;
        s.light_direction[1] = -1.0f;
        s.atlas_size = 1024;
        s.cascade_count = 4;
        s.max_distance = 40.0f;
        s.split_lambda = 0.5f;
        s.filter_radius = 1.0f;
        return s;
    }
    void add(const NimbraSceneMesh* mesh, float x, float y, float z, uint8_t flags, bool caster_only)
    {
        NimbraSceneMeshInstance inst = {};
        inst.mesh = mesh;
        const float model[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
        std::memcpy(inst.model, model, sizeof model);
        std::memcpy(inst.previous_model, model, sizeof model);
        inst.flags = flags;
        inst.cull = 2;
        if (caster_only) {
            NimbraScene_AddShadowCaster(scene, &inst);
        } else {
            NimbraScene_AddMeshInstance(scene, &inst);
        }
    }
    void storage_ready()
    {
        scene->mesh_tables = tables;
        scene->storage_ready = 1;
    }
    static bool s_gpu;
    NimbraScene* scene = nullptr;
    NimbraSceneCamera cam = {};
    NimbraBuffer* tables = nullptr;
};
bool ShadowGpu::s_gpu = false;

// Inactive shadows: Prepare and Render succeed, the bind calls give the zero block and
// the fallback, which is cleared once, when it is made.
TEST_F(ShadowGpu, DisabledShadowsBindTheZeroBlockAndTheClearedFallback)
{
    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
    }
    NimbraRenderPassDesc pd = {};
    pd.color_target = scene->color;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    ASSERT_NE(pass, nullptr);
    rec.clear();
    NimbraSceneDirectionalShadow_Bind(scene, pass);
    NimbraSceneDirectionalShadow_BindScreen(scene, pass);
    NimbraSceneDirectionalShadow_BindForInstance(scene, pass, 8);
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<std::string>& lines = rec.commands();
    ASSERT_EQ(count_prefix(lines, "uniform frag 0 640"), 2u);
    EXPECT_EQ(count_prefix(lines, "uniform frag 1 640"), 1u);
    EXPECT_EQ(count_prefix(lines, "texture frag 5 scene.shadow_fallback"), 2u);
    EXPECT_EQ(count_prefix(lines, "texture frag 6 scene.shadow_fallback"), 2u);
    EXPECT_EQ(count_prefix(lines, "texture frag 2 scene.shadow_fallback"), 1u);
    EXPECT_EQ(count_prefix(lines, "texture frag 3 scene.shadow_fallback"), 1u);
    for (const auto& block : rec.uniforms()) {
        ASSERT_EQ(block.size(), 640u);
        for (uint8_t byte : block) ASSERT_EQ(byte, 0);
    }
    NimbraSceneDirectionalShadowStats stats;
    NimbraScene_GetDirectionalShadowStats(scene, &stats);
    EXPECT_EQ(stats.active, 0u);
    EXPECT_EQ(scene->shadow.atlas, nullptr);

    VekGpuRecorder fresh; // a second scene clears its own fallback once
    NimbraScene* other = NimbraScene_Create(nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(other));
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(other));
    EXPECT_EQ(count_prefix(fresh.commands(), "pass Shadow fallback clear depth=scene.shadow_fallback"), 1u);
    NimbraScene_Destroy(other);
}

// Four cascades: one depth pass on the atlas, a viewport per tile, each cascade's
// casters drawn with the 144-byte block; a never-casting instance is not drawn.
TEST_F(ShadowGpu, CastersAreDrawnIntoEachCascadeTile)
{
    BoxMesh bar, plane;
    ASSERT_TRUE(bar.make("bar", 1.0f, 0.1f, 22.25f));
    ASSERT_TRUE(plane.make("plane", 30.0f, 0.025f, 30.0f));
    NimbraSceneDirectionalShadow s = sun();
    NimbraScene_SetDirectionalShadow(scene, &s);
    add(&bar.mesh, 0, -4, 22.75f, 0, true);
    add(&plane.mesh, 0, 2.025f, 30, 1, false); // receives, never casts

    VekGpuRecorder rec;
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_FALSE(NimbraSceneDirectionalShadow_Render(scene, cmd)); // no frame storage yet
    storage_ready();
    rec.clear();
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<std::string>& lines = rec.commands();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "pass Directional shadows depth=scene.directional_shadow_atlas");
    const std::vector<std::string> viewports = {"viewport 4 4 504 504", "viewport 516 4 504 504",
                                                "viewport 4 516 504 504", "viewport 516 516 504 504"};
    std::vector<std::string> got;
    for (const auto& l : lines)
        if (l.rfind("viewport", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, viewports);
    EXPECT_EQ(count_prefix(lines, "uniform vert 0 144"), 4u);
    EXPECT_EQ(count_prefix(lines, "draw indexed 36 x1 @0"), 4u);
    EXPECT_EQ(count_prefix(lines, "storage vert 0"), 4u);
    EXPECT_EQ(count_prefix(lines, "pipeline scene_directional_shadow.frag"), 4u);
    NimbraSceneDirectionalShadowStats stats;
    NimbraScene_GetDirectionalShadowStats(scene, &stats);
    EXPECT_EQ(stats.active, 1u);
    EXPECT_EQ(stats.cascade_count, 4u);
    EXPECT_EQ(stats.caster_candidates, 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stats.casters[i], 1u) << i;
        EXPECT_EQ(stats.triangles[i], 12u) << i;
        float vp[16];
        std::memcpy(vp, rec.uniforms()[(size_t)i].data(), 64);
        EXPECT_EQ(std::memcmp(vp, scene->shadow.fit.light_view_proj[i], 64), 0) << i;
    }
    EXPECT_EQ(scene->shadow.fit.lists[0][0], NIMBRA_SHADOW_CASTER_ENTRY_BASE);
}

// The atlas debug view of each cascade: the bar (nearer the sun) brighter than the
// plane under it, the plane brighter than the cleared far depth.
TEST_F(ShadowGpu, AtlasDebugViewShowsTheCasterInEveryCascade)
{
    BoxMesh bar, plane;
    ASSERT_TRUE(bar.make("bar", 1.0f, 0.1f, 22.25f));
    ASSERT_TRUE(plane.make("plane", 30.0f, 0.025f, 30.0f));
    NimbraSceneDirectionalShadow s = sun();
    s.atlas_view = 1;
    add(&bar.mesh, 0, -4, 22.75f, 0, false);
    add(&plane.mesh, 0, 2.025f, 30, 0, false);
    storage_ready();
    NimbraSceneDirectionalShadow off = s;
    off.atlas_view = 0;
    NimbraScene_SetDirectionalShadow(scene, &off);
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_FALSE(NimbraSceneDirectionalShadow_DebugVisualize(scene, cmd)); // atlas view off
    Nimbra_CancelCommandBuffer(cmd);

    std::vector<uint8_t> all(96 * 64 * 4 * 4);
    for (int i = 0; i < 4; ++i) {
        s.atlas_view_cascade = i;
        NimbraScene_SetDirectionalShadow(scene, &s);
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
        ASSERT_TRUE(NimbraSceneDirectionalShadow_DebugVisualize(scene, cmd));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<uint8_t> px(96 * 64 * 4);
        ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->color, px.data(), (uint32_t)px.size(), 96 * 4), 1);
        // Light space: x is world x across the image, y is world z down it.
        const VekTestPixel on_bar = VekTest_PixelAt(px, 96, 48, 32);
        const VekTestPixel on_plane = VekTest_PixelAt(px, 96, 72, 32);
        EXPECT_GT(on_bar.r, on_plane.r + 4) << "cascade " << i;
        EXPECT_GT(on_plane.r, 0) << "cascade " << i;
        for (int row = 0; row < 64; ++row)
            std::memcpy(all.data() + ((size_t)(i >> 1) * 64 + row) * 96 * 2 * 4 + (size_t)(i & 1) * 96 * 4,
                        px.data() + (size_t)row * 96 * 4, 96 * 4);
    }
    EXPECT_NE(VekGpu_WritePng("scene_shadow_atlas_cascades", 192, 128, all.data(), 192 * 4), "");
}

} // namespace

#include "scene/scene_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/directional_shadow.h"
#include "scene/pbr.h"
#include "scene/post_effects.h"
#include "scene/present.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "scene/support/scene_demo.h"
#include "scene/support/scene_model.h"
#include "support/test_hooks.h"

namespace {

float f32_at(const uint8_t* b, uint32_t offset)
{
    float v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

// --- Pure steps ---------------------------------------------------------------------

TEST(RenderOrientation, ExactSameOrNegatedCountsAsUnchanged)
{
    const float q[4] = {0.5f, 0.5f, -0.5f, 0.5f};
    const struct {
        float c[4];
        bool changed;
    } cases[] = {
        {{0.5f, 0.5f, -0.5f, 0.5f}, false},
        {{-0.5f, -0.5f, 0.5f, -0.5f}, false},
        {{-0.5f, -0.5f, 0.5f, 0.5f}, true},  // three negated, one not
        {{0.5f, 0.5f, -0.5f, 0.50000006f}, true},
        {{-0.5f, -0.5f, 0.5f, -0.50000006f}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(NimbraSceneRender_OrientationChanged(c.c, q), c.changed) << c.c[3];
}

TEST(RenderBlocks, CameraFillAndSky)
{
    NimbraScene* s = (NimbraScene*)std::calloc(1, sizeof(NimbraScene));
    // A quarter turn about view y: R rows (0,0,-1), (0,1,0), (1,0,0).
    const float h = std::sqrt(0.5f);
    const float q[4] = {h, 0.0f, h, 0.0f};
    std::memcpy(s->camera.orientation, q, sizeof q);
    s->camera.half_angle_x = 0.6f;
    s->camera.half_angle_y = 0.4f;
    s->camera.offset_x = 0.125f;
    s->camera.offset_y = -0.25f;
    for (int i = 0; i < 16; ++i) s->previous_view_proj[i] = 1.0f + i;
    float r[9];
    NimbraSceneInternal_QuatToMat3(q, r);
    uint8_t fill[NIMBRA_CAMERA_FILL_BLOCK];
    NimbraSceneRender_CameraFillBlock(s, fill);
    EXPECT_FLOAT_EQ(f32_at(fill, 0), std::tan(0.6f));
    EXPECT_FLOAT_EQ(f32_at(fill, 4), std::tan(0.4f));
    EXPECT_EQ(f32_at(fill, 8), -0.25f) << "offset y comes first";
    EXPECT_EQ(f32_at(fill, 12), 0.125f);
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) EXPECT_EQ(f32_at(fill, 16 + 16 * col + 4 * row), r[3 * row + col]);
        EXPECT_EQ(f32_at(fill, 28 + 16 * col), 0.0f);
    }
    EXPECT_EQ(f32_at(fill, 64), 1.0f);
    EXPECT_EQ(f32_at(fill, 124), 16.0f);

    // Sky: S a half turn about z; U = S R^T; jitter moves the offsets.
    const float S[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    std::memcpy(s->sky_orientation, S, sizeof S);
    s->sky_intensity = 0.0f;
    s->jitter_x = 0.5f;
    s->jitter_y = 0.25f;
    s->render_viewport[2] = 40;
    s->render_viewport[3] = 20;
    uint8_t vertex[NIMBRA_SKY_VERTEX_BLOCK], fragment[NIMBRA_SKY_FRAGMENT_BLOCK];
    NimbraSceneRender_SkyBlocks(s, vertex, fragment);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float u = 0.0f;
            for (int k = 0; k < 3; ++k) u += S[3 * i + k] * r[3 * j + k];
            EXPECT_NEAR(f32_at(vertex, 16 * i + 4 * j), u, 1e-6f) << i << j;
        }
        EXPECT_EQ(f32_at(vertex, 16 * i + 12), 0.0f);
    }
    EXPECT_NEAR(f32_at(vertex, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(f32_at(vertex, 8), 1.0f, 1e-6f) << "U[0][2] = -R[2][0]";
    EXPECT_FLOAT_EQ(f32_at(vertex, 56), 0.125f + 2.0f * 0.5f / 40.0f);
    EXPECT_FLOAT_EQ(f32_at(vertex, 60), -0.25f - 2.0f * 0.25f / 20.0f);
    EXPECT_EQ(f32_at(fragment, 0), 1.0f) << "intensity 0 draws at 1";
    s->sky_intensity = 2.5f;
    s->render_viewport[2] = 0;
    NimbraSceneRender_SkyBlocks(s, vertex, fragment);
    EXPECT_EQ(f32_at(fragment, 0), 2.5f);
    EXPECT_EQ(f32_at(vertex, 56), 0.125f) << "no viewport: no jitter";
    std::free(s);
}

TEST(PbrPipelineInfo, KindsDescribeTheirTargetsAndDepth)
{
    const uint32_t RG16S = NIMBRA_TEXTURE_FORMAT_RG16_SNORM, RG16F = NIMBRA_TEXTURE_FORMAT_RG16F;
    const struct {
        uint32_t kind, samples, vs, fs, targets, mask0, mask2;
        uint8_t blend, write;
        int32_t compare;
        uint32_t first_format;
    } cases[] = {
        {0, 1, 0, 4, 1, 0xF, 0, 0, 1, 5, 0},        {1, 1, 0, 4, 1, 0xF, 0, 0, 0, 3, 0},
        {1, 4, 0, 4, 1, 0xF, 0, 0, 1, 5, 0},        {2, 4, 1, 6, 1, 0xF, 0, 0, 1, 5, RG16S},
        {3, 1, 1, 6, 2, 0xF, 0, 0, 1, 5, RG16S},    {4, 1, 0, 5, 1, 0xF, 0, 0, 1, 5, 0},
        {5, 1, 0, 5, 1, 0xF, 0, 0, 0, 3, 0},        {5, 2, 0, 5, 1, 0xF, 0, 0, 1, 5, 0},
        {6, 1, 2, 7, 1, 0xF, 0, 0, 1, 5, RG16S},    {7, 1, 2, 7, 2, 0xF, 0, 0, 1, 5, RG16S},
        {8, 1, 0, 4, 1, 0xF, 0, 1, 0, 5, 0},        {9, 4, 0, 4, 1, 0xF, 0, 1, 0, 5, 0},
        {10, 1, 3, 8, 2, 0x0, 0, 0, 0, 5, RG16S},   {11, 1, 1, 6, 3, 0xF, 1, 0, 1, 5, RG16S},
        {12, 4, 2, 7, 3, 0xF, 1, 0, 1, 5, RG16S},
    };
    for (const auto& c : cases) {
        NimbraPbrPipelineInfo info;
        ASSERT_TRUE(NimbraScenePbr_PipelineInfo(c.kind, c.samples, &info)) << c.kind;
        EXPECT_EQ(info.vertex_shader, c.vs) << c.kind;
        EXPECT_EQ(info.fragment_shader, c.fs) << c.kind;
        EXPECT_EQ(info.target_count, c.targets) << c.kind;
        EXPECT_EQ(info.write_masks[0], c.mask0) << c.kind;
        if (c.targets == 3) { EXPECT_EQ(info.write_masks[2], c.mask2) << c.kind; }
        if (c.targets >= 2) { EXPECT_EQ(info.formats[1], RG16F) << c.kind; }
        EXPECT_EQ(info.alpha_blend, c.blend) << c.kind;
        EXPECT_EQ(info.depth_write, c.write) << c.kind << " samples " << c.samples;
        EXPECT_EQ(info.compare, c.compare) << c.kind << " samples " << c.samples;
        EXPECT_EQ(info.formats[0], c.first_format) << c.kind;
        EXPECT_EQ(info.sample_count, c.vs != 0 ? 1u : 0u) << c.kind;
    }
    NimbraPbrPipelineInfo info;
    EXPECT_FALSE(NimbraScenePbr_PipelineInfo(13, 1, &info));
    const int32_t partners[13] = {4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, 12, -1};
    for (uint32_t k = 0; k < 13; ++k) EXPECT_EQ(NimbraScenePbr_MaskPartner(k), partners[k]) << k;
}

// The forward paths a frame can fix, as the settings allow them: the sun none always,
// each instance's own while the shadow is on, the screen-space term after the prepass
// with the occlusion texture and no cascade view; the lights none and the list always,
// the clusters while clustering is on; the occlusion read or white as the draw has it.
TEST(PbrReachableVariants, FollowTheSettings)
{
    NimbraScene* s = (NimbraScene*)std::calloc(1, sizeof(NimbraScene));
    ASSERT_NE(s, nullptr);
    auto v = [](int32_t sun, int32_t lights, int32_t occlusion) {
        const NimbraPbrFixedPaths p = {sun, lights, occlusion};
        return NimbraScenePbr_FixedVariant(&p);
    };
    const struct {
        const char* what;
        uint32_t kind;
        int occlusion;
        bool shadow, cascades_shown, clusters;
        std::vector<uint32_t> want;
    } cases[] = {
        {"everything", 1, 1, true, false, true,
         {v(0, 0, -1), v(0, 1, -1), v(0, 2, -1), v(-1, 0, -1), v(-1, 1, -1), v(-1, 2, -1), v(1, 0, -1), v(1, 1, -1),
          v(1, 2, -1)}},
        {"masked after the prepass", 5, 1, true, false, false,
         {v(0, 0, -1), v(0, 1, -1), v(-1, 0, -1), v(-1, 1, -1), v(1, 0, -1), v(1, 1, -1)}},
        {"white occlusion", 1, 0, true, false, true,
         {v(0, 0, 0), v(0, 1, 0), v(0, 2, 0), v(-1, 0, 0), v(-1, 1, 0), v(-1, 2, 0)}},
        {"cascades shown", 1, 1, true, true, false, {v(0, 0, -1), v(0, 1, -1), v(-1, 0, -1), v(-1, 1, -1)}},
        {"no prepass", 0, 1, true, false, false, {v(0, 0, -1), v(0, 1, -1), v(-1, 0, -1), v(-1, 1, -1)}},
        {"no shadow", 1, 1, false, false, true, {v(0, 0, -1), v(0, 1, -1), v(0, 2, -1)}},
        {"blended", 9, 1, true, false, false, {v(0, 0, 0), v(0, 1, 0), v(-1, 0, 0), v(-1, 1, 0)}},
        {"blended without prepass", 8, 0, false, false, true, {v(0, 0, 0), v(0, 1, 0), v(0, 2, 0)}},
        {"a prepass kind", 2, 1, true, false, true, {}},
        {"velocity stamp", 10, 0, true, false, true, {}},
    };
    for (const auto& c : cases) {
        s->shadow.settings.enabled = c.shadow ? 1 : 0;
        s->shadow.settings.debug_cascades = c.cascades_shown ? 1 : 0;
        s->clustered.enabled = c.clusters ? 1 : 0;
        uint32_t out[NIMBRA_PBR_FIXED_VARIANTS] = {};
        const uint32_t n = NimbraScenePbr_ReachableVariants(s, c.kind, c.occlusion, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.want) << c.what;
    }
    uint32_t out[NIMBRA_PBR_FIXED_VARIANTS];
    EXPECT_EQ(NimbraScenePbr_ReachableVariants(nullptr, 1, 1, out), 0u);
    EXPECT_EQ(NimbraScenePbr_ReachableVariants(s, 1, 1, nullptr), 0u);
    std::free(s);
}

// --- On the GPU ------------------------------------------------------------------------

struct HookCall {
    int slot;
    bool null_pass;
    int32_t width, height;
};
std::vector<HookCall> g_hooks;

void hook(NimbraCommandBuffer*, NimbraRenderPass* pass, int32_t width, int32_t height, void* user)
{
    g_hooks.push_back({(int)(intptr_t)user, pass == nullptr, width, height});
}

class RenderGpu : public ::testing::Test {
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
        NimbraSceneInternal_ReleaseWhiteTextures(); // made again under the recorder, with their names
        g_hooks.clear();
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
    }
    void TearDown() override
    {
        NimbraScene_Destroy(scene);
        for (NimbraSceneMesh* m : meshes) NimbraScene_MeshDestroy(m);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    void create(uint32_t samples = 1, uint32_t temporal = 0, int32_t w = 48, int32_t h = 32)
    {
        NimbraSceneDesc d = {};
        d.output_width = w;
        d.output_height = h;
        d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        d.msaa_samples = samples;
        d.temporal_mode = temporal;
        d.keep_normal = 1;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
    }
    void begin() { ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1); }
    // Records and submits one frame; the recorder sees it.
    int render()
    {
        rec.clear();
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        const int ok = NimbraScene_Render(scene, cmd);
        if (!ok) {
            failure = Nimbra_CommandBufferFailureText(cmd) ? Nimbra_CommandBufferFailureText(cmd) : "";
            Nimbra_CancelCommandBuffer(cmd);
            return 0;
        }
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return ok;
    }
    // The model as a scene mesh the fixture destroys; null when it cannot be made.
    NimbraSceneMesh* model(const TestGlb& spec, const VekTestAtlases& atlases, const char* name)
    {
        NimbraSceneMesh* m = VekTest_UploadSceneModel(spec, atlases, name);
        EXPECT_NE(m, nullptr) << name;
        if (m) meshes.push_back(m);
        return m;
    }
    NimbraSceneMesh* craft() { return model(VekTest_DemoCraftGlb(), VekTest_DefaultAtlases(), "craft"); }
    // The scene colour of a 64 x 48 frame, written as PNG `name` when one is given; empty
    // when it cannot be read.
    std::vector<uint8_t> picture(const char* name)
    {
        std::vector<uint8_t> px(64 * 48 * 4);
        if (Nimbra_ReadRenderTargetRawPixels(scene->color, px.data(), (uint32_t)px.size(), 64 * 4) != 1) return {};
        if (name) { EXPECT_NE(VekGpu_WritePng(name, 64, 48, px.data(), 64 * 4), ""); }
        return px;
    }
    // `moved_x`: how far along x the instance moved since the last frame; `stamp`: its
    // blended ranges stamp their velocity in a motion prepass.
    void add(const NimbraSceneMesh* mesh, float x, float y, float z, uint8_t cull = 0, float moved_x = 0.0f,
             uint8_t stamp = 0)
    {
        NimbraSceneMeshInstance in = {};
        in.mesh = mesh;
        for (int i = 0; i < 4; ++i) in.model[5 * i] = in.previous_model[5 * i] = 1.0f;
        in.model[3] = x;
        in.previous_model[3] = x - moved_x;
        in.model[7] = in.previous_model[7] = y;
        in.model[11] = in.previous_model[11] = z;
        in.cull = cull;
        in.velocity_stamp = stamp;
        NimbraScene_AddMeshInstance(scene, &in);
    }
    std::vector<std::string> passes(const VekGpuRecorder& rec) const
    {
        std::vector<std::string> out;
        // The shadow fallback target is cleared once, when first made.
        for (const std::string& c : rec.commands())
            if (c.rfind("pass ", 0) == 0 && c.rfind("pass Shadow fallback clear", 0) != 0) out.push_back(c);
        return out;
    }
    static bool s_gpu;
    VekGpuRecorder rec; // before any object, so that every name is known
    NimbraScene* scene = nullptr;
    NimbraSceneCamera cam = {};
    std::vector<NimbraSceneMesh*> meshes;
    std::string failure;
};
bool RenderGpu::s_gpu = false;

TEST_F(RenderGpu, EmptyFrameRecordsTheMainColorPassWithItsHooks)
{
    create();
    for (int slot : {0, 1, 3}) NimbraScene_SetPassHook(scene, slot, hook, (void*)(intptr_t)slot);
    begin();
    ASSERT_EQ(render(), 1);
    const std::vector<std::string> p = passes(rec);
    ASSERT_EQ(p.size(), 1u) << ::testing::PrintToString(p);
    EXPECT_EQ(p[0].rfind("pass Scene main color color=scene.color depth=scene.depth clear", 0), 0u) << p[0];
    ASSERT_EQ(g_hooks.size(), 3u);
    EXPECT_EQ(g_hooks[0].slot, 3);
    EXPECT_EQ(g_hooks[1].slot, 0);
    EXPECT_EQ(g_hooks[2].slot, 1);
    const std::vector<std::string> markers = rec.commands_starting("marker ");
    const std::vector<std::string> want = {"marker Sky cube", "marker Game hook: before opaque", "marker Sky billboards",
                                           "marker PBR instances", "marker Game hook: after opaque",
                                           "marker Mesh overlays", "marker PBR transparent instances",
                                           "marker Overlay billboards", "marker Game hook: after transparent"};
    EXPECT_EQ(markers, want);
    EXPECT_TRUE(rec.commands_starting("draw 3").empty()) << "no sky cube: no sky";
    EXPECT_EQ(NimbraScene_SceneRt(scene), scene->color);
}

TEST_F(RenderGpu, MsaaRecordsThePrepassAndTheForwardPass)
{
    create(4);
    begin();
    ASSERT_EQ(render(), 1);
    const std::vector<std::string> p = passes(rec);
    ASSERT_EQ(p.size(), 2u) << ::testing::PrintToString(p);
    EXPECT_EQ(p[0], "pass Scene prepass (depth + normal + velocity) color=scene.normal depth=scene.depth clear");
    EXPECT_EQ(p[1].rfind("pass Scene forward color color=scene.msaa_color resolve=scene.color", 0), 0u) << p[1];
}

TEST_F(RenderGpu, TemporalPrepassHasThreeTargetsAndMotionContextTwo)
{
    create(1, 4);
    begin();
    NimbraSceneMesh* m = craft();
    ASSERT_NE(m, nullptr);
    add(m, 0, 0, 8);
    scene->instances[0].velocity_stamp = 1;
    ASSERT_EQ(render(), 1) << failure;
    // Kind 11 in the prepass, then the stamp of the blended range.
    EXPECT_EQ(rec.commands_starting("pipeline scene_pbr_prepass.frag").size(), 1u);
    EXPECT_EQ(rec.commands_starting("pipeline scene_pbr_prepass_mask.frag").size(), 1u);
    EXPECT_EQ(rec.commands_starting("pipeline scene_pbr_prepass_stamp.frag").size(), 1u);
    EXPECT_EQ(rec.commands_starting("draw indexed 6 x1 @144").size(), 2u) << "stamp and transparent";
    std::vector<std::string> p = passes(rec);
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0].rfind("pass Scene prepass (depth + normal + velocity) color=scene.normal +scene.velocity "
                         "+scene.fsr_depth depth=scene.depth",
                         0),
              0u)
        << p[0];
    EXPECT_EQ(scene->frame_index, 1u);
    EXPECT_TRUE(scene->output_is_upscaler || scene->output == scene->fsr_output);
    NimbraScene_Destroy(scene);
    scene = nullptr;

    create(1, 0);
    NimbraScenePost post = {};
    post.motion_blur_mode = 1;
    post.motion_blur_strength = 1.0f;
    NimbraScene_SetPost(scene, &post);
    begin();
    const float vp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    NimbraScene_SetMotionContext(scene, vp, 1);
    add(m, 0, 0, 8);
    ASSERT_EQ(render(), 1) << failure;
    p = passes(rec);
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0], "pass Scene prepass (depth + normal + velocity) color=scene.normal +scene.velocity "
                    "depth=scene.depth clear");
}

TEST_F(RenderGpu, NegatedQuaternionSkipsTheCameraFill)
{
    create(1, 4);
    const float h = std::sqrt(0.5f);
    const float q[4] = {h, 0.0f, h, 0.0f};
    std::memcpy(cam.orientation, q, sizeof q);
    begin();
    ASSERT_EQ(render(), 1) << failure;
    for (int i = 0; i < 4; ++i) cam.orientation[i] = -q[i];
    begin();
    ASSERT_EQ(render(), 1) << failure;
    EXPECT_TRUE(rec.commands_starting("marker Camera velocity fill").empty());
    cam.orientation[1] = 0.01f;
    begin();
    ASSERT_EQ(render(), 1) << failure;
    EXPECT_EQ(rec.commands_starting("marker Camera velocity fill").size(), 1u);
    const auto& u = rec.uniforms();
    bool found = false;
    for (const auto& b : u) found = found || b.size() == NIMBRA_CAMERA_FILL_BLOCK;
    EXPECT_TRUE(found);
}

TEST_F(RenderGpu, HookSizes)
{
    create(1, 4, 64, 48); // performance mode: render 32 x 24
    for (int slot : {0, 1, 2, 3, 4, 5}) NimbraScene_SetPassHook(scene, slot, hook, (void*)(intptr_t)slot);
    begin();
    ASSERT_EQ(render(), 1) << failure;
    std::vector<int> order;
    for (const HookCall& c : g_hooks) {
        order.push_back(c.slot);
        const bool output = c.slot == 2 || c.slot == 5;
        EXPECT_EQ(c.width, output ? 64 : 32) << c.slot;
        EXPECT_EQ(c.height, output ? 48 : 24) << c.slot;
        EXPECT_EQ(c.null_pass, c.slot == 2) << c.slot;
    }
    EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 5, 2})) << "no prepass hook under temporal upscaling";
    const std::vector<std::string> p = passes(rec);
    EXPECT_EQ(p.back().rfind("pass Scene output-resolution overlays color=", 0), 0u) << p.back();

    // Hook 4 runs in a motion prepass without temporal upscaling.
    NimbraScene_Destroy(scene);
    scene = nullptr;
    create(1, 0, 40, 30);
    NimbraScene_SetPassHook(scene, 4, hook, (void*)(intptr_t)4);
    NimbraScenePost post = {};
    post.motion_blur_mode = 1;
    NimbraScene_SetPost(scene, &post);
    begin();
    const float vp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    NimbraScene_SetMotionContext(scene, vp, 1);
    g_hooks.clear();
    ASSERT_EQ(render(), 1) << failure;
    ASSERT_EQ(g_hooks.size(), 1u);
    EXPECT_EQ(g_hooks[0].slot, 4);
    EXPECT_EQ(g_hooks[0].width, 40);
    EXPECT_EQ(g_hooks[0].height, 30);
}

TEST_F(RenderGpu, TooManyTablesFailTheFrameOnce)
{
    create();
    NimbraSceneMesh* m = craft();
    ASSERT_NE(m, nullptr);
    std::vector<NimbraSceneMeshTable> tables(4096);
    begin();
    for (int i = 0; i < 2048; ++i) {
        NimbraSceneMeshInstance in = {};
        in.mesh = m;
        in.mesh_table = &tables[2 * i];
        in.previous_mesh_table = &tables[2 * i + 1];
        NimbraScene_AddMeshInstance(scene, &in);
    }
    VekTestLogCapture log;
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(failure, "Scene storage preparation failed");
    EXPECT_EQ(log.count("scene.mesh_tables.cpu preparation failed (13241504 bytes)"), 1u);
    EXPECT_EQ(NimbraScene_SceneRt(scene), scene->color) << "a failed frame leaves no output";
    EXPECT_EQ(scene->output, nullptr);
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(log.count("preparation failed ("), 1u);
}

TEST_F(RenderGpu, ForcedClusteringWithoutPointLightsRecords)
{
    create();
    NimbraSceneClusteredLights settings = {1, 8, 1.0f, 0.0f, 1};
    ASSERT_EQ(NimbraScene_SetClusteredLights(scene, &settings), 1);
    NimbraSceneMesh* m = craft();
    ASSERT_NE(m, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        begin();
        add(m, 0, 0, 8);
        ASSERT_EQ(render(), 1) << frame << " " << failure;
    }
}

// --- PBR drawing -------------------------------------------------------------------------

TEST_F(RenderGpu, EmptyInstanceListBindsNothing)
{
    create();
    begin();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(NimbraSceneStorage_Prepare(scene, cmd), 1);
    NimbraRenderPassDesc d = {};
    d.color_target = scene->color;
    d.depth_target = scene->depth;
    d.command_buffer = cmd;
    d.label = "t";
    rec.clear();
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr);
    EXPECT_TRUE(NimbraScenePbr_DrawInstances(scene, cmd, pass, 0, 0, 0, nullptr));
    EXPECT_TRUE(NimbraScenePbr_DrawTransparentInstances(scene, pass, 1));
    EXPECT_FALSE(NimbraScenePbr_DrawTransparentInstances(scene, pass, 2));
    Nimbra_EndRenderPass(pass);
    EXPECT_EQ(rec.commands(), (std::vector<std::string>{"pass t color=scene.color depth=scene.depth load", "end"}));
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
}

TEST_F(RenderGpu, RebindsOnMeshAndCullChangesAndSkipsMeshesWithoutMask)
{
    create();
    NimbraSceneMesh* a = craft();
    TestGlb plain;
    plain.materials.assign(1, VekTest_AtlasMaterial());
    plain.components[0].primitives = {VekTest_BoxPrimitive(0, 0, 0, 1, 1, 1, 0)};
    NimbraSceneMesh* b = model(plain, VekTest_DefaultAtlases(), "plain");
    ASSERT_TRUE(a && b);
    ASSERT_GT(a->mask_count, 0u);
    ASSERT_GT(a->blend_count, 0u);
    ASSERT_EQ(b->mask_count, 0u);
    begin();
    add(a, 0, 0, 8);
    add(a, 1, 0, 8);
    add(b, 2, 0, 8);
    add(b, 3, 0, 8, 2);
    add(a, 4, 0, 8, 2);
    ASSERT_EQ(render(), 1) << failure;
    // Opaque: every instance, buffers bound for a, b, a; mask: the three instances
    // of a (b has no mask range), buffers once; transparent: the same three.
    EXPECT_EQ(rec.commands_starting("draw indexed 108 x1 @0").size(), 3u);
    EXPECT_EQ(rec.commands_starting("draw indexed 36 x1 @0").size(), 2u);
    EXPECT_EQ(rec.commands_starting("draw indexed 36 x1 @108").size(), 3u);
    EXPECT_EQ(rec.commands_starting("draw indexed 6 x1 @144").size(), 3u);
    EXPECT_EQ(rec.commands_starting("draw indexed").size(), 11u);
    EXPECT_EQ(rec.commands_starting("vertex 0 ").size(), 5u);
    EXPECT_EQ(rec.commands_starting("texture frag 0 craft.base_color").size(), 4u);
    EXPECT_EQ(rec.commands_starting("texture frag 0 plain.base_color").size(), 1u);
    EXPECT_EQ(rec.commands_starting("uniform vert 0 368").size(), 11u);
    EXPECT_EQ(rec.commands_starting("pipeline scene_pbr_mesh.frag").size(), 2u + 2u)
        << "opaque none/back, transparent none/back";
    EXPECT_EQ(rec.commands_starting("pipeline scene_pbr_mesh_mask.frag").size(), 2u);
    // The transparent draw binds white occlusion.
    const std::vector<std::string> occlusion = rec.commands_starting("texture frag 4 ");
    ASSERT_EQ(occlusion.size(), 2u);
    for (const std::string& o : occlusion) EXPECT_EQ(o.rfind("texture frag 4 scene.white_1x1", 0), 0u) << o;
}

TEST_F(RenderGpu, MissingCullVariantWarnsOnce)
{
    create();
    ASSERT_TRUE(NimbraScenePbr_Ensure(scene));
    VekTestLogCapture log;
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    NimbraGraphicsPipeline* p = NimbraScenePbr_Pipeline(scene, 0, 2);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_EQ(p, scene->pbr.pipelines[0][0]);
    EXPECT_EQ(NimbraScenePbr_Pipeline(scene, 0, 2), scene->pbr.pipelines[0][0]);
    EXPECT_EQ(log.count("PBR pipeline creation failed (kind 0, cull 2); using no-cull variant"), 1u);
    EXPECT_NE(NimbraScenePbr_Pipeline(scene, 0, 1), scene->pbr.pipelines[0][0]) << "another cull is made";
    EXPECT_EQ(NimbraScenePbr_Pipeline(scene, 13, 0), nullptr);
    EXPECT_EQ(NimbraScenePbr_Pipeline(scene, 0, 3), nullptr);
}

// Two warm-up frames (without and with motion history) make every pipeline the frames
// after them bind, whichever forward path of the sun and the lights a frame takes and
// with or without motion: none of those frames makes one. With the shadow on, no SSAO
// and no clustering, the forward kind after the prepass has four paths (sun none or
// each instance's own, lights none or the list), all made by the warm-up.
TEST_F(RenderGpu, WarmUpFramesMakeEveryPipelineTheFramesBind)
{
    create(1, 0, 64, 48);
    TestGlb plain;
    plain.materials.assign(1, VekTest_AtlasMaterial());
    plain.components[0].primitives = {VekTest_BoxPrimitive(0, 0, 0, 1, 1, 1, 0)};
    NimbraSceneMesh* box = model(plain, VekTest_DefaultAtlases(), "box");
    ASSERT_NE(box, nullptr);
    NimbraScenePost post = {};
    post.motion_blur_mode = 1;
    post.motion_blur_strength = 1.0f;
    const NimbraSceneClusteredLights list_only = {0, 24, 1.0f, 0.0f, 0};
    ASSERT_EQ(NimbraScene_SetClusteredLights(scene, &list_only), 1);
    // One frame: the sun's shadow, `lights` point lights, instances of the box that cast
    // and take shadows (`lit`) or not (`unlit`), with motion history or without.
    auto frame = [&](bool warmup, int32_t lights, int32_t lit, int32_t unlit, bool motion) {
        begin();
        NimbraSceneDirectionalShadow sun = {};
        sun.enabled = 1;
        sun.light_direction[0] = -0.6f;
        sun.light_direction[1] = -0.7f;
        sun.light_direction[2] = 0.3f;
        sun.atlas_size = 512;
        sun.cascade_count = 1;
        sun.max_distance = 20.0f;
        sun.split_lambda = 0.5f;
        sun.filter_quality = 1;
        sun.filter_radius = 1.0f;
        sun.atlas_view_cascade = -1;
        NimbraScene_SetDirectionalShadow(scene, &sun);
        NimbraScene_SetPost(scene, &post);
        for (int32_t i = 0; i < lit + unlit; ++i) {
            NimbraSceneMeshInstance in = {};
            in.mesh = box;
            for (int k = 0; k < 4; ++k) in.model[5 * k] = in.previous_model[5 * k] = 1.0f;
            in.model[3] = in.previous_model[3] = 1.5f * (float)i - 1.0f;
            in.model[11] = in.previous_model[11] = 6.0f;
            in.flags = i < lit ? 0 : 3;
            NimbraScene_AddMeshInstance(scene, &in);
        }
        for (int32_t i = 0; i < lights; ++i) {
            const NimbraScenePointLight l = {{(float)i, 1.0f, 5.0f}, 3.0f, {1.0f, 0.5f, 0.2f}};
            NimbraScene_AddLight(scene, &l);
        }
        NimbraScene_SetMotionContext(scene, motion ? scene->view_proj : nullptr, motion ? 1 : 0);
        if (warmup) NimbraScene_MarkWarmup(scene);
        return render();
    };
    ASSERT_EQ(frame(true, 0, 1, 1, false), 1) << failure;
    ASSERT_EQ(frame(true, 0, 1, 1, true), 1) << failure;
    uint32_t made = 0;
    for (NimbraGraphicsPipeline* p : scene->pbr.fixed[1][0]) made += p ? 1u : 0u;
    EXPECT_EQ(made, 4u) << "the forward kind after the prepass: sun none or own, lights none or listed";
    const uint64_t before = Nimbra_GpuPipelinesCreated();
    const struct {
        int32_t lights, lit, unlit;
        bool motion;
    } frames[] = {
        {0, 1, 0, false}, {3, 1, 0, true}, {3, 0, 2, true}, {0, 0, 1, false}, {5, 2, 1, true}, {0, 2, 2, true},
    };
    std::set<uint32_t> taken;
    for (const auto& f : frames) {
        ASSERT_EQ(frame(false, f.lights, f.lit, f.unlit, f.motion), 1) << failure;
        EXPECT_EQ(Nimbra_GpuPipelinesCreated(), before)
            << f.lights << " lights, " << f.lit << " lit and " << f.unlit << " unlit, motion " << f.motion;
        const NimbraPbrFixedPaths paths = NimbraScenePbr_ForwardPaths(scene, nullptr, 0, 0);
        taken.insert(NimbraScenePbr_FixedVariant(&paths));
    }
    EXPECT_EQ(taken.size(), 4u) << "the frames take each of the four paths";
}

// --- Pictures ----------------------------------------------------------------------------

TEST_F(RenderGpu, OpaqueCubeAndBlendedQuadPicture)
{
    create(1, 0, 64, 48);
    TestGlb spec;
    spec.materials.assign(3, VekTest_AtlasMaterial());
    spec.materials[2].alpha_mode = "BLEND";
    spec.components[0].primitives = {VekTest_BoxPrimitive(-1.2f, 0, 0, 0.8f, 0.8f, 0.8f, 0),
                                     VekTest_QuadPrimitive(0.6f, 0, -1.5f, 0.9f, 0.9f, 2)};
    NimbraSceneMesh* m = model(spec, VekTest_DefaultAtlases(), "pair");
    ASSERT_NE(m, nullptr);
    const float clear[4] = {0.0f, 0.0f, 0.2f, 1.0f};
    NimbraScene_SetClearColor(scene, clear);
    begin();
    add(m, 0, 0, 6);
    ASSERT_EQ(render(), 1) << failure;
    const std::vector<uint8_t> px = picture("scene_pbr_cube_and_quad");
    ASSERT_FALSE(px.empty());
    auto at = [&](int x, int y) { return VekTest_PixelAt(px, 64, x, y); };
    const VekTestPixel background = at(2, 2), cube = at(14, 24), quad_left = at(38, 24), quad_right = at(46, 24);
    EXPECT_EQ(background.b, 51);
    EXPECT_GT(cube.r, 10) << "the cube is lit";
    EXPECT_EQ(cube.r, cube.g) << "grey";
    // The quad's left half is opaque grey, its right half lets the blue through.
    EXPECT_GT(quad_left.r, 10);
    EXPECT_GT(quad_right.b, quad_right.r);
    EXPECT_LT(quad_right.r, quad_left.r);
}
} // namespace

namespace {

// A material channel is sampled at its texture coordinate wrapped into the texture,
// with or without an atlas rectangle, in every pass that samples a material texture:
// the sampler is never handed a coordinate far outside it. (Beside a sliver of a face
// seen nearly edge-on, as a bolt's sides are along its flight, the coordinates of the
// pixels shaded with it run to thousands; handed on as they were, the CPU driver's
// anisotropic filter took minutes for one draw.) Seen through a clamping sampler, a
// quad whose coordinates run 0..2 shows its material's texture twice, not once and then
// the texture's edge: quarters of the quad alternate between the texture's two halves
// (red, alpha 255 and blue, alpha 96). So they do in the opaque pass's colours; in the
// masked forward pass (without a prepass) the blue quarters fall below the cutoff; after
// a prepass the forward pass keeps only the depth the masked prepass wrote; a blended
// surface's velocity stamp in the prepass is written where its alpha is above one half
// (the velocity's debug view shows it); and a masked caster's depth in the sun's shadow atlas (its debug view) is where the
// alpha reaches the cutoff. The quad's extent on the picture comes from the opaque
// case of the same view; in the atlas its longer side is the coordinates' u.
TEST_F(RenderGpu, MaterialCoordinatesAreWrappedIntoTheTexture)
{
    VekTestAtlases atlases = VekTest_DefaultAtlases();
    for (int i = 0; i < 16; ++i) {
        const bool left = i % 4 < 2;
        const uint8_t texel[4] = {(uint8_t)(left ? 255 : 0), 0, (uint8_t)(left ? 0 : 255), (uint8_t)(left ? 255 : 96)};
        std::memcpy(&atlases.texels[0][4 * i], texel, 4);
    }
    NimbraSamplerDesc clamp = {};
    clamp.max_lod = 0.0f;  // nearest texels of the first level, edges clamped
    const std::unique_ptr<NimbraSampler, void (*)(NimbraSampler*)> kept(Nimbra_CreateSampler(&clamp),
                                                                        Nimbra_DestroySampler);
    NimbraSampler* sampler = kept.get();
    ASSERT_NE(sampler, nullptr);
    enum View { kColour, kVelocity, kShadowAtlas };
    const struct {
        const char* name;
        const char* alpha;
        bool prepass;  // a motion-blur prepass (depth, normal, velocity) before the forward pass
        View view;
        const char* shader;  // the pass's fragment shader under test
    } cases[] = {
        {"opaque", "OPAQUE", false, kColour, "scene_pbr_mesh.frag"},
        {"masked", "MASK", false, kColour, "scene_pbr_mesh_mask.frag"},
        {"masked_prepass", "MASK", true, kColour, "scene_pbr_prepass_mask.frag"},  // then the forward mask
        {"blended_stamp", "BLEND", true, kVelocity, "scene_pbr_prepass_stamp.frag"},
        {"opaque_caster", "OPAQUE", false, kShadowAtlas, "scene_directional_shadow.frag"},  // the extent
        {"masked_caster", "MASK", false, kShadowAtlas, "scene_directional_shadow_mask.frag"},
    };
    // The quad's extent along the u of its coordinates: from (x0, y0) to (x1, y1).
    int colour_extent[4] = {0, 24, 63, 24}, atlas_extent[4] = {0, 0, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool opaque = std::string(c.alpha) == "OPAQUE";
        create(1, 0, 64, 48);
        TestGlb spec;
        spec.materials.assign(1, VekTest_AtlasMaterial());
        spec.materials[0].alpha_mode = c.alpha;
        TestGlbPrimitive quad = VekTest_QuadPrimitive(0, 0, 0, 2.0f, 1.2f, 0);
        quad.uvs = {0, 0, 2, 0, 2, 1, 0, 1};
        spec.components[0].primitives = {quad};
        NimbraSceneMesh* m = model(spec, atlases, (std::string("wrapped_") + c.name).c_str());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(NimbraScene_SetMeshSampler(scene, sampler), 1);
        const float clear[4] = {0.0f, 0.2f, 0.0f, 1.0f};
        NimbraScene_SetClearColor(scene, clear);
        if (c.prepass) {
            NimbraScenePost post = {};
            post.motion_blur_mode = 1;
            post.motion_blur_strength = 1.0f;
            post.camera_motion = 1;  // the velocity of what moved
            post.motion_debug_view = c.view == kVelocity ? 1 : 0;  // the velocity over the picture
            NimbraScene_SetPost(scene, &post);
        }
        begin();
        if (c.prepass) NimbraScene_SetMotionContext(scene, nullptr, 1);  // the camera stood still
        if (c.view == kShadowAtlas) {
            // The sun behind the camera: the atlas sees the quad face-on. One cascade
            // fitted to the view to 6 units, shown over the whole picture.
            NimbraSceneDirectionalShadow sun = {};
            sun.enabled = 1;
            sun.light_direction[2] = -1.0f;
            sun.atlas_size = 512;
            sun.cascade_count = 1;
            sun.fit_mode = 1;
            sun.max_distance = 6.0f;
            sun.split_lambda = 0.5f;
            sun.filter_radius = 1.0f;
            sun.atlas_view = 1;
            NimbraScene_SetDirectionalShadow(scene, &sun);
        }
        if (c.view == kVelocity)
            add(m, 0, 0, 5, 0, 0.25f, 1);  // it moved right since the last frame
        else
            add(m, 0, 0, 5);
        ASSERT_EQ(render(), 1) << failure;
        EXPECT_FALSE(rec.commands_starting(std::string("pipeline ") + c.shader).empty());
        const std::vector<uint8_t> px = picture((std::string("scene_wrapped_") + c.name).c_str());
        ASSERT_FALSE(px.empty());
        const auto at = [&](int x, int y) { return VekTest_PixelAt(px, 64, x, y); };
        const auto clear_at = [&](int x, int y) { return at(x, y).g > at(x, y).r && at(x, y).g > at(x, y).b; };
        // The velocity view: the quad's motion (red) where the stamp was written, none
        // elsewhere (the camera stood still).
        const auto stamped = [&](int x, int y) { return at(x, y).r > 32; };
        int darkest = 255;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) darkest = std::min(darkest, at(x, y).r);
        const auto casts = [&](int x, int y) { return at(x, y).r > darkest + 8; };  // nearer than the cleared depth
        if (opaque && c.view == kColour) {
            int left = 0, right = 63;
            while (left < 64 && clear_at(left, 24)) ++left;
            while (right >= 0 && clear_at(right, 24)) --right;
            colour_extent[0] = left;
            colour_extent[2] = right;
        }
        if (opaque && c.view == kShadowAtlas) {
            int box[4] = {64, 48, -1, -1};
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    if (casts(x, y)) {
                        box[0] = std::min(box[0], x);
                        box[1] = std::min(box[1], y);
                        box[2] = std::max(box[2], x);
                        box[3] = std::max(box[3], y);
                    }
            const bool across = box[2] - box[0] >= box[3] - box[1];
            atlas_extent[0] = across ? box[0] : (box[0] + box[2]) / 2;
            atlas_extent[1] = across ? (box[1] + box[3]) / 2 : box[1];
            atlas_extent[2] = across ? box[2] : (box[0] + box[2]) / 2;
            atlas_extent[3] = across ? (box[1] + box[3]) / 2 : box[3];
        }
        const int* e = c.view == kShadowAtlas ? atlas_extent : colour_extent;
        ASSERT_GT(std::max(e[2] - e[0], e[3] - e[1]), 20)
            << "the quad is on the picture: " << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
        // 0: the red half of the texture, 1: the blue one, at the middle of each quarter.
        int shows[4];
        for (int q = 0; q < 4; ++q) {
            const int x = e[0] + (e[2] - e[0]) * (2 * q + 1) / 8, y = e[1] + (e[3] - e[1]) * (2 * q + 1) / 8;
            switch (c.view) {
            case kColour:
                if (opaque) {
                    EXPECT_NE(at(x, y).r > at(x, y).b, at(x, y).b > at(x, y).r) << "quarter " << q << " is red or blue";
                    shows[q] = at(x, y).b > at(x, y).r ? 1 : 0;
                } else {
                    shows[q] = clear_at(x, y) ? 1 : 0;
                }
                break;
            case kVelocity: shows[q] = stamped(x, y) ? 0 : 1; break;
            case kShadowAtlas: shows[q] = casts(x, y) ? 0 : 1; break;
            }
        }
        if (opaque && c.view == kShadowAtlas) {
            for (int q = 0; q < 4; ++q) EXPECT_EQ(shows[q], 0) << "an opaque caster casts in quarter " << q;
        } else {
            EXPECT_NE(shows[0], shows[1]);
            EXPECT_EQ(shows[0], shows[2]) << "the texture again, not its edge";
            EXPECT_EQ(shows[1], shows[3]) << "the texture again, not its edge";
        }
        NimbraScene_Destroy(scene);
        scene = nullptr;
    }
}

// A material channel without a texture is its factor alone (a texture value of 1 and
// no normal perturbation), whatever the channel's atlas holds: the transparent black
// stub a cooked model gets for a channel no material textures, or another material's
// texels. Each case draws a quad of the material under test (right) beside a quad of a
// material with every texture (left, whose texels fill the atlases), lit by the sun and
// by a point light whose mirror spot lies on the right quad; its picture's right half
// must be that of a reference, the same material given a texture whose texels change
// nothing (white for a factor) over the same geometry, or, for the normal, the same
// quad without tangents (no normal texture can act). Drawn once without and once with
// a prepass (SSAO: the forward pass keeps only the prepass's depth).
TEST_F(RenderGpu, AChannelWithoutATextureIsItsFactorAlone)
{
    const auto solid = [](VekTestAtlases& a, int channel, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t texel[4] = {r, g, b, alpha};
            std::memcpy(&a.texels[channel][4 * i], texel, 4);
        }
    };
    struct Model {
        TestGlbMaterial material;
        VekTestAtlases atlases;
        bool tangents;
    };
    struct Case {
        const char* name;
        Model test, reference;
    };
    std::vector<Case> cases;
    const VekTestAtlases defaults = VekTest_DefaultAtlases();
    {
        // Roughness 1 over the stub: rough, not a mirror (a clamped 0 x 1).
        Case c{"metallic_roughness", {VekTest_AtlasMaterial(), defaults, false}, {}};
        c.test.material.metallic_roughness_texture = false;
        c.test.material.metallic = 0.0;
        c.test.material.roughness = 1.0;
        solid(c.test.atlases, 2, 0, 0, 0, 0);
        c.reference = c.test;
        c.reference.material.metallic_roughness_texture = true;
        solid(c.reference.atlases, 2, 255, 255, 255, 255);
        cases.push_back(c);
    }
    {
        // Plain grey beside a red textured material.
        Case c{"base_color", {VekTest_AtlasMaterial(), defaults, false}, {}};
        c.test.material.base_color_texture = false;
        c.test.material.base_color_factor = {0.6, 0.6, 0.6, 1.0};
        solid(c.test.atlases, 0, 230, 20, 20, 255);
        c.reference = c.test;
        c.reference.material.base_color_texture = true;
        solid(c.reference.atlases, 0, 255, 255, 255, 255);
        cases.push_back(c);
    }
    {
        // An emissive factor without a texture glows over the stub.
        Case c{"emissive_factor", {VekTest_AtlasMaterial(), defaults, false}, {}};
        c.test.material.emissive_factor = {0.9, 0.5, 0.0};
        solid(c.test.atlases, 3, 0, 0, 0, 0);
        c.reference = c.test;
        c.reference.material.emissive_texture = true;
        solid(c.reference.atlases, 3, 255, 255, 255, 255);
        cases.push_back(c);
    }
    {
        // No emissive texture and a zero factor: nothing, over bright texels of the left
        // quad's emissive texture.
        Case c{"emissive_none", {VekTest_AtlasMaterial(), defaults, false}, {}};
        solid(c.test.atlases, 3, 255, 255, 255, 255);
        c.reference = c.test;
        solid(c.reference.atlases, 3, 0, 0, 0, 0);
        cases.push_back(c);
    }
    {
        // Tangents and a normal atlas tipped over along them: no normal texture, the
        // vertex normal.
        Case c{"normal", {VekTest_AtlasMaterial(), defaults, true}, {}};
        c.test.material.normal_texture = false;
        solid(c.test.atlases, 1, 255, 128, 128, 255);
        c.reference = c.test;
        c.reference.tangents = false;
        cases.push_back(c);
    }
    {
        // A masked material without a base-colour texture is its factor's alpha (1) over
        // the stub's alpha 0: drawn, not dropped.
        Case c{"mask_base_color", {VekTest_AtlasMaterial(), defaults, false}, {}};
        c.test.material.alpha_mode = "MASK";
        c.test.material.base_color_texture = false;
        solid(c.test.atlases, 0, 0, 0, 0, 0);
        c.reference = c.test;
        c.reference.material.base_color_texture = true;
        solid(c.reference.atlases, 0, 255, 255, 255, 255);
        cases.push_back(c);
    }

    const auto draw = [&](const Model& m, bool prepass, const std::string& name) {
        TestGlb spec;
        TestGlbMaterial neighbour = VekTest_AtlasMaterial();
        neighbour.emissive_texture = true;
        neighbour.alpha_mode = m.material.alpha_mode;  // one alpha class for both quads
        spec.materials = {neighbour, m.material};
        TestGlbPrimitive right = VekTest_QuadPrimitive(1.1f, 0, 0, 0.9f, 0.9f, 1);
        if (m.tangents)
            for (int v = 0; v < 4; ++v) right.tangents.insert(right.tangents.end(), {-1, 0, 0, 1}); // model +x
        spec.components[0].primitives = {VekTest_QuadPrimitive(-1.1f, 0, 0, 0.9f, 0.9f, 0), right};
        std::vector<uint8_t> px;
        create(1, 0, 64, 48);
        NimbraSceneMesh* mesh = model(spec, m.atlases, name.c_str());
        if (!mesh) return px;
        NimbraScenePost post;
        VekSceneDemo_Post(prepass, &post);
        NimbraScene_SetPost(scene, &post);
        const float clear[4] = {0.0f, 0.0f, 0.3f, 1.0f};
        NimbraScene_SetClearColor(scene, clear);
        begin();
        add(mesh, 0, 0, 4);
        const NimbraScenePointLight light = {{1.1f, 0.0f, 0.0f}, 20.0f, {1.5f, 1.5f, 1.5f}};
        NimbraScene_AddLight(scene, &light);
        EXPECT_EQ(render(), 1) << failure;
        px = picture(name.c_str());
        NimbraScene_Destroy(scene);
        scene = nullptr;
        return px;
    };
    for (const Case& c : cases) {
        for (bool prepass : {false, true}) {
            const std::string name = std::string("scene_untextured_") + c.name + (prepass ? "_prepass" : "");
            SCOPED_TRACE(name);
            const std::vector<uint8_t> test = draw(c.test, prepass, name);
            const std::vector<uint8_t> reference = draw(c.reference, prepass, name + "_reference");
            ASSERT_EQ(test.size(), (size_t)64 * 48 * 4);
            ASSERT_EQ(reference.size(), test.size());
            // The right quad covers the middle of the right half.
            const VekTestPixel middle = VekTest_PixelAt(test, 64, 48, 24);
            EXPECT_GT(middle.r + middle.g, 20) << "the right quad is drawn and lit";
            int worst = 0, wx = 0, wy = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 32; x < 64; ++x)
                    for (int k = 0; k < 3; ++k) {
                        const int d = std::abs(test[(size_t)(y * 64 + x) * 4 + k] - reference[(size_t)(y * 64 + x) * 4 + k]);
                        if (d > worst) worst = d, wx = x, wy = y;
                    }
            EXPECT_LE(worst, 1) << "the right half differs from the reference by " << worst << " at " << wx << ", "
                                << wy;
            if (std::string(c.name) == "base_color") {
                EXPECT_LE(std::abs(middle.r - middle.g), 1) << "plain grey";
                EXPECT_LE(std::abs(middle.g - middle.b), 1) << "plain grey";
                const VekTestPixel left = VekTest_PixelAt(test, 64, 16, 24);
                EXPECT_GT(left.r, left.g + 20) << "beside the red textured quad";
            }
        }
    }
}

TEST_F(RenderGpu, SkyAndOneMeshPicture)
{
    create(1, 0, 64, 48);
    NimbraTextureDesc td = {2, 2, 1, NIMBRA_TEXTURE_FORMAT_RGBA8,
                            NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD, 1, "test.sky"};
    NimbraTexture* cube = Nimbra_CreateTexture(&td);
    ASSERT_NE(cube, nullptr);
    // Faces +x red, -x green, +y blue, -y yellow, +z magenta, -z cyan (linear values).
    const uint8_t colors[6][4] = {{200, 0, 0, 255},   {0, 200, 0, 255},   {0, 0, 200, 255},
                                  {200, 200, 0, 255}, {200, 0, 200, 255}, {0, 200, 200, 255}};
    uint8_t faces[6][16];
    NimbraTextureUpload uploads[6] = {};
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < 16; ++i) faces[f][i] = colors[f][i % 4];
        uploads[f] = {};
        uploads[f].texture = cube;
        uploads[f].width = 2;
        uploads[f].height = 2;
        uploads[f].pixels = faces[f];
        uploads[f].pitch = 8;
        uploads[f].pixel_format = 6;
        uploads[f].color_space = 1;
        uploads[f].layer = f;
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(Nimbra_UploadTextureBatchCmd(cmd, uploads, 6), 1);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    TestGlb spec;
    spec.materials.assign(1, VekTest_AtlasMaterial());
    spec.components[0].primitives = {VekTest_BoxPrimitive(0, 0, 0, 0.7f, 0.7f, 0.7f, 0)};
    NimbraSceneMesh* m = model(spec, VekTest_DefaultAtlases(), "box");
    ASSERT_NE(m, nullptr);

    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}; // view +z samples the cube's +x
    for (int pass = 0; pass < 2; ++pass) {
        begin();
        NimbraScene_SetSkyCube(scene, cube, pass == 0 ? identity : quarter, 0.0f);
        add(m, -1.6f, 0, 6);
        ASSERT_EQ(render(), 1) << failure;
        EXPECT_EQ(rec.commands_starting("draw 3 x1").size(), 1u) << "one full-screen triangle";
        const std::vector<uint8_t> px = picture(pass == 0 ? "scene_sky_and_mesh" : nullptr);
        ASSERT_FALSE(px.empty());
        const VekTestPixel sky = VekTest_PixelAt(px, 64, 48, 24), mesh = VekTest_PixelAt(px, 64, 16, 24);
        if (pass == 0) {
            EXPECT_GT(sky.r, 150);
            EXPECT_EQ(sky.g, 0);
            EXPECT_GT(sky.b, 150);
        } else {
            EXPECT_GT(sky.r, 150);
            EXPECT_EQ(sky.g, 0);
            EXPECT_EQ(sky.b, 0);
        }
        EXPECT_EQ(mesh.r, mesh.g) << "the grey box hides the sky";
        EXPECT_GT(mesh.r, 0);
    }
    Nimbra_DestroyTexture(cube);
}

} // namespace

namespace {

TEST_F(RenderGpu, MotionResolveEndsThePassAndRunsHookOneAfterIt)
{
    create();
    NimbraScene_SetPassHook(scene, 1, hook, (void*)(intptr_t)1);
    NimbraScenePost post = {};
    post.motion_blur_mode = 1;
    post.motion_blur_strength = 1.0f;
    NimbraScene_SetPost(scene, &post);
    begin();
    const float vp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    NimbraScene_SetMotionContext(scene, vp, 1);
    ASSERT_EQ(render(), 1) << failure;
    const std::vector<std::string> p = passes(rec);
    ASSERT_GE(p.size(), 3u) << ::testing::PrintToString(p);
    EXPECT_EQ(p[1], "pass Scene forward color color=scene.color depth=scene.depth clear");
    EXPECT_EQ(p.back().rfind("pass Scene sharp overlays after motion blur color=scene.motion_blur depth=scene.depth load",
                             0),
              0u)
        << p.back();
    EXPECT_TRUE(rec.commands_starting("marker Game hook: after transparent").empty());
    EXPECT_EQ(rec.commands_starting("push Motion blur").size(), 1u);
    ASSERT_EQ(g_hooks.size(), 1u);
    EXPECT_EQ(g_hooks[0].width, 48);
    EXPECT_EQ(NimbraScene_SceneRt(scene), NimbraScenePost_MotionBlurTarget(scene));
}

TEST_F(RenderGpu, FailedUploadIsLoggedOnceUntilOneSucceeds)
{
    create();
    VekTestLogCapture log;
    for (int frame = 0; frame < 4; ++frame) {
        begin();
        const bool inject = frame != 2;
        if (inject) NimbraVk_InjectFault(NIMBRA_VK_FAULT_COPY_PASS, 1);
        const int ok = render();
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_COPY_PASS, 0);
        EXPECT_EQ(ok, inject ? 0 : 1) << frame;
        // The platform marks the command buffer first, with the copy pass's reason.
        if (inject) { EXPECT_NE(failure, "") << frame; }
        // The identity table and the two zeroed light records: 3232 + 32 + 32 bytes.
        const size_t want = frame < 3 ? 1u : 2u;
        EXPECT_EQ(log.count("scene.dynamic_storage preparation failed (3296 bytes)"), want) << frame;
    }
}

// The forward draws and the present draw fix the frame's paths in their pipelines
// (the sun's shadow, the point lights, the occlusion, the tonemap operator and the
// bloom sampling); the demo frame comes out the same, texel for texel, as with the
// block-driven pipelines.
TEST_F(RenderGpu, FixedPathsDrawTheSameFrameAsTheBlocks)
{
    const int32_t w = 160, h = 90;
    const struct {
        bool ssao, shadows;
        int32_t lights;
        NimbraPbrFixedPaths paths; // of the forward pass
    } cases[] = {
        {true, true, 20, {1, 2, -1}},  // screen-space sun, clusters
        {false, true, 3, {-1, 1, 0}},  // cascades from the blocks, plain list, white occlusion
        {true, false, 0, {0, 0, -1}},  // no map, no lights
        {false, false, 20, {0, 2, 0}},
    };
    struct Frame {
        std::vector<uint8_t> scene, out;
        NimbraPbrFixedPaths paths = {-9, -9, -9};
        uint32_t fixed_made = 0;
    };
    auto run = [&](const auto& c, bool fixed) {
        Frame f;
        VekSceneDemoOptions o;
        o.width = w;
        o.height = h;
        o.ssao = c.ssao;
        o.shadows = c.shadows;
        o.lights = c.lights;
        VekSceneDemo demo;
        std::string error;
        VekTestTarget target = VekTestTarget_Create(w, h);
        if (!VekSceneDemo_Create(&demo, o, &error) || !target.target) {
            ADD_FAILURE() << error;
        } else {
            if (!fixed) {
                // As if no fixed pipeline could be made: the draws keep the kinds' own.
                std::memset(demo.scene->pbr.fixed_failed, 1, sizeof(demo.scene->pbr.fixed_failed));
                std::memset(demo.chain->fixed_failed, 1, sizeof(demo.chain->fixed_failed));
            }
            NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
            EXPECT_TRUE(VekSceneDemo_Record(&demo, cmd, target.target, w, h, &error)) << error;
            EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
            // The packed scene colour (R11G11B10F), copied texel for texel into an RGBA8
            // target (both 32 bits a texel) and read back from there.
            VekTestTarget bits = VekTestTarget_Create(w, h);
            NimbraTextureCopy copy = {};
            copy.source = Nimbra_RenderTargetGetTexture(NimbraScene_SceneRt(demo.scene));
            copy.destination = bits.target ? Nimbra_RenderTargetGetTexture(bits.target) : nullptr;
            copy.width = (uint32_t)w;
            copy.height = (uint32_t)h;
            cmd = Nimbra_AcquireCommandBuffer();
            EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 1);
            EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
            f.scene = VekTestTarget_Read(bits);
            VekTestTarget_Destroy(&bits);
            f.out = VekTestTarget_Read(target);
            f.paths = NimbraScenePbr_ForwardPaths(demo.scene, NimbraScenePost_Visibility(demo.scene)
                                                                  ? Nimbra_RenderTargetGetTexture(NimbraScenePost_Visibility(demo.scene))
                                                                  : nullptr,
                                                  c.ssao && c.shadows, 0);
            for (const auto& kind : demo.scene->pbr.fixed)
                for (const auto& cull : kind)
                    for (NimbraGraphicsPipeline* p : cull) f.fixed_made += p ? 1u : 0u;
        }
        VekTestTarget_Destroy(&target);
        VekSceneDemo_Destroy(&demo);
        return f;
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.ssao ? "ssao " : "") + (c.shadows ? "shadows " : "") +
                                 std::to_string(c.lights) + " lights";
        const Frame fixed = run(c, true);
        const Frame blocks = run(c, false);
        ASSERT_EQ(fixed.scene.size(), (size_t)w * h * 4) << name;
        EXPECT_EQ(fixed.paths.sun, c.paths.sun) << name;
        EXPECT_EQ(fixed.paths.lights, c.paths.lights) << name;
        EXPECT_EQ(fixed.paths.occlusion, c.paths.occlusion) << name;
        EXPECT_GE(fixed.fixed_made, 2u) << name << ": the forward and the transparent kinds";
        EXPECT_EQ(blocks.fixed_made, 0u) << name;
        EXPECT_TRUE(fixed.scene == blocks.scene) << name;
        EXPECT_TRUE(fixed.out == blocks.out) << name;
        size_t lit = 0;
        for (size_t i = 0; i < fixed.out.size(); i += 4) lit += fixed.out[i] > 40 ? 1u : 0u;
        EXPECT_GT(lit, 100u) << name << ": the craft is in the picture";
    }
}

} // namespace

// The demo's present pass keeps nothing of what its target held: with the present
// chain the quad overwrites every pixel, without it the pass clears.
TEST_F(RenderGpu, DemoPresentOverwritesWhatTheTargetHeld)
{
    const int32_t w = 96, h = 54;
    auto run = [&](bool post, bool prefill) {
        std::vector<uint8_t> out;
        VekSceneDemoOptions o;
        o.width = w;
        o.height = h;
        o.ssao = false;
        o.lights = 3;
        o.post = post;
        VekSceneDemo demo;
        std::string error;
        VekTestTarget target = VekTestTarget_Create(w, h);
        if (!VekSceneDemo_Create(&demo, o, &error) || !target.target) {
            ADD_FAILURE() << error;
        } else {
            NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
            NimbraRenderPassDesc pd = {};
            pd.color_target = target.target;
            pd.clear_color = 1;
            const float fill[4] = {0.9f, 0.3f, 0.6f, prefill ? 0.25f : 1.0f};
            for (int i = 0; i < 4; ++i) pd.clear_value[i] = prefill ? fill[i] : (i == 3 ? 1.0f : 0.0f);
            pd.command_buffer = cmd;
            pd.label = "Fill";
            NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
            EXPECT_NE(pass, nullptr);
            if (pass) Nimbra_EndRenderPass(pass);
            EXPECT_TRUE(VekSceneDemo_Record(&demo, cmd, target.target, w, h, &error)) << error;
            EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
            out = VekTestTarget_Read(target);
        }
        VekTestTarget_Destroy(&target);
        VekSceneDemo_Destroy(&demo);
        return out;
    };
    for (bool post : {true, false}) {
        const std::vector<uint8_t> filled = run(post, true), cleared = run(post, false);
        ASSERT_EQ(filled.size(), (size_t)w * h * 4) << post;
        EXPECT_TRUE(filled == cleared) << (post ? "present chain" : "clear only");
        size_t fill_left = 0, lit = 0;
        for (size_t i = 0; i < filled.size(); i += 4) {
            fill_left += filled[i] == 230 && filled[i + 1] == 77 ? 1u : 0u;
            lit += filled[i] > 40 ? 1u : 0u;
        }
        EXPECT_EQ(fill_left, 0u) << post;
        EXPECT_EQ(filled[3], 255) << post;
        if (post) EXPECT_GT(lit, 50u) << "the craft is in the picture";
        else EXPECT_EQ(lit, 0u) << "the clear-only pass leaves black";
    }
}

/*
 * Checks the 3D scene from its shared helper resources up to a rendered image. Most tests make a
 * scene through the fixture, start a frame with NimbraScene_Begin and a camera, call setters or
 * queue functions and then read the scene's internal fields directly, so they depend on its
 * private layout. Begin is the pivot: it empties the frame's queues, applies a pending temporal
 * mode and computes the matrices. The first tests run outside the fixture, one without a device
 * and one opening its own. The last ones record real passes and compare the command list or the
 * pixels.
 */
#include "scene/scene3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// Without a GPU device nothing can be made: the shader load is logged, the white
// texture asks for the fatal renderer error and the next call tries again.
TEST(SceneShared, WithoutDeviceShaderAndWhiteTextureFail)
{
    VekTestLogCapture log;
    // Message boxes are collected globally; emptying them first makes the count of one below
    // belong to this test.
    VekTest_ClearBoxes();
    EXPECT_EQ(NimbraSceneInternal_CompileShader("scene_blit.vert", 0, 0, 1, 1), nullptr);
    EXPECT_TRUE(log.contains("nimbra.scene: shader load failed: scene_blit.vert"));

    EXPECT_EQ(NimbraSceneInternal_WhiteTexture(), nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Renderer Error");
    EXPECT_NE(VekTest_Boxes()[0].text.find("during shared scene texture creation."), std::string::npos);
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    // The fatal request is global state and would otherwise still be set when later tests run.
    Nimbra_ResetQuitFlags();
    NimbraSceneInternal_ReleaseWhiteTextures(); // nothing to release
}

TEST(SceneShared, WhiteTextureIsMadeOnceAndReleased)
{
    ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
    NimbraTexture* white = NimbraSceneInternal_WhiteTexture();
    ASSERT_NE(white, nullptr);
    // The same pointer on the second call shows that the texture is cached, so callers share it
    // and must not destroy it.
    EXPECT_EQ(NimbraSceneInternal_WhiteTexture(), white);
    EXPECT_EQ(Nimbra_TextureGetWidth(white), 1);
    EXPECT_EQ(Nimbra_TextureGetHeight(white), 1);
    EXPECT_EQ(Nimbra_TextureGetFormat(white), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
    EXPECT_TRUE(Nimbra_TextureGetUsage(white) & NIMBRA_TEXTURE_USAGE_SAMPLED);
    NimbraShader* shader = NimbraSceneInternal_CompileShader("scene_blit.frag", 1, 1, 0, 0);
    EXPECT_NE(shader, nullptr);
    Nimbra_DestroyShader(shader);
    // The cached texture has to go while the device still exists, hence before VekGpu_End.
    NimbraSceneInternal_ReleaseWhiteTextures();
    EXPECT_EQ(VekGpu_ValidationReport(), "");
    VekGpu_End();
}

// --- The scene object and its frame API --------------------------------------------------

const NimbraSceneMesh* fake_mesh(void)
{
    // The address of a static byte serves as a non-null mesh for the queueing tests. Nothing may
    // draw a scene holding it, since there is no mesh behind the pointer.
    static char mesh;
    return reinterpret_cast<const NimbraSceneMesh*>(&mesh);
}

// Does nothing; the hook test just compares its address.
void test_hook(NimbraCommandBuffer*, NimbraRenderPass*, int32_t, int32_t, void*) {}

// Identity orientation, with w first in the quaternion, and the eye at the origin looking along +z
// with y pointing down. The half angles are in radians. The viewport stays 0, which Begin takes as
// the whole output.
NimbraSceneCamera straight_camera(void)
{
    NimbraSceneCamera c = {};
    c.orientation[0] = 1.0f;
    c.half_angle_x = 0.5f;
    c.half_angle_y = 0.4f;
    c.near_plane = 0.25f;
    return c;
}

// One device for the suite and at most one live scene per test, held in `scene` and destroyed by
// TearDown.
class SceneObject : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The shared white textures outlive individual scenes, so they are released here, before
        // the device closes.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    void TearDown() override
    {
        // Destroyed before the report is read, so that errors from tearing the scene down count
        // against the test. The pointer is null in tests that never make a scene.
        NimbraScene_Destroy(scene);
        scene = nullptr;
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Fields not named here stay 0. The call overwrites `scene` without destroying the old one, so
    // a test that makes several must destroy each before the next.
    NimbraScene* make(int32_t w, int32_t h, uint32_t msaa = 0, uint32_t temporal = 0, int32_t keep_normal = 0)
    {
        NimbraSceneDesc d = {};
        d.output_width = w;
        d.output_height = h;
        d.msaa_samples = msaa;
        d.temporal_mode = temporal;
        d.keep_normal = keep_normal;
        scene = NimbraScene_Create(&d);
        return scene;
    }
    static bool s_gpu;
    NimbraScene* scene = nullptr;
};
bool SceneObject::s_gpu = false;

TEST_F(SceneObject, NullDescriptionTakesEveryDefault)
{
    VekTestLogCapture log;
    scene = NimbraScene_Create(nullptr);
    ASSERT_NE(scene, nullptr);
    int32_t w = 0, h = 0;
    NimbraScene_RtDims(scene, &w, &h);
    EXPECT_EQ(w, 3840);
    EXPECT_EQ(h, 2160);
    NimbraScene_RenderDims(scene, &w, &h);
    EXPECT_EQ(w, 3840);
    EXPECT_EQ(h, 2160);
    EXPECT_EQ(NimbraScene_SampleCount(scene), 1u);
    EXPECT_EQ(NimbraScene_NormalRt(scene), nullptr);
    ASSERT_NE(NimbraScene_ColorRt(scene), nullptr);
    EXPECT_EQ(Nimbra_TextureGetFormat(NimbraScene_ColorTexture(scene)), (uint32_t)NIMBRA_TEXTURE_FORMAT_R11G11B10F);
    ASSERT_NE(NimbraScene_DepthRt(scene), nullptr);
    EXPECT_EQ(NimbraScene_DepthRt(scene)->texture.format, (uint32_t)NIMBRA_TEXTURE_FORMAT_D32F);
    EXPECT_EQ(scene->active_mode, 0u);
    EXPECT_EQ(scene->msaa_color, nullptr);
    // Without MSAA there is no separate multisampled target: the scene is drawn straight into the
    // colour target.
    EXPECT_EQ(NimbraScene_SceneRt(scene), NimbraScene_ColorRt(scene));
    EXPECT_TRUE(log.lines().empty());
    const float clear[4] = {0.01f, 0.015f, 0.03f, 1.0f};
    EXPECT_EQ(std::memcmp(scene->clear_color, clear, sizeof(clear)), 0);
    EXPECT_EQ(scene->clustered.depth_slices, 24);
    EXPECT_EQ(scene->clustered.enabled, 1);
    EXPECT_FLOAT_EQ(scene->clustered.min_distance, 1.0f);
    // Five default samplers, the active mode's in slot 5, no mesh sampler.
    for (int i = 0; i < 5; ++i) EXPECT_NE(scene->samplers[i], nullptr);
    // Slot layout: 0 to 4 hold the default sampler for modes 0 to 4 and 5 repeats the active one;
    // 6 is the caller's mesh sampler, 7 to 11 its per-mode variants and 12 the active variant.
    EXPECT_EQ(scene->samplers[5], scene->samplers[0]);
    EXPECT_EQ(scene->samplers[6], nullptr);
    EXPECT_EQ(scene->samplers[12], nullptr);
    // Per-mode LOD bias at 3840: 0, -1, log2(2/3) - 1, log2(2258/3840) - 1, -2.
    NimbraSamplerDesc sd = {};
    // For the temporal modes the bias is log2(render width / output width) - 1. Mode 1 renders at
    // full size, so 0 - 1 = -1; mode 4 renders at half size, so -1 - 1 = -2. Mode 0 gets no bias.
    ASSERT_TRUE(Nimbra_SamplerGetDesc(scene->samplers[1], &sd));
    EXPECT_FLOAT_EQ(sd.mip_lod_bias, -1.0f);
    ASSERT_TRUE(Nimbra_SamplerGetDesc(scene->samplers[4], &sd));
    EXPECT_FLOAT_EQ(sd.mip_lod_bias, -2.0f);
    ASSERT_TRUE(Nimbra_SamplerGetDesc(scene->samplers[0], &sd));
    EXPECT_FLOAT_EQ(sd.mip_lod_bias, 0.0f);
    // Far above the length of a real mip chain, so the sampler does not cut off small levels.
    EXPECT_FLOAT_EQ(sd.max_lod, 1000.0f);
    EXPECT_EQ(sd.mip_filter, 1);
}

TEST_F(SceneObject, MsaaFallsBackToWhatColourAndDepthTake)
{
    // The CPU driver offers 1 and 4 samples.
    struct Case {
        // 8 falls back to 4 and 2 to 1, but 3 and 16 go straight to 1 instead of to the next lower
        // supported count.
        uint32_t request, taken;
        // Set where the count taken differs from the request, except for request 0, which means 1
        // sample and is not worth a warning.
        bool warns;
    } cases[] = {{0, 1, false}, {1, 1, false}, {2, 1, true}, {3, 1, true}, {4, 4, false}, {8, 4, true}, {16, 1, true}};
    for (const Case& c : cases) {
        VekTestLogCapture log;
        ASSERT_NE(make(64, 48, c.request), nullptr) << c.request;
        EXPECT_EQ(NimbraScene_SampleCount(scene), c.taken) << c.request;
        char text[128];
        std::snprintf(text, sizeof(text), "nimbra.scene: requested %ux MSAA unsupported for scene color/depth; using %ux",
                      c.request, c.taken);
        EXPECT_EQ(log.count(text), c.warns ? 1u : 0u) << c.request;
        // The total is checked as well, so a second warning with other wording would fail the
        // case.
        EXPECT_EQ(log.lines().size(), c.warns ? 1u : 0u) << c.request;
        EXPECT_EQ(scene->msaa_color != nullptr, c.taken > 1);
        EXPECT_EQ(scene->msaa_depth != nullptr, c.taken > 1);
        EXPECT_EQ(NimbraScene_NormalRt(scene) != nullptr, c.taken > 1); // MSAA keeps the normal target
        // make() would overwrite the pointer and leak the scene. Nulling it keeps TearDown from
        // destroying the last one twice.
        NimbraScene_Destroy(scene);
        scene = nullptr;
    }
}

TEST_F(SceneObject, MsaaTurnsTemporalOffAlsoAfterSetTemporal)
{
    VekTestLogCapture log;
    ASSERT_NE(make(96, 64, 4, 2), nullptr);
    // Creation already resolves the conflict in favour of MSAA: mode 2 would have rendered 96 x 64
    // at two thirds size, but the render size stays at the full output.
    EXPECT_EQ(log.count("nimbra.scene: temporal upscaling disabled while MSAA is active"), 1u);
    EXPECT_EQ(scene->active_mode, 0u);
    int32_t w = 0, h = 0;
    NimbraScene_RenderDims(scene, &w, &h);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);

    NimbraSceneTemporal t = {};
    t.mode = 2;
    NimbraScene_SetTemporal(scene, &t);
    // A later request is dropped when it is set, not just ignored at Begin, so no mode change is
    // left pending.
    EXPECT_EQ(scene->requested_mode, 0u);
    const NimbraSceneCamera cam = straight_camera();
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    EXPECT_EQ(scene->active_mode, 0u);
    NimbraScene_RenderDims(scene, &w, &h);
    EXPECT_EQ(w, 96);
}

TEST_F(SceneObject, ViewportMapsToRenderPixels)
{
    // Mode 2 renders at two thirds of the output, 3840 to 2560 and 2160 to 1440. The last argument
    // keeps the normal target, without which Begin refuses a temporal mode.
    ASSERT_NE(make(3840, 2160, 0, 2, 1), nullptr);
    int32_t w = 0, h = 0;
    NimbraScene_RenderDims(scene, &w, &h);
    ASSERT_EQ(w, 2560);
    ASSERT_EQ(h, 1440);
    NimbraSceneCamera cam = straight_camera();
    cam.viewport_width = 1920;
    cam.viewport_height = 1080;
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    EXPECT_EQ(scene->render_viewport[0], 0);
    EXPECT_EQ(scene->render_viewport[1], 0);
    // The camera's viewport is in output pixels and is scaled to render pixels: 1920 * 2560 / 3840
    // = 1280 and 1080 * 1440 / 2160 = 720.
    EXPECT_EQ(scene->render_viewport[2], 1280);
    EXPECT_EQ(scene->render_viewport[3], 720);

    cam.viewport_width = 0; // the whole output
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    EXPECT_EQ(scene->camera.viewport_width, 3840);
    // Just the width was zeroed, yet the height of 1080 is replaced too: one missing size selects
    // the whole output.
    EXPECT_EQ(scene->camera.viewport_height, 2160);
    EXPECT_EQ(scene->render_viewport[2], 2560);
    EXPECT_EQ(scene->render_viewport[3], 1440);

    // Edges that fall between render pixels: floor on the left and top, ceiling on
    // the right and bottom (1 * 2/3 = 0.67 -> 0, 4 * 2/3 = 2.67 -> 3; 5 * 2/3 = 3.33
    // -> 3, 7 * 2/3 = 4.67 -> 5).
    int32_t out[4];
    NimbraSceneInternal_MapViewport(1, 5, 3, 2, 3840, 2160, 2560, 1440, out);
    // The result is x, y, width, height, so the last two are differences of the rounded edges: 3 -
    // 0 = 3 and 5 - 3 = 2.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 2);
    // Large values stay exact in 64 bits (2^31 - 1 * 2560 overflows 32 bits).
    NimbraSceneInternal_MapViewport(3000, 0, 840, 2160, 3840, 2160, 2560, 1440, out);
    // 3000 * 2560 / 3840 = 2000, and the right edge 3840 maps to 2560, which leaves a width of
    // 560.
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[2], 560);
}

TEST_F(SceneObject, TemporalBeginNeedsTheNormalTarget)
{
    VekTestLogCapture log;
    // Creation accepts a temporal mode without the normal target; the refusal comes at Begin,
    // which returns 0 and logs the reason.
    ASSERT_NE(make(64, 64, 0, 2, 0), nullptr);
    const NimbraSceneCamera cam = straight_camera();
    EXPECT_EQ(NimbraScene_Begin(scene, &cam), 0);
    EXPECT_EQ(log.count("nimbra.scene: temporal velocity rendering is unavailable"), 1u);
}

TEST_F(SceneObject, TemporalModeChangeRebuildsTargetsAtBegin)
{
    // Made with temporal off but with the normal target kept, so that the mode can be switched on
    // later.
    ASSERT_NE(make(300, 200, 0, 0, 1), nullptr);
    NimbraSceneTemporal t = {};
    t.mode = 4;
    t.sharpness = 3.0f;
    NimbraScene_SetTemporal(scene, &t);
    // The sharpness of 3 is clamped to 1 when it is stored.
    EXPECT_FLOAT_EQ(scene->temporal.sharpness, 1.0f);
    // Old history was built for another mode and size, so setting the mode asks for it to be
    // discarded.
    EXPECT_EQ(scene->reset_history, 1);
    int32_t w = 0, h = 0;
    NimbraScene_RenderDims(scene, &w, &h);
    EXPECT_EQ(w, 300); // nothing changes before Begin
    NimbraSceneCamera cam = straight_camera();
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    NimbraScene_RenderDims(scene, &w, &h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 100);
    // The target itself was rebuilt at half size, not just the reported dimensions.
    EXPECT_EQ(Nimbra_TextureGetWidth(NimbraScene_ColorTexture(scene)), 150);
    EXPECT_EQ(scene->samplers[5], scene->samplers[4]);
    // Temporal on: the jittered view-projection differs from the plain one by the
    // jitter of frame 0 (Halton index 1: x 0, y 1/3 - 0.5) over the render viewport.
    const float* vp = NimbraScene_ViewProj(scene);
    const float* jvp = NimbraScene_JitteredViewProj(scene);
    // Entries 2 and 6 are the z column of the x and y rows. With this camera clip w equals z, so
    // an offset there becomes a constant shift after the divide, whatever the depth. The y jitter
    // of -1/6 pixel over 100 rows gives about +0.00333.
    EXPECT_FLOAT_EQ(jvp[2] - vp[2], 0.0f);
    EXPECT_NEAR(jvp[6] - vp[6], -2.0f * (1.0f / 3.0f - 0.5f) / 100.0f, 1e-6f);
    // And back off.
    NimbraScene_SetTemporal(scene, nullptr);
    // A null setting means mode 0, and like the switch to mode 4 it takes effect at the next
    // Begin.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    NimbraScene_RenderDims(scene, &w, &h);
    EXPECT_EQ(w, 300);
    // All 16 floats must match bit for bit: with temporal off no jitter may leak into the matrix.
    EXPECT_EQ(std::memcmp(NimbraScene_ViewProj(scene), NimbraScene_JitteredViewProj(scene), 64), 0);
}

TEST_F(SceneObject, ProjectionIsReversedInfiniteWithNdcDepthNearOverZ)
{
    // No scene is needed here, since the matrix is computed from the camera alone.
    NimbraSceneCamera cam = straight_camera();
    cam.eye[0] = 10.0f;
    cam.eye[1] = -3.0f;
    cam.eye[2] = 2.0f;
    float vp[16];
    NimbraScene_ComputeViewProj(&cam, vp);
    // Depth is near / z: 1 at the near plane 0.25, 0.25 at z 1, and towards 0 as z grows. Nearer
    // points therefore have the greater depth, which is why the depth test is greater-or-equal and
    // the clear value 0.
    for (float z : {0.25f, 1.0f, 7.5f, 1000.0f}) {
        const float p[4] = {10.0f, -3.0f, 2.0f + z, 1.0f};
        float clip[4] = {};
        // The matrix is row-major and multiplies a column vector, so row i starts at element 4 *
        // i.
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) clip[i] += vp[4 * i + k] * p[k];
        EXPECT_FLOAT_EQ(clip[3], z);
        EXPECT_FLOAT_EQ(clip[2] / clip[3], 0.25f / z) << z;
    }
    // A point up (view y negative) and right lands at positive clip x and y.
    const float p[4] = {11.0f, -4.0f, 7.0f, 1.0f};
    float clip[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) clip[i] += vp[4 * i + k] * p[k];
    // Relative to the eye the point is (1, -1, 5). Dividing by z and the tangent of the half angle
    // gives NDC, and the projection flips y, so -1 becomes positive.
    EXPECT_NEAR(clip[0] / clip[3], 1.0f / (5.0f * std::tan(0.5f)), 1e-6f);
    EXPECT_NEAR(clip[1] / clip[3], 1.0f / (5.0f * std::tan(0.4f)), 1e-6f);
    // Near not positive defaults to 0.001.
    cam.near_plane = 0.0f;
    NimbraScene_ComputeViewProj(&cam, vp);
    // Element 11 is the constant in the z row. It equals the near distance whatever the eye
    // position, because clip z does not depend on the point.
    EXPECT_FLOAT_EQ(vp[11], 0.001f);
}

TEST_F(SceneObject, QuaternionRotatesWorldIntoView)
{
    // A quarter turn about y: w = cos 45, y = sin 45.
    const float s = std::sqrt(0.5f);
    const float q[4] = {s, 0.0f, s, 0.0f};
    float m[9];
    NimbraSceneInternal_QuatToMat3(q, m);
    // Row-major again: world z (0, 0, 1) becomes view x, and world x becomes view -z. The opposite
    // turn would swap the signs of the two off-axis entries.
    const float expected[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
}

TEST_F(SceneObject, CapsWarnOncePerFrame)
{
    ASSERT_NE(make(32, 32), nullptr);
    const NimbraSceneCamera cam = straight_camera();
    NimbraSceneMeshInstance inst = {};
    inst.mesh = fake_mesh();
    const char* warning = "nimbra.scene: instance cap (2048) hit; dropping";
    // Two frames, because Begin has to re-arm the warning as well as empty the queue; a flag that
    // stayed set would make the second frame silent.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        VekTestLogCapture log;
        for (int i = 0; i < 2048; ++i) NimbraScene_AddMeshInstance(scene, &inst);
        EXPECT_EQ(scene->instance_count, 2048);
        EXPECT_EQ(log.count(warning), 0u);
        NimbraScene_AddMeshInstance(scene, &inst); // 2049th
        EXPECT_EQ(log.count(warning), 1u);
        NimbraScene_AddMeshInstance(scene, &inst); // 2050th
        EXPECT_EQ(log.count(warning), 1u);
        // Dropped instances go on being counted after the warning has been given: the 2049th and
        // the 2050th make 2.
        EXPECT_EQ(scene->instance_drops, 2);
        EXPECT_EQ(scene->instance_count, 2048);
    }
    // Null mesh, null instance: ignored, no count.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    NimbraSceneMeshInstance empty = {};
    NimbraScene_AddMeshInstance(scene, &empty);
    NimbraScene_AddMeshInstance(scene, nullptr);
    EXPECT_EQ(scene->instance_count, 0);

    // Shadow casters: flag bit 0 never casts; cap 2048 with its own warning.
    inst.flags = 1;
    // Flag value 1 has bit 0 set, so this is skipped and not counted as a drop; value 2 leaves the
    // bit clear and is queued.
    NimbraScene_AddShadowCaster(scene, &inst);
    EXPECT_EQ(scene->caster_count, 0);
    inst.flags = 2;
    {
        VekTestLogCapture log;
        for (int i = 0; i < 2050; ++i) NimbraScene_AddShadowCaster(scene, &inst);
        EXPECT_EQ(log.count("nimbra.scene: shadow-only caster cap (2048) hit; dropping"), 1u);
        EXPECT_EQ(scene->caster_count, 2048);
        // 2050 requests against a cap of 2048 leave 2 drops but a single warning.
        EXPECT_EQ(scene->caster_drops, 2);
    }
    // Lights: 256, then 0 returned with one warning.
    {
        VekTestLogCapture log;
        NimbraScenePointLight light = {{1, 2, 3}, 4, {1, 1, 1}};
        for (int i = 0; i < 256; ++i) ASSERT_EQ(NimbraScene_AddLight(scene, &light), 1);
        EXPECT_EQ(NimbraScene_AddLight(scene, &light), 0);
        EXPECT_EQ(NimbraScene_AddLight(scene, &light), 0);
        // A null light also returns 0 but is no drop: three calls were refused, and the statistics
        // below show 2.
        EXPECT_EQ(NimbraScene_AddLight(scene, nullptr), 0);
        EXPECT_EQ(log.count("nimbra.scene: point-light cap (256) hit; dropping"), 1u);
        NimbraSceneClusteredLightStats stats;
        NimbraScene_GetClusteredLightStats(scene, &stats);
        EXPECT_EQ(stats.lights_queued, 256u);
        EXPECT_EQ(stats.lights_dropped, 2u);
    }
}

TEST_F(SceneObject, UniformBlobsCapAndSizeLimit)
{
    ASSERT_NE(make(32, 32), nullptr);
    const NimbraSceneCamera cam = straight_camera();
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    // One byte more than the 1024 limit, so the same buffer serves both the largest accepted size
    // and the first refused one.
    uint8_t data[1025];
    // Since 7 is odd, the values repeat after 256 bytes and not sooner, so a blob stored with a
    // small offset would fail the comparison.
    for (size_t i = 0; i < sizeof(data); ++i) data[i] = (uint8_t)(i * 7);
    VekTestLogCapture log;
    for (int i = 0; i < 4; ++i) NimbraScene_SetFrameUniformData(scene, 1, i, data, 368);
    EXPECT_EQ(scene->blob_count, 4);
    EXPECT_TRUE(log.lines().empty());
    NimbraScene_SetFrameUniformData(scene, 1, 4, data, 16);
    NimbraScene_SetFrameUniformData(scene, 1, 5, data, 16);
    // Unlike the instance, caster and light caps, this one has no once-per-frame latch.
    EXPECT_EQ(log.count("nimbra.scene: frame uniform cap (4) hit; dropping"), 2u); // every time
    EXPECT_EQ(scene->blob_count, 4);
    log.clear();
    // The size is checked before the pointer: null data with 1025 bytes logs the same message as
    // real data, while null data with an allowed size is ignored without a word.
    NimbraScene_SetFrameUniformData(scene, 1, 0, nullptr, 1025);
    NimbraScene_SetFrameUniformData(scene, 1, 0, data, 1025);
    EXPECT_EQ(log.count("nimbra.scene: frame uniform blob too large (1025 > 1024)"), 2u);
    log.clear();
    NimbraScene_SetFrameUniformData(scene, 1, 0, nullptr, 16); // silently ignored
    NimbraScene_SetFrameUniformData(scene, 1, 0, data, 0);
    EXPECT_TRUE(log.lines().empty());
    // A new frame empties the queue; 1024 bytes fit.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    EXPECT_EQ(scene->blob_count, 0);
    NimbraScene_SetFrameUniformData(scene, 0, 3, data, 1024);
    ASSERT_EQ(scene->blob_count, 1);
    EXPECT_EQ(scene->blobs[0].stage, 0);
    EXPECT_EQ(scene->blobs[0].slot, 3);
    EXPECT_EQ(scene->blobs[0].size, 1024u);
    EXPECT_EQ(std::memcmp(scene->blobs[0].data, data, 1024), 0);
}

TEST_F(SceneObject, ClusteredSettingsAreValidated)
{
    ASSERT_NE(make(32, 32), nullptr);
    // In order: enabled, depth slices, minimum distance, contribution cap, debug flag. 64 slices
    // is the upper limit, and a minimum distance of 0 is allowed.
    NimbraSceneClusteredLights good = {5, 64, 0.0f, 2.5f, 7};
    ASSERT_EQ(NimbraScene_SetClusteredLights(scene, &good), 1);
    EXPECT_EQ(scene->clustered.enabled, 1); // stored as 0 or 1
    EXPECT_EQ(scene->clustered.cluster_debug, 1);
    EXPECT_EQ(scene->clustered.depth_slices, 64);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // One bad field per entry: slices just outside 4 to 64, or a distance or cap that is negative,
    // infinite or NaN. NaN needs its own test, as it passes a plain "less than 0" check.
    const NimbraSceneClusteredLights bad[] = {
        {1, 3, 1.0f, 0.0f, 0},  {1, 65, 1.0f, 0.0f, 0}, {1, 8, -0.001f, 0.0f, 0}, {1, 8, 1.0f, nan, 0},
        {1, 8, inf, 0.0f, 0},   {1, 8, 1.0f, -1.0f, 0}, {1, 8, nan, 0.0f, 0},     {1, 8, 1.0f, inf, 0},
    };
    for (const NimbraSceneClusteredLights& b : bad) {
        EXPECT_EQ(NimbraScene_SetClusteredLights(scene, &b), 0) << b.depth_slices;
        // A refused setting changes nothing: the values from `good` are still there.
        EXPECT_EQ(scene->clustered.depth_slices, 64);
        EXPECT_FLOAT_EQ(scene->clustered.contribution_cap, 2.5f);
    }
    EXPECT_EQ(NimbraScene_SetClusteredLights(scene, nullptr), 0);
    // The lower end of the slice range, with a cap of 0, is accepted.
    NimbraSceneClusteredLights four = {0, 4, 3.0f, 0.0f, 0};
    EXPECT_EQ(NimbraScene_SetClusteredLights(scene, &four), 1);
    EXPECT_EQ(scene->clustered.enabled, 0);
    EXPECT_EQ(scene->clustered.depth_slices, 4);
}

TEST_F(SceneObject, MeshSamplerVariantsPerMode)
{
    // Mode 4 is active, so the active variant in slot 12 must be the one for mode 4.
    ASSERT_NE(make(3840, 2160, 0, 4, 1), nullptr);
    NimbraSamplerDesc base = {};
    base.min_filter = 1;
    base.mag_filter = 1;
    base.mip_filter = 1;
    base.address_u = 1;
    // Non-default values here show which fields the variants inherit and that the mode's bias is
    // added to the sampler's own.
    base.mip_lod_bias = 0.5f;
    base.max_lod = 12.0f;
    NimbraSampler* sampler = Nimbra_CreateSampler(&base);
    ASSERT_NE(sampler, nullptr);
    ASSERT_EQ(NimbraScene_SetMeshSampler(scene, sampler), 1);
    NimbraSampler* variants[5];
    for (int m = 0; m < 5; ++m) {
        variants[m] = scene->samplers[7 + m];
        ASSERT_NE(variants[m], nullptr);
    }
    EXPECT_EQ(scene->samplers[6], sampler);
    EXPECT_EQ(scene->samplers[12], variants[4]);
    NimbraSamplerDesc d = {};
    ASSERT_TRUE(Nimbra_SamplerGetDesc(variants[4], &d));
    // 0.5 from the caller and -2 from mode 4 give -1.5. Mode 0 adds nothing, so its variant keeps
    // 0.5.
    EXPECT_FLOAT_EQ(d.mip_lod_bias, 0.5f - 2.0f);
    EXPECT_EQ(d.address_u, 1);
    EXPECT_FLOAT_EQ(d.max_lod, 12.0f);
    ASSERT_TRUE(Nimbra_SamplerGetDesc(variants[0], &d));
    EXPECT_FLOAT_EQ(d.mip_lod_bias, 0.5f);
    {
        // The same sampler again makes nothing new.
        VekGpuRecorder rec;
        EXPECT_EQ(NimbraScene_SetMeshSampler(scene, sampler), 1);
        // No GPU object was created, so setting the sampler again each frame costs nothing and the
        // variant pointers stay valid.
        EXPECT_TRUE(rec.objects().empty());
        for (int m = 0; m < 5; ++m) EXPECT_EQ(scene->samplers[7 + m], variants[m]);
    }
    // Null takes away the mesh sampler and its variants; the default samplers in slots 0 to 5
    // stay.
    ASSERT_EQ(NimbraScene_SetMeshSampler(scene, nullptr), 1);
    for (int i = 7; i <= 12; ++i) EXPECT_EQ(scene->samplers[i], nullptr);
    EXPECT_EQ(scene->samplers[6], nullptr);
    EXPECT_EQ(scene->samplers[5], scene->samplers[4]);
    // The caller owns the sampler it passed in. It is destroyed after the scene has dropped it, so
    // slot 6 does not keep a dangling pointer.
    Nimbra_DestroySampler(sampler);
}

TEST_F(SceneObject, MotionContextAndPostSettings)
{
    ASSERT_NE(make(32, 32), nullptr);
    NimbraSceneCamera cam = straight_camera();
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    float prev[16];
    for (int i = 0; i < 16; ++i) prev[i] = (float)i;
    // The last argument says whether the previous matrix is real history. It is stored apart from
    // the flag that a context was given.
    NimbraScene_SetMotionContext(scene, prev, 1);
    EXPECT_EQ(std::memcmp(scene->previous_view_proj, prev, sizeof(prev)), 0);
    EXPECT_EQ(scene->motion_context, 1);
    EXPECT_EQ(scene->motion_history_valid, 1);
    NimbraScene_SetMotionContext(scene, nullptr, 0);
    // With no previous matrix the current one stands in, so a motion vector computed from the pair
    // would be zero for static geometry.
    EXPECT_EQ(std::memcmp(scene->previous_view_proj, scene->view_proj, sizeof(prev)), 0);
    EXPECT_EQ(scene->motion_context, 0);
    EXPECT_EQ(scene->motion_history_valid, 0);

    NimbraScenePost post = {};
    post.retained_motion = 1;
    // Cleared by hand so that the next check sees just what SetPost does.
    scene->reset_history = 0;
    NimbraScene_SetPost(scene, &post);
    EXPECT_EQ(scene->reset_history, 1); // the retained-motion change resets history
    scene->reset_history = 0;
    post.motion_blur_mode = 2;
    NimbraScene_SetPost(scene, &post);
    // Changing the motion blur mode alone keeps the history, since retained_motion is still 1.
    EXPECT_EQ(scene->reset_history, 0);
    EXPECT_EQ(scene->post.motion_blur_mode, 2);
    NimbraScene_SetPost(scene, nullptr);
    EXPECT_EQ(scene->post.motion_blur_mode, 0);
    // Null resets the post settings to zero, which turns retained_motion from 1 to 0 and so counts
    // as a change again.
    EXPECT_EQ(scene->reset_history, 1);

    // Environment map needs both halves; the sky keeps identity for a null orientation.
    NimbraScene_SetPbrEnvironmentMap(scene, NimbraScene_ColorTexture(scene), nullptr);
    // The first half alone is not kept: without its partner the map stays null.
    EXPECT_EQ(scene->environment_map, nullptr);
    const float rot[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    NimbraScene_SetSkyCube(scene, nullptr, rot, 2.0f);
    // The orientation is stored even though no cube was given, so the null orientation below has
    // something to overwrite.
    EXPECT_FLOAT_EQ(scene->sky_orientation[1], 1.0f);
    NimbraScene_SetSkyCube(scene, nullptr, nullptr, 2.0f);
    EXPECT_FLOAT_EQ(scene->sky_orientation[0], 1.0f);
    EXPECT_FLOAT_EQ(scene->sky_orientation[1], 0.0f);
    int user = 0;
    NimbraScene_SetPassHook(scene, 6, test_hook, &user);
    NimbraScene_SetPassHook(scene, -1, test_hook, &user);
    // Hook indices run from 0 to 5; 6 and -1 lie just outside and must not write past the array.
    for (const NimbraScenePassHook& h : scene->hooks) EXPECT_EQ(h.fn, nullptr);
    NimbraScene_SetPassHook(scene, 5, test_hook, &user);
    EXPECT_EQ(scene->hooks[5].fn, test_hook);
    EXPECT_EQ(scene->hooks[5].user, &user);
}

TEST_F(SceneObject, BeginClearsTheFramesShadowRecordAndKeepsTheCascadeFits)
{
    ASSERT_NE(make(32, 32), nullptr);
    NimbraSceneCamera cam = straight_camera();
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    // Directional shadow settings belong to one frame: Begin clears them, so they have to be set
    // again after it.
    NimbraSceneDirectionalShadow shadow = {};
    shadow.enabled = 1;
    shadow.light_direction[2] = 1.0f;
    shadow.cascade_count = 3;
    NimbraScene_SetDirectionalShadow(scene, &shadow);
    // What a recorded frame leaves behind.
    scene->shadow.fit.active = 1;
    // Written by hand in place of recording a frame, so the test needs no geometry.
    scene->shadow.fit.cascade_count = 3;
    scene->shadow.fit.list_counts[1] = 7;
    scene->shadow.fit.local_count = 2;
    scene->shadow.fit.stats.active = 1;
    scene->shadow.fit.stats.casters[0] = 5;
    scene->shadow.caches[0].valid = 1;
    scene->shadow.caches[0].radius = 12.0f;

    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    EXPECT_EQ(scene->shadow.settings.enabled, 0u);
    EXPECT_EQ(scene->shadow.settings.cascade_count, 0);
    EXPECT_EQ(scene->shadow.fit.active, 0);
    EXPECT_EQ(scene->shadow.fit.cascade_count, 0);
    EXPECT_EQ(scene->shadow.fit.list_counts[1], 0u);
    EXPECT_EQ(scene->shadow.fit.local_count, 0u);
    NimbraSceneDirectionalShadowStats stats;
    // The public statistics must agree with the cleared record and not report casters from the
    // frame before.
    NimbraScene_GetDirectionalShadowStats(scene, &stats);
    EXPECT_EQ(stats.active, 0u);
    EXPECT_EQ(stats.casters[0], 0u);
    // The cascade caches are the exception: they have to survive Begin, as they carry the fit of
    // one frame over to the next.
    EXPECT_EQ(scene->shadow.caches[0].valid, 1);
    EXPECT_FLOAT_EQ(scene->shadow.caches[0].radius, 12.0f);
}

TEST(SceneWorld, DifferencesInSixtyFourBits)
{
    // The distance between the two extremes is 2^32 - 1, which overflows 32-bit integers;
    // subtracting in 32 bits would wrap to -1 or 1.
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    const int32_t origin[3] = {lo, hi, 0};
    const int32_t point[3] = {hi, lo, -1};
    float out[3];
    NimbraWorld_LocalI32(origin, point, out);
    EXPECT_FLOAT_EQ(out[0], 4294967295.0f);
    EXPECT_FLOAT_EQ(out[1], -4294967295.0f);
    EXPECT_FLOAT_EQ(out[2], -1.0f);
    // The same difference, point minus origin, with the arguments in the opposite order from
    // NimbraWorld_LocalI32.
    NimbraWorld_DeltaI32(point, origin, out);
    EXPECT_FLOAT_EQ(out[0], 4294967295.0f);
    EXPECT_FLOAT_EQ(out[1], -4294967295.0f);
    // The offset joins the integer difference in double precision: 16777217 + 0.5
    // rounds to 16777218, where an f32 sum would give 16777216.
    const int32_t zero[3] = {0, 0, 0};
    // 16777217 is 2^24 + 1, the first positive integer a float cannot hold; floats just above 2^24
    // are 2 apart.
    const int32_t far[3] = {16777217, -16777217, 3};
    const float offset[3] = {0.5f, -0.5f, 0.25f};
    NimbraWorld_LocalPointI32F32(zero, far, offset, out);
    // Compared exactly, because a tolerance of a few float steps would accept the wrongly rounded
    // 16777216 as well.
    EXPECT_EQ(out[0], 16777218.0f);
    EXPECT_EQ(out[1], -16777218.0f);
    EXPECT_EQ(out[2], 3.25f);
}

TEST_F(SceneObject, WhiteCubeTextureHasSixFaces)
{
    NimbraTexture* cube = NimbraSceneInternal_WhiteCubeTexture();
    ASSERT_NE(cube, nullptr);
    // Cached like the flat white texture, but as an object of its own, since a cube needs six
    // layers.
    EXPECT_EQ(NimbraSceneInternal_WhiteCubeTexture(), cube);
    EXPECT_EQ(cube->layer_count, 6u);
    EXPECT_EQ(Nimbra_TextureGetWidth(cube), 1);
    EXPECT_NE(cube, NimbraSceneInternal_WhiteTexture());
    // Teardown of the suite releases again, so the call has to cope with textures that are already
    // gone.
    NimbraSceneInternal_ReleaseWhiteTextures();
}

TEST_F(SceneObject, FullscreenPostDrawSequence)
{
    // Started before the scene is made, so that the recorder sees the creation of the textures and
    // samplers it names in its command list.
    VekGpuRecorder rec;
    ASSERT_NE(make(40, 30), nullptr);
    NimbraShader* vs = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
    NimbraShader* fs = NimbraSceneInternal_CompileShader("scene_bloom_downsample.frag", 1, 1, 1, 0);
    ASSERT_TRUE(vs && fs);
    NimbraGraphicsPipelineDesc pd = {};
    pd.vertex_shader = vs;
    pd.fragment_shader = fs;
    pd.primitive = 3;
    pd.color_format = NIMBRA_TEXTURE_FORMAT_R11G11B10F;
    NimbraSceneInternal_BlendOpaque(&pd.blend);
    EXPECT_EQ(pd.blend.enabled, 0);
    EXPECT_EQ(pd.blend.write_mask, 0xF);
    NimbraGraphicsPipeline* pipeline = Nimbra_CreateGraphicsPipeline(&pd);
    ASSERT_NE(pipeline, nullptr);
    NimbraRenderTarget* target = NimbraSceneInternal_CreateColorRt(20, 15, NIMBRA_TEXTURE_FORMAT_R11G11B10F, "test.post");
    ASSERT_NE(target, nullptr);

    // Drops the records from the setup above, so the list compared below starts with the first
    // post pass.
    rec.clear();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraTexture* textures[1] = {NimbraScene_ColorTexture(scene)};
    // Index 3 is the fourth sampler created, which is why the recorder calls it sampler#4.
    NimbraSampler* samplers[1] = {scene->samplers[3]};
    const float block[4] = {1, 2, 3, 4};
    EXPECT_TRUE(NimbraScenePost_Fullscreen(cmd, pipeline, target, textures, samplers, 1, block, sizeof(block),
                                           "Post step"));
    // Null data of size 0 must leave out the uniform bind, not bind an empty block; the second
    // pass in the expected list has no uniform line.
    EXPECT_TRUE(NimbraScenePost_Fullscreen(cmd, pipeline, target, textures, samplers, 1, nullptr, 0, "No data"));
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    // The target is discarded, not loaded, because the quad covers it completely. The pipeline is
    // bound before its texture and uniform data, and four vertices make the quad.
    const std::vector<std::string> expected = {
        "pass Post step color=test.post discard",
        "pipeline scene_bloom_downsample.frag",
        "texture frag 0 scene.color sampler#4",
        "uniform frag 0 16",
        "draw 4 x1 @0",
        "end",
        "pass No data color=test.post discard",
        "pipeline scene_bloom_downsample.frag",
        "texture frag 0 scene.color sampler#4",
        "draw 4 x1 @0",
        "end",
    };
    EXPECT_EQ(rec.commands(), expected);
    ASSERT_EQ(rec.uniforms().size(), 1u);
    EXPECT_EQ(std::memcmp(rec.uniforms()[0].data(), block, 16), 0);
    // The wait above has finished, so the GPU no longer uses these objects.
    Nimbra_DestroyRenderTarget(target);
    Nimbra_DestroyGraphicsPipeline(pipeline);
    Nimbra_DestroyShader(fs);
    Nimbra_DestroyShader(vs);
}

// Passed as raw bytes to test_scene_marker.vert, so order and size must match its uniform block.
// Groups of four floats leave no gaps: 28 floats, 112 bytes.
struct MarkerBlock {
    float view_proj[16];
    float point[4];
    float color[4];
    float half_size[4];
};

TEST_F(SceneObject, MarkerUpAndRightOfTheAxisLandsUpperRight)
{
    const int32_t w = 160, h = 90;
    ASSERT_NE(make(w, h), nullptr);
    NimbraSceneCamera cam = straight_camera();
    // An eye away from the origin makes the image depend on the translation in the matrix as well
    // as on the projection.
    cam.eye[0] = 100.0f;
    cam.eye[1] = 50.0f;
    cam.eye[2] = -20.0f;
    cam.half_angle_x = 0.7f;
    cam.half_angle_y = 0.45f;
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);

    NimbraShader* vs = NimbraSceneInternal_CompileShader("test_scene_marker.vert", 0, 0, 1, 0);
    NimbraShader* fs = NimbraSceneInternal_CompileShader("test_color.frag", 1, 0, 0, 0);
    ASSERT_TRUE(vs && fs);
    NimbraGraphicsPipelineDesc pd = {};
    pd.vertex_shader = vs;
    pd.fragment_shader = fs;
    pd.primitive = 3;
    pd.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    // The pass borrows the scene's depth target, so the format has to match it. The sizes agree
    // because neither MSAA nor temporal scaling is on.
    pd.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    pd.depth_test = 1;
    pd.depth_write = 1;
    pd.compare = 5; // greater-or-equal
    NimbraSceneInternal_BlendOpaque(&pd.blend);
    NimbraGraphicsPipeline* pipeline = Nimbra_CreateGraphicsPipeline(&pd);
    ASSERT_NE(pipeline, nullptr);
    VekTestTarget t = VekTestTarget_Create(w, h);
    ASSERT_NE(t.target, nullptr);

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc rp = {};
    rp.color_target = t.target;
    rp.depth_target = NimbraScene_DepthRt(scene);
    rp.clear_color = 1;
    rp.clear_depth = 1;
    // Any finite depth in front of the eye is near / z and so greater than 0, which lets the first
    // marker pass the test.
    rp.depth_clear_value = 0.0f; // reversed depth clears to 0
    rp.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&rp);
    ASSERT_NE(pass, nullptr);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    // Up (view y negative) and right of the axis, a near green marker drawn first and
    // a far red one over it on the same line of sight: the nearer depth is greater
    // and wins. A blue marker on the axis sits in the centre.
    MarkerBlock near_marker = {};
    std::memcpy(near_marker.view_proj, NimbraScene_ViewProj(scene), 64);
    // Relative to the eye (3, -1.5, 10), and the far marker is (30, -15, 100). Both have x / z =
    // 0.3 and y / z = -0.15, so they fall on the same pixel, at depths 0.025 and 0.0025.
    const float near_point[4] = {100.0f + 3.0f, 50.0f - 1.5f, -20.0f + 10.0f, 1};
    std::memcpy(near_marker.point, near_point, 16);
    const float green[4] = {0, 1, 0, 1};
    std::memcpy(near_marker.color, green, 16);
    near_marker.half_size[0] = 0.08f;
    near_marker.half_size[1] = 0.08f;
    // Copies the matrix and the marker size, so the two differ just in position and colour.
    MarkerBlock far_marker = near_marker;
    const float far_point[4] = {100.0f + 30.0f, 50.0f - 15.0f, -20.0f + 100.0f, 1};
    std::memcpy(far_marker.point, far_point, 16);
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(far_marker.color, red, 16);
    MarkerBlock centre = near_marker;
    const float centre_point[4] = {100.0f, 50.0f, 0.0f, 1};
    std::memcpy(centre.point, centre_point, 16);
    const float blue[4] = {0, 0, 1, 1};
    std::memcpy(centre.color, blue, 16);
    // Draw order matters: with the far marker last, green survives only if the depth test rejects
    // red.
    for (const MarkerBlock* m : {&near_marker, &far_marker, &centre}) {
        Nimbra_BindUniformData(pass, 0, 0, m, sizeof(MarkerBlock));
        Nimbra_Draw(pass, 4, 0);
    }
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<uint8_t> pixels = VekTestTarget_Read(t);
    ASSERT_FALSE(pixels.empty());
    // Written before the pixel checks, so there is an image to look at when one of them fails.
    VekTestTarget_WritePng(t, pixels, "scene_marker_upper_right");

    // Where the projection puts the marker: x = 0.3 / tan(0.7), y = 0.15 / tan(0.45)
    // in NDC, +y up, so row = (1 - y) / 2 * h.
    const float ndc_x = 0.3f / std::tan(0.7f), ndc_y = 0.15f / std::tan(0.45f);
    // With x about 0.356 and y about 0.311 this gives column 108 and row 31, right of column 80
    // and above row 45.
    const int32_t px = (int32_t)((ndc_x + 1.0f) * 0.5f * w), py = (int32_t)((1.0f - ndc_y) * 0.5f * h);
    EXPECT_GT(px, w / 2);
    EXPECT_LT(py, h / 2);
    const VekTestPixel marker = VekTest_PixelAt(pixels, w, px, py);
    EXPECT_EQ(marker.g, 255);
    // Red here would mean that the far marker had won the depth test.
    EXPECT_EQ(marker.r, 0);
    const VekTestPixel mid = VekTest_PixelAt(pixels, w, w / 2, h / 2);
    EXPECT_EQ(mid.b, 255);
    // Nothing green in the other three quadrants.
    int stray = 0;
    // The left half or the lower half together make up the three other quadrants. A mirrored axis
    // would put green there, and the blue centre marker does not count since its green is 0.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if ((x < w / 2 || y >= h / 2) && VekTest_PixelAt(pixels, w, x, y).g > 0) ++stray;
    EXPECT_EQ(stray, 0);

    VekTestTarget_Destroy(&t);
    Nimbra_DestroyGraphicsPipeline(pipeline);
    Nimbra_DestroyShader(fs);
    Nimbra_DestroyShader(vs);
}

} // namespace

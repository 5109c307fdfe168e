/*
 * Tests the flight renderer in two groups. The first calls the settings rules directly and checks
 * what each entry point does when there is no renderer; it needs no device. The second runs on a
 * fixture that opens one GPU session for the suite and gives each test its own settings and
 * snapshot; a test creates a renderer with init() and keeps it in r for TearDown to shut down.
 * Failures are provoked by arming Vulkan creation faults and identified by the text of the
 * captured error box. What a call creates or draws is read from a VekGpuRecorder, which has to
 * exist before the calls it observes.
 */
#include "remaster/flight/vek_flight_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/vek_snapshot.h"
#include "assets/vek_flight_assets.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_flight_pipelines.h"
#include "remaster/flight/vek_flight_sprites.h"
#include "scene/bloom.h"
#include "scene/present.h"
#include "scene/scene3d.h"
#include "scene/scene_render.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// --- Settings rules ---------------------------------------------------------------------------

TEST(FlightRendererRules, SamplesAndTemporalMode)
{
    // A sample count of 2, 4 or 8 is kept and turns the temporal mode off. Any other count becomes
    // 1, and then modes 0 to 4 stay while the rest become 1: {3, 2} gives 1 sample with mode 2,
    // {1, 5} gives 1 sample with mode 1.
    const struct {
        int32_t msaa, mode;
        int32_t samples, mode_out;
    } cases[] = {
        {8, 2, 8, 0},  {4, 3, 4, 0},  {2, 1, 2, 0},  {8, 0, 8, 0}, {3, 2, 1, 2},  {1, 4, 1, 4},
        {1, 0, 1, 0},  {0, 3, 1, 3},  {16, 1, 1, 1}, {1, 5, 1, 1}, {1, 7, 1, 1},  {6, -1, 1, 1},
    };
    for (const auto& c : cases) {
        // -9 is neither an input nor an expected result, so an output that is left unwritten fails
        // the comparison.
        int32_t samples = -9, mode = -9;
        VekFlightRenderer_DeriveSamples(c.msaa, c.mode, &samples, &mode);
        EXPECT_EQ(samples, c.samples) << c.msaa << " " << c.mode;
        EXPECT_EQ(mode, c.mode_out) << c.msaa << " " << c.mode;
    }
}

TEST(FlightRendererRules, ShadowAtlasAndClamps)
{
    // The four accepted sizes come back unchanged.
    for (int32_t size : {1024, 2048, 4096, 8192}) EXPECT_EQ(VekFlightRenderer_ShadowAtlasSize(size), size);
    // Anything else falls back to 4096 instead of the nearest accepted size: 1023 and 1025 both
    // give 4096, not 1024.
    for (int32_t size : {3000, 0, 512, 1023, 1025, 16384, -4096}) EXPECT_EQ(VekFlightRenderer_ShadowAtlasSize(size), 4096);

    // This round pushes each field past one end of its range, or breaks the order of the splits,
    // and expects the nearest permitted value.
    NimbraSceneShadowSettings s = {};
    s.cascade_count = 0;
    s.fit_mode = 3;
    s.max_distance = 1.0f;
    s.split_lambda = 1.5f;
    s.split_1 = 0.9995f;
    s.split_2 = 0.2f;
    s.split_3 = 0.5f;
    s.filter_quality = 4;
    s.filter_radius = 0.25f;
    s.light_angular_radius_degrees = 6.0f;
    s.max_filter_radius = 0.1f;
    s.pcss_min_filter_radius = 0.1f;
    s.normal_bias_texels = -1.0f;
    s.depth_bias_texels = 5.0f;
    s.transition_fraction = 0.6f;
    s.distance_fade_fraction = -0.1f;
    VekFlightRenderer_ClampShadows(&s);
    EXPECT_EQ(s.cascade_count, 1);
    EXPECT_EQ(s.fit_mode, 2);
    EXPECT_FLOAT_EQ(s.max_distance, 1.001f);
    EXPECT_FLOAT_EQ(s.split_lambda, 1.0f);
    // split_1 stops at 0.997 to leave room for two more splits at a spacing of 0.001. The 0.2
    // given for split_2 is then below split_1 and rises to 0.998, and split_3 rises from 0.5 to
    // 0.999.
    EXPECT_FLOAT_EQ(s.split_1, 0.997f);
    EXPECT_FLOAT_EQ(s.split_2, 0.998f);
    EXPECT_FLOAT_EQ(s.split_3, 0.999f);
    EXPECT_EQ(s.filter_quality, 3);
    EXPECT_FLOAT_EQ(s.filter_radius, 0.5f);
    EXPECT_FLOAT_EQ(s.light_angular_radius_degrees, 5.0f);
    EXPECT_FLOAT_EQ(s.max_filter_radius, 0.5f);
    EXPECT_FLOAT_EQ(s.pcss_min_filter_radius, 0.5f);
    EXPECT_FLOAT_EQ(s.normal_bias_texels, 0.0f);
    EXPECT_FLOAT_EQ(s.depth_bias_texels, 4.0f);
    EXPECT_FLOAT_EQ(s.transition_fraction, 0.5f);
    EXPECT_FLOAT_EQ(s.distance_fade_fraction, 0.0f);

    // The upper sides, and ordered splits that stay.
    s.cascade_count = 5;
    // The same record is used again, so fields that are not assigned here still hold the values
    // the previous call clamped.
    s.max_distance = 2e6f;
    s.split_lambda = -0.5f;
    s.split_1 = 0.0f;
    s.split_2 = 0.0f;
    s.split_3 = 0.4f;
    s.filter_radius = 3.5f;
    s.max_filter_radius = 20.0f;
    s.pcss_min_filter_radius = 3.2f;
    VekFlightRenderer_ClampShadows(&s);
    EXPECT_EQ(s.cascade_count, 4);
    EXPECT_FLOAT_EQ(s.max_distance, 1048576.0f);
    EXPECT_FLOAT_EQ(s.split_lambda, 0.0f);
    // The lower end mirrors the upper one: splits of 0 and 0 become 0.001 and 0.002, while 0.4 is
    // already above split_2 and stays.
    EXPECT_FLOAT_EQ(s.split_1, 0.001f);
    EXPECT_FLOAT_EQ(s.split_2, 0.002f);
    EXPECT_FLOAT_EQ(s.split_3, 0.4f);
    EXPECT_FLOAT_EQ(s.filter_radius, 3.0f);
    EXPECT_FLOAT_EQ(s.max_filter_radius, 16.0f);
    EXPECT_FLOAT_EQ(s.pcss_min_filter_radius, 3.0f);
    // Values in range and in ascending order must pass through untouched, which a clamp that
    // always respaces the splits would fail.
    s.cascade_count = 3;
    s.split_1 = 0.1f;
    s.split_2 = 0.3f;
    s.split_3 = 0.6f;
    s.filter_radius = 1.0f;
    s.max_filter_radius = 2.0f;
    s.pcss_min_filter_radius = 0.75f;
    VekFlightRenderer_ClampShadows(&s);
    EXPECT_EQ(s.cascade_count, 3);
    EXPECT_FLOAT_EQ(s.split_1, 0.1f);
    EXPECT_FLOAT_EQ(s.split_2, 0.3f);
    EXPECT_FLOAT_EQ(s.split_3, 0.6f);
    EXPECT_FLOAT_EQ(s.max_filter_radius, 2.0f);
    EXPECT_FLOAT_EQ(s.pcss_min_filter_radius, 0.75f);
}

TEST(FlightRendererRules, BloomHeightAboveTheMessageLine)
{
    // The result is h / screen x (top - 1), cut down to whole rows; top counts from 1, so the row
    // of the line itself is excluded. A line that is absent, inverted or below the screen leaves
    // the full height.
    const struct {
        int32_t h, top, bottom, screen, rows;
    } cases[] = {
        {1080, 100, 120, 200, 534},   // 1080 / 200 x 99 = 534.6
        {1080, 100, 200, 200, 534},   // the bottom on the last row
        {1080, 100, 201, 200, 1080},  // below the screen
        {1080, 0, 120, 200, 1080},    // no line
        {1080, 120, 120, 200, 1080},  // top not above the bottom
        {1080, 130, 120, 200, 1080},
        {1080, 1, 120, 200, 0},       // the line starts on the first row
        {1080, 100, 120, 0, 222},     // screen 480: 1080 / 480 x 99 = 222.75
        {1080, -5, 120, 200, 1080},
        {0, 100, 120, 200, 0},
        {48, 100, 120, 200, 23},      // 48 / 200 x 99 = 23.76
    };
    for (const auto& c : cases)
        EXPECT_EQ(VekFlightRenderer_BloomHeight(c.h, c.top, c.bottom, c.screen), c.rows)
            << c.h << " " << c.top << " " << c.bottom << " " << c.screen;
}

TEST(FlightRendererRules, WithoutARenderer)
{
    // The array starts at 9 to prove that all four values are written. The last one is the valid
    // fraction, whose neutral value is 1, meaning the full height.
    float params[4] = {9, 9, 9, 9};
    VekFlightRenderer_BloomParams(nullptr, params);
    EXPECT_EQ(params[0], 0.0f);
    EXPECT_EQ(params[1], 0.0f);
    EXPECT_EQ(params[2], 0.0f);
    EXPECT_EQ(params[3], 1.0f);
    int32_t w = 7, h = 7;
    VekFlightRenderer_GetRtDims(nullptr, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(VekFlightRenderer_SceneRt(nullptr), nullptr);
    EXPECT_EQ(VekFlightRenderer_PipTexture(nullptr), nullptr);
    EXPECT_EQ(VekFlightRenderer_BloomRt(nullptr), nullptr);
    EXPECT_EQ(VekFlightRenderer_SsaoGetQuality(nullptr), 0);
    EXPECT_EQ(VekFlightRenderer_SsaoGetIntensity(nullptr), 0.0f);
    EXPECT_EQ(VekFlightRenderer_SsaoGetRadiusView(nullptr), 0.0f);
    EXPECT_EQ(VekFlightRenderer_SsaoGetBiasView(nullptr), 0.0f);
    // The neutral power is 1, not 0 as for the other float getters here.
    EXPECT_EQ(VekFlightRenderer_SsaoGetPower(nullptr), 1.0f);
    EXPECT_EQ(VekFlightRenderer_SsaoGetDirect(nullptr), 0.0f);
    EXPECT_FALSE(VekFlightRenderer_SsaoGetDebugViz(nullptr));
    EXPECT_EQ(VekFlightRenderer_MbGetQuality(nullptr), 0);
    EXPECT_EQ(VekFlightRenderer_MbGetShutter(nullptr), 0.0f);
    EXPECT_FALSE(VekFlightRenderer_MbGetVelocityViz(nullptr));
    EXPECT_FALSE(VekFlightRenderer_MbGetPauseKeepBlur(nullptr));
    EXPECT_FALSE(VekFlightRenderer_MbGetCameraBlur(nullptr));
    EXPECT_FALSE(VekFlightRenderer_ShadowsDebugCascades(nullptr));
    NimbraSceneDirectionalShadowStats stats;
    // The garbage fill shows that the stats are written even without a renderer; a call that
    // returned early would leave active at 0xABABABAB.
    std::memset(&stats, 0xAB, sizeof(stats));
    VekFlightRenderer_ShadowsGetStats(nullptr, &stats);
    EXPECT_EQ(stats.active, 0u);
    EXPECT_EQ(stats.atlas_size, 0u);
    NimbraSceneShadowSettings shadows = {};
    // Unlike the stats call, ShadowsGet leaves the caller's record alone, so the 77 has to
    // survive.
    shadows.atlas_size = 77;
    VekFlightRenderer_ShadowsGet(nullptr, &shadows);
    EXPECT_EQ(shadows.atlas_size, 77);
    // Setters ignore it.
    VekFlightRenderer_SsaoSetQuality(nullptr, 1);
    VekFlightRenderer_MbSetQuality(nullptr, 1);
    VekFlightRenderer_ShadowsSet(nullptr, &shadows);
    VekFlightRenderer_SetStarfieldStyle(nullptr, 1);
    VekFlightRenderer_InvalidateHistory(nullptr);
    VekFlightRenderer_ReleaseMissionAssets(nullptr);
    VekFlightRenderer_Shutdown(nullptr);
    // Calls that report success answer false without a renderer, so a caller cannot take the
    // missing instance for a finished resize or quality change.
    EXPECT_FALSE(VekFlightRenderer_EnsureOutputSize(nullptr, 64, 48));
    EXPECT_FALSE(VekFlightRenderer_ApplyQuality(nullptr, 0, 0, 4096, 0, 0, 0, 0, 1));
}

// --- On the device ---------------------------------------------------------------------------

struct SnapshotDeleter {
    // Lets a unique_ptr return the snapshot to the helper that pairs with VekTestSnapshot_Create.
    void operator()(VekSnapshot* s) const { VekTestSnapshot_Destroy(s); }
};

// Shares one device session across the suite and resets the rest for each test. Tests store their
// renderer in r and their draw target in target, so that both are released even when an ASSERT
// leaves the test early.
class FlightRenderer : public ::testing::Test {
protected:
    // The result is only stored here; SetUp asserts on it, so each test reports the device error
    // itself.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, which then runs with r still
        // null; the shutdown call accepts that.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        Nimbra_ResetQuitFlags();
        // box_text() reads the first captured box, so one left from an earlier test would be
        // mistaken for this test's error.
        VekTest_ClearBoxes();
        // No window here: the swapchain's format is faked.
        Nimbra_SetSwapchainFormatOverride(NIMBRA_TEXTURE_FORMAT_BGRA8);
        source.label = "test source";
        settings = VekTestFlight_RenderSettings();
        snap.reset(VekTestSnapshot_Create());
    }
    // Runs after failed tests too, so it undoes whatever a test may have left behind: the
    // renderer, armed faults, the format override, the target and the quit flags.
    void TearDown() override
    {
        // A test that shuts its renderer down itself has to null r or replace it, or the same
        // instance would be shut down twice.
        VekFlightRenderer_Shutdown(r);
        // A count of 0 disarms a fault. One left armed by a test that stopped early would break
        // object creation in the next test.
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        Nimbra_SetSwapchainFormatOverride(0);
        VekTestTarget_Destroy(&target);
        Nimbra_ResetQuitFlags();
        // Read last, so that validation messages raised by the shutdown above are caught as well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Builds a renderer from the fixture's own source, settings, pbr and lights, so a test changes
    // those members before calling. The 64x48 default is the size behind the expected fractions in
    // the bloom test. The result is null on failure and belongs to the caller.
    VekFlightRenderer* init(int32_t w = 64, int32_t h = 48, int32_t offscreen = NIMBRA_TEXTURE_FORMAT_RGBA8)
    {
        return VekFlightRenderer_Init(w, h, NIMBRA_TEXTURE_FORMAT_R11G11B10F, offscreen, "", &source, &settings, &pbr,
                                      &lights);
    }
    // Gives the first box since the last clear, or an empty string when none was raised, so it can
    // also serve as the message of a failing assertion.
    std::string box_text() const { return VekTest_Boxes().empty() ? "" : VekTest_Boxes()[0].text; }

    // Static because the suite's set-up and tear-down are static and the session outlives each
    // test's fixture object.
    static bool s_gpu;
    VekFlightAssetSource source = {};
    VekRenderSettings settings = {};
    VekPbrGlobals pbr = {};
    VekPointLightSettings lights = {};
    std::unique_ptr<VekSnapshot, SnapshotDeleter> snap;
    // Null until a test assigns it. TearDown shuts down whatever it holds at the end.
    VekFlightRenderer* r = nullptr;
    VekTestTarget target;
};
bool FlightRenderer::s_gpu = false;

// The phase of a fatal renderer error box, or "".
std::string phase_of(const std::string& text)
{
    // The phase is the text between this lead and the next full stop: "occurred during flight
    // scene creation." gives "flight scene creation". A phase name that contained a full stop
    // would be cut short.
    const std::string lead = "occurred during ";
    const size_t at = text.find(lead);
    if (at == std::string::npos) return "";
    // Without a full stop, end is npos and the length below is still larger than the remaining
    // text, so substr returns everything after the lead.
    const size_t end = text.find('.', at);
    return text.substr(at + lead.size(), end - at - lead.size());
}

} // namespace

// Pins the state a fresh renderer starts with, then checks that shutdown returns every GPU object
// and that the current instance is tracked correctly when two exist.
TEST_F(FlightRenderer, InitAndShutdownLeaveNothingBehind)
{
    // Taken before init, so the comparison after shutdown covers every object the renderer made.
    const int64_t before = Nimbra_GpuLiveObjectCount();
    r = init();
    ASSERT_NE(r, nullptr) << box_text();
    EXPECT_EQ(VekFlightRenderer_Current(), r);
    int32_t w = 0, h = 0;
    VekFlightRenderer_GetRtDims(r, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(r->scene_color_format, NIMBRA_TEXTURE_FORMAT_R11G11B10F);
    EXPECT_EQ(r->msaa_request, 1);
    EXPECT_EQ(r->scene_samples, 1);
    EXPECT_EQ(r->temporal.mode, 0);
    EXPECT_EQ(r->temporal.reset, 1);
    EXPECT_EQ(r->starfield_style, 2);
    EXPECT_EQ(r->swapchain_format, NIMBRA_TEXTURE_FORMAT_BGRA8);
    EXPECT_EQ(r->bloom_valid_fraction, 1.0f);
    EXPECT_EQ(r->scene_models, 0);
    // 0xFFFF here and the two -1 values below are the idle markers; ReleaseMissionAssets puts the
    // same three back.
    EXPECT_EQ(r->reload_species, 0xFFFF);
    EXPECT_EQ(r->warmed_generation, -1);
    EXPECT_EQ(r->skybox_battle, -1);
    EXPECT_EQ(r->motion_blur.quality, 1);
    EXPECT_EQ(r->motion_blur.shutter, 0.75f);
    EXPECT_EQ(r->motion_blur.pause_keep_blur, 1);
    EXPECT_EQ(r->motion_blur.camera_blur, 1);
    EXPECT_EQ(r->motion_blur.velocity_viz, 0);
    EXPECT_EQ(r->ssao.quality, 1);
    EXPECT_EQ(r->shadows.atlas_size, 2048);
    // Before any frame is rendered, the presented target is already the scene's colour target.
    EXPECT_EQ(r->presented, NimbraScene_ColorRt(r->scene));
    EXPECT_EQ(VekFlightRenderer_SceneRt(r), NimbraScene_ColorRt(r->scene));
    EXPECT_EQ(VekFlightRenderer_BloomRt(r), NimbraSceneBloom_ColorRt(r->bloom));
    // The accessor answers null on a fresh renderer even though the PIP scene and its targets
    // exist, as checked just below.
    EXPECT_EQ(VekFlightRenderer_PipTexture(r), nullptr);
    for (NimbraGraphicsPipeline* p : r->pipelines) EXPECT_NE(p, nullptr);
    EXPECT_TRUE(r->pip_scene && r->pip_color && r->pip_depth && r->mesh_table_buffer);
    EXPECT_TRUE(r->sprites && r->billboards && r->backdrop && r->stars && r->hyperstars);
    EXPECT_EQ(Nimbra_BufferSize(r->mesh_table_buffer), 597920u);
    NimbraSamplerDesc mesh = {};
    ASSERT_TRUE(Nimbra_SamplerGetDesc(r->mesh_sampler, &mesh));
    EXPECT_EQ(mesh.address_u, 1);
    EXPECT_EQ(mesh.anisotropy_enabled, 1);
    EXPECT_EQ(mesh.max_anisotropy, 4.0f);
    EXPECT_EQ(mesh.max_lod, 1000.0f);
    EXPECT_EQ(Nimbra_TextureGetFormat(r->material_lut), (uint32_t)NIMBRA_TEXTURE_FORMAT_R8);
    EXPECT_EQ(Nimbra_TextureGetWidth(r->material_lut), 16);
    EXPECT_EQ(Nimbra_TextureGetHeight(r->material_lut), 45);
    EXPECT_EQ(Nimbra_TextureGetFormat(r->palette_lut), (uint32_t)NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB);
    EXPECT_EQ(Nimbra_TextureGetWidth(r->palette_lut), 256);
    EXPECT_TRUE(VekTest_Boxes().empty());

    VekFlightRenderer_Shutdown(r);
    // The instance is gone, and TearDown would otherwise shut it down again.
    r = nullptr;
    EXPECT_EQ(VekFlightRenderer_Current(), nullptr);
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before);

    // Anisotropy 1 leaves the mesh sampler without it; a scene-models source blooms.
    settings.anisotropy = 0.5f;
    source.scene_models = true;
    r = init();
    ASSERT_NE(r, nullptr);
    // The setting of 0.5 comes out as anisotropy disabled, where the first renderer had it enabled
    // with a maximum of 4.
    ASSERT_TRUE(Nimbra_SamplerGetDesc(r->mesh_sampler, &mesh));
    EXPECT_EQ(mesh.anisotropy_enabled, 0);
    EXPECT_EQ(r->scene_models, 1);
    // A second instance becomes current; the first one's shutdown leaves it so.
    VekFlightRenderer* second = init();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(VekFlightRenderer_Current(), second);
    VekFlightRenderer_Shutdown(r);
    // r takes over the second instance so that TearDown releases it.
    r = second;
    EXPECT_EQ(VekFlightRenderer_Current(), second);
}

// Two kinds of refusal: a bad size or a missing settings, PBR or lights record returns null
// without an error box, while a missing source fails later, during resource creation, and does
// raise one.
TEST_F(FlightRenderer, InitRefusesMissingInputs)
{
    EXPECT_EQ(VekFlightRenderer_Init(0, 48, 17, 1, "", &source, &settings, &pbr, &lights), nullptr);
    EXPECT_EQ(VekFlightRenderer_Init(64, -1, 17, 1, "", &source, &settings, &pbr, &lights), nullptr);
    EXPECT_EQ(VekFlightRenderer_Init(64, 48, 17, 1, "", &source, nullptr, &pbr, &lights), nullptr);
    EXPECT_EQ(VekFlightRenderer_Init(64, 48, 17, 1, "", &source, &settings, nullptr, &lights), nullptr);
    EXPECT_EQ(VekFlightRenderer_Init(64, 48, 17, 1, "", &source, &settings, &pbr, nullptr), nullptr);
    EXPECT_TRUE(VekTest_Boxes().empty());
    // The sprite sheets need a source: without one the resources are incomplete.
    const int64_t before = Nimbra_GpuLiveObjectCount();
    EXPECT_EQ(VekFlightRenderer_Init(64, 48, 17, 1, "", nullptr, &settings, &pbr, &lights), nullptr);
    EXPECT_EQ(phase_of(box_text()), "flight renderer resource creation");
    // By the time the missing source is noticed other objects may exist, so the count shows that a
    // failed Init cleans up after itself.
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before);
}

// Fails one creation per round, the first, then the second and so on, until Init runs through
// without reaching the armed one. Each failure has to name one of the four steps, come no earlier
// than the step before, and leave no object behind.
TEST_F(FlightRenderer, EveryCreationFailureNamesItsStep)
{
    const std::vector<std::string> steps = {"flight scene creation", "flight PIP resource creation",
                                            "classic mesh-table buffer creation",
                                            "flight renderer resource creation"};
    const int64_t before = Nimbra_GpuLiveObjectCount();
    size_t last_step = 0, failures = 0;
    std::set<std::string> seen;
    bool finished = false;
    // 400 is only a ceiling that ends the loop. If Init ever needs that many creations, finished
    // stays false and the check after the loop fails.
    for (uint32_t n = 0; n < 400 && !finished; ++n) {
        // Flags and boxes are cleared in every round, so box_text() below shows this round's
        // failure and not the first one.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        // Lets n creations succeed and fails the one after: n = 0 fails the very first, n = 5 the
        // sixth.
        NimbraVk_InjectFaultAfter(NIMBRA_VK_FAULT_CREATE_OBJECT, n, 1);
        VekFlightRenderer* made = init();
        // Still armed: every creation of Init got through.
        const bool reached = NimbraVk_FaultsPending(NIMBRA_VK_FAULT_CREATE_OBJECT) == 0;
        // Disarmed at once, so that a fault Init did not reach cannot hit a later creation.
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
        if (!reached) {
            // Nothing failed in this round, so a null result would be a real error of Init.
            ASSERT_NE(made, nullptr) << n;
            finished = true;
        }
        if (made) {
            // An optional object (one of a present chain's two programs, a shader
            // variant) failed: the instance is complete.
            EXPECT_TRUE(VekTest_Boxes().empty()) << n << ": " << box_text();
            VekFlightRenderer_Shutdown(made);
        } else {
            ++failures;
            const std::string phase = phase_of(box_text());
            // An index equal to the size means the phase is unknown, which the ASSERT_LT below
            // turns into a failure.
            size_t step = steps.size();
            for (size_t i = 0; i < steps.size(); ++i)
                if (steps[i] == phase) step = i;
            ASSERT_LT(step, steps.size()) << n << ": " << box_text();
            // Equality is allowed because one step can create several objects, and each of them
            // fails with the same phase.
            EXPECT_GE(step, last_step) << n << ": steps come in Init's order";
            last_step = step;
            seen.insert(phase);
            // A half-built instance must not stay registered as the current one.
            EXPECT_EQ(VekFlightRenderer_Current(), nullptr) << n;
        }
        // Holds for both outcomes: a shutdown after success and the clean-up inside a failed Init
        // each return to the starting count.
        ASSERT_EQ(Nimbra_GpuLiveObjectCount(), before) << n << " leaves objects behind";
    }
    EXPECT_TRUE(finished);
    // Every step has to fail at least once; a step whose failures went unreported would be missing
    // from the set.
    EXPECT_EQ(seen.size(), steps.size());
    EXPECT_GT(failures, 20u);
}

// Follows one renderer through an unchanged size, a resize, a failed resize, a recovery, and then
// the same failure and recovery for an MSAA change.
TEST_F(FlightRenderer, OutputSizeAndTheMendedRebuildFailure)
{
    r = init();
    ASSERT_NE(r, nullptr);
    NimbraScene* scene = r->scene;
    // Set by hand, since no frame is rendered here, so that it shows whether a size call drops the
    // history.
    r->history_valid = 1;
    r->frame_interval_us = 500;
    {
        VekTestLogCapture log;
        // Asking for the current size returns early: same scene object, history kept, nothing
        // logged.
        EXPECT_TRUE(VekFlightRenderer_EnsureOutputSize(r, 64, 48));
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(r->scene, scene);
        EXPECT_EQ(r->history_valid, 1);
    }
    {
        VekTestLogCapture log;
        // A fraction worked out for the old height means nothing at the new one, so the resize has
        // to put it back to 1.
        r->bloom_valid_fraction = 0.25f;
        EXPECT_TRUE(VekFlightRenderer_EnsureOutputSize(r, 80, 60));
        EXPECT_EQ(log.count("vek.flight: render targets resized to 80x60"), 1u);
        int32_t w = 0, h = 0;
        VekFlightRenderer_GetRtDims(r, &w, &h);
        EXPECT_EQ(w, 80);
        EXPECT_EQ(h, 60);
        EXPECT_EQ(r->history_valid, 0);
        EXPECT_EQ(r->frame_interval_us, 0u);
        EXPECT_EQ(r->bloom_valid_fraction, 1.0f);
        EXPECT_EQ(r->presented, NimbraScene_ColorRt(r->scene));
    }
    // A failed rebuild leaves no main scene; frame calls do nothing and report failure.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1000);
    EXPECT_FALSE(VekFlightRenderer_EnsureOutputSize(r, 96, 72));
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_EQ(phase_of(box_text()), "flight sized-resource recreation");
    EXPECT_EQ(r->scene, nullptr);
    EXPECT_EQ(r->bloom, nullptr);
    // The target it pointed to went with the scene, so it has to be cleared too, or the next
    // present would use a dead pointer.
    EXPECT_EQ(r->presented, nullptr);
    int32_t w = 1, h = 1;
    VekFlightRenderer_GetRtDims(r, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    float params[4];
    VekFlightRenderer_BloomParams(r, params);
    EXPECT_EQ(params[0], 0.0f);
    EXPECT_EQ(params[3], 1.0f);
    EXPECT_EQ(VekFlightRenderer_SceneRt(r), nullptr);
    EXPECT_EQ(VekFlightRenderer_BloomRt(r), nullptr);
    NimbraSceneDirectionalShadowStats stats;
    VekFlightRenderer_ShadowsGetStats(r, &stats);
    EXPECT_EQ(stats.active, 0u);
    target = VekTestTarget_Create(32, 24);
    {
        // Only the commands recorded inside this block are examined.
        VekGpuRecorder rec;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_FALSE(VekFlightRenderer_ApplyBloom(r, cmd, snap.get()));
        NimbraRenderPassDesc pd = {};
        pd.color_target = target.target;
        pd.clear_color = 1;
        pd.command_buffer = cmd;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        const float tint[4] = {1, 1, 1, 1};
        // Both present calls run inside an open pass without a scene to show. They must record
        // neither a draw nor a marker and leave the pass usable, which the submit at the end
        // confirms.
        VekFlightRenderer_Present(r, cmd, pass, tint);
        VekFlightRenderer_PresentSwapchain(r, cmd, pass);
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(rec.commands_starting("draw").empty());
        EXPECT_TRUE(rec.commands_starting("marker").empty());
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    }
    // Quality settings that keep the sample count change no scene.
    EXPECT_TRUE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 0, 0.5f, 1, 0.5f, 1));
    EXPECT_EQ(r->scene, nullptr);
    // The next size brings it back, the same size as before the failure included.
    EXPECT_TRUE(VekFlightRenderer_EnsureOutputSize(r, 80, 60));
    // 80x60 was the size before the failure, so this works only because the failed rebuild zeroed
    // the stored dimensions; otherwise the request would look like no change.
    ASSERT_NE(r->scene, nullptr);
    EXPECT_NE(r->bloom, nullptr);
    VekFlightRenderer_GetRtDims(r, &w, &h);
    EXPECT_EQ(w, 80);

    // The same after a failed MSAA rebuild.
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1000);
    EXPECT_FALSE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 0, 0.5f, 1, 0.5f, 4));
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_EQ(phase_of(box_text()), "flight MSAA resource rebuild");
    EXPECT_EQ(r->scene, nullptr);
    // With the stored width at 0, the 80x60 asked for next cannot pass for the current size, and
    // the scene is built again.
    EXPECT_EQ(r->output_width, 0);
    EXPECT_TRUE(VekFlightRenderer_EnsureOutputSize(r, 80, 60));
    EXPECT_NE(r->scene, nullptr);
    // The request for 4 samples outlives the failed rebuild, so the recovery uses it and the
    // setting need not be applied again.
    EXPECT_EQ(r->msaa_request, 4);
    for (NimbraGraphicsPipeline* p : r->pipelines) EXPECT_NE(p, nullptr);
}

// Applies whole sets of quality values and checks which of them get clamped and which force GPU
// objects to be made again.
TEST_F(FlightRenderer, QualitySettings)
{
    settings.temporal_mode = 2;
    VekGpuRecorder rec;  // names the programs
    r = init();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->temporal.mode, 2);
    NimbraScene* scene = r->scene;
    // Marks the end of the objects made by init; anything recorded from this index on was created
    // by a later call.
    const size_t made = rec.objects().size();
    r->temporal.reset = 0;
    // After r, the arguments are SSAO quality, shadow mode, atlas size, temporal mode, sharpness,
    // motion blur quality, shutter and MSAA. Most are out of range here: 5 becomes 2, 3000 becomes
    // 4096, 9 becomes 2 and 10.0 becomes 8.0.
    EXPECT_TRUE(VekFlightRenderer_ApplyQuality(r, 5, 0, 3000, 7, 0.25f, 9, 10.0f, 3));
    EXPECT_EQ(r->ssao.quality, 2);
    EXPECT_EQ(r->shadows.mode, 0);
    EXPECT_EQ(r->shadows.atlas_size, 4096);
    EXPECT_EQ(r->temporal.mode, 1);  // 7 is no mode: native AA
    EXPECT_EQ(r->temporal.reset, 1);
    EXPECT_EQ(r->temporal.sharpness, 0.25f);
    EXPECT_EQ(r->motion_blur.quality, 2);
    EXPECT_EQ(r->motion_blur.shutter, 8.0f);
    EXPECT_EQ(r->msaa_request, 1);  // 3 is no sample count
    EXPECT_EQ(r->scene, scene);     // nothing rebuilt
    // MSAA 3 keeps the temporal mode.
    EXPECT_TRUE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 3, 0.25f, 1, 0.5f, 3));
    EXPECT_EQ(r->temporal.mode, 3);
    EXPECT_EQ(r->scene, scene);
    // Equal counts show that neither call created a GPU object.
    EXPECT_EQ(rec.objects().size(), made);

    // MSAA 8 with "quality": 8 samples asked, temporal off; the scene and its three
    // pipelines are made again at the sample count the scene got.
    r->history_valid = 1;
    EXPECT_TRUE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 2, 0.25f, 1, 0.5f, 8));
    EXPECT_EQ(r->msaa_request, 8);
    EXPECT_EQ(r->temporal.mode, 0);
    EXPECT_EQ(r->history_valid, 0);
    ASSERT_NE(r->scene, nullptr);
    // The device may grant fewer samples than asked for, so the renderer's count is compared with
    // the scene's own and not with 8.
    EXPECT_EQ(r->scene_samples, (int32_t)NimbraScene_SampleCount(r->scene));
    EXPECT_GT(r->scene_samples, 1);
    // Counts the new pipelines whose recorded name starts with the mesh or the line vertex shader;
    // pipelines made by other parts of the rebuild are left out.
    size_t pipelines = 0;
    for (size_t i = made; i < rec.objects().size(); ++i)
        pipelines += rec.objects()[i].rfind(std::string("pipeline ") + VEK_FLIGHT_SHADER_MESH_VS, 0) == 0 ||
                     rec.objects()[i].rfind(std::string("pipeline ") + VEK_FLIGHT_SHADER_LINE_VS, 0) == 0;
    EXPECT_EQ(pipelines, 3u);
    for (NimbraGraphicsPipeline* p : r->pipelines) EXPECT_NE(p, nullptr);

    // Motion blur back to 0 makes the scene colour target the presented one.
    r->presented = nullptr;
    EXPECT_TRUE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 0, 0.25f, 0, 0.5f, 8));
    EXPECT_EQ(r->presented, NimbraScene_ColorRt(r->scene));
    r->presented = nullptr;
    VekFlightRenderer_MbSetQuality(r, 0);
    EXPECT_EQ(r->presented, nullptr);  // no change, nothing done

    // Starfield styles 0..2 only.
    VekFlightRenderer_SetStarfieldStyle(r, 1);
    EXPECT_EQ(r->starfield_style, 1);
    // Out-of-range styles are ignored and not clamped: 3 leaves the style at 1, where a clamp
    // would have made it 2.
    VekFlightRenderer_SetStarfieldStyle(r, 3);
    EXPECT_EQ(r->starfield_style, 1);
    VekFlightRenderer_SetStarfieldStyle(r, -1);
    EXPECT_EQ(r->starfield_style, 1);
    VekFlightRenderer_SetStarfieldStyle(r, 0);
    EXPECT_EQ(r->starfield_style, 0);
}

// The swapchain chain is rebuilt before the other settings are applied, so a failure there leaves
// the renderer exactly as it was.
TEST_F(FlightRenderer, ANewSwapchainFormatRebuildsItsChainFirst)
{
    r = init();
    ASSERT_NE(r, nullptr);
    NimbraScenePresentChain* chain = r->swapchain_chain;
    // The same format: nothing rebuilt.
    EXPECT_TRUE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 0, 0.5f, 1, 0.5f, 1));
    EXPECT_EQ(r->swapchain_chain, chain);
    // The HDR switch changes the format: a chain that cannot be made keeps the old one.
    Nimbra_SetSwapchainFormatOverride(NIMBRA_TEXTURE_FORMAT_RGBA16F);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1000);
    // MSAA 4 is asked for in the same call to show the order: the chain fails first, so the
    // request below is still 1.
    EXPECT_FALSE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 0, 0.5f, 1, 0.5f, 4));
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_EQ(phase_of(box_text()), "flight swapchain present-chain rebuild");
    EXPECT_EQ(r->swapchain_chain, chain);
    // Keeping the old format matters: the next ApplyQuality still sees a difference and tries the
    // rebuild again.
    EXPECT_EQ(r->swapchain_format, NIMBRA_TEXTURE_FORMAT_BGRA8);
    EXPECT_EQ(r->msaa_request, 1);  // nothing after the chain was applied
    EXPECT_NE(r->scene, nullptr);
    // Made: the new chain replaces the old one.
    EXPECT_TRUE(VekFlightRenderer_ApplyQuality(r, 1, 1, 2048, 0, 0.5f, 1, 0.5f, 1));
    // Apart from the format override, this call matches the first one in the test, so the format
    // difference alone causes the rebuild.
    EXPECT_NE(r->swapchain_chain, nullptr);
    EXPECT_EQ(r->swapchain_chain->output_format, NIMBRA_TEXTURE_FORMAT_RGBA16F);
    EXPECT_EQ(r->swapchain_format, NIMBRA_TEXTURE_FORMAT_RGBA16F);
}

// Checks the single setters against their ranges, then the resets done by InvalidateHistory and
// ReleaseMissionAssets.
TEST_F(FlightRenderer, TuningSetters)
{
    r = init();
    ASSERT_NE(r, nullptr);
    NimbraSceneSsaoSettings s = {};
    // Nearly every value lies outside its range, so the record read back shows the limits and not
    // the input.
    s.quality = 9;
    s.intensity = 1.5f;
    s.power = 0.05f;
    s.radius_view = -1.0f;
    s.bias_view = -0.5f;
    s.direct = 2.0f;
    s.debug_viz = 1;
    s.min_screen_frac = 0.3f;
    s.max_screen_frac = 0.1f;
    s.sample_jitter = -0.5f;
    VekFlightRenderer_SsaoSet(r, &s);
    NimbraSceneSsaoSettings got = {};
    VekFlightRenderer_SsaoGet(r, &got);
    EXPECT_EQ(got.quality, 2);
    EXPECT_EQ(got.intensity, 1.0f);
    EXPECT_FLOAT_EQ(got.power, 0.1f);
    EXPECT_EQ(got.radius_view, 0.0f);
    EXPECT_EQ(got.bias_view, 0.0f);
    EXPECT_EQ(got.direct, 1.0f);
    EXPECT_EQ(got.min_screen_frac, 0.3f);
    // The maximum may not fall below the minimum, so 0.1 is raised to the 0.3 set as
    // min_screen_frac.
    EXPECT_EQ(got.max_screen_frac, 0.3f);
    EXPECT_EQ(got.sample_jitter, 0.0f);
    EXPECT_TRUE(VekFlightRenderer_SsaoGetDebugViz(r));

    // Each row writes through one setter and reads back through its getter. In-range inputs such
    // as 0.4, 12 and 2.5 are mixed in to show that they pass unchanged.
    const struct {
        void (*set)(VekFlightRenderer*, float);
        float (*get)(const VekFlightRenderer*);
        float in, out;
    } floats[] = {
        {VekFlightRenderer_SsaoSetIntensity, VekFlightRenderer_SsaoGetIntensity, -0.5f, 0.0f},
        {VekFlightRenderer_SsaoSetIntensity, VekFlightRenderer_SsaoGetIntensity, 0.4f, 0.4f},
        {VekFlightRenderer_SsaoSetRadiusView, VekFlightRenderer_SsaoGetRadiusView, -2.0f, 0.0f},
        {VekFlightRenderer_SsaoSetRadiusView, VekFlightRenderer_SsaoGetRadiusView, 12.0f, 12.0f},
        {VekFlightRenderer_SsaoSetBiasView, VekFlightRenderer_SsaoGetBiasView, -2.0f, 0.0f},
        {VekFlightRenderer_SsaoSetPower, VekFlightRenderer_SsaoGetPower, 9.0f, 8.0f},
        {VekFlightRenderer_SsaoSetPower, VekFlightRenderer_SsaoGetPower, 0.0f, 0.1f},
        {VekFlightRenderer_SsaoSetDirect, VekFlightRenderer_SsaoGetDirect, 1.5f, 1.0f},
        {VekFlightRenderer_MbSetShutter, VekFlightRenderer_MbGetShutter, 8.5f, 8.0f},
        {VekFlightRenderer_MbSetShutter, VekFlightRenderer_MbGetShutter, -1.0f, 0.0f},
        {VekFlightRenderer_MbSetShutter, VekFlightRenderer_MbGetShutter, 2.5f, 2.5f},
    };
    for (const auto& f : floats) {
        f.set(r, f.in);
        EXPECT_FLOAT_EQ(f.get(r), f.out) << f.in;
    }
    VekFlightRenderer_SsaoSetQuality(r, 3);
    EXPECT_EQ(VekFlightRenderer_SsaoGetQuality(r), 2);
    VekFlightRenderer_SsaoSetQuality(r, 1);
    EXPECT_EQ(VekFlightRenderer_SsaoGetQuality(r), 1);
    VekFlightRenderer_SsaoSetDebugViz(r, false);
    EXPECT_FALSE(VekFlightRenderer_SsaoGetDebugViz(r));
    VekFlightRenderer_MbSetQuality(r, 7);
    EXPECT_EQ(VekFlightRenderer_MbGetQuality(r), 2);
    VekFlightRenderer_MbSetVelocityViz(r, true);
    VekFlightRenderer_MbSetPauseKeepBlur(r, false);
    VekFlightRenderer_MbSetCameraBlur(r, false);
    EXPECT_TRUE(VekFlightRenderer_MbGetVelocityViz(r));
    EXPECT_FALSE(VekFlightRenderer_MbGetPauseKeepBlur(r));
    EXPECT_FALSE(VekFlightRenderer_MbGetCameraBlur(r));

    // Shadows: the atlas rule and the clamps on the whole record.
    NimbraSceneShadowSettings shadows = settings.shadows;
    // Only these fields are changed from the fixture's settings; the setter has to apply the atlas
    // fallback and the split spacing of the rules tests to the stored record.
    shadows.atlas_size = 3000;
    shadows.cascade_count = 0;
    shadows.split_1 = 0.9995f;
    shadows.split_2 = 0.2f;
    shadows.split_3 = 0.5f;
    VekFlightRenderer_ShadowsSet(r, &shadows);
    NimbraSceneShadowSettings back = {};
    VekFlightRenderer_ShadowsGet(r, &back);
    EXPECT_EQ(back.atlas_size, 4096);
    EXPECT_EQ(back.cascade_count, 1);
    EXPECT_FLOAT_EQ(back.split_1, 0.997f);
    EXPECT_FLOAT_EQ(back.split_2, 0.998f);
    EXPECT_FLOAT_EQ(back.split_3, 0.999f);
    VekFlightRenderer_ShadowsSetDebugCascades(r, true);
    EXPECT_TRUE(VekFlightRenderer_ShadowsDebugCascades(r));
    EXPECT_EQ(r->shadows.debug_cascades, 1);
    VekFlightRenderer_ShadowsSetDebugCascades(r, false);
    EXPECT_FALSE(VekFlightRenderer_ShadowsDebugCascades(r));

    // History and mission assets.
    r->history_valid = 1;
    // Given non-zero values first, so that the reset is visible.
    r->frame_interval_us = 40000;
    r->temporal.reset = 0;
    VekFlightRenderer_InvalidateHistory(r);
    EXPECT_EQ(r->history_valid, 0);
    EXPECT_EQ(r->frame_interval_us, 0u);
    EXPECT_EQ(r->temporal.reset, 1);
    // Counted before the skybox is created, so an equal count after the release proves that the
    // texture was destroyed and not merely forgotten.
    const int64_t before = Nimbra_GpuLiveObjectCount();
    NimbraTextureDesc cube = {4, 4, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED, 1, "sky"};
    r->skybox = Nimbra_CreateTexture(&cube);
    ASSERT_NE(r->skybox, nullptr);
    // These values stand for a loaded mission; each has to return to the idle value it had after
    // Init.
    r->skybox_battle = 3;
    r->warmed_generation = 7;
    r->reload_all = 1;
    r->reload_species = 12;
    r->temporal.reset = 0;
    VekFlightRenderer_ReleaseMissionAssets(r);
    EXPECT_EQ(r->skybox, nullptr);
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before);
    EXPECT_EQ(r->skybox_battle, -1);
    EXPECT_EQ(r->warmed_generation, -1);
    EXPECT_EQ(r->reload_all, 0);
    EXPECT_EQ(r->reload_species, 0xFFFF);
    EXPECT_EQ(r->temporal.reset, 1);
}

// Follows the message line from the HUD to the fraction handed to the present shader, at a target
// height of 48 rows.
TEST_F(FlightRenderer, BloomIsLimitedAboveTheMessageLine)
{
    r = init();
    ASSERT_NE(r, nullptr);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // The line's rows are set through the builder's HUD record and the classic screen height in
    // the snapshot; the limit depends on both.
    VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
    hud->message_line_top = 100;
    hud->message_line_bottom = 120;
    snap->cockpit.classic_height = 200;
    EXPECT_TRUE(VekFlightRenderer_ApplyBloom(r, cmd, snap.get()));
    EXPECT_FLOAT_EQ(r->bloom_valid_fraction, 23.0f / 48.0f);  // 48 / 200 x 99 = 23.76
    float params[4];
    VekFlightRenderer_BloomParams(r, params);
    EXPECT_EQ(params[0], NimbraSceneBloom_Intensity());
    // The two middle values depend only on the target size: 2 / 64 = 0.03125 and 2 / 48 = 0.0417.
    EXPECT_FLOAT_EQ(params[1], 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(params[2], 2.0f / 48.0f);
    EXPECT_FLOAT_EQ(params[3], 23.0f / 48.0f);
    hud->message_line_top = 0;
    EXPECT_TRUE(VekFlightRenderer_ApplyBloom(r, cmd, snap.get()));
    EXPECT_EQ(r->bloom_valid_fraction, 1.0f);
    // Not a flight: nothing done.
    hud->message_line_top = 100;
    snap->scene_kind = VEK_SCENE_FLIGHT_LOADING;
    // The line is valid again, so a flight would give 23 / 48. The call still returns true,
    // because having nothing to do is not a failure.
    EXPECT_TRUE(VekFlightRenderer_ApplyBloom(r, cmd, snap.get()));
    EXPECT_EQ(r->bloom_valid_fraction, 1.0f);
    EXPECT_FALSE(VekFlightRenderer_ApplyBloom(r, nullptr, snap.get()));
    EXPECT_FALSE(VekFlightRenderer_ApplyBloom(r, cmd, nullptr));
    EXPECT_FALSE(VekFlightRenderer_ApplyBloom(nullptr, cmd, snap.get()));
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
}

// Compares the real present path with a plain target cleared to the same colour and drawn through
// the same chain, so no tone-mapped value has to be written into the test.
TEST_F(FlightRenderer, AnEmptySceneIsPresentedInItsClearColour)
{
    r = init();
    ASSERT_NE(r, nullptr);
    // One empty frame of the main scene, as the frame rendering records it.
    const float clear[4] = {0.6f, 0.25f, 0.05f, 1.0f};
    // The three channels differ clearly, so a swapped pair would show in the ordering checks
    // further down.
    NimbraScene_SetClearColor(r->scene, clear);
    VekFlightRenderCamera camera;
    VekRenderMath_BuildCamera(&camera, &snap->camera, 64, 48);
    ASSERT_EQ(NimbraScene_Begin(r->scene, &camera.scene), 1);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(NimbraScene_Render(r->scene, cmd), 1) << Nimbra_CommandBufferFailureText(cmd);
    // The scene is rendered directly here, so the target to present has to be set by hand.
    r->presented = NimbraScene_SceneRt(r->scene);

    // Presented to a texture, and a plain target of the clear colour through the same
    // chain for the reference.
    target = VekTestTarget_Create(64, 48);
    VekTestTarget reference = VekTestTarget_Create(64, 48);
    // It shares the scene's R11G11B10F format, so both sources round the clear colour in the same
    // way.
    const NimbraRenderTargetDesc plain_desc{64, 48, NIMBRA_TEXTURE_FORMAT_R11G11B10F, 1, 0, "plain"};
    NimbraRenderTarget* plain = Nimbra_CreateRenderTarget(&plain_desc);
    ASSERT_NE(plain, nullptr);
    // Created after the scene was rendered, so the first two texture bindings recorded are those
    // of Present.
    VekGpuRecorder rec;
    NimbraRenderPassDesc pd = {};
    pd.color_target = plain;
    pd.clear_color = 1;
    std::memcpy(pd.clear_value, clear, sizeof(clear));
    pd.command_buffer = cmd;
    // A pass without draws is enough, because beginning it clears the target.
    Nimbra_EndRenderPass(Nimbra_BeginRenderPass(&pd));
    // Reset so that the clear colour of the plain target does not carry over into the two present
    // passes.
    pd = NimbraRenderPassDesc{};
    pd.color_target = target.target;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    const float white[4] = {1, 1, 1, 1};
    VekFlightRenderer_Present(r, cmd, pass, white);
    Nimbra_EndRenderPass(pass);
    pd.color_target = reference.target;
    pass = Nimbra_BeginRenderPass(&pd);
    // The reference passes no bloom texture and a valid fraction of 1, which is what a
    // classic-model flight is expected to match.
    NimbraScenePresentChain_Draw(r->offscreen_chain, pass, Nimbra_RenderTargetGetTexture(plain), r->linear_clamp,
                                 nullptr, NimbraSceneBloom_Intensity(), 64, 48, 1.0f, white, 0);
    Nimbra_EndRenderPass(pass);
    ASSERT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    // Both draws go through the chain, but only the one made by Present carries the marker.
    EXPECT_EQ(rec.commands_starting("marker Flight present (tonemap+bloom)").size(), 1u);
    // A classic-model flight is presented without bloom: slot 1 repeats the scene.
    const std::vector<std::string> slots = rec.commands_starting("texture frag");
    ASSERT_GE(slots.size(), 2u);
    // Cutting off the slot number leaves the description of the bound texture, which has to be the
    // same for both slots.
    EXPECT_EQ(slots[0].substr(std::string("texture frag 0").size()),
              slots[1].substr(std::string("texture frag 1").size()));

    const std::vector<uint8_t> px = VekTestTarget_Read(target);
    const std::vector<uint8_t> ref = VekTestTarget_Read(reference);
    EXPECT_FALSE(VekTestTarget_WritePng(target, px, "remaster_flight_renderer_empty").empty());
    ASSERT_EQ(px.size(), (size_t)64 * 48 * 4);
    ASSERT_EQ(ref.size(), px.size());
    // Equality alone would also hold for two blank images; red above green above blue shows that
    // the clear colour really arrived.
    const VekTestPixel first = VekTest_PixelAt(px, 64, 0, 0);
    EXPECT_GT(first.r, first.g);
    EXPECT_GT(first.g, first.b);
    // Samples a grid of 7 rows by 8 columns, 56 pixels, which includes the first and last column.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 9) {
            const VekTestPixel p = VekTest_PixelAt(px, 64, x, y);
            const VekTestPixel q = VekTest_PixelAt(ref, 64, x, y);
            EXPECT_EQ(p.r, q.r) << x << "," << y;
            EXPECT_EQ(p.g, q.g) << x << "," << y;
            EXPECT_EQ(p.b, q.b) << x << "," << y;
        }
    // The fixture releases only target, so the two local targets are destroyed here.
    Nimbra_DestroyRenderTarget(plain);
    VekTestTarget_Destroy(&reference);
}

// The counterpart for a source with scene models, using the swapchain path: the second texture
// slot has to hold the bloom result and no longer repeat the scene.
TEST_F(FlightRenderer, SceneModelFlightsPresentWithBloom)
{
    source.scene_models = true;
    // Has to come before init, which builds the swapchain chain for the format in force at that
    // moment. RGBA8 is also the format init() gives the offscreen chain.
    Nimbra_SetSwapchainFormatOverride(NIMBRA_TEXTURE_FORMAT_RGBA8);
    VekGpuRecorder rec;  // names the targets
    r = init();
    ASSERT_NE(r, nullptr);
    target = VekTestTarget_Create(64, 48);
    // Drops everything recorded during init, so that the bindings below come from the present
    // alone.
    rec.clear();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc pd = {};
    pd.color_target = target.target;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    VekFlightRenderer_PresentSwapchain(r, cmd, pass);  // the faked swapchain chain draws too
    Nimbra_EndRenderPass(pass);
    EXPECT_TRUE(Nimbra_CommandBufferFailed(cmd) == 0);
    // Cancelled and never submitted, because the test looks only at recorded commands and not at
    // pixels.
    Nimbra_CancelCommandBuffer(cmd);
    const std::vector<std::string> slots = rec.commands_starting("texture frag");
    ASSERT_GE(slots.size(), 2u);
    EXPECT_EQ(slots[0].rfind("texture frag 0 scene.color ", 0), 0u) << slots[0];
    EXPECT_EQ(slots[1].rfind("texture frag 1 bloom.level0 ", 0), 0u) << slots[1];
    EXPECT_TRUE(rec.commands_starting("marker").empty());  // only the offscreen present marks
    // Has to be an ASSERT, since back() on an empty list is undefined.
    ASSERT_FALSE(rec.uniforms().empty());
    float intensity;
    // The bloom intensity is the first float of the last uniform block pushed, so moving it within
    // that block breaks this check.
    std::memcpy(&intensity, rec.uniforms().back().data(), 4);
    EXPECT_EQ(intensity, NimbraSceneBloom_Intensity());
}

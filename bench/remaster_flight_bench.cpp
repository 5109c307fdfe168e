// Wall time of one remastered flight frame of the battle-120 scenario at 1280 x 720:
// frame preparation (camera, motion history, stars, shadows, billboards, converted-model
// instances, point lights, the classic mesh tables and the 512 x 384 target display),
// the flight scene's passes with bloom, and the tonemapped present into the window's
// swapchain (VekFlightRenderer_PresentSwapchain). Against, in the same run and window,
// the scene demo's flight frame (about seven clear-and-presents) and a plain
// clear-and-present. The snapshot is the harness's flight at frame 150 with scene
// models from the synthetic OPT craft (vek98) or the classic models (vek95); one frame
// is in flight, as in the game. Arguments of the flight frame: source (0 vek95, 1
// vek98), SSAO, shadows, motion blur (the variants show what each part costs).
//
// Needs a display and a Vulkan driver, e.g.:
//   Xvfb :9 -screen 0 1920x1080x24 &
//   DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json build/release/bin/remaster_flight_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/support/remaster_probe.h"
#include "remaster/flight/vek_flight_frame.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "scene/scene3d.h"
#include "scene/support/scene_demo.h"
#include "services/vek_snapshot.h"

namespace {

const int32_t kWidth = 1280, kHeight = 720;
const int32_t kTickUs = 14286;

bool platform_up(void)
{
    static int s_state = 0; // 0 not tried, 1 up, -1 failed
    if (s_state == 0) {
        NimbraInitDesc desc = {};
        desc.organisation = "vek-bench";
        desc.application = "remaster-flight";
        desc.app_resource_dir = "resources";
        desc.app_shader_dir = "shaders";
        desc.window_width = kWidth;
        desc.window_height = kHeight;
        desc.logical_width = kWidth;
        desc.logical_height = kHeight;
        desc.presentation_mode = NIMBRA_PRESENTATION_KEEP_ASPECT;
        desc.clear_color_set = 1;
        desc.clear_color[3] = 1.0f;
        s_state = Nimbra_Init(&desc) ? 1 : -1;
        if (s_state == 1) std::atexit(Nimbra_Shutdown);
    }
    return s_state == 1;
}

// One frame into the swapchain: acquire, record, submit (which presents).
template <typename Record>
bool present_frame(Record record)
{
    if (!Nimbra_WaitForSwapchainSlot()) return false;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) return false;
    NimbraRenderTarget* target = nullptr;
    uint32_t w = 0, h = 0;
    if (!Nimbra_AcquireSwapchainTarget(cmd, &target, &w, &h) || !target || !record(cmd, target, (int32_t)w, (int32_t)h)) {
        Nimbra_CancelCommandBuffer(cmd);
        return false;
    }
    return Nimbra_SubmitCommandBuffer(cmd) != 0;
}

NimbraRenderPass* begin_pass(NimbraCommandBuffer* cmd, NimbraRenderTarget* target, const char* label)
{
    NimbraRenderPassDesc pd = {};
    pd.color_target = target;
    pd.clear_color = 1;
    pd.clear_value[3] = 1.0f;
    pd.command_buffer = cmd;
    pd.label = label;
    return Nimbra_BeginRenderPass(&pd);
}

void clear_and_present(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    auto clear = [](NimbraCommandBuffer* cmd, NimbraRenderTarget* target, int32_t, int32_t) {
        NimbraRenderPass* pass = begin_pass(cmd, target, "Clear");
        if (!pass) return false;
        Nimbra_EndRenderPass(pass);
        return true;
    };
    for (auto _ : state) {
        if (!present_frame(clear)) {
            state.SkipWithError("clear-and-present failed");
            break;
        }
    }
    Nimbra_WaitForGpuIdle();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(clear_and_present)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void scene_flight_frame(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    VekSceneDemoOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.output_format = (int32_t)Nimbra_SwapchainFormat();
    VekSceneDemo demo;
    std::string error;
    if (!VekSceneDemo_Create(&demo, options, &error)) {
        state.SkipWithError(error.c_str());
        VekSceneDemo_Destroy(&demo);
        return;
    }
    auto frame = [&](NimbraCommandBuffer* cmd, NimbraRenderTarget* target, int32_t w, int32_t h) {
        return VekSceneDemo_Record(&demo, cmd, target, w, h, &error);
    };
    if (!present_frame(frame)) {
        state.SkipWithError(("the first frame failed: " + error).c_str());
        VekSceneDemo_Destroy(&demo);
        return;
    }
    for (auto _ : state) {
        if (!present_frame(frame)) {
            state.SkipWithError(("the frame failed: " + error).c_str());
            break;
        }
    }
    Nimbra_WaitForGpuIdle();
    VekSceneDemo_Destroy(&demo);
    NimbraSceneInternal_ReleaseWhiteTextures();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(scene_flight_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void remaster_flight_frame(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    VekRemasterProbeRenderer probe;
    std::unique_ptr<VekSnapshot> snapshot;
    uint64_t now = 0;
    auto frame = [&](NimbraCommandBuffer* cmd, NimbraRenderTarget* target, int32_t, int32_t) {
        VekFlightRenderer* r = probe.renderer;
        now += kTickUs;
        if (!VekFlightRenderer_PrepareFrame(r, cmd, snapshot.get(), snapshot.get(), kTickUs, now, false) ||
            !VekFlightRenderer_RenderFrame(r, cmd))
            return false;
        NimbraRenderPass* pass = begin_pass(cmd, target, "Flight swapchain present");
        if (!pass) return false;
        VekFlightRenderer_PresentSwapchain(r, cmd, pass);
        Nimbra_EndRenderPass(pass);
        return true;
    };
    std::string error;
    // Everything runs while the flight is there: the mission's assets are warmed by the
    // first frame, then the frame is measured on the same snapshot.
    const int32_t source = state.range(0) ? VEK_TEST_SOURCE_VEK98 : VEK_TEST_SOURCE_VEK95;
    const bool ok = VekRemasterProbe_AtFrame(
        "battle-120", 160, 150,
        [&](const VekSnapshot* s, std::string* why) {
            snapshot = VekRemasterProbe_CopySnapshot(s);
            if (!VekRemasterProbe_CreateRenderer(&probe, snapshot.get(), source, kWidth, kHeight,
                                                 (int32_t)Nimbra_SwapchainFormat(), why))
                return false;
            VekFlightRenderer* r = probe.renderer;
            VekFlightRenderer_SsaoSetQuality(r, state.range(1) ? 1 : 0);
            NimbraSceneShadowSettings shadows;
            VekFlightRenderer_ShadowsGet(r, &shadows);
            shadows.mode = state.range(2) ? 1 : 0;
            VekFlightRenderer_ShadowsSet(r, &shadows);
            VekFlightRenderer_MbSetQuality(r, state.range(3) ? 1 : 0);
            if (!present_frame(frame)) {
                *why = "the first frame failed";
                return false;
            }
            for (auto _ : state) {
                if (!present_frame(frame)) {
                    *why = "the frame failed";
                    break;
                }
            }
            Nimbra_WaitForGpuIdle();
            VekFlightRenderer_Shutdown(probe.renderer);
            probe.renderer = nullptr;
            return why->empty();
        },
        &error);
    if (!ok) state.SkipWithError(error.c_str());
    NimbraSceneInternal_ReleaseWhiteTextures();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(remaster_flight_frame)
    ->Args({1, 1, 1, 1})
    ->Args({1, 0, 1, 1})
    ->Args({1, 1, 0, 1})
    ->Args({1, 1, 1, 0})
    ->Args({1, 0, 0, 0})
    ->Args({0, 1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

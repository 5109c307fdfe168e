// Wall time of the scene demo's flight frame at 1280 x 720 (the synthetic craft under a
// sun with cascaded shadows and 20 point lights, SSAO, the PBR prepass and forward
// pass, bloom and the present chain) into the window's swapchain, against a plain
// clear-and-present of the same window in the same run. One frame is in flight, as
// in the game. Arguments: SSAO on, shadows on, point lights (the other variants show
// what each part costs; 16 lights or fewer need no cluster build).
//
// Needs a display and a Vulkan driver, e.g.:
//   Xvfb :9 -screen 0 1920x1080x24 &
//   DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json build/release/bin/scene_frame_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d.h"
#include "scene/support/scene_demo.h"

namespace {

const int32_t kWidth = 1280, kHeight = 720;

bool platform_up(void)
{
    static int s_state = 0; // 0 not tried, 1 up, -1 failed
    if (s_state == 0) {
        NimbraInitDesc desc = {};
        desc.organisation = "vek-bench";
        desc.application = "scene-frame";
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

void clear_and_present(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    auto clear = [](NimbraCommandBuffer* cmd, NimbraRenderTarget* target, int32_t, int32_t) {
        NimbraRenderPassDesc pd = {};
        pd.color_target = target;
        pd.clear_color = 1;
        pd.clear_value[3] = 1.0f;
        pd.command_buffer = cmd;
        pd.label = "Clear";
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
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
    options.ssao = state.range(0) != 0;
    options.shadows = state.range(1) != 0;
    options.lights = (int32_t)state.range(2);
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
    // The first frame makes the pipelines and targets.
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
BENCHMARK(scene_flight_frame)
    ->Args({1, 1, 20})
    ->Args({0, 1, 20})
    ->Args({1, 0, 20})
    ->Args({0, 0, 20})
    ->Args({0, 0, 16})
    ->Args({0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

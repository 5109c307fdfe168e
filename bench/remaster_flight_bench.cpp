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
// remaster_2d_opening_frame: the remaster's 2D scene layer redrawn on the opening's
// title crawl and presented, against the same clear-and-present.
//
// The remaster front's flight paths on the same snapshot and window: a display frame
// that shows the last flight picture again (one texture layer and the present; to be
// held within 1.5 x the clear-and-present) and one that records the flight again for
// a new flight frame (within the bare flight frame of the same source and settings
// plus 10 %).
//
// Resident memory over whole battles (one iteration each, minutes on the CPU driver):
// front_flight_memory draws every flight frame of a 2,000-frame battle through the front
// at 320 x 240 and gives the resident memory at frame 500, at the end and the growth
// per frame between; flight_memory_baseline is the same battle flown with nothing
// drawn. Run them alone with --benchmark_filter=memory.
//
// Window resizes in flight (one iteration each, seconds to minutes on the CPU driver):
// front_flight_resize_memory resizes the window before each of 200 front frames over
// the battle at frame 150 and gives the live heap and the resident memory before the
// first resize, after the 20th and at the end, and the growth per resize between. Run
// them alone with --benchmark_filter=resize.
//
// Frame times over whole battles (one iteration each, a minute or two apiece on the CPU
// driver): flight_frame_times draws every flight frame of a 2,000-frame battle with the
// probe's flight renderer at 320 x 240, one case per battle and model source, and gives
// the slowest and the median frame's wall time (recording to the GPU's idle) and their
// ratio; the first frame, which uploads the mission's models and makes the pipelines,
// is given apart, with the resident memory after it and at the end.
// flight_frame_times_cold_cache runs each case again in a process of its own with the
// driver's shader cache empty. Run them alone with --benchmark_filter=frame_times.
//
// Needs a display and a Vulkan driver, e.g.:
//   Xvfb :9 -screen 0 1920x1080x24 &
//   DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json build/release/bin/remaster_flight_bench
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_window.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/support/frontend_snapshot.h"
#include "remaster/vek_remaster_2d.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/remaster_probe.h"
#include "remaster/flight/vek_flight_frame.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/support/cockpit_install.h"
#include "remaster/vek_remaster.h"
#include "remaster/vek_remaster_host.h"
#include "platform/nimbra_present.h"
#include "support/heap_meter.h"
#include "support/temp_dir.h"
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

// The front's layout: the whole window at its own size.
bool front_layout(VekRemasterLayout* out)
{
    *out = VekRemasterLayout{};
    out->logical = {0, 0, kWidth, kHeight};
    out->modern = {0, 0, kWidth, kHeight};
    out->classic = {0, 0, kWidth, kHeight};
    out->render_width = kWidth;
    out->render_height = kHeight;
    out->generation = 1;
    return true;
}

// Runs the front over the harness's flight at frame 150 with the VEK98 source and the
// bare frame's {1, 1, 1, 1} settings; `record` bumps the flight frame every time.
void front_flight_frame(benchmark::State& state, bool record)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    const VekRemasterHost host = {front_layout, nullptr, nullptr};
    VekRemasterHost_Install(&host);
    std::string error;
    const bool ok = VekRemasterProbe_AtFrame(
        "battle-120", 160, 150,
        [&](const VekSnapshot* s, std::string* why) {
            std::unique_ptr<VekSnapshot> snapshot = VekRemasterProbe_CopySnapshot(s);
            VekTestFlightInstall install;
            const std::vector<uint16_t> models(s->model_species, s->model_species + s->counts[VEK_SNAPSHOT_MODEL_SPECIES]);
            const std::vector<uint16_t> sprites(s->sprite_species,
                                                s->sprite_species + s->counts[VEK_SNAPSHOT_SPRITE_SPECIES]);
            if (!VekTestFlightInstall_Create(&install, models, sprites, why)) return false;
            // The classic cockpit files the cockpit renderer reads on an original source.
            VekTestCockpit_WriteClassic(*install.tmp98);
            VekRemasterDesc desc = {};
            desc.frontend_asset_group = "vek95";
            desc.flight_source = VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_VEK98);
            desc.render = VekTestFlight_RenderSettings();
            desc.render.ssao.quality = 1;
            desc.render.shadows.mode = 1;
            desc.render.motion_blur_quality = 1;
            desc.pbr = VekTestFlight_Pbr();
            desc.point_lights = VekTestFlight_PointLights();
            desc.video.msaa_samples = 1;
            desc.video.shadows_atlas_size = desc.render.shadows.atlas_size;
            desc.video.ssao_quality = 1;
            desc.video.shadows_mode = 1;
            desc.video.motion_blur_quality = 1;
            desc.video.temporal_upscaling_mode = desc.render.temporal_mode;
            NimbraCommandBuffer* startup = Nimbra_AcquireCommandBuffer();
            if (!startup || !VekRemaster_Init(startup, &desc)) {
                if (startup) Nimbra_CancelCommandBuffer(startup);
                VekRemaster_Shutdown();
                *why = "the remaster front did not start";
                return false;
            }
            Nimbra_SubmitCommandBuffer(startup);
            auto frame = [&]() {
                if (!Nimbra_WaitForPresentationSlot()) return false;
                Nimbra_ClearRenderSubmissions();
                if (record) {
                    // A new flight frame: recorded and drawn straight into the swapchain,
                    // as the bare frame is.
                    snapshot->flight_frame++;
                    if (!VekRemaster_Frame(snapshot.get(), kTickUs, false)) return false;
                } else {
                    // The same picture again as a texture layer: the ramp is held just below
                    // whole (no time passes for it), which rules out the direct path.
                    const_cast<VekRemaster*>(VekRemaster_State())->ramp.value = 0.999f;
                    if (!VekRemaster_Frame(snapshot.get(), 0, false)) return false;
                }
                return Nimbra_Present() != 0;
            };
            if (!frame()) {
                *why = "the first front frame failed";
            } else {
                for (auto _ : state) {
                    if (!frame()) {
                        *why = "a front frame failed";
                        break;
                    }
                }
            }
            Nimbra_WaitForGpuIdle();
            state.counters["recordings"] = (double)VekRemaster_State()->flight_recordings;
            VekRemaster_Shutdown();
            return why->empty();
        },
        &error);
    VekRemasterHost_Install(nullptr);
    if (!ok) state.SkipWithError(error.c_str());
    NimbraSceneInternal_ReleaseWhiteTextures();
    state.SetItemsProcessed(state.iterations());
}

void front_repeated_flight_frame(benchmark::State& state) { front_flight_frame(state, false); }
BENCHMARK(front_repeated_flight_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void front_rerecorded_flight_frame(benchmark::State& state) { front_flight_frame(state, true); }
BENCHMARK(front_rerecorded_flight_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// --- Resident memory over a whole battle -----------------------------------------------------

// VmRSS of /proc/self/status in kilobytes; -1 when it cannot be read.
long long resident_kb(void)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

const int32_t kMemoryFrames = 2000, kMemoryFrom = 500;
const int32_t kMemoryWidth = 320, kMemoryHeight = 240;

// The whole window, the flight drawn at 320 x 240 (a 2,000-frame battle stays a matter
// of minutes on the CPU driver).
bool memory_layout(VekRemasterLayout* out)
{
    front_layout(out);
    out->render_width = kMemoryWidth;
    out->render_height = kMemoryHeight;
    return true;
}

// The counters of a battle's resident memory: at the first flight frame from harness
// frame 500, at the last, and the growth between them per harness frame.
void memory_counters(benchmark::State& state, long long at_from, int32_t from, long long at_end, int32_t end)
{
    state.counters["rss_kb_from_500"] = (double)at_from;
    state.counters["rss_kb_at_end"] = (double)at_end;
    state.counters["kb_per_frame"] = end > from ? (double)(at_end - at_from) / (double)(end - from) : 0.0;
}

// Baseline: the battle flown by the harness with its snapshots taken, nothing drawn.
void flight_memory_baseline(benchmark::State& state)
{
    const char* scenario = state.range(0) ? "first-battle" : "battle-120";
    for (auto _ : state) {
        long long at_from = -1, at_end = -1;
        int32_t from = 0, end = 0;
        std::string error;
        const bool ok = VekRemasterProbe_FromFrame(
            scenario, kMemoryFrames, 0,
            [&](int32_t frame, const VekSnapshot*, std::string*) {
                if (at_from < 0 && frame >= kMemoryFrom) {
                    at_from = resident_kb();
                    from = frame;
                }
                at_end = resident_kb();
                end = frame;
                return true;
            },
            &error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        memory_counters(state, at_from, from, at_end, end);
    }
}
BENCHMARK(flight_memory_baseline)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Starts the remaster front over the synthetic installations of the snapshot's species
// with the flight asset source and the tests' flight settings (the classic cockpit
// files on the VEK98 installation); false with the reason.
bool start_front(const VekSnapshot* s, int32_t source, std::unique_ptr<VekTestFlightInstall>* install,
                 std::string* why)
{
    install->reset(new VekTestFlightInstall());
    const std::vector<uint16_t> models(s->model_species, s->model_species + s->counts[VEK_SNAPSHOT_MODEL_SPECIES]);
    const std::vector<uint16_t> sprites(s->sprite_species, s->sprite_species + s->counts[VEK_SNAPSHOT_SPRITE_SPECIES]);
    if (!VekTestFlightInstall_Create(install->get(), models, sprites, why)) return false;
    VekTestCockpit_WriteClassic(*(*install)->tmp98);
    VekRemasterDesc desc = {};
    desc.frontend_asset_group = "vek95";
    desc.flight_source = VekTestFlightInstall_Source(install->get(), source);
    desc.render = VekTestFlight_RenderSettings();
    desc.pbr = VekTestFlight_Pbr();
    desc.point_lights = VekTestFlight_PointLights();
    desc.video.msaa_samples = 1;
    desc.video.shadows_atlas_size = desc.render.shadows.atlas_size;
    desc.video.ssao_quality = desc.render.ssao.quality;
    desc.video.shadows_mode = desc.render.shadows.mode;
    desc.video.motion_blur_quality = desc.render.motion_blur_quality;
    desc.video.temporal_upscaling_mode = desc.render.temporal_mode;
    NimbraCommandBuffer* startup = Nimbra_AcquireCommandBuffer();
    if (!startup || !VekRemaster_Init(startup, &desc)) {
        if (startup) Nimbra_CancelCommandBuffer(startup);
        *why = "the remaster front did not start";
        return false;
    }
    Nimbra_SubmitCommandBuffer(startup);
    return true;
}

// The front's remastered flight (VekRemaster_Frame into the window and presented, as
// the program draws it) over every flight frame of a 2,000-frame battle: battle-120 or
// the first battle, with the classic models (vek95) or the scene models from OPT craft
// (vek98). The resident memory should stay flat from frame 500 on, as the baseline's.
void front_flight_memory(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    const char* scenario = state.range(0) ? "first-battle" : "battle-120";
    const int32_t source = state.range(1) ? VEK_TEST_SOURCE_VEK98 : VEK_TEST_SOURCE_VEK95;
    const VekRemasterHost host = {memory_layout, nullptr, nullptr};
    VekRemasterHost_Install(&host);
    for (auto _ : state) {
        std::unique_ptr<VekTestFlightInstall> install;
        bool started = false;
        long long at_from = -1, at_end = -1;
        int32_t from = 0, end = 0;
        std::string error;
        const bool ok = VekRemasterProbe_FromFrame(
            scenario, kMemoryFrames, 0,
            [&](int32_t frame, const VekSnapshot* s, std::string* why) {
                if (!started) {
                    started = true;
                    if (!start_front(s, source, &install, why)) return false;
                }
                if (!Nimbra_WaitForPresentationSlot()) return *why = "no presentation slot", false;
                Nimbra_ClearRenderSubmissions();
                if (!VekRemaster_Frame(s, kTickUs, false) || !Nimbra_Present()) {
                    *why = "a front frame failed at harness frame " + std::to_string(frame);
                    return false;
                }
                if (at_from < 0 && frame >= kMemoryFrom) {
                    at_from = resident_kb();
                    from = frame;
                }
                at_end = resident_kb();
                end = frame;
                return true;
            },
            &error);
        Nimbra_WaitForGpuIdle();
        state.counters["recordings"] = started ? (double)VekRemaster_State()->flight_recordings : 0.0;
        VekRemaster_Shutdown();
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        memory_counters(state, at_from, from, at_end, end);
    }
    VekRemasterHost_Install(nullptr);
    NimbraSceneInternal_ReleaseWhiteTextures();
}
BENCHMARK(front_flight_memory)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// --- Window resizes in flight ----------------------------------------------------------------

const int32_t kResizes = 200, kResizesFrom = 20;
// The window's sizes in turn (all of a 16:9 window, as a user drags its corner).
const int32_t kResizeSizes[5][2] = {{640, 360}, {672, 378}, {704, 396}, {736, 414}, {768, 432}};
int32_t s_resize_width = kResizeSizes[0][0], s_resize_height = kResizeSizes[0][1];
uint32_t s_resize_generation = 1;

// The whole window at its size of the moment, a new layout with each size.
bool resize_layout(VekRemasterLayout* out)
{
    front_layout(out);
    out->logical = {0, 0, s_resize_width, s_resize_height};
    out->modern = out->logical;
    out->classic = out->logical;
    out->render_width = s_resize_width;
    out->render_height = s_resize_height;
    out->generation = s_resize_generation;
    return true;
}

// The front's remastered flight (battle-120 at harness frame 150, one snapshot whose
// flight frame goes on) while the window is resized before every frame, 200 times: each
// resize remakes the swapchain, the flight renderer's sized scene and the flight layer's
// target. Counters: the live heap (the C library's count of its blocks) after resize 20
// and at the end, the resident memory before the first resize, after resize 20 and at
// the end, the growth of both per resize from resize 20, and the wall time of a
// resize's frame. Arguments: source (0 vek95, 1 vek98).
void front_flight_resize_memory(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    const int32_t source = state.range(0) ? VEK_TEST_SOURCE_VEK98 : VEK_TEST_SOURCE_VEK95;
    const VekRemasterHost host = {resize_layout, nullptr, nullptr};
    VekRemasterHost_Install(&host);
    for (auto _ : state) {
        std::unique_ptr<VekTestFlightInstall> install;
        long long rss_before = -1, heap_from = -1, heap_end = -1, rss_from = -1, rss_end = -1;
        double seconds = 0.0;
        std::string error;
        const bool ok = VekRemasterProbe_AtFrame(
            "battle-120", 160, 150,
            [&](const VekSnapshot* s, std::string* why) {
                std::unique_ptr<VekSnapshot> snapshot = VekRemasterProbe_CopySnapshot(s);
                if (!start_front(snapshot.get(), source, &install, why)) return false;
                auto frame = [&]() {
                    if (!Nimbra_WaitForPresentationSlot()) return false;
                    Nimbra_ClearRenderSubmissions();
                    snapshot->flight_frame++;
                    return VekRemaster_Frame(snapshot.get(), kTickUs, false) && Nimbra_Present() != 0;
                };
                std::chrono::steady_clock::time_point from;
                for (int32_t i = 0; i <= kResizes && why->empty(); ++i) {
                    if (i > 0) {
                        s_resize_width = kResizeSizes[i % 5][0];
                        s_resize_height = kResizeSizes[i % 5][1];
                        s_resize_generation++;
                        SDL_SetWindowSize(Nimbra_MainWindow(), s_resize_width, s_resize_height);
                        Nimbra_PumpEvents();
                    }
                    if (!frame()) *why = "a front frame failed after resize " + std::to_string(i);
                    if (i == 0) {
                        Nimbra_WaitForGpuIdle();
                        rss_before = VekHeapMeter_ResidentKilobytes();
                    }
                    if (i == kResizesFrom) {
                        Nimbra_WaitForGpuIdle();
                        heap_from = VekHeapMeter_AllocatorBytes();
                        rss_from = VekHeapMeter_ResidentKilobytes();
                        from = std::chrono::steady_clock::now();
                    }
                }
                Nimbra_WaitForGpuIdle();
                heap_end = VekHeapMeter_AllocatorBytes();
                rss_end = VekHeapMeter_ResidentKilobytes();
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
                VekRemaster_Shutdown();
                return why->empty();
            },
            &error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double resizes = (double)(kResizes - kResizesFrom);
        state.counters["heap_kb_from_20"] = (double)heap_from / 1024.0;
        state.counters["heap_kb_at_end"] = (double)heap_end / 1024.0;
        state.counters["heap_bytes_per_resize"] = (double)(heap_end - heap_from) / resizes;
        state.counters["rss_kb_before"] = (double)rss_before;
        state.counters["rss_kb_from_20"] = (double)rss_from;
        state.counters["rss_kb_at_end"] = (double)rss_end;
        state.counters["rss_kb_per_resize"] = (double)(rss_end - rss_from) / resizes;
        state.counters["ms_per_resize"] = seconds * 1000.0 / resizes;
    }
    s_resize_width = kResizeSizes[0][0];
    s_resize_height = kResizeSizes[0][1];
    SDL_SetWindowSize(Nimbra_MainWindow(), kWidth, kHeight);
    Nimbra_PumpEvents();
    VekRemasterHost_Install(nullptr);
    NimbraSceneInternal_ReleaseWhiteTextures();
}
BENCHMARK(front_flight_resize_memory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- Frame times over a whole battle ---------------------------------------------------------

// Every flight frame of a 2,000-frame battle (battle-120 or the first battle) drawn with
// one model source (vek95 classic models, vek98 scene models from OPT craft, the
// remastered catalog) at 320 x 240: the slowest frame after the first and the median,
// in milliseconds, their ratio and the harness frame of the slowest; the first frame
// (the mission's warm-up: its models, sprites and every pipeline the flight can need)
// and the resident memory after it and at the end, in kilobytes. A frame that stalls (a
// draw the driver needs seconds or minutes for, or code it compiles for a pipeline first
// drawn with) stands out as a ratio of tens or more. The driver's own shader cache is
// as the user has it (filled by earlier runs); flight_frame_times_cold_cache below runs
// the same with it empty.
void flight_frame_times(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    static const int32_t kSources[3] = {VEK_TEST_SOURCE_VEK95, VEK_TEST_SOURCE_VEK98, VEK_TEST_SOURCE_REMASTERED};
    for (auto _ : state) {
        VekRemasterProbeOptions options;
        options.scenario = state.range(0) ? "first-battle" : "battle-120";
        options.frames = kMemoryFrames;
        options.source = kSources[state.range(1)];
        options.width = kMemoryWidth;
        options.height = kMemoryHeight;
        std::vector<double> ms;
        int32_t slowest_frame = 0;
        double slowest = 0.0, first = -1.0;
        long long loaded_kb = -1;
        options.on_frame = [&](const VekRemasterProbeFrame& f) {
            const double t = f.seconds * 1000.0;
            if (first < 0.0) {
                first = t;
                loaded_kb = resident_kb();
                return;
            }
            ms.push_back(t);
            if (t > slowest) slowest = t, slowest_frame = f.frame;
        };
        const VekRemasterProbeResult result = VekRemasterProbe_Run(options);
        if (!result.ok || ms.empty()) {
            state.SkipWithError(result.ok ? "the battle drew one frame or none" : result.error.c_str());
            break;
        }
        std::vector<double> sorted = ms;
        std::nth_element(sorted.begin(), sorted.begin() + (long)(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        state.counters["frames"] = (double)(ms.size() + 1);
        state.counters["first_ms"] = first;
        state.counters["rss_first_kb"] = (double)loaded_kb;
        state.counters["rss_end_kb"] = (double)resident_kb();
        state.counters["median_ms"] = median;
        state.counters["slowest_ms"] = slowest;
        state.counters["slowest_frame"] = (double)slowest_frame;
        state.counters["slowest_over_median"] = median > 0.0 ? slowest / median : 0.0;
    }
    NimbraSceneInternal_ReleaseWhiteTextures();
}
BENCHMARK(flight_frame_times)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"first_battle", "source"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The counter `name` of the JSON benchmark report `json`, -1 when it is not there.
double json_counter(const std::string& json, const char* name)
{
    const std::string key = std::string("\"") + name + "\": ";
    const size_t at = json.find(key);
    return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + key.size());
}

// flight_frame_times with the driver's own shader cache empty, as a new player has it:
// each case runs the same case of this program in a process of its own, started with
// MESA_SHADER_CACHE_DISABLE=true (the CPU driver reads it when it starts), and gives its
// figures. Every pipeline's code is then compiled where it is first drawn with: in the
// mission warm-up, or in the flight frame that first needs it.
void flight_frame_times_cold_cache(benchmark::State& state)
{
    char self[1024];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        state.SkipWithError("no path of this program");
        return;
    }
    self[n] = '\0';
    for (auto _ : state) {
        char filter[128];
        std::snprintf(filter, sizeof filter, "^flight_frame_times/first_battle:%d/source:%d/", (int)state.range(0),
                      (int)state.range(1));
        const std::string cmd = std::string("MESA_SHADER_CACHE_DISABLE=true '") + self + "' --benchmark_filter='" +
                                filter + "' --benchmark_format=json 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        std::string json;
        char buffer[4096];
        size_t got = 0;
        while (p && (got = fread(buffer, 1, sizeof buffer, p)) > 0) json.append(buffer, got);
        const int status = p ? pclose(p) : -1;
        if (status != 0 || json_counter(json, "frames") <= 0.0) {
            state.SkipWithError(("the case did not run: " + cmd).c_str());
            break;
        }
        for (const char* name : {"frames", "first_ms", "median_ms", "slowest_ms", "slowest_frame",
                                 "slowest_over_median", "rss_first_kb", "rss_end_kb"})
            state.counters[name] = json_counter(json, name);
    }
}
BENCHMARK(flight_frame_times_cold_cache)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"first_battle", "source"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The remaster's 2D scene layer on the opening's title crawl: every iteration redraws
// the 2D target from a synthetic opening snapshot (18 crawl lines of a synthetic font,
// the scene clock one step on), submits the 2D layer over the window and presents it
// (Nimbra_Present). Against clear_and_present in the same run and window; the design
// asks for at most 3x.
void remaster_2d_opening_frame(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    VekScene2dTextRenderer* text = cmd ? VekScene2dTextRenderer_Init(cmd, 2, nullptr) : nullptr;
    std::vector<VekScene2dTestGlyph> glyphs;
    for (int c = 33; c < 127; ++c)
        glyphs.push_back({(uint8_t)c, (uint16_t)((c - 33) % 24 * 10), (uint16_t)((c - 33) / 24 * 16), 8, 14, 10});
    glyphs.push_back({' ', 0, 0, 0, 0, 10});
    VekScene2dTestFontPage page;
    VekScene2dTest_MakeFontPage(&page, glyphs, 16);
    bool ok = text && VekScene2dTextRenderer_LoadFontRgba8(text, cmd, 4, &page.desc) == 1 &&
              VekRemaster2d_InitTarget(cmd, kWidth, kHeight, 1) && VekRemaster2d_InitScenes(cmd, nullptr, "", text);
    if (cmd) ok = Nimbra_SubmitCommandBuffer(cmd) && ok;
    if (!ok) {
        state.SkipWithError("the 2D scene layer cannot start");
        VekRemaster2d_Shutdown();
        VekScene2dTextRenderer_Shutdown(text);
        return;
    }
    VekScene2dTextRenderer_SetCrawlTint(text, 1, 1.0f, 0.85f, 0.4f);
    VekRemaster2dView view = {};
    view.has_layout = 1;
    view.modern_width = view.classic_width = view.render_width = kWidth;
    view.modern_height = view.classic_height = view.render_height = kHeight;
    view.generation = 1;
    VekRemaster2d_SetView(&view);
    std::unique_ptr<VekSnapshot> snapshot = VekTestFrontend_Create();
    VekTestFrontend_SetFilm(snapshot.get(), "TITLE", "title");
    snapshot->redraw_model = 1;
    for (int i = 0; i < 18; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "LINE %d OF THE OPENING TEXT", i);
        VekTestFrontend_AddCrawlLine(snapshot.get(), line, 230.0f + 12.0f * (float)i, 2, 1);
    }
    snapshot->view_frame = 150;
    for (auto _ : state) {
        snapshot->frame_progress = snapshot->frame_progress >= 0.9f ? 0.0f : snapshot->frame_progress + 0.1f;
        Nimbra_ClearRenderSubmissions();
        if (!VekRemaster_RenderScene2dTarget(snapshot.get(), true, false) ||
            !VekRemaster2d_SubmitSceneLayer(snapshot.get(), 1.0f) || !Nimbra_Present()) {
            state.SkipWithError("the 2D frame failed");
            break;
        }
    }
    Nimbra_WaitForGpuIdle();
    Nimbra_ClearRenderSubmissions();
    VekRemaster2d_Shutdown();
    VekScene2dTextRenderer_Shutdown(text);
    NimbraSceneInternal_ReleaseWhiteTextures();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(remaster_2d_opening_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

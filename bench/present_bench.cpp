// CPU cost of presenting: one iteration is one display frame (frame begin, one
// indexed pixel frame whose generation changes every frame, so the palette
// conversion, the upload and the composition all run, then the present), for a
// 320 x 200 and a 640 x 480 picture; and the frame begin alone with an empty event
// queue; and, for comparison, the picture composed into a render target without
// the swapchain. "CPU" is the main thread's time; the GPU work of the CPU driver runs on
// its own threads and shows only in the wall time.
//
// Needs a display and a Vulkan driver, e.g.:
//   Xvfb :9 &
//   DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json build/release/bin/present_bench
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace {

// The platform as the application starts it, once for the whole run.
bool platform_up(void)
{
    static int s_state = 0; // 0 not tried, 1 up, -1 failed
    if (s_state == 0) {
        NimbraInitDesc desc = {};
        desc.organisation = "vek-bench";
        desc.application = "present";
        desc.app_resource_dir = "resources";
        desc.app_shader_dir = "shaders";
        desc.window_width = 1280;
        desc.window_height = 720;
        desc.logical_width = 1440;
        desc.logical_height = 1080;
        desc.presentation_mode = NIMBRA_PRESENTATION_KEEP_ASPECT;
        desc.clear_color_set = 1;
        desc.clear_color[3] = 1.0f;
        s_state = Nimbra_Init(&desc) ? 1 : -1;
        if (s_state == 1) std::atexit(Nimbra_Shutdown);
    }
    return s_state == 1;
}

// An indexed test picture of w x h with its palette.
struct IndexedPicture {
    std::vector<uint8_t> pixels;
    uint8_t palette[256 * 4];
    NimbraPixelFrame frame;
    IndexedPicture(int32_t w, int32_t h) : pixels((size_t)w * h), frame()
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) pixels[(size_t)y * w + x] = (uint8_t)((x ^ y) & 0xFF);
        for (int i = 0; i < 256; ++i) {
            palette[i * 4 + 0] = (uint8_t)i;
            palette[i * 4 + 1] = (uint8_t)(255 - i);
            palette[i * 4 + 2] = (uint8_t)(i * 7);
            palette[i * 4 + 3] = 255;
        }
        frame.pixels = pixels.data();
        frame.width = w;
        frame.height = h;
        frame.pitch = w;
        frame.bits_per_pixel = 8;
        frame.format = NIMBRA_PIXEL_INDEX8;
        frame.palette = palette;
        frame.destination = {0, 0, 1440, 1080};
        frame.filter = 2;
    }
};

void present_indexed(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    const int32_t w = (int32_t)state.range(0), h = (int32_t)state.range(1);
    IndexedPicture picture(w, h);
    NimbraPixelFrame& frame = picture.frame;
    for (auto _ : state) {
        Nimbra_BeginFrame();
        frame.generation++;
        if (!Nimbra_SubmitPixelLayer(&frame) || !Nimbra_Present()) {
            state.SkipWithError("present failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = (double)w * h;
}
BENCHMARK(present_indexed)->Args({320, 200})->Args({640, 480})->Unit(benchmark::kMicrosecond);

// The same picture composed into a 1440 x 1080 render target: conversion, upload
// and composition without the window system's copy of the swapchain image.
void compose_indexed(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    const int32_t w = (int32_t)state.range(0), h = (int32_t)state.range(1);
    IndexedPicture picture(w, h);
    NimbraRenderTargetDesc desc = {};
    desc.width = 1440;
    desc.height = 1080;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    desc.sample_count = 1;
    NimbraRenderTarget* target = Nimbra_CreateRenderTarget(&desc);
    if (!target) {
        state.SkipWithError("render target creation failed");
        return;
    }
    for (auto _ : state) {
        picture.frame.generation++;
        if (!Nimbra_ComposePixelLayerToRenderTarget(target, &picture.frame, 1, nullptr)) {
            state.SkipWithError("composition failed");
            break;
        }
        // One composition in flight, as one frame is in flight when presenting.
        Nimbra_WaitForGpuIdle();
    }
    Nimbra_DestroyRenderTarget(target);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(compose_indexed)->Args({320, 200})->Args({640, 480})->Unit(benchmark::kMicrosecond);

void begin_frame_empty_queue(benchmark::State& state)
{
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    // Nothing sends input to the window, so the queue stays empty.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (auto _ : state) benchmark::DoNotOptimize(Nimbra_BeginFrame());
}
BENCHMARK(begin_frame_empty_queue)->Unit(benchmark::kMicrosecond);

} // namespace

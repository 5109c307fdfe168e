// The remaster probe's frontend side: runs a scenario of the headless room harness,
// builds the snapshot of every tick as the program's runtime does (render sink and
// frontend captures) and draws each tick's 2D scene layer off-screen through the
// remaster's 2D scene step, with a synthetic font and a synthetic resource folder of
// authored bundles (logo, crawl and map backdrops) under the output folder. Needs the
// render backend (tests/platform/support/gpu_env.h). No GoogleTest in here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VekRemasterFrontendProbeFrame {
    int32_t tick = 0;
    std::string film;          // "RESOURCE/film" of the snapshot ("" for none)
    int32_t texts = 0, crawl_lines = 0, paint = 0, draws = 0;
    bool map = false, map_composed = false;
    std::vector<uint8_t> pixels;  // RGBA8 of the 2D target
    int32_t width = 0, height = 0;
    uint64_t hash = 0;            // FNV-1a over the pixels
};

struct VekRemasterFrontendProbeOptions {
    std::string scenario;
    int32_t frames = 0;     // harness ticks
    int32_t png_every = 1;  // a frame every K ticks (and the last tick)
    bool vek98 = false;
    std::string out;        // working folder (the harness store and the resources)
    int32_t width = 640, height = 480;
    std::function<void(const VekRemasterFrontendProbeFrame& frame)> on_frame;
};

struct VekRemasterFrontendProbeResult {
    bool ok = false;
    std::string error;
    int32_t frames = 0;   // frames handed out
    int32_t drawn = 0;    // ticks whose 2D scene was drawn into the target
    uint64_t hash = 0;    // FNV-1a over every handed-out frame's pixels, in order
    std::vector<std::string> films;  // every distinct "RESOURCE/film" met, in order
};

// The room harness's scenario names ("opening", "brief-launch", ...).
std::vector<std::string> VekRemasterFrontendProbe_Names(void);
VekRemasterFrontendProbeResult VekRemasterFrontendProbe_Run(const VekRemasterFrontendProbeOptions& options);

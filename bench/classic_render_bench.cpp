// The classic flight picture: one 640x480 frame of the busy battle scene (every object
// slot filled, backdrops, billboards and stars) through the software renderer, on one
// core. Every iteration draws the same frame (the scene's frame 0: camera and objects
// where the scene put them), so the time does not drift with the run's length. The
// counter "x_memset" is the frame's time over that of a memset of the mode's own
// framebuffer (640x480 or 320x200, the size the scene's picture has) measured in the
// same iterations; the 640x480 frame aims at 2 ms, which on an 8-core x86-64 server is
// about 570 memsets.
#include "game/render/vek_battle_scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

static void BM_BattleFrame(benchmark::State& state)
{
    char why[128] = "";
    uint16_t mode = uint16_t(state.range(0));
    if (!VekBattleScene_Open(mode, VEK_BATTLE_OVERVIEW, why, sizeof why)) {
        state.SkipWithError(why);
        return;
    }
    // The baseline clears a framebuffer of the picture's own size: a 320x200 frame set
    // against a 640x480 clear would read a fifth of its true cost.
    int32_t width = 0, height = 0;
    (void)VekBattleScene_Pixels(&width, &height);
    if (width <= 0 || height <= 0) {
        VekBattleScene_Close();
        state.SkipWithError("the scene has no picture");
        return;
    }
    std::vector<uint8_t> framebuffer((size_t)width * (size_t)height);
    state.counters["pixels"] = double(framebuffer.size());
    double frame_ns = 0, memset_ns = 0;
    uint8_t fill = 1;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        VekBattleScene_Frame(0);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        std::memset(framebuffer.data(), fill++, framebuffer.size());
        benchmark::DoNotOptimize(framebuffer.data());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        frame_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        memset_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    VekBattleScene_Close();
    if (memset_ns > 0) state.counters["x_memset"] = frame_ns / memset_ns;
    state.counters["frame_us"] = benchmark::Counter(frame_ns / 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_BattleFrame)->Arg(257)->Arg(19)->Unit(benchmark::kMicrosecond);

// The two per-frame pixel paths of the classic picture: the blitter that doubles the
// 320x200 compatibility buffer onto a 640x480 surface, and the diff copy that writes
// only changed pixels.
#include "ravik/xvesa.h"
#include "ravik/xvideo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

static void BM_BlitCompatibilityPicture(benchmark::State& state)
{
    ravik_logical_width_gbl = 320;
    ravik_logical_height_gbl = 200;
    std::vector<uint8_t> src(320 * 200);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = uint8_t(i * 7);
    std::vector<uint8_t> dst(640 * 480);
    uint16_t flags = uint16_t(state.range(0));
    for (auto _ : state) {
        xvideo_Blit_Indexed_Rect(dst.data(), 640, 480, src.data(), 320, 200, 320, 0, 0, flags);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 320 * 200);
}
BENCHMARK(BM_BlitCompatibilityPicture)->Arg(0)->Arg(2)->Arg(8)->Arg(10);

// A mostly static 640x480 frame: one pixel in `state.range(0)` changed. The counter
// "x_memcmp" is the diff copy's time over that of a memcmp of the same frame (the
// copied frame against its source, so the compare runs to the end), both measured
// in the same iterations; the copy aims at 4 or less.
static void BM_DiffCopy(benchmark::State& state)
{
    std::vector<uint8_t> screen(640 * 480, 3), video(640 * 480, 3);
    int64_t every = state.range(0);
    uint8_t colour = 4;
    double copy_ns = 0, compare_ns = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < screen.size(); i += size_t(every))
            screen[i] = colour;
        colour ^= 1;
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(xvesa_Copy_Diff_Bitmap_Data(480, 640, 640, video.data(), screen.data()));
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(std::memcmp(video.data(), screen.data(), video.size()));
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        copy_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        compare_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480);
    if (compare_ns > 0)
        state.counters["x_memcmp"] = copy_ns / compare_ns;
}
BENCHMARK(BM_DiffCopy)->Arg(64)->Arg(4096)->Arg(1 << 30);

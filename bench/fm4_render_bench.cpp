// Cost of the FM4 back end with every voice busy: nine notes on nine channels, each
// sounding both banks' tones (all 36 operators of the chip's two arrays), rendered
// as one second of 44100 Hz stereo in 256-frame blocks like the PCM thread asks for,
// with a pitch bend and a volume change posted and drained before every block and the
// notes struck again every quarter second. The "realtime_fraction" counter is the time
// one second of audio takes as a fraction of that second (target: at most 0.02).
//
// The baseline, measured in the same run, is the plainest synthesis of the same size:
// 36 sine oscillators with a gain each, summed into the same buffer. "vs_baseline" is
// how many times that the back end costs.
#include "ozmel/oz_fm4_backend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int k_rate = 44100;
constexpr int k_block = 256;

double s_baseline_fraction;

void strike(OzmelMidiBackend* b)
{
    for (int ch = 0; ch < 9; ++ch) {
        b->note_off(b, ch, 48 + ch * 3);
        b->note_on(b, ch, 48 + ch * 3, 100);
    }
}

void BM_Baseline36Sines(benchmark::State& state)
{
    std::vector<float> out(k_block * 2);
    double phase[36] = {};
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int done = 0; done < k_rate; done += k_block) {
            for (int i = 0; i < k_block; ++i) {
                float l = 0.0f, r = 0.0f;
                for (int o = 0; o < 36; ++o) {
                    phase[o] += 0.01 + o * 0.001;
                    const float v = (float)std::sin(phase[o]) * 0.02f;
                    (o < 18 ? l : r) += v;
                }
                out[2 * (size_t)i] = l;
                out[2 * (size_t)i + 1] = r;
            }
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    s_baseline_fraction = seconds / (double)state.iterations();
    state.counters["realtime_fraction"] = s_baseline_fraction;
}

void BM_Fm4NineVoicesBothBanks(benchmark::State& state)
{
    OzmelMidiBackend* b = ozmel_fm4_opl3_backend_create();
    if (b == nullptr || b->open(b, k_rate, nullptr, nullptr) != 0) {
        state.SkipWithError("no FM4 back end");
        return;
    }
    std::vector<float> out(k_block * 2);
    for (int ch = 0; ch < 9; ++ch) {
        b->program_change(b, ch, ch * 11);  // a spread of the bank
    }
    strike(b);
    double seconds = 0.0;
    int blocks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int done = 0; done < k_rate; done += k_block) {
            const int ch = blocks % 9;
            b->pitch_bend(b, ch, 8192 + (blocks % 64) * 16);
            b->control_change(b, ch, 7, 100 + blocks % 27);
            if (blocks % 43 == 0) {
                strike(b);
            }
            b->render_float(b, out.data(), k_block);
            benchmark::DoNotOptimize(out.data());
            ++blocks;
        }
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double fraction = seconds / (double)state.iterations();
    state.counters["realtime_fraction"] = fraction;
    if (s_baseline_fraction > 0.0) {
        state.counters["vs_baseline"] = fraction / s_baseline_fraction;
    }
    b->release(b);
}

}  // namespace

BENCHMARK(BM_Baseline36Sines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fm4NineVoicesBothBanks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cost of the mixer with every voice busy: 96 looping voices of 44.1 kHz stereo clips
// resampled into the 48 kHz stereo output. One iteration mixes one second of output
// in device-sized chunks; the "realtime_fraction" counter is the time that took as a
// fraction of the second it produces (0.01 = 1% of one core).
#include "platform/nimbra_audio_mix.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

void fill_voices(NimbraAudioMix* mix, bool three_d)
{
    // Two seconds of a tone per clip, so voices loop and wrap during the run.
    const uint64_t frames = 88200;
    std::vector<int16_t> samples(frames * 2);
    for (uint64_t i = 0; i < frames; ++i) {
        int16_t v = (int16_t)(8000.0 * std::sin((double)i * 0.0314));
        samples[i * 2] = v;
        samples[i * 2 + 1] = (int16_t)-v;
    }
    NimbraAudioListener listener{};
    listener.front[2] = -1;
    listener.up[1] = 1;
    NimbraAudioMix_SetListener(mix, &listener);
    for (int i = 0; i < NIMBRA_AUDIO_MAX_VOICES; ++i) {
        NimbraAudioHandle clip =
            NimbraAudioMix_ClipCreate(mix, samples.data(), frames, 44100, 2, NIMBRA_AUDIO_FORMAT_S16, false, nullptr);
        NimbraAudioMixPlayDesc d{};
        d.clip = clip;
        d.gain = 0.05f;
        d.pan = (float)(i % 9 - 4) / 4.0f;
        d.pitch = 1.0f + (float)(i % 5) * 0.01f;
        d.looping = true;
        d.is_3d = three_d;
        const float position[3] = {(float)(i % 7) - 3.0f, 0.0f, -(float)(i % 11) - 1.0f};
        d.position = position;
        d.min_distance = 1.0f;
        d.start_frame = (uint64_t)i * 97;
        NimbraAudioVoiceHandle v = NimbraAudioMix_VoicePlay(mix, &d, nullptr);
        if (three_d) NimbraAudioMix_VoiceSet3DVelocity(mix, v, 0, 0, (float)(i % 3) * 10.0f);
    }
}

void run(benchmark::State& state, bool three_d)
{
    auto mix = std::make_unique<NimbraAudioMix>();
    NimbraAudioMix_Start(mix.get(), 1024);
    fill_voices(mix.get(), three_d);
    std::vector<int16_t> out((size_t)NIMBRA_AUDIO_RATE * 2);
    uint64_t now = 1000000000ull;
    double seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        NimbraAudioMix_Render(mix.get(), out.data(), NIMBRA_AUDIO_RATE, now);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        now += 1000000000ull;
    }
    // Each iteration produces one second of output, so the mean time per iteration
    // in seconds is the fraction of real time the mixer needs.
    state.counters["realtime_fraction"] = seconds / (double)state.iterations();
    state.counters["voices"] = NIMBRA_AUDIO_MAX_VOICES;
    NimbraAudioMix_Stop(mix.get());
}

void BM_Mix96Voices2D(benchmark::State& state) { run(state, false); }
void BM_Mix96Voices3D(benchmark::State& state) { run(state, true); }

} // namespace

BENCHMARK(BM_Mix96Voices2D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mix96Voices3D)->Unit(benchmark::kMillisecond)->UseRealTime();

/*
 * Runs one engine from creation to destruction and serves it from two sides: the advance call
 * moves its time forward, while the output thread pulls mixed samples through the render callback.
 * When no output started, the advance call also pulls the samples itself, so the wave data is
 * still used up. Holding touches both sides: s_held filters repeated requests, and the atomic
 * s_silent tells the render thread to write zeros. Open and close both reset this state.
 */
#include "game/sound/vek_ozmel_session.h"

#include "game/sound/fmusic.h"
#include "game/sound/vek_music_policy.h"
#include "ozmel/vek_audio_output.h"
#include "ozmel/vek_midi_backend.h"
#include "services/vek_diagnostics.h"

#include <atomic>
#include <cstring>

OzmelEngine* oz;

namespace {

constexpr int32_t k_output_rate = 44100;
constexpr int64_t k_slice_limit_us = 64000;
constexpr int k_drop_chunk_frames = 512;

bool s_output_started;
// Output frames the elapsed time is worth while no output runs, in 1/1000000 frames.
int64_t s_drop_remainder;
bool s_held;
// Read by "vek-pcm": render silence.
std::atomic<bool> s_silent;

// Maps percent to 128ths with rounding: 100 gives 128, 50 gives 64, 33 gives 4274 / 100 = 42.
int32_t ducking_factor(uint32_t percent)
{
    return (int32_t)((percent * 128u + 50u) / 100u);
}

// Diagnostics levels: 0 error, 1 warning, 2 information, 3 trace.
int32_t diagnostics_level(int level, const char** word)
{
    switch (level) {
    case OZMEL_LOG_TRACE:
        *word = "trace";
        return 3;
    case OZMEL_LOG_INFO:
        *word = "info";
        return 2;
    case OZMEL_LOG_WARN:
        *word = "warn";
        return 1;
    case OZMEL_LOG_ERROR:
        *word = "error";
        return 0;
    default:
        *word = "?";
        return 2;
    }
}

// Without an output the ring is read here instead, at the output's pace.
void drop_wave_frames(int64_t us)
{
    // The remainder carries part frames between calls: 16000 us is 705.6 frames, so the first call
    // drops 705 and the second 706.
    s_drop_remainder += us * k_output_rate;
    int64_t frames = s_drop_remainder / 1000000;
    s_drop_remainder %= 1000000;
    float scratch[k_drop_chunk_frames * 2];
    while (frames > 0) {
        int n = frames < k_drop_chunk_frames ? (int)frames : k_drop_chunk_frames;
        ozmel_mix_f32(oz, scratch, n);
        frames -= n;
    }
}

}  // namespace

bool VekOzmelSession_Open(VekSoundAddressFn sound_address)
{
    // A second open keeps the running engine and ignores the new sound_address.
    if (oz != nullptr) {
        return true;
    }
    const VekAudioConfig* config = VekAudio_Config();
    OzmelMidiBackend* backend = VekMidiBackend_Create(config);
    if (backend == nullptr && config->midi_backend != VEK_MIDI_BACKEND_NONE) {
        VekDiagnostics_Log(1, "GAMESND: MIDI backend unavailable; synthesis disabled\n");
    }
    OzmelHostCallbacks callbacks = {};
    callbacks.soundAddress = sound_address;
    callbacks.log = VekOzmelSession_Log;
    callbacks.logUser = nullptr;
    OzmelConfig engine_config = {};
    engine_config.outputSampleRate = k_output_rate;
    engine_config.wave22k = 1;
    engine_config.waveMixCount = 4;
    engine_config.altTiming = 0;
    engine_config.sb16Filter = config->sb16_filter;
    oz = ozmel_create(&callbacks, &engine_config, backend);
    if (oz == nullptr) {
        VekDiagnostics_Log(2, "GAMESND: Ozmel init failed\n");
        return false;
    }
    // VekAudio_Configure copies the record unchecked, so a percent above 100 can arrive here; the
    // engine then keeps its own factor.
    if (config->music_ducking_percent <= 100) {
        ozmel_set_music_ducking_factor(oz, ducking_factor(config->music_ducking_percent));
    }
    // Reset before the output starts, because its thread may call the render function at once and
    // reads s_silent there.
    s_drop_remainder = 0;
    s_held = false;
    s_silent.store(false, std::memory_order_release);
    s_output_started = VekAudioOutput_Start(k_output_rate, 2, VekOzmelSession_Render, oz);
    return true;
}

void VekOzmelSession_Close(void)
{
    if (oz == nullptr) {
        return;
    }
    // The output holds oz as its user pointer, so it must stop before the engine is destroyed.
    if (s_output_started) {
        VekAudioOutput_Stop();
    }
    s_output_started = false;
    ozmel_destroy(oz);
    oz = nullptr;
    s_held = false;
    s_silent.store(false, std::memory_order_release);
    s_drop_remainder = 0;
}

void VekOzmelSession_Advance(int64_t us)
{
    if (oz == nullptr || us <= 0) {
        return;
    }
    // Time over the limit is lost, not carried: 100000 us advances the engine by 64000.
    int32_t slice = (int32_t)(us < k_slice_limit_us ? us : k_slice_limit_us);
    ozmel_advance(oz, slice);
    if (!s_output_started && oz != nullptr) {
        drop_wave_frames(slice);
    }
}

void VekOzmelSession_SetHeld(bool held)
{
    if (oz == nullptr || held == s_held) {
        return;
    }
    s_held = held;
    if (held) {
        // Silence is set before the pause and cleared after the resume, so a render call that
        // starts while the engine is paused writes zeros.
        s_silent.store(true, std::memory_order_release);
        ozmel_pause(oz);
    } else {
        ozmel_resume(oz);
        s_silent.store(false, std::memory_order_release);
    }
}

bool VekOzmelSession_SetMusicDuckingVolumePercent(uint32_t percent)
{
    if (percent > 100) {
        return false;
    }
    if (oz == nullptr) {
        return true;
    }
    return ozmel_set_music_ducking_factor(oz, ducking_factor(percent)) == OZMEL_OK;
}

void VekOzmelSession_Render(void* user, int16_t* samples, uint64_t frames)
{
    auto* engine = static_cast<OzmelEngine*>(user);
    // Read once, so one callback is either all zeros or all mixed sound.
    const bool silent = s_silent.load(std::memory_order_acquire);
    while (frames > 0) {
        // The count n is a signed 32-bit value, so larger requests are split.
        int32_t n = frames > 2147483647u ? 2147483647 : (int32_t)frames;
        if (silent) {
            std::memset(samples, 0, sizeof(int16_t) * 2 * (size_t)n);
        } else {
            ozmel_mix_s16(engine, samples, n);
        }
        samples += (uint64_t)n * 2;
        frames -= (uint64_t)n;
    }
}

void VekOzmelSession_Log(void*, int level, const char* text)
{
    const char* word = "?";
    int32_t diagnostics = diagnostics_level(level, &word);
    VekDiagnostics_Log(diagnostics, "[ozmel %s] %s\n", word, text != nullptr ? text : "");
}

int VekOzmel_LoadFlightMusic(const char* name)
{
    return fmusic_fmLoadSound(name);
}

int VekOzmel_UnloadFlightMusic(void)
{
    return fmusic_fmUnloadSound();
}

int VekOzmel_AddressSeed(const void* address)
{
    return (int)(uint32_t)(uintptr_t)address;
}

bool VekOzmelSession_OutputStarted(void)
{
    return s_output_started;
}

/*
 * Keeps one copy of the audio configuration and a microsecond clock. The music source is read from
 * that record on each call, so a new configuration takes effect at the next flight music update.
 */
#include "game/sound/vek_music_policy.h"

#include "game/flight/vek_flight_music.h"

namespace {
VekAudioConfig s_config;
uint64_t s_music_clock_us;
} // namespace

void VekAudio_Configure(const VekAudioConfig* config) { s_config = config ? *config : VekAudioConfig{}; }
const VekAudioConfig* VekAudio_Config(void) { return &s_config; }

bool VekAudio_SetMusicDuckingVolumePercent(uint32_t percent)
{
    if (percent > 100) return false;
    s_config.music_ducking_percent = percent;
    return true;
}

uint32_t VekMusicPolicy_Source(void) { return s_config.music_source; }
bool VekMusicPolicy_UsesOzmel(void) { return VekMusicPolicy_Source() == 0; }
bool VekMusicPolicy_UsesVek98(void) { return VekMusicPolicy_Source() == 1; }

void VekMusicPolicy_ResetClock(void) { s_music_clock_us = 0; }

void VekMusicPolicy_AdvanceTime(int64_t us)
{
    if (us > 0) s_music_clock_us += (uint64_t)us;
}

// Whole microseconds are kept, so short slices add up: two of 600 us read as 1 ms.
uint32_t VekMusicPolicy_NowMs(void) { return (uint32_t)(s_music_clock_us / 1000); }

void VekMusicPolicy_UpdateFlightMusic(void)
{
    if (VekMusicPolicy_UsesVek98()) {
        vek_updatemusic_vek98();
    } else {
        vek_updatemusic();
    }
}

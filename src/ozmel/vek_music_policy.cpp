#include "ozmel/vek_music_policy.h"

namespace {
VekAudioConfig s_config;
uint64_t s_clock_us;
} // namespace

void VekAudio_Configure(const VekAudioConfig* config) { s_config = config ? *config : VekAudioConfig{}; }
const VekAudioConfig* VekAudio_Config(void) { return &s_config; }
uint32_t VekMusicPolicy_Source(void) { return s_config.music_source; }
bool VekMusicPolicy_UsesOzmel(void) { return VekMusicPolicy_Source() == 0; }
bool VekMusicPolicy_UsesVek98(void) { return VekMusicPolicy_Source() == 1; }

bool VekAudio_SetMusicDuckingVolumePercent(uint32_t percent)
{
    if (percent > 100) return false;
    s_config.music_ducking_percent = percent;
    return true;
}

void VekMusicPolicy_ResetClock(void) { s_clock_us = 0; }

void VekMusicPolicy_AdvanceTime(int64_t us)
{
    if (us > 0) s_clock_us += (uint64_t)us;
}

uint64_t VekMusicPolicy_ClockUs(void) { return s_clock_us; }

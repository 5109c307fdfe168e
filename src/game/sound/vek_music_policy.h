// The audio configuration the runtime hands over at start-up, where the game's music
// comes from, and the music clock.
#pragma once

#include "ozmel/vek_audio_config.h"

#include <cstdint>

// Copies the whole record; null zeroes it.
void VekAudio_Configure(const VekAudioConfig* config);
// The record (never null).
const VekAudioConfig* VekAudio_Config(void);
// False above 100 (nothing changes); else stores the percent.
bool VekAudio_SetMusicDuckingVolumePercent(uint32_t percent);

// The music source: 0 the music engine, 1 the VEK98 CD tracks.
uint32_t VekMusicPolicy_Source(void);
// The music comes from the music engine (source 0).
bool VekMusicPolicy_UsesOzmel(void);
// The music comes from the VEK98 CD tracks (source 1).
bool VekMusicPolicy_UsesVek98(void);
// The music clock: zero at runtime start, grown by positive slices only.
void VekMusicPolicy_ResetClock(void);
void VekMusicPolicy_AdvanceTime(int64_t us);
// Milliseconds of the clock, truncated to 32 bits.
uint32_t VekMusicPolicy_NowMs(void);
// The flight's music routine of the current source, once per flight frame.
void VekMusicPolicy_UpdateFlightMusic(void);

// The audio configuration the runtime hands over at start-up, and where the game's
// music comes from.
#pragma once

#include "ozmel/vek_audio_config.h"

#include <cstdint>

// Copies the whole record; null zeroes it.
void VekAudio_Configure(const VekAudioConfig* config);
// The record (never null).
const VekAudioConfig* VekAudio_Config(void);

// The music source: 0 the music engine, 1 the VEK98 CD tracks.
uint32_t VekMusicPolicy_Source(void);
// The music comes from the music engine (source 0).
bool VekMusicPolicy_UsesOzmel(void);
// The music comes from the VEK98 CD tracks (source 1).
bool VekMusicPolicy_UsesVek98(void);

// Stores 0..100 as the music ducking percent of the configuration; false above 100.
bool VekAudio_SetMusicDuckingVolumePercent(uint32_t percent);

// The music clock: microseconds of game time given to the music so far.
void VekMusicPolicy_ResetClock(void);
// Only positive amounts advance it.
void VekMusicPolicy_AdvanceTime(int64_t us);
uint64_t VekMusicPolicy_ClockUs(void);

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

// The music engine session the runtime feeds with game time.
#pragma once

#include <cstdint>

// Advances the open engine by at most 64000 us; nothing without an engine or for 0
// or less.
void VekOzmelSession_Advance(int64_t us);
// False above 100; true without an engine; otherwise sets the engine's ducking factor
// (the percentage scaled to 0..127) and reports its success.
bool VekOzmelSession_SetMusicDuckingVolumePercent(uint32_t percent);

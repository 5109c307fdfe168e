// The VEK98 CD audio tracks. Until the CD-audio device is built there is no auxiliary
// device: the volume is only remembered.
#pragma once

#include <cstdint>

// The volume last set, 0-65535 (65535 at start).
extern uint16_t cdaudio_volume;

// Sets the CD volume (above 0xFFFF: 0xFFFF) on every CD-audio auxiliary device with
// volume support -> the number of auxiliary devices.
int32_t cdaudio_Set_Volume(uint32_t volume);

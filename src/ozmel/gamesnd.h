// The game's sound glue: the one music engine the game's sound code talks to, and
// the volume of the VEK98 CD-audio tracks.
#pragma once

#include <cstdint>

struct OzmelEngine;

// The engine, null while none is open. Every caller reads it at each call.
extern OzmelEngine* oz;

// Clamps the level to 0..16 and sets the CD-audio volume to level * 65535 / 16 on
// both channels.
void gamesnd_Set_CD_Volume(int32_t level);
// The CD-audio volume last set (0..65535), both channels alike.
uint16_t gamesnd_CD_Volume(void);

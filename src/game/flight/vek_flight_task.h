// Game switches the runtime sets at start-up and the flight reads.
#pragma once

#include <cstdint>

// Music, sound effects and speech on (1) or off (0).
extern uint8_t musicenabled;
extern uint8_t sfxenabled;
extern uint8_t voiceenabled;

enum { VEK_RESOURCE_DIR_SIZE = 64 };
// Folder prefix of the game's resource files ("RESOURCE/" once the runtime runs).
extern char resourcedir[VEK_RESOURCE_DIR_SIZE];

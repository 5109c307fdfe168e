// Game switches the runtime sets at start-up and the flight reads.
#pragma once

#include <cstdint>

// Music, sound effects and speech on (1) or off (0).
extern uint8_t musicenabled;
extern uint8_t sfxenabled;
extern uint8_t voiceenabled;

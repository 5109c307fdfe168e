// The player craft's engine sound in VEK98 flights.
#pragma once

#include <cstdint>

// Whether the player engine sound is updated; mirrors the flight profile's switch.
extern uint8_t g_playerEngineSoundUpdateEnabled;

// Stops the two player-engine sound voices when they play.
void VekPlayerEngineSound_StopActive(void);

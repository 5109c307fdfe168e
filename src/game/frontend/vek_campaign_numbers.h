// The campaign position of the current tour flight: its battle and mission numbers,
// taken from the pilot's tour_battle and battle_mission when the flight reads the pilot
// at the start of a tour mission; 0 otherwise.
#pragma once

#include <cstdint>

extern uint8_t currentbattle;
extern uint8_t currentmission;

// The flight palette's glow cycle, advanced from the simulated clock.
#pragma once

#include <cstdint>

// Non-zero: the glow cycles at the slow rate of the flight's start-up screens.
extern uint8_t colorcycleuserflag;

// Advances the glow cycle by the whole 4000 us ticks of simulated time since the last
// call (the first call starts the cycle's own clock cursor). Called once per time
// slice by the runtime tick.
void VekPaletteCycle_Tick(void);

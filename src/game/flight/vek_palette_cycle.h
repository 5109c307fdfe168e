// The flight palette's glow cycle: entries 248, 249 and 250 step through five colours
// each (green, red and blue) so that lights drawn with them pulse. It runs on the
// simulated clock, independent of the frame rate. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_GLOW_PHASES = 5,
    VEK_GLOW_FIRST_ENTRY = 248,
    VEK_GLOW_ENTRIES = 3,
    VEK_GLOW_FAST_TICKS = 18,
    VEK_GLOW_SLOW_TICKS = 36,
};

// Non-zero: the glow cycles at the slow rate of the flight's start-up screens (and
// cycles whatever the switches below say).
extern uint8_t colorcycleuserflag;
// The player's palette-cycling option, and whether cycling is allowed in flight: the
// glow advances at the normal rate only when the two have a common bit set.
extern uint8_t palette_cycle_user;
extern uint8_t colorcycleflag;

// Advances the glow by the whole 4000 us ticks of simulated time since the last call
// (the first call starts the cycle's own clock cursor): every 36 ticks at the slow rate,
// every 18 otherwise; each step writes the new phase's colours into the three entries.
// Called once per time slice by the runtime tick.
void VekPaletteCycle_Tick(void);
// The current phase (0-4) and the ticks to the next step.
int32_t VekPaletteCycle_Phase(void);
int32_t VekPaletteCycle_Countdown(void);

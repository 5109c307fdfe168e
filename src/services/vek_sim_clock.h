// The simulated clock: the one clock every time consumer of the game reads (the
// classic library's clock slot, the flight's 4000 us ticks, palette cycling, the
// snapshot's time stamp). Only the runtime tick advances it, by at most 64000 us at a
// time; the game never reads the wall clock. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_SIM_CLOCK_MAX_ADVANCE_US = 64000,
    VEK_SIM_CLOCK_PIT_TICK_US = 4000,
};

// Takes whole 4000 us ticks from the clock and carries the rest.
struct VekSimClockCursor {
    uint64_t start_us;
    int32_t remainder_us;
};

// Now and the last advance become 0.
void VekSimClock_Init(void);
// Ignores 0 or less; clamps to 64000; stores the value as the last advance and adds it.
void VekSimClock_Advance(int32_t us);
int32_t VekSimClock_LastAdvanceUs(void);
uint64_t VekSimClock_NowUs(void);
uint64_t VekSimClock_NowNs(void);
// Now in whole milliseconds, as a 32-bit value.
int32_t VekSimClock_NowMs(void);

// Start = now, remainder 0.
void VekSimClock_CursorInit(VekSimClockCursor* cursor);
// The whole ticks since the cursor last took its ticks, the remainder carried:
// d = now + remainder - start; start = now; remainder = d mod 4000; result d div 4000.
uint64_t VekSimClock_CursorConsumePitTicks(VekSimClockCursor* cursor);

/*
 * Keeps one file-wide count of simulated microseconds: the getters rescale it, and each cursor
 * remembers where it last read it, so several consumers can take ticks from the same clock
 * independently.
 */
#include "services/vek_sim_clock.h"

namespace {

struct SimClock {
    uint64_t now_us;
    int32_t last_advance_us;
};

SimClock s_clock;

} // namespace

void VekSimClock_Init(void) { s_clock = SimClock{}; }

void VekSimClock_Advance(int32_t us)
{
    if (us <= 0) return;
    if (us > VEK_SIM_CLOCK_MAX_ADVANCE_US) us = VEK_SIM_CLOCK_MAX_ADVANCE_US;
    s_clock.last_advance_us = us;
    s_clock.now_us += (uint64_t)us;
}

int32_t VekSimClock_LastAdvanceUs(void) { return s_clock.last_advance_us; }
uint64_t VekSimClock_NowUs(void) { return s_clock.now_us; }
uint64_t VekSimClock_NowNs(void) { return s_clock.now_us * 1000u; }
int32_t VekSimClock_NowMs(void) { return (int32_t)(s_clock.now_us / 1000u); }

void VekSimClock_CursorInit(VekSimClockCursor* cursor)
{
    if (!cursor) return;
    cursor->start_us = s_clock.now_us;
    cursor->remainder_us = 0;
}

// Advances of 3000 and 6000 after a cursor init: the first call returns 0 and carries 3000, the
// second has d = 6000 + 3000 = 9000, returns 2 and carries 1000.
uint64_t VekSimClock_CursorConsumePitTicks(VekSimClockCursor* cursor)
{
    if (!cursor) return 0;
    uint64_t end = s_clock.now_us + (uint64_t)cursor->remainder_us;
    // A cursor started before the clock was set back to 0 takes no ticks rather than
    // wrapping around.
    uint64_t d = end >= cursor->start_us ? end - cursor->start_us : 0;
    cursor->start_us = s_clock.now_us;
    cursor->remainder_us = (int32_t)(d % VEK_SIM_CLOCK_PIT_TICK_US);
    return d / VEK_SIM_CLOCK_PIT_TICK_US;
}

#include "game/flight/vek_palette_cycle.h"

#include "app/vek_sim_clock.h"

uint8_t colorcycleuserflag;

namespace {
VekSimClockCursor s_cursor;
bool s_started;
} // namespace

// Until the flight palette exists the cycle only takes its ticks from the clock; the
// glow itself arrives with the flight's palette.
void VekPaletteCycle_Tick(void)
{
    if (!s_started) {
        VekSimClock_CursorInit(&s_cursor);
        s_started = true;
    }
    (void)VekSimClock_CursorConsumePitTicks(&s_cursor);
}

/*
 * Counts whole flight ticks from the simulated clock through one cursor, which the elapsed count
 * advances, a rebase restarts, and save and restore carry over.
 */
#include "game/flight/vek_flight_clock.h"

#include "services/vek_sim_clock.h"

uint16_t tickcounter;
uint16_t frameticks = 4;
uint16_t framerate = VEK_GAME_TICKS_PER_SECOND / 4;
uint16_t lastcounter;
uint8_t calcframerate;
uint16_t baseframerate;

namespace {
bool s_started;
VekSimClockCursor s_cursor;
} // namespace

uint16_t VekFlightClock_TimeElapsed(void)
{
    if (!s_started) {
        VekSimClock_CursorInit(&s_cursor);
        s_started = true;
        return 0;
    }
    uint64_t ticks = VekSimClock_CursorConsumePitTicks(&s_cursor);
    // Without the limit the cast would wrap, and 65540 ticks would come back as 4.
    return ticks > 0xFFFF ? 0xFFFF : (uint16_t)ticks;
}

void VekFlightClock_Rebase(void)
{
    VekSimClock_CursorInit(&s_cursor);
    // Marks the clock as started, so the next elapsed call counts from here instead of starting it
    // again.
    s_started = true;
}

void VekFlightClock_Save(VekFlightClockState* out)
{
    if (!out) return;
    out->started = s_started ? 1 : 0;
    out->start_us = s_cursor.start_us;
    out->remainder_us = s_cursor.remainder_us;
}

void VekFlightClock_Restore(const VekFlightClockState* state)
{
    if (!state) return;
    s_started = state->started != 0;
    s_cursor.start_us = state->start_us;
    s_cursor.remainder_us = state->remainder_us;
}

int64_t VekFlightClock_DelayUntilTicksUs(uint16_t due, uint16_t needed)
{
    if (due >= needed || !s_started) return 0;
    uint64_t now = VekSimClock_NowUs();
    // A simulated time before the cursor's start counts as 0 instead of wrapping to a huge value.
    uint64_t since = now >= s_cursor.start_us ? now - s_cursor.start_us : 0;
    int64_t pending = (int64_t)since + s_cursor.remainder_us;
    int64_t whole = pending / VEK_FLIGHT_TICK_US;
    if (whole + due >= needed) return 0;
    // With 1 tick due, 4 needed and 5000 us pending, `whole` is 1 and the wait is 2 * 4000 - 1000
    // = 7000 us. The cursor is only read, so asking consumes no time.
    return (needed - due - whole) * VEK_FLIGHT_TICK_US - pending % VEK_FLIGHT_TICK_US;
}

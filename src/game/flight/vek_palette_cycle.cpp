/*
 * Steps three palette entries through a fixed colour table at a pace set by simulated time. Each
 * tick call takes the elapsed ticks from the cursor and spends them on the countdown; whenever
 * that runs out it is reloaded and the phase may advance. The first call only starts the cursor.
 */
#include "game/flight/vek_palette_cycle.h"

#include "game/vek_game_shell.h"
#include "services/vek_sim_clock.h"

uint8_t colorcycleuserflag;
uint8_t palette_cycle_user;
uint8_t colorcycleflag;

namespace {

// Per phase, the 6-bit RGB colours of entries 248, 249 and 250.
const uint8_t s_glow_table[VEK_GLOW_PHASES][VEK_GLOW_ENTRIES][3] = {
    {{0, 63, 0}, {63, 32, 31}, {26, 57, 63}},
    {{0, 48, 0}, {63, 26, 21}, {17, 50, 63}},
    {{0, 34, 0}, {63, 20, 14}, {8, 41, 63}},
    {{0, 20, 0}, {63, 26, 21}, {17, 50, 63}},
    {{0, 6, 0}, {63, 32, 31}, {26, 57, 63}},
};

int32_t s_glow_phase;
int32_t s_glow_countdown;
VekSimClockCursor s_glow_cursor;
bool s_glow_started;

void advance_phase(void)
{
    s_glow_phase = (s_glow_phase + 1) % VEK_GLOW_PHASES;
    for (int32_t e = 0; e < VEK_GLOW_ENTRIES; ++e) {
        VekGameShell_SetPalette(s_glow_table[s_glow_phase][e], VEK_GLOW_FIRST_ENTRY + e, 1);
    }
}

} // namespace

void VekPaletteCycle_Tick(void)
{
    if (!s_glow_started) {
        VekSimClock_CursorInit(&s_glow_cursor);
        s_glow_started = true;
        return;
    }
    uint64_t n = VekSimClock_CursorConsumePitTicks(&s_glow_cursor);
    // One call can take several steps. With 40 ticks, countdown 0 and the fast rate, it steps at
    // once, again after 18 and 36 ticks, and leaves 14.
    while (n > 0) {
        if (s_glow_countdown > 0) {
            uint64_t m = n < (uint64_t)s_glow_countdown ? n : (uint64_t)s_glow_countdown;
            n -= m;
            int32_t left = s_glow_countdown - (int32_t)m;
            if (left > 0) {
                s_glow_countdown = left;
                return;
            }
        }
        if (colorcycleuserflag) {
            s_glow_countdown = VEK_GLOW_SLOW_TICKS;
            advance_phase();
        } else {
            s_glow_countdown = VEK_GLOW_FAST_TICKS;
            // With cycling off the countdown still reloads, so the phase and colours just hold.
            if (palette_cycle_user & colorcycleflag) advance_phase();
        }
    }
}

int32_t VekPaletteCycle_Phase(void) { return s_glow_phase; }

int32_t VekPaletteCycle_Countdown(void) { return s_glow_countdown; }

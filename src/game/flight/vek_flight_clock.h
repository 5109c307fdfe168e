// The flight clock: the simulated clock of the runtime turned into flight ticks of
// 4000 us, 236 to a game second, and the frame's tick counters that the flight logic
// scales its per-second quantities with. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_FLIGHT_TICK_US = 4000,
    VEK_GAME_TICKS_PER_SECOND = 236,
};

// Ticks due and not yet flown.
extern uint16_t tickcounter;
// The ticks the current frame covers, and 236 / frameticks (at least 1).
extern uint16_t frameticks;
extern uint16_t framerate;
// The last tick count consumed.
extern uint16_t lastcounter;
// 0 after a pause or a spooled recording: the next frame keeps the previous frameticks.
extern uint8_t calcframerate;
// The frame rate the mission starts with.
extern uint16_t baseframerate;

// The first call after start-up starts the clock and returns 0; later calls return the
// whole flight ticks since the previous call (at most 65535), keeping the sub-tick
// remainder.
uint16_t VekFlightClock_TimeElapsed(void);
// Restarts the clock at the current simulated time with no remainder: time that passed
// meanwhile (in an in-flight room) is dropped.
void VekFlightClock_Rebase(void);
// The clock's own state for a flight carried to another process: whether it has
// started, the simulated time its pending ticks count from and the carried remainder.
struct VekFlightClockState {
    uint8_t started;
    uint64_t start_us;
    int32_t remainder_us;
};
void VekFlightClock_Save(VekFlightClockState* out);
void VekFlightClock_Restore(const VekFlightClockState* state);
// Microseconds still to wait until `needed` ticks are due when `due` are due already
// and the clock holds its pending time; 0 when nothing is missing or the clock has not
// started.
int64_t VekFlightClock_DelayUntilTicksUs(uint16_t due, uint16_t needed);

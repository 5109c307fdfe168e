#include "game/cockpit/replay.h"

#include "game/flight/vek_flight_clock.h"

uint8_t* replaybufferstart;
int16_t replayviewmode;

uint16_t xtimer_Time_Elapsed(void) { return VekFlightClock_TimeElapsed(); }

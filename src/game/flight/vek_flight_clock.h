// The flight clock.
#pragma once

#include <cstdint>

// Whole 4000 us flight ticks since the previous call.
uint16_t VekFlightClock_TimeElapsed(void);

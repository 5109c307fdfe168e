// The flight recorder's buffer and clock.
#pragma once

#include <cstdint>

// Start of the replay record buffer; re-pointed whenever the flight relocks its memory.
extern uint8_t* replaybufferstart;
// Non-zero while a recorded flight is being viewed.
extern int16_t replayviewmode;

// Whole 4000 us flight ticks since the previous call.
uint16_t xtimer_Time_Elapsed(void);

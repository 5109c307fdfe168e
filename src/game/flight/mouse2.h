// Mouse access for the flight, through the classic library's mouse.
#pragma once

#include <cstdint>

// Non-zero when a mouse is present.
int16_t mouse2_checkformouse(void);
// The button state; the position goes to x and y.
int16_t mouse2_readmouse(int16_t* x, int16_t* y);
// The movement since the last call.
void mouse2_deltamouse(int16_t* dx, int16_t* dy);

// Flight screen geometry, set from the flight display mode when a flight starts.
#pragma once

#include <cstdint>

extern uint16_t screenXRes;
extern uint16_t screenYRes;
extern uint16_t bytesPerPixel;  // 1 or 2

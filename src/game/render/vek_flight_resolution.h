// The flight display mode: 19 = 320x200 8-bit, 257 = 640x480 8-bit, 273 = 640x480
// 16-bit software, 511 = 640x480 16-bit Direct3D. Written by the classic display when
// a flight activates its display.
#pragma once

#include <cstdint>

extern uint16_t flightResolution;
// Perspective shift of the flight view: 8 for 320x200, 9 for the 640x480 modes. The
// flight sets it with the display mode.
extern uint8_t perspShift;

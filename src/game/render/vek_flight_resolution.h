// The flight display mode: 19 = 320x200 8-bit, 257 = 640x480 8-bit, 273 = 640x480
// 16-bit software, 511 = 640x480 16-bit Direct3D. Written by the classic display when
// a flight activates its display.
#pragma once

#include <cstdint>

extern uint16_t flightResolution;
// Perspective shift of the flight view: 8 for 320x200, 9 for the 640x480 modes. The
// flight sets it with the display mode.
extern uint8_t perspShift;
// Perspective of the flight view, set with the display mode: perspFactor = 2^perspShift
// (256 or 512), halfPerspFactor its half, yAspect the 0.16 fraction every projected y
// is scaled by (59578 at 320x200, 0 = none at 640x480).
extern int32_t perspFactor;
extern uint32_t halfPerspFactor;
extern uint16_t yAspect;

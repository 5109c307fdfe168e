// Integration of movement, pushes and autopilot turns at the high update rate, where a
// frame covers fewer ticks than the four the flight logic is tuned for: each quantity
// is integrated per tick with exact remainders, kept in the remainder records of the
// time model. Also the movement frame counter and the separation of overlapping craft
// of one flight group. Main thread only.
#pragma once

#include "game/flight/vek_world.h"

#include <cstdint>

// The movement frames run since start-up: grows by one at the start of every movement
// step.
void VekFlightIntegration_BeginFrame(void);
uint32_t VekFlightIntegration_Frame(void);
// The object's move for this frame: k = ((speed x 4660 + 128) >> 8) x frameticks; per
// axis the direction (1.15) times k plus the remainder, divided by 7,733,248 (truncated,
// the rest kept with its sign). The distances go to trig2_xmovedist, trig2_ymovedist and
// trig2_zmovedist.
void VekFlightIntegration_Move(uint16_t slot, const VekObject* object);
// How much of a craft's pending push on one axis (0-2) is applied this frame: the
// per-second limit scaled by the frame's ticks with the remainder carried (cleared when
// the limit's sign changes); the whole pending push once the step reaches it.
int32_t VekFlightIntegration_PushStep(uint16_t slot, uint32_t axis, int32_t pending, int32_t limit);
// One autopilot turn channel (index 0 roll, 1 pitch, 2 heading): frameticks x b x c' x
// d' plus the carried accumulator, divided by 236 x 2^32, where a scale of -1 counts as
// 0x10000.
uint64_t VekFlightIntegration_AutopilotStep(uint16_t slot, uint32_t index, uint16_t b, int16_t c, int16_t d);
// When legacy work is due: pushes apart overlapping craft of the same flight group
// (family 0, genus 0-2, not the player) by up to 256 units along the line between them.
void VekFlightIntegration_SeparateFriendly(void);

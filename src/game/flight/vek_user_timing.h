// Scaling of the player's flight input by the frame's ticks, with the fractions carried
// in the player input remainder record so that short frames add up to the classic
// ones. Main thread only.
#pragma once

#include <cstdint>

// The throttle command the input bridge (and a replay) hands the flight: 0..65535, or
// -1 for none.
extern int32_t inputthrottle;

// (value x frameticks + remainder) / 236, the rest carried (truncated toward zero).
int32_t VekUserTiming_ScaleValue(int32_t value, int32_t* remainder);
// value x frameticks / compatibility ticks with the rest carried, by magnitude with the
// value's sign: 0 clears remainder and sign, a change of sign clears the remainder.
int32_t VekUserTiming_ScaleCompatibilityIncrement(int32_t value, uint16_t* remainder, int8_t* sign);
// Moves a control axis (0-2) from current toward target at the game's slew rate: a
// difference of 7 or less jumps to the target; at the classic rate by 4 x (difference /
// framerate) (at least 4) per frame, at the high rate by the same per-period step
// spread over the period's ticks with the remainder carried.
int16_t VekUserTiming_SlewAxis(int16_t current, int16_t target, uint32_t axis);
// A recorded or typed throttle command may be applied this frame: the player is in a
// craft whose throttle works, no hyperspace sequence runs, the camera is not steered
// and the frame's key opens no in-flight room.
bool VekUserTiming_ThrottleCommandEligible(void);
// Applies inputthrottle (0-65535) to the player craft when eligible; in every case
// inputthrottle becomes -1.
void VekUserTiming_ApplyThrottleCommand(void);

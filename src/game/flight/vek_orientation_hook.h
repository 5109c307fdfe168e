// The player's turning: an orientation (pitch, heading, roll) turned about its own side
// and up axes, in single-precision floats. The computation is kept free of fused or
// reordered arithmetic so that every build gives the same bits. Main thread only.
#pragma once

#include <cstdint>

// The enable byte: 1 from start to end.
uint8_t VekOrientationHook_Enabled(void);
void VekOrientationHook_SetEnabled(uint8_t enabled);
// Turns the orientation by `pitchdelta` about its side axis, then (when `yawon` is set)
// by `yawdelta` about its up axis, and gives back the angles of the result: pitch
// 0..32767, heading and roll -32768..32767.
void VekOrientationHook_Apply(int16_t pitch, int16_t heading, int16_t roll, int16_t pitchdelta, int16_t yawdelta,
                              uint8_t yawon, int16_t* newpitch, int16_t* newheading, int16_t* newroll);

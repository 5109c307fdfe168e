// Controllers as the game's emulated joystick: the analog axes of the configured
// controller models become yaw, pitch, roll and an absolute throttle, handed to the
// input bridge every frame. No controller models exist yet: every frame hands over a
// mapping without sources, and no device is present. Main thread only.
#pragma once

#include <cstdint>

struct NimbraInputSnapshot;

// Once per frame from the input bridge's frame start: the axis mapping is handed to
// VekInput_SetMapping, and a frame without a throttle forgets the throttle baseline.
void VekControllerMapping_Update(const NimbraInputSnapshot* snapshot);
// Some model resolved an analog device this frame.
bool VekControllerMapping_Present(void);
// Yaw, pitch and roll (-127..127) into the first three of `count` axes, the rest 0;
// the button word of VekKeyboardMapping_ReadButtons. Any output may be null.
void VekControllerMapping_Read(int16_t* axes, int32_t count, uint16_t* buttons);
// The throttle position (0..65535) and the generation of its device; false when no
// throttle was read this frame.
bool VekControllerMapping_ThrottleSample(uint16_t* position, uint32_t* generation);

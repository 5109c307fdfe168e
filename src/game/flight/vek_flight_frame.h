// Flight screen geometry, set from the flight display mode when a flight starts, and
// the drawing values the flight hands to the renderer.
#pragma once

#include <cstdint>

extern uint16_t screenXRes;
extern uint16_t screenYRes;
extern uint16_t bytesPerPixel;  // 1 or 2
// Bytes per line of the classic 8-bit flight picture (320 or 640).
extern uint16_t screenMemWidth;
// Bytes of one video bank window; 0xFFFFFFFF: no bank switching.
extern uint32_t vesa_page_size;
// World light direction, 1.15 fixed point, set when the flight starts.
extern int32_t lightX, lightY, lightZ;

// The video interrupt call of the old display code: does nothing and returns 0.
int32_t int386(int32_t interrupt, const void* in, void* out);
// Eye position of the thing being drawn, set by the flight before each drawer.
extern int32_t objecteyex, objecteyey, objecteyez;
// The flight's diagnostic switch: nonzero prints renderer diagnostics to standard output.
extern uint8_t special_features_flag;
// Camera-relative world position of the thing being drawn, its size (the distance
// below which the camera counts as inside it), the training gate colour, and the local
// lights of the drawn object (model units: x, y, z, strength), set by the flight
// before each drawer.
extern int32_t worldx, worldy, worldz;
extern int32_t objectsize;
extern uint16_t gatecolor;
enum : int32_t { VEK_LOCAL_LIGHTS = 8 };
extern int32_t localLights[VEK_LOCAL_LIGHTS][4];
extern uint16_t localLightCnt;

// Renders one model shape alone into an 8-bit flight picture (mode 19: 320x200, 257:
// 640x480) through the classic path: polygon model drawer, edge tracers and scan
// converter, on a black background with the sample light. For the model viewer tool.
#pragma once

#include <cstdint>
#include <vector>

struct VekModelPose {
    uint16_t heading, pitch, roll;  // model orientation (0x4000 pitch is level)
    int32_t distance;               // eye depth of the model origin
    uint16_t mode;                  // 19 or 257
};

// Draws the shape; fills pixels (width x height, one palette index each). False with a
// reason when the mode is unknown or the shape fails its check.
bool vekmodelview_render(std::vector<uint8_t>& shape, const VekModelPose& view, std::vector<uint8_t>& pixels,
                         int& width, int& height, char* why, uint32_t whylen);
// A palette (768 bytes, 6-bit components) that shows every material ramp.
std::vector<uint8_t> vekmodelview_palette(void);

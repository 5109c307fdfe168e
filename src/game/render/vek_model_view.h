// Renders one model shape (or a species shape of several components) alone into an 8-bit flight picture (mode 19: 320x200, 257:
// 640x480) through the classic path: polygon model drawer, edge tracers and scan
// converter, on a black background with the sample light. For the model viewer tool.
#pragma once

#include <cstdint>
#include <vector>

// The model's pose in the picture (the name VekModelView belongs to the model store).
struct VekModelPose {
    uint16_t heading, pitch, roll;  // model orientation (0x4000 pitch is level)
    int32_t distance;               // eye depth of the model origin
    uint16_t mode;                  // 19 or 257
};

// Draws the shape; fills pixels (width x height, one palette index each). False with a
// reason when the mode is unknown or the shape fails its check.
bool vekmodelview_render(std::vector<uint8_t>& shape, const VekModelPose& view, std::vector<uint8_t>& pixels,
                         int& width, int& height, char* why, uint32_t whylen);
// The picture's flight data block while a frame is open.
struct VekModelViewFrame {
    std::vector<uint8_t> data;
};
// Opens a frame: the picture (cleared), the flight data block and edge stores, an
// all-visible view mask, the eye at the world origin looking along +y, the sample light,
// Gouraud shading and markings on. Draw between this and vekmodelview_end.
bool vekmodelview_begin(const VekModelPose& view, std::vector<uint8_t>& pixels, int& width, int& height,
                        VekModelViewFrame& frame, char* why, uint32_t whylen);
// Scans the frame into the picture and releases the stores.
void vekmodelview_end(void);

enum : int32_t { VEKMODELVIEW_SLOT = 3, VEKMODELVIEW_SPECIES = 1 };
// Draws a species shape (checked first) as the complex object of craft slot 3, the
// camera `distance` in front of it, every hinged component turned by the angle byte
// `hinge` (1/256 of a turn). The world records used are restored afterwards.
bool vekmodelview_render_ship(const std::vector<uint8_t>& shape, const VekModelPose& view, uint8_t hinge,
                              std::vector<uint8_t>& pixels, int& width, int& height, char* why, uint32_t whylen);
// A palette (768 bytes, 6-bit components) that shows every material ramp.
std::vector<uint8_t> vekmodelview_palette(void);

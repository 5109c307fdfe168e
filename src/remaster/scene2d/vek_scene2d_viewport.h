// Placement of a 2D source space (the classic 320x200 picture, or the source space a
// cutscene bundle declares) in an output target: a full-height 4:3 content rectangle
// centred in the target (pillarboxed, or cut at both sides when the target is
// narrower than 4:3), and the mapping of source coordinates to output pixels. Pure
// functions: no state, no allocation, any thread. 1 means success, 0 failure.
#pragma once

#include <cstdint>

// All fields zero when a function refused its input.
struct VekScene2dViewportXform {
    int32_t output_width, output_height;
    int32_t source_width, source_height;
    uint8_t pixel_aspect;  // 1: the source is shown with VGA 4:3 pixels
    int32_t content_x, content_y;  // content y is always 0; x may be negative
    int32_t content_width, content_height;
    float scale_x, scale_y;  // output pixels per source unit
};

// A rectangle of full output height and the given aspect, centred: width = (height x
// numerator + denominator / 2) / denominator in 64-bit integers, x = (output width -
// width) / 2 truncating toward zero. `rect` receives x, y, width, height; it is
// cleared on failure (an input of 0 or less, a width outside 1..2147483647).
int VekScene2dViewport_ComputeFullHeightRect(int32_t output_width, int32_t output_height, int32_t numerator,
                                             int32_t denominator, int32_t rect[4]);

// The content rectangle is 4:3 of full height, (4 x height + 1) / 3 wide in unsigned
// 64-bit integers, whatever the source's own proportions. The record is cleared
// first; a size of 0 or less or a width past 2147483647 fails.
// The classic picture: source 320x200, pixel-aspect flag 1.
int VekScene2dViewport_ComputeXform(int32_t output_width, int32_t output_height, VekScene2dViewportXform* out);
// The flag is 1 exactly for a 320x200 source.
int VekScene2dViewport_ComputeXformForSource(int32_t output_width, int32_t output_height, int32_t source_width,
                                             int32_t source_height, VekScene2dViewportXform* out);
int VekScene2dViewport_ComputeXformForSourceAspect(int32_t output_width, int32_t output_height, int32_t source_width,
                                                   int32_t source_height, uint8_t pixel_aspect,
                                                   VekScene2dViewportXform* out);

// One edge: origin + coordinate x output extent / source extent, to the nearest
// integer with halves going away from zero, in 64-bit integers. Rectangles that must
// tile without gaps map both of their edges with this, never origin plus size, so
// neighbours share their output edge exactly. Fails for an extent of 0 or less, a
// missing `out` or a result outside int32.
int VekScene2dViewport_MapEdge(int32_t origin, int32_t output_extent, int32_t source_extent, int32_t coordinate,
                               int32_t* out);

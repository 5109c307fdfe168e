// The recording state every 2D recorder draws through: a draw list, the output size
// that source spaces are mapped into, an output transform (offset and scale from
// canvas units to target pixels, with a clip box) and a scissor in canvas units that
// every add is clipped to. One canvas lives on the recording caller's stack for one
// call; nothing is allocated and nothing is kept between calls. Main thread only.
#pragma once

#include <cstdint>

#include "platform/nimbra_gpu.h"

struct NimbraDrawList;
struct NimbraDrawListSprite;
struct NimbraDrawListQuad4;

struct VekScene2dCanvas {
    NimbraDrawList* draw_list;
    int32_t output_width, output_height;
    int32_t source_width, source_height;  // default 320 x 200
    uint8_t source_aspect;                // default 1
    NimbraRect scissor;                   // canvas units; width or height below 1: none
    float offset_x, offset_y;             // default 0, 0
    float scale_x, scale_y;               // default 1, 1
    int32_t clip_width, clip_height;      // bounds of transformed scissors; default the output size
};

// Every field to its default, drawing into `draw_list` for a target of that size.
void VekScene2dCanvas_Begin(VekScene2dCanvas* canvas, NimbraDrawList* draw_list, int32_t output_width,
                            int32_t output_height);
// Stored only when both sizes are above 0.
void VekScene2dCanvas_SetSourceAspect(VekScene2dCanvas* canvas, int32_t source_width, int32_t source_height,
                                      uint8_t flag);
// Stored only when both scales and both clip sizes are above 0; otherwise the
// previous transform stays.
void VekScene2dCanvas_SetOutputTransform(VekScene2dCanvas* canvas, float offset_x, float offset_y, float scale_x,
                                         float scale_y, int32_t clip_width, int32_t clip_height);
// The scissor for the following adds, in canvas units (null: none).
void VekScene2dCanvas_SetScissor(VekScene2dCanvas* canvas, const NimbraRect* rect);
// `rect` (the canvas scissor when null) in target pixels: floor of the transformed
// top-left, ceiling of the transformed bottom-right, clipped to 0 and the clip box.
// A rect whose width or height is below 1 gives {0, 0, 0, 0} (no scissor); a rect
// that the clip box removes gives {0, 0, -1, 0} (fully clipped).
void VekScene2dCanvas_TransformScissor(NimbraRect* out, const VekScene2dCanvas* canvas, const NimbraRect* rect);

// Adds in canvas units. A fully clipped add is dropped; everything else goes to the
// draw list, whose own capacity rule applies.
// The destination and the two top-corner offsets are transformed, the canvas
// scissor replaces the sprite's; ignored without a canvas, list or sprite or for a
// destination width or height of 0 or less.
void VekScene2dCanvas_AddSprite(VekScene2dCanvas* canvas, const NimbraDrawListSprite* sprite);
// The four corner positions are transformed (texture coordinates pass); ignored for
// a quad without texture.
void VekScene2dCanvas_AddQuad4(VekScene2dCanvas* canvas, const NimbraDrawListQuad4* quad);
// A solid fill of a premultiplied RGBA colour; ignored without a colour or for a
// width or height of 0 or less.
void VekScene2dCanvas_AddFill(VekScene2dCanvas* canvas, float x, float y, float width, float height,
                              const float colour[4], int32_t blend);

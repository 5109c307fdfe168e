// Pixel routines of the film player: the literal-image converter for DELT pictures,
// the delta-add (tint) drawer, and the block-coded stream frame decoder. All work on
// 8-bit palette indices and stay inside the buffers they are given, whatever the data
// says. Main thread only; no state.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;

enum {
    FILMCODEC_FRAME_W = 320,
    FILMCODEC_FRAME_H = 200,
    FILMCODEC_FRAME_BYTES = FILMCODEC_FRAME_W * FILMCODEC_FRAME_H,
    FILMCODEC_LITERAL_STOP = 63000,
    FILMCODEC_LITERAL_SCRATCH = 64000,
};

// Stream block codes; any other int16 is a run-coded block's reference offset.
enum : int16_t {
    FILMCODEC_BLOCK_COPY = 0x7FFD,
    FILMCODEC_BLOCK_UNCHANGED = 0x7FFE,
    FILMCODEC_BLOCK_MASKED = 0x7FFF,
};

// Writes the literal (uncoded) form of the DELT image `in` (in_size bytes) to out
// (out_size bytes, normally the 64000-byte scratch) and returns its length. The
// bounds and every line's x and y are copied, coded lines are expanded to their pixel
// count (runs that overshoot it are cut), and the size words lose bit 0. The walk
// stops at a zero size word or once the output reaches 63000 minus the next size
// word. An image whose first size word is 0 gives 10 bytes. 0 when the input is
// shorter than its bounds or its lines, or the output would not fit out_size.
int32_t play1_Literal_Image(uint8_t* out, int32_t out_size, const uint8_t* in, uint32_t in_size);

// Delta-add of a DELT image (size bytes) placed at (x, y) on a bitmap of pixels with
// row length pitch and `rows` rows, against the clip (right and bottom exclusive,
// already inside the bitmap): every covered pixel gets colour added modulo 256.
// Wholly inside the clip every sum is stored, also one that wraps to 0; partly
// clipped (deltadd_Delta_Add_Clip) a sum of 0 keeps the old pixel. False when the
// image's bounds miss the clip or the image is shorter than its bounds.
bool deltadd_Delta_Add_Image(uint8_t* pixels, int32_t pitch, int32_t rows, const RavikRect* clip,
                             const uint8_t* image, uint32_t size, int32_t x, int32_t y, uint8_t colour);

// The clipped form: the lines (after the bounds, `size` bytes) at (x, y), touching only
// pixels in the inclusive limits clip_left..clip_right_max, clip_top..clip_bottom_max
// (which the caller keeps inside the bitmap); a sum of 0 leaves the pixel unchanged.
void deltadd_Delta_Add_Clip(uint8_t* pixels, int32_t pitch, const uint8_t* lines, uint32_t size, int32_t x,
                            int32_t y, uint8_t colour, int32_t clip_left, int32_t clip_top, int32_t clip_right_max,
                            int32_t clip_bottom_max);

// Actor draw function: draws the actor's current picture by delta-add with the low
// byte of its colour into the drawing canvas, using the canvas's own row length.
// False at once when flag is 0 or the picture cannot be locked.
int16_t deltadd_Draw_Delta_Add_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                     int16_t y, int16_t flag);

// Decodes one stream frame of block data (size bytes) into current_frame, reading
// references from last_frame (both FILMCODEC_FRAME_BYTES), then copies current_frame
// to last_frame. Blocks after the end of the data, blocks whose reference would leave
// the frame, and pixels past 64 in a block are left as they are; a zero-length literal
// ends its block.
void drawstrm_Convert_Frame_To_Palette(uint8_t* last_frame, const uint8_t* frame_data, uint32_t size,
                                       uint8_t* current_frame);

// Scaled delta images. Scale factors are 8.8 fixed point (256 = 1.0). Per source column
// (and row) a table gives the destination width and offset: column k gets
// floor((k + 1) * scale / 256) - floor(k * scale / 256) pixels. The tables are then
// trimmed to the clip so that drawing writes only visible pixels. Main thread only.
#pragma once

#include <cstdint>

enum { XSCALE_TABLE_SIZE = 320 };

// Rebuilt on every call of xscale_Scale_Delta_Clip; read by tests.
extern int16_t scale_xtable[XSCALE_TABLE_SIZE];
extern int16_t offset_xtable[XSCALE_TABLE_SIZE];
extern int16_t scale_ytable[XSCALE_TABLE_SIZE];
extern int16_t offset_ytable[XSCALE_TABLE_SIZE];

// Draws the image scaled with (x, y) where image (0, 0) lands, clipped to the inclusive
// edges given; every pixel is written, colour 0 included. Refuses (0) unless
// width + offset x and height + offset y lie in 1..320 and both factors are >= 1; else 1.
int16_t xscale_Scale_Delta_Clip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t width,
                                int16_t height, int16_t offset_x, int16_t offset_y, int16_t scale_x, int16_t scale_y,
                                int16_t clip_left, int16_t clip_top, int16_t clip_right, int16_t clip_bottom);

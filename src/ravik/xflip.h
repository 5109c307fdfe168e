// Mirrored delta images: a picture reflected horizontally and/or vertically inside its
// actor's bounds. A row's anchor is x + (flip x ? mirror x - row x : row x) and the same
// vertically; mirrored horizontally, pixel i of a row lands at anchor - i. The mirror
// values are bounds left + bounds right - 1 and bounds top + bounds bottom - 1, so the
// bounds map onto themselves. Main thread only.
#pragma once

#include <cstdint>

// Unclipped: every row is written, colour 0 included (kept inside the drawing buffer).
void xflip_Delta_Flip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t mirror_x, int16_t mirror_y,
                      int16_t flip_x, int16_t flip_y);
// Clipped to the inclusive edges given; source pixels of colour 0 leave the raster as it
// was. Every row is examined: mirroring undoes the rows' order.
void xflip_Delta_Clip_Flip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t mirror_x,
                           int16_t mirror_y, int16_t flip_x, int16_t flip_y, int16_t clip_left, int16_t clip_top,
                           int16_t clip_right, int16_t clip_bottom);
// Copies count bytes, leaving the destination where the source byte is 0.
void xflip_Copy_Transparent(uint8_t* dst, const uint8_t* src, int32_t count);

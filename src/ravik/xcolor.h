// One-colour delta images: every pixel a row covers takes one colour, whatever it
// stores, which draws a picture as a silhouette. Main thread only.
#pragma once

#include <cstdint>

// Unclipped: every covered pixel is set, also for colour 0 (kept inside the buffer).
void xcolor_Delta_Color_Image(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t colour);
// Clipped to the inclusive edges given. The span is copied with colour 0 skipped, so a
// clipped silhouette of colour 0 paints nothing.
void xcolor_Delta_Color_Clip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t clip_left,
                             int16_t clip_top, int16_t clip_right, int16_t clip_bottom, int16_t colour);
// Copies count bytes, leaving the destination where the source byte is 0.
void xcolor_Copy_Transparent(uint8_t* dst, const uint8_t* src, int32_t count);

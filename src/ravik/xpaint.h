// Painting primitives on the current drawing canvas: pixels, lines, filled, framed and
// XOR rectangles, single and double bevels. Each primitive first reports its unclipped
// shape to the render sink (when the canvas gates allow it), then clips against the
// raster clip and draws. Every primitive returns 1 when it drew at least one pixel.
// Main thread only.
#pragma once

#include "ravik/ravik_render.h"
#include "ravik/xrect.h"

#include <cstdint>

// Kinds of RavikRenderPaint records.
enum : int32_t {
    RAVIK_PAINT_FILL_RECT = 0,
    RAVIK_PAINT_FRAME_RECT = 1,
    RAVIK_PAINT_HLINE = 2,
    RAVIK_PAINT_VLINE = 3,
    RAVIK_PAINT_PIXEL = 4,
    RAVIK_PAINT_BEVEL = 5,
    RAVIK_PAINT_FRAME_BEVEL = 6,
    RAVIK_PAINT_DBEVEL = 7,
    RAVIK_PAINT_FRAME_DBEVEL = 8,
    RAVIK_PAINT_XOR_RECT = 9,
};

int xpaint_Plot_Clipped_Pixel(int16_t x, int16_t y, int16_t colour);
int xpaint_Horiz_Clipped_Line(int16_t x, int16_t y, int16_t length, int16_t colour);
int xpaint_Vert_Clipped_Line(int16_t x, int16_t y, int16_t length, int16_t colour);
int xpaint_Paint_Clipped_Rect(const RavikRect* rect, int16_t colour);
// An empty rect draws and reports nothing.
int xpaint_Frame_Clipped_Rect(const RavikRect* rect, int16_t colour);
int xpaint_Paint_Clipped_Bevel(const RavikRect* rect, int16_t light, int16_t dark, int16_t fill, int16_t pressed);
int xpaint_Frame_Clipped_Bevel(const RavikRect* rect, int16_t light, int16_t dark, int16_t fill, int16_t pressed);
int xpaint_Paint_Clipped_DBevel(const RavikRect* rect, int16_t outer_light, int16_t inner_light, int16_t outer_dark,
                                int16_t inner_dark, int16_t fill, int16_t pressed);
int xpaint_Frame_Clipped_DBevel(const RavikRect* rect, int16_t outer_light, int16_t inner_light, int16_t outer_dark,
                                int16_t inner_dark, int16_t fill, int16_t pressed);
int xpaint_XOR_Clipped_Rect(const RavikRect* rect, int16_t colour);
// While either flag is set, primitives draw as usual but report nothing. The game sets
// the thickness-duplicate flag for the extra lines that thicken a grid line.
void xpaint_Set_Emit_Suppressed(bool flag);
void xpaint_Set_Thickness_Duplicate(bool flag);

// Painting primitives on the current drawing canvas: pixels, lines, filled, framed and
// XOR rectangles, single and double bevels. Each primitive first reports its unclipped
// shape to the render sink (when the canvas gates allow it), then clips against the
// raster clip and draws. Every primitive returns 1 when it drew at least one pixel.
// Main thread only.
#pragma once

#include "ravik/xrect.h"

#include <cstddef>
#include <cstdint>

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

// Sent to render sink slot 5; lives only for the duration of the call.
struct RavikRenderPaint {
    int32_t kind;
    uint8_t pressed;    // bevels; 0 otherwise
    uint8_t colours[5]; // 0-4, 9: colour, 0...; 5, 6: dark, light, fill; 7, 8: outer dark,
                        // inner dark, outer light, inner light, fill
    int32_t emit_target; // xcanvas_Render_Emit_Target
    int16_t x, y, width, height; // before clipping; a pixel is 0x0, lines have one 0 side
    int16_t clip_left, clip_top, clip_right, clip_bottom; // the raster clip
};
static_assert(sizeof(RavikRenderPaint) == 32, "RavikRenderPaint layout");
static_assert(offsetof(RavikRenderPaint, emit_target) == 12, "RavikRenderPaint layout");
static_assert(offsetof(RavikRenderPaint, x) == 16, "RavikRenderPaint layout");
static_assert(offsetof(RavikRenderPaint, clip_left) == 24, "RavikRenderPaint layout");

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

// The library's rectangle and its arithmetic. Left and top are inclusive, right and
// bottom exclusive; all arithmetic is 16-bit and wraps.
#pragma once

#include <cstdint>

struct RavikRect {
    int16_t top, left, bottom, right;  // stored in this order
};
static_assert(sizeof(RavikRect) == 8, "RavikRect layout");

// A quadrilateral: the x of four corners followed by their y.
struct RavikPoly {
    int16_t x1, x2, x3, x4, y1, y2, y3, y4;
};
static_assert(sizeof(RavikPoly) == 16, "RavikPoly layout");

void xrect_Clear_Rect(RavikRect* rect);
void xrect_Set_Rect(RavikRect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
// left = top = -32767, right = bottom = 32767.
void xrect_Max_Rect(RavikRect* rect);
void xrect_Copy_Rect(RavikRect* dst, const RavikRect* src);
int16_t xrect_Equal_Rect(const RavikRect* a, const RavikRect* b);
void xrect_Offset_Rect(RavikRect* rect, int16_t dx, int16_t dy);
// Moves the rectangle to the origin, keeping its size.
void xrect_Origin_Rect(RavikRect* rect);
// Per axis: 0 relative to ref becomes absolute, 1 centred in ref, 2 flush with ref's
// right (bottom) edge, anything else leaves that axis alone.
RavikRect* xrect_Allign_Rect(RavikRect* rect, const RavikRect* ref, uint8_t horizontal, uint8_t vertical);
// Mirrors rect inside ref on the flagged axes.
RavikRect* xrect_Flip_Rect(RavikRect* rect, const RavikRect* ref, int16_t flip_x, int16_t flip_y);
void xrect_Inset_Rect(RavikRect* rect, int16_t dx, int16_t dy);
int16_t xrect_Empty_Rect(const RavikRect* rect);
// 1 when both are non-empty and share at least one pixel.
int16_t xrect_Sect_Rect(const RavikRect* a, const RavikRect* b);
// Grows a to hold b too (an empty a becomes b, an empty b changes nothing).
RavikRect* xrect_Enclose_Rect(RavikRect* a, const RavikRect* b);
// Intersects a with b in place; 1 when something is left. An empty result always has
// right >= left and bottom >= top.
int16_t xrect_Clip_Rect(RavikRect* a, const RavikRect* b);
// Clamps x into [left, right] and y into [top, bottom], both ends inclusive.
void xrect_Clip_Point_To_Rect(const RavikRect* rect, int16_t* x, int16_t* y);
int16_t xrect_Point_In_Rect(const RavikRect* rect, int16_t x, int16_t y);
void xrect_Set_Poly(RavikPoly* poly, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                    int16_t x4, int16_t y4);
void xrect_Copy_Poly(RavikPoly* dst, const RavikPoly* src);

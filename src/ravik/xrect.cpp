/*
 * Moves, aligns, mirrors, grows, intersects and hit-tests rectangles held as four 16-bit edges,
 * and fills or copies four-corner polygons. Nothing is kept between calls: the caller's structure
 * is changed in place. Sums and differences are worked out in int and cut back to 16 bits by one
 * helper, while comparisons take the edges as they stand. A move that wraps one edge can therefore
 * leave right below left, and such a rectangle counts as empty.
 */
#include "ravik/xrect.h"

namespace {

// Keeps the low 16 bits, so 32767 + 1 becomes -32768.
inline int16_t w16(int32_t v) { return (int16_t)(uint16_t)v; }

// One axis of the alignment; lo/hi are left/right or top/bottom.
void allign_axis(int16_t* lo, int16_t* hi, int16_t ref_lo, int16_t ref_hi, uint8_t mode)
{
    switch (mode) {
    case 0:
        *lo = w16(*lo + ref_lo);
        *hi = w16(*hi + ref_lo);
        break;
    case 1: {
        // The shift is added to the old edges. With ref 10..110 and edges 0..20 it is 10 + (100 -
        // 20) / 2 = 50, giving 50..70; a lo other than 0 stays on top as an extra displacement.
        int16_t ref_size = w16(ref_hi - ref_lo);
        int16_t size = w16(*hi - *lo);
        int16_t shift = w16(ref_lo + (w16(ref_size - size) >> 1));
        *lo = w16(*lo + shift);
        *hi = w16(*hi + shift);
        break;
    }
    case 2: {
        // The old lo is needed after lo is overwritten, and becomes the gap to the far edge: 5..25
        // against ref_hi 110 gives 85..105.
        int16_t old_lo = *lo;
        *lo = w16(ref_hi - *hi);
        *hi = w16(ref_hi - old_lo);
        break;
    }
    default:
        break;
    }
}

} // namespace

void xrect_Clear_Rect(RavikRect* rect) { *rect = RavikRect{0, 0, 0, 0}; }

void xrect_Set_Rect(RavikRect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    rect->top = top;
    rect->left = left;
    rect->bottom = bottom;
    rect->right = right;
}

void xrect_Max_Rect(RavikRect* rect) { xrect_Set_Rect(rect, -32767, -32767, 32767, 32767); }

void xrect_Copy_Rect(RavikRect* dst, const RavikRect* src) { *dst = *src; }

int16_t xrect_Equal_Rect(const RavikRect* a, const RavikRect* b)
{
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

void xrect_Offset_Rect(RavikRect* rect, int16_t dx, int16_t dy)
{
    rect->left = w16(rect->left + dx);
    rect->right = w16(rect->right + dx);
    rect->top = w16(rect->top + dy);
    rect->bottom = w16(rect->bottom + dy);
}

void xrect_Origin_Rect(RavikRect* rect)
{
    int16_t width = w16(rect->right - rect->left);
    int16_t height = w16(rect->bottom - rect->top);
    xrect_Set_Rect(rect, 0, 0, width, height);
}

RavikRect* xrect_Allign_Rect(RavikRect* rect, const RavikRect* ref, uint8_t horizontal, uint8_t vertical)
{
    allign_axis(&rect->left, &rect->right, ref->left, ref->right, horizontal);
    allign_axis(&rect->top, &rect->bottom, ref->top, ref->bottom, vertical);
    return rect;
}

RavikRect* xrect_Flip_Rect(RavikRect* rect, const RavikRect* ref, int16_t flip_x, int16_t flip_y)
{
    if (flip_x) {
        // An edge e maps to sum - e and the two edges trade places, which keeps left below right:
        // inside 0..100, 10..30 becomes 70..90.
        int16_t sum = w16(ref->left + ref->right);
        int16_t old_left = rect->left;
        rect->left = w16(sum - rect->right);
        rect->right = w16(sum - old_left);
    }
    if (flip_y) {
        int16_t sum = w16(ref->top + ref->bottom);
        int16_t old_top = rect->top;
        rect->top = w16(sum - rect->bottom);
        rect->bottom = w16(sum - old_top);
    }
    return rect;
}

void xrect_Inset_Rect(RavikRect* rect, int16_t dx, int16_t dy)
{
    // Negative amounts grow the rectangle; insetting by more than half its size crosses the edges
    // and makes it empty.
    rect->left = w16(rect->left + dx);
    rect->right = w16(rect->right - dx);
    rect->top = w16(rect->top + dy);
    rect->bottom = w16(rect->bottom - dy);
}

int16_t xrect_Empty_Rect(const RavikRect* rect) { return rect->right <= rect->left || rect->bottom <= rect->top; }

int16_t xrect_Sect_Rect(const RavikRect* a, const RavikRect* b)
{
    // An empty rectangle such as 5..5 inside 0..10 would pass the comparisons below, so it has to
    // be ruled out first.
    if (xrect_Empty_Rect(a) || xrect_Empty_Rect(b)) {
        return 0;
    }
    return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}

RavikRect* xrect_Enclose_Rect(RavikRect* a, const RavikRect* b)
{
    // Testing b first means that two empty rectangles leave a unchanged.
    if (xrect_Empty_Rect(b)) {
        return a;
    }
    if (xrect_Empty_Rect(a)) {
        *a = *b;
        return a;
    }
    if (b->left < a->left) a->left = b->left;
    if (b->top < a->top) a->top = b->top;
    if (b->right > a->right) a->right = b->right;
    if (b->bottom > a->bottom) a->bottom = b->bottom;
    return a;
}

int16_t xrect_Clip_Rect(RavikRect* a, const RavikRect* b)
{
    if (b->left > a->left) a->left = b->left;
    if (b->top > a->top) a->top = b->top;
    if (b->right < a->right) a->right = b->right;
    if (b->bottom < a->bottom) a->bottom = b->bottom;
    // Disjoint inputs cross the edges: 0..10 clipped to 20..30 gives left 20 and right 10, and
    // right is raised to 20.
    if (a->left > a->right) a->right = a->left;
    if (a->bottom < a->top) a->bottom = a->top;
    return a->left < a->right && a->top < a->bottom;
}

void xrect_Clip_Point_To_Rect(const RavikRect* rect, int16_t* x, int16_t* y)
{
    // A point clamped to right or bottom still fails xrect_Point_In_Rect, which excludes those
    // edges.
    if (*x < rect->left) *x = rect->left;
    if (*x > rect->right) *x = rect->right;
    if (*y < rect->top) *y = rect->top;
    if (*y > rect->bottom) *y = rect->bottom;
}

int16_t xrect_Point_In_Rect(const RavikRect* rect, int16_t x, int16_t y)
{
    return rect->left <= x && x < rect->right && rect->top <= y && y < rect->bottom;
}

void xrect_Set_Poly(RavikPoly* poly, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                    int16_t x4, int16_t y4)
{
    *poly = RavikPoly{x1, x2, x3, x4, y1, y2, y3, y4};
}

void xrect_Copy_Poly(RavikPoly* dst, const RavikPoly* src) { *dst = *src; }

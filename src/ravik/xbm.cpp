/*
 * Allocates 8-bit bitmaps from the C heap, keeps their clip rectangles and copies rectangles
 * between them. The allocators share alloc_bitmap and differ only in the extra bytes and the
 * transparency flag. Copies to a destination point work out a shift from source to destination
 * coordinates and pass it to clipped_copy, which trims against both clips. xbm_Copy_Bitmap_Rect
 * then turns the trimmed rectangles into pointers, including each bitmap's offset, and picks the
 * plain or the transparent row loop.
 */
#include "ravik/xbm.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Two int16_t sizes multiply to at most 2^30, and extra is added in 64 bits, so the size test sees
// the true sum. The pixel pointer is overwritten on success and on failure, so pixels already held
// must be freed first. New pixels have undefined contents.
int16_t alloc_bitmap(RavikBitmap* bm, int16_t width, int16_t height, int32_t extra, bool trans)
{
    int64_t bytes = (int64_t)((int32_t)width * (int32_t)height) + (int64_t)extra;
    uint8_t* pixels = nullptr;
    if (width >= 0 && height >= 0 && extra >= 0 && bytes <= INT32_MAX) {
        // malloc(0) may return null, which would read as a failure, so an empty bitmap gets one
        // byte.
        pixels = (uint8_t*)std::malloc(bytes > 0 ? (size_t)bytes : 1);
    }
    if (pixels == nullptr) {
        xbm_Init_Bitmap(bm);
        return 0;
    }
    bm->pixels = pixels;
    bm->offset = 0;
    xrect_Set_Rect(&bm->clip, 0, 0, width, height);
    bm->width = width;
    bm->height = height;
    if (trans) {
        bm->trans = 1;
    }
    return 1;
}

// Steps 2-6 of every clipped copy: `start` in source coordinates, moved by (dx, dy)
// into destination coordinates.
int16_t clipped_copy(RavikBitmap* dst, const RavikBitmap* src, RavikRect start, int16_t dx, int16_t dy)
{
    // The shift comes from the untrimmed corner, so whatever is cut off here leaves the remaining
    // pixels at their intended destination.
    if (!xrect_Clip_Rect(&start, &src->clip)) {
        return 0;
    }
    RavikRect moved = start;
    xrect_Offset_Rect(&moved, dx, dy);
    RavikRect clipped = moved;
    if (!xrect_Clip_Rect(&clipped, &dst->clip)) {
        return 0;
    }
    // What the destination clip cut off is skipped in the source too. A start at column 0 with dx
    // -3 moves to -3; clipped to 0, it reads from source column 0 + 3 = 3.
    RavikRect position = start;
    xrect_Offset_Rect(&position, (int16_t)(clipped.left - moved.left), (int16_t)(clipped.top - moved.top));
    xbm_Copy_Bitmap_Rect(dst, src, &clipped, &position);
    return 1;
}

} // namespace

void xbm_Init_Bitmap(RavikBitmap* bm) { std::memset(bm, 0, sizeof(*bm)); }

int16_t xbm_Alloc_System_Bitmap(RavikBitmap* bm, int16_t w, int16_t h) { return alloc_bitmap(bm, w, h, 0, false); }
int16_t xbm_Alloc_Bitmap(RavikBitmap* bm, int16_t w, int16_t h) { return alloc_bitmap(bm, w, h, 0, false); }
int16_t xbm_Alloc_Trans_System_Bitmap(RavikBitmap* bm, int16_t w, int16_t h) { return alloc_bitmap(bm, w, h, 0, true); }
int16_t xbm_Alloc_Trans_Bitmap(RavikBitmap* bm, int16_t w, int16_t h) { return alloc_bitmap(bm, w, h, 0, true); }

int16_t xbm_Alloc_Extra_System_Bitmap(RavikBitmap* bm, int16_t w, int16_t h, int32_t extra)
{
    return alloc_bitmap(bm, w, h, extra, false);
}

int16_t xbm_Alloc_Extra_Bitmap(RavikBitmap* bm, int16_t w, int16_t h, int32_t extra)
{
    return alloc_bitmap(bm, w, h, extra, false);
}

int16_t xbm_Alloc_Extra_Trans_System_Bitmap(RavikBitmap* bm, int16_t w, int16_t h, int32_t extra)
{
    return alloc_bitmap(bm, w, h, extra, true);
}

int16_t xbm_Alloc_Extra_Trans_Bitmap(RavikBitmap* bm, int16_t w, int16_t h, int32_t extra)
{
    return alloc_bitmap(bm, w, h, extra, true);
}

void xbm_Free_Bitmap(RavikBitmap* bm)
{
    if (bm->pixels != nullptr) {
        std::free(bm->pixels);
    }
    // After the clear a second call finds null pixels and frees nothing.
    xbm_Init_Bitmap(bm);
}

uint8_t* xbm_Lock_Bitmap(RavikBitmap* bm) { return bm->pixels ? bm->pixels + bm->offset : nullptr; }

uint8_t* xbm_Lock_Bitmap_Line(RavikBitmap* bm, int16_t line)
{
    return bm->pixels ? bm->pixels + bm->offset + (ptrdiff_t)bm->width * line : nullptr;
}

void xbm_Unlock_Bitmap(void) {}

int16_t xbm_Clip_Rect_To_Bitmap(const RavikBitmap* bm, RavikRect* rect) { return xrect_Clip_Rect(rect, &bm->clip); }

void xbm_Get_Bitmap_Clipping(const RavikBitmap* bm, RavikRect* out) { *out = bm->clip; }

int16_t xbm_Set_Bitmap_Clipping(RavikBitmap* bm, const RavikRect* rect)
{
    // The reset lets a new clip be larger than the previous one while staying inside the bitmap.
    // It also means rect must not point at bm->clip itself.
    xrect_Set_Rect(&bm->clip, 0, 0, bm->width, bm->height);
    return xrect_Clip_Rect(&bm->clip, rect);
}

void xbm_Max_Bitmap_Clipping(RavikBitmap* bm) { xrect_Set_Rect(&bm->clip, 0, 0, bm->width, bm->height); }

void xbm_Set_Bitmap_Offset(RavikBitmap* bm, int32_t offset) { bm->offset = offset; }
int32_t xbm_Get_Bitmap_Offset(const RavikBitmap* bm) { return bm->offset; }

void xbm_Erase_Bitmap(RavikBitmap* bm)
{
    uint8_t* p = xbm_Lock_Bitmap(bm);
    if (p != nullptr && bm->width > 0 && bm->height > 0) {
        // Clears from the offset on, so extra bytes must cover a nonzero offset: 10 x 10 with
        // offset 50 clears bytes 50 to 149.
        std::memset(p, 0, (size_t)bm->width * (size_t)bm->height);
    }
}

void xbm_Copy_Bitmap_Rect(RavikBitmap* dst, const RavikBitmap* src, const RavikRect* rect,
                          const RavikRect* position)
{
    if (dst->pixels == nullptr || src->pixels == nullptr) {
        return;
    }
    int32_t rows = rect->bottom - rect->top;
    int32_t columns = rect->right - rect->left;
    const uint8_t* s = src->pixels + src->offset + position->left + (ptrdiff_t)position->top * src->width;
    uint8_t* d = dst->pixels + dst->offset + rect->left + (ptrdiff_t)rect->top * dst->width;
    // The source's flag alone decides; the destination's is ignored.
    if (src->trans & 1) {
        xbm_Copy_Trans_Bitmap_Data(dst->width, rows, columns, src->width, d, s);
    } else {
        xbm_Copy_Bitmap_Data(dst->width, rows, columns, src->width, d, s);
    }
}

int16_t xbm_Copy_Bitmap_Portion(RavikBitmap* dst, const RavikBitmap* src, const RavikRect* source_rect, int16_t x,
                                int16_t y)
{
    // With the source left at 20 and x at 100, dx is 80; if the source clip trims the left to 25,
    // that column lands at 105.
    return clipped_copy(dst, src, *source_rect, (int16_t)(x - source_rect->left), (int16_t)(y - source_rect->top));
}

int16_t xbm_Copy_Bitmap_Offset_Clip(RavikBitmap* dst, const RavikBitmap* src, int16_t x, int16_t y)
{
    // The top left corner of the source clip lands at (x, y).
    return clipped_copy(dst, src, src->clip, (int16_t)(x - src->clip.left), (int16_t)(y - src->clip.top));
}

int16_t xbm_Copy_Bitmap_Clip(RavikBitmap* dst, const RavikBitmap* src, int16_t x, int16_t y)
{
    return clipped_copy(dst, src, src->clip, (int16_t)(x - 2 * src->clip.left), (int16_t)(y - 2 * src->clip.top));
}

int16_t xbm_Copy_Bitmap(RavikBitmap* dst, const RavikBitmap* src, int16_t x, int16_t y)
{
    RavikRect whole;
    xrect_Set_Rect(&whole, 0, 0, src->width, src->height);
    // Here (x, y) is where source pixel 0,0 would land, even when the source clip excludes it.
    return clipped_copy(dst, src, whole, x, y);
}

void xbm_Copy_Bitmap_Data(int32_t dst_pitch, int32_t rows, int32_t bytes_per_row, int32_t src_pitch, uint8_t* dst,
                          const uint8_t* src)
{
    // A negative count would become a huge size_t in memmove.
    if (rows <= 0 || bytes_per_row <= 0) {
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        std::memmove(dst, src, (size_t)bytes_per_row);
        dst += dst_pitch;
        src += src_pitch;
    }
}

void xbm_Copy_Trans_Bitmap_Data(int32_t dst_pitch, int32_t rows, int32_t bytes_per_row, int32_t src_pitch,
                                uint8_t* dst, const uint8_t* src)
{
    if (rows <= 0 || bytes_per_row <= 0) {
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < bytes_per_row; ++c) {
            // Source bytes 5 0 7 over 1 1 1 give 5 1 7.
            if (src[c] != 0) {
                dst[c] = src[c];
            }
        }
        dst += dst_pitch;
        src += src_pitch;
    }
}

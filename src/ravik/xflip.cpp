/*
 * Draws delta images mirrored left to right, top to bottom or both, straight into the current
 * drawing buffer. Both drawing entry points go through one row walker, which moves each row's
 * anchor and hands the part inside the box to the delta module; they differ in the box and in the
 * pixel mode they pass. The byte copy at the end stands alone and does no clipping.
 */
#include "ravik/xflip.h"

#include "ravik/xcanvas.h"
#include "ravik/xdelta.h"

#include <algorithm>

namespace {

// Draws the rows with their anchors mirrored, limited to the inclusive box.
void draw_flipped(const uint8_t* rows, uint32_t size, int32_t x, int32_t y, int32_t mirror_x, int32_t mirror_y,
                  bool flip_x, bool flip_y, int32_t left, int32_t top, int32_t right, int32_t bottom, int mode)
{
    // Never outside the drawing buffer.
    left = std::max<int32_t>(left, 0);
    top = std::max<int32_t>(top, 0);
    right = std::min<int32_t>(right, int32_t(draw_w_gbl) - 1);
    bottom = std::min<int32_t>(bottom, int32_t(draw_h_gbl) - 1);
    // A box that clamping has emptied ends here, before any row is decoded.
    if (!draw_buff_gbl || !rows || right < left || bottom < top)
        return;
    const uint8_t* cur = rows;
    const uint8_t* end = rows + size;
    RavikDeltaRow row;
    while (xdelta_Next_Row(&cur, end, &row)) {
        // With mirror_x 99, a row at 10 is anchored at x + 89 and runs leftwards from there.
        int32_t sx = x + (flip_x ? mirror_x - row.x : row.x);
        int32_t sy = y + (flip_y ? mirror_y - row.y : row.y);
        if (sy < top || sy > bottom)
            continue;
        uint8_t* line = draw_buff_gbl + int64_t(sy) * draw_w_gbl;
        if (!flip_x) {
            // Pixel i at sx + i, for left <= sx + i <= right.
            int32_t from = std::max<int32_t>(0, left - sx), to = std::min<int32_t>(row.n, right - sx + 1);
            if (to > from)
                xdelta_Put_Row_Span(&row, from, to, line + (sx + from), 1, mode, 0);
        } else {
            // Pixel i at sx - i, for left <= sx - i <= right.
            int32_t from = std::max<int32_t>(0, sx - right), to = std::min<int32_t>(row.n, sx - left + 1);
            // With right 319 and sx 321, from is 2: two pixels are dropped and the first write
            // lands on 319.
            if (to > from)
                xdelta_Put_Row_Span(&row, from, to, line + (sx - from), -1, mode, 0);
        }
    }
}

} // namespace

void xflip_Delta_Flip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t mirror_x, int16_t mirror_y,
                      int16_t flip_x, int16_t flip_y)
{
    draw_flipped(rows, size, x, y, mirror_x, mirror_y, flip_x != 0, flip_y != 0, 0, 0, int32_t(draw_w_gbl) - 1,
                 int32_t(draw_h_gbl) - 1, XDELTA_COPY);
}

void xflip_Delta_Clip_Flip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t mirror_x,
                           int16_t mirror_y, int16_t flip_x, int16_t flip_y, int16_t clip_left, int16_t clip_top,
                           int16_t clip_right, int16_t clip_bottom)
{
    draw_flipped(rows, size, x, y, mirror_x, mirror_y, flip_x != 0, flip_y != 0, clip_left, clip_top, clip_right,
                 clip_bottom, XDELTA_COPY_SKIP_ZERO);
}

// Both buffers must hold count bytes; a count of zero or less copies nothing.
void xflip_Copy_Transparent(uint8_t* dst, const uint8_t* src, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (src[i])
            dst[i] = src[i];
}

/*
 * Paints delta images as one-colour silhouettes into the current drawing target and copies byte
 * runs with 0 as transparent. Both silhouette entry points end in one routine, which limits the
 * clip to the target's size, walks the rows and fills the visible part of each. The drawing target
 * must be set first. Its own clip is not consulted: callers pass the edges.
 */
#include "ravik/xcolor.h"

#include "ravik/xcanvas.h"
#include "ravik/xdelta.h"

#include <algorithm>

namespace {

void draw_colour(const uint8_t* rows, uint32_t size, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                 int32_t bottom, uint8_t colour)
{
    left = std::max<int32_t>(left, 0);
    top = std::max<int32_t>(top, 0);
    right = std::min<int32_t>(right, int32_t(draw_w_gbl) - 1);
    bottom = std::min<int32_t>(bottom, int32_t(draw_h_gbl) - 1);
    if (!draw_buff_gbl || !rows || right < left || bottom < top)
        return;
    const uint8_t* cur = rows;
    const uint8_t* end = rows + size;
    RavikDeltaRow row;
    while (xdelta_Next_Row(&cur, end, &row)) {
        int32_t sy = y + row.y, sx = x + row.x;
        if (sy < top || sy > bottom)
            continue;
        // Offsets count from the row's first pixel; to is exclusive while right is inclusive,
        // hence the + 1. A row of 10 pixels at sx 5, clipped to 8..10, gives from 3 and to 6:
        // columns 8, 9 and 10.
        int32_t from = std::max<int32_t>(0, left - sx), to = std::min<int32_t>(row.n, right - sx + 1);
        if (to > from)
            xdelta_Put_Row_Span(&row, from, to, draw_buff_gbl + (int64_t(sy) * draw_w_gbl + sx + from), 1, XDELTA_FILL,
                                colour);
    }
}

} // namespace

void xcolor_Delta_Color_Image(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t colour)
{
    draw_colour(rows, size, x, y, 0, 0, int32_t(draw_w_gbl) - 1, int32_t(draw_h_gbl) - 1, uint8_t(colour));
}

void xcolor_Delta_Color_Clip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t clip_left,
                             int16_t clip_top, int16_t clip_right, int16_t clip_bottom, int16_t colour)
{
    // The span would be copied with colour 0 skipped: a silhouette of colour 0 is
    // invisible here.
    if (uint8_t(colour) == 0)
        return;
    draw_colour(rows, size, x, y, clip_left, clip_top, clip_right, clip_bottom, uint8_t(colour));
}

void xcolor_Copy_Transparent(uint8_t* dst, const uint8_t* src, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (src[i])
            dst[i] = src[i];
}

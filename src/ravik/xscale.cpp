/*
 * Draws delta-coded rows into the current draw buffer, scaled by factors in 1/256 steps and
 * clipped to inclusive edges. For each axis it works out how many target pixels a source column or
 * line covers and where they start, then trims those tables to the clip. Each decoded row is
 * repeated over its target lines and each pixel over its target columns. The tables are shared
 * globals, rebuilt by every call that passes the size checks, so calls must not overlap.
 */
#include "ravik/xscale.h"

#include "ravik/xcanvas.h"
#include "ravik/xdelta.h"

#include <algorithm>

int16_t scale_xtable[XSCALE_TABLE_SIZE];
int16_t offset_xtable[XSCALE_TABLE_SIZE];
int16_t scale_ytable[XSCALE_TABLE_SIZE];
int16_t offset_ytable[XSCALE_TABLE_SIZE];

namespace {

// Widths and offsets of `count` source columns; returns the total width.
int32_t build_table(int16_t* width, int16_t* offset, int32_t count, int16_t scale)
{
    int32_t acc = 0, sum = 0;
    for (int32_t k = 0; k < count; k++) {
        // The fraction is carried from column to column: scale 0x180 gives widths 1, 2, 1, 2 and
        // offsets 0, 1, 3, 4, while 0x80 gives widths 0, 1, 0, 1.
        acc += scale & 0xFF;
        int32_t w = scale >> 8;
        if (acc >= 256) {
            w++;
            acc -= 256;
        }
        width[k] = int16_t(w);
        offset[k] = int16_t(sum);
        sum += w;
    }
    return sum;
}

// Cuts `cut` pixels off the start: whole columns of width 0 are marked -1 and passed,
// and the leading marked columns then start where trimming stopped.
void trim_start(int16_t* width, int16_t* offset, int32_t count, int32_t cut)
{
    int32_t k = 0;
    while (cut > 0 && k < count) {
        if (width[k] == 0) {
            offset[k] = -1;
            k++;
            continue;
        }
        width[k]--;
        offset[k]++;
        cut--;
    }
    if (cut > 0 || k >= count)
        return;
    // A row starts drawing at the offset of its first column, even one cut to nothing. Cutting 2
    // from widths 1, 2, 1 leaves 0, 1, 1 with offsets -1, 2, 3, and the first must become 2.
    for (int32_t j = 0; j < count && offset[j] == -1; j++)
        offset[j] = offset[k];
}

// Cuts `over` pixels off the end, last column first.
void trim_end(int16_t* width, int32_t count, int32_t over)
{
    for (int32_t k = count - 1; k >= 0 && over > 0; k--) {
        while (width[k] > 0 && over > 0) {
            width[k]--;
            over--;
        }
    }
}

} // namespace

int16_t xscale_Scale_Delta_Clip(const uint8_t* rows, uint32_t size, int16_t x, int16_t y, int16_t width,
                                int16_t height, int16_t offset_x, int16_t offset_y, int16_t scale_x, int16_t scale_y,
                                int16_t clip_left, int16_t clip_top, int16_t clip_right, int16_t clip_bottom)
{
    int32_t cols = int32_t(width) + offset_x, lines = int32_t(height) + offset_y;
    // Returns 0 only for sizes or scales the tables cannot take; a call that ends up drawing
    // nothing returns 1.
    if (cols < 1 || cols > XSCALE_TABLE_SIZE || lines < 1 || lines > XSCALE_TABLE_SIZE || scale_x < 1 || scale_y < 1)
        return 0;
    int32_t total_x = build_table(scale_xtable, offset_xtable, cols, scale_x);
    trim_start(scale_xtable, offset_xtable, cols, int32_t(clip_left) - x);
    // The untrimmed total is right here, as cutting the start does not move the end. With x 10,
    // total 20 and clip_right 24, pixels 10..29 run over by 5.
    trim_end(scale_xtable, cols, int32_t(x) + total_x - clip_right - 1);
    int32_t total_y = build_table(scale_ytable, offset_ytable, lines, scale_y);
    trim_start(scale_ytable, offset_ytable, lines, int32_t(clip_top) - y);
    trim_end(scale_ytable, lines, int32_t(y) + total_y - clip_bottom - 1);

    // The tables keep the drawing inside the clip; the buffer bounds are checked too.
    int32_t left = std::max<int32_t>(clip_left, 0), top = std::max<int32_t>(clip_top, 0);
    int32_t right = std::min<int32_t>(clip_right, int32_t(draw_w_gbl) - 1);
    int32_t bottom = std::min<int32_t>(clip_bottom, int32_t(draw_h_gbl) - 1);
    if (!draw_buff_gbl || !rows || right < left || bottom < top)
        return 1;
    uint8_t pixels[XSCALE_TABLE_SIZE];
    const uint8_t* cur = rows;
    const uint8_t* end = rows + size;
    RavikDeltaRow row;
    while (xdelta_Next_Row(&cur, end, &row)) {
        if (row.y < 0 || row.y >= lines || scale_ytable[row.y] == 0)
            continue;
        // Source columns first .. last - 1 of this row that the table holds.
        int32_t first = std::max<int32_t>(row.x, 0), last = std::min<int32_t>(int32_t(row.x) + row.n, cols);
        if (last <= first)
            continue;
        // Unpacks the span so that pixels[0] is column first; cols is at most the table size, so
        // the span fits.
        xdelta_Put_Row_Span(&row, first - row.x, last - row.x, pixels, 1, XDELTA_COPY, 0);
        int32_t dx0 = int32_t(x) + offset_xtable[first];
        int32_t dy = int32_t(y) + offset_ytable[row.y];
        for (int32_t rep = 0; rep < scale_ytable[row.y]; rep++, dy++) {
            if (dy < top || dy > bottom)
                continue;
            uint8_t* line = draw_buff_gbl + int64_t(dy) * draw_w_gbl;
            int32_t dx = dx0;
            for (int32_t k = first; k < last; k++) {
                uint8_t v = pixels[k - first];
                // dx advances for pixels outside the bounds too, which keeps later columns in
                // place.
                for (int32_t r = 0; r < scale_xtable[k]; r++, dx++)
                    if (dx >= left && dx <= right)
                        line[dx] = v;
            }
        }
    }
    return 1;
}

/*
 * Decodes run-length picture rows and copies the visible part of each into the current raster. The
 * two drawers loop on the row walker, which checks that a record and its data lie inside the
 * buffer before handing it out, and then pass the visible pixel range to one shared span writer.
 * The span writer relies on that check and does no bounds checks of its own on packed data, so a
 * row must come from the walker first. Clipping is always done in row pixels, before any
 * destination address is formed.
 */
#include "ravik/xdelta.h"

#include "ravik/xcanvas.h"

#include <algorithm>
#include <cstring>

namespace {

// The value is built unsigned and then reinterpreted, so the bytes FF FF give -1 and coordinates
// may be negative.
int16_t le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

} // namespace

bool xdelta_Read_Header(const uint8_t* image, uint32_t size, RavikDeltaHeader* out)
{
    if (!image || size < XDELTA_HEADER_SIZE || !out)
        return false;
    out->x1 = le16(image);
    out->y1 = le16(image + 2);
    out->x2 = le16(image + 4);
    out->y2 = le16(image + 6);
    return true;
}

bool xdelta_Next_Row(const uint8_t** cursor, const uint8_t* end, RavikDeltaRow* row)
{
    const uint8_t* p = *cursor;
    if (!p || end - p < 2)
        return false;
    uint16_t head = uint16_t(p[0] | (p[1] << 8));
    // A head of 1 is not the terminator: it is a packed row of no pixels and the walk goes on. As
    // an example, head 11 means packed with n = 5.
    if (head == 0 || end - p < 6)
        return false;
    row->n = head >> 1;
    row->packed = (head & 1) != 0;
    row->x = le16(p + 2);
    row->y = le16(p + 4);
    p += 6;
    row->data = p;
    if (!row->packed) {
        if (end - p < row->n)
            return false;
        p += row->n;
    } else {
        // Walk the control bytes to find where the row ends.
        int32_t produced = 0;
        // The last run may cover more than n pixels; its bytes still belong to this row, so the
        // next record starts after them.
        while (produced < row->n) {
            if (p >= end)
                return false;
            uint8_t c = *p++;
            int32_t count = c >> 1;
            // A control byte of 7 is a run of 3 stored in one byte, while 6 is 3 literal bytes. A
            // count of 0 still consumes the control byte, so the walk always advances.
            int32_t bytes = (c & 1) ? 1 : count;
            if (end - p < bytes)
                return false;
            p += bytes;
            produced += count;
        }
    }
    // The cursor moves only here, once the whole row has been checked; on failure the caller's
    // position is unchanged, though some row fields may already be overwritten.
    row->end = p;
    *cursor = p;
    return true;
}

void xdelta_Put_Row_Span(const RavikDeltaRow* row, int32_t from, int32_t to, uint8_t* dst, int32_t step, int mode,
                         uint8_t colour)
{
    // dst is the address of the first pixel after this clamp, so a negative from does not shift
    // the destination.
    from = std::max<int32_t>(from, 0);
    to = std::min<int32_t>(to, row->n);
    if (to <= from)
        return;
    if (mode == XDELTA_FILL) {
        // What the row stores does not matter: only which pixels it covers.
        if (step == 1)
            memset(dst, colour, size_t(to - from));
        else
            for (int32_t i = from; i < to; i++, dst += step)
                *dst = colour;
        return;
    }
    auto put = [&](int32_t i, uint8_t v) {
        if (mode == XDELTA_COPY_SKIP_ZERO && v == 0)
            return;
        // With step -1 the offsets run downwards from dst, which draws the row mirrored.
        dst[(i - from) * step] = v;
    };
    if (!row->packed) {
        const uint8_t* s = row->data + from;
        if (mode == XDELTA_COPY && step == 1) {
            memcpy(dst, s, size_t(to - from));
            return;
        }
        for (int32_t i = from; i < to; i++)
            put(i, *s++);
        return;
    }
    const uint8_t* p = row->data;
    int32_t i = 0;
    // Packed data can only be read from the start of the row, so runs before from are decoded and
    // dropped. The loop stops at to without touching the rest.
    while (i < to && p < row->end) {
        uint8_t c = *p++;
        int32_t count = c >> 1;
        // The part of this run inside the span: a run of 4 starting at pixel 3 with a span of 5 to
        // 10 gives lo 5 and hi 7, so two pixels are written at offsets 0 and 1.
        int32_t lo = std::max(i, from), hi = std::min(i + count, to);
        if (c & 1) {
            uint8_t v = *p++;
            if (hi > lo) {
                if (step == 1 && mode == XDELTA_COPY)
                    memset(dst + (lo - from), v, size_t(hi - lo));
                else if (!(mode == XDELTA_COPY_SKIP_ZERO && v == 0))
                    for (int32_t k = lo; k < hi; k++)
                        dst[(k - from) * step] = v;
            }
        } else {
            if (hi > lo) {
                const uint8_t* s = p + (lo - i);
                if (step == 1 && mode == XDELTA_COPY)
                    memcpy(dst + (lo - from), s, size_t(hi - lo));
                else
                    for (int32_t k = lo; k < hi; k++)
                        put(k, *s++);
            }
            // All literals are passed over, including clipped ones, or the next control byte would
            // be read from pixel data.
            p += count;
        }
        i += count;
    }
}

void xdelta_Delta_Image(int16_t x, int16_t y, const uint8_t* rows, uint32_t size)
{
    if (!draw_buff_gbl || !rows)
        return;
    const uint8_t* cur = rows;
    const uint8_t* end = rows + size;
    RavikDeltaRow row;
    while (xdelta_Next_Row(&cur, end, &row)) {
        int32_t sy = int32_t(y) + row.y, sx = int32_t(x) + row.x;
        if (sy < 0 || sy >= draw_h_gbl)
            continue;
        // With sx = -3, n = 10 and a raster 320 wide, from is 3 and to is 10, so the first pixel
        // written lands in column 0.
        int32_t from = std::max<int32_t>(0, -sx), to = std::min<int32_t>(row.n, int32_t(draw_w_gbl) - sx);
        if (to <= from)
            continue;
        xdelta_Put_Row_Span(&row, from, to, draw_buff_gbl + (int64_t(sy) * draw_w_gbl + sx + from), 1, XDELTA_COPY, 0);
    }
}

void xdelta_Delta_Clip(int16_t x, int16_t y, const uint8_t* rows, uint32_t size)
{
    if (!draw_buff_gbl || !rows)
        return;
    // The clip is cut down to the raster first, so a clip larger than the buffer cannot lead to
    // writes outside it. Right and bottom are exclusive.
    int32_t left = std::max<int32_t>(clip_left_gbl, 0), top = std::max<int32_t>(clip_top_gbl, 0);
    int32_t right = std::min<int32_t>(clip_right_gbl, draw_w_gbl);
    int32_t bottom = std::min<int32_t>(clip_bottom_gbl, draw_h_gbl);
    const uint8_t* cur = rows;
    const uint8_t* end = rows + size;
    RavikDeltaRow row;
    while (xdelta_Next_Row(&cur, end, &row)) {
        int32_t sy = int32_t(y) + row.y;
        // Rows come in non-decreasing y: everything after the first row below the
        // clip is below it too.
        if (sy >= bottom)
            break;
        if (sy < top)
            continue;
        // A row starting at column 15 with left = 20 and n = 8 gets skip 5 and start 20, leaving
        // at most 3 pixels to draw.
        int32_t start = int32_t(x) + row.x, skip = 0;
        if (start < left) {
            skip = left - start;
            start = left;
        }
        if (start >= right || skip >= row.n)
            continue;
        int32_t count = std::min(row.n - skip, right - start);
        xdelta_Put_Row_Span(&row, skip, skip + count, draw_buff_gbl + int64_t(sy) * draw_w_gbl + start, 1,
                            XDELTA_COPY, 0);
    }
}

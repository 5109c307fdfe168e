/*
 * Copies a rectangle of 8-bit pixels onto a surface, stretching it as the mode bits in flags ask.
 * The blit clips the rectangle to the logical picture, then works out which surface rows each
 * source row lands on, and put_row writes them. Clipping to the surface is left to put_row, so
 * rows that fall above or below it are dropped and not counted.
 */
#include "ravik/xvideo.h"

#include "ravik/xvesa.h"

#include <algorithm>
#include <cstring>

namespace {

struct BlitTarget {
    uint8_t* pixels;
    int32_t pitch;
    int32_t height;
};

// Writes one source row at (column, row) of the destination, doubled or not, keeping
// to the destination. Returns 1 when the row lies inside the destination.
int put_row(const BlitTarget& t, int32_t row, int32_t column, const uint8_t* src, int32_t width, bool doubled)
{
    // A negative column is not tested here, so the caller must pass one of 0 or more; the blit
    // does this by clipping x first.
    if (row < 0 || row >= t.height || column >= t.pitch)
        return 0;
    uint8_t* out = t.pixels + int64_t(row) * t.pitch;
    int32_t room = t.pitch - column; // bytes left in the row from column on
    if (!doubled) {
        int32_t n = std::min(width, room);
        if (n > 0)
            memcpy(out + column, src, size_t(n));
        return 1;
    }
    uint8_t* d = out + column;
    // With room for 5 bytes and a width of 4, two pixels fit whole and the fifth byte takes the
    // first half of the third.
    int32_t whole = std::min(width, room / 2); // pixels whose both copies fit
    for (int32_t i = 0; i < whole; i++) {
        uint8_t v = src[i];
        d[2 * i] = v;
        d[2 * i + 1] = v;
    }
    if (whole < width && 2 * whole < room)
        d[2 * whole] = src[whole]; // half of the last pixel at the surface's edge
    return 1;
}

} // namespace

int32_t xvideo_Blit_Indexed_Rect(uint8_t* dst, int32_t dst_pitch, int32_t dst_height, const uint8_t* src,
                                 int32_t width, int32_t height, int32_t src_pitch, int32_t x, int32_t y,
                                 uint16_t flags)
{
    if (!dst || !src || dst_pitch <= 0 || dst_height <= 0 || src_pitch <= 0)
        return 0;
    // A source row never reaches into the next one.
    width = std::min(width, src_pitch);
    // Cutting the left edge moves src and shrinks width by the same amount, so the end of the row
    // stays within the src_pitch limit set above.
    if (x < 0) {
        src += -x;
        width += x;
        x = 0;
    }
    if (y < 0) {
        src += int64_t(-y) * src_pitch;
        height += y;
        y = 0;
    }
    width = std::min(width, int32_t(ravik_logical_width_gbl) - x);
    height = std::min(height, int32_t(ravik_logical_height_gbl) - y);
    if (width <= 0 || height <= 0)
        return 0;

    BlitTarget t{dst, dst_pitch, dst_height};
    int32_t written = 0;
    int32_t mode = flags & XVIDEO_MODE_MASK;
    // A 480-row surface and a 200-row picture give (480 - 400) / 2 = 40 blank rows on top. On a
    // surface under 400 rows this turns negative and put_row skips the rows outside.
    int32_t doubled_top = (dst_height - 2 * int32_t(ravik_logical_height_gbl)) / 2 + 2 * y;
    for (int32_t i = 0; i < height; i++) {
        const uint8_t* row = src + int64_t(i) * src_pitch;
        switch (mode) {
        case XVIDEO_MODE_PLAIN:
            written += put_row(t, y + i, x, row, width, false);
            break;
        case XVIDEO_MODE_DOUBLE:
            written += put_row(t, doubled_top + 2 * i, 2 * x, row, width, true);
            written += put_row(t, doubled_top + 2 * i + 1, 2 * x, row, width, true);
            break;
        case XVIDEO_MODE_EVERY_OTHER:
            written += put_row(t, y + 2 * i, x, row, width, false);
            break;
        case XVIDEO_MODE_DOUBLE_EVERY_OTHER:
            written += put_row(t, doubled_top + 2 * i, 2 * x, row, width, true);
            break;
        default:
            break;
        }
    }
    if (mode == 8 || mode == 12) {
        // Starts where a full picture would have put row y: for y = 12, twelve rows and two
        // repeats come before, so out is 14. The repeat test uses y + i for the same reason, which
        // keeps partial updates in line with earlier ones.
        int32_t out = y + y / 6;
        for (int32_t i = 0; i < height; i++) {
            const uint8_t* row = src + int64_t(i) * src_pitch;
            written += put_row(t, out++, x, row, width, false);
            if ((y + i) % 6 == 5)
                written += put_row(t, out++, x, row, width, false);
        }
    } else if (mode == 10 || mode == 14) {
        // Each source row takes two rows and each third one a further row, so y = 3 starts at 6 +
        // 1 = 7.
        int32_t out = 2 * y + y / 3;
        for (int32_t i = 0; i < height; i++) {
            const uint8_t* row = src + int64_t(i) * src_pitch;
            written += put_row(t, out++, 2 * x, row, width, true);
            written += put_row(t, out++, 2 * x, row, width, true);
            if ((y + i) % 3 == 2)
                written += put_row(t, out++, 2 * x, row, width, true);
        }
    }
    return written;
}

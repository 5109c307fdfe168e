/*
 * Keeps the current view (its size, its corner on the display and the pixel buffer being drawn),
 * draws clipped lines into that buffer and copies it to the display. Setting a view stores the
 * size, splits the corner into line and column and trims the size to the picture; drawing and
 * copying then both use that size as the packed row length. Pixels are one byte, or two on a
 * 16-bit DX5 surface. A picture-in-picture view borrows the same globals between its start and
 * finish calls.
 */
#include "game/render/logbuf2.h"

#include <cstring>

#include "game/flight/math2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/fview.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/xvesa.h"

uint8_t* buffer_ptr;
uint16_t pixelswide, pixelswidemin1, halfpixelswide;
uint16_t pixelsdeep, pixelsdeepmin1, halfpixelsdeep;
uint32_t displaycorner, displaycorner_lines, displaycorner_columns;
uint8_t deepspacecolor = 251;
uint16_t maskbufptr = LOGBUF2_MASK_MAIN;

namespace {

// The view saved by the picture-in-picture start.
uint16_t s_temppw, s_temppd;
uint32_t s_tempdc;
int32_t s_tempeye[9];

int32_t* const k_eye[9] = {&worldeyeA1, &worldeyeA2, &worldeyeA3, &worldeyeB1, &worldeyeB2,
                           &worldeyeB3, &worldeyeC1, &worldeyeC2, &worldeyeC3};

bool dx5(void) { return VekGameShell_DisplayUsesDx5(); }
bool surface16(void) { return dx5() && g_flight16bppBytesPerPixel == 2; }

void split(uint32_t corner, uint32_t line_bytes, uint32_t pixel_bytes)
{
    if (line_bytes == 0 || pixel_bytes == 0) {
        displaycorner_lines = 0;
        displaycorner_columns = corner;
        return;
    }
    displaycorner_lines = corner / line_bytes;
    displaycorner_columns = (corner % line_bytes) / pixel_bytes;
}

void split_dx5(uint32_t corner) { split(corner, (uint32_t)g_surfacePitch, (uint32_t)g_flight16bppBytesPerPixel); }
void split_classic(uint32_t corner) { split(corner, (uint32_t)(uint16_t)vesa_bpsl_gbl, 1); }

// A size of 0 leaves 65535 in the minus-one fields, so they serve as limits only when the view has
// pixels.
void set_size(uint16_t width, uint16_t depth)
{
    pixelswide = width;
    pixelswidemin1 = (uint16_t)(width - 1);
    halfpixelswide = (uint16_t)(width / 2);
    pixelsdeep = depth;
    pixelsdeepmin1 = (uint16_t)(depth - 1);
    halfpixelsdeep = (uint16_t)(depth / 2);
}

// A view never reaches past the per-row tables or the picture.
void fit_to_picture(void)
{
    // Needs the size and the split corner. With 640 columns and a corner at column 600, a width of
    // 100 becomes 40; a corner outside the picture gives 0. A resolution of 0 sets no limit.
    uint32_t width = pixelswide, depth = pixelsdeep;
    if (depth > LOGBUF2_MAX_DEPTH) depth = LOGBUF2_MAX_DEPTH;
    if (screenYRes) {
        uint32_t room = displaycorner_lines < screenYRes ? screenYRes - displaycorner_lines : 0;
        if (depth > room) depth = room;
    }
    if (screenXRes) {
        uint32_t room = displaycorner_columns < screenXRes ? screenXRes - displaycorner_columns : 0;
        if (width > room) width = room;
    }
    if (width != pixelswide || depth != pixelsdeep) set_size((uint16_t)width, (uint16_t)depth);
}

// a x b / c for the clipper: the flight's 32-bit form whenever the operands fit it.
int64_t ab_over_c(int64_t a, int64_t b, int64_t c)
{
    // The difference of two 32-bit coordinates can need 33 bits; such operands take the 128-bit
    // product, and the quotient is clamped.
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (fits(a) && fits(b) && fits(c)) return math2_ABoverC32((int32_t)a, (int32_t)b, (int32_t)c);
    if (c == 0) return ((a < 0) != (b < 0)) ? -0x7FFFFFFF : 0x7FFFFFFF;
    __int128 q = (__int128)a * b / c;
    if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (q < -0x7FFFFFFF) return -0x7FFFFFFF;
    return (int64_t)q;
}

struct Plot {
    bool wide;
    uint8_t colour;
    uint16_t shade;
    void operator()(int64_t x, int64_t y) const
    {
        // No bounds check is made here, so clipped_line must keep x and y inside the view. The
        // index counts pixels, not bytes.
        size_t at = (size_t)y * pixelswide + (size_t)x;
        if (wide) ((uint16_t*)buffer_ptr)[at] = shade;
        else buffer_ptr[at] = colour;
    }
};

void clipped_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Plot& plot)
{
    if (!buffer_ptr) return;
    const int64_t W = pixelswide, D = pixelsdeep;
    if (W == 0 || D == 0) return;
    // Lines run left to right with the end point left out: (2,5) to (6,5) fills x 2 to 5, and a
    // line of one point draws nothing.
    if (x2 < x1) {
        int64_t t = x1;
        x1 = x2, x2 = t;
        t = y1, y1 = y2, y2 = t;
    }
    if (x1 == x2) {
        if (x1 < 0 || x1 >= W) return;
        int64_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
        if (bottom >= D - 1) bottom = D - 1;
        if (top < 0) top = 0;
        for (int64_t y = top; y < bottom; y++) plot(x1, y);
        return;
    }
    if (x1 >= W || x2 < 0) return;
    if (y1 == y2) {
        if (y1 < 0 || y1 >= D) return;
        if (x2 > W - 1) x2 = W - 1;
        for (int64_t x = x1 < 0 ? 0 : x1; x < x2; x++) plot(x, y1);
        return;
    }
    const int64_t dx = x2 - x1;
    const bool down = y2 > y1;
    const int64_t dy = down ? y2 - y1 : y1 - y2;
    if (down) {
        if (y1 >= D || y2 < 0) return;
        if (y1 < 0) {
            // From (0,-10) to (40,10) the start moves by 10 * 40 / 20 to (20,0). The left edge is
            // tested afterwards, since the new x may still be negative.
            x1 += ab_over_c(-y1, dx, dy);
            if (x1 >= W) return;
            y1 = 0;
        }
        if (x1 < 0) {
            y1 += ab_over_c(-x1, dy, dx);
            if (y1 >= D) return;
            x1 = 0;
        }
        if (x2 > W - 1) x2 = W - 1;
        if (y2 > D - 1) y2 = D - 1;
    } else {
        if (y1 < 0 || y2 >= D) return;
        if (y1 >= D) {
            x1 += ab_over_c(y1 - (D - 1), dx, dy);
            if (x1 >= W) return;
            y1 = D - 1;
        }
        if (x1 < 0) {
            y1 -= ab_over_c(-x1, dy, dx);
            if (y1 < 0) return;
            x1 = 0;
        }
        if (x2 > W - 1) x2 = W - 1;
    }
    // The minor range runs from the clipped start to the far end, inside the buffer.
    const int64_t step = down ? 1 : -1;
    int64_t x = x1, y = y1;
    if (dx >= dy) {
        // A rising line keeps its y2 unclipped, so its range is held at 0 here; the steep loop
        // tests y itself for the same reason.
        int64_t lo = down ? y1 : (y2 < 0 ? 0 : y2), hi = down ? y2 : y1;
        // With dx 4 and dy 2 the error starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
        // It starts at half after clipping too, so a clipped line can differ by a pixel from the
        // unclipped one.
        int64_t error = dx / 2;
        for (int64_t n = x2 - x1; n > 0; n--) {
            plot(x, y);
            x++;
            error -= dy;
            if (error < 0) {
                error += dx;
                y += step;
                if (y < lo || y > hi) return;
            }
        }
    } else {
        int64_t error = dy / 2;
        int64_t count = down ? y2 - y1 : y1 - y2;
        for (; count > 0; count--) {
            if (y < 0 || y >= D) return;
            plot(x, y);
            y += step;
            error -= dx;
            if (error < 0) {
                error += dy;
                x++;
                if (x > x2) return;
            }
        }
    }
}

} // namespace

void logbuf2_reset(void)
{
    buffer_ptr = nullptr;
    set_size(0, 0);
    displaycorner = displaycorner_lines = displaycorner_columns = 0;
    deepspacecolor = 251;
    maskbufptr = LOGBUF2_MASK_MAIN;
    leftside = leftsidedata1, rightside = rightsidedata1;
    s_temppw = s_temppd = 0, s_tempdc = 0;
    memset(s_tempeye, 0, sizeof s_tempeye);
}

void logbuf2_graphsetup(void) {}

// The pointer is kept, not owned. The buffer must hold pixelswide * pixelsdeep pixels, two bytes
// each on a 16-bit surface.
void logbuf2_selectbuffer(uint8_t* pixels) { buffer_ptr = pixels; }

void logbuf2_setbufferdimensions(uint16_t width, uint16_t depth, uint32_t corner)
{
    // Order matters: the trim reads both the size and the line and column from the split.
    set_size(width, depth);
    displaycorner = corner;
    split_classic(corner);
    fit_to_picture();
}

// The surface pitch and pixel size must be set before this call, because the corner is split by
// them. The third argument is ignored.
void logbuf2_setbufferdimensions_vek98(uint16_t width, uint16_t depth, int32_t, uint32_t corner)
{
    set_size(width, depth);
    displaycorner = corner;
    split_dx5(corner);
    fit_to_picture();
}

void logbuf2_clearbuffer(void)
{
    if (!buffer_ptr) return;
    size_t n = (size_t)pixelswide * pixelsdeep;
    if (surface16()) {
        uint16_t v = g_flightTextPalette[deepspacecolor];
        uint16_t* p = (uint16_t*)buffer_ptr;
        for (size_t i = 0; i < n; i++) p[i] = v;
    } else {
        memset(buffer_ptr, deepspacecolor, n);
    }
}

void logbuf2_outbuffer(const uint8_t* source)
{
    if (!source || !vesa_buff_gbl) return;
    uint8_t* to = vesa_buff_gbl + displaycorner;
    // The source is packed while display lines may be longer, so the two pointers advance
    // separately. The view must still have the size it was drawn with, or the rows slant.
    size_t row_bytes = pixelswide;
    size_t advance = (uint16_t)vesa_bpsl_gbl;
    if (dx5()) {
        row_bytes = (size_t)g_flight16bppBytesPerPixel * pixelswide;
        advance = (size_t)g_surfacePitch;
    }
    for (uint32_t row = 0; row < pixelsdeep; row++) {
        memcpy(to, source, row_bytes);
        to += advance;
        source += row_bytes;
    }
}

// previous must hold what the display shows now, since equal groups of four bytes are skipped and
// would otherwise stay stale. Bytes before the first aligned address and after the last full group
// are copied without comparing.
void logbuf2_outdiffbuffer(const uint8_t* previous, const uint8_t* current)
{
    if (dx5()) {
        logbuf2_outbuffer(current);
        return;
    }
    if (!previous || !current || !vgapointer) return;
    // A page size of 0 makes the memory one page. With 65536-byte pages, a corner of 70000 is page
    // 1, offset 4464.
    uint64_t page = vesa_page_size ? vesa_page_size : 0xFFFFFFFFu;
    uint32_t bank = (uint32_t)(displaycorner / page);
    uint64_t to = displaycorner % page;
    if (flightResolution != 19) rtsvga2_SetCurrentPage(vesa_window, (int32_t)bank);
    for (uint32_t row = 0; row < pixelsdeep; row++) {
        if (to >= page) {
            bank++;
            rtsvga2_SetCurrentPage(vesa_window, (int32_t)bank);
            to -= page;
        }
        uint8_t* out = vgapointer + to;
        uint32_t x = 0, w = pixelswide;
        while (x < w && ((uintptr_t)(previous + x) & 3) != 0) {
            out[x] = current[x];
            x++;
        }
        for (; x + 4 <= w; x += 4) {
            uint32_t a, b;
            memcpy(&a, previous + x, 4);
            memcpy(&b, current + x, 4);
            if (a != b) memcpy(out + x, current + x, 4);
        }
        for (; x < w; x++) out[x] = current[x];
        previous += w;
        current += w;
        to += screenMemWidth;
    }
}

void logbuf2_drawclippedline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
{
    if (surface16()) {
        logbuf2_drawclippedline16_vek98(x1, y1, x2, y2, colour);
        return;
    }
    clipped_line(x1, y1, x2, y2, Plot{false, (uint8_t)colour, 0});
}

// Writes two bytes per pixel whatever the surface is, so the selected buffer must be 16-bit.
void logbuf2_drawclippedline16_vek98(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
{
    clipped_line(x1, y1, x2, y2, Plot{true, (uint8_t)colour, g_flightTextPalette[colour & 0xFF]});
}

// There is one saved view, so a second start before the finish loses the main one. buffer_ptr is
// not saved; the caller selects the buffer.
void logbuf2_startPIP(uint16_t width, uint16_t depth, int16_t reset_runs, uint32_t corner)
{
    s_temppw = pixelswide, s_temppd = pixelsdeep, s_tempdc = displaycorner;
    for (int i = 0; i < 9; i++) s_tempeye[i] = *k_eye[i];
    set_size(width, depth);
    displaycorner = corner;
    maskbufptr = LOGBUF2_MASK_PIP;
    if (dx5()) {
        split_dx5(corner);
        fit_to_picture();
        return;
    }
    split(corner, screenMemWidth, 1);
    fit_to_picture();
    leftside = leftsidedata2, rightside = rightsidedata2;
    if (reset_runs != 0) xtrans2_clearruntable();
}

void logbuf2_finishPIP(void)
{
    // Without this, objects drawn later in the main view would be composed with the inset's eye
    // matrix.
    for (int i = 0; i < 9; i++) *k_eye[i] = s_tempeye[i];
    set_size(s_temppw, s_temppd);
    displaycorner = s_tempdc;
    maskbufptr = LOGBUF2_MASK_MAIN;
    if (dx5()) {
        split_dx5(displaycorner);
        return;
    }
    split_classic(displaycorner);
    leftside = leftsidedata1, rightside = rightsidedata1;
}

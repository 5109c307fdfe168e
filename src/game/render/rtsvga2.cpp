/*
 * Draws the flight picture's text, shapes, fills and box copies straight into memory, as 8-bit
 * palette indices or 16-bit pixels, and keeps the palette that both forms draw from. Callers go
 * through a set of function pointers: feinput_setupgraphics picks a row of graphroutines by
 * resolution and installs it, and until then the pointers do nothing. rtsvga2_initgraphVGA or
 * rtsvga2_setvgapointers must then fill the row offset table and the picture extent, because the
 * pixel routines clip to that extent and address rows through that table. Text drawing also shares
 * festring_state and the font globals, and shape drawing shares basecolor.
 */
#include "game/render/rtsvga2.h"

#include <cstring>

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/logbuf2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/xpal.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"

VekFlightTextState festring_state;
uint8_t* curfontptr;
int16_t fontflag;
// Bytes in one glyph record, counting the width and height bytes that lead it.
uint16_t fontcharsize;
uint8_t fontlowercase;
int16_t fontheight;
// Bytes held at curfontptr; 0 makes draw_char assume 96 records, the characters 32 to 127.
uint32_t fontbytes;

uint8_t* vgapointer;
// Byte offset of each picture row from vgapointer, so it stays in bytes even when pixels are two
// bytes wide.
int32_t lineaddressVGA[RTSVGA2_MAX_LINES];
uint8_t* xtrans2_videobaseptr;
uint8_t starposbuf1[RTSVGA2_STAR_ENTRIES * 8];
uint8_t starposbuf2[RTSVGA2_STAR_ENTRIES * 8];

// The palette as it was loaded, three levels a colour, before brightness. Blanking and brightness
// work on copies, so this array can always rebuild what is shown.
uint8_t rtsvga2_vgapalette[768];
// The palette as 16-bit pixels with brightness already applied, indexed by the same colour numbers
// as the 8-bit path.
uint16_t g_flightTextPalette[256];
// Scale in 1/256 steps. At exactly 256 colours are copied as they are, which avoids the rounding
// of the conversion.
int32_t brightness_setting = 256;
// Bit 0 is set by blanking and cleared by unblanking.
uint8_t blankcondition;

// Page last requested for each window; -1 stands for unknown, so the next request reaches the
// BIOS.
int32_t lastpageA = -1, lastpageB = -1;
uint16_t vesa_window;
uint16_t vesa_grains_per_page = 1;
uint32_t rtsvga2_pagerequests;

// Added to the value of packed runs in a normal shape; in a one-colour shape it is the colour
// drawn.
uint8_t basecolor;
uint16_t drawshapex, drawshapey;
uint8_t skipcolorvga;

uint8_t graphicsmode;
uint16_t buffer256flag;
uint16_t detaillevel;

namespace {

// Picture extent the routines keep to.
int32_t s_columns;
int32_t s_lines;
// The last fill rectangle and the line being filled.
int16_t s_leftfill, s_rightfill, s_topfill, s_bottomfill, s_starty;

// Row counts are held to the size of lineaddressVGA, since every row below s_lines is looked up
// there.
int32_t clamp_lines(int32_t lines) { return lines < 0 ? 0 : lines > RTSVGA2_MAX_LINES ? RTSVGA2_MAX_LINES : lines; }

uint16_t no_initgraph(void) { return 0; }
void no_routine(void) {}
void no_palette(const uint8_t*, uint16_t, uint16_t) {}
void no_savepalette(uint8_t*) {}
void no_restorepalette(const uint8_t*) {}
uint32_t no_position(uint16_t, uint16_t) { return 0; }
void no_shape(const uint8_t*, uint16_t, uint16_t, uint8_t, uint8_t) {}
void no_char(uint8_t) {}
void no_fillbox(uint16_t, uint16_t, uint16_t, uint16_t) {}
void no_savebox(uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
void no_restorebox(const uint8_t*, int32_t, int32_t, int32_t, int32_t) {}

const VekGraphRoutines k_no_routines = {no_initgraph, no_routine,  no_routine,   no_palette,   no_savepalette,
                                        no_restorepalette, no_position, no_shape, no_char, no_routine,
                                        no_fillbox, no_savebox, no_restorebox};

// ---- Pixel access (clipped to the picture) ----

uint8_t* pixel8(int32_t x, int32_t y) { return vgapointer + lineaddressVGA[y] + x; }
// The row offset is added in bytes before the cast and x in pixels after it; the other way round
// would double the row offset.
uint16_t* pixel16(int32_t x, int32_t y) { return (uint16_t*)(vgapointer + lineaddressVGA[y]) + x; }
bool inside(int32_t x, int32_t y) { return vgapointer && x >= 0 && y >= 0 && x < s_columns && y < s_lines; }

// n pixels from (x, y) rightwards, clipped to the picture.
void span(int32_t x, int32_t y, int32_t n, uint8_t colour, bool wide)
{
    if (!vgapointer || y < 0 || y >= s_lines) return;
    // Pixels left of the picture are taken off the count: x = -3 with n = 10 becomes 7 pixels from
    // column 0.
    if (x < 0) n += x, x = 0;
    // A start right of the picture makes n zero or negative here, and the next test drops it.
    if (x + n > s_columns) n = s_columns - x;
    if (n <= 0) return;
    if (wide) {
        uint16_t v = g_flightTextPalette[colour];
        uint16_t* p = pixel16(x, y);
        for (int32_t i = 0; i < n; i++) p[i] = v;
    } else {
        memset(pixel8(x, y), colour, (size_t)n);
    }
}

void dot(int32_t x, int32_t y, uint8_t colour, bool wide)
{
    if (!inside(x, y)) return;
    if (wide) *pixel16(x, y) = g_flightTextPalette[colour];
    else *pixel8(x, y) = colour;
}

// Right and bottom are exclusive, and span clips each row, so the rectangle may extend past the
// picture.
void fill_rect(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t colour, bool wide)
{
    for (int32_t y = t; y < b; y++) span(l, y, r - l, colour, wide);
}

// ---- Palette ----

void brightness_entry(const uint8_t* in, uint8_t* out, int32_t B)
{
    // Scales brightness while keeping hue and saturation: the colour is split into hue sector k
    // with fraction f, saturation s and value v (0 to 63), v is scaled, and the colour is rebuilt.
    // For (40, 20, 10) at B = 128: s = 47, v = 20, k = 0, f = 21, giving p = 5 and t = 10, so the
    // result is (20, 10, 5).
    int32_t r = in[0], g = in[1], b = in[2];
    int32_t mx = r > g ? r : g;
    if (b > mx) mx = b;
    int32_t mn = r < g ? r : g;
    if (b < mn) mn = b;
    // Black has no saturation, and mx is the divisor just below.
    if (mx == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    int32_t s = (mx - mn) * 63 / mx;
    int32_t v = (mx * B) >> 8;
    // Settings above 256 can push v past the 6-bit range of a palette level.
    if (v > 63) v = 63;
    // A grey needs no hue. Returning here also guarantees that d is not zero in the divisions by
    // it.
    if (s == 0) {
        out[0] = out[1] = out[2] = (uint8_t)v;
        return;
    }
    int32_t d = mx - mn, f, k;
    // The largest component picks a pair of sectors and the order of the other two picks one of
    // them. Odd sectors use 63 minus the ratio, so f rises steadily across each sector.
    if (r == mx) {
        if (g < b) f = 63 - (b - g) * 63 / d, k = 5;
        else f = (g - b) * 63 / d, k = 0;
    } else if (g == mx) {
        if (b < r) f = 63 - (r - b) * 63 / d, k = 1;
        else f = (b - r) * 63 / d, k = 2;
    } else {
        if (r < g) f = 63 - (g - r) * 63 / d, k = 3;
        else f = (r - g) * 63 / d, k = 4;
    }
    int32_t p = (63 - s) * v / 63;
    int32_t q = (63 - f * s / 63) * v / 63;
    int32_t t = (63 - (63 - f) * s / 63) * v / 63;
    // Row k puts v, p and whichever of q and t the sector needs in red, green, blue order.
    const int32_t result[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int i = 0; i < 3; i++) out[i] = (uint8_t)result[k][i];
}

// Takes 6-bit levels. Red and blue lose their lowest bit; green keeps all six in the 5-6-5 layout
// and loses one in 5-5-5. Full white gives 65535 in the first and 32767 in the second.
uint16_t pack16(const uint8_t* c)
{
    if (VekGameVek98_PixelFormat555()) return (uint16_t)((c[0] / 2) << 10 | (c[1] / 2) << 5 | (c[2] / 2));
    return (uint16_t)((c[0] / 2) << 11 | c[1] << 5 | (c[2] / 2));
}

// ---- Shapes ----

// One run of a shape: n pixels from *cx (leftwards when mirrored), then the position
// moves past them.
void shape_run(int32_t* cx, int32_t y, int32_t n, int32_t colour, bool draw, bool dither, bool mirror,
               bool wide)
{
    // A run that is not drawn still moves the position, which is how transparent gaps work.
    if (draw) {
        for (int32_t i = 0; i < n; i++) {
            int32_t x = mirror ? *cx - i : *cx + i;
            // Dithering alternates colour and colour + 1, starting afresh with each run.
            uint8_t c = (uint8_t)(dither ? colour + (i & 1) : colour);
            dot(x, y, c, wide);
        }
    }
    *cx += mirror ? -n : n;
}

// Decodes a run-length shape until code 255, which the data must contain because nothing else ends
// the loop. Codes up to 250 are packed runs: the low two bits are the count less one, the rest the
// value. Code 22 is 3 pixels of value 5, drawn as colour 21 when basecolor is 16. Unlike the
// rotated images, basecolor carries over from row to row until the next 251.
void walk_shape(const uint8_t* p, int32_t x, int32_t y, uint8_t skip, bool mirror, bool one_colour, bool wide)
{
    if (!p) return;
    int32_t cx = x, cy = y;
    for (;;) {
        uint8_t code = *p++;
        if (code == 255) return;
        // In a one-colour shape 252 ends the row and has no operand bytes; in a normal shape it
        // starts a dithered run with two.
        if (code == 254 || (one_colour && code == 252)) {
            cx = x, cy++;
        } else if (code == 251) {
            uint8_t arg = *p++;
            // The operand byte is consumed either way, but a one-colour shape keeps the colour its
            // caller chose.
            if (!one_colour) basecolor = arg;
        } else if (code == 252) {
            uint8_t c = p[0];
            int32_t n = p[1] + 1;
            p += 2;
            shape_run(&cx, cy, n, c, true, true, mirror, wide);
        } else if (code == 253) {
            int32_t n = p[0] + 1;
            uint8_t value = p[1];
            p += 2;
            if (one_colour) shape_run(&cx, cy, n, basecolor, value != skip, false, mirror, wide);
            else shape_run(&cx, cy, n, value, value != skip, false, mirror, wide);
        } else {
            int32_t n = (code & 3) + 1;
            uint8_t value = (uint8_t)(code >> 2);
            if (one_colour) {
                // Transparency is tested on the stored value, not on the colour drawn, so the ink
                // may equal the skip number and still show.
                shape_run(&cx, cy, n, basecolor, value != skip, false, mirror, wide);
            } else {
                uint8_t c = (uint8_t)(value + basecolor);
                // Here the skip test is made after adding basecolor: value 5 with base 16 is
                // transparent when skip is 21.
                shape_run(&cx, cy, n, c, c != skip, false, mirror, wide);
            }
        }
    }
}

// ---- Glyphs and fills ----

void autofill(bool wide)
{
    // Paints background from the cursor to the window's right edge, one font height tall, so a
    // line that ends early leaves no old pixels behind it.
    const VekFlightTextState& t = festring_state;
    if (t.cursor_x >= t.right) return;
    int32_t l = t.cursor_x > t.left ? t.cursor_x : t.left;
    int32_t top = t.cursor_y > t.top ? t.cursor_y : t.top;
    int32_t bottom = t.cursor_y + fontheight < t.bottom ? t.cursor_y + fontheight : t.bottom;
    // The rectangle is recorded even when it turns out empty; fillrectangle later repaints
    // whatever was recorded last.
    s_leftfill = (int16_t)l, s_rightfill = t.right, s_topfill = (int16_t)top, s_bottomfill = (int16_t)bottom;
    if (l < t.right && top < bottom) fill_rect(l, top, t.right, bottom, t.back_color, wide);
}

// Glyph records hold 8-pixel rows in 2 bytes or 32-pixel rows in 8 bytes.
void draw_char(uint8_t c, bool wide_font, bool wide, bool high_bytes)
{
    VekFlightTextState& t = festring_state;
    if (!wide) vesa_dirty_gbl = 1;
    // A line feed moves down by fontheight, whereas the wraps further down use the height of the
    // glyph itself.
    if (c == 10) {
        if (t.autofill) autofill(wide);
        t.cursor_x = t.left;
        t.cursor_y = (int16_t)(t.cursor_y + fontheight);
        return;
    }
    if (c < 32 || (c >= 128 && !high_bytes)) return;
    // A font without lower case shows capitals instead: 'a' (97) becomes 'A' (65).
    if (fontflag != 0 && fontlowercase == 0 && c >= 'a' && c <= 'z') c = (uint8_t)(c - 32);
    if (!curfontptr || fontcharsize < 2) return;
    // Records start at the space character, so 'A' is record 33 and with 34-byte records begins at
    // byte 1122.
    uint32_t record = (uint32_t)(c - 32) * fontcharsize;
    uint32_t held = fontbytes ? fontbytes : 96u * fontcharsize;
    // A character the font data does not hold in full is dropped without moving the cursor.
    if (record + fontcharsize > held) return;
    const uint8_t* g = curfontptr + record;
    int32_t w = g[0], h = g[1];
    int32_t row_bytes = wide_font ? 8 : 2;
    // Rows past the record are not part of the glyph.
    if (h > (fontcharsize - 2) / row_bytes) h = (fontcharsize - 2) / row_bytes;
    // Wraps before drawing when the glyph would reach the right edge, clearing the rest of the old
    // line first if autofill is on.
    if (t.line_wrap && t.cursor_x + w >= t.right) {
        if (t.autofill) autofill(wide);
        t.cursor_x = t.left;
        t.cursor_y = (int16_t)(t.cursor_y + h);
    }
    uint64_t previous = 0;
    for (int32_t i = 0; i < h; i++) {
        int32_t y = t.cursor_y + i;
        if (y >= t.bottom) break;
        const uint8_t* row = g + 2 + i * row_bytes;
        // Rows are aligned so the leftmost pixel is bit 63. A wide row is a little-endian 32-bit
        // word, so its leftmost eight pixels come from row[3].
        uint64_t bits = wide_font ? (uint64_t)(row[0] | row[1] << 8 | row[2] << 16 | (uint32_t)row[3] << 24) << 32
                                  : (uint64_t)row[0] << 56;
        // The drop shadow is the row above moved one pixel right, so the first row has none.
        uint64_t shadow = previous >> 1;
        // Stored before any clipping, so a row above the window's top still casts its shadow on
        // the first visible row.
        previous = bits;
        // One extra column gives the shadow of the last glyph column room.
        int32_t n = w + (t.drop ? 1 : 0);
        int32_t x = t.cursor_x;
        // Clipping on the left shifts the bits so that the window's first column is bit 63 again:
        // cursor 5 with left 8 drops 3 columns. The test on k avoids a shift by 64 or more, which
        // C++ leaves undefined.
        if (x < t.left) {
            int32_t k = t.left - x;
            if (n <= k) continue;
            bits = k >= 64 ? 0 : bits << k;
            shadow = k >= 64 ? 0 : shadow << k;
            n -= k;
            x = t.left;
        }
        if (y < t.top) continue;
        if (x + n > t.right) {
            n = t.right - x;
            // The starting column is the same for every row, so no later row could show either.
            if (n <= 0) break;
        }
        for (int32_t j = 0; j < n; j++) {
            uint64_t mask = j < 64 ? (uint64_t)1 << (63 - j) : 0;
            // Ink wins over shadow and shadow over background. Every pixel of the cell is written,
            // so text replaces what was beneath it.
            uint8_t colour = (bits & mask) ? t.text_color : (t.drop && (shadow & mask)) ? t.drop_color : t.back_color;
            dot(x + j, y, colour, wide);
        }
    }
    // The shadow column is not counted, so the next glyph's cell starts on top of it.
    t.cursor_x = (int16_t)(t.cursor_x + w);
    // Reached only by a glyph at least as wide as the window, since the earlier wrap handles the
    // others.
    if (t.line_wrap && t.cursor_x >= t.right) {
        if (t.autofill) autofill(wide);
        t.cursor_y = (int16_t)(t.cursor_y + h);
        t.cursor_x = t.left;
    }
}

void clear_window(bool wide)
{
    const VekFlightTextState& t = festring_state;
    s_leftfill = t.left, s_rightfill = t.right, s_topfill = t.top, s_bottomfill = t.bottom;
    if (t.left < t.right && t.top < t.bottom) fill_rect(t.left, t.top, t.right, t.bottom, t.back_color, wide);
}

// Fills the overlap of the box and the text window in the text background colour; right and bottom
// are exclusive.
void fill_box(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, bool wide)
{
    const VekFlightTextState& t = festring_state;
    int32_t l = left > t.left ? left : t.left;
    int32_t tp = top > t.top ? top : t.top;
    int32_t r = right < t.right ? right : t.right;
    int32_t b = bottom < t.bottom ? bottom : t.bottom;
    s_leftfill = (int16_t)l, s_topfill = (int16_t)tp, s_rightfill = (int16_t)r, s_bottomfill = (int16_t)b;
    if (tp < b && l < r) fill_rect(l, tp, r, b, t.back_color, wide);
}

// Repaints the rectangle left by the last autofill, window clear or box fill, using the background
// colour current now.
void fillrectangle(bool wide)
{
    for (s_starty = s_topfill; s_starty < s_bottomfill; s_starty++)
        span(s_leftfill, s_starty, s_rightfill - s_leftfill, festring_state.back_color, wide);
}

// Copies the part of a box inside the picture between it and a buffer laid out as
// width pixels a row.
void copy_box(uint8_t* buffer, int32_t x, int32_t y, int32_t width, int32_t rows, int32_t bpp, bool save)
{
    if (!buffer || !vgapointer || width <= 0 || rows <= 0) return;
    int32_t x0 = x < 0 ? 0 : x, x1 = x + width > s_columns ? s_columns : x + width;
    int32_t y0 = y < 0 ? 0 : y, y1 = y + rows > s_lines ? s_lines : y + rows;
    // Without this the copy length below would be negative and turn into a huge size. Rows need no
    // such test because the loop simply does not run.
    if (x0 >= x1) return;
    for (int32_t row = y0; row < y1; row++) {
        uint8_t* pic = vgapointer + lineaddressVGA[row] + (size_t)x0 * bpp;
        // The buffer is indexed by the unclipped box, so saving and restoring the same box line
        // up: with x = -2 copying starts at buffer column 2. Buffer bytes for clipped pixels are
        // not touched.
        uint8_t* buf = buffer + ((size_t)(row - y) * width + (x0 - x)) * bpp;
        if (save) memcpy(buf, pic, (size_t)(x1 - x0) * bpp);
        else memcpy(pic, buf, (size_t)(x1 - x0) * bpp);
    }
}

// ---- Remap ----

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void wr32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

// Progress through one block: maps are laid end to end from position, and each table continues
// where the previous one stopped.
struct RemapWalk {
    uint8_t* block;
    uint32_t size;
    uint32_t position;  // next free map byte
    uint32_t area_end;  // end of the colour-map area
    bool wide;
    // Cleared when a table or its map does not fit; later frames are still processed.
    bool complete;
};

// Summed in 64 bits, so large offsets cannot wrap round and pass.
bool in_block(const RemapWalk& w, uint64_t offset, uint64_t bytes) { return offset + bytes <= w.size; }

// Maps `count` colours of the table at `table` to the current position.
void remap_table(RemapWalk& w, uint64_t table, uint32_t count)
{
    // A 16-bit table of 1024 or more colours is passed over without counting as a failure.
    if (w.wide && count >= 1024) return;
    if (!in_block(w, table, (uint64_t)count * 4)) {
        w.complete = false;
        return;
    }
    uint32_t entry = w.wide ? 2 : 1;
    for (uint32_t i = 0; i < count; i++) {
        // Entries already mapped stay written when the area runs out.
        if ((uint64_t)w.position + entry > w.area_end) {
            w.complete = false;
            return;
        }
        const uint8_t* c = w.block + table + (uint64_t)i * 4;
        // Table entries are four bytes with 8-bit levels in the first three; dividing by 4 brings
        // them to palette range, 200 becoming 50.
        uint8_t levels[3] = {(uint8_t)(c[0] / 4), (uint8_t)(c[1] / 4), (uint8_t)(c[2] / 4)};
        if (w.wide) {
            uint8_t bright[3];
            // Brightness becomes part of the stored pixels, so a later change of setting does not
            // reach maps already made.
            if (brightness_setting == 256) memcpy(bright, levels, 3);
            else brightness_entry(levels, bright, brightness_setting);
            uint16_t v = pack16(bright);
            w.block[w.position] = (uint8_t)v;
            w.block[w.position + 1] = (uint8_t)(v >> 8);
        } else {
            // Matches only against entries 64 to 255 of the current palette, which must therefore
            // be loaded before images are remapped.
            w.block[w.position] = (uint8_t)rtsvga2_findNearestColor(levels, rtsvga2_vgapalette, 64, 256);
        }
        w.position += entry;
    }
}

bool remap(uint8_t* block, uint32_t size, bool wide)
{
    // The last header field read is the four bytes at 48, hence 52.
    if (!block || size < 52) return false;
    RemapWalk w{block, size, rd32(block), 0, wide, true};
    // The area's size is given in map entries, which take two bytes each in the 16-bit form.
    uint64_t area = (uint64_t)rd32(block + 4) * (wide ? 2 : 1);
    uint64_t end = (uint64_t)w.position + area;
    w.area_end = (uint32_t)(end < size ? end : size);
    if (w.position > size) return false;
    if (rd32(block + 44) == 24) {
        // The map's offset is noted before remap_table runs, because that call moves position past
        // the map.
        wr32(block + 20, w.position);
        remap_table(w, rd32(block + 12), rd32(block + 48));
    }
    uint32_t frames = rd32(block + 24);
    uint64_t table = rd32(block + 16);
    for (uint32_t f = 0; f < frames; f++) {
        if (!in_block(w, table + (uint64_t)f * 4, 4)) return false;
        uint64_t frame = rd32(block + table + (uint64_t)f * 4);
        if (!in_block(w, frame, 44)) return false;
        // Frame map offsets count from the frame, not the block, and are stored modulo 2^32, so a
        // map lying before its frame still resolves with 32-bit addition. The field is written for
        // every frame, including those that get no map.
        wr32(block + frame + 12, (uint32_t)(w.position - frame));
        if (rd32(block + frame + 36) == 24) remap_table(w, frame + rd32(block + frame + 4), rd32(block + frame + 40));
    }
    // False also covers a partly mapped block, whose changes are not undone.
    return w.complete;
}

bool dx5(void) { return VekGameShell_DisplayUsesDx5(); }

// The width is the smaller of the screen width and what a row can hold: a 1024-byte row of 16-bit
// pixels allows 512 columns even on a 640-wide screen.
void set_picture_extent(int32_t bytes_per_line, int32_t lines)
{
    int32_t bpp = rtsvga2_uses16bit() ? 2 : 1;
    s_lines = clamp_lines(lines);
    s_columns = screenXRes;
    if (bytes_per_line / bpp < s_columns) s_columns = bytes_per_line / bpp;
}

} // namespace

// Rows 0 and 1 differ only in glyph width, 8 or 32 pixels. Row 2 draws 16-bit pixels; the set-up,
// palette and position routines it shares with the others choose the pixel form themselves.
const VekGraphRoutines graphroutines[3] = {
    {rtsvga2_initgraphVGA, rtsvga2_blankVGA, rtsvga2_unblankVGA, rtsvga2_buildpaletteVGA, rtsvga2_savepaletteVGA,
     rtsvga2_restorepaletteVGA, rtsvga2_calcpositionVGA, rtsvga2_drawshapeVGA, rtsvga2_outcharVGA,
     rtsvga2_clearwindowVGA, rtsvga2_fillboxVGA, rtsvga2_saveboxVGA, rtsvga2_restoreboxVGA},
    {rtsvga2_initgraphVGA, rtsvga2_blankVGA, rtsvga2_unblankVGA, rtsvga2_buildpaletteVGA, rtsvga2_savepaletteVGA,
     rtsvga2_restorepaletteVGA, rtsvga2_calcpositionVGA, rtsvga2_drawshapeVGA, rtsvga2_outchar32VGA,
     rtsvga2_clearwindowVGA, rtsvga2_fillboxVGA, rtsvga2_saveboxVGA, rtsvga2_restoreboxVGA},
    {rtsvga2_initgraphVGA, rtsvga2_blankVGA, rtsvga2_unblankVGA, rtsvga2_buildpaletteVGA, rtsvga2_savepaletteVGA,
     rtsvga2_restorepaletteVGA, rtsvga2_calcpositionVGA, rtsvga2_drawshapeVGA_vek98, rtsvga2_outchar32VGA_vek98,
     rtsvga2_clearwindowVGA_vek98, rtsvga2_fillboxVGA_vek98, rtsvga2_saveboxVGA_vek98,
     rtsvga2_restoreboxVGA_vek98},
};

uint16_t (*initgraph)(void) = no_initgraph;
void (*blank)(void) = no_routine;
void (*unblank)(void) = no_routine;
void (*buildpalette)(const uint8_t*, uint16_t, uint16_t) = no_palette;
void (*savepalette)(uint8_t*) = no_savepalette;
void (*restorepalette)(const uint8_t*) = no_restorepalette;
uint32_t (*calcposition)(uint16_t, uint16_t) = no_position;
void (*drawshape)(const uint8_t*, uint16_t, uint16_t, uint8_t, uint8_t) = no_shape;
void (*outchar)(uint8_t) = no_char;
void (*clearwindow)(void) = no_routine;
void (*fillbox)(uint16_t, uint16_t, uint16_t, uint16_t) = no_fillbox;
void (*savebox)(uint8_t*, int32_t, int32_t, int32_t, int32_t) = no_savebox;
void (*restorebox)(const uint8_t*, int32_t, int32_t, int32_t, int32_t) = no_restorebox;

namespace {
void install(const VekGraphRoutines& r)
{
    initgraph = r.initgraph, blank = r.blank, unblank = r.unblank, buildpalette = r.buildpalette;
    savepalette = r.savepalette, restorepalette = r.restorepalette, calcposition = r.calcposition;
    drawshape = r.drawshape, outchar = r.outchar, clearwindow = r.clearwindow, fillbox = r.fillbox;
    savebox = r.savebox, restorebox = r.restorebox;
}
} // namespace

void feinput_setupgraphics(uint8_t detail)
{
    // Resolutions not named here fall back to row 0, the narrow font with 8-bit pixels.
    uint8_t row = (flightResolution == 273 || flightResolution == 511) ? 2 : flightResolution == 257 ? 1 : 0;
    graphicsmode = row;
    buffer256flag = 1;
    install(graphroutines[row]);
    logbuf2_graphsetup();
    detaillevel = detail;
}

// Swaps the routines alone: graphicsmode and detaillevel keep their values, and a row above 2 is
// ignored.
void feinput_SetGraphicsPtrs(uint8_t row)
{
    if (row > 2) return;
    install(graphroutines[row]);
    logbuf2_graphsetup();
}

void rtsvga2_reset(void)
{
    install(k_no_routines);
    graphicsmode = 0, buffer256flag = 0, detaillevel = 0;
    vgapointer = nullptr, xtrans2_videobaseptr = nullptr;
    memset(lineaddressVGA, 0, sizeof lineaddressVGA);
    memset(starposbuf1, 0, sizeof starposbuf1);
    memset(starposbuf2, 0, sizeof starposbuf2);
    memset(rtsvga2_vgapalette, 0, sizeof rtsvga2_vgapalette);
    memset(g_flightTextPalette, 0, sizeof g_flightTextPalette);
    // Brightness returns to its neutral 256, not to zero, which would turn every colour black.
    brightness_setting = 256, blankcondition = 0;
    lastpageA = lastpageB = -1, vesa_window = 0, vesa_grains_per_page = 1, rtsvga2_pagerequests = 0;
    basecolor = 0, drawshapex = drawshapey = 0, skipcolorvga = 0;
    s_columns = s_lines = 0;
    s_leftfill = s_rightfill = s_topfill = s_bottomfill = s_starty = 0;
    rtsvga2_resettext();
    bracketdef_ptr = bracketdef_10pt, bracketdef_count = 10;
    bracketx = brackety = oldbracketx = oldbrackety = 0;
}

void rtsvga2_resettext(void)
{
    festring_state = VekFlightTextState{};
    curfontptr = nullptr, fontflag = 0, fontcharsize = 0, fontlowercase = 0, fontheight = 0, fontbytes = 0;
}

bool rtsvga2_uses16bit(void) { return dx5() && g_flight16bppBytesPerPixel == 2; }
int32_t rtsvga2_picturewidth(void) { return s_columns; }
int32_t rtsvga2_pictureheight(void) { return s_lines; }

// Lays out the rows, clears the picture and returns the number of bracket points chosen. The
// 16-bit branch draws to whatever vgapointer already holds; only the 8-bit branch points it at
// vesa_buff_gbl.
uint16_t rtsvga2_initgraphVGA(void)
{
    memset(starposbuf1, 0xFF, sizeof starposbuf1);
    memset(starposbuf2, 0xFF, sizeof starposbuf2);
    int32_t lines = clamp_lines(screenYRes);
    if (rtsvga2_uses16bit()) {
        for (int32_t i = 0; i < lines; i++) lineaddressVGA[i] = i * g_surfacePitch;
        set_picture_extent(g_surfacePitch, lines);
        if (vgapointer) memset(vgapointer, 0, (size_t)lines * g_surfacePitch);
    } else {
        for (int32_t i = 0; i < lines; i++) lineaddressVGA[i] = i * screenMemWidth;
        vgapointer = vesa_buff_gbl;
        xtrans2_videobaseptr = vesa_buff_gbl;
        set_picture_extent(screenMemWidth, lines);
        if (vesa_buff_gbl) memset(vesa_buff_gbl, 0, (size_t)screenMemWidth * lines);
    }
    if (flightResolution == 257 || flightResolution == 273 || flightResolution == 511) {
        bracketdef_ptr = bracketdef_12pt, bracketdef_count = 12;
    } else {
        bracketdef_ptr = bracketdef_10pt, bracketdef_count = 10;
    }
    return bracketdef_count;
}

// Redirects drawing to the given memory, or back to vesa_buff_gbl when pixels is null. Neither
// case clears the picture. The extent is recomputed along with the row offsets, as clipping by the
// old one could run past a smaller target.
void rtsvga2_setvgapointers(uint8_t* pixels, uint16_t pitch, uint16_t lines)
{
    if (pixels) {
        vgapointer = pixels;
        int32_t n = clamp_lines(lines);
        for (int32_t i = 0; i < n; i++) lineaddressVGA[i] = i * pitch;
        set_picture_extent(pitch, n);
    } else {
        vgapointer = vesa_buff_gbl;
        int32_t n = clamp_lines(screenYRes);
        for (int32_t i = 0; i < n; i++) lineaddressVGA[i] = i * screenMemWidth;
        set_picture_extent(screenMemWidth, n);
    }
}

void rtsvga2_clearflightdisplay(void)
{
    rtsvga2_blankVGA();
    // Blanking is used here only to hide the erase, so its mark is removed at once although the
    // palette is still black.
    blankcondition = 0;
    xvesa_Erase_Video(16);
}

void rtsvga2_blankVGA(void)
{
    colorcycleflag = 0;
    static const uint8_t black[768] = {};
    // Black goes to the display alone; rtsvga2_vgapalette is left intact for unblanking.
    xpal_Set_VGA_Palette(black, 0, 256);
    blankcondition |= 1;
}

void rtsvga2_unblankVGA(void)
{
    colorcycleflag = 0;
    uint8_t shown[768];
    rtsvga2_applyBrightness(rtsvga2_vgapalette, shown, 0, 256);
    xpal_Set_VGA_Palette(shown, 0, 256);
    blankcondition &= (uint8_t)~1;
    // Colour cycling is allowed again only after the full palette has been sent.
    colorcycleflag = 1;
}

void rtsvga2_buildpaletteVGA(const uint8_t* colours, uint16_t first, uint16_t count)
{
    if (!colours || first >= 256) return;
    // Keeps the copy inside 256 entries: first = 250 with count = 20 loads 6.
    if (count > 256 - first) count = (uint16_t)(256 - first);
    memcpy(rtsvga2_vgapalette + first * 3, colours, (size_t)count * 3);
    if (!rtsvga2_uses16bit()) {
        VekGameShell_SetPalette(colours, first, count);
        return;
    }
    rtsvga2_applyBrightness16_vek98(rtsvga2_vgapalette, g_flightTextPalette, first, count);
    if (first == 0 && count == 64) {
        // Every entry among the first 64 that packs to the same pixel as deepspacecolor becomes 0.
        // The value is read beforehand because the loop may clear that very entry. Loads of any
        // other range skip this step.
        uint16_t v = g_flightTextPalette[deepspacecolor];
        for (int i = 0; i < 64; i++)
            if (g_flightTextPalette[i] == v) g_flightTextPalette[i] = 0;
    }
}

void rtsvga2_savepaletteVGA(uint8_t* destination)
{
    if (destination) memcpy(destination, rtsvga2_vgapalette, sizeof rtsvga2_vgapalette);
}

void rtsvga2_restorepaletteVGA(const uint8_t* colours) { rtsvga2_buildpaletteVGA(colours, 0, 256); }

void rtsvga2_applyBrightness(const uint8_t* src, uint8_t* dst, uint16_t first, uint16_t count)
{
    // The same index is used in both arrays, so the destination is laid out as a full palette, not
    // packed from zero.
    for (int32_t i = first; i < first + count && i < 256; i++) {
        if (brightness_setting == 256) memcpy(dst + i * 3, src + i * 3, 3);
        else brightness_entry(src + i * 3, dst + i * 3, brightness_setting);
    }
}

void rtsvga2_applyBrightness16_vek98(const uint8_t* src, uint16_t* dst, uint16_t first, uint16_t count)
{
    for (int32_t i = first; i < first + count && i < 256; i++) {
        uint8_t c[3];
        if (brightness_setting == 256) memcpy(c, src + i * 3, 3);
        else brightness_entry(src + i * 3, c, brightness_setting);
        dst[i] = pack16(c);
    }
}

// Smallest squared distance over entries first to end - 1. Ties go to the lowest index, and an
// empty range returns first.
uint16_t rtsvga2_findNearestColor(const uint8_t* rgb, const uint8_t* palette, uint16_t first, uint16_t end)
{
    uint16_t best = first;
    uint32_t best_distance = UINT32_MAX;
    for (uint32_t i = first; i < end && i < 256; i++) {
        int32_t dr = rgb[0] - palette[i * 3], dg = rgb[1] - palette[i * 3 + 1], db = rgb[2] - palette[i * 3 + 2];
        uint32_t d = (uint32_t)(dr * dr + dg * dg + db * db);
        if (d < best_distance) best_distance = d, best = (uint16_t)i;
    }
    return best;
}

bool rtsvga2_remapRGBImage(uint8_t* block, uint32_t size) { return remap(block, size, false); }
bool rtsvga2_remapRGBImage_vek98(uint8_t* block, uint32_t size) { return remap(block, size, true); }

// Gives a byte offset, not a pixel count, so it can be added directly to the picture's base.
uint32_t rtsvga2_calcpositionVGA(uint16_t x, uint16_t y)
{
    if (dx5()) return (uint32_t)y * (uint32_t)g_surfacePitch + (uint32_t)x * (uint32_t)g_flight16bppBytesPerPixel;
    return (uint32_t)y * screenMemWidth + x;
}

// basecolor is left as the caller set it, which is why the plain drawing entry zeroes it first.
void rtsvga2__lowdrawshapeVGA(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror,
                              uint8_t one_colour)
{
    drawshapex = x, drawshapey = y, skipcolorvga = skip;
    vesa_dirty_gbl = 1;
    walk_shape(shape, x, y, skip, mirror != 0, one_colour != 0, false);
}

void rtsvga2_drawshapeVGA(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror)
{
    basecolor = 0;
    rtsvga2__lowdrawshapeVGA(shape, x, y, skip, mirror, 0);
}

void rtsvga2_drawshapeVGA_vek98(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror)
{
    basecolor = 0;
    drawshapex = x, drawshapey = y, skipcolorvga = skip;
    walk_shape(shape, x, y, skip, mirror != 0, false, true);
}

void rtsvga2_drawmonoshapeVGA(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t colour)
{
    basecolor = colour, drawshapex = x, drawshapey = y, skipcolorvga = skip;
    // The pixel form is decided on each call, as this routine is not among the installed pointers.
    bool wide = VekProfile_UsesVek98Logic() && g_flight16bppBytesPerPixel == 2;
    if (!wide) vesa_dirty_gbl = 1;
    walk_shape(shape, x, y, skip, false, true, wide);
}

void rtsvga2_drawdotVGA(uint16_t x, uint16_t y, uint8_t colour) { dot(x, y, colour, false); }

void rtsvga2_outcharVGA(uint8_t character) { draw_char(character, false, false, false); }
void rtsvga2_outchar32VGA(uint8_t character) { draw_char(character, true, false, false); }
void rtsvga2_outchar32VGA_vek98(uint8_t character) { draw_char(character, true, true, true); }
void rtsvga2_autofillVGA(void) { autofill(false); }
void rtsvga2_autofillVGA_vek98(void) { autofill(true); }
void rtsvga2_clearwindowVGA(void) { clear_window(false); }
void rtsvga2_clearwindowVGA_vek98(void) { clear_window(true); }
void rtsvga2_fillboxVGA(uint16_t l, uint16_t t, uint16_t r, uint16_t b) { fill_box(l, t, r, b, false); }
void rtsvga2_fillboxVGA_vek98(uint16_t l, uint16_t t, uint16_t r, uint16_t b) { fill_box(l, t, r, b, true); }
void rtsvga2_fillrectangleVGA(void) { fillrectangle(false); }
void rtsvga2_fillrectangleVGA_vek98(void) { fillrectangle(true); }

void rtsvga2_saveboxVGA(uint8_t* destination, int32_t x, int32_t first_row, int32_t width, int32_t rows)
{
    copy_box(destination, x, first_row, width, rows, 1, true);
}
void rtsvga2_restoreboxVGA(const uint8_t* source, int32_t x, int32_t first_row, int32_t width, int32_t rows)
{
    // The cast only satisfies the shared signature; with save false the buffer is read and never
    // written.
    copy_box(const_cast<uint8_t*>(source), x, first_row, width, rows, 1, false);
}
void rtsvga2_saveboxVGA_vek98(uint8_t* destination, int32_t x, int32_t first_row, int32_t width, int32_t rows)
{
    // The buffer needs two bytes for each pixel of the box, width times rows times 2 in all.
    copy_box(destination, x, first_row, width, rows, 2, true);
}
void rtsvga2_restoreboxVGA_vek98(const uint8_t* source, int32_t x, int32_t first_row, int32_t width, int32_t rows)
{
    copy_box(const_cast<uint8_t*>(source), x, first_row, width, rows, 2, false);
}

void rtsvga2_scrollbufferVGA(uint8_t* buffer, uint16_t lines, uint8_t up)
{
    // Expects a buffer of screenXRes by screenYRes bytes with no padding between rows. The rows
    // uncovered by the move keep their old contents, so the caller must redraw them.
    if (!buffer || lines >= screenYRes) return;
    size_t shift = (size_t)lines * screenXRes;
    size_t total = (size_t)screenXRes * screenYRes;
    // Source and destination overlap, which memmove allows and memcpy does not.
    if (up) memmove(buffer, buffer + shift, total - shift);
    else memmove(buffer + shift, buffer, total - shift);
}

void rtsvga2_SetCurrentPage(uint16_t window, int32_t page)
{
    // Each window remembers its own page; any number other than 1 shares the first entry.
    int32_t& last = window == 1 ? lastpageB : lastpageA;
    if (last == page) return;
    last = page;
    struct {
        uint32_t ax, bx, cx, dx;
    } regs = {0x4F05, window, 0, (uint32_t)page * vesa_grains_per_page};
    rtsvga2_pagerequests++;
    int386(0x10, &regs, &regs);
}

// Needed after anything else moves the windows, since a remembered page would otherwise suppress
// the next request.
void rtsvga2_InvalidatePageCache(void) { lastpageA = lastpageB = -1; }

void rtsvga2_SetVESAScanLineLength(uint16_t length)
{
    struct {
        uint32_t ax, bx, cx, dx;
    } regs = {0x4F06, 0, length, 0};
    int386(0x10, &regs, &regs);
}

int32_t rtsvga2_takeScreenshot(void) { return 0; }

/*
 * Draws run-length coded images, turned and scaled, straight into the draw buffer. Preparation
 * traces one line across the window at the image's angle; drawing then slides copies of that line
 * sideways, plots each decoded row along one or more copies as raw colour indexes, and marks the
 * pixels touched. A finishing pass turns marked pixels into real colours and hands the spans to
 * the scan converter, or to the VEK98 blitter. Line preparation and colour tables must come before
 * drawing, since all stages share file-level state. Heights count upward from the window's bottom
 * row, while buffer rows count downward.
 */
#include "game/render/rotscale.h"

#include <algorithm>
#include <cstring>

#include "game/vek_game_shell.h"
#include "services/vek_profile.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"
#include "ravik/xmem.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/logbuf2.h"
#include "game/render/trace2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/rtsvga2.h"
#include "game/render/xtrans2.h"
#include "game/vek_game_vek98.h"

uint8_t reverseflag;
uint8_t rotscale_linedata_built;
uint16_t nDiagonalAngle = 8192;
uint8_t bSquarePixels = 1;
// Indexed by the image's own colour number: the first gives an 8-bit palette index, the other two
// the low and high byte of a 16-bit pixel. The finishing pass reads them, so they must belong to
// the image being drawn.
uint8_t paletteconvert[256], paletteconvertlo[256], paletteconverthi[256];
VekRotscaleStats rotscale_stats;

// Both tables are indexed by the image's bit count, 0 to 7. With 3 bits the mask 7 keeps the run
// length and the shift by 3 leaves colours 0 to 31 in the codes up to 250.
const uint8_t rotscale_run_mask[8] = {0, 1, 3, 7, 15, 31, 63, 127};
const uint8_t rotscale_run_shift[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// Tangents of angle >> 6 (0.16 fractions) for square pixels and the two pixel aspects.
#include "game/render/rotscale_tables.inc"

namespace {

// On the VEK98 logic with 16-bit pixels the colour table holds 16-bit pixels.
bool wide_colours(void) { return VekProfile_UsesVek98Logic() && g_flight16bppBytesPerPixel == 2; }

// Image fields are read byte by byte as little-endian, so they need no alignment.
inline uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline int16_t i16(const uint8_t* p) { return (int16_t)u16(p); }
inline int32_t i32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The draw buffer as the last preparation described it.
uint8_t* s_buffer;
// Snapshot taken by describe_buffer; s_pitch is in bytes, s_width in pixels. Drawing works from
// these copies, so a changed view needs a new preparation first.
int32_t s_width, s_depth, s_bpp, s_pitch;

// The line.
struct Line {
    uint16_t angle;
    uint16_t sine, cosine;
    bool sineneg, cosineneg;
    // Cosine of the angle between the line and its major axis, as a 0.16 fraction; multiplied by
    // the scale it gives the major-axis steps per image pixel.
    uint16_t c;
    int32_t n;
    // Bit 0 is set when the line runs downward, bit 1 when it runs to the left, bit 2 when it is
    // y-major. It indexes kShiftDirection.
    int32_t orientation;
    bool ymajor, perp_ymajor;
    // Shift of the start index per copy, as a 16-bit fraction with perpint as its whole part.
    uint16_t perpfrac;
    uint8_t perpint;
    // Extra copies needed per copy, in 256ths; see where rowstep is computed.
    uint8_t k;
    int32_t sx, sy;  // signs of the line's running direction in window x and height
    // Minor coordinate of each index along the major axis. It never decreases, which the binary
    // searches in visible_range depend on.
    int16_t minor[ROTSCALE_MAX_LINE];
    // Byte offset of each index from the copy's origin, negative where the line climbs, because
    // higher points lie in earlier rows.
    int32_t offset[ROTSCALE_MAX_LINE];
    int32_t pixel[ROTSCALE_MAX_LINE];  // the same in pixels
};
Line s_line;
VekRotscaleLineInfo s_info;

// Run tables of the pixel step they were built for.
int32_t s_tablestep = -1;
// Length of a run of j + 1 image pixels in line steps, split into whole steps and a 16-bit
// fraction.
uint32_t s_runhigh[256];
uint16_t s_runlow[256];

struct Run {
    int32_t start, colour, count;
};
// Coloured runs of the row decoded last, as positions relative to startdrawpoint. Transparent
// stretches leave no entry.
Run runtable[ROTSCALE_MAX_RUNS];
int32_t s_numruns;

// Pixels this image marked, and where.
uint8_t s_mask[ROTSCALE_MAX_LINE * 480];
// Bounds of the marked pixels in buffer rows and columns; with no marks the minimum row stays
// above the maximum.
int32_t s_minrow, s_maxrow, s_mincol, s_maxcol;

// The line copy being drawn: its origin (window column, height), visible index range
// and start index.
int32_t s_ox, s_oh;
int32_t firstvispoint, lastvispoint;
// Index on the line where the image row begins. It may lie before 0 or past the last index when
// the image starts outside the window.
int32_t startdrawpoint;
uint16_t perpendfrac;
uint8_t perpendflag;

const uint16_t* tangent_major(void) { return bSquarePixels ? tangent100 : tangent091; }
const uint16_t* tangent_minor(void) { return bSquarePixels ? tangent100 : tangent110; }

// Division rounding down for a positive b, so floordiv(-1, 320) is -1 where plain division would
// give 0.
int32_t floordiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Minor coordinate of index i of the line repeated beyond its ends.
int32_t minor_ext(int32_t i)
{
    // Each full repeat of n indexes adds one more than the last minor value. Index -1 falls in
    // repeat -1, takes the last entry and subtracts that entry plus one, giving -1, so the line
    // carries on past its start.
    int32_t n = s_line.n;
    int32_t q = floordiv(i, n);
    return s_line.minor[i - q * n] + q * (s_line.minor[n - 1] + 1);
}

void describe_buffer(void)
{
    s_buffer = buffer_ptr;
    s_width = pixelswide;
    s_depth = pixelsdeep;
    s_bpp = bytesPerPixel == 2 ? 2 : 1;
    s_pitch = s_width * s_bpp;
    // A yAspect of 0 means square pixels. Otherwise the angle at which a line becomes y-major
    // moves from 8192 to 8704, in units of 65536 to the full turn.
    bSquarePixels = yAspect == 0 ? 1 : 0;
    nDiagonalAngle = bSquarePixels ? 8192 : 8704;
}

bool window_ok(void)
{
    // These limits keep the per-line arrays and s_mask within bounds, so both preparation and
    // drawing ask here first.
    return s_buffer && s_width > 0 && s_depth > 0 && s_width <= ROTSCALE_MAX_LINE && s_depth <= 480 &&
           (uint32_t)s_width * (uint32_t)s_depth <= sizeof s_mask;
}

// The visible index range of the current copy (-1, -1 when none).
void visible_range(void)
{
    const Line& L = s_line;
    int32_t base, lo, hi, s;
    // Only the minor coordinate needs clipping: the line has one index per window column, or per
    // row when y-major, and its origin sits on the window's edge.
    if (!L.ymajor) base = s_oh, lo = 0, hi = s_depth - 1, s = L.sy;
    else base = s_ox, lo = 0, hi = s_width - 1, s = L.sx;
    // Minor coordinates m with lo <= base + s m <= hi.
    int32_t mlo = s > 0 ? lo - base : base - hi;
    // With depth 200, origin height -3 and a rising line, the minor values allowed are 3 to 202,
    // so the visible part begins at the first index whose minor value reaches 3.
    int32_t mhi = s > 0 ? hi - base : base - lo;
    const int16_t* begin = L.minor;
    const int16_t* end = L.minor + L.n;
    const int16_t* a = std::lower_bound(begin, end, mlo);
    const int16_t* b = std::upper_bound(begin, end, mhi);
    if (mhi < mlo || a >= b) {
        firstvispoint = lastvispoint = -1;
        return;
    }
    firstvispoint = (int32_t)(a - begin);
    lastvispoint = (int32_t)(b - begin) - 1;
}

// Whether the copy lies wholly beyond the window in the direction the copies advance.
bool beyond(void)
{
    // Only the far side counts. A copy that has not reached the window yet has no visible range
    // but returns false here, because later copies may still enter.
    const Line& L = s_line;
    int32_t last = L.minor[L.n - 1];
    if (!L.ymajor) {
        int32_t low = L.sy > 0 ? s_oh : s_oh - last, high = L.sy > 0 ? s_oh + last : s_oh;
        return L.sx > 0 ? low > s_depth - 1 : high < 0;
    }
    int32_t left = L.sx > 0 ? s_ox : s_ox - last, right = L.sx > 0 ? s_ox + last : s_ox;
    return L.sy > 0 ? right < 0 : left > s_width - 1;
}

// Direction in which a shift moves the start index, by orientation.
const int32_t kShiftDirection[8] = {-1, +1, +1, -1, +1, -1, -1, +1};

// Next copy; false when drawing ends.
bool advance(void)
{
    // Moves the origin one pixel across the major axis, then shifts the start index so that the
    // rows' starts follow the image's slanted edge. The origin moves even when the copy is
    // invisible, which keeps the start index in step.
    const Line& L = s_line;
    if (!L.ymajor) s_oh += L.sx;
    else s_ox -= L.sy;
    if (beyond()) return false;
    visible_range();
    // This extra copy keeps the start index unchanged and adds nothing to the fraction; it makes
    // up for the previous shift.
    if (perpendflag) {
        perpendflag = 0;
        return true;
    }
    uint32_t sum = (uint32_t)perpendfrac + L.perpfrac;
    perpendfrac = (uint16_t)sum;
    int32_t shift = (int32_t)(sum >> 16) + (L.perpint ? 1 : 0);
    if (shift) {
        int32_t dir = kShiftDirection[L.orientation];
        int32_t old = startdrawpoint;
        startdrawpoint += dir * shift;
        // The shift runs against the copy's advance: where the line's minor coordinate changes
        // there, the start point moves sideways without gaining a pixel. Another copy at the same
        // index then closes the gap.
        if (minor_ext(old) != minor_ext(old + dir)) perpendflag = 1;
    }
    return true;
}

void draw_row_on_line(void)
{
    rotscale_stats.lines++;
    if (lastvispoint < 0) return;
    const Line& L = s_line;
    int32_t row = s_depth - 1 - s_oh;  // buffer row and column of the origin
    // The origin can lie outside the buffer; only indexes clamped to the visible range are added
    // to it and written.
    int32_t originpix = row * s_width + s_ox;
    uint8_t* origin = s_buffer + (intptr_t)originpix * s_bpp;
    for (int32_t r = 0; r < s_numruns; r++) {
        int32_t i0 = startdrawpoint + runtable[r].start;
        int32_t i1 = i0 + runtable[r].count - 1;
        if (i0 < firstvispoint) i0 = firstvispoint;
        if (i1 > lastvispoint) i1 = lastvispoint;
        uint8_t colour = (uint8_t)runtable[r].colour;
        for (int32_t i = i0; i <= i1; i++) {
            int32_t pix = originpix + L.pixel[i];
            // The buffer holds the raw colour index until finish converts it, and the mark is what
            // tells finish to do so. With two bytes per pixel the index goes into the low byte,
            // the one finish reads back.
            s_mask[pix] = 1;
            if (s_bpp == 2) {
                origin[L.offset[i]] = colour;
                origin[L.offset[i] + 1] = 128;
            } else {
                origin[L.offset[i]] = colour;
            }
            int32_t pr = pix / s_width, pc = pix - pr * s_width;
            if (pr < s_minrow) s_minrow = pr;
            if (pr > s_maxrow) s_maxrow = pr;
            if (pc < s_mincol) s_mincol = pc;
            if (pc > s_maxcol) s_maxcol = pc;
        }
        if (i1 >= i0) rotscale_stats.pixels += i1 - i0 + 1;
    }
}

// Decodes one stored row at p (before `end`) into runtable; returns the byte after its
// 254, or null when the row runs past the end.
const uint8_t* decode_row(const uint8_t* p, const uint8_t* end, int32_t bits)
{
    // Codes up to 250 hold length and colour in one byte, 251 sets a base added to those colours,
    // 252 skips transparent pixels and 253 carries length and colour in separate bytes. A 255
    // inside a row also gives null. The base returns to 0 at each row.
    s_numruns = 0;
    int32_t pos = 0, colours = 0;
    uint32_t acc = 0;
    uint8_t base = 0;
    uint8_t mask = rotscale_run_mask[bits], shift = rotscale_run_shift[bits];
    while (p < end) {
        uint8_t code = *p;
        int32_t j, colour = -1;
        if (code == 254) return p + 1;
        if (code == 255) return nullptr;
        if (code <= 250) {
            // Lengths are stored less one. With 3 bits and base 0, code 42 gives j = 2, a run of
            // three pixels, and colour 5.
            j = code & mask;
            colour = ((code >> shift) + base) & 0xFF;
            p += 1;
        } else if (code == 251) {
            if (end - p < 3) return nullptr;
            base = p[1];
            p += 3;
            continue;
        } else if (code == 252) {
            if (end - p < 2) return nullptr;
            j = p[1];
            p += 2;
        } else {
            if (end - p < 3) return nullptr;
            j = p[1];
            colour = p[2];
            p += 3;
        }
        // The fraction carries over from run to run, transparent ones included, so rounding never
        // adds up along the row.
        acc += s_runlow[j];
        int32_t stop = pos + (int32_t)s_runhigh[j] + (int32_t)(acc >> 16);
        acc &= 0xFFFF;
        if (colour >= 0) {
            colours++;
            // The count includes the stop index, so a run scaled below one step still gets a pixel
            // and neighbours share one, where the later run wins. Runs beyond the table's size are
            // dropped, but decoding goes on to find the row's end.
            if (s_numruns < ROTSCALE_MAX_RUNS) runtable[s_numruns++] = {pos, colour, stop - pos + 1};
        }
        pos = stop;
    }
    (void)colours;
    return nullptr;
}

struct Image {
    const uint8_t* frame;
    const uint8_t* colours;
    const uint8_t* runs;
    const uint8_t* end;
    int32_t width, height, bits, ncolours;
};

// Checks the header and fills `out` with pointers into the image, which hold only as long as the
// image's memory does. The run data itself is left to runs_complete.
bool parse(const uint8_t* image, uint32_t size, Image* out)
{
    if (!image || size < 44) return false;
    uint32_t frame = (uint32_t)i32(image + 8);
    int32_t colours = i32(image + 12);
    int32_t bits = i32(image + 32), n = i32(image + 40);
    // The bit count indexes the mask and shift tables and the colour count fills tables of 256
    // entries, so both are bounded here.
    if (bits < 0 || bits > 7 || n < 0 || n > 256) return false;
    // Sums are made in 64 bits so that a huge offset cannot wrap around and pass; a negative frame
    // offset reads as a huge one.
    if ((uint64_t)frame + 16 > size || colours < 0) return false;
    uint32_t entry = wide_colours() ? 2 : 1;
    if ((uint64_t)(uint32_t)colours + (uint64_t)n * entry > size) return false;
    out->frame = image + frame;
    out->colours = image + colours;
    out->runs = out->frame + 16;
    out->end = image + size;
    out->width = u16(image + 16);
    out->height = u16(image + 20);
    out->bits = bits;
    out->ncolours = n;
    return true;
}

// Walks the run data: true when every row ends before the end and the image ends with
// a 255 at a row start.
bool runs_complete(const Image& im)
{
    const uint8_t* p = im.runs;
    while (p < im.end) {
        if (*p == 255) return true;
        while (p < im.end && *p != 254) {
            uint8_t code = *p;
            if (code == 255) return false;
            // These code sizes must match those in decode_row, or the check and the drawing would
            // disagree on where rows end.
            p += code <= 250 ? 1 : code == 252 ? 2 : 3;
        }
        if (p >= im.end) return false;
        p++;
    }
    return false;
}

void build_run_tables(int32_t step)
{
    s_tablestep = step;
    for (uint32_t j = 0; j < 256; j++) {
        // The step has 8 fraction bits, and times 256 it has 16. For step 128, half size, j = 2
        // gives 3 * 128 * 256 = 98304, which is one whole step and a fraction of 0x8000.
        uint64_t v = (uint64_t)(j + 1) * (uint32_t)step * 256u;
        s_runhigh[j] = (uint32_t)(v >> 16);
        s_runlow[j] = (uint16_t)v;
    }
}

// sign(v) * ((|v| * f + 128) >> 8)
int32_t scale_round(int32_t v, int32_t f)
{
    // Working on the magnitude rounds halves away from zero: -3 at factor 128 gives (384 + 128) >>
    // 8 = 2, so -2.
    int64_t m = ((int64_t)(v < 0 ? -(int64_t)v : v) * f + 128) >> 8;
    return (int32_t)(v < 0 ? -m : m);
}

void rotate(int32_t X, int32_t Y, uint16_t scale, int32_t* rx, int32_t* ry)
{
    // With non-square pixels the height is stretched by 282/256 before turning and shrunk by
    // 233/256 afterwards, so the rotation itself happens in square units.
    int32_t h = bSquarePixels ? 256 : 282, v = bSquarePixels ? 256 : 233;
    int32_t Xs = scale_round(X, scale);
    int32_t Ys = scale_round(scale_round(Y, h), scale);
    int64_t C = s_line.cosineneg ? -(int64_t)s_line.cosine : s_line.cosine;
    int64_t S = s_line.sineneg ? -(int64_t)s_line.sine : s_line.sine;
    *rx = (int32_t)((Xs * C - Ys * S + 0x8000) >> 16);
    int32_t t = (int32_t)((Xs * S + Ys * C + 0x8000) >> 16);
    *ry = scale_round(t, v);
}

// The finishing pass over the box: marked pixels take their real colour and become a
// flat object of the scan converter.
void finish(int32_t left, int32_t bottom, int32_t right, int32_t top)
{
    rotscale_stats.box[0] = left, rotscale_stats.box[1] = bottom;
    rotscale_stats.box[2] = right, rotscale_stats.box[3] = top;
    bool inwindow = !(right < 0 || top < 0 || left > s_width - 1 || bottom > s_depth - 1);
    if (inwindow) {
        left = std::max(left, 0), bottom = std::max(bottom, 0);
        right = std::min(right, s_width - 1), top = std::min(top, s_depth - 1);
        // From here rows count downward: the top of the box becomes the first buffer row.
        int32_t firstrow = s_depth - 1 - top, lastrow = s_depth - 1 - bottom;
        // The VEK98 logic blits each converted run against the VEK98 renderer's depth
        // test instead of entering a flat object.
        bool vek98 = VekProfile_UsesVek98Logic();
        // The surface is locked, and later released, only when the caller does not already hold
        // the lock.
        bool locked_here = vek98 && !g_flightSurfaceAlreadyLocked;
        if (locked_here) VekGameVek98_LockFlightSurface();
        // An eye depth of 0 or less (at or behind the eye) counts as 1: nearest.
        float depth = (float)perspFactor / (float)(objecteyez > 0 ? objecteyez : 1);
        bool flat = !vek98 && flatobjnum < 128;
        if (flat) {
            flatx[flatobjnum] = (int16_t)(worldx >> 5);
            flaty[flatobjnum] = (int16_t)(worldy >> 5);
            flatz[flatobjnum] = (int16_t)(worldz >> 5);
            flatparentobj[flatobjnum] = parentobject;
            flatcolors[flatobjnum] = 0;
            flatcomponentnum[flatobjnum] = (uint8_t)objectnum;
            rotscale_stats.flat = 128 + flatobjnum;
        }
        int32_t rows = lastrow - firstrow + 1;
        // One pair of edges spans all rows and carries each row's first stretch of marked pixels.
        // Allocation can yield null, so each use is guarded.
        VekScanEdge* le = flat ? xtrans2_newheader(firstrow, rows, 128 + flatobjnum, 0, layervalue & 0xFF) : nullptr;
        VekScanEdge* re = flat ? xtrans2_newheader(firstrow, rows, 128 + flatobjnum, 0, layervalue & 0xFF) : nullptr;
        for (int32_t row = firstrow; row <= lastrow; row++) {
            uint8_t* line = s_buffer + (intptr_t)row * s_pitch;
            uint8_t* mask = s_mask + (intptr_t)row * s_width;
            bool first = true;
            int32_t x = left;
            while (x <= right) {
                if (!mask[x]) {
                    x++;
                    continue;
                }
                int32_t from = x;
                for (; x <= right && mask[x]; x++) {
                    // Clearing the mark with the conversion leaves the mask empty for the next
                    // image, which would otherwise convert these pixels a second time.
                    mask[x] = 0;
                    uint8_t index = s_bpp == 2 ? line[2 * x] : line[x];
                    if (s_bpp == 2) {
                        line[2 * x] = paletteconvertlo[index];
                        line[2 * x + 1] = paletteconverthi[index];
                    } else {
                        line[x] = paletteconvert[index];
                    }
                }
                if (vek98) VekGameVek98_BlitOccludedSpan(line + (intptr_t)from * s_bpp, from, x, row, depth);
                if (!flat) continue;
                if (first) {
                    // Edge positions have 8 fraction bits, and the right edge is one past the last
                    // marked pixel.
                    if (le) le->step[row - firstrow].x = from * 256;
                    if (re) re->step[row - firstrow].x = x * 256;
                    first = false;
                } else {
                    // Further stretches in the same row, split off by transparent gaps, each get
                    // their own pair of one-row edges.
                    VekScanEdge* a = xtrans2_newheader(row, 1, 128 + flatobjnum, 0, layervalue & 0xFF);
                    if (a) a->step[0] = {from * 256, 0};
                    VekScanEdge* b = xtrans2_newheader(row, 1, 128 + flatobjnum, 0, layervalue & 0xFF);
                    if (b) b->step[0] = {x * 256, 0};
                }
            }
            if (first) {
                // A row without marks still has an entry in the long edges, so both are put at the
                // same place just right of the box, giving zero width.
                if (le) le->step[row - firstrow] = {(right + 1) * 256, 0};
                if (re) re->step[row - firstrow] = {(right + 1) * 256, 0};
            } else {
                if (le) le->step[row - firstrow].light = 0;
                if (re) re->step[row - firstrow].light = 0;
            }
        }
        if (flat && flatobjnum != XTRANS2_MAX_FLAT) flatobjnum++;
        if (locked_here) VekGameVek98_UnlockFlightSurface();
    }
    // Marks the box did not reach are dropped unconverted.
    if (s_minrow <= s_maxrow) {
        for (int32_t row = s_minrow; row <= s_maxrow; row++)
            memset(s_mask + (intptr_t)row * s_width + s_mincol, 0, (size_t)(s_maxcol - s_mincol + 1));
    }
}

}  // namespace

const VekRotscaleLineInfo* rotscale_lineinfo(void)
{
    // The result is one shared record, refilled by each call; its two array pointers lead into the
    // live line and change with the next preparation.
    s_info = {s_line.angle, s_line.c, s_line.n, s_line.orientation, (uint8_t)s_line.perp_ymajor,
              s_line.perpfrac, s_line.perpint, s_line.k, s_line.minor, s_line.offset};
    return &s_info;
}

uint16_t rotscale_calcscale(int32_t distance, uint16_t size, uint16_t scale)
{
    // Negating as unsigned also copes with the most negative distance. Distances below 256 give
    // scale 0.
    uint32_t d = (distance < 0 ? 0u - (uint32_t)distance : (uint32_t)distance) >> 8;
    if (d == 0) return 0;
    // The division truncates first, so a size smaller than d gives 0. With distance 2560, size
    // 1000 and scale 512, d is 10, the product 51200 and the result 200, where 256 means full
    // size.
    uint32_t product = (size / d) * (uint32_t)scale;
    // 262399 is the largest product that still shifts down to 1024, so the scale tops out at four
    // times full size.
    if (product > 262399) return 1024;
    return (uint16_t)(product >> 8);
}

void rotscale_preparefastdraw(uint16_t angle)
{
    int32_t width = s_width, depth = s_depth, bpp = s_bpp;
    uint8_t* buffer = s_buffer;
    describe_buffer();
    bool same_window = buffer == s_buffer && width == s_width && depth == s_depth && bpp == s_bpp;
    // The line depends on angle and window alone, so images drawn at the same angle in a row reuse
    // it.
    if (rotscale_linedata_built && same_window && angle == s_line.angle) return;
    // Cleared before the window check, so a failed preparation makes rotscale_rotatescaleimage
    // refuse to draw instead of using a stale line.
    rotscale_linedata_built = 0;
    s_line.angle = angle;
    if (!window_ok()) return;
    Line& L = s_line;
    // Folds the angle into the first quadrant, 0 to 0x4000; the signs of the direction are kept in
    // sx and sy.
    uint16_t a = angle < 0x4000 ? angle : angle < 0x8000 ? (uint16_t)(0x8000 - angle)
               : angle < 0xC000 ? (uint16_t)(angle - 0x8000) : (uint16_t)(0x10000 - angle);
    L.sine = trig2_getsine(angle);
    L.sineneg = angle >= 0x8000;
    L.cosine = trig2_getsine((uint16_t)(angle + 0x4000));
    L.cosineneg = ((((uint32_t)angle & 0xFF00) + 0x4000) & 0x8000) != 0;
    L.ymajor = a >= nDiagonalAngle;
    L.orientation = (angle >= 0x8000 ? 1 : 0) | (angle >= 0x4000 && angle < 0xC000 ? 2 : 0) | (L.ymajor ? 4 : 0);
    L.sx = (angle < 0x4000 || angle >= 0xC000) ? 1 : -1;
    L.sy = angle < 0x8000 ? 1 : -1;
    uint32_t d;
    if (!L.ymajor) {
        d = tangent_major()[a >> 6];
        L.c = trig2_getsine((uint16_t)(a + 0x4000));
    } else {
        uint16_t a2 = (uint16_t)(0x4000 - a);
        d = tangent_minor()[a2 >> 6];
        L.c = trig2_getsine((uint16_t)(a2 + 0x4000));
    }
    L.n = L.ymajor ? s_depth : s_width;
    // Starting at one half centres the steps. With d = 0x4000 the minor values run 0, 0, 1, 1, 1,
    // 1, 2; since d is below one, at most one step is taken per index.
    uint32_t acc = 0x8000;
    int16_t m = 0;
    L.minor[0] = 0;
    for (int32_t i = 1; i < L.n; i++) {
        acc += d;
        if (acc > 0xFFFF) m++, acc &= 0xFFFF;
        L.minor[i] = m;
    }
    // The perpendicular.
    uint16_t pm = (uint16_t)(0x4000 - a);
    uint32_t q;
    L.perp_ymajor = pm >= nDiagonalAngle;
    if (!L.perp_ymajor) q = tangent_major()[pm >> 6];
    else q = tangent_minor()[(uint16_t)(0x4000 - pm) >> 6];
    if (L.perp_ymajor != L.ymajor || bSquarePixels) {
        L.perpfrac = (uint16_t)q, L.perpint = 0;
        // Both tangents are 0.16 fractions, and k keeps the top 8 bits of their rounded product:
        // 0x8000 times 0x8000 gives 64, a quarter more copies.
        L.k = (uint8_t)(((uint64_t)d * q + 0x800000) >> 24);
    } else if ((angle & 0x7FFF) >= 0x2000 && (angle & 0x7FFF) <= 0x5FFF) {
        uint32_t s = q ? ((0x1000000u / q) << 8) & 0xFFFFFF : 0xFFFFFF;
        L.perpfrac = (uint16_t)(s & 0xFFFF), L.perpint = (uint8_t)(s >> 16);
        L.k = (uint8_t)(d >> 8);
    } else {
        L.perpfrac = 256, L.perpint = 1;
        L.k = (uint8_t)(((uint64_t)d * 0xD800) >> 24);
    }
    for (int32_t i = 0; i < L.n; i++) {
        int32_t x = L.ymajor ? L.minor[i] : i, y = L.ymajor ? i : L.minor[i];
        // Going up means going back in the buffer: at width 320, a point 5 to the right and 2 up
        // has offset 5 - 640 = -635.
        int32_t pix = L.sx * x - L.sy * y * s_width;
        L.pixel[i] = pix;
        L.offset[i] = L.sx * x * s_bpp - L.sy * y * s_pitch;
    }
    rotscale_linedata_built = 1;
}

bool rotscale_checkimage(const uint8_t* image, uint32_t size)
{
    Image im;
    return parse(image, size, &im) && runs_complete(im);
}

void rotscale_preparecolor(const uint8_t* image, uint32_t size)
{
    Image im;
    // A malformed image leaves the previous tables as they are.
    if (!parse(image, size, &im)) return;
    // Clearing first makes colour numbers beyond the image's own count convert to 0.
    memset(paletteconvert, 0, sizeof paletteconvert);
    memset(paletteconvertlo, 0, sizeof paletteconvertlo);
    memset(paletteconverthi, 0, sizeof paletteconverthi);
    if (wide_colours()) {
        for (int32_t i = 0; i < im.ncolours; i++) {
            paletteconvertlo[i] = im.colours[2 * i];
            paletteconverthi[i] = im.colours[2 * i + 1];
        }
    } else {
        for (int32_t i = 0; i < im.ncolours; i++) paletteconvert[i] = im.colours[i];
        for (int32_t i = 0; i < im.ncolours; i++) {
            // The 16-bit form is derived through the flight palette, so an 8-bit colour table also
            // serves a two-byte draw buffer.
            uint16_t v = g_flightTextPalette[paletteconvert[i]];
            paletteconvertlo[i] = (uint8_t)v, paletteconverthi[i] = (uint8_t)(v >> 8);
        }
    }
}

int32_t rotscale_rotatescaleimage(int32_t x, int32_t y, uint16_t scale, const uint8_t* image, uint32_t size)
{
    reverseflag = 1;
    rotscale_stats = {};
    Image im;
    // A failed check sets the bad flag and returns 0 with the buffer untouched. The full walk over
    // the runs lets the row loop below read on to the closing 255 without testing for the end.
    if (!rotscale_linedata_built || !window_ok() || buffer_ptr != s_buffer || !parse(image, size, &im) ||
        !runs_complete(im)) {
        rotscale_stats.bad = 1;
        return 0;
    }
    const Line& L = s_line;
    // Steps.
    int32_t P = (int32_t)(((uint32_t)L.c * scale) >> 16);
    int32_t pixelstep = L.ymajor && !bSquarePixels ? (P * 233) >> 8 : P;
    // Adds room for the extra copies made by perpendflag. With P = 256 and k = 64 the row step is
    // 320, or 1.25 copies per image row.
    int32_t rowstep = P + ((P * L.k) >> 8);
    if (!L.perp_ymajor && !bSquarePixels) rowstep = (rowstep * 282) >> 8;
    // The tables depend on the pixel step alone and are kept between images that share it.
    if (pixelstep != s_tablestep) build_run_tables(pixelstep);
    rotscale_stats.pixelstep = pixelstep, rotscale_stats.rowstep = rowstep;
    // Corners.
    int32_t fx = i16(im.frame), fy = i16(im.frame + 4);
    // The frame's offset places the image's first corner relative to x, y, the point it turns
    // about.
    int32_t cx[4] = {fx, fx + im.width, fx + im.width, fx}, cy[4] = {fy, fy, fy + im.height, fy + im.height};
    int32_t left = 0, right = 0, bottom = 0, top = 0;
    for (int32_t c = 0; c < 4; c++) {
        int32_t rx, ry;
        rotate(cx[c], cy[c], scale, &rx, &ry);
        int32_t px = x + rx, py = y + ry;
        if (c == 0) {
            rotscale_stats.plotx = px, rotscale_stats.ploty = py;
            left = right = px, bottom = top = py;
        }
        left = std::min(left, px), right = std::max(right, px);
        bottom = std::min(bottom, py), top = std::max(top, py);
    }
    int32_t plotx = rotscale_stats.plotx, ploty = rotscale_stats.ploty;
    s_minrow = s_mincol = INT32_MAX, s_maxrow = s_maxcol = -1;
    // First line.
    if (!L.ymajor) {
        // The index counts from the window edge where the line begins. At width 320 and running
        // left, plotx 300 gives index 19 from column 319. The origin's height is then set so that
        // the copy passes through the plot point.
        startdrawpoint = L.sx > 0 ? plotx : s_width - 1 - plotx;
        s_ox = L.sx > 0 ? 0 : s_width - 1;
        s_oh = ploty - L.sy * minor_ext(startdrawpoint);
    } else {
        startdrawpoint = L.sy > 0 ? ploty : s_depth - 1 - ploty;
        s_oh = L.sy > 0 ? 0 : s_depth - 1;
        s_ox = plotx - L.sx * minor_ext(startdrawpoint);
    }
    // Starting with the flag set makes the first advance keep the start index.
    perpendflag = 1, perpendfrac = 0;
    if (!beyond()) {
        visible_range();
        uint32_t acc = 0;
        const uint8_t* p = im.runs;
        while (*p != 255) {
            p = decode_row(p, im.end, im.bits);
            if (!p) break;  // cannot happen after runs_complete
            rotscale_stats.rows++;
            rotscale_stats.maxruns = std::max(rotscale_stats.maxruns, s_numruns);
            acc += (uint32_t)rowstep & 0xFF;
            // Spreads the fraction of the row step over the rows: a step of 640, or 2.5, gives 2
            // and 3 copies in turn.
            int32_t lines = (rowstep >> 8) + (int32_t)(acc >> 8);
            acc &= 0xFF;
            draw_row_on_line();
            bool ended = false;
            for (int32_t t = 1; t <= lines; t++) {
                if (!advance()) {
                    ended = true;
                    break;
                }
                // The last advance moves to the copy where the next row begins, so nothing is
                // drawn there yet. When lines is 0 the next row is drawn over the same copy.
                if (t < lines) draw_row_on_line();
            }
            if (ended) break;
        }
    }
    // The margin of 2 takes in pixels that the stepped lines put just outside the rounded corners;
    // pixels outside the box are not converted.
    finish(left - 2, bottom - 2, right + 2, top + 2);
    return rotscale_stats.pixels;
}

void rotscale_drawimage(uint16_t angle, int32_t x, int32_t y, uint16_t scale, const uint8_t* image, uint32_t size)
{
    reverseflag = 1;
    // The hardware path draws the sprite itself and leaves the line and colour tables alone; its
    // statistics stay zero.
    if (VekGameShell_DisplayUsesDx5() && g_useHardware3D) {
        rotscale_stats = {};
        VekGameVek98_DrawRotatedSprite(angle, x, y, scale, image, size);
        return;
    }
    rotscale_preparefastdraw(angle);
    rotscale_preparecolor(image, size);
    rotscale_rotatescaleimage(x, y, scale, image, size);
}

const uint8_t* rotscale_speciesimage(uint32_t species, uint32_t frame, uint32_t* size)
{
    *size = 0;
    if (species >= VEK_SPECIES_COUNT) return nullptr;
    RavikHandle h = (RavikHandle)species_table[species].shape_handle;
    if (h <= 0) return nullptr;
    const uint8_t* mem = (const uint8_t*)xmemhdl_Lock_Handle(h);
    uint32_t n = xmemhdl_Get_Handle_Size(h);
    xmemhdl_Unlock_Handle(h);
    if (!mem || n < 20) return nullptr;
    // The field at 16 is the offset of a table of 4-byte image offsets, all counted from the start
    // of the block. The size returned runs to the block's end, not merely to the end of the image.
    uint64_t entry = (uint64_t)(uint32_t)i32(mem + 16) + 4ull * frame;
    if (entry + 4 > n) return nullptr;
    uint32_t image = (uint32_t)i32(mem + entry);
    if (image >= n) return nullptr;
    *size = n - image;
    return mem + image;
}

void rotscale_reset(void)
{
    reverseflag = 0;
    rotscale_linedata_built = 0;
    nDiagonalAngle = 8192;
    bSquarePixels = 1;
    memset(paletteconvert, 0, sizeof paletteconvert);
    memset(paletteconvertlo, 0, sizeof paletteconvertlo);
    memset(paletteconverthi, 0, sizeof paletteconverthi);
    memset(s_mask, 0, sizeof s_mask);
    // A pixel step is never negative, so -1 forces the run tables to be rebuilt at the next draw.
    s_tablestep = -1;
    s_buffer = nullptr;
    s_width = s_depth = 0;
    s_line.angle = 0;
    s_line.n = 0;
    rotscale_stats = {};
}

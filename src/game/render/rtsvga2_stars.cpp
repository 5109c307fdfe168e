/*
 * Draws the starfield in two ways, both projecting jittered grid points on three faces around the
 * eye and mirroring those behind it to the front. The classic routine collects pixel offsets,
 * paints them, records them in a list and then erases the stars of the previous list that were not
 * painted again; the two lists swap roles on each call. The VEK98 routine keeps no list and erases
 * nothing: it paints only on pixels that hold the empty-space colour, with colours and jitter made
 * once and reused between frames.
 */
#include "game/render/rtsvga2_stars.h"

#include <cstring>

#include "game/flight/math2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/render/backdrp2.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/vek_game_vek98.h"

uint8_t fullupdateflag;
uint8_t* newstarptr = starposbuf1;
uint8_t* oldstarptr = starposbuf2;
uint32_t starhashtable[RTSVGA2_STAR_HASH];
int32_t rtsvga2_starpoints, rtsvga2_starscollected, rtsvga2_starsdrawn, rtsvga2_starserased;

namespace {

// Each list holds 768 words; the end mark takes one.
constexpr int32_t kListWords = RTSVGA2_STAR_ENTRIES * 8 / 4;

struct Star {
    uint32_t offset;
    uint8_t colour;
};
Star s_collected[RTSVGA2_MAX_STARS];

// The lists are byte arrays, so words go through memcpy to avoid any alignment demand.
uint32_t word(const uint8_t* list, int32_t k)
{
    uint32_t v;
    memcpy(&v, list + 4 * k, 4);
    return v;
}
void set_word(uint8_t* list, int32_t k, uint32_t v) { memcpy(list + 4 * k, &v, 4); }

struct Row {
    const int32_t* t[3];
};

// Linear probing in a table where 0 marks a free slot. Offsets 6 and 6 + RTSVGA2_STAR_HASH both
// start at slot 7, and the later one takes the next free slot. With a full table the offset is
// dropped.
void hash_insert(uint32_t offset)
{
    uint32_t slot = (offset + 1) % RTSVGA2_STAR_HASH;
    for (int32_t n = 0; n < RTSVGA2_STAR_HASH; n++, slot = (slot + 1) % RTSVGA2_STAR_HASH) {
        if (starhashtable[slot] == 0) {
            starhashtable[slot] = offset;
            return;
        }
    }
}

bool hash_has(uint32_t offset)
{
    uint32_t slot = (offset + 1) % RTSVGA2_STAR_HASH;
    for (int32_t n = 0; n < RTSVGA2_STAR_HASH; n++, slot = (slot + 1) % RTSVGA2_STAR_HASH) {
        if (starhashtable[slot] == offset) return true;
        // A free slot ends the search because entries are not removed within a frame.
        if (starhashtable[slot] == 0) return false;
    }
    return false;
}

// ((|v| << perspShift) + halfPerspFactor) / z with the sign of v; a quotient past 32
// bits becomes +-0x7FFFFF00 (also for z = 0).
int32_t project(int32_t v, int32_t z)
{
    // Working on the magnitude makes both signs round alike. With perspShift 8 and halfPerspFactor
    // 128, v = 100 and z = 200 give 25728 / 200 = 128, and v = -100 gives -128.
    uint64_t a = (uint64_t)(v < 0 ? -(int64_t)v : v);
    uint64_t num = (a << perspShift) + halfPerspFactor;
    uint64_t q = z > 0 ? num / (uint64_t)z : UINT64_MAX;
    int32_t r = q > 0x7FFFFFFF ? 0x7FFFFF00 : (int32_t)q;
    return v < 0 ? -r : r;
}

}  // namespace

void rtsvga2_drawstars(void)
{
    rtsvga2_starpoints = rtsvga2_starscollected = rtsvga2_starsdrawn = rtsvga2_starserased = 0;
    memset(starhashtable, 0, sizeof starhashtable);
    uint8_t* t = oldstarptr;
    oldstarptr = newstarptr;
    newstarptr = t;
    // An end mark in the first word empties the old list, so this call erases nothing.
    if (fullupdateflag) set_word(oldstarptr, 0, 0xFFFFFFFFu);
    if (!vgapointer) {
        // Without a picture the new list must still be ended, or the next call would take its
        // stale offsets for drawn stars.
        set_word(newstarptr, 0, 0xFFFFFFFFu);
        return;
    }
    // The minus applies before the shift, which rounds down: a sum of 10 gives -10 >> 2 = -3.
    int32_t cx = -(worldeyeA1 + worldeyeB1 + worldeyeC1) >> 2;
    int32_t cy = -(worldeyeA2 + worldeyeB2 + worldeyeC2) >> 2;
    int32_t cz = -(worldeyeA3 + worldeyeB3 + worldeyeC3) >> 2;
    const Row A = {{shiftA1mul, shiftA2mul, shiftA3mul}};
    const Row B = {{shiftB1mul, shiftB2mul, shiftB3mul}};
    const Row C = {{shiftC1mul, shiftC2mul, shiftC3mul}};
    const Row* faces[3][2] = {{&A, &B}, {&A, &C}, {&B, &C}};  // inner, outer
    int32_t step = stardetaillevel < 1 ? 1 : stardetaillevel;
    int32_t n = 0;
    for (auto& face : faces) {
        const Row& inner = *face[0];
        const Row& outer = *face[1];
        int32_t pair = 0;
        for (int32_t i = 0; i < BACKDRP2_STEPS; i += step) {
            for (int32_t j = 0; j < BACKDRP2_STEPS; j += step, pair++) {
                rtsvga2_starpoints++;
                // pair counts visited points and restarts on each face, so the star table repeats
                // every 256 points and a different step pairs points with other entries.
                const uint8_t* star = stars[pair & 255];
                uint32_t jitter = star[0] % BACKDRP2_LATTICE;
                int32_t x = cx + outer.t[0][i] + inner.t[0][j] + stareyex[jitter];
                int32_t y = cy + outer.t[1][i] + inner.t[1][j] + stareyey[jitter];
                int32_t z = cz + outer.t[2][i] + inner.t[2][j] + stareyez[jitter];
                // A point behind the eye is mirrored through it, so three faces also serve the
                // opposite directions.
                if (z < 0) x = -x, y = -y, z = -z;
                int64_t ax = x < 0 ? -(int64_t)x : x, ay = y < 0 ? -(int64_t)y : y;
                if (ax > z || ay > z) continue;
                // A negative result turns into a huge unsigned value, so the one comparison below
                // rejects both sides.
                uint32_t column = (uint32_t)(project(x, z) + halfpixelswide);
                uint32_t line = (uint32_t)(project(y, z) + halfpixelsdeep + transfm2_screenyoffset);
                if (column >= pixelswide || line >= pixelsdeep) continue;
                if (line + displaycorner_lines >= (uint32_t)RTSVGA2_MAX_LINES) continue;
                if (n >= RTSVGA2_MAX_STARS) continue;
                uint32_t offset = column + displaycorner_columns + (uint32_t)lineaddressVGA[line + displaycorner_lines];
                // Brightness is capped at 3, keeping colours in 252 to 255: starcol1 = 2 plus 2
                // gives 4, capped to 3, colour 255.
                int32_t bright = starcol1 + (star[1] & 3);
                s_collected[n++] = {offset, (uint8_t)(252 + (bright > 3 ? 3 : bright))};
            }
        }
    }
    rtsvga2_starscollected = n;
    int32_t written = 0;
    for (int32_t k = 0; k < n; k++) {
        uint8_t* p = vgapointer + s_collected[k].offset;
        // Lower indexes count as scene and hide the star; a star left from the last frame does not
        // block it.
        if (*p < deepspacecolor) continue;
        *p = s_collected[k].colour;
        hash_insert(s_collected[k].offset);
        if (written < kListWords - 1) set_word(newstarptr, written++, s_collected[k].offset);
    }
    set_word(newstarptr, written, 0xFFFFFFFFu);
    rtsvga2_starsdrawn = written;
    // Runs after painting so that the hash knows every pixel in use. A star that kept its place is
    // left alone, and so is a pixel that now holds an index at or below deepspacecolor.
    for (int32_t k = 0; k < kListWords && word(oldstarptr, k) != 0xFFFFFFFFu; k++) {
        uint32_t offset = word(oldstarptr, k);
        uint8_t* p = vgapointer + offset;
        if (*p > deepspacecolor && !hash_has(offset)) {
            *p = deepspacecolor;
            rtsvga2_starserased++;
        }
    }
}

uint16_t g_vek98StarColor16[RTSVGA2_VEK98_STARS];
uint8_t g_vek98StarColor8[RTSVGA2_VEK98_STARS];
uint8_t g_vek98StarPositionIndex[RTSVGA2_VEK98_STARS];
uint8_t g_starColor16Initialized, g_starColor8Initialized, g_starColor8Allocated, g_starPositionsInitialized;
int32_t rtsvga2_vek98starpoints, rtsvga2_vek98starsdrawn;

namespace {

void vek98_colours(int32_t bpp)
{
    if (bpp == 2 && !g_starColor16Initialized) {
        // The unit adds one level to each channel, so a multiple of it is grey. In 5-6-5 green has
        // six bits and gets double: level 23 gives 23, 46, 23. Levels run from 8 to 23.
        uint16_t unit = VekGameVek98_PixelFormat555() ? 0x421 : 0x841;
        for (uint16_t& c : g_vek98StarColor16) c = (uint16_t)(((math2_getrandom() & 15) + 8) * unit);
        g_starColor16Initialized = 1;
    }
    if (bpp == 1 && !g_starColor8Initialized) {
        for (uint8_t& c : g_vek98StarColor8) {
            uint8_t level = (uint8_t)((math2_getrandom() & 15) + 8);
            const uint8_t grey[3] = {level, level, level};
            c = (uint8_t)rtsvga2_findNearestColor(grey, rtsvga2_vgapalette, 64, 256);
        }
        g_starColor8Initialized = g_starColor8Allocated = 1;
    }
}

}  // namespace

// Colours depend on the pixel format or the palette, so the next draw makes them again; the jitter
// positions stay.
void Vek98StarColors_Invalidate(void) { g_starColor16Initialized = g_starColor8Initialized = 0; }

void rtsvga2_drawstars_vek98(void)
{
    rtsvga2_vek98starpoints = rtsvga2_vek98starsdrawn = 0;
    int32_t bpp = g_flight16bppBytesPerPixel == 2 ? 2 : 1;
    vek98_colours(bpp);
    if (!g_starPositionsInitialized) {
        // Drawn from the flight's generator, which then gets its state back: whether an
        // earlier flight of the run made the positions must not change this flight's
        // random sequence (nor a replay's).
        uint16_t seed = math2_randomseed, last = randomnumber;
        for (uint8_t& p : g_vek98StarPositionIndex) {
            uint8_t v;
            // Values 125 to 127 are drawn again rather than folded back, which keeps 0 to 124
            // equally likely.
            do v = (uint8_t)(math2_getrandom() & 127);
            while (v > 124);
            p = v;
        }
        math2_randomseed = seed, randomnumber = last;
        g_starPositionsInitialized = 1;
    }
    if (!vgapointer) return;
    int32_t level = stardetaillevel < 1 ? 1 : stardetaillevel;
    int32_t n = 32 / level;
    if (n == 0) return;  // a level above 32 leaves no grid
    float step = 1.0f / (float)n;
    const int32_t e[3][3] = {{worldeyeA1, worldeyeA2, worldeyeA3},
                             {worldeyeB1, worldeyeB2, worldeyeB3},
                             {worldeyeC1, worldeyeC2, worldeyeC3}};
    float row[3][3];
    // Each face spans half an edge vector in n steps and the corner lies a quarter back, which
    // centres the grid: an edge of 4000 with n = 32 steps by 62.5 from -1000 and reaches 0 at step
    // 16.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) row[r][c] = (float)(e[r][c] >> 1) * step;
    float corner[3];
    for (int c = 0; c < 3; c++) corner[c] = (float)(-(e[0][c] + e[1][c] + e[2][c]) >> 2);
    static const int kInner[3] = {0, 0, 1}, kOuter[3] = {1, 2, 2};
    // Must equal the pixel value the empty background was filled with, or no star passes the test
    // below.
    uint16_t empty16 = g_flightTextPalette[deepspacecolor];
    int32_t pitch = g_surfacePitch ? g_surfacePitch : screenMemWidth * bpp;
    for (int f = 0; f < 3; f++) {
        const float* in = row[kInner[f]];
        const float* out = row[kOuter[f]];
        for (int32_t i = 0; i < n; i++) {
            for (int32_t j = 0; j < n; j++) {
                // Numbers the points without gaps for the current n. Level 1 needs 3 * 32 * 32 =
                // 3072 array entries; another level gives the points other jitter and colours.
                int32_t k = f * n * n + i * n + j;
                rtsvga2_vek98starpoints++;
                uint8_t jitter = g_vek98StarPositionIndex[k];
                float x = corner[0] + (float)i * out[0] + (float)j * in[0] + (float)stareyex[jitter];
                float y = corner[1] + (float)i * out[1] + (float)j * in[1] + (float)stareyey[jitter];
                float z = corner[2] + (float)i * out[2] + (float)j * in[2] + (float)stareyez[jitter];
                if (z < 0) x = -x, y = -y, z = -z;
                // The strict tests also reject z = 0, so the division below is never by zero.
                if (!(x < z && -x < z && y < z && -y < z)) continue;
                float q = (float)perspFactor / z;
                uint32_t column = (uint32_t)(halfpixelswide + (int32_t)(x * q));
                uint32_t line = (uint32_t)(halfpixelsdeep + transfm2_screenyoffset + (int32_t)(y * q));
                if (column >= pixelswide || line >= pixelsdeep) continue;
                uint8_t* p = vgapointer + (size_t)(column + displaycorner_columns) * bpp +
                             (size_t)(line + displaycorner_lines) * (size_t)pitch;
                if (bpp == 2) {
                    uint16_t v;
                    memcpy(&v, p, 2);
                    // A second star on the same pixel normally finds the first one's colour and is
                    // skipped.
                    if (v != empty16) continue;
                    memcpy(p, &g_vek98StarColor16[k], 2);
                } else {
                    if (*p != deepspacecolor) continue;
                    *p = g_vek98StarColor8[k];
                }
                rtsvga2_vek98starsdrawn++;
            }
        }
    }
}

void rtsvga2_stars_reset(void)
{
    g_starColor16Initialized = g_starColor8Initialized = g_starColor8Allocated = g_starPositionsInitialized = 0;
    rtsvga2_vek98starpoints = rtsvga2_vek98starsdrawn = 0;
    // All-ones bytes put an end mark in every word, so both lists start empty.
    memset(starposbuf1, 0xFF, sizeof starposbuf1);
    memset(starposbuf2, 0xFF, sizeof starposbuf2);
    newstarptr = starposbuf1;
    oldstarptr = starposbuf2;
    memset(starhashtable, 0, sizeof starhashtable);
    fullupdateflag = 0;
    rtsvga2_starscollected = rtsvga2_starsdrawn = rtsvga2_starserased = 0;
}

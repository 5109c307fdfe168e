/*
 * Places bitmaps on a cube around the viewer and projects them into the flight window. Each frame
 * the eye matrix is first expanded into tables of small multiples, so that a bitmap's eye position
 * is the sum of three table rows. The faces turned towards the view are then walked in a fixed
 * order, and each bitmap in front of the viewer is projected, recorded as drawn and passed to the
 * bitmap scaler. The matrix, the backdrop counts and the window measures are globals that must be
 * set before the call.
 */
#include "game/render/backdrp2.h"

#include <cstring>
#include <initializer_list>

#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "services/vek_profile.h"

int32_t shiftA1mul[BACKDRP2_STEPS], shiftA2mul[BACKDRP2_STEPS], shiftA3mul[BACKDRP2_STEPS];
int32_t shiftB1mul[BACKDRP2_STEPS], shiftB2mul[BACKDRP2_STEPS], shiftB3mul[BACKDRP2_STEPS];
int32_t shiftC1mul[BACKDRP2_STEPS], shiftC2mul[BACKDRP2_STEPS], shiftC3mul[BACKDRP2_STEPS];
int32_t stareyex[BACKDRP2_LATTICE], stareyey[BACKDRP2_LATTICE], stareyez[BACKDRP2_LATTICE];
uint8_t backdrp2_drawn[BACKDRP2_MAX];
int32_t backdrp2_drawncount;

namespace {

// Eye x, y and z multiples of one world axis, read at the same index.
struct Row {
    const int32_t* x;
    const int32_t* y;
    const int32_t* z;
};
const Row kA = {shiftA1mul, shiftA2mul, shiftA3mul};
const Row kB = {shiftB1mul, shiftB2mul, shiftB3mul};
const Row kC = {shiftC1mul, shiftC2mul, shiftC3mul};

void fill(int32_t* table, int32_t element)
{
    // The product is 64-bit before the shift. Entry n is n/32 of the element, so 32768 at n = 8
    // gives 8192.
    for (int32_t n = 0; n < BACKDRP2_STEPS; n++) table[n] = (int32_t)(((int64_t)element * n) >> 5);
}

void add(int32_t* e, const Row& r, int32_t n, bool negative)
{
    int32_t s = negative ? -1 : 1;
    e[0] += s * r.x[n], e[1] += s * r.y[n], e[2] += s * r.z[n];
}

uint16_t neg_arctan(int32_t y, int32_t x) { return (uint16_t)(0u - trig2_arctan(y, x)); }

// A negative count is taken as an empty face.
int32_t count_of(int16_t c) { return c < 0 ? 0 : c; }

}  // namespace

// The tables are built before the flag is tested because the starfield needs them even when
// backdrops are off.
void backdrp2_backdrop(void)
{
    fill(shiftA1mul, worldeyeA1), fill(shiftA2mul, worldeyeA2), fill(shiftA3mul, worldeyeA3);
    fill(shiftB1mul, worldeyeB1), fill(shiftB2mul, worldeyeB2), fill(shiftB3mul, worldeyeB3);
    fill(shiftC1mul, worldeyeC1), fill(shiftC2mul, worldeyeC2), fill(shiftC3mul, worldeyeC3);
    for (int32_t r = 0; r < 5; r++)
        for (int32_t j = 0; j < 5; j++)
            for (int32_t k = 0; k < 5; k++) {
                // Multipliers run from -2 to 2, so entry 62 (r = j = k = 2) is the viewer's own
                // position, all zero.
                int32_t i = 25 * r + 5 * j + k;
                stareyex[i] = ((r - 2) * worldeyeA1 + (j - 2) * worldeyeB1 + (k - 2) * worldeyeC1) >> 7;
                stareyey[i] = ((r - 2) * worldeyeA2 + (j - 2) * worldeyeB2 + (k - 2) * worldeyeC2) >> 7;
                stareyez[i] = ((r - 2) * worldeyeA3 + (j - 2) * worldeyeB3 + (k - 2) * worldeyeC3) >> 7;
            }
    // Cleared before the early return, so a frame without backdrops reports none.
    backdrp2_drawncount = 0;
    if (!drawbackdropflag) return;
    struct Face {
        int32_t count;
        const Row* axis;
        const Row* first;
        const Row* second;
        bool negative;
        bool drawn;
        uint16_t angle;
    };
    uint16_t ab = neg_arctan(worldeyeA2, worldeyeA1), bb = neg_arctan(worldeyeB2, worldeyeB1);
    // Opposite faces test the same depth element with >= 0 and < 0, so exactly one of each pair is
    // drawn, three faces in all.
    const Face faces[6] = {
        {count_of(backdropfrontcnt), &kB, &kA, &kC, false, worldeyeB3 >= 0, ab},
        {count_of(backdropbackcnt), &kB, &kA, &kC, true, worldeyeB3 < 0, ab},
        {count_of(backdropleftcnt), &kA, &kB, &kC, false, worldeyeA3 >= 0, bb},
        {count_of(backdroprightcnt), &kA, &kB, &kC, true, worldeyeA3 < 0, bb},
        {count_of(backdroptopcnt), &kC, &kB, &kA, false, worldeyeC3 >= 0, ab},
        {count_of(backdropbottomcnt), &kC, &kB, &kA, true, worldeyeC3 < 0, ab},
    };
    // Numbers also run on over faces that are not drawn, because they index the position and
    // species lists.
    int32_t number = 1;
    for (const Face& f : faces) {
        for (int32_t b = 0; b < f.count; b++, number++) {
            // The walk never reads past the tables, whatever the counts say.
            if (number > BACKDRP2_MAX) return;
            if (!f.drawn) continue;
            uint8_t pos = backdropposition[number - 1];
            int32_t e[3] = {0, 0, 0};
            // On the front face 0x2B gives p = -3 and q = 2, so the point is -3A + 2C + 8B.
            add(e, *f.first, pos & 7, (pos & 0x08) != 0);
            add(e, *f.second, (pos >> 4) & 7, (pos & 0x80) != 0);
            add(e, *f.axis, 8, f.negative);
            if (e[2] < 0) continue;
            backdrp2_backdrawbitmap(e[0], e[1], e[2], f.angle, number);
        }
    }
}

void backdrp2_backdrawbitmap(int32_t x, int32_t y, int32_t z, uint16_t angle, int32_t number)
{
    int64_t ax = x < 0 ? -(int64_t)x : x, ay = y < 0 ? -(int64_t)y : y;
    // z = 0 leaves only x = y = 0, which has no projection.
    if (ax > z || ay > z || z <= 0) return;
    if (number < 1 || number > BACKDRP2_MAX) return;
    // The magnitude is rounded and the sign put back afterwards, so both sides of the centre round
    // alike.
    int32_t dx = (int32_t)(((ax << perspShift) + halfPerspFactor) / z);
    int32_t dy = (int32_t)(((ay << perspShift) + halfPerspFactor) / z);
    int32_t column = halfpixelswide + (x < 0 ? -dx : dx);
    int32_t height = pixelsdeep - halfpixelsdeep - transfm2_screenyoffset + (y >= 0 ? -dy : dy);
    // Recorded before drawing, so a backdrop whose image is missing still counts as drawn.
    if (backdrp2_drawncount < BACKDRP2_MAX) backdrp2_drawn[backdrp2_drawncount++] = (uint8_t)number;
    draw_drawbackdropimage(backdropspecies[number - 1], column, height, angle);
}

// The depth globals are set far away before the image is looked up, and they stay so after the
// return, even when there is no image.
void draw_drawbackdropimage(uint8_t species, int32_t x, int32_t y, uint16_t angle)
{
    reverseflag = 1;
    worldz = 0x100000;
    if (VekProfile_UsesVek98Logic()) objecteyez = 0x7FFFFFFF;
    uint32_t size;
    const uint8_t* image = rotscale_speciesimage(species, 0, &size);
    if (!image) return;
    rotscale_drawimage(angle, x, y, 256, image, size);
}

void backdrp2_reset(void)
{
    // The loop sees bare pointers, so the size has to come from BACKDRP2_STEPS and not from
    // sizeof.
    for (int32_t* t : {shiftA1mul, shiftA2mul, shiftA3mul, shiftB1mul, shiftB2mul, shiftB3mul, shiftC1mul,
                       shiftC2mul, shiftC3mul})
        memset(t, 0, sizeof(int32_t) * BACKDRP2_STEPS);
    memset(stareyex, 0, sizeof stareyex);
    memset(stareyey, 0, sizeof stareyey);
    memset(stareyez, 0, sizeof stareyez);
    memset(backdrp2_drawn, 0, sizeof backdrp2_drawn);
    backdrp2_drawncount = 0;
}

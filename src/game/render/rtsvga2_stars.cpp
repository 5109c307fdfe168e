#include "game/render/rtsvga2_stars.h"

#include <cstring>

#include "game/flight/vek_flight_task.h"
#include "game/render/backdrp2.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"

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
        if (starhashtable[slot] == 0) return false;
    }
    return false;
}

// ((|v| << perspShift) + halfPerspFactor) / z with the sign of v; a quotient past 32
// bits becomes +-0x7FFFFF00 (also for z = 0).
int32_t project(int32_t v, int32_t z)
{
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
    if (fullupdateflag) set_word(oldstarptr, 0, 0xFFFFFFFFu);
    if (!vgapointer) {
        set_word(newstarptr, 0, 0xFFFFFFFFu);
        return;
    }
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
                const uint8_t* star = stars[pair & 255];
                uint32_t jitter = star[0] % BACKDRP2_LATTICE;
                int32_t x = cx + outer.t[0][i] + inner.t[0][j] + stareyex[jitter];
                int32_t y = cy + outer.t[1][i] + inner.t[1][j] + stareyey[jitter];
                int32_t z = cz + outer.t[2][i] + inner.t[2][j] + stareyez[jitter];
                if (z < 0) x = -x, y = -y, z = -z;
                int64_t ax = x < 0 ? -(int64_t)x : x, ay = y < 0 ? -(int64_t)y : y;
                if (ax > z || ay > z) continue;
                uint32_t column = (uint32_t)(project(x, z) + halfpixelswide);
                uint32_t line = (uint32_t)(project(y, z) + halfpixelsdeep + transfm2_screenyoffset);
                if (column >= pixelswide || line >= pixelsdeep) continue;
                if (line + displaycorner_lines >= (uint32_t)RTSVGA2_MAX_LINES) continue;
                if (n >= RTSVGA2_MAX_STARS) continue;
                uint32_t offset = column + displaycorner_columns + (uint32_t)lineaddressVGA[line + displaycorner_lines];
                int32_t bright = starcol1 + (star[1] & 3);
                s_collected[n++] = {offset, (uint8_t)(252 + (bright > 3 ? 3 : bright))};
            }
        }
    }
    rtsvga2_starscollected = n;
    int32_t written = 0;
    for (int32_t k = 0; k < n; k++) {
        uint8_t* p = vgapointer + s_collected[k].offset;
        if (*p < deepspacecolor) continue;
        *p = s_collected[k].colour;
        hash_insert(s_collected[k].offset);
        if (written < kListWords - 1) set_word(newstarptr, written++, s_collected[k].offset);
    }
    set_word(newstarptr, written, 0xFFFFFFFFu);
    rtsvga2_starsdrawn = written;
    for (int32_t k = 0; k < kListWords && word(oldstarptr, k) != 0xFFFFFFFFu; k++) {
        uint32_t offset = word(oldstarptr, k);
        uint8_t* p = vgapointer + offset;
        if (*p > deepspacecolor && !hash_has(offset)) {
            *p = deepspacecolor;
            rtsvga2_starserased++;
        }
    }
}

void rtsvga2_stars_reset(void)
{
    memset(starposbuf1, 0xFF, sizeof starposbuf1);
    memset(starposbuf2, 0xFF, sizeof starposbuf2);
    newstarptr = starposbuf1;
    oldstarptr = starposbuf2;
    memset(starhashtable, 0, sizeof starhashtable);
    fullupdateflag = 0;
    rtsvga2_starscollected = rtsvga2_starsdrawn = rtsvga2_starserased = 0;
}

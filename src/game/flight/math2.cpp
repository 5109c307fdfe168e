/*
 * Integer scaling, division and rounding helpers, two shift-register random generators, and the
 * mapping of a view offset onto a radar scope. The scope code compares the display mode with the
 * one its outline was built for, rebuilds the outline if they differ, then works on magnitudes and
 * puts the signs back last. Both generators step through the same routine but keep separate seeds,
 * so a draw from one does not shift the other.
 */
#include "game/flight/math2.h"

#include "game/flight/trig2.h"
#include "game/flight/vek_wrap.h"
#include "game/render/vek_flight_resolution.h"

#include <cstring>

const uint8_t radarmax320[MATH2_RADAR_DIRECTIONS][2] = {
    {0, 18},  {1, 18},  {2, 18},  {3, 18},  {4, 17},  {5, 17},  {6, 17},  {7, 17},  {8, 16},  {9, 16},
    {10, 16}, {10, 15}, {11, 15}, {12, 15}, {12, 14}, {13, 14}, {14, 14}, {14, 13}, {15, 13}, {15, 12},
    {16, 12}, {16, 11}, {17, 11}, {17, 10}, {18, 10}, {18, 9},  {18, 8},  {19, 8},  {19, 7},  {19, 6},
    {20, 6},  {20, 5},  {21, 4},  {21, 3},  {21, 2},  {21, 1},  {21, 0},
};

uint8_t radarmax[MATH2_RADAR_DIRECTIONS][2] = {
    {0, 18},  {1, 18},  {2, 18},  {3, 18},  {4, 17},  {5, 17},  {6, 17},  {7, 17},  {8, 16},  {9, 16},
    {10, 16}, {10, 15}, {11, 15}, {12, 15}, {12, 14}, {13, 14}, {14, 14}, {14, 13}, {15, 13}, {15, 12},
    {16, 12}, {16, 11}, {17, 11}, {17, 10}, {18, 10}, {18, 9},  {18, 8},  {19, 8},  {19, 7},  {19, 6},
    {20, 6},  {20, 5},  {21, 4},  {21, 3},  {21, 2},  {21, 1},  {21, 0},
};
uint16_t cached_radar_resolution = 19;
int16_t radarx, radary;

uint16_t math2_remainder;
uint16_t math2_randomseed = MATH2_RANDOM_SEED;
uint16_t randomnumber;
uint16_t math2_altrandomseed = MATH2_RANDOM_SEED;
uint16_t altrandomnumber;

namespace {

// 16 steps of the shift register; the bits shifted out are the seed itself.
uint16_t advance_seed(uint16_t seed)
{
    // A seed of 0 would stay 0, as both taps read 0. From 0x2357 the first step finds bit 15 clear
    // and bit 6 set, so a 1 is shifted in and the register becomes 0x46AF.
    uint32_t s = seed;
    for (int step = 0; step < 16; ++step) {
        uint32_t bit = ((s >> 15) ^ (s >> 6)) & 1;
        s = ((s << 1) & 0xFFFF) | bit;
    }
    return (uint16_t)s;
}

void rebuild_radar_outline(uint16_t mode)
{
    if (mode == 19) {
        memcpy(radarmax, radarmax320, sizeof(radarmax));
        return;
    }
    // A circle of radius 44 for the large displays.
    for (int32_t k = 0; k < MATH2_RADAR_DIRECTIONS; ++k) {
        uint16_t a = vek_u16(MATH2_RADAR_STEP * k);
        radarmax[k][0] = (uint8_t)trig2_sinewordmult(44, a);
        radarmax[k][1] = (uint8_t)trig2_cosinewordmult(44, a);
    }
}

// |v| shifted by the scope scale (left for a positive shift), on 32 bits.
uint32_t scope_scale(int32_t v, int32_t shift)
{
    uint32_t m = vek_abs32(v);
    if (shift >= 32 || shift <= -32) return 0;
    return shift >= 0 ? m << shift : m >> -shift;
}

} // namespace

int32_t math2_ABoverC32(int32_t a, int32_t b, int32_t c)
{
    bool negative = (a < 0) != (b < 0);
    if (c < 0) negative = !negative;
    uint64_t p = (uint64_t)vek_abs32(a) * vek_abs32(b);
    uint32_t divisor = vek_abs32(c);
    // A high word at or above the divisor means the quotient needs more than 32 bits. The same
    // test catches c = 0, so the division never runs with a zero divisor.
    uint32_t q = (p >> 32) >= divisor ? 0x7FFFFFFFu : (uint32_t)(p / divisor);
    return negative ? (int32_t)(0u - q) : (int32_t)q;
}

uint16_t math2_fraction(uint16_t v, uint16_t f)
{
    // Without this case full scale would lose one: 0xFFFF x 0xFFFF rounds to 0xFFFE.
    if (f == 0xFFFF) return v;
    return (uint16_t)(((uint32_t)v * f + 0x8000u) >> 16);
}

uint32_t math2_longfraction(uint32_t v, uint16_t f)
{
    if (f == 0xFFFF) return v;
    // Scaling the two halves separately keeps each product within 32 bits; only the low half needs
    // rounding.
    return (v >> 16) * f + (((v & 0xFFFF) * f + 0x8000u) >> 16);
}

uint16_t math2_divide(uint16_t a, uint16_t b)
{
    // Callers pass the frame rate, which is at least 1; a replay file can break that.
    uint32_t d = b ? b : 1;
    math2_remainder = (uint16_t)((((uint32_t)a % d) << 16) / d);
    return (uint16_t)(a / d);
}

uint16_t math2_percentage(uint16_t a, uint16_t b)
{
    if (a == b) return 0xFFFF;
    if (b == 0) return 0;
    if (a > b) return 0xFFFF;
    return (uint16_t)(((uint32_t)a << 16) / b);
}

uint16_t math2_longpercentage(uint32_t a, uint32_t b)
{
    // b = 0 also ends here, since a is unsigned, so the division below never sees a zero divisor.
    if (a >= b) return 0xFFFF;
    while (a > 0xFFFF || b > 0xFFFF) {
        a >>= 1;
        b >>= 1;
    }
    return (uint16_t)((a << 16) / b);
}

uint16_t math2_mphconvert(int16_t speed, uint16_t divisor)
{
    uint32_t d = divisor ? divisor : 1;
    // The speed is scaled by 4660 / 256, and the 128 rounds to nearest: speed 100 gives n = 1820,
    // and a divisor of 10 then gives 182.
    uint32_t p = (uint32_t)vek_add32(vek_mul32(speed, 4660), 128);
    uint32_t n = p >> 8;
    uint32_t q = n / d;
    return (uint16_t)((p >> 9) < (d & n) ? q + 1 : q);
}

int16_t math2_halfplane(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return vek_mul32(c, d) >= vek_mul32(a, b) ? 1 : 0;
}

int16_t math2_getradarcoord(int32_t x, int32_t y, int32_t depth)
{
    if (flightResolution != cached_radar_resolution) {
        rebuild_radar_outline(flightResolution);
        cached_radar_resolution = flightResolution;
    }
    int32_t shift = (int32_t)perspShift - 5;
    int32_t sx = (int32_t)scope_scale(x, shift);
    int32_t sy = (int32_t)scope_scale(y, shift);
    int64_t h;
    int64_t v;
    if (depth != 0) {
        h = (int64_t)sx / depth;
        v = (int64_t)sy / depth;
    } else {
        h = sx;
        v = sy;
    }
    if (h > 0x7FFF) h = 0x7FFF;
    if (v > 0x7FFF) v = 0x7FFF;
    radarx = vek_s16(h);
    radary = vek_s16(v);

    uint16_t angle;
    trig2_calcarctan(vek_u32(h), vek_u32(v), &angle, nullptr);
    // An angle of 0x4000 selects entry 0 and an angle of 0 selects entry 36, since 16384 / 443 is
    // 36. The clamp covers larger angles, where the 16-bit subtraction wraps.
    uint16_t k = (uint16_t)(vek_u16(0x4000 - angle) / MATH2_RADAR_STEP);
    if (k >= MATH2_RADAR_DIRECTIONS) k = MATH2_RADAR_DIRECTIONS - 1;
    // The outline holds magnitudes, so the limit has to be applied before the sign is put back.
    if (radarmax[k][0] < radarx) radarx = radarmax[k][0];
    if (x < 0) radarx = vek_s16(-(int32_t)radarx);
    if (radarmax[k][1] < radary) radary = radarmax[k][1];
    if (y < 0) radary = vek_s16(-(int32_t)radary);
    return radary;
}

uint16_t math2_getrandom(void)
{
    // The value handed out is the seed before it advances, so setting the seed also fixes the next
    // value returned.
    randomnumber = math2_randomseed;
    math2_randomseed = advance_seed(math2_randomseed);
    return randomnumber;
}

uint16_t math2_getrandomalt(void)
{
    altrandomnumber = math2_altrandomseed;
    math2_altrandomseed = advance_seed(math2_altrandomseed);
    return altrandomnumber;
}

void math2_setrandomseed(void) {}

uint32_t math2_convertwdw(uint16_t a) { return (uint32_t)a << 16; }

uint32_t math2_divide32u(uint32_t a, uint32_t b) { return b ? a / b : 0; }

/*
 * Runs fixed sweeps of arguments through the flight trigonometry and integer maths and folds the
 * results into one hash, compared once at the end. The hash depends on order, so moving a call or
 * changing a loop's step alters it just as a changed result does. Results left in globals are
 * hashed right after the call that sets them.
 */
#include "game/flight/math2.h"
#include "game/flight/trig2.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// FNV-1a over the little-endian bytes of each value.
struct Hash {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(uint64_t v, int bytes)
    {
        // Shifting takes the low byte first whatever the host's byte order: add16(0x1234) mixes in
        // 0x34, then 0x12.
        for (int i = 0; i < bytes; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    }
    void add16(uint32_t v) { add(v, 2); }
    void add32(uint32_t v) { add(v, 4); }
};

// The results every build must give to the bit: a change of any rounding, wrap or
// table entry changes the hash.
TEST(FlightMathHash, ResultsOverTheWholeRangeKeepTheirGoldenHash)
{
    Hash hash;
    for (int32_t a = 0; a < 0x10000; ++a) {
        uint16_t angle = (uint16_t)a;
        hash.add16(trig2_getsine(angle));
        hash.add16((uint16_t)trig2_getsignedsin(angle));
        hash.add16((uint16_t)trig2_sinewordmult((int16_t)(a * 7), angle));
        // The unsigned factor lets the product wrap; at a = 65535 it is 2654364105, more than
        // int32_t holds.
        hash.add32((uint32_t)trig2_sinedwordmult((int32_t)(a * 40503u), angle));
        hash.add16(trig2_arccos((int16_t)a));
    }
    for (int32_t y = -40000000; y <= 40000000; y += 777777) {
        for (int32_t x = -40000000; x <= 40000000; x += 999999) {
            hash.add16(trig2_arctan(y, x));
            trig2_ctop(x, y, x / 3 - y / 5);
            hash.add16(trig2_xyangle);
            hash.add16(trig2_zangle);
            hash.add32((uint32_t)trig2_polardistance);
        }
    }
    for (int32_t r = 0; r < 0x10000; r += 4099) {
        for (int32_t a = 0; a < 0x10000; a += 1031) {
            trig2_movexyz((uint16_t)r, (uint16_t)a, (uint16_t)(a * 3));
            hash.add32((uint32_t)trig2_xmovedist);
            hash.add32((uint32_t)trig2_ymovedist);
            hash.add32((uint32_t)trig2_zmovedist);
        }
    }
    for (int32_t s = -32768; s < 32768; s += 97) {
        hash.add16(math2_mphconvert((int16_t)s, (uint16_t)(1 + (s & 63))));
        hash.add32((uint32_t)math2_ABoverC32(s * 1001, s - 7, (s & 0xFFF) - 2048));
        hash.add16(math2_fraction((uint16_t)s, (uint16_t)(s * 3)));
        // The divisor is 0 at the first step (s = -32768), so that case is hashed too.
        hash.add16(math2_divide((uint16_t)s, (uint16_t)(s & 255)));
        hash.add16(math2_remainder);
    }
    // A fixed seed keeps the sequence independent of earlier draws; the saved one is put back
    // afterwards.
    uint16_t saved = math2_randomseed;
    math2_randomseed = MATH2_RANDOM_SEED;
    for (int32_t i = 0; i < 10000; ++i) hash.add16(math2_getrandom());
    math2_randomseed = saved;
    EXPECT_EQ(hash.h, 5668894868706040840ull);
}

} // namespace

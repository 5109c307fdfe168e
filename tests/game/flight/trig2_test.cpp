/*
 * Checks the integer trigonometry against three kinds of reference: golden values, the exact
 * integer arithmetic worked out again, and the floating-point library within a tolerance. Angles
 * are 16-bit words in which 0x10000 is a full turn, so sums and differences wrap by themselves.
 * The arctangent and polar calls leave results in trig2_ globals, which must be read before the
 * next call overwrites them. The long sweeps use ASSERT, so they stop at the first bad angle and
 * print it.
 */
#include "game/flight/trig2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;
// A half turn is 32768 units, so 45 degrees comes to 8192, or 0x2000.
constexpr double kUnitsPerRadian = 32768.0 / kPi;

// Halves go up: 2.5 gives 3, where rounding to even would give 2.
int32_t nearest(double v) { return (int32_t)std::floor(v + 0.5); }

TEST(Trig2Tables, SineIsTheRoundedSineExceptItsThreeTopEntriesAndIsSymmetric)
{
    for (int32_t i = 0; i < TRIG2_SINE_ENTRIES; ++i) {
        // One entry is 1/512 of a half turn, which puts the peak at index 256.
        int32_t rounded = nearest(65536.0 * std::sin(i * kPi / 512.0));
        // The rounded values at 255, 256 and 257 are 65535, 65536 and 65535; the table holds each
        // 2 lower, which keeps the peak within 16 bits.
        if (i == 255 || i == 257) {
            EXPECT_EQ(sintable[i], 65533) << i;
        } else if (i == 256) {
            EXPECT_EQ(sintable[i], 65534);
        } else {
            EXPECT_EQ(sintable[i], rounded) << i;
        }
        EXPECT_EQ(sintable[512 - i], sintable[i]) << i;
    }
    EXPECT_EQ(sintable[0], 0);
    EXPECT_EQ(sintable[512], 0);
}

TEST(Trig2Tables, ArctangentIsTheRoundedAngleExceptElevenEntriesOneLess)
{
    // At these indices the table is one below the rounded angle. For 65 the angle is 2593.53,
    // which rounds to 2594, and the table holds 2593.
    const int32_t lower[] = {65, 92, 93, 136, 151, 168, 174, 206, 223, 230, 253};
    // Index i stands for a leg ratio of i/256, so 256 is equal legs, 45 degrees.
    for (int32_t i = 0; i <= 256; ++i) {
        int32_t rounded = nearest(std::atan(i / 256.0) * kUnitsPerRadian);
        bool less = false;
        for (int32_t l : lower) less = less || l == i;
        EXPECT_EQ(arctantable[i], rounded - (less ? 1 : 0)) << i;
    }
    EXPECT_EQ(arctantable[65], 2593);
    EXPECT_EQ(arctantable[253], 8130);
    EXPECT_EQ(arctantable[256], 8192);
    // One entry past the ratio 1 repeats 45 degrees, so stepping from 256 to the next entry adds
    // nothing.
    EXPECT_EQ(arctantable[257], 8192);
}

TEST(Trig2Tables, SquareRootTableFollowsTheHypotenuseFactor)
{
    for (int32_t i = 0; i < TRIG2_SQUAREROOT_ENTRIES; ++i) {
        // An entry is the fraction by which the hypotenuse exceeds the longer leg, scaled by
        // 65536. At index 192 the ratio is 0.75, the factor sqrt(1.5625) = 1.25, and the entry
        // 0.25 x 65536 = 16384.
        double factor = 65536.0 * (std::sqrt(1.0 + (i / 256.0) * (i / 256.0)) - 1.0);
        EXPECT_NEAR(squarerootable[i], factor, 1.1) << i;
    }
    EXPECT_EQ(squarerootable[0], 0);
    EXPECT_EQ(squarerootable[24], 287);
    EXPECT_EQ(squarerootable[192], 16384);
    EXPECT_EQ(squarerootable[255], 26964);
    EXPECT_EQ(squarerootable[256], 27146);
}

TEST(Trig2Sine, GoldenValues)
{
    // 64 units are one table step, so this reads entry 1 itself.
    EXPECT_EQ(trig2_getsine(64), 402);
    // The unsigned sine gives a magnitude only: half a turn reads entry 0, and the sign is left to
    // the signed calls.
    EXPECT_EQ(trig2_getsine(0x8000), 0);
    EXPECT_EQ(trig2_getsine(32), 201);            // halfway between 0 and 402
    EXPECT_EQ(trig2_getsine(0x4000 - 32), 65533); // rising into the flat top
    EXPECT_EQ(trig2_getsignedsin(64), 200);       // 402 is even: its low bit goes
    EXPECT_EQ(trig2_getsignedsin(32), 100);
    // 65534 halves to 32767, and the even magnitude then loses the low bit, giving 32766.
    EXPECT_EQ(trig2_getsignedsin(0x4000), 32766);
    EXPECT_EQ(trig2_getsignedsin(0xC000), -32766);
    EXPECT_EQ(trig2_getsignedcos(0), 32766);
    EXPECT_EQ(trig2_getsignedcos(0x8000), -32766);
    EXPECT_EQ(trig2_getcosine(0), 65534);
    EXPECT_EQ(trig2_calcsineofangle(64), 402);
}

TEST(Trig2Sine, SignedSineRoundingKeepsTheLowBitOnlyForOddMagnitudes)
{
    // The interpolated magnitude 403 (odd) halves to 201, 402 (even) to 200: an even
    // magnitude loses the low bit of its half as well.
    for (int32_t a = 0; a < 0x10000; ++a) {
        uint32_t v = trig2_getsine((uint16_t)a);
        int32_t h = (v & 1) ? (int32_t)(v >> 1) : (int32_t)((v >> 1) & ~1u);
        ASSERT_EQ(trig2_getsignedsin((uint16_t)a), (a & 0x8000) ? -h : h) << a;
    }
}

TEST(Trig2Sine, EveryAngleInterpolatesBetweenItsTableEntries)
{
    for (int32_t a = 0; a < 0x10000; ++a) {
        // The low 6 bits are the fraction, the next 9 the index, and the mask drops bit 15. Angle
        // 0x4020 has index 256 and fraction 32.
        uint32_t i = ((uint32_t)a >> 6) & 511;
        uint32_t f = (uint32_t)a & 63;
        int32_t s0 = sintable[i];
        // The index reaches 511, so the table needs its entry 512.
        int32_t s1 = sintable[i + 1];
        int32_t v = trig2_getsine((uint16_t)a);
        // s0 moved toward s1 by f/64 of the way, truncated toward s0.
        int32_t expected = s0 + (s1 >= s0 ? 1 : -1) * (int32_t)(((uint32_t)std::abs(s1 - s0) * (f << 10)) >> 16);
        ASSERT_EQ(v, expected) << a;
        ASSERT_EQ(trig2_getsine((uint16_t)(a ^ 0x8000)), v) << a;  // bit 15 is ignored
        // The peak alone is already 2 off, 65534 for 65536, so the tolerance cannot be much
        // tighter.
        ASSERT_NEAR(v, 65536.0 * std::fabs(std::sin(a * kPi / 32768.0)), 3.0) << a;
    }
}

TEST(Trig2Sine, CosineIsTheSineAQuarterTurnOnOverAllAngles)
{
    for (int32_t a = 0; a < 0x10000; ++a) {
        // The cast wraps the sum: 0xC000 plus a quarter turn is angle 0.
        ASSERT_EQ(trig2_getsignedcos((uint16_t)a), trig2_getsignedsin((uint16_t)(a + 0x4000))) << a;
        ASSERT_EQ(trig2_getsignedsin((uint16_t)(a ^ 0x8000)), -trig2_getsignedsin((uint16_t)a)) << a;
        ASSERT_EQ(trig2_getcosine((uint16_t)a), trig2_getsine((uint16_t)(a + 0x4000))) << a;
    }
}

TEST(Trig2WordMult, GoldenValues)
{
    // The rounding half is added before the sign is applied, so a zero product in the lower half
    // turn becomes -0.5 and goes down to -1.
    EXPECT_EQ(trig2_sinewordmult(0, 0x8000), -1);
    EXPECT_EQ(trig2_sinewordmult(0, 0), 0);
    EXPECT_EQ(trig2_sinewordmult(100, 0x4000), 100);   // 65534 x 100 rounds back up
    EXPECT_EQ(trig2_sinewordmult(-100, 0x4000), -101);  // -(100.0 - 0.00003 + 0.5), down
    EXPECT_EQ(trig2_sinewordmult(1000, 64), 6);         // 1000 x 402 / 65536 = 6.13
    EXPECT_EQ(trig2_sinewordmult(-1000, 64), -7);       // toward minus infinity
    EXPECT_EQ(trig2_cosinewordmult(1000, 0x4000 - 64), 6);
    // 1048576 x 65534 / 65536 is 1048544. The double-word product rounds the magnitude and negates
    // afterwards, so both signs give the same size.
    EXPECT_EQ(trig2_sinedwordmult(1 << 20, 0x4000), 1048544);
    EXPECT_EQ(trig2_sinedwordmult(-(1 << 20), 0x4000), -1048544);
    EXPECT_EQ(trig2_sinedwordmult(1 << 20, 0xC000), -1048544);
    EXPECT_EQ(trig2_cosinedwordmult(-(1 << 20), 0x8000), 1048544);
}

TEST(Trig2WordMult, ProductsRoundToNearestWhenPositiveAndDownWhenNegativeOverAllAngles)
{
    const int32_t values[] = {0, 1, -1, 77, -77, 12345, -12345, 32767, -32768};
    for (int32_t v : values) {
        for (int32_t a = 0; a < 0x10000; a += 3) {
            // The products take the table entry at or below the angle without interpolating: angle
            // 63 multiplies like angle 0.
            double s = sintable[((uint32_t)a >> 6) & 511];
            double p = s * std::abs(v) + 32768.0;
            bool negative = ((v < 0) != ((a & 0x8000) != 0)) || (v == 0 && (a & 0x8000));
            // Negating before the floor sends negative products downward: 100 x 65534 plus the
            // half is 100.497 in units of 65536, which gives 100 when positive and -101 when
            // negative.
            double expected = negative ? std::floor(-p / 65536.0) : std::floor(p / 65536.0);
            ASSERT_EQ(trig2_sinewordmult((int16_t)v, (uint16_t)a), (int16_t)(int32_t)expected) << v << " " << a;
        }
    }
    const int32_t wide[] = {0, 5, -5, 1 << 20, -(1 << 20), 0x7FFFFFFF, -0x7FFFFFFF - 1};
    for (int32_t v : wide) {
        for (int32_t a = 0; a < 0x10000; a += 7) {
            // Widened before negating, because the magnitude of the smallest int32 does not fit in
            // an int32.
            uint64_t m = v < 0 ? (uint64_t)(-(int64_t)v) : (uint64_t)v;
            uint64_t r = (m * sintable[((uint32_t)a >> 6) & 511] + 0x8000) >> 16;
            bool negative = (v < 0) != ((a & 0x8000) != 0);
            // Here the sign comes after the shift, unlike the word product above, so nothing is
            // rounded down a second time.
            int32_t expected = (int32_t)(uint32_t)(negative ? 0 - r : r);
            ASSERT_EQ(trig2_sinedwordmult(v, (uint16_t)a), expected) << v << " " << a;
        }
    }
}

TEST(Trig2Arccos, GoldenValuesAndTheMinusOneEnd)
{
    // The argument is a cosine scaled by 32768, so 32767 is the nearest value to +1.
    EXPECT_EQ(trig2_arccos(32767), 0);
    EXPECT_EQ(trig2_arccos(0), 0x4000);
    EXPECT_EQ(trig2_arccos(-32767), 0x8000);
    // -1.0 exactly: its doubled magnitude wraps to 0 in 16 bits; it is the half turn.
    EXPECT_EQ(trig2_arccos(-32768), 0x8000);
    EXPECT_EQ(trig2_arccos(1), 16383);
    EXPECT_EQ(trig2_arccos(-1), 16385);
    // Doubled, 100 is 200, or 200/402 of the first 64-unit step: 31.8 units, and 16384 - 31.8
    // truncates to 16352.
    EXPECT_EQ(trig2_arccos(100), 16352);   // below the last table entry: the first slope
    EXPECT_EQ(trig2_arccos(-100), 16416);
    EXPECT_EQ(trig2_arccos(20000), 9536);
    EXPECT_EQ(trig2_arccos(-20000), 23232);
    // The exact angle is about 115; near the peak neighbouring entries differ so little that the
    // result is coarse.
    EXPECT_EQ(trig2_arccos(32766), 128);
    EXPECT_EQ(trig2_arccos(32700), 676);
}

TEST(Trig2Arccos, EveryValueLiesWithinOneTableStepOfTheArccosine)
{
    for (int32_t v = -32768; v <= 32767; ++v) {
        uint16_t r = trig2_arccos((int16_t)v);
        ASSERT_LE(r, 0x8000) << v;
        double reference = std::acos(v / 32768.0) * kUnitsPerRadian;
        // Near +-1 the table is flat and the angle coarse; inside, one 64-unit step.
        double tolerance = std::abs(v) <= 32000 ? 65.0 : 260.0;
        ASSERT_NEAR(r, reference, tolerance) << v;
        // The smallest value is left out because its negation does not fit in 16 bits and comes
        // back as itself.
        if (v > -32768) { ASSERT_EQ(trig2_arccos((int16_t)-v), (uint16_t)(0x8000 - r)) << v; }
    }
}

TEST(Trig2Arctan, GoldenValues)
{
    struct Case {
        int32_t y, x;
        uint16_t angle;
        int16_t swap;
    };
    // Legs of equal size, zero included, count as 45 degrees without a swap, so the zero vector
    // gives 0x2000. The swap flag is 1 only where y is the longer leg.
    const Case cases[] = {
        {0, 0, 0x2000, 0},
        {5, 5, 0x2000, 0},
        {-5, -5, 0xA000, 0},
        {1, 0, 0x4000, 1},
        {0, -5, 0x8000, 0},
        {0, 7, 0, 0},
        {-1, 0, 0xC000, 1},
        // The quotient 65663 keeps only its low 16 bits: index 0, fraction 127.
        {0x1FFFE, 0x1FFFF, 20, 0},
        {0x1FFFF, 0x1FFFE, 0x4000 - 20, 1},
        {1, 256, 41, 0},
        {-0x7FFFFFFF - 1, 0, 0xC000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trig2_arctan(c.y, c.x), c.angle) << c.y << "," << c.x;
        EXPECT_EQ(trig2_signswap, c.swap) << c.y << "," << c.x;
        EXPECT_EQ(trig2_signy, c.y < 0 ? 1 : 0);
        EXPECT_EQ(trig2_signx, c.x < 0 ? 1 : 0);
    }
    trig2_arctan(-3, 9);
    // Holds the size of the longer leg, here 9 against 3.
    EXPECT_EQ(trig2_divisorhilo, 9);
}

TEST(Trig2Arctan, FollowsTheVectorDirectionAllRoundAtEachLegScale)
{
    // Legs in each of the three quotient cases: below 2^16, to 2^24, beyond.
    const double radii[] = {3000.0, 3.0e6, 1.5e9};
    for (double radius : radii) {
        for (int32_t a = 0; a < 0x10000; a += 37) {
            double angle = a / kUnitsPerRadian;
            int32_t x = (int32_t)std::lround(radius * std::cos(angle));
            int32_t y = (int32_t)std::lround(radius * std::sin(angle));
            double reference = std::atan2((double)y, (double)x) * kUnitsPerRadian;
            // The reference runs from minus to plus half a turn while the result is unsigned. The
            // 16-bit difference removes the full turn between them: 0xC000 against -16384 gives 0.
            int32_t diff = (int32_t)(int16_t)(uint16_t)(trig2_arctan(y, x) - (int32_t)std::lround(reference));
            ASSERT_LE(std::abs(diff), 2) << radius << " " << a;
        }
    }
}

TEST(Trig2Arctan, CalcArctanGivesTheSquareRootIndexOfTheLegRatio)
{
    uint16_t angle = 0;
    uint16_t index = 0;
    trig2_calcarctan(7, 7, &angle, &index);
    EXPECT_EQ(angle, 0x2000);
    EXPECT_EQ(index, 256);
    // x comes first here, whereas trig2_arctan takes y first; the swap flag of 0 shows that the
    // 1000 is the x leg.
    trig2_calcarctan(1000, 500, &angle, &index);  // ratio 1/2: index 128
    EXPECT_EQ(index, 128);
    EXPECT_EQ(angle, 4836);
    EXPECT_EQ(trig2_signswap, 0);
    trig2_calcarctan(500, 1000, &angle, &index);
    // The index is the shorter leg over the longer, so exchanging the legs keeps 128 while the
    // angle becomes its complement.
    EXPECT_EQ(index, 128);
    EXPECT_EQ(angle, 0x4000 - 4836);
    EXPECT_EQ(trig2_signswap, 1);
    EXPECT_EQ(trig2_divisorhilo, 1000);
}

TEST(Trig2Polar, GoldenConversions)
{
    // Heading 0 points along +y and grows toward +x. The polar angle is 0 along +z and a quarter
    // turn in the plane.
    trig2_ctop(0, 10, 0);
    EXPECT_EQ(trig2_xyangle, 0);
    EXPECT_EQ(trig2_zangle, 0x4000);
    EXPECT_EQ(trig2_polardistance, 10);
    trig2_ctop(10, 0, 0);
    EXPECT_EQ(trig2_xyangle, 0x4000);
    trig2_ctop(0, -10, 0);
    EXPECT_EQ(trig2_xyangle, 0x8000);
    trig2_ctop(-10, 0, 0);
    EXPECT_EQ(trig2_xyangle, 0xC000);
    trig2_ctop(0, 0, 10);
    EXPECT_EQ(trig2_zangle, 0);
    EXPECT_EQ(trig2_polardistance, 10);
    trig2_ctop(0, 0, -10);
    EXPECT_EQ(trig2_zangle, 0x8000);
    EXPECT_EQ(trig2_signz, 1);
    trig2_ctop(3000, 4000, 0);
    EXPECT_NEAR(trig2_polardistance, 5000, 2);

    trig2_movexyz(1000, 0, 0x4000);  // level, heading 0: along +y
    EXPECT_EQ(trig2_xmovedist, 0);
    EXPECT_EQ(trig2_ymovedist, 1000);
    EXPECT_EQ(trig2_zmovedist, 0);
    trig2_movexyz(1000, 0x4000, 0x4000);  // heading a quarter turn: along +x
    EXPECT_EQ(trig2_xmovedist, 1000);
    EXPECT_EQ(trig2_ymovedist, 0);
    trig2_movexyz(1000, 0, 0);  // straight along +z
    EXPECT_EQ(trig2_zmovedist, 1000);
    EXPECT_EQ(trig2_xmovedist, 0);
    trig2_movexyz(1000, 0, 0x8000);
    EXPECT_EQ(trig2_zmovedist, -1000);
    // For heading 0 the stored theta is a quarter turn, the direction of +y measured from +x.
    EXPECT_EQ(trig2_theta, 0x4000);
    EXPECT_EQ(trig2_rho, 1000);
    trig2_movexyz(1000, 0x2000, 0xC000);  // a negative polar angle turns the plane part
    EXPECT_EQ(trig2_xmovedist, -707);
    EXPECT_EQ(trig2_ymovedist, -707);
}

TEST(Trig2Polar, CartesianToPolarUndoesPolarToCartesian)
{
    const int32_t rhos[] = {2000, 30000, 65535};
    for (int32_t rho : rhos) {
        // The polar angle stays clear of both poles, where the plane part shrinks to nothing and
        // the heading loses its meaning.
        for (int32_t phi = 0x0800; phi <= 0x7800; phi += 0x0400) {
            for (int32_t heading = 0; heading < 0x10000; heading += 0x0300) {
                trig2_movexyz((uint16_t)rho, (uint16_t)heading, (uint16_t)phi);
                int32_t x = trig2_xmovedist;
                int32_t y = trig2_ymovedist;
                int32_t z = trig2_zmovedist;
                trig2_ctop(x, y, z);
                // Each of the two lengths takes its factor at the leg ratio's table entry
                // below, short by at most 1/256 of the ratio's slope (0.28%).
                ASSERT_NEAR(trig2_polardistance, rho, rho * 0.0056 + 2) << rho << " " << phi << " " << heading;
                // The table factor errs only on the short side, so the upper bound needs room for
                // rounding alone.
                ASSERT_LE(trig2_polardistance, rho + 2) << rho << " " << phi << " " << heading;
                double plane = rho * std::sin(phi / kUnitsPerRadian);
                // The heading is as fine as the plane length allows.
                double heading_tolerance = 24.0 + 2.0 * kUnitsPerRadian / plane;
                int32_t dh = (int16_t)(uint16_t)(trig2_xyangle - heading);
                ASSERT_LE(std::abs(dh), heading_tolerance) << rho << " " << phi << " " << heading;
                int32_t dz = (int16_t)(uint16_t)(trig2_zangle - phi);
                ASSERT_LE(std::abs(dz), 24.0 + 2.0 * kUnitsPerRadian / rho) << rho << " " << phi << " " << heading;
            }
        }
    }
}

TEST(Trig2Polar, PolarToCartesianFromTheStoredValues)
{
    trig2_movexyz(500, 0x1234, 0x3000);
    int32_t x = trig2_xmovedist, y = trig2_ymovedist, z = trig2_zmovedist;
    // Zeroed so that the values compared below can only come from the recomputation, which takes
    // the polar values left by trig2_movexyz.
    trig2_xmovedist = trig2_ymovedist = trig2_zmovedist = 0;
    trig2_ptoc3dim();
    EXPECT_EQ(trig2_xmovedist, x);
    EXPECT_EQ(trig2_ymovedist, y);
    EXPECT_EQ(trig2_zmovedist, z);
}

} // namespace

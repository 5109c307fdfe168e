/*
 * Pins down the integer arithmetic of the flight code: scaled multiplication and division, 16-bit
 * fractions, speed conversion, two random generators and the clamping of points to the radar
 * outline. Most expected values sit at an edge, such as a zero divisor, an overflowing product or
 * an exact half. Several functions also leave results in globals (the remainder, the random seeds,
 * the radar point and outline), so the random and radar fixtures save and restore what they
 * change.
 */
#include "game/flight/math2.h"

#include "game/flight/trig2.h"
#include "game/render/vek_flight_resolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(Math2Scaled, ABoverC32SaturatesInsteadOfOverflowing)
{
    struct Case {
        int32_t a, b, c, expected;
    };
    // A zero divisor gives the largest value with the sign of the product. Otherwise the product
    // is kept in full before the division: 100000 x 100000 is beyond 32 bits, yet a seventh of it,
    // 1428571428, fits. 0x40000000 x 4 has an upper half of 1, below the divisor 3, so that result
    // fits too.
    const Case cases[] = {
        {1, 1, 0, 0x7FFFFFFF},
        {-1, 1, 0, -0x7FFFFFFF},
        {7, 5, 3, 11},
        {-7, 5, 3, -11},          // truncated toward zero
        {7, -5, -3, 11},
        {0x40000000, 8, 2, 0x7FFFFFFF},  // the upper half 2 reaches the divisor: 2^32 does not fit
        {0x40000000, 4, 3, 0x55555555},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {-0x7FFFFFFF - 1, 1, 1, -0x7FFFFFFF - 1},
        {100000, 100000, 7, 1428571428},
    };
    for (const Case& c : cases) EXPECT_EQ(math2_ABoverC32(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(Math2Scaled, FractionsTreatAllBitsSetAsExactlyOne)
{
    EXPECT_EQ(math2_fraction(1234, 0xFFFF), 1234);
    EXPECT_EQ(math2_fraction(1000, 0x8000), 500);
    EXPECT_EQ(math2_fraction(3, 0x8000), 2);      // 1.5 rounds up
    EXPECT_EQ(math2_fraction(1, 0x7FFF), 0);      // just below a half
    EXPECT_EQ(math2_fraction(65535, 0xFFFE), 65533);
    EXPECT_EQ(math2_longfraction(0x12345678u, 0xFFFF), 0x12345678u);
    EXPECT_EQ(math2_longfraction(3000000u, 0x8000), 1500000u);
    EXPECT_EQ(math2_longfraction(0x10001u, 0x8000), 0x8001u);  // 32768.5 rounds up
    // The upper and lower words are scaled separately and then added. The upper word gives 0xFFFF
    // x 0xFFFE, and the lower word gives 65533, as in the 16-bit case above.
    EXPECT_EQ(math2_longfraction(0xFFFFFFFFu, 0xFFFE), 0xFFFF * 0xFFFEu + 65533u);
}

TEST(Math2Scaled, DivideLeavesTheRemainderAsAFractionOfTheDivisor)
{
    EXPECT_EQ(math2_divide(7, 2), 3);
    // The remainder is stored in 65536ths of the divisor: 7 / 2 leaves 1, which is half of 2 and
    // so 0x8000.
    EXPECT_EQ(math2_remainder, 0x8000);
    EXPECT_EQ(math2_divide(10, 3), 3);
    EXPECT_EQ(math2_remainder, 21845);
    EXPECT_EQ(math2_divide(65535, 59), 1110);
    EXPECT_EQ(math2_remainder, (uint16_t)((45u << 16) / 59));
    EXPECT_EQ(math2_divide(5, 9), 0);
    EXPECT_EQ(math2_remainder, (uint16_t)((5u << 16) / 9));
}

TEST(Math2Scaled, AZeroDivisorCountsAsOne)
{
    // Callers pass the frame rate; a replay file can hand them 0.
    math2_remainder = 1234;
    EXPECT_EQ(math2_divide(777, 0), 777);
    // The old 1234 must be gone, which shows that the remainder is written for a zero divisor as
    // well.
    EXPECT_EQ(math2_remainder, 0);
    EXPECT_EQ(math2_mphconvert(100, 0), math2_mphconvert(100, 1));
    EXPECT_EQ(math2_mphconvert(-3, 0), math2_mphconvert(-3, 1));
}

// Shares are in 65536ths, and 0xFFFF stands for the whole. Equal values count as the whole even
// for 0 of 0, but 3 of 0 gives 0. A share above one, such as 7 of 3, is held at 0xFFFF.
TEST(Math2Scaled, Percentages)
{
    EXPECT_EQ(math2_percentage(0, 0), 0xFFFF);
    EXPECT_EQ(math2_percentage(3, 0), 0);
    EXPECT_EQ(math2_percentage(1, 2), 0x8000);
    EXPECT_EQ(math2_percentage(7, 3), 0xFFFF);
    EXPECT_EQ(math2_percentage(9, 9), 0xFFFF);
    EXPECT_EQ(math2_percentage(1, 3), 21845);
    EXPECT_EQ(math2_longpercentage(5, 5), 0xFFFF);
    EXPECT_EQ(math2_longpercentage(6, 5), 0xFFFF);
    EXPECT_EQ(math2_longpercentage(1, 3), 21845);
    // Both halved together until they fit 16 bits: 0x30000 / 0x50001 -> 0x18000 / 0x28000
    // -> 0xC000 / 0x14000 -> 0x6000 / 0xA000.
    EXPECT_EQ(math2_longpercentage(0x30000, 0x50001), (uint16_t)((0x6000u << 16) / 0xA000u));
}

TEST(Math2Scaled, SpeedConversion)
{
    struct Case {
        int16_t speed;
        uint16_t divisor;
        uint16_t expected;
    };
    // n = (speed x 4660 + 128) >> 8, q = n / divisor, plus one when (P >> 9) is below
    // (divisor AND n).
    const Case cases[] = {
        {100, 1, 1820},
        {1, 59, 1},     // q 0, but 9 < (59 AND 18) = 18
        {2, 59, 1},     // q 0, 18 < (59 AND 36) = 32
        {1, 1, 18},
        {256, 4, 1165},
        {100, 59, 30},  // 910 is not below (59 AND 1820) = 24
        {-100, 1, 63716},  // the signed product taken as unsigned, cut to 16 bits
    };
    for (const Case& c : cases) EXPECT_EQ(math2_mphconvert(c.speed, c.divisor), c.expected) << c.speed << "/" << c.divisor;
}

// The result is 1 when the first product is not greater than the second, so 6 against 6 gives 1
// and 6 against 5 gives 0.
TEST(Math2Scaled, HalfPlaneComparesWrappedProducts)
{
    EXPECT_EQ(math2_halfplane(2, 3, 3, 2), 1);
    EXPECT_EQ(math2_halfplane(2, 3, 5, 1), 0);
    EXPECT_EQ(math2_halfplane(-2, 3, -3, 2), 1);
    // 0x10000 x 0x8000 wraps to the most negative product.
    EXPECT_EQ(math2_halfplane(0, 0, 0x10000, 0x8000), 0);
    EXPECT_EQ(math2_halfplane(0x10000, 0x8000, 0, 0), 1);
}

TEST(Math2Extras, SmallHelpers)
{
    EXPECT_EQ(math2_convertwdw(0x1234), 0x12340000u);
    EXPECT_EQ(math2_divide32u(100, 7), 14u);
    // Dividing by zero gives 0 here, unlike math2_divide, which takes the divisor as 1.
    EXPECT_EQ(math2_divide32u(100, 0), 0u);
}

// Both seeds are globals, so they are put back after each test and the draws made here do not
// shift anyone else's sequence.
class Math2Random : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = math2_randomseed;
        saved_alt_ = math2_altrandomseed;
    }
    void TearDown() override
    {
        math2_randomseed = saved_;
        math2_altrandomseed = saved_alt_;
    }
    uint16_t saved_ = 0;
    uint16_t saved_alt_ = 0;
};

TEST_F(Math2Random, SequenceFromTheStartSeed)
{
    math2_randomseed = MATH2_RANDOM_SEED;
    const uint16_t expected[] = {0x2357, 0x8C4F, 0x126B, 0xC5E0, 0x05EB, 0xD24F};
    for (uint16_t e : expected) {
        EXPECT_EQ(math2_getrandom(), e);
        EXPECT_EQ(randomnumber, e);
    }
}

TEST_F(Math2Random, TheSeedComesBackAfterExactly63457Draws)
{
    math2_randomseed = MATH2_RANDOM_SEED;
    // The first draw moves the seed off its start value. Without it the loop condition would be
    // false at once.
    math2_getrandom();
    int32_t draws = 1;
    while (math2_randomseed != MATH2_RANDOM_SEED) {
        math2_getrandom();
        ++draws;
        // A 16-bit seed has 65536 values, so a sequence still going after 70000 draws would never
        // return to its start. The ASSERT ends the loop in that case.
        ASSERT_LT(draws, 70000);
    }
    EXPECT_EQ(draws, 63457);
}

TEST_F(Math2Random, TheSecondGeneratorLeavesTheSimulationSeedAlone)
{
    math2_randomseed = 0x1111;
    math2_altrandomseed = MATH2_RANDOM_SEED;
    EXPECT_EQ(math2_getrandomalt(), 0x2357);
    EXPECT_EQ(math2_getrandomalt(), 0x8C4F);
    EXPECT_EQ(altrandomnumber, 0x8C4F);
    EXPECT_EQ(math2_randomseed, 0x1111);
    math2_setrandomseed();
    EXPECT_EQ(math2_randomseed, 0x1111);
    // A draw returns the seed as it stands and then stores the next one, so 0x1111 itself comes
    // out. In the same way, two draws from the second generator leave 0x126B, the third value of
    // the sequence, as its seed.
    EXPECT_EQ(math2_getrandom(), 0x1111);
    EXPECT_EQ(math2_altrandomseed, 0x126B);
}

class Math2Radar : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_resolution_ = flightResolution;
        saved_shift_ = perspShift;
        flightResolution = 19;
        perspShift = 8;
        // The outline is refreshed inside the call, when the resolution differs from the cached
        // one, so a throwaway point is enough to bring it up to date. TearDown does the same after
        // restoring the old resolution.
        math2_getradarcoord(0, 1, 1);
    }
    void TearDown() override
    {
        flightResolution = saved_resolution_;
        perspShift = saved_shift_;
        math2_getradarcoord(0, 1, 1);
    }
    uint16_t saved_resolution_ = 0;
    uint8_t saved_shift_ = 0;
};

TEST_F(Math2Radar, SmallScopeClampsToTheListedOutline)
{
    EXPECT_EQ(memcmp(radarmax, radarmax320, sizeof(radarmax)), 0);
    EXPECT_EQ(radarmax320[0][1], 18);
    EXPECT_EQ(radarmax320[10][0], 10);
    EXPECT_EQ(radarmax320[36][0], 21);
    // (100, 200) at depth 10, shifted by 3: (80, 160), direction 4836 from straight up,
    // entry 10 (10, 16).
    EXPECT_EQ(math2_getradarcoord(100, 200, 10), 16);
    EXPECT_EQ(radarx, 10);
    EXPECT_EQ(radary, 16);
    // The outline covers one quarter, and the signs of the offsets are put back after clamping.
    EXPECT_EQ(math2_getradarcoord(-100, -200, 10), -16);
    EXPECT_EQ(radarx, -10);
    // Inside the outline nothing is clamped.
    EXPECT_EQ(math2_getradarcoord(3, 4, 8), 4);
    EXPECT_EQ(radarx, 3);
    // Depth 0: the shifted offsets themselves.
    EXPECT_EQ(math2_getradarcoord(1, 1, 0), 8);
    EXPECT_EQ(radarx, 8);
}

TEST_F(Math2Radar, ALargeDisplayRebuildsTheOutlineAsACircle)
{
    flightResolution = 257;
    // One more step of shift doubles the scaled offsets but not their direction, so the point
    // still falls on entry 10.
    perspShift = 9;
    EXPECT_EQ(math2_getradarcoord(100, 200, 10), 40);  // (160, 320): entry 10 (18, 40)
    EXPECT_EQ(radarx, 18);
    EXPECT_EQ(cached_radar_resolution, 257);
    EXPECT_EQ(radarmax[0][0], 0);
    EXPECT_EQ(radarmax[0][1], 44);
    EXPECT_EQ(radarmax[20][0], 33);
    EXPECT_EQ(radarmax[20][1], 29);
    EXPECT_EQ(radarmax[36][0], 44);
    EXPECT_EQ(radarmax[36][1], 2);
    for (int32_t k = 0; k < MATH2_RADAR_DIRECTIONS; ++k) {
        // Entries are 443 angle units apart, starting straight up. Entry 10 lies at 4430, where a
        // radius of 44 gives (18, 40).
        EXPECT_EQ(radarmax[k][0], (uint8_t)trig2_sinewordmult(44, (uint16_t)(443 * k))) << k;
        EXPECT_EQ(radarmax[k][1], (uint8_t)trig2_cosinewordmult(44, (uint16_t)(443 * k))) << k;
    }
    flightResolution = 19;
    math2_getradarcoord(0, 1, 1);
    EXPECT_EQ(memcmp(radarmax, radarmax320, sizeof(radarmax)), 0);
    EXPECT_EQ(cached_radar_resolution, 19);
}

} // namespace

/*
 * Checks that a simulated microsecond clock moves in bounded slices and that a cursor turns
 * elapsed time into whole 4000 us ticks without losing the rest. The clock is shared program
 * state, so the fixture initialises it before each case. The cases advance it and then let a
 * cursor consume what has passed since its last look.
 */
#include "services/vek_sim_clock.h"

#include <gtest/gtest.h>

namespace {

class VekSimClockTest : public ::testing::Test {
protected:
    void SetUp() override { VekSimClock_Init(); }
};

TEST_F(VekSimClockTest, AdvanceIgnoresNothingAndClampsToOneSlice)
{
    struct Case {
        int32_t us;
        uint64_t now;
        int32_t last;
    };
    const Case cases[] = {
        {0, 0, 0}, {-5, 0, 0}, {1, 1, 1}, {63999, 63999, 63999}, {64000, 64000, 64000}, {64001, 64000, 64000},
        {100000, 64000, 64000},
    };
    for (const Case& c : cases) {
        // Time adds up across calls and an ignored advance keeps the old last value, so each row
        // needs a fresh clock.
        VekSimClock_Init();
        VekSimClock_Advance(c.us);
        EXPECT_EQ(VekSimClock_NowUs(), c.now) << c.us;
        EXPECT_EQ(VekSimClock_LastAdvanceUs(), c.last) << c.us;
    }
}

TEST_F(VekSimClockTest, IgnoredAdvanceKeepsTheLastAdvance)
{
    VekSimClock_Advance(1234);
    VekSimClock_Advance(0);
    VekSimClock_Advance(-7);
    EXPECT_EQ(VekSimClock_NowUs(), 1234u);
    EXPECT_EQ(VekSimClock_LastAdvanceUs(), 1234);
}

TEST_F(VekSimClockTest, NowInOtherUnits)
{
    VekSimClock_Advance(64000);
    VekSimClock_Advance(1999);  // 65999 us
    EXPECT_EQ(VekSimClock_NowNs(), 65999000u);
    EXPECT_EQ(VekSimClock_NowMs(), 65);
    VekSimClock_Init();
    EXPECT_EQ(VekSimClock_NowUs(), 0u);
    EXPECT_EQ(VekSimClock_LastAdvanceUs(), 0);
}

TEST_F(VekSimClockTest, CursorTakesWholeTicksAndCarriesTheRemainder)
{
    VekSimClockCursor cursor;
    VekSimClock_Advance(500);
    VekSimClock_CursorInit(&cursor);
    EXPECT_EQ(cursor.start_us, 500u);
    EXPECT_EQ(cursor.remainder_us, 0);

    VekSimClock_Advance(10000);
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 2u);
    EXPECT_EQ(cursor.remainder_us, 2000);
    // The start moves up to the present time, 500 + 10000, not to the last tick boundary; the 2000
    // us left over live only in remainder_us.
    EXPECT_EQ(cursor.start_us, 10500u);

    VekSimClock_Advance(1999);
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 0u);
    EXPECT_EQ(cursor.remainder_us, 3999);
    VekSimClock_Advance(1);
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 1u);
    EXPECT_EQ(cursor.remainder_us, 0);
    // Nothing elapsed: nothing taken.
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 0u);
}

TEST_F(VekSimClockTest, TheExampleOfTenThousandThenTwoThousand)
{
    VekSimClockCursor cursor;
    VekSimClock_CursorInit(&cursor);
    VekSimClock_Advance(10000);
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 2u);
    EXPECT_EQ(cursor.remainder_us, 2000);
    VekSimClock_Advance(2000);
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 1u);
    EXPECT_EQ(cursor.remainder_us, 0);
}

TEST_F(VekSimClockTest, ManySlicesAddUpExactly)
{
    VekSimClockCursor cursor;
    VekSimClock_CursorInit(&cursor);
    uint64_t ticks = 0;
    for (int i = 0; i < 1000; ++i) {
        VekSimClock_Advance(16667);
        ticks += VekSimClock_CursorConsumePitTicks(&cursor);
    }
    EXPECT_EQ(VekSimClock_NowUs(), 16667000u);
    // One slice is 4 ticks and 667 us. Over 1000 slices the carried remainders give 4166 ticks and
    // 3000 us left; dropping them would give only 4000 ticks.
    EXPECT_EQ(ticks, 16667000u / 4000u);
    EXPECT_EQ((uint64_t)cursor.remainder_us, 16667000u % 4000u);
}

TEST_F(VekSimClockTest, CursorFromBeforeAClockResetTakesNothing)
{
    VekSimClockCursor cursor;
    VekSimClock_Advance(40000);
    VekSimClock_CursorInit(&cursor);
    VekSimClock_Init();
    VekSimClock_Advance(4000);
    // The cursor starts at 40000 but the clock reads 4000, so there is no elapsed time to take.
    // The call also moves the start to 4000, and the next 4000 us make one tick.
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 0u);
    VekSimClock_Advance(4000);
    EXPECT_EQ(VekSimClock_CursorConsumePitTicks(&cursor), 1u);
}

} // namespace

/*
 * Checks the conversion of a microsecond clock into 4000 us ticks and the frame pacing built on
 * it. The fake host's clock moves only when a test moves it, so the expected ticks, delays and
 * fractions are exact. New ticks are first counted apart, then folded into the running time and
 * the frame's elapsed count, while the part of a tick left over is carried on.
 */
#include "ravik/xtimer.h"
#include "ravik/support/fake_host.h"

#include <gtest/gtest.h>

namespace {

class XtimerTest : public ::testing::Test {
protected:
    // The timer is created last because it takes the clock's value at that moment as its start;
    // the clock and the counters must be set by then.
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        host.now_us = 1000000;
        time_gbl = 0;
        xtimer_Set_Frame_Rate(0);
        xtimer_Create_Timer_Interrupt();
    }
    void TearDown() override
    {
        // The frame budget is module state: leave none behind for the next suite.
        xtimer_Set_Frame_Rate(0);
        xtimer_Destroy_Timer_Interrupt();
    }
    FakeHost host;
};

TEST_F(XtimerTest, CreateStartsFromNow)
{
    EXPECT_EQ(timer_module_gbl, 1);
    EXPECT_EQ(xtimer_Current_Time(), 0);
    // TearDown destroys the timer again, so a second destroy has to be harmless.
    xtimer_Destroy_Timer_Interrupt();
    EXPECT_EQ(timer_module_gbl, 0);
}

TEST_F(XtimerTest, TickArithmeticTable)
{
    struct Step {
        int64_t advance_us;  // negative: the clock steps back
        int32_t time;        // xtimer_Current_Time afterwards
    } steps[] = {
        {3999, 0},   // no whole tick yet
        {1, 1},      // the residual completes one tick, residual 0
        {8000, 3},   // two more
        {3999, 3},   // residual 3999
        {-1, 3},     // back by 1 us: residual dropped, nothing added
        {1, 3},      // residual 1 only
        {3999, 4},
    };
    for (const Step& s : steps) {
        // The sum is done in signed numbers so that a negative step can move the clock back. Time
        // itself never runs backwards.
        host.now_us = (uint64_t)((int64_t)host.now_us + s.advance_us);
        EXPECT_EQ(xtimer_Current_Time(), s.time) << s.advance_us;
    }
}

TEST_F(XtimerTest, CurrentTimeGrowsWithoutFolding)
{
    host.advance_us(40000);
    EXPECT_EQ(xtimer_Current_Time(), 10);
    EXPECT_EQ(timer_ticks_gbl, 10u);
    EXPECT_EQ(time_gbl, 0);  // nothing folded
    host.advance_us(4000);
    EXPECT_EQ(xtimer_Current_Time(), 11);
}

TEST_F(XtimerTest, DelayAndProgressInsideAFrame)
{
    xtimer_Set_Frame_Rate(20);
    EXPECT_EQ(xtimer_Frame_Period_Us(), 80000);
    // 12 ticks and 1000 us make 49000 us of an 80000 us frame: 31000 are left, and 49000 / 80000 =
    // 0.6125.
    host.advance_us(12 * 4000 + 1000);
    EXPECT_EQ(xtimer_Next_Frame_Delay_Us(), 31000);
    EXPECT_FLOAT_EQ(xtimer_Frame_Progress(), 0.6125f);
    EXPECT_TRUE(xtimer_Frame_Budget_Pending());
    EXPECT_EQ(frame_elapsed_ticks_gbl, 12u);
    EXPECT_EQ(time_gbl, 12);
    host.advance_us(7 * 4000);
    EXPECT_TRUE(xtimer_Frame_Budget_Pending());  // 19 ticks
    // Together with the 1000 us left over from the first step this completes tick 20.
    host.advance_us(3000);
    EXPECT_FALSE(xtimer_Frame_Budget_Pending());  // 20 ticks: the budget ended
    EXPECT_EQ(xtimer_Next_Frame_Delay_Us(), 0);
    EXPECT_FLOAT_EQ(xtimer_Frame_Progress(), 1.0f);
}

TEST_F(XtimerTest, CommitRestartsFromTheResidual)
{
    xtimer_Set_Frame_Rate(4);
    // 22000 us are five ticks and 2000 us over. The commit clears the ticks but keeps the 2000, so
    // 16000 - 2000 = 14000 us remain.
    host.advance_us(5 * 4000 + 2000);
    xtimer_Commit_Frame();
    EXPECT_EQ(frame_elapsed_ticks_gbl, 0u);
    EXPECT_EQ(time_gbl, 5);
    EXPECT_FLOAT_EQ(xtimer_Frame_Progress(), 2000.0f / 16000.0f);
    EXPECT_EQ(xtimer_Next_Frame_Delay_Us(), 14000);
}

TEST_F(XtimerTest, NoFrameRateMeansNoPacing)
{
    for (int16_t rate : {(int16_t)0, (int16_t)-3}) {
        xtimer_Set_Frame_Rate(rate);
        EXPECT_EQ(xtimer_Frame_Period_Us(), 0);
        EXPECT_EQ(xtimer_Next_Frame_Delay_Us(), -1);
        EXPECT_FLOAT_EQ(xtimer_Frame_Progress(), 0.0f);
        EXPECT_FALSE(xtimer_Frame_Budget_Pending());
    }
}

// While the budget runs the waiting task keeps input alive with a fast poll (which asks
// the host for its joysticks); an unpaced or spent frame polls nothing.
TEST_F(XtimerTest, OnlyAPendingBudgetPollsInput)
{
    struct Case {
        int16_t rate;
        uint64_t advance_us;
        bool pending;
    } cases[] = {
        {0, 0, false},
        {-3, 0, false},
        {20, 4000, true},
        {20, 19 * 4000, true},
        {20, 20 * 4000, false},
    };
    for (const Case& c : cases) {
        xtimer_Set_Frame_Rate(c.rate);
        // Clears the ticks that the previous case ran up, so each case starts a new frame.
        xtimer_Commit_Frame();
        host.advance_us(c.advance_us);
        int polls = host.calls[19];
        EXPECT_EQ(xtimer_Frame_Budget_Pending(), c.pending) << c.rate << " " << c.advance_us;
        EXPECT_EQ(host.calls[19] - polls, c.pending ? 1 : 0) << c.rate << " " << c.advance_us;
    }
}

TEST_F(XtimerTest, FrameElapsedSaturates)
{
    xtimer_Set_Frame_Rate(20);
    // Sixteen below the 32-bit wrap. Adding 100 ticks would wrap round to 84, so the count has to
    // stop at its maximum.
    frame_elapsed_ticks_gbl = 0xFFFFFFF0u;
    host.advance_us(100 * 4000);
    EXPECT_FALSE(xtimer_Frame_Budget_Pending());
    EXPECT_EQ(frame_elapsed_ticks_gbl, 0xFFFFFFFFu);
}

TEST_F(XtimerTest, OftenFoldsTicks)
{
    // Folding moves the nine ticks out of the pending counter into both totals, so none is counted
    // twice.
    host.advance_us(9 * 4000);
    xtimer_Often();
    EXPECT_EQ(time_gbl, 9);
    EXPECT_EQ(timer_ticks_gbl, 0u);
    EXPECT_EQ(frame_elapsed_ticks_gbl, 9u);
}

TEST_F(XtimerTest, WithoutHostNoTicksPass)
{
    host.uninstall();
    // Created again with no host to supply a clock, so the time has to stay at 0.
    xtimer_Create_Timer_Interrupt();
    EXPECT_EQ(xtimer_Current_Time(), 0);
    EXPECT_EQ(xtimer_Current_Time(), 0);
}

} // namespace

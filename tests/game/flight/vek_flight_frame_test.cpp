/*
 * Tests the frame step of flight, the mission clock it advances and the screen geometry of the
 * flight modes. Time comes in as ticks, 236 to the second: tickcounter holds those due,
 * vek_doframe turns them into frameticks and framerate, and vek_updatetime spends frameticks on
 * clocks, timers, repairs and blinking. The frame tests begin a timing session first, then make
 * ticks due through the clock helper or by setting tickcounter. The clock tests set frameticks by
 * hand and call vek_updatetime directly. The variables are globals, so the fixture sets them up
 * and puts them back around a test.
 */
#include "game/flight/vek_flight_frame.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/key_script.h"
#include "game/flight/vek_flight_cadence.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"
#include "services/vek_sim_clock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Starts from a steady state: 4 ticks a frame, which is 236 / 4 = 59 frames a second, with nothing
// due and the frame rate being measured.
class FlightFrameTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        VekFlightFrame_Reset();
        VekSimClock_Init();
        VekFlightClock_Rebase();
        tickcounter = 0;
        frameticks = 4;
        framerate = 59;
        lastcounter = 0;
        calcframerate = 1;
        replayviewmode = 0;
        mission.end_state = 0;
    }
    void TearDown() override
    {
        VekFlightTiming_EndSession();
        VekFlightFrame_Reset();
        FlightWorld_Reset();
        tickcounter = 0;
        calcframerate = 0;
    }
    // Rate 0 is the native rate and 2 the unlocked one. TearDown ends the session, so a test need
    // not.
    void session(uint32_t rate)
    {
        const VekFlightProfile p = FlightTime_Profile(0, rate);
        VekFlightTiming_BeginSession(&p);
    }
};

TEST_F(FlightFrameTest, AFrameCoversEveryDueTickAtTheUnlockedRate)
{
    session(2);
    FlightTime_AdvanceTicks(6);
    EXPECT_EQ(vek_doframe(), 1);
    EXPECT_EQ(frameticks, 6);
    // Whole division: 236 / 6 gives 39.
    EXPECT_EQ(framerate, 236 / 6);
    EXPECT_EQ(tickcounter, 0);
    EXPECT_EQ(vek_drawnframes, 1u);
    // Nothing more is due: no frame.
    EXPECT_EQ(vek_doframe(), 0);
    EXPECT_EQ(vek_drawnframes, 1u);
}

// A refused frame must not consume its ticks, or three ticks at a time would never add up to a
// frame.
TEST_F(FlightFrameTest, TooFewTicksRunNoFrameAndKeepTheirCount)
{
    session(0);  // the native rate: a frame every 4 ticks
    FlightTime_AdvanceTicks(3);
    EXPECT_EQ(vek_doframe(), 0);
    EXPECT_EQ(tickcounter, 3);
    FlightTime_AdvanceTicks(1);
    EXPECT_EQ(vek_doframe(), 1);
    EXPECT_EQ(frameticks, 4);
    EXPECT_EQ(framerate, 59);
}

TEST_F(FlightFrameTest, AFrameNeverCoversMoreThan236Ticks)
{
    session(0);
    struct Case {
        // The rate is 236 / ticks rounded down, so 118 ticks give 2 and 119 already give 1. Ticks
        // beyond 236 are cut off, which also keeps the rate from reaching 0.
        uint16_t due, ticks, rate;
    } cases[] = {{235, 235, 1}, {236, 236, 1}, {237, 236, 1}, {400, 236, 1}, {118, 118, 2}, {119, 119, 1}};
    for (const Case& c : cases) {
        tickcounter = c.due;
        calcframerate = 1;
        EXPECT_EQ(vek_doframe(), 1) << c.due;
        EXPECT_EQ(frameticks, c.ticks) << c.due;
        EXPECT_EQ(framerate, c.rate) << c.due;
    }
}

TEST_F(FlightFrameTest, AfterAPauseTheFirstFrameKeepsThePreviousTicks)
{
    session(0);
    frameticks = 9;
    // A cleared calcframerate tells the next frame to keep frameticks as it is and to set the flag
    // again. The 5 ticks due are therefore ignored once and measured on the second call.
    calcframerate = 0;
    tickcounter = 5;
    EXPECT_EQ(vek_doframe(), 1);
    EXPECT_EQ(frameticks, 9);
    EXPECT_EQ(calcframerate, 1);
    tickcounter = 5;
    EXPECT_EQ(vek_doframe(), 1);
    EXPECT_EQ(frameticks, 5);
}

TEST_F(FlightFrameTest, EndStateAndMapStopTheFrameAfterInput)
{
    session(0);
    date.ticks = 236;
    mission.end_state = 1;
    tickcounter = 4;
    // The return value still counts it as a frame; the drawn-frame count and the clock show that
    // it stopped early.
    EXPECT_EQ(vek_doframe(), 1);
    EXPECT_EQ(vek_drawnframes, 0u);
    EXPECT_EQ(date.ticks, 236);  // no time was flown
    mission.end_state = 0;
    tickcounter = 4;
    EXPECT_EQ(vek_doframe(), 1);
    EXPECT_EQ(vek_drawnframes, 1u);
    // date.ticks counts down through the second: 236 - 4 = 232.
    EXPECT_EQ(date.ticks, 232);
}

TEST_F(FlightFrameTest, PausedFlightStopsAfterInput)
{
    session(0);
    VekFlightPause_Enter();
    tickcounter = 4;
    EXPECT_EQ(vek_doframe(), 1);
    EXPECT_EQ(vek_drawnframes, 0u);
    // A scripted key ends the pause, so it does not carry over into the next test.
    KeyScript_Set("p");
    VekFlightPause_Service();
    EXPECT_FALSE(VekFlightPause_IsActive());
}

TEST_F(FlightFrameTest, TimeCompressionThreeDrawsEveryThirdFrameAndCountsSkippedTimeAgain)
{
    session(0);
    acceleratedtimesetting = 3;
    uint32_t drawn[4];
    uint16_t counters[4];
    for (int i = 0; i < 4; ++i) {
        // Set afresh on each pass, so a skipped frame's returned ticks do not add to the next one.
        tickcounter = 4;
        EXPECT_EQ(vek_doframe(), 1);
        drawn[i] = vek_drawnframes;
        counters[i] = tickcounter;
    }
    EXPECT_EQ(drawn[0], 1u);
    EXPECT_EQ(drawn[1], 1u);
    EXPECT_EQ(drawn[2], 1u);
    EXPECT_EQ(drawn[3], 2u);
    // Drawn frames leave nothing due; each skipped frame's ticks are due again.
    EXPECT_EQ(counters[0], 0);
    EXPECT_EQ(counters[1], 4);
    EXPECT_EQ(counters[2], 4);
    EXPECT_EQ(counters[3], 0);
}

TEST_F(FlightFrameTest, AReplayedFrameOfZeroTicksRunsAtRateOne)
{
    session(0);
    // Static because the global replayptr points at it; the pointer is cleared again before the
    // test ends.
    static uint8_t record[VEK_REPLAY_INPUT_FRAME_SIZE];
    memset(record, 0, sizeof record);
    replayviewmode = 1;
    updateactionflag = 1;
    replayptr = record;
    replaytotalcnt = 1;
    replaytotalcntdown = 0;
    replaybuffercnt = 0;
    frameticks = 4;
    vek_doframe();
    // With zero ticks the division 236 / ticks cannot be made, so a rate of at least 1 has to come
    // from elsewhere.
    EXPECT_GE(framerate, 1);
    replayviewmode = 0;
    updateactionflag = 0;
    replayptr = nullptr;
    replaytotalcnt = 0;
}

// Calls vek_updatetime without a session; frameticks alone says how much time passes.
class FlightClockTest : public FlightFrameTest {};

TEST_F(FlightClockTest, TheMissionClockCountsGameSecondsAndWrapsAtMidnight)
{
    date.hours = 23;
    date.minutes = 59;
    date.seconds = 59;
    date.ticks = 5;
    frameticks = 4;
    vek_updatetime();
    EXPECT_EQ(date.ticks, 1);
    EXPECT_EQ(date.seconds, 59);
    vek_updatetime();
    // 1 - 4 = -3 ends the second, and 236 is added back to keep the overshoot: 233.
    EXPECT_EQ(date.ticks, 233);
    EXPECT_EQ(date.hours, 0);
    EXPECT_EQ(date.minutes, 0);
    EXPECT_EQ(date.seconds, 0);
}

TEST_F(FlightClockTest, TrainingEndsAtZeroOtherMissionsRunOn)
{
    // Both kinds of mission run the same minute. The world is reset between them so that an end
    // state from one cannot reach the other.
    for (uint8_t training : {0, 1}) {
        FlightWorld_Reset();
        mission.training = training;
        timeleft.minutes = 1;
        timeleft.seconds = 0;
        // A full second per call: 236 - 236 = 0 already ends the second.
        frameticks = 236;
        date.ticks = 236;
        vek_updatetime();
        EXPECT_EQ(timeleft.minutes, 0);
        EXPECT_EQ(timeleft.seconds, 59);
        for (int s = 0; s < 59; ++s) vek_updatetime();
        EXPECT_EQ(timeleft.seconds, 0);
        EXPECT_EQ(mission.end_state, training ? 1 : 0) << (int)training;
        EXPECT_EQ(mission.outcome, training ? 3 : 0);
        // One second more must leave 0:00 standing instead of borrowing from the minutes.
        vek_updatetime();
        EXPECT_EQ(timeleft.minutes, 0);
        EXPECT_EQ(timeleft.seconds, 0);
    }
}

TEST_F(FlightClockTest, RepairsTakeTheSmallestPriorityFirstOneStepPerSecond)
{
    // Healthy systems are passed over: system 2 also has priority 2, yet system 7 is the one
    // repaired. System 5 does not start counting until 7 is done.
    for (int i = 0; i < 10; ++i) {
        pstate.health[i] = 100;
        pstate.repair_priority[i] = (uint8_t)i;
    }
    pstate.slot = 0;
    objects[0].species = 1;
    // Starts with no system bits, so the check after the repair finds exactly the bit of system 7.
    crafts[0].systems = 0;
    pstate.health[5] = 0;  // priority 5
    pstate.repair_countdown[5] = 1;
    pstate.health[7] = 0;
    pstate.repair_priority[7] = 2;
    pstate.repair_countdown[7] = 1;
    frameticks = 236;
    date.ticks = 236;
    vek_updatetime();  // countdown 1 -> 0 for the priority-2 system
    EXPECT_EQ(pstate.repair_countdown[7], 0);
    EXPECT_EQ(pstate.repair_countdown[5], 1);
    EXPECT_EQ(pstate.health[7], 0);
    // Counted before and after to show that a repair gives exactly one message, and that the
    // countdown gave none.
    const size_t before = MessageLine_Numbers().size();
    vek_updatetime();
    EXPECT_EQ(pstate.health[7], 100);
    EXPECT_EQ(crafts[0].systems, systemmask[7]);
    EXPECT_EQ(pstate.health[5], 0);
    ASSERT_EQ(MessageLine_Numbers().size(), before + 1);
    EXPECT_EQ(MessageLine_Last(), 24);
    EXPECT_EQ(argtable[1], damagemsg[7]);
    EXPECT_EQ(argtable[2], 26);
    vek_updatetime();
    EXPECT_EQ(pstate.repair_countdown[5], 0);
    vek_updatetime();
    EXPECT_EQ(pstate.health[5], 100);
}

TEST_F(FlightClockTest, TimersCountDownByTheFrameAndStopAtZero)
{
    // 3 - 4 must stop at 0, not wrap to a large value, and a timer already at 0 stays there.
    timers[1] = 3;
    timers[2] = 10;
    frameticks = 4;
    date.ticks = 236;
    vek_updatetime();
    EXPECT_EQ(timers[1], 0);
    EXPECT_EQ(timers[2], 6);
    EXPECT_EQ(timers[3], 0);
}

TEST_F(FlightClockTest, TargetBlinkTogglesWithLongAndShortPeriods)
{
    pstate.target = 0xFFFF;
    frameticks = 1;
    date.ticks = 236;
    // The period runs out below zero, so a count of 0 toggles on the next tick. The lit state gets
    // the short count 14, the dark one 118.
    blinkticks = 0;
    vek_updatetime();  // -1: toggled on, short period
    EXPECT_EQ(targetblinkstate, 0x400);
    EXPECT_EQ(blinkticks, 14);
    EXPECT_EQ(currenttarget, 0xFFFF);
    blinkticks = 0;
    vek_updatetime();
    EXPECT_EQ(targetblinkstate, 0);
    EXPECT_EQ(blinkticks, 118);
}

TEST(FlightResolutionTest, ModesGiveTheirGeometry)
{
    const uint16_t saved = flightResolution;
    // Mode 258 is the one with a real page size, 0x10000 or 64 KiB; the others have all bits set.
    struct Case {
        uint16_t mode, x, y, bpp, deep;
        const char* dir;
        uint32_t page;
    } cases[] = {{19, 320, 200, 1, 189, "CP320", 0xFFFFFFFFu}, {257, 640, 480, 1, 455, "CP640", 0xFFFFFFFFu},
                 {273, 640, 480, 2, 455, "CP640", 0xFFFFFFFFu}, {511, 640, 480, 2, 455, "CP640", 0xFFFFFFFFu},
                 {258, 320, 200, 1, 189, "CP320", 0x10000u}};
    for (const Case& c : cases) {
        flightResolution = c.mode;
        vek_InitFlightResolution();
        EXPECT_EQ(screenXRes, c.x) << c.mode;
        EXPECT_EQ(screenYRes, c.y) << c.mode;
        EXPECT_EQ(bytesPerPixel, c.bpp) << c.mode;
        EXPECT_EQ(maxPixelsDeep, c.deep) << c.mode;
        EXPECT_STREQ(cockpitdir, c.dir);
        EXPECT_EQ(vesa_page_size, c.page) << c.mode;
        EXPECT_EQ(perspShift, c.x == 640 ? 9 : 8);
    }
    flightResolution = saved;
    // Run again with the saved mode because the geometry globals are derived from it and would
    // otherwise keep the last case's values.
    vek_InitFlightResolution();
}

}  // namespace

/*
 * Checks how the replay viewer turns elapsed display time into the recorded frames' engine time.
 * SelectEngineDeltaUs gathers the elapsed time and returns 0 until the current record's duration
 * is reached, then returns that duration; the due flag and the wake delay describe the same state,
 * and ConsumeFrame takes the frame's time off. The tests steer it through the game's replay
 * globals, which the fixture points at one hand-packed record.
 */
#include "app/vek_replay_timing.h"

#include "game/cockpit/replay.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The parts of a record that the tests vary; pack fills the others with fixed values.
struct Frame {
    uint32_t length;
    uint8_t ticks;
    int32_t throttle;
};

// Lays out the 18 bytes of a record, low byte first: length at 0, key at 4, mouse deltas at 6 and
// 8, buttons at 10, ticks at 11, roll at 12, throttle at 14.
void pack(uint8_t out[18], const Frame& f)
{
    memset(out, 0, 18);
    for (int i = 0; i < 4; i++) out[i] = (uint8_t)(f.length >> (8 * i));
    out[4] = 0x3B;  // key
    out[6] = 0xFE;  // dx = -2
    out[7] = 0xFF;
    out[10] = 0x05;  // buttons
    out[11] = f.ticks;
    out[12] = 0x07;  // roll = 7
    // Shifting as unsigned turns a throttle of -1 into four 0xFF bytes.
    for (int i = 0; i < 4; i++) out[14 + i] = (uint8_t)((uint32_t)f.throttle >> (8 * i));
}

class VekReplayTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekReplayTiming_Reset();
        view(Frame{10000, 3, -1});
    }
    void TearDown() override
    {
        replayviewmode = 0;
        updateactionflag = 0;
        replaytotalcnt = 0;
        replaytotalcntdown = 0;
        // The pointer aims into this fixture object, so it must not outlive the test.
        replayptr = nullptr;
        replaybuffercnt = 0;
        fastforwardflag = 0;
        VekReplayTiming_Reset();
    }
    void view(const Frame& f)
    {
        pack(record, f);
        replayviewmode = 1;
        updateactionflag = 1;
        replaytotalcnt = 5;
        // Four of five records are used up, which leaves one to play; 5 would already mean the
        // end.
        replaytotalcntdown = 4;
        replayptr = record;
        replaybuffercnt = 3070;
        fastforwardflag = 0;
    }
    uint8_t record[18];
};

TEST_F(VekReplayTimingTest, DecodeReadsEveryFieldLittleEndian)
{
    VekReplayInputFrame frame;
    ASSERT_TRUE(VekGameShell_DecodeReplayInputFrame(&frame));
    EXPECT_EQ(frame.length_us, 10000u);
    EXPECT_EQ(frame.key, 0x3B);
    EXPECT_EQ(frame.delta_x, -2);
    EXPECT_EQ(frame.delta_y, 0);
    EXPECT_EQ(frame.buttons, 5);
    EXPECT_EQ(frame.ticks, 3);
    EXPECT_EQ(frame.roll, 7);
    EXPECT_EQ(frame.throttle, -1);
    // Three ticks are worth at least 12000 us, so the recorded 10000 is raised. A longer recorded
    // length wins, as 12001 does, and zero ticks give 0 whatever the length.
    EXPECT_EQ(VekReplayTiming_InputFrameDeltaUs(&frame), 12000);
    frame.length_us = 12001;
    EXPECT_EQ(VekReplayTiming_InputFrameDeltaUs(&frame), 12001);
    frame.ticks = 0;
    EXPECT_EQ(VekReplayTiming_InputFrameDeltaUs(&frame), 0);
    EXPECT_EQ(VekReplayTiming_InputFrameDeltaUs(nullptr), 0);
}

TEST_F(VekReplayTimingTest, NotViewingPassesTheTimeThrough)
{
    const struct {
        int16_t mode;
        uint8_t update;
        int32_t total;
        uint32_t consumed;
    } cases[] = {{0, 1, 5, 4}, {1, 0, 5, 4}, {1, 1, 0, 0}, {1, 1, 5, 5}, {1, 1, 5, 6}};
    // Each row breaks a condition for viewing: mode off, no update, no records, all used, more
    // than all used. Time then passes unchanged, even when negative, and -1 means no wake is
    // wanted.
    for (const auto& c : cases) {
        replayviewmode = c.mode;
        updateactionflag = c.update;
        replaytotalcnt = c.total;
        replaytotalcntdown = c.consumed;
        EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(4321), 4321);
        EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(-7), -7);
        EXPECT_EQ(VekReplayTiming_NextWakeDelayUs(), -1);
        EXPECT_FALSE(VekReplayTiming_CurrentRecordAvailable());
    }
}

TEST_F(VekReplayTimingTest, DisplayTimeGathersUntilTheRecordedFrameIsDue)
{
    // Against a frame of 12000: 5000 leaves 7000, the negative step is ignored, 6999 leaves 1, and
    // 1 more makes it due. Surplus carries over: 11999 + 13000 = 24999 leaves 12999 after one
    // frame, and adding 11000 leaves 11999 after the next.
    const struct {
        int64_t elapsed, result, wake;
        bool due;
    } steps[] = {
        {5000, 0, 7000, false}, {-100, 0, 7000, false}, {6999, 0, 1, false}, {1, 12000, 0, true},
        {11999, 0, 1, false},   {13000, 12000, 0, true}, {11000, 12000, 0, true}, {0, 0, 1, false},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(s.elapsed), s.result) << s.elapsed;
        EXPECT_EQ(VekReplayTiming_IsFrameDue(), s.due) << s.elapsed;
        EXPECT_EQ(VekReplayTiming_NextWakeDelayUs(), s.wake) << s.elapsed;
        // Only a due frame is consumed; the gathered time of the other steps must stay.
        if (s.due) VekReplayTiming_ConsumeFrame();
    }
}

TEST_F(VekReplayTimingTest, FastForwardTakesOneFramePerCall)
{
    // Fast forward needs no elapsed time, so each call with 0 still yields a whole frame.
    fastforwardflag = 1;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(0), 12000);
        EXPECT_TRUE(VekReplayTiming_IsFrameDue());
        EXPECT_EQ(VekReplayTiming_NextWakeDelayUs(), 0);
    }
}

TEST_F(VekReplayTimingTest, InvalidRecordsGiveAZeroTickWithTheFrameDue)
{
    // The accepted ranges are length up to 64000, ticks 1 to 16 and throttle -1 to 65535. The
    // valid rows sit on the limits, the others one step outside.
    const struct {
        Frame frame;
        bool valid;
    } cases[] = {
        {{64000, 16, 65535}, true}, {{64001, 16, 0}, false}, {{0, 1, -1}, true},   {{0, 0, -1}, false},
        {{0, 17, -1}, false},       {{0, 1, -2}, false},     {{0, 1, 65536}, false},
    };
    for (const auto& c : cases) {
        VekReplayTiming_Reset();
        view(c.frame);
        // 100000 exceeds the longest valid duration, so a result of 0 can only come from a
        // rejected record, not from waiting.
        int64_t result = VekReplayTiming_SelectEngineDeltaUs(100000);
        if (c.valid) {
            EXPECT_GT(result, 0) << c.frame.length << " " << (int)c.frame.ticks << " " << c.frame.throttle;
        } else {
            EXPECT_EQ(result, 0) << c.frame.length << " " << (int)c.frame.ticks << " " << c.frame.throttle;
            EXPECT_TRUE(VekReplayTiming_IsFrameDue());
            EXPECT_EQ(VekReplayTiming_NextWakeDelayUs(), 0);
        }
    }
}

TEST_F(VekReplayTimingTest, BufferPositionPast3070OrNoRecordIsInvalid)
{
    // 3070 is the last accepted buffer position. One past it acts like an invalid record: zero
    // time with the frame due.
    replaybuffercnt = 3071;
    EXPECT_FALSE(VekReplayTiming_CurrentRecordAvailable());
    EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(50000), 0);
    EXPECT_TRUE(VekReplayTiming_IsFrameDue());
    replaybuffercnt = 3070;
    EXPECT_TRUE(VekReplayTiming_CurrentRecordAvailable());
    replayptr = nullptr;
    EXPECT_FALSE(VekReplayTiming_CurrentRecordAvailable());
    VekReplayInputFrame frame;
    EXPECT_FALSE(VekGameShell_DecodeReplayInputFrame(&frame));
}

TEST_F(VekReplayTimingTest, LeavingTheViewerForgetsTheGatheredTime)
{
    EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(9000), 0);
    replayviewmode = 0;
    EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(500), 500);
    replayviewmode = 1;
    // Had the first 9000 been kept, 18000 would make the frame due; instead 3000 of the 12000
    // remain.
    EXPECT_EQ(VekReplayTiming_SelectEngineDeltaUs(9000), 0);  // starts again from nothing
    EXPECT_EQ(VekReplayTiming_NextWakeDelayUs(), 3000);
}

} // namespace

/*
 * Checks how a replay recording is booked and when it ends. A frame first asks
 * VekReplayRecording_PrepareSlots for room, which may send the buffer to the spool file, and then
 * calls VekReplayRecording_StoreRecord after each record, which counts it, adds its time if asked
 * and stops at a limit. Both work on the globals set in SetUp: buffer pointer, buffer count,
 * total, limit and flags. Recording ends with message 59 at a record, time or buffer limit and
 * with 56 when the spool write fails. Many tests place the counters just short of a limit.
 */
#include "game/flight/vek_replay_recording.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Mode 0 on VEK95: 131072 records, 2,097,152,000 us (524288 ticks).
constexpr uint32_t kRecordLimit = 131072;
// Four ticks for each of the 131072 records, so a steady 4-tick frame reaches both limits
// together.
constexpr uint32_t kDurationTicks = 524288;

uint8_t s_buffer[(size_t)VEK_REPLAY_BUFFER_RECORDS * (size_t)VEK_REPLAY_INPUT_FRAME_SIZE];

// Starts each test with an empty buffer, a working spool and a 4-tick frame, and resets the
// globals afterwards, since the recording state lives in them and would leak into the next test.
class ReplayRecordingTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    FlightStorageFake storage;
    // The spool file exists; a failing spool is a write the storage refuses.
    void spool_works(bool ok)
    {
        storage.put(4, "input.spl", {});
        // A cap of zero makes the write fail while the file itself stays in place.
        storage.write_cap = ok ? SIZE_MAX : 0;
    }
    void SetUp() override
    {
        saved_ticks_ = frameticks;
        VekFlightProfile p = FlightTime_Profile(0, 0);
        VekFlightTiming_BeginSession(&p);
        VekReplayRecording_ResetDuration();
        replaybufferstart = s_buffer;
        replayptr = s_buffer;
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        // Read only after the session has begun, because the limit comes from the flight timing.
        replaymaxcnt = VekFlightTiming_RecordFrameLimit();
        replayspoolflag = 1;
        recordingreplay = 1;
        replayio_spoolcalls = 0;
        spool_works(true);
        endgamereplayflag = 1;  // no spool messages among the ones these tests count
        calcframerate = 1;
        frameticks = 4;
        clear_messages();
    }
    void TearDown() override
    {
        VekFlightTiming_EndSession();
        VekReplayRecording_ResetDuration();
        replaybufferstart = nullptr;
        replayptr = nullptr;
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        replaymaxcnt = 0;
        replayspoolflag = 0;
        recordingreplay = 0;
        replayio_spoolcalls = 0;
        endgamereplayflag = 0;
        calcframerate = 0;
        frameticks = saved_ticks_;
        clear_messages();
    }
    static void clear_messages(void)
    {
        memset(messagequeue, 0, sizeof(messagequeue));
        msg_clearmessagequeue();
    }
    // Records `ticks` of game time in frames of at most 60000 ticks, then restores an
    // empty buffer and total and the frame length.
    static void record_ticks(uint32_t ticks)
    {
        const uint16_t saved = frameticks;
        while (ticks > 0) {
            // frameticks is 16 bits wide, hence the pieces: 524283 ticks become eight frames of
            // 60000 and one of 44283.
            frameticks = (uint16_t)(ticks < 60000 ? ticks : 60000);
            VekReplayRecording_StoreRecord(true);
            ticks -= frameticks;
        }
        frameticks = saved;
        // The few records stored here would disturb the counts under test; the recorded duration
        // stays, which is what the callers need.
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        replayptr = s_buffer;
    }
    // The recorder's one frame: one slot (five for a room key), the frame record with its
    // time, then the room's four payload records without.
    static bool record_frame(bool room)
    {
        // Slots are asked for first, because a spool sends replayptr back to the start of the
        // buffer; a step made before it would be lost.
        if (!VekReplayRecording_PrepareSlots(room ? 5 : 1, room)) return false;
        replayptr += VEK_REPLAY_INPUT_FRAME_SIZE;
        VekReplayRecording_StoreRecord(true);
        for (int i = 0; room && i < 4; ++i) {
            replayptr += VEK_REPLAY_INPUT_FRAME_SIZE;
            // Payload records take up slots but add no time, so a room frame counts its frameticks
            // once.
            VekReplayRecording_StoreRecord(false);
        }
        return true;
    }
    // Gives 0 for no message and also for several, so a stop that reports twice fails where 59 or
    // 56 is expected.
    static uint16_t only_message(void) { return MessageLine_Numbers().size() == 1 ? MessageLine_Numbers()[0] : 0; }
    uint16_t saved_ticks_ = 0;
};

TEST_F(ReplayRecordingTest, RoomKeysStartInfoPayload)
{
    const uint16_t rooms[] = {27, 90, 100, 103, 107, 108, 109};
    for (uint16_t k : rooms) EXPECT_EQ(VekReplayRecording_KeyStartsInfoPayload(k), 1) << k;
    // Many of these are direct neighbours of the room keys; 283 and 356 are 27 and 100 plus 256,
    // so a test of the low byte alone would accept them.
    const uint16_t others[] = {0, 26, 28, 89, 91, 99, 101, 102, 104, 106, 110, 122, 283, 356, 0xFFFF};
    for (uint16_t k : others) EXPECT_EQ(VekReplayRecording_KeyStartsInfoPayload(k), 0) << k;
}

TEST_F(ReplayRecordingTest, LimitsFollowTheFlightTiming)
{
    EXPECT_EQ(replaymaxcnt, kRecordLimit);
    EXPECT_EQ(VekFlightTiming_RecordDurationLimitUs(), (uint64_t)kDurationTicks * VEK_REPLAY_TICK_US);
}

TEST_F(ReplayRecordingTest, PrepareSlotsStopsPastTheRecordLimit)
{
    struct Case {
        int32_t total;
        uint16_t n;
        bool fits;
    };
    // The frame fits while total + n does not pass the limit: with five slots, 131067 + 5 is
    // exactly 131072 and passes, 131068 + 5 does not.
    const Case cases[] = {
        {kRecordLimit - 2, 1, true},  {kRecordLimit - 1, 1, true},  {kRecordLimit, 1, false},
        {kRecordLimit - 6, 5, true},  {kRecordLimit - 5, 5, true},  {kRecordLimit - 4, 5, false},
        {0, 5, true},
    };
    for (const Case& c : cases) {
        replaytotalcnt = c.total;
        // Far from the end of the buffer, so only the record limit can decide.
        replaybuffercnt = 10;
        recordingreplay = 1;
        clear_messages();
        EXPECT_EQ(VekReplayRecording_PrepareSlots(c.n, false), c.fits) << c.total << " + " << c.n;
        EXPECT_EQ(recordingreplay, c.fits ? 1 : 0) << c.total << " + " << c.n;
        EXPECT_EQ(MessageLine_Numbers().size(), c.fits ? 0 : 1) << c.total << " + " << c.n;
        if (!c.fits) { EXPECT_EQ(only_message(), 59); }
        EXPECT_EQ(replaytotalcnt, c.total);
        EXPECT_EQ(replaybuffercnt, 10);
        EXPECT_EQ(replayio_spoolcalls, 0);
    }
}

TEST_F(ReplayRecordingTest, PrepareSlotsChecksTheFrameAgainstTheDurationLimit)
{
    struct Case {
        uint32_t recorded_ticks;
        uint16_t frame_ticks;
        bool check;
        bool fits;
    };
    // Here reaching the limit already refuses: 524283 + 4 = 524287 fits, 524284 + 4 = 524288 does
    // not. The last two rows leave the check off, so the frame passes even where its time would
    // reach or pass the limit.
    const Case cases[] = {
        {kDurationTicks - 5, 4, true, true},   {kDurationTicks - 4, 4, true, false},
        {kDurationTicks - 3, 4, true, false},  {kDurationTicks - 8, 7, true, true},
        {kDurationTicks - 7, 7, true, false},  {kDurationTicks - 6, 7, true, false},
        {kDurationTicks - 4, 4, false, true},  {kDurationTicks - 1, 7, false, true},
    };
    for (const Case& c : cases) {
        VekReplayRecording_ResetDuration();
        recordingreplay = 1;
        record_ticks(c.recorded_ticks);
        ASSERT_EQ(VekReplayRecording_RecordedDurationUs(), (uint64_t)c.recorded_ticks * VEK_REPLAY_TICK_US);
        // Confirms that the prepared time stayed below the limit and did not itself stop the
        // recording.
        ASSERT_EQ(recordingreplay, 1);
        clear_messages();
        frameticks = c.frame_ticks;
        EXPECT_EQ(VekReplayRecording_PrepareSlots(c.check ? 5 : 1, c.check), c.fits)
            << c.recorded_ticks << " " << c.frame_ticks << " " << c.check;
        EXPECT_EQ(recordingreplay, c.fits ? 1 : 0) << c.recorded_ticks << " " << c.frame_ticks;
        EXPECT_EQ(only_message(), c.fits ? 0 : 59) << c.recorded_ticks << " " << c.frame_ticks;
        EXPECT_EQ(VekReplayRecording_RecordedDurationUs(), (uint64_t)c.recorded_ticks * VEK_REPLAY_TICK_US);
    }
}

TEST_F(ReplayRecordingTest, PrepareSlotsSpoolsOrStopsAFullBuffer)
{
    struct Case {
        uint16_t buffered;
        uint16_t n;
        uint8_t spool;
        bool fits;
        bool spooled;
    };
    // The buffer holds 3071 records: 3066 + 5 fits exactly, 3067 + 5 does not. Without spooling
    // that ends the recording; with it the buffer is written out and the frame goes into an empty
    // one.
    const Case cases[] = {
        {3066, 5, 0, true, false}, {3067, 5, 0, false, false}, {3068, 5, 0, false, false},
        {3066, 5, 1, true, false}, {3067, 5, 1, true, true},   {3068, 5, 1, true, true},
        {3070, 1, 0, true, false}, {3071, 1, 0, false, false}, {3071, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        replaybuffercnt = c.buffered;
        replaytotalcnt = 10000;
        replayptr = s_buffer + (size_t)c.buffered * VEK_REPLAY_INPUT_FRAME_SIZE;
        replayspoolflag = c.spool;
        recordingreplay = 1;
        replayio_spoolcalls = 0;
        calcframerate = 1;
        clear_messages();
        EXPECT_EQ(VekReplayRecording_PrepareSlots(c.n, c.n == 5), c.fits) << c.buffered << " " << (int)c.spool;
        EXPECT_EQ(recordingreplay, c.fits ? 1 : 0);
        EXPECT_EQ(only_message(), c.fits ? 0 : 59) << c.buffered << " " << (int)c.spool;
        EXPECT_EQ(replayio_spoolcalls, c.spooled ? 1 : 0) << c.buffered << " " << (int)c.spool;
        EXPECT_EQ(replaybuffercnt, c.spooled ? 0 : c.buffered);
        EXPECT_EQ(replayptr, c.spooled ? s_buffer : s_buffer + (size_t)c.buffered * VEK_REPLAY_INPUT_FRAME_SIZE);
        EXPECT_EQ(calcframerate, c.spooled ? 0 : 1);
        // Spooled records still belong to the recording, so the total stays.
        EXPECT_EQ(replaytotalcnt, 10000);
    }
}

TEST_F(ReplayRecordingTest, PrepareSlotsSpoolFailureDropsTheBufferWithMessage56)
{
    // 3070 + 5 is more than 3071, so a write is tried, and the storage refuses it.
    replaybuffercnt = 3070;
    replaytotalcnt = 5003;
    replayptr = s_buffer + 3070 * VEK_REPLAY_INPUT_FRAME_SIZE;
    spool_works(false);
    EXPECT_FALSE(VekReplayRecording_PrepareSlots(5, true));
    EXPECT_EQ(recordingreplay, 0);
    EXPECT_EQ(only_message(), 56);
    // The lost records leave the total as well, 5003 - 3070 = 1933, while the buffer is emptied as
    // after a good write.
    EXPECT_EQ(replaytotalcnt, 5003 - 3070);
    EXPECT_EQ(replaybuffercnt, 0);
    EXPECT_EQ(replayptr, s_buffer);
    EXPECT_EQ(calcframerate, 0);
}

TEST_F(ReplayRecordingTest, StoreRecordCountsAndSpoolsAtTheBufferEnd)
{
    struct Case {
        uint16_t buffered;
        uint8_t spool;
        int32_t spool_ok;
        uint16_t buffered_after;
        int32_t total_after;
        uint8_t recording_after;
        uint16_t message;
        bool spooled;
    };
    // The 3071st record fills the buffer. With a working spool the count returns to 0 and
    // recording goes on; without spooling it stops with the 3071 records kept and message 59.
    const Case cases[] = {
        {3069, 1, 1, 3070, 10001, 1, 0, false},
        {3070, 1, 1, 0, 10001, 1, 0, true},
        {3070, 0, 1, 3071, 10001, 0, 59, false},
        {3069, 0, 1, 3070, 10001, 1, 0, false},
        // A failed write drops the 3070 counted records of the buffer; the one just
        // written counts on.
        {3070, 1, 0, 0, 10000 - 3071 + 1, 0, 56, true},
    };
    for (const Case& c : cases) {
        replaybuffercnt = c.buffered;
        replaytotalcnt = 10000;
        // StoreRecord is called after the write position has moved past the new record, hence one
        // slot more than the count.
        replayptr = s_buffer + (size_t)(c.buffered + 1) * VEK_REPLAY_INPUT_FRAME_SIZE;
        replayspoolflag = c.spool;
        spool_works(c.spool_ok);
        replayio_spoolcalls = 0;
        recordingreplay = 1;
        calcframerate = 1;
        clear_messages();
        VekReplayRecording_StoreRecord(true);
        EXPECT_EQ(replaybuffercnt, c.buffered_after) << c.buffered << " " << (int)c.spool << c.spool_ok;
        EXPECT_EQ(replaytotalcnt, c.total_after) << c.buffered << " " << (int)c.spool << c.spool_ok;
        EXPECT_EQ(recordingreplay, c.recording_after) << c.buffered << " " << (int)c.spool << c.spool_ok;
        EXPECT_EQ(only_message(), c.message) << c.buffered << " " << (int)c.spool << c.spool_ok;
        EXPECT_EQ(replayio_spoolcalls, c.spooled ? 1 : 0);
        // A refused write resets the position and calcframerate just as a good one does.
        if (c.spooled) {
            EXPECT_EQ(replayptr, s_buffer);
            EXPECT_EQ(calcframerate, 0);
        } else {
            EXPECT_EQ(calcframerate, 1);
        }
    }
}

TEST_F(ReplayRecordingTest, StoreRecordStopsAtTheRecordLimit)
{
    // The record that reaches the limit is still counted, and then recording stops: 131071 + 1 =
    // 131072. Ending one below, at 131071, it goes on.
    const struct {
        int32_t total;
        uint8_t recording_after;
    } cases[] = {{kRecordLimit - 3, 1}, {kRecordLimit - 2, 1}, {kRecordLimit - 1, 0}, {kRecordLimit, 0}};
    for (const auto& c : cases) {
        replaytotalcnt = c.total;
        replaybuffercnt = 100;
        recordingreplay = 1;
        clear_messages();
        VekReplayRecording_StoreRecord(false);
        EXPECT_EQ(replaytotalcnt, c.total + 1);
        EXPECT_EQ(recordingreplay, c.recording_after) << c.total;
        EXPECT_EQ(only_message(), c.recording_after ? 0 : 59) << c.total;
    }
}

// A record that both fills the buffer and ends the recording stops it once, with the
// message of the first cause.
TEST_F(ReplayRecordingTest, StoreRecordStopsOnceWhenBufferAndLimitCoincide)
{
    const struct {
        uint8_t spool;
        int32_t spool_ok;
        uint16_t message;
    } cases[] = {{0, 1, 59}, {1, 0, 56}, {1, 1, 59}};
    for (const auto& c : cases) {
        replaybuffercnt = 3070;
        // Both ends fall on the same record. A failed write takes 3070 records off the total,
        // leaving 128001, so the record limit is no longer reached and only message 56 appears.
        replaytotalcnt = kRecordLimit - 1;
        replayspoolflag = c.spool;
        spool_works(c.spool_ok);
        recordingreplay = 1;
        clear_messages();
        VekReplayRecording_StoreRecord(true);
        EXPECT_EQ(recordingreplay, 0);
        EXPECT_EQ(MessageLine_Numbers().size(), 1) << (int)c.spool << c.spool_ok;
        EXPECT_EQ(MessageLine_Numbers()[0], c.message) << (int)c.spool << c.spool_ok;
    }
}

TEST_F(ReplayRecordingTest, StoreRecordStopsAtTheDurationLimit)
{
    struct Case {
        uint32_t recorded_ticks;
        uint16_t frame_ticks;
        bool countstime;
        uint8_t recording_after;
    };
    // Time behaves like the record count: the record that reaches the limit is booked and then
    // ends the recording, 524283 + 5 = 524288. The last row does not count its time, so its 7
    // ticks change nothing.
    const Case cases[] = {
        {kDurationTicks - 5, 4, true, 1},
        {kDurationTicks - 5, 5, true, 0},
        {kDurationTicks - 5, 6, true, 0},
        {kDurationTicks - 5, 7, false, 1},
    };
    for (const Case& c : cases) {
        VekReplayRecording_ResetDuration();
        recordingreplay = 1;
        record_ticks(c.recorded_ticks);
        clear_messages();
        frameticks = c.frame_ticks;
        VekReplayRecording_StoreRecord(c.countstime);
        const uint64_t expected = (uint64_t)(c.recorded_ticks + (c.countstime ? c.frame_ticks : 0)) * VEK_REPLAY_TICK_US;
        EXPECT_EQ(VekReplayRecording_RecordedDurationUs(), expected);
        EXPECT_EQ(recordingreplay, c.recording_after) << c.frame_ticks;
        EXPECT_EQ(only_message(), c.recording_after ? 0 : 59) << c.frame_ticks;
    }
}

TEST_F(ReplayRecordingTest, ResetDurationStartsTheClockAgain)
{
    frameticks = 3;
    VekReplayRecording_StoreRecord(true);
    VekReplayRecording_StoreRecord(false);
    // Only the first record adds time: 3 ticks of 4000 us are 12000 us.
    EXPECT_EQ(VekReplayRecording_RecordedDurationUs(), 12000u);
    VekReplayRecording_ResetDuration();
    EXPECT_EQ(VekReplayRecording_RecordedDurationUs(), 0u);
}

// A whole mode-0 recording at a steady frame length: whichever limit comes first stops
// it, once, with message 59, and every full buffer went to the spool.
TEST_F(ReplayRecordingTest, ARecordingStopsAtTheFirstLimitReached)
{
    struct Case {
        uint16_t frame_ticks;
        int32_t records;
    };
    // At 3 ticks the records run out after only 393216 ticks. At 5 ticks, 104857 frames take
    // 524285 ticks and the next one reaches 524290, so it is the last.
    const Case cases[] = {
        {3, (int32_t)kRecordLimit},  // the record count comes first
        {4, (int32_t)kRecordLimit},  // both at once
        {5, 104858},                 // 524288 / 5 = 104857.6 frames
    };
    for (const Case& c : cases) {
        VekReplayRecording_ResetDuration();
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        replayptr = s_buffer;
        replayio_spoolcalls = 0;
        recordingreplay = 1;
        clear_messages();
        frameticks = c.frame_ticks;
        // The loop below is also bounded at 200000 frames, so a recording that did not stop would
        // fail the checks and not hang.
        int32_t frames = 0;
        while (recordingreplay != 0 && frames < 200000 && record_frame(false)) ++frames;
        EXPECT_EQ(frames, c.records) << c.frame_ticks;
        EXPECT_EQ(replaytotalcnt, c.records) << c.frame_ticks;
        // One write per 3071 records: 131072 gives 42 writes with 2090 records left in the buffer,
        // 104858 gives 34 with 444 left.
        EXPECT_EQ(replayio_spoolcalls, c.records / VEK_REPLAY_BUFFER_RECORDS) << c.frame_ticks;
        EXPECT_EQ(replaybuffercnt, c.records % VEK_REPLAY_BUFFER_RECORDS) << c.frame_ticks;
        EXPECT_EQ(recordingreplay, 0);
        EXPECT_EQ(only_message(), 59) << c.frame_ticks;
        // Past the record limit no slot is granted (the recorder asks only while it
        // records; the duration is checked only for room frames).
        if (c.records == (int32_t)kRecordLimit) { EXPECT_FALSE(record_frame(false)); }
    }
}

// A room key near the buffer's end without spooling: the five slots do not fit.
TEST_F(ReplayRecordingTest, RoomFrameNeedsFiveSlots)
{
    replayspoolflag = 0;
    // 3066 + 5 = 3071 just fits, so the frame is stored whole and the stop comes only with its
    // last payload record.
    replaybuffercnt = 3066;
    EXPECT_TRUE(record_frame(true));
    EXPECT_EQ(replaybuffercnt, 3071);
    EXPECT_EQ(recordingreplay, 0);  // the buffer's last slot filled without a spool
    // Turned back on by hand, so that the next frame is refused by PrepareSlots for lack of room:
    // 3068 + 5 = 3073.
    recordingreplay = 1;
    clear_messages();
    replaybuffercnt = 3068;
    EXPECT_FALSE(record_frame(true));
    EXPECT_EQ(recordingreplay, 0);
    EXPECT_EQ(only_message(), 59);
    EXPECT_EQ(replaybuffercnt, 3068);
}

}  // namespace

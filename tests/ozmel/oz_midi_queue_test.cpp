// The MIDI back ends' event queue on one thread: the posting rules in their order,
// clamping, draining, the three overflow styles and the settings carried over a reset.
#include "ozmel/oz_midi_queue.h"
#include "ozmel/support/queue_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The queue reports through a plain function and a user pointer, so log is static and finds its
// object through user. Level and text are joined, so a level 2 warning reads "2 test: overflow".
struct LogSink {
    std::vector<std::string> lines;
    static void log(void* user, int level, const char* text)
    {
        static_cast<LogSink*>(user)->lines.push_back(std::to_string(level) + " " + text);
    }
};

// Records what one drain hands over, resets and events in one list so that their relative order
// can be compared. A refused event is neither recorded nor counted, and a reset does not count
// towards the limit.
struct Drained {
    std::vector<std::string> events;
    // A negative value means no limit.
    int refuse_after = -1;  // the sink takes this many events per drain, then refuses
    int taken = 0;
    static void reset(void* user) { static_cast<Drained*>(user)->events.push_back("reset"); }
    static bool event(void* user, const OzmelMidiEvent* e)
    {
        auto* d = static_cast<Drained*>(user);
        if (d->refuse_after >= 0 && d->taken >= d->refuse_after) {
            return false;
        }
        d->taken += 1;
        d->events.push_back(OzQueueBackend_EventText(*e));
        return true;
    }
};

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { make(OZ_MIDI_OVERFLOW_WARN_ON_RESET, "test: overflow"); }
    // Replaces the queue with a zeroed one and opens it, since Init alone leaves it closed and
    // posts would be ignored. The log is not cleared here, so a test that calls this again must
    // empty it first.
    void make(OzMidiOverflowStyle style, const char* message)
    {
        q.reset(new OzmelMidiEventQueue{});
        OzMidiQueue_Init(q.get(), style, message);
        OzMidiQueue_Open(q.get(), LogSink::log, &log);
    }
    // Uses a new recorder per call, so the result holds just this drain's events and the sink
    // refuses nothing.
    std::vector<std::string> drain()
    {
        Drained d;
        const OzMidiQueueSink sink = {&d, Drained::reset, Drained::event};
        OzMidiQueue_Drain(q.get(), &sink);
        return d.events;
    }
    // Channel and key stay in range for whatever n, so no post is turned away for its values; post
    // 17 is "note_on 1 17 1". Notes are not remembered as settings, so filling adds nothing to
    // what a reset carries over.
    void fill(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            OzMidiQueue_NoteOn(q.get(), (int)(i % 16), (int)(i % 128), 1);
        }
    }
    std::unique_ptr<OzmelMidiEventQueue> q;
    LogSink log;
};

TEST_F(QueueTest, RecordIsLaidOutForTwoThreads)
{
    // Byte offset of a field from the start of the record. With the record itself aligned to 64,
    // an offset that is a multiple of 64 is also an aligned address.
    auto at = [&](const void* field) {
        return (size_t)(reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(q.get()));
    };
    EXPECT_EQ(alignof(OzmelMidiEventQueue), 64u);
    EXPECT_EQ(at(&q->producer) % 64, 0u);
    EXPECT_EQ(at(&q->consumer) % 64, 0u);
    // The two counts, written by different threads, must not share a 64-byte block, or each update
    // would disturb the other thread's cache line. The reset flag is kept off the consumer's block
    // too.
    EXPECT_GE(at(&q->consumer) - at(&q->producer), 64u);
    EXPECT_GE(at(&q->reset) - at(&q->consumer), 64u);
    EXPECT_EQ(sizeof(OzmelMidiEvent), 6u);
    OzmelMidiEvent e{};
    // The 16-bit bend comes first, then four single bytes: kind at 2, channel at 3, data1 at 4 and
    // data2 at 5, which makes 6 without padding.
    EXPECT_EQ((const char*)&e.kind - (const char*)&e, 2);
    EXPECT_EQ((const char*)&e.data2 - (const char*)&e, 5);
}

TEST_F(QueueTest, FourThousandNinetySixFitAndTheNextRequestsAReset)
{
    fill(4095);
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 4095u);
    OzMidiQueue_NoteOn(q.get(), 3, 64, 1);  // 4095 pending: queued
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 4096u);
    EXPECT_FALSE(OzMidiQueue_ResetPending(q.get()));
    OzMidiQueue_NoteOn(q.get(), 3, 65, 1);  // 4096 pending: dropped
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 4096u);
    EXPECT_TRUE(OzMidiQueue_ResetPending(q.get()));
    EXPECT_TRUE(log.lines.empty());  // this style warns when the PCM side resets
}

TEST_F(QueueTest, CountsWrapWithoutLosingTheirDifference)
{
    // Both counts start 16 below the 32-bit wrap and are equal, so the queue is still empty. They
    // run freely and are not reduced to the queue's size.
    q->producer.store(0xFFFFFFF0u);
    q->consumer.store(0xFFFFFFF0u);
    fill(4096);
    // The count has wrapped to 4080. Pending is the unsigned difference, 4080 - 0xFFFFFFF0 = 4096
    // modulo 2^32, so the full check still works across the wrap.
    EXPECT_EQ(q->producer.load(), 4096u - 16u);
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 4096u);
    OzMidiQueue_NoteOn(q.get(), 0, 1, 1);
    EXPECT_TRUE(OzMidiQueue_ResetPending(q.get()));
    std::vector<std::string> none = drain();
    // A pending reset replaces the backlog: the 4096 queued notes are discarded without reaching
    // the sink, and the sink sees the reset alone.
    EXPECT_EQ(none, (std::vector<std::string>{"reset"}));
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 0u);
}

TEST_F(QueueTest, PostsWhileAResetIsPendingAreDroppedEvenWhenTheQueueIsEmpty)
{
    fill(4097);
    ASSERT_TRUE(OzMidiQueue_ResetPending(q.get()));
    // The consumer handled everything before it saw the flag: the queue is empty, but
    // the reset has not happened yet.
    q->consumer.store(q->producer.load());
    // There is room now, so this drop comes from the reset flag and not from the fill level. A
    // note let in here would be lost or sound on the wrong side of the reset.
    OzMidiQueue_NoteOn(q.get(), 1, 60, 100);
    // Dropped as an event, but its value is still remembered for channel 1.
    OzMidiQueue_ProgramChange(q.get(), 1, 7);
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 0u);
    EXPECT_EQ(drain(), (std::vector<std::string>{"reset"}));
    EXPECT_FALSE(OzMidiQueue_ResetPending(q.get()));
    EXPECT_EQ(q->reset_count.load(), 1u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"2 test: overflow"}));
    // After the reset the program posted meanwhile is carried over ahead of the note.
    OzMidiQueue_NoteOn(q.get(), 1, 61, 100);
    EXPECT_EQ(drain(), (std::vector<std::string>{"program 1 7", "note_on 1 61 100"}));
}

TEST_F(QueueTest, ValuesAreClampedAndUnusedFieldsAreZero)
{
    OzMidiQueue_NoteOn(q.get(), 0, 60, 200);
    OzMidiQueue_NoteOn(q.get(), 0, -3, 127);
    OzMidiQueue_NoteOn(q.get(), 0, 128, -1);
    OzMidiQueue_NoteOff(q.get(), 0, 300);
    OzMidiQueue_ProgramChange(q.get(), 15, 128);
    OzMidiQueue_ProgramChange(q.get(), 15, 127);
    OzMidiQueue_ControlChange(q.get(), 2, 127, 999);
    OzMidiQueue_PitchBend(q.get(), 4, -5);
    OzMidiQueue_PitchBend(q.get(), 4, 20000);
    OzMidiQueue_PitchBend(q.get(), 4, 16383);
    OzMidiQueue_PitchBend(q.get(), 4, 16384);
    OzMidiQueue_PitchBend(q.get(), 4, 0);
    ASSERT_EQ(OzMidiQueue_Pending(q.get()), 12u);
    // Row i is the expected record of post i above. The kinds are 0 program, 1 note on, 2 note
    // off, 3 control and 4 bend. Data values are limited to 0-127 and bends to 0-16383, so
    // velocity 200 becomes 127, key -3 becomes 0 and bend 16384 becomes 16383.
    struct Row {
        uint16_t bend;
        uint8_t kind, channel, data1, data2;
    } rows[] = {
        {0, 1, 0, 60, 127},    {0, 1, 0, 0, 127},     {0, 1, 0, 127, 0},     {0, 2, 0, 127, 0},
        {0, 0, 15, 127, 0},    {0, 0, 15, 127, 0},    {0, 3, 2, 127, 127},   {0, 4, 4, 0, 0},
        {16383, 4, 4, 0, 0},   {16383, 4, 4, 0, 0},   {16383, 4, 4, 0, 0},   {0, 4, 4, 0, 0},
    };
    // Reads the slots directly instead of draining. This relies on a new queue whose counts start
    // at 0, so that post i lies in slot i.
    for (uint32_t i = 0; i < 12; ++i) {
        const OzmelMidiEvent& e = q->events[i];
        EXPECT_EQ(e.bend, rows[i].bend) << i;
        EXPECT_EQ(e.kind, rows[i].kind) << i;
        EXPECT_EQ(e.channel, rows[i].channel) << i;
        EXPECT_EQ(e.data1, rows[i].data1) << i;
        EXPECT_EQ(e.data2, rows[i].data2) << i;
    }
}

TEST_F(QueueTest, BadChannelsControllersAndAClosedQueueAreIgnored)
{
    // Unlike data values, a channel or controller number out of range is not clamped: the post is
    // ignored, since clamping would change some other channel or controller.
    OzMidiQueue_NoteOn(q.get(), 16, 60, 100);
    OzMidiQueue_NoteOn(q.get(), -1, 60, 100);
    OzMidiQueue_ControlChange(q.get(), 0, 128, 1);
    OzMidiQueue_ControlChange(q.get(), 0, 0xFFFFFFFFu, 1);
    OzMidiQueue_PitchBend(q.get(), 16, 8192);
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 0u);
    // The highest channel and controller number are still accepted.
    OzMidiQueue_ControlChange(q.get(), 15, 127, 1);
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 1u);
    OzMidiQueue_Close(q.get());
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 0u);  // closing discards what is pending
    OzMidiQueue_NoteOn(q.get(), 0, 60, 100);
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 0u);
    // Nothing posted, however much, while closed requests a reset.
    fill(5000);
    EXPECT_FALSE(OzMidiQueue_ResetPending(q.get()));

    std::unique_ptr<OzmelMidiEventQueue> fresh(new OzmelMidiEventQueue{});
    OzMidiQueue_Init(fresh.get(), OZ_MIDI_OVERFLOW_WARN_ON_POST, nullptr);
    OzMidiQueue_NoteOn(fresh.get(), 0, 60, 100);  // created closed
    EXPECT_EQ(OzMidiQueue_Pending(fresh.get()), 0u);
}

TEST_F(QueueTest, DrainHandsEventsOnInOrderAndSkipsUnknownKinds)
{
    OzMidiQueue_ProgramChange(q.get(), 1, 5);
    OzMidiQueue_NoteOn(q.get(), 1, 60, 100);
    // An event of an unknown kind, as if written by a newer producer.
    uint32_t p = q->producer.load();
    // The mask turns the running count into a slot index. The slot is filled before the producer
    // count moves on, because advancing the count is what makes the event visible to the consumer.
    q->events[p & OZ_MIDI_QUEUE_MASK] = OzmelMidiEvent{0, 5, 1, 2, 3};
    q->producer.store(p + 1);
    OzMidiQueue_ControlChange(q.get(), 1, 7, 90);
    OzMidiQueue_NoteOff(q.get(), 1, 60);
    OzMidiQueue_PitchBend(q.get(), 1, 9000);
    EXPECT_EQ(drain(), (std::vector<std::string>{"program 1 5", "note_on 1 60 100", "control 1 7 90",
                                                 "note_off 1 60", "bend 1 9000"}));
    // The unknown event was consumed as well; left in place it would hold up those behind it.
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 0u);
    EXPECT_TRUE(drain().empty());
}

TEST_F(QueueTest, ASinkThatCannotTakeMoreLeavesTheRestQueued)
{
    fill(5);
    Drained d;
    // The third event is offered and refused. It must not count as consumed, so 5 - 2 = 3 stay
    // pending and the next drain begins with that same event.
    d.refuse_after = 2;
    const OzMidiQueueSink sink = {&d, Drained::reset, Drained::event};
    OzMidiQueue_Drain(q.get(), &sink);
    EXPECT_EQ(d.events, (std::vector<std::string>{"note_on 0 0 1", "note_on 1 1 1"}));
    EXPECT_EQ(OzMidiQueue_Pending(q.get()), 3u);
    EXPECT_EQ(drain(), (std::vector<std::string>{"note_on 2 2 1", "note_on 3 3 1", "note_on 4 4 1"}));
}

TEST_F(QueueTest, OverflowStylesWarnWhereTheyShould)
{
    struct Case {
        OzMidiOverflowStyle style;
        const char* message;
        bool warns_on_post;
        // The count expected after posting and before the drain; of these styles, the one that
        // warns on post raises it.
        uint32_t overflows_counted;
    } cases[] = {
        {OZ_MIDI_OVERFLOW_WARN_ON_POST, "midi_fm4_opl3: event queue overflow; resetting synth", true, 1},
        {OZ_MIDI_OVERFLOW_WARN_ON_RESET, "midi_fluidsynth: event queue overflow; resetting synth", false, 0},
        {OZ_MIDI_OVERFLOW_STORE_WARN_ON_RESET, "midi_nuked_sc55: event queue overflow; resetting MIDI state", false,
         0},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        make(c.style, c.message);
        // The first post past the limit sets the reset flag. The next two meet the flag and are
        // dropped without another warning or count.
        fill(4096 + 3);  // three posts past the limit: one overflow
        std::vector<std::string> expected;
        if (c.warns_on_post) {
            expected.push_back(std::string("2 ") + c.message);
        }
        EXPECT_EQ(log.lines, expected) << c.message;
        EXPECT_EQ(q->overflow_count.load(), c.overflows_counted) << c.message;
        EXPECT_EQ(drain(), (std::vector<std::string>{"reset"})) << c.message;
        // Whichever side warns, one overflow gives one line in total: the drain adds it for the
        // two reset styles and adds nothing where the post already warned.
        EXPECT_EQ(log.lines, (std::vector<std::string>{std::string("2 ") + c.message})) << c.message;
        EXPECT_EQ(q->reset_count.load(), 1u) << c.message;
    }
}

TEST_F(QueueTest, ChannelSettingsAreCarriedOverAResetButNotNotes)
{
    OzMidiQueue_ProgramChange(q.get(), 2, 5);
    OzMidiQueue_ControlChange(q.get(), 2, 10, 30);
    OzMidiQueue_ControlChange(q.get(), 2, 7, 100);
    OzMidiQueue_ControlChange(q.get(), 2, 7, 90);  // the last value counts
    OzMidiQueue_PitchBend(q.get(), 2, 9000);
    OzMidiQueue_NoteOn(q.get(), 2, 60, 100);
    OzMidiQueue_ControlChange(q.get(), 3, 121, 0);  // a channel mode message is not a setting
    OzMidiQueue_ControlChange(q.get(), 3, 119, 4);
    // Clamped to 127 and remembered, then replaced by the 9 posted below.
    OzMidiQueue_ProgramChange(q.get(), 0, 200);
    // Delivers the events so that just notes are queued at the overflow. Settings stay remembered
    // after delivery, so they can still be restored.
    drain();
    fill(4096 + 1);  // notes only: overflow
    OzMidiQueue_ProgramChange(q.get(), 0, 9);  // dropped now, carried over later
    EXPECT_EQ(drain(), (std::vector<std::string>{"reset"}));
    OzMidiQueue_NoteOn(q.get(), 2, 61, 80);
    // Carried settings come by ascending channel, and within a channel as controllers by number,
    // then program, then bend. So controller 7 precedes 10 although it was posted later. Settings
    // never posted are not made up: channel 0 gets its program and nothing else. The new note
    // follows them all.
    EXPECT_EQ(drain(), (std::vector<std::string>{"program 0 9", "control 2 7 90", "control 2 10 30", "program 2 5",
                                                 "bend 2 9000", "control 3 119 4", "note_on 2 61 80"}));
    // Only once per reset.
    OzMidiQueue_NoteOn(q.get(), 2, 62, 80);
    EXPECT_EQ(drain(), (std::vector<std::string>{"note_on 2 62 80"}));
    // A reopened queue remembers nothing from before.
    OzMidiQueue_Close(q.get());
    // Opening again makes posts count once more; the overflow that follows then has no settings to
    // restore, so the later note arrives alone.
    OzMidiQueue_Open(q.get(), LogSink::log, &log);
    fill(4096 + 1);
    drain();
    OzMidiQueue_NoteOn(q.get(), 2, 63, 80);
    EXPECT_EQ(drain(), (std::vector<std::string>{"note_on 2 63 80"}));
}

}  // namespace

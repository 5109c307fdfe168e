/*
 * Checks a driver that plays sixteen MIDI channels on twelve voices and sends its messages through
 * a callback. Here the callback is record, which stores accepted messages as hex text in an Out
 * and can refuse a set number of calls. Tests clear the Out after their preparation, call the
 * driver, then compare both the text sent and the driver's own book of voices, channel counts and
 * free and active lists. The two must agree: a voice leaves the book only once its note-off was
 * accepted, and one whose note-off failed stays owed and is tried again at a later note-off.
 */
#include "ozmel/oz_gmidi_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every message as hex text; refuses the next `fail` calls.
struct Out {
    std::vector<std::string> sent;
    int fail = 0;
    // Counts refused calls as well as accepted ones, which is how the tests measure retries.
    int calls = 0;
};

int record(void* user, const uint8_t* bytes, int length)
{
    Out* o = static_cast<Out*>(user);
    ++o->calls;
    // A refused message is counted but not stored, so sent holds only what got through.
    if (o->fail > 0) {
        --o->fail;
        return -1;
    }
    std::string s;
    char b[4];
    for (int i = 0; i < length; ++i) {
        snprintf(b, sizeof(b), i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    o->sent.push_back(s);
    return 0;
}

class GmidiDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(oz_gmidi_driver_init(&d, record, &out), 0);
        // Initialisation's 145 messages are dropped, so each test sees only what it causes itself.
        out = Out{};
    }
    // Twelve notes 40.. on channels 0..11 (one each).
    void fill_twelve()
    {
        // Uses up every voice without putting a channel over its limit of one. Channel 0's note 40
        // is the oldest and so the first to be stolen.
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(oz_gmidi_driver_note_on(&d, i, 40 + i, 100), 0);
        }
        out = Out{};
    }
    OzGmidiDriver d;
    Out out;
};

TEST_F(GmidiDriverTest, InitialisationSendsTheGsMessageThenEachChannelsSetUp)
{
    Out o;
    OzGmidiDriver fresh;
    ASSERT_EQ(oz_gmidi_driver_init(&fresh, record, &o), 0);
    ASSERT_EQ(o.sent.size(), 1u + 16u * 9u);
    // The byte before F7 is a checksum: the address 40 01 10 and the sixteen data bytes add up to
    // 105, and 128 - 105 = 23 = 0x17.
    EXPECT_EQ(o.sent[0], "F0 41 10 42 12 40 01 10 01 01 01 01 01 01 01 01 02 02 02 02 02 02 02 02 17 F7");
    // Controllers 0x64 and 0x65 select the pitch bend range, so they must come before controller
    // 6, which sets it to 0x10 = 16 semitones.
    const std::vector<std::string> ch0 = {"B0 00 00", "C0 00",    "B0 64 00", "B0 65 00", "B0 06 10",
                                          "B0 40 00", "B0 7B 00", "B0 5B 40", "B0 5D 00"};
    for (size_t i = 0; i < ch0.size(); ++i) {
        EXPECT_EQ(o.sent[1 + i], ch0[i]) << i;
    }
    EXPECT_EQ(o.sent[1 + 15 * 9 + 1], "CF 00");
    EXPECT_EQ(o.sent.back(), "BF 5D 00");
    // The free list hands out voice 11 first.
    EXPECT_EQ(fresh.free_head, 11);
    EXPECT_EQ(fresh.active_head, OZ_GMIDI_NONE);
    EXPECT_EQ(fresh.channels[3].voice_limit, 1);
    EXPECT_EQ(fresh.channels[3].priority, 0);
}

TEST_F(GmidiDriverTest, InitialisationWithoutOutputSetsUpTheBook)
{
    OzGmidiDriver fresh;
    EXPECT_EQ(oz_gmidi_driver_init(&fresh, nullptr, nullptr), 0);
    EXPECT_EQ(fresh.free_head, 11);
    EXPECT_EQ(fresh.channels[15].voice_limit, 1);
    EXPECT_EQ(oz_gmidi_driver_init(nullptr, record, &out), -1);
}

TEST_F(GmidiDriverTest, ShutDownSilencesEveryChannel)
{
    EXPECT_EQ(oz_gmidi_driver_deinit(&d), 0);
    // Two messages for each of the sixteen channels: sustain off, then all notes off, so that a
    // held pedal cannot keep notes ringing.
    ASSERT_EQ(out.sent.size(), 32u);
    EXPECT_EQ(out.sent[0], "B0 40 00");
    EXPECT_EQ(out.sent[1], "B0 7B 00");
    EXPECT_EQ(out.sent[31], "BF 7B 00");
}

TEST_F(GmidiDriverTest, VelocitiesAreNarrowed)
{
    const struct {
        int in;
        // Velocities 0 to 127 are squeezed into 17 to 126. Velocity 0 is sent as 17, since a MIDI
        // note-on with velocity 0 would act as a note-off.
        const char* sent;
    } cases[] = {{127, "90 3C 7E"}, {1, "90 3C 11"}, {0, "90 3C 11"}, {64, "90 3C 48"}, {100, "90 3C 66"}};
    for (const auto& c : cases) {
        out = Out{};
        ASSERT_EQ(oz_gmidi_driver_note_on(&d, 0, 60, c.in), 0);
        ASSERT_EQ(out.sent.size(), 1u);
        EXPECT_EQ(out.sent[0], c.sent) << c.in;
        oz_gmidi_driver_note_off(&d, 0, 60);
    }
}

TEST_F(GmidiDriverTest, OnlyFiveControllersPass)
{
    for (int c = 0; c < 128; ++c) {
        out = Out{};
        const int r = oz_gmidi_driver_control_change(&d, 2, c, 33);
        const bool passes = c == 1 || c == 7 || c == 10 || c == 91 || c == 93;
        if (passes) {
            ASSERT_EQ(out.sent.size(), 1u) << c;
            char want[16];
            snprintf(want, sizeof(want), "B2 %02X 21", c);
            EXPECT_EQ(out.sent[0], want);
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_TRUE(out.sent.empty()) << c;
            // The result tells the cases apart: a controller passed on gives 0, while 17 and 18
            // are kept as the channel's voice limit and priority and give back the value. Others
            // are ignored and give their own number.
            EXPECT_EQ(r, c == 17 || c == 18 ? 33 : c) << c;
        }
    }
    EXPECT_EQ(d.channels[2].voice_limit, 33);
    EXPECT_EQ(d.channels[2].priority, 33);
}

TEST_F(GmidiDriverTest, ProgramAndBendMessages)
{
    EXPECT_EQ(oz_gmidi_driver_program_change(&d, 5, 73), 0);
    // The bend goes out as two seven-bit halves, low half first: 0x2345 = 9029 = 70 x 128 + 69, so
    // the bytes are 45 and 46 in hex.
    EXPECT_EQ(oz_gmidi_driver_pitch_bend(&d, 5, 0x2345), 0);
    EXPECT_EQ(oz_gmidi_driver_pitch_bend(&d, 15, 16383), 0);
    EXPECT_EQ(out.sent, (std::vector<std::string>{"C5 49", "E5 45 46", "EF 7F 7F"}));
    EXPECT_EQ(oz_gmidi_driver_program_change(&d, 16, 1), -1);
    EXPECT_EQ(oz_gmidi_driver_pitch_bend(nullptr, 0, 1), -1);
    EXPECT_EQ(oz_gmidi_driver_note_on(&d, 16, 60, 1), -1);
    EXPECT_EQ(oz_gmidi_driver_control_change(&d, -1, 7, 1), -1);
    EXPECT_EQ(out.sent.size(), 3u);
}

TEST_F(GmidiDriverTest, ThirteenthNoteStealsTheOldestAfterItsNoteOff)
{
    fill_twelve();
    ASSERT_EQ(oz_gmidi_driver_note_on(&d, 12, 70, 127), 0);
    // The note-off for the stolen note 40 (0x28) has to go out before the new note-on, so the
    // output never holds more than twelve notes.
    EXPECT_EQ(out.sent, (std::vector<std::string>{"80 28 40", "9C 46 7E"}));
    EXPECT_EQ(d.channels[0].voices, 0);
    EXPECT_EQ(d.channels[12].voices, 1);
    // The oldest is now channel 1's note.
    out = Out{};
    ASSERT_EQ(oz_gmidi_driver_note_on(&d, 12, 71, 127), 0);
    EXPECT_EQ(out.sent[0], "81 29 40");
}

TEST_F(GmidiDriverTest, StealingFavoursChannelsOverTheirLimitThenLowerPriority)
{
    // Channel 0 may hold two voices and holds three; everyone else holds one.
    oz_gmidi_driver_control_change(&d, 0, 17, 2);
    for (int i = 0; i < 3; ++i) {
        oz_gmidi_driver_note_on(&d, 0, 50 + i, 100);
    }
    for (int i = 1; i < 10; ++i) {
        oz_gmidi_driver_note_on(&d, i, 60 + i, 100);
    }
    EXPECT_EQ(d.channels[0].over_limit, 1);
    out = Out{};
    ASSERT_EQ(oz_gmidi_driver_note_on(&d, 5, 90, 100), 0);
    EXPECT_EQ(out.sent[0], "80 32 40");  // channel 0's oldest, not channel 1's

    // A higher priority on the new note's channel lets it cut a lower one only.
    SetUp();
    oz_gmidi_driver_control_change(&d, 3, 18, 5);
    // Limits of twelve keep channels 4 to 6 from going over, so only priority and age decide.
    for (int ch = 4; ch <= 6; ++ch) {
        oz_gmidi_driver_control_change(&d, ch, 17, 12);
    }
    for (int i = 0; i < 12; ++i) {
        // Voice 0 goes to channel 3 and the rest go round channels 5, 6 and 4. The second oldest
        // is therefore note 41 (0x29) on channel 5, the one expected to be cut.
        oz_gmidi_driver_note_on(&d, i == 0 ? 3 : (i % 3) + 4, 40 + i, 100);
    }
    out = Out{};
    ASSERT_EQ(oz_gmidi_driver_note_on(&d, 4, 90, 100), 0);
    // Channel 3's voice is the oldest but of higher priority than channel 4.
    EXPECT_EQ(out.sent[0], "85 29 40");
}

TEST_F(GmidiDriverTest, NoVictimOrAFailedStealDropsTheNote)
{
    oz_gmidi_driver_control_change(&d, 1, 17, 12);
    for (int i = 0; i < 12; ++i) {
        oz_gmidi_driver_note_on(&d, 1, 40 + i, 100);
    }
    // Priority belongs to the channel, so raising it now also protects the notes already sounding.
    oz_gmidi_driver_control_change(&d, 1, 18, 9);  // every voice outranks channel 2
    out = Out{};
    EXPECT_EQ(oz_gmidi_driver_note_on(&d, 2, 90, 100), -1);
    EXPECT_TRUE(out.sent.empty());

    SetUp();
    fill_twelve();
    // A steal tries its note-off ten times. If all ten are refused, the new note is dropped and
    // the old voice stays in the book. With nine refusals the tenth try succeeds and the note-on
    // is the eleventh call.
    out.fail = 10;
    EXPECT_EQ(oz_gmidi_driver_note_on(&d, 12, 90, 100), -1);
    EXPECT_EQ(out.calls, 10);
    EXPECT_EQ(d.channels[0].voices, 1);
    EXPECT_EQ(d.channels[12].voices, 0);
    out = Out{};
    out.fail = 9;
    EXPECT_EQ(oz_gmidi_driver_note_on(&d, 12, 90, 100), 0);
    EXPECT_EQ(out.calls, 11);
    EXPECT_EQ(out.sent, (std::vector<std::string>{"80 28 40", "9C 5A 66"}));
}

TEST_F(GmidiDriverTest, NoteOffOfASilentNoteSendsNothing)
{
    oz_gmidi_driver_note_on(&d, 0, 60, 100);
    out = Out{};
    EXPECT_EQ(oz_gmidi_driver_note_off(&d, 0, 61), 0);
    EXPECT_EQ(oz_gmidi_driver_note_off(&d, 1, 60), 0);
    EXPECT_TRUE(out.sent.empty());
    EXPECT_EQ(oz_gmidi_driver_note_off(&d, 0, 60), 0);
    EXPECT_EQ(out.sent, (std::vector<std::string>{"80 3C 40"}));
    // The voice has already left the active list, so a repeated note-off finds nothing and sends
    // nothing.
    EXPECT_EQ(oz_gmidi_driver_note_off(&d, 0, 60), 0);
    EXPECT_EQ(out.sent.size(), 1u);
    EXPECT_EQ(d.free_head, 11);  // the voice went back to the head of the free list
}

TEST_F(GmidiDriverTest, NoteOffRetriesUpToNineTimes)
{
    const struct {
        int fail;
        int result;
        int calls;
    } cases[] = {{0, 0, 1}, {8, 0, 9}, {9, -1, 9}};
    for (const auto& c : cases) {
        SetUp();
        oz_gmidi_driver_note_on(&d, 4, 60, 100);
        out = Out{};
        out.fail = c.fail;
        EXPECT_EQ(oz_gmidi_driver_note_off(&d, 4, 60), c.result) << c.fail;
        EXPECT_EQ(out.calls, c.calls) << c.fail;
        EXPECT_EQ(d.channels[4].voices, c.result == 0 ? 0 : 1);
    }
    // The owed note-off goes out with the next note-off of any note.
    out = Out{};
    EXPECT_EQ(oz_gmidi_driver_note_off(&d, 9, 1), 0);
    EXPECT_EQ(out.sent, (std::vector<std::string>{"84 3C 40"}));
    EXPECT_EQ(d.channels[4].voices, 0);
}

TEST_F(GmidiDriverTest, AnOwedVoiceNoLongerLeavesTheRequestedNoteHanging)
{
    oz_gmidi_driver_note_on(&d, 0, 60, 100);
    oz_gmidi_driver_note_on(&d, 1, 62, 100);
    out.fail = 9;
    ASSERT_EQ(oz_gmidi_driver_note_off(&d, 1, 62), -1);  // the newest voice now owes
    out = Out{};
    EXPECT_EQ(oz_gmidi_driver_note_off(&d, 0, 60), 0);
    // The owed note-off goes first, but the requested note must follow in the same call.
    EXPECT_EQ(out.sent, (std::vector<std::string>{"81 3E 40", "80 3C 40"}));
    EXPECT_EQ(d.channels[0].voices, 0);
    EXPECT_EQ(d.channels[1].voices, 0);
    EXPECT_EQ(d.active_head, OZ_GMIDI_NONE);

    // An owed voice that still fails stays owed; the requested note is released anyway.
    SetUp();
    oz_gmidi_driver_note_on(&d, 0, 60, 100);
    oz_gmidi_driver_note_on(&d, 1, 62, 100);
    out.fail = 9;
    oz_gmidi_driver_note_off(&d, 1, 62);
    out = Out{};
    // Nine refusals are just enough to use up the owed voice's tries, so the requested note's
    // message gets through. The result is 0 because it reports on the requested note, not the owed
    // one.
    out.fail = 9;
    EXPECT_EQ(oz_gmidi_driver_note_off(&d, 0, 60), 0);
    EXPECT_EQ(out.sent, (std::vector<std::string>{"80 3C 40"}));
    EXPECT_EQ(d.channels[1].voices, 1);
    EXPECT_EQ(d.channels[0].voices, 0);
}

}  // namespace

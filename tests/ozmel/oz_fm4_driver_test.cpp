// The FM4 voice driver against a recording write function: the register log of an
// initialisation and of a note, voice taking and stealing, percussion notes, pitch
// and level calculations, the patch message and the voice countdown.
#include "ozmel/oz_fm4_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Log {
    std::vector<std::pair<int, int>> writes;
    // Register numbers carry the array in bit 8, so 0x0B0 and 0x1B0 are the same register in
    // arrays 0 and 1.
    static void write(void* user, uint16_t reg, uint8_t value)
    {
        static_cast<Log*>(user)->writes.push_back({reg, value});
    }
};

// Each write becomes "RRR=VV " with the space kept after the last one too, so expected strings
// must end in a space. An empty log gives an empty string.
std::string text(const std::vector<std::pair<int, int>>& w)
{
    std::string s;
    char b[32];
    for (const auto& p : w) {
        std::snprintf(b, sizeof(b), "%03X=%02X ", p.first, p.second);
        s += b;
    }
    return s;
}

class Fm4DriverTest : public ::testing::Test {
protected:
    // Some tests call this once per case to get an untouched driver. The log is not cleared, so
    // initialisation's own writes stay in it until take() removes them; a test that compares
    // writes has to call take() first.
    void SetUp() override
    {
        d.reset(new OzFm4Driver{});
        oz_fm4_driver_init(d.get(), Log::write, &log);
    }
    // The writes since the last call.
    std::string take()
    {
        std::string s = text(log.writes);
        log.writes.clear();
        return s;
    }
    // Reads the driver's shadow copy rather than the log, so it gives the present value however
    // many writes led to it. For example, 0x1B0 is shadow[1][0xB0].
    uint8_t reg(int r) const { return d->shadow[r >> 8][r & 0xFF]; }
    // A voice sounds through the same channel of both arrays, so it counts as keyed only when the
    // key bit 0x20 is set in both; a half-keyed voice gives false.
    bool keyed(int voice) const { return (reg(0xB0 + voice) & 0x20) != 0 && (reg(0x1B0 + voice) & 0x20) != 0; }
    std::unique_ptr<OzFm4Driver> d;
    Log log;
};

TEST_F(Fm4DriverTest, InitialisationWritesOnlyWhatDiffersFromZero)
{
    EXPECT_EQ(take(), "008=40 105=01 ");
    for (const OzFm4Channel& ch : d->channels) {
        EXPECT_EQ(ch.priority, 0);
        EXPECT_EQ(ch.limit, 1);
        EXPECT_EQ(ch.program, 0);
        EXPECT_EQ(ch.volume, 127);
        EXPECT_EQ(ch.pan, 64);
        EXPECT_EQ(ch.bend, 8192);
    }
    EXPECT_EQ(d->active_head, OZ_FM4_NONE);
    EXPECT_EQ(0, std::memcmp(d->tones, oz_fm4_default_tones, sizeof(d->tones)));
    // Shut-down clears what was set.
    oz_fm4_driver_deinit(d.get());
    // 0x105 goes before 0x008 because the walk follows the low byte: 05 in array 1 comes ahead of
    // 08 in array 0. Registers already at zero are not written.
    EXPECT_EQ(take(), "105=00 008=00 ");  // register by register, array 0 then 1
}

TEST_F(Fm4DriverTest, NoteOnProgramsBothArraysInOrder)
{
    // Drops the two writes of initialisation so that the next log holds the note alone.
    take();
    EXPECT_EQ(oz_fm4_driver_note_on(d.get(), 0, 69, 127), 0);
    // Program 0, note 69 (f-number 289, block 4), velocity 127: carrier levels 63,
    // modulator levels 48 (bank 0) and 51 (bank 1).
    EXPECT_EQ(take(),
              "040=3F 043=3F 020=12 040=BF 060=FF 080=32 0E0=30 023=12 043=BF 063=B1 083=75 0E3=F8 0C0=2E "
              "140=3F 143=3F 120=12 140=BF 160=FF 180=32 1E0=30 123=12 143=BF 163=B1 183=75 1E3=F8 1C0=1C "
              "0A0=21 0B0=11 1A0=21 1B0=11 "
              "040=8F 043=80 140=8C 143=80 "
              "0B0=31 1B0=31 ");
    // The same note again on the next voice writes only what changed there.
    EXPECT_EQ(oz_fm4_driver_note_off(d.get(), 0, 69), 1);
    // Only the key bit goes, turning 31 into 11. The pitch stays in place, so the release fades at
    // the note's own pitch.
    EXPECT_EQ(take(), "0B0=11 1B0=11 ");
}

TEST_F(Fm4DriverTest, ControllersWriteOnlyChanges)
{
    oz_fm4_driver_note_on(d.get(), 0, 69, 127);
    take();
    oz_fm4_driver_control_change(d.get(), 0, 7, 127);  // already so
    EXPECT_EQ(take(), "");
    // The carrier's index into the attenuation table is (63 + 1) x 64 >> 7 = 32. Its entry 48
    // gives register level 63 - 48 = 0x0F, and the key-scale bits make that 8F.
    oz_fm4_driver_control_change(d.get(), 0, 7, 64);
    // Carrier level 63 at volume 64: attenuation[32] = 48; the FM modulators stay.
    EXPECT_EQ(take(), "043=8F 143=8F ");
    oz_fm4_driver_control_change(d.get(), 0, 7, 64);
    EXPECT_EQ(take(), "");
    oz_fm4_driver_control_change(d.get(), 0, 7, 0);
    EXPECT_EQ(take(), "043=BF 143=BF ");  // volume 0: register level 63
    EXPECT_EQ(d->channels[0].volume, 0);
    // Pan, voice limit and priority are only stored, and out-of-range values are clamped: 200
    // becomes 127 and -5 becomes 0. Pan writes nothing to the chip.
    oz_fm4_driver_control_change(d.get(), 0, 10, 200);
    oz_fm4_driver_control_change(d.get(), 0, 17, 3);
    oz_fm4_driver_control_change(d.get(), 0, 18, -5);
    oz_fm4_driver_control_change(d.get(), 0, 64, 127);  // sustain: the engine's
    EXPECT_EQ(take(), "");
    EXPECT_EQ(d->channels[0].pan, 127);
    EXPECT_EQ(d->channels[0].limit, 3);
    EXPECT_EQ(d->channels[0].priority, 0);
}

TEST_F(Fm4DriverTest, VolumeZeroSilencesTheCarrier)
{
    // The volume is set while no voice sounds, so this checks that a later note-on applies the
    // channel's stored volume.
    oz_fm4_driver_control_change(d.get(), 2, 7, 0);
    const int v = oz_fm4_driver_note_on(d.get(), 2, 60, 127);
    ASSERT_EQ(v, 0);
    EXPECT_EQ(reg(0x43) & 0x3F, 63);
    EXPECT_EQ(reg(0x143) & 0x3F, 63);
    EXPECT_EQ(reg(0x43) & 0xC0, 0x80);  // key-scale bits kept
}

TEST_F(Fm4DriverTest, AdditiveTonesLevelBothOperatorsByVolume)
{
    // Program 16 (an organ) is additive in both banks.
    ASSERT_EQ(OzFm4_ToneField(oz_fm4_default_tones + 16 * OZ_FM4_TONE_BYTES, OZ_FM4_CONNECTION), 1u);
    oz_fm4_driver_program_change(d.get(), 0, 16);
    oz_fm4_driver_note_on(d.get(), 0, 60, 127);
    const OzFm4VoiceTone t = d->voices[0].tones[0];
    EXPECT_EQ(t.additive, 1);
    // In an additive tone both operators are heard, so volume scales the modulator as well as the
    // carrier. At volume 127 the index equals the level itself: level 40 gives 41 x 127 >> 7 = 40.
    // At volume 0 the index is 0 for any level.
    EXPECT_EQ(reg(0x40) & 0x3F, 63 - oz_fm4_attenuation[((t.modulator + 1) * 127) >> 7]);
    oz_fm4_driver_control_change(d.get(), 0, 7, 0);
    EXPECT_EQ(reg(0x40) & 0x3F, 63);
    EXPECT_EQ(reg(0x43) & 0x3F, 63);
}

TEST_F(Fm4DriverTest, VoicesComeFreedLongestAgoFirst)
{
    EXPECT_EQ(oz_fm4_driver_note_on(d.get(), 0, 60, 100), 0);
    EXPECT_EQ(oz_fm4_driver_note_on(d.get(), 1, 61, 100), 1);
    // The result is the number of voices released, so repeating a note-off, or naming a note that
    // is not sounding, gives 0.
    EXPECT_EQ(oz_fm4_driver_note_off(d.get(), 0, 60), 1);
    EXPECT_EQ(oz_fm4_driver_note_off(d.get(), 0, 60), 0);
    EXPECT_EQ(oz_fm4_driver_note_off(d.get(), 1, 99), 0);
    EXPECT_EQ(oz_fm4_driver_note_off(d.get(), 1, 61), 1);
    EXPECT_FALSE(keyed(0));
    std::vector<int> order;
    for (int i = 0; i < 9; ++i) {
        order.push_back(oz_fm4_driver_note_on(d.get(), i, 40 + i, 100));
    }
    // Freed voices join the end of the free list. The seven voices not yet used go first, then 0
    // and 1 in the order they were released, which gives a fading note the longest time before its
    // voice is taken again.
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 0, 1}));
    EXPECT_EQ(d->channels[0].active, 1);
    EXPECT_EQ(d->channels[0].over, 0);
}

// Nine voices sounding; which one a tenth note takes.
TEST_F(Fm4DriverTest, StealingPicksTheOldestOfTheWeakest)
{
    // A priority_channel of -1 leaves all priorities at 0, and a stolen of -1 means that the new
    // note must be dropped. New notes avoid channel 9, whose notes are percussion.
    struct Case {
        const char* what;
        std::vector<int> channels;  // channel of voices 0-8, in order of their notes
        int priority_channel, priority;
        int new_channel;
        int stolen;
    } cases[] = {
        {"oldest voice", {0, 1, 2, 3, 4, 5, 6, 7, 8}, -1, 0, 10, 0},
        // Channel 1 holds two voices, one over its limit: its older voice goes first.
        {"over the limit", {0, 1, 2, 1, 3, 4, 5, 6, 7}, -1, 0, 10, 1},
        // A note on the over-limit channel itself takes that channel's oldest voice.
        {"own channel over", {0, 1, 2, 1, 3, 4, 5, 6, 7}, -1, 0, 1, 1},
        // The oldest voice's channel outranks the new note's: the next oldest goes.
        {"priority", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 5, 10, 1},
        // Every sounding channel outranks the new note's: the note is dropped.
        {"dropped", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 5, 10, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        // With room for nine voices channel 0 is never over its limit, so the "dropped" case is
        // decided by priority alone.
        oz_fm4_driver_control_change(d.get(), 0, 17, 9);  // channel 0 may hold all nine
        if (c.priority_channel >= 0) {
            oz_fm4_driver_control_change(d.get(), c.priority_channel, 18, c.priority);
        }
        for (int i = 0; i < 9; ++i) {
            // A fresh driver hands out voices 0 to 8 in order, so voice number and age agree and
            // "stolen" can be read as either. The check stops the case if that ever changes.
            ASSERT_EQ(oz_fm4_driver_note_on(d.get(), c.channels[(size_t)i], 50 + i, 100), i) << c.what;
        }
        const int stolen_channel = c.stolen >= 0 ? c.channels[(size_t)c.stolen] : -1;
        // Taken before the steal, because the tenth note changes the count that is compared below.
        const int before = stolen_channel >= 0 ? d->channels[stolen_channel].active : 0;
        EXPECT_EQ(oz_fm4_driver_note_on(d.get(), c.new_channel, 90, 100), c.stolen) << c.what;
        if (c.stolen < 0) {
            continue;
        }
        EXPECT_EQ(d->voices[c.stolen].channel, (uint32_t)c.new_channel) << c.what;
        EXPECT_EQ(d->voices[c.stolen].note, 90u) << c.what;
        EXPECT_TRUE(keyed(c.stolen)) << c.what;
        // The stolen note is gone; the channels' counts follow.
        EXPECT_EQ(oz_fm4_driver_note_off(d.get(), stolen_channel, 50 + c.stolen), 0) << c.what;
        // When a channel steals from itself it loses one voice and gains one, so its count does
        // not drop and these checks do not apply.
        if (stolen_channel != c.new_channel) {
            EXPECT_EQ(d->channels[stolen_channel].active, before - 1) << c.what;
            EXPECT_EQ(d->channels[stolen_channel].over, 0) << c.what;
        }
    }
}

// On channel 9 the note number selects the program, and the note also sets the channel's bend. For
// note 41 the bend is 6656, which is 1536 below centre; at 512 for each semitone that is three
// semitones.
TEST_F(Fm4DriverTest, PercussionNotesPickTonesAndPitches)
{
    struct Case {
        int note;
        int program;
        int bend;
        bool sounds;
        int a0, b0;  // pitch registers (without the key bit)
    } cases[] = {
        {59, 383, 8192, false, 0x44, 0x0D},  // no tone: taken, silent
        {36, 129, 8192, true, 0x58, 0x05},
        {41, 134, 6656, true, 0x82, 0x05},  // three semitones down
        {35, 128, 8192, true, 0x44, 0x05},
    };
    for (const Case& c : cases) {
        SetUp();
        oz_fm4_driver_pitch_bend(d.get(), 9, 0);  // ignored on the percussion channel
        EXPECT_EQ(d->channels[9].bend, 8192);
        const int v = oz_fm4_driver_note_on(d.get(), 9, c.note, 127);
        // Even a note with no tone takes voice 0, although it is never keyed.
        EXPECT_EQ(v, 0) << c.note;
        EXPECT_EQ(d->channels[9].program, c.program) << c.note;
        EXPECT_EQ(d->channels[9].bend, c.bend) << c.note;
        EXPECT_EQ(keyed(0), c.sounds) << c.note;
        EXPECT_EQ(reg(0xA0), c.a0) << c.note;
        EXPECT_EQ(reg(0xB0) & 0x1F, c.b0) << c.note;
        // Program 383 lies beyond the tone table, so indexing the table with it would read past
        // the end; the silent tone stands for it instead.
        const uint8_t* tone = c.program < OZ_FM4_TONES ? oz_fm4_default_tones + c.program * OZ_FM4_TONE_BYTES : silentTone;
        EXPECT_EQ(reg(0x20), tone[0]) << c.note;
        EXPECT_EQ(reg(0x23), tone[5]) << c.note;
        EXPECT_EQ(reg(0xC0), tone[10] | 0x20) << c.note;
        if (!c.sounds) {
            EXPECT_EQ(reg(0x43), 0x3F) << c.note;  // never levelled
            EXPECT_EQ(d->voices[0].tones[0].duration, -1);
        }
    }
}

TEST_F(Fm4DriverTest, PitchFollowsNoteAndBend)
{
    // a0 holds the low eight bits of the f-number; b0 holds its top two bits with the block above
    // them. So 0x11 and 0x09 mean f-number 0x111 = 273 in block 2. The offset is half the distance
    // of the bend from 8192, with 256 to a semitone: bend 8292 gives 50, and 50 / 16 is three
    // whole sixteenths.
    struct Case {
        int note, bend;
        int a0, b0;
    } cases[] = {
        {69, 8192, 0x21, 0x11},   // f-number 289, block 4
        {60, 0, 0x11, 0x09},      // offset -4096: 16 semitones down
        {60, 16383, 0xB0, 0x11},  // offset 4095: just under 16 up
        {60, 8292, 0x5C, 0x0D},   // offset 50: three sixteenths
        {0, 0, 0x02, 0x01},       // clamped to the lowest row
        {127, 16383, 0x98, 0x1D},  // clamped to note 127, row 127
    };
    for (const Case& c : cases) {
        SetUp();
        // Sent before the note, so the note-on has to pick up the bend stored for its channel.
        oz_fm4_driver_pitch_bend(d.get(), 3, c.bend);
        ASSERT_EQ(oz_fm4_driver_note_on(d.get(), 3, c.note, 100), 0);
        EXPECT_EQ(reg(0xA0), c.a0) << c.note << " " << c.bend;
        EXPECT_EQ(reg(0xB0), c.b0 | 0x20) << c.note << " " << c.bend;
        EXPECT_EQ(reg(0x1A0), c.a0);
        EXPECT_EQ(reg(0x1B0), c.b0 | 0x20);
    }
    // Bending re-pitches the sounding voice, its key kept on.
    SetUp();
    oz_fm4_driver_note_on(d.get(), 3, 69, 100);
    // Bend 0 is an offset of -4096, or 16 semitones, so note 69 sounds as note 53. Its f-number
    // 0x1CB puts CB in A0 and 1 plus block 2 shifted left by two, 0x09, in B0.
    oz_fm4_driver_pitch_bend(d.get(), 3, 0);
    EXPECT_EQ(reg(0xA0), 0xCB);  // note 46: f-number 459, block 2
    EXPECT_EQ(reg(0xB0), 0x20 | 0x09);
    oz_fm4_driver_pitch_bend(d.get(), 3, 20000);
    EXPECT_EQ(d->channels[3].bend, 16383);
    // The pitch is worked out again from the note each time, so returning to centre restores
    // exactly the first register values.
    oz_fm4_driver_pitch_bend(d.get(), 3, 8192);
    EXPECT_EQ(reg(0xA0), 0x21);
    EXPECT_EQ(reg(0xB0), 0x31);
}

TEST_F(Fm4DriverTest, ProgramsClampAndApplyToLaterNotes)
{
    // Program changes reach only 0 to 127. The percussion programs from 128 up are selected by
    // notes on channel 9.
    oz_fm4_driver_program_change(d.get(), 4, 300);
    EXPECT_EQ(d->channels[4].program, 127);
    oz_fm4_driver_program_change(d.get(), 4, -3);
    EXPECT_EQ(d->channels[4].program, 0);
    oz_fm4_driver_program_change(d.get(), 4, 40);
    oz_fm4_driver_note_on(d.get(), 4, 60, 100);
    EXPECT_EQ(reg(0x20), oz_fm4_default_tones[40 * OZ_FM4_TONE_BYTES]);
    // The default table holds all of bank 0's tones and then bank 1's, so bank 1's row for program
    // 40 is OZ_FM4_TONES rows further on.
    EXPECT_EQ(reg(0x120), oz_fm4_default_tones[(OZ_FM4_TONES + 40) * OZ_FM4_TONE_BYTES]);
    // Out-of-range channels and a null driver do nothing.
    take();
    oz_fm4_driver_program_change(d.get(), 16, 3);
    EXPECT_EQ(oz_fm4_driver_note_on(d.get(), 16, 60, 100), -1);
    EXPECT_EQ(oz_fm4_driver_note_on(d.get(), -1, 60, 100), -1);
    EXPECT_EQ(oz_fm4_driver_note_off(d.get(), 16, 60), 0);
    oz_fm4_driver_control_change(d.get(), 16, 7, 0);
    oz_fm4_driver_pitch_bend(d.get(), 16, 0);
    EXPECT_EQ(oz_fm4_driver_note_on(nullptr, 0, 60, 100), -1);
    EXPECT_EQ(take(), "");
}

// The velocity level is twice the attenuation entry at velocity >> 1. At 127 that is 63 x 2 = 126:
// the modulator gets (7 x 126 >> 6) + 35 = 48, and the carrier (32 x 126 >> 6) + 14 = 77, held to
// the limit of 63. At velocity 1 the index is 0, leaving only the base levels 14 and 35.
TEST_F(Fm4DriverTest, VelocitySetsTheLevels)
{
    struct Case {
        int velocity;
        int carrier, modulator;  // program 0, bank 0
    } cases[] = {
        {127, 63, 48},  // velocity level 126
        {64, 62, 45},   // attenuation[32] x 2 = 96: (32 x 96 >> 6) + 14, (7 x 96 >> 6) + 35
        {1, 14, 35},    // velocity level 0
        {200, 63, 48},  // clamped
    };
    for (const Case& c : cases) {
        SetUp();
        oz_fm4_driver_note_on(d.get(), 0, 60, c.velocity);
        EXPECT_EQ(d->voices[0].tones[0].carrier, c.carrier) << c.velocity;
        EXPECT_EQ(d->voices[0].tones[0].modulator, c.modulator) << c.velocity;
        EXPECT_EQ(d->voices[0].tones[0].duration, 0x23 * 4 - 1);
        EXPECT_EQ(reg(0x40) & 0x3F, 63 - c.modulator) << c.velocity;
    }
}

// Builds a patch message: a five-byte head, each data byte as two nibbles with the high one first,
// then 0xF7. 0x42 travels as 04 02. Data beyond the given bytes is zero. Thirty data bytes make 5
// + 60 + 1 = 66 bytes.
std::vector<uint8_t> patch(int flags, int program, const std::vector<uint8_t>& bytes, int data_bytes = 30)
{
    std::vector<uint8_t> m = {0xF0, 0x7D, 0x02, (uint8_t)flags, (uint8_t)program};
    for (int i = 0; i < data_bytes; ++i) {
        const uint8_t b = i < (int)bytes.size() ? bytes[(size_t)i] : 0;
        m.push_back((uint8_t)(b >> 4));
        m.push_back((uint8_t)(b & 15));
    }
    m.push_back(0xF7);
    return m;
}

TEST_F(Fm4DriverTest, PatchMessagesInstallTones)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A tone takes its first eleven bytes from the start of the data and its twelfth from data
    // byte 29. The 0xEE filler marks the bytes between, so one copied by mistake would break the
    // comparison; data byte 11, here 12, is skipped as well.
    bytes.resize(30, 0xEE);
    bytes[29] = 0x42;
    const uint8_t expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x42};
    // Flag bit 0 says that the program is a percussion note, which is looked up to find its tone,
    // and bit 1 selects bank 1. Flags 3 with note 85 therefore land in bank 1, tone 166.
    struct Case {
        int flags, program;
        int bank, tone;
    } cases[] = {
        {0, 5, 0, 5},
        {2, 5, 1, 5},
        {1, 36, 0, 129},  // percussion note 36
        {3, 85, 1, 166},
        {0, 166, 0, 166},
        {0xFC, 7, 0, 7},  // other flag bits ignored
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint8_t> m = patch(c.flags, c.program, bytes);
        ASSERT_EQ(m.size(), 66u);
        EXPECT_EQ(oz_fm4_driver_apply_patch_sysex(d.get(), m.data(), (int)m.size()), 1) << c.program;
        EXPECT_EQ(0, std::memcmp(d->tones[c.bank][c.tone], expected, 12)) << c.program;
        EXPECT_EQ(0, std::memcmp(d->tones[1 - c.bank][c.tone],
                                 oz_fm4_default_tones + ((1 - c.bank) * OZ_FM4_TONES + c.tone) * OZ_FM4_TONE_BYTES, 12));
    }
    std::vector<uint8_t> longest = patch(0, 9, bytes, 128);
    EXPECT_EQ(longest.size(), 262u);
    EXPECT_EQ(oz_fm4_driver_apply_patch_sysex(d.get(), longest.data(), (int)longest.size()), 1);
}

TEST_F(Fm4DriverTest, PatchMessagesAreCheckedWhole)
{
    // Most cases below are this message with one thing spoiled, so a refusal can come only from
    // that change. The accepted lengths run from 66 to 262 bytes.
    std::vector<uint8_t> good = patch(0, 5, {});
    struct Case {
        const char* what;
        std::vector<uint8_t> m;
    } cases[] = {
        {"too short", patch(0, 5, {}, 29)},
        {"too long", patch(0, 5, {}, 129)},
        {"odd length", [&] { auto m = good; m.insert(m.begin() + 5, 0); return m; }()},
        {"no start", [&] { auto m = good; m[0] = 0xF1; return m; }()},
        {"other maker", [&] { auto m = good; m[1] = 0x41; return m; }()},
        {"other message", [&] { auto m = good; m[2] = 0x01; return m; }()},
        {"no end", [&] { auto m = good; m.back() = 0x00; return m; }()},
        {"nibble above 15", [&] { auto m = good; m[7] = 0x10; return m; }()},
        {"program 167", patch(0, 167, {})},
        {"percussion note without tone", patch(1, 59, {})},
        {"percussion note 128", patch(1, 128, {})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oz_fm4_driver_apply_patch_sysex(d.get(), c.m.data(), (int)c.m.size()), 0) << c.what;
    }
    EXPECT_EQ(oz_fm4_driver_apply_patch_sysex(d.get(), nullptr, 66), 0);
    EXPECT_EQ(oz_fm4_driver_apply_patch_sysex(d.get(), good.data(), (int)good.size() - 2), 0);
    // Checked once after all the refusals: the driver is shared by the whole loop, so a single
    // tone byte written before a message was rejected would show here.
    EXPECT_EQ(0, std::memcmp(d->tones, oz_fm4_default_tones, sizeof(d->tones)));
    EXPECT_EQ(oz_fm4_driver_apply_patch_sysex(d.get(), good.data(), (int)good.size()), 1);
}

TEST_F(Fm4DriverTest, TheCountdownReleasesItsNote)
{
    oz_fm4_driver_note_on(d.get(), 0, 60, 100);  // program 0: byte 11 = 0x23 in both banks
    // Byte 11 of the tone gives 35 x 4 - 1 = 139 ticks. The key must still be on after 138 and go
    // off with the next one.
    const int ticks = 0x23 * 4 - 1;
    for (int i = 0; i < ticks - 1; ++i) {
        oz_fm4_driver_tick_voice(d.get(), 0);
    }
    EXPECT_TRUE(keyed(0));
    oz_fm4_driver_tick_voice(d.get(), 0);
    EXPECT_FALSE(keyed(0));
    EXPECT_EQ(d->channels[0].active, 0);
    // An idle voice has nothing to count down and releases nothing.
    oz_fm4_driver_note_on(d.get(), 0, 0, 100);  // takes voice 1
    oz_fm4_driver_tick_voice(d.get(), 0);
    oz_fm4_driver_tick_voice(d.get(), 5);
    oz_fm4_driver_tick_voice(d.get(), 9);
    EXPECT_TRUE(keyed(1));
}

}  // namespace

// The FM4 back end through its slots: creation, open and close, rendering a note into
// float samples on the right sides, the overflow reset keeping the channels' programs,
// the drain pausing for the chip's write queue, and the Dorvik dialect's tones.
#include "ozmel/oz_fm4_backend.h"
#include "ozmel/vek_midi_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LogLines {
    std::vector<std::string> lines;
    // The user pointer must be the LogLines itself, as open() passes it. The level goes in front
    // of the text, so a level 2 message "x" is stored as "2 x", the form the overflow test
    // compares.
    static void log(void* user, int level, const char* text)
    {
        static_cast<LogLines*>(user)->lines.push_back(std::to_string(level) + " " + text);
    }
};

// Holds one back end handle and gives it back through the handle's own release slot, so a test
// that stops early at an ASSERT still frees it. Keep one Owned per handle, because each destructor
// releases the pointer it holds.
struct Owned {
    OzmelMidiBackend* b = nullptr;
    ~Owned()
    {
        if (b != nullptr) {
            b->release(b);
        }
    }
    // Relies on the handle standing at the very start of the OzFm4Backend record. A member placed
    // ahead of it would shift every field the tests read through this cast.
    OzFm4Backend* rec() const { return reinterpret_cast<OzFm4Backend*>(b); }
};

// Root mean square of one side of interleaved stereo: side 0 reads the even samples (left), side 1
// the odd ones (right). The sum is divided by the frame count, so s needs at least one frame. For
// {3, 0, 4, 0}, side 0 gives sqrt((9 + 16) / 2), about 3.54, and side 1 gives 0.
double rms(const std::vector<float>& s, int side)
{
    double sum = 0.0;
    for (size_t i = (size_t)side; i < s.size(); i += 2) {
        sum += (double)s[i] * s[i];
    }
    return std::sqrt(sum / (double)(s.size() / 2));
}

class Fm4BackendTest : public ::testing::Test {
protected:
    // Also called from inside a test to start again with a new back end, which is why it releases
    // the one already held. The log is left as it is.
    void SetUp() override
    {
        if (o.b != nullptr) {
            o.b->release(o.b);
        }
        o.b = ozmel_fm4_opl3_backend_create();
        ASSERT_NE(o.b, nullptr);
    }
    void open() { ASSERT_EQ(o.b->open(o.b, 44100, LogLines::log, &log), 0); }
    // Fills the buffer with 99 first, a value no proper output contains, so a sample the back end
    // fails to write shows up in the zero and range checks. Queued events reach the driver during
    // this call, not when they are posted.
    std::vector<float> render(int frames)
    {
        std::vector<float> out((size_t)frames * 2, 99.0f);
        o.b->render_float(o.b, out.data(), frames);
        return out;
    }
    Owned o;
    LogLines log;
};

TEST_F(Fm4BackendTest, CreationFillsTheNineChannelSlots)
{
    EXPECT_EQ(ozmel_fm4_opl3_backend_available(), 1);
    const OzmelMidiBackend* h = o.b;
    EXPECT_TRUE(h->open && h->close && h->release && h->program_change && h->note_on && h->note_off &&
                h->control_change && h->pitch_bend && h->render_float);
    EXPECT_FALSE(h->load_instrument || h->send_sysex || h->set_part_program || h->load_timbre || h->assign_part ||
                 h->set_timbre_param || h->pitch_bend_raw || h->tick || h->native_pitch_bend || h->query_notes);
    EXPECT_EQ(h->part_channel_count, 0);
    // A rate of 0 is the closed state: open stores the rate it was given and close puts 0 back.
    EXPECT_EQ(o.rec()->rate, 0);
    EXPECT_EQ(o.rec()->dorvik, 0);
}

TEST_F(Fm4BackendTest, RegisteredAsItsKind)
{
    // The registry is shared by the whole process, so the slot is emptied first; otherwise an
    // earlier registration could make the availability check pass.
    VekMidiBackend_Register(VEK_MIDI_BACKEND_FM4_OPL3, nullptr);
    EXPECT_FALSE(VekMidiBackend_Available(VEK_MIDI_BACKEND_FM4_OPL3));
    ozmel_fm4_opl3_backend_register();
    EXPECT_TRUE(VekMidiBackend_Available(VEK_MIDI_BACKEND_FM4_OPL3));
    VekAudioConfig config = {};
    config.midi_backend = VEK_MIDI_BACKEND_FM4_OPL3;
    Owned made;
    made.b = VekMidiBackend_Create(&config);
    ASSERT_NE(made.b, nullptr);
    // Equal render functions show that the registry built the same kind of back end as the direct
    // create call.
    EXPECT_EQ(made.b->render_float, o.b->render_float);
    // Leaves the registry without this kind for whatever runs next. The handle in made is still
    // released afterwards, through its own slot.
    VekMidiBackend_Register(VEK_MIDI_BACKEND_FM4_OPL3, nullptr);
}

TEST_F(Fm4BackendTest, OpenAndClose)
{
    std::vector<float> closed = render(100);
    for (float v : closed) {
        ASSERT_EQ(v, 0.0f);
    }
    // A rate of zero or below is refused before any state changes, so the back end still counts as
    // closed and can be opened properly next.
    EXPECT_EQ(o.b->open(o.b, 0, LogLines::log, &log), -1);
    EXPECT_EQ(o.b->open(o.b, -5, LogLines::log, &log), -1);
    EXPECT_EQ(o.rec()->rate, 0);
    open();
    EXPECT_EQ(o.rec()->rate, 44100);
    // The open's first writes wait in the chip's queue: four-operator mode and 0x08.
    const OzOpl3Chip* chip = &o.rec()->chip;
    EXPECT_EQ(OzOpl3_QueuePendingByIndex(OzOpl3_Queue(chip)), 2u);
    EXPECT_EQ(chip->queue[0].reg, 0x08);
    EXPECT_EQ(chip->queue[0].value, 0x40);
    EXPECT_EQ(chip->queue[1].reg, 0x105);
    EXPECT_EQ(o.b->open(o.b, 22050, LogLines::log, &log), 0);  // already open
    EXPECT_EQ(o.rec()->rate, 44100);
    EXPECT_EQ(o.b->close(o.b), 0);
    EXPECT_EQ(o.rec()->rate, 0);
    // Index [1][5] of the shadow is register 0x105, which open had set; the driver's shut-down
    // returns it to 0.
    EXPECT_EQ(o.rec()->driver.shadow[1][5], 0);  // shut down
    EXPECT_EQ(o.b->close(o.b), 0);
    o.b->note_on(o.b, 0, 60, 100);  // closed: not queued
    EXPECT_EQ(OzMidiQueue_Pending(&o.rec()->queue), 0u);
    // Nothing happens for no buffer or no frames.
    o.b->render_float(o.b, nullptr, 10);
    std::vector<float> none = {5.0f, 5.0f};
    o.b->render_float(o.b, none.data(), 0);
    EXPECT_EQ(none[0], 5.0f);
}

TEST_F(Fm4BackendTest, ANoteSoundsOnBothSidesAndEnds)
{
    open();
    o.b->program_change(o.b, 0, 0);
    o.b->note_on(o.b, 0, 69, 127);
    std::vector<float> on = render(1300);  // three blocks: 512, 512, 276
    EXPECT_GT(rms(on, 0), 0.02);
    EXPECT_GT(rms(on, 1), 0.02);
    for (float v : on) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), 1.0f);
    }
    o.b->note_off(o.b, 0, 69);
    // One second at 44100 Hz lets the release die away completely, so the block after it can be
    // compared with exact zero.
    render(44100);
    std::vector<float> off = render(1000);
    EXPECT_EQ(rms(off, 0), 0.0);
    EXPECT_EQ(rms(off, 1), 0.0);
}

TEST_F(Fm4BackendTest, BankZeroSoundsRightAndBankOneLeft)
{
    open();
    // Program 73's bank 1 tone silenced (neither operator ever attacks): only the
    // right side sounds.
    OzFm4Driver* d = &o.rec()->driver;
    render(1);
    // The tone has to be changed before the note, because a note-on loads the tone's bytes into
    // the chip's registers and later edits would not reach a sounding voice.
    std::memset(d->tones[1][73], 0, OZ_FM4_TONE_BYTES);
    d->tones[1][73][2] = 0xFF;
    d->tones[1][73][7] = 0xFF;
    o.b->program_change(o.b, 0, 73);
    o.b->note_on(o.b, 0, 72, 127);
    std::vector<float> s = render(4000);
    EXPECT_LT(rms(s, 0), 1e-4);
    EXPECT_GT(rms(s, 1), 0.02);
}

// After an overflow the chip and driver start again, and the queue posts the channels'
// last settings ahead of the next event: a new note keeps the program the engine sent.
TEST_F(Fm4BackendTest, AnOverflowResetKeepsTheChannelsPrograms)
{
    open();
    o.b->program_change(o.b, 0, 40);
    o.b->control_change(o.b, 0, 7, 90);
    render(64);
    // Posts one event more than OZ_MIDI_QUEUE_SIZE with no render in between, so nothing drains
    // and the queue must overflow. The flood uses channel 1, leaving channel 0's program and
    // volume as the settings to be recovered.
    for (int i = 0; i < OZ_MIDI_QUEUE_SIZE + 1; ++i) {
        o.b->control_change(o.b, 1, 10, i & 127);
    }
    ASSERT_EQ(log.lines, std::vector<std::string>{"2 midi_fm4_opl3: event queue overflow; resetting synth"});
    EXPECT_EQ(o.rec()->queue.overflow_count.load(), 1u);
    // The overflow is logged and counted while posting, but the reset itself waits for the next
    // render.
    render(64);
    EXPECT_EQ(o.rec()->queue.reset_count.load(), 1u);
    EXPECT_EQ(o.rec()->driver.channels[0].program, 0);  // the driver started again
    o.b->note_on(o.b, 0, 60, 100);
    render(64);
    const OzFm4Driver* d = &o.rec()->driver;
    EXPECT_EQ(d->channels[0].program, 40);
    EXPECT_EQ(d->channels[0].volume, 90);
    EXPECT_EQ(d->shadow[0][0x20], oz_fm4_default_tones[40 * OZ_FM4_TONE_BYTES]);
    EXPECT_EQ(log.lines.size(), 1u);
}

// The chip's queue is a ring of 1024 entries, and the number pending is free_index minus
// apply_index, modulo 1024. For 5 and 69 that is -64, so 960 are pending and 64 free. Equal
// indexes mean empty or full, and only free_pending tells them apart.
TEST_F(Fm4BackendTest, QueueRoomNeedsMoreThanSixtyThreeFreeEntries)
{
    struct Case {
        uint32_t free_index, apply_index;
        uint8_t free_pending;
        bool room;
    } cases[] = {
        {0, 0, 0, true},       // empty
        {960, 0, 0, true},     // 64 free
        {961, 0, 0, false},    // 63 free
        {5, 69, 0, true},      // wrapped: 960 pending
        {6, 69, 0, false},     // wrapped: 961 pending
        {300, 300, 1, false},  // full
        {1023, 0, 0, false},   // one free
    };
    for (const Case& c : cases) {
        OzOpl3QueueView v = {c.free_index, c.apply_index, c.free_pending};
        EXPECT_EQ(OzFm4_QueueHasRoom(v), c.room) << c.free_index << " " << c.apply_index;
    }
}

TEST_F(Fm4BackendTest, DrainingWaitsForTheChipsQueue)
{
    // The two counts sit on either side of the limit: 961 pending leaves 63 entries free and holds
    // the drain back, 960 leaves 64 and lets it run.
    for (int pending : {961, 960}) {
        SetUp();
        open();
        // Fetched anew on each pass, since SetUp released the record that the previous pointer led
        // into.
        OzOpl3Chip* chip = &o.rec()->chip;
        render(8);  // the open's writes are in
        ASSERT_EQ(OzOpl3_QueuePendingByIndex(OzOpl3_Queue(chip)), 0u);
        for (int i = 0; i < pending; ++i) {
            OzOpl3_WriteBuffered(chip, 0x0FF, (uint8_t)i);
        }
        o.b->program_change(o.b, 2, 5);
        o.b->program_change(o.b, 3, 6);
        render(1);
        const bool drained = pending <= 960;
        // Each event is checked before it is handed on; programs write nothing.
        EXPECT_EQ(OzMidiQueue_Pending(&o.rec()->queue), drained ? 0u : 2u) << pending;
        EXPECT_EQ(o.rec()->driver.channels[2].program, drained ? 5 : 0) << pending;
        render(4);  // two writes applied: room again
        EXPECT_EQ(OzMidiQueue_Pending(&o.rec()->queue), 0u) << pending;
        EXPECT_EQ(o.rec()->driver.channels[3].program, 6) << pending;
    }
}

TEST_F(Fm4BackendTest, TheDorvikRecordReplacesThreeTones)
{
    Owned dv;
    dv.b = ozmel_fm4_opl3_dorvik_backend_create();
    ASSERT_NE(dv.b, nullptr);
    EXPECT_EQ(dv.rec()->dorvik, 1);
    ASSERT_EQ(dv.b->open(dv.b, 44100, nullptr, nullptr), 0);
    open();
    const uint8_t t70[12] = {0xa4, 0x96, 0x9d, 0xd9, 0x40, 0xa2, 0x87, 0x9e, 0xe8, 0xc0, 0x0c, 0x00};
    const uint8_t t73[12] = {0xb2, 0x65, 0x6d, 0xe9, 0x10, 0xa2, 0x49, 0x9d, 0xe8, 0xf8, 0x08, 0x00};
    for (int bank = 0; bank < 2; ++bank) {
        EXPECT_EQ(0, std::memcmp(dv.rec()->driver.tones[bank][70], t70, 12));
        EXPECT_EQ(0, std::memcmp(dv.rec()->driver.tones[bank][71], t70, 12));
        EXPECT_EQ(0, std::memcmp(dv.rec()->driver.tones[bank][73], t73, 12));
        // Confirms that the plain back end's tones differ from the replacements; without this the
        // matches above would prove nothing.
        EXPECT_NE(0, std::memcmp(o.rec()->driver.tones[bank][70], t70, 12));
        EXPECT_NE(0, std::memcmp(o.rec()->driver.tones[bank][73], t73, 12));
        for (int p = 0; p < OZ_FM4_TONES; ++p) {
            if (p != 70 && p != 71 && p != 73) {
                EXPECT_EQ(0, std::memcmp(dv.rec()->driver.tones[bank][p], o.rec()->driver.tones[bank][p], 12)) << p;
            }
        }
    }
}

TEST_F(Fm4BackendTest, PatchesGoOnlyToAnOpenFm4BackEnd)
{
    // Flags 0 and program 12 address bank 0, tone 12. The 60 nibbles of 1 pair up into 30 data
    // bytes of 0x11, which is the value read back below, and the whole message is 66 bytes long.
    std::vector<uint8_t> m = {0xF0, 0x7D, 0x02, 0x00, 12};
    for (int i = 0; i < 60; ++i) {
        m.push_back(1);
    }
    m.push_back(0xF7);
    EXPECT_EQ(ozmel_fm4_opl3_backend_apply_patch(o.b, m.data(), (int)m.size()), 0);  // closed
    open();
    EXPECT_EQ(ozmel_fm4_opl3_backend_apply_patch(o.b, m.data(), (int)m.size()), 1);
    EXPECT_EQ(o.rec()->driver.tones[0][12][0], 0x11);
    EXPECT_EQ(ozmel_fm4_opl3_backend_apply_patch(nullptr, m.data(), (int)m.size()), 0);
}

}  // namespace

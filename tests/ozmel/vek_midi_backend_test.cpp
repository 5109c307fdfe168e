// Choosing a back end by kind through the registration table, and a queued back end
// behind the engine: what the synthesiser gets, also after an overflow reset.
#include "ozmel/oz_midi.h"
#include "ozmel/ozmel_backend.h"
#include "ozmel/support/midi_rig.h"
#include "ozmel/support/queue_backend.h"
#include "ozmel/vek_midi_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Shared by the two factory callbacks. The journal is handed to the back ends made by fake_create,
// so it has to outlive them.
struct FactoryLog {
    std::vector<std::string> calls;
    bool available = true;
    OzQueueJournal journal;
};
// The availability callback takes no argument and the other one just the configuration, so both
// find the log here.
FactoryLog* s_factory;

bool fake_available(void)
{
    s_factory->calls.push_back("available");
    return s_factory->available;
}

OzmelMidiBackend* fake_create(const VekAudioConfig* config)
{
    // Logs the kind and the sound font, with "-" for a null path: kind 2 without a font gives
    // "create 2 -".
    s_factory->calls.push_back("create " + std::to_string(config->midi_backend) + " " +
                               (config->soundfont_path ? config->soundfont_path : "-"));
    return OzQueueBackend_Create(&s_factory->journal);
}

const VekMidiBackendFactory k_fake = {fake_available, fake_create};

class BackendChoice : public ::testing::Test {
protected:
    void SetUp() override { s_factory = &log; }
    void TearDown() override
    {
        // The registration table outlives a test. Kinds 1 to 3 are emptied before s_factory is
        // cleared, so that no registered callback is left to follow a null pointer.
        for (uint32_t k = 1; k <= 3; ++k) {
            VekMidiBackend_Register(k, nullptr);
        }
        s_factory = nullptr;
    }
    FactoryLog log;
};

TEST_F(BackendChoice, KindZeroIsAlwaysAvailableAndTheOthersOnlyWhenRegistered)
{
    EXPECT_TRUE(VekMidiBackend_Available(VEK_MIDI_BACKEND_NONE));
    for (uint32_t kind : {1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(VekMidiBackend_Available(kind)) << kind;
    }
    // Kind 0 has no entry to fill and 4 lies past the last kind, so both registrations are
    // refused.
    EXPECT_FALSE(VekMidiBackend_Register(0, &k_fake));
    EXPECT_FALSE(VekMidiBackend_Register(4, &k_fake));
    ASSERT_TRUE(VekMidiBackend_Register(VEK_MIDI_BACKEND_FM4_OPL3, &k_fake));
    EXPECT_TRUE(VekMidiBackend_Available(VEK_MIDI_BACKEND_FM4_OPL3));
    // Availability is asked of the factory on each call and not remembered, so the change shows at
    // once.
    log.available = false;
    EXPECT_FALSE(VekMidiBackend_Available(VEK_MIDI_BACKEND_FM4_OPL3));
    EXPECT_FALSE(VekMidiBackend_Available(VEK_MIDI_BACKEND_SC55));
    // Two entries, one for each query of the registered kind. The unregistered kinds answered
    // false without reaching the callback.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"available", "available"}));
    // Registering null empties the entry again.
    ASSERT_TRUE(VekMidiBackend_Register(VEK_MIDI_BACKEND_FM4_OPL3, nullptr));
    EXPECT_FALSE(VekMidiBackend_Available(VEK_MIDI_BACKEND_FM4_OPL3));
}

TEST_F(BackendChoice, CreateFollowsTheConfiguredKind)
{
    for (uint32_t k = 1; k <= 3; ++k) {
        ASSERT_TRUE(VekMidiBackend_Register(k, &k_fake));
    }
    // Kind 1 needs a sound font path that is neither null nor empty, or the factory is not called.
    // Kinds 2 and 3 do without one, and 4 and 99 are out of range.
    struct Case {
        uint32_t kind;
        const char* soundfont;
        const char* call;  // null: nothing is created
    } cases[] = {
        {0, nullptr, nullptr},
        {1, nullptr, nullptr},
        {1, "", nullptr},
        {1, "gm.sf2", "create 1 gm.sf2"},
        {2, nullptr, "create 2 -"},
        {3, nullptr, "create 3 -"},
        {4, nullptr, nullptr},
        {99, "gm.sf2", nullptr},
    };
    EXPECT_EQ(VekMidiBackend_Create(nullptr), nullptr);
    for (const Case& c : cases) {
        // Each case compares the whole log, so entries of the case before must go.
        log.calls.clear();
        VekAudioConfig config = {};
        config.midi_backend = c.kind;
        config.soundfont_path = c.soundfont;
        OzmelMidiBackend* b = VekMidiBackend_Create(&config);
        EXPECT_EQ(b != nullptr, c.call != nullptr) << c.kind;
        // The exact match also shows that creating does not ask for availability first.
        EXPECT_EQ(log.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.kind;
        // Refused cases pass null here, so the release has to accept it.
        OzMidi_BackendRelease(b);
    }
    // Unregistered, a kind creates nothing.
    VekMidiBackend_Register(2, nullptr);
    VekAudioConfig config = {};
    config.midi_backend = 2;
    EXPECT_EQ(VekMidiBackend_Create(&config), nullptr);
}

TEST(QueuedBackend, OpenCloseAndReleaseFollowTheEngine)
{
    // Declared outside the block so that it can still be read after the rig has closed and
    // released the back end.
    OzQueueJournal journal;
    {
        OzMidiRig rig(0, OzQueueBackend_Create(&journal));
        EXPECT_EQ(journal.open_calls, 1);
        ASSERT_NE(journal.queue, nullptr);
        // The start-up reset waits in the queue until the first render.
        EXPECT_EQ(OzMidiQueue_Pending(journal.queue), 15u * 7u + 3u);
        // Room for four stereo frames, the size that render_sizes must then show.
        std::vector<float> f(2 * 4);
        OzMidi_RenderFloat(rig.e, f.data(), 4);
        // The queue must hand over the reset calls complete and in their original order.
        EXPECT_EQ(journal.drained, OzRecordingBackend_ResetCalls());
        EXPECT_EQ(journal.render_sizes, (std::vector<int>{4}));
    }
    EXPECT_EQ(journal.close_calls, 1);
    EXPECT_TRUE(journal.released);
}

TEST(QueuedBackend, ProgramAndVolumeComeBackAfterAnOverflow)
{
    OzQueueJournal journal;
    OzMidiRig rig(0, OzQueueBackend_Create(&journal));
    // The first note starts at tick 0 with program 40 and volume 90. The second starts at tick 480
    // with no new program or volume event, so it depends on what the channel still holds.
    rig.add(0xA, {TrackBuilder()
                      .delta(0)
                      .program(0, 40)
                      .delta(0)
                      .control(0, 7, 90)
                      .delta(0)
                      .note_on(0, 60, 100)
                      .delta(480)
                      .note_off(0, 60)
                      .delta(0)
                      .note_on(0, 62, 100)
                      .delta(480)
                      .note_off(0, 62)
                      .delta(0)
                      .end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 10), 0);
    rig.ticks(2);
    std::vector<float> f(2 * 256);
    OzMidi_RenderFloat(rig.e, f.data(), 256);
    // The channel the player got, from its program change.
    auto program = std::find_if(journal.drained.begin(), journal.drained.end(), [](const std::string& s) {
        return s.rfind("program ", 0) == 0 && s.size() > 3 && s.compare(s.size() - 3, 3, " 40") == 0;
    });
    ASSERT_NE(program, journal.drained.end());
    std::string ch = program->substr(8, program->find(' ', 8) - 8);
    auto has = [&](const std::string& s) {
        return std::find(journal.drained.begin(), journal.drained.end(), s) != journal.drained.end();
    };
    // The last volume sent counts. It is taken from the log because the engine may send something
    // other than the track's 90.
    int volume = -1;
    for (const std::string& s : journal.drained) {
        if (s.rfind("control " + ch + " 7 ", 0) == 0) {
            volume = std::stoi(s.substr(s.rfind(' ') + 1));
        }
    }
    ASSERT_GT(volume, 0);
    // Full volume could not be told from a synthesiser that had lost its setting.
    ASSERT_NE(volume, 127);
    ASSERT_TRUE(has("note_on " + ch + " 60 100"));

    // Something floods the queue before the PCM side drains it.
    for (int i = 0; i < 5000; ++i) {
        OzMidi_NoteOn(rig.e, 15, 1 + i % 100, 1);
    }
    ASSERT_TRUE(OzMidiQueue_ResetPending(journal.queue));
    // Cleared so that the next render shows what the overflow alone leaves: one reset and none of
    // the queued notes.
    journal.drained.clear();
    OzMidi_RenderFloat(rig.e, f.data(), 256);
    EXPECT_EQ(journal.drained, (std::vector<std::string>{"reset"}));
    EXPECT_TRUE(rig.host.logged("midi_test: event queue overflow; resetting synth"));

    // The engine's setters send only changes, so without the carry-over the next note
    // would sound with program 0 at full volume.
    journal.drained.clear();
    // Long enough to reach the second note, which the assertion below confirms.
    rig.ticks(70);
    OzMidi_RenderFloat(rig.e, f.data(), 256);
    // Gives the index of an entry, or the size of the log if it is absent. A missing program or
    // volume thus counts as later than the note and fails the comparisons.
    auto at = [&](const std::string& s) {
        return std::find(journal.drained.begin(), journal.drained.end(), s) - journal.drained.begin();
    };
    long note = at("note_on " + ch + " 62 100");
    ASSERT_LT(note, (long)journal.drained.size());
    long prog = at("program " + ch + " 40");
    long vol = at("control " + ch + " 7 " + std::to_string(volume));
    EXPECT_LT(prog, note);
    EXPECT_LT(vol, note);
    EXPECT_FALSE(has("note_on " + ch + " 60 100"));  // sounding notes are not brought back
}

}  // namespace

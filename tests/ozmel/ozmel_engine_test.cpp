// The engine instance: creation and teardown with back-end ownership, the time base and
// its two clocks, pausing, music ducking, sound dispatch by kind, command dispatch and
// the named group calls.
#include "ozmel/oz_commands.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/midi_builder.h"
#include "ozmel/support/recording_backend.h"
#include "ozmel/support/voc_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::vector<uint64_t>> s_deferred_calls;

int64_t record_deferred(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                        uint64_t a8, uint64_t a9, uint64_t a10)
{
    s_deferred_calls.push_back({a1, a2, a3, a4, a5, a6, a7, a8, a9, a10});
    return 0;
}

// The calls a back end receives: before, the output channels' start-up reset, after.
std::vector<std::string> with_reset(std::vector<std::string> before, std::vector<std::string> after)
{
    std::vector<std::string> reset = OzRecordingBackend_ResetCalls();
    before.insert(before.end(), reset.begin(), reset.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

struct Engine {
    explicit Engine(OzmelEngine* e) : e(e) {}
    ~Engine() { ozmel_destroy(e); }
    OzmelEngine* e;
};

TEST(OzmelCreate, FailuresReleaseTheBackEndOnce)
{
    struct Case {
        const char* name;
        bool callbacks, config, address;
        int open_result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no callbacks", false, true, true, 0, {"release"}},
        {"no config", true, false, true, 0, {"release"}},
        {"open fails", true, true, true, 3, {"open 44100", "release"}},
        {"no sound address", true, true, false, 0, {"open 44100", "close", "release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzFakeHost host;
        OzBackendJournal journal;
        journal.open_result = c.open_result;
        OzmelHostCallbacks cb = host.callbacks();
        if (!c.address) {
            cb.soundAddress = nullptr;
        }
        OzmelConfig config = host.config();
        OzmelEngine* e = ozmel_create(c.callbacks ? &cb : nullptr, c.config ? &config : nullptr,
                                      OzRecordingBackend_Create(&journal));
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(journal.calls, c.calls);
        EXPECT_EQ(host.logged("MIDI backend open failed"), c.open_result != 0);
    }
}

TEST(OzmelCreate, OpensWithTheConfiguredRateAndStartsTheModulesInOrder)
{
    const int rates[][2] = {{0, 44100}, {-3, 44100}, {1, 1}, {22050, 22050}};
    for (const auto& r : rates) {
        OzFakeHost host;
        OzBackendJournal journal;
        OzmelConfig config = host.config();
        config.outputSampleRate = r[0];
        OzmelEngine* e = host.create(config, OzRecordingBackend_Create(&journal));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(journal.calls, with_reset({"open " + std::to_string(r[1])}, {}));
        ozmel_destroy(e);
    }
    OzFakeHost host;
    Engine engine(host.create());
    ASSERT_NE(engine.e, nullptr);
    EXPECT_EQ(host.lines(OZMEL_LOG_INFO),
              (std::vector<std::string>{"Initializing...COMMANDS module...", "FILES module...", "FADES module...",
                                        "TRIGGERS module...", "MIDI engine...", "SLOTS module...", "SUSTAIN module...",
                                        "PLAYERS module...", "TRACKS module...", "wave-renderer module...",
                                        "Initialization complete..."}));
    for (int g = 0; g < 16; ++g) {
        EXPECT_EQ(ozmel_get_group_volume(engine.e, g), 127);
        EXPECT_EQ(ozmel_set_group_volume(engine.e, g, -1), 127);
    }
}

TEST(OzmelCreate, DestroyClosesThenReleasesAndPassesTheCloseResult)
{
    for (int close_result : {0, 4}) {
        OzFakeHost host;
        OzBackendJournal journal;
        journal.close_result = close_result;
        OzmelEngine* e = host.create(OzRecordingBackend_Create(&journal));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(journal.log, host.callbacks().log);
        EXPECT_EQ(journal.log_user, host.callbacks().logUser);
        host.log.clear();
        EXPECT_EQ(ozmel_destroy(e), close_result);
        EXPECT_EQ(journal.calls, with_reset({"open 44100"}, {"close", "release"}));
        EXPECT_EQ(host.lines(OZMEL_LOG_INFO).front(), "Terminating...");
        EXPECT_EQ(host.lines(OZMEL_LOG_INFO).back(),
                  close_result == 0 ? "Termination complete..." : "ERROR:termination error...");
    }
    EXPECT_EQ(ozmel_destroy(nullptr), -1);
    // A back end without close is only released.
    OzFakeHost host;
    OzBackendJournal journal;
    OzmelEngine* e = host.create(OzRecordingBackend_Create(&journal, false));
    EXPECT_EQ(ozmel_destroy(e), 0);
    EXPECT_EQ(journal.calls, with_reset({"open 44100"}, {"release"}));
}

TEST(OzmelCreate, TerminateCommandStopsTheEngineButKeepsTheMemory)
{
    OzFakeHost host;
    OzBackendJournal journal;
    Engine engine(host.create(OzRecordingBackend_Create(&journal)));
    EXPECT_EQ(OzCommands_ExecOpcode(engine.e, OZMEL_OP_TERMINATE, nullptr), 0);
    EXPECT_EQ(journal.calls, with_reset({"open 44100"}, {"close", "release"}));
    EXPECT_TRUE(host.logged("Termination complete..."));
    EXPECT_EQ(engine.e->initialised, 0);
    EXPECT_EQ(engine.e->midi.busy, 1);
    // The log is detached and the clock stands still.
    size_t lines = host.log.size();
    ozmel_advance(engine.e, 100000);
    EXPECT_EQ(engine.e->tick_acc_us, 0);
    EXPECT_EQ(engine.e->hz60_acc_us, 0);
    ozmel_start_sound(engine.e, 5, 0);
    EXPECT_EQ(host.log.size(), lines);
}

// ---- Time base ----

TEST(OzmelTimeBase, TicksOnRealTimeCreditsTheSlowClocks)
{
    struct Case {
        const char* name;
        int alt;
        std::vector<int32_t> steps;
        int32_t tick_left, hz60, hz10;
    };
    const Case cases[] = {
        {"below one period", 0, {5000}, 5000, 0, 0},
        {"5000 + 5000", 0, {5000, 5000}, 2000, 8060, 8060},
        {"one short of a tick", 0, {7999}, 7999, 0, 0},
        {"exactly a tick", 0, {8000}, 0, 8060, 8060},
        {"a long stall: eight ticks", 0, {1000000}, 0, 8 * 8060 - 3 * 16667, 8 * 8060},
        {"stall after a leftover", 0, {7999, 1000000}, 7999, 8 * 8060 - 3 * 16667, 8 * 8060},
        {"nothing for 0 and less", 0, {0, -5, -1000000}, 0, 0, 0},
        {"alternative: 5000 + 5000", 1, {5000, 5000}, 3134, 2 * 3433, 2 * 3433},
        {"alternative: a long stall", 1, {1000000}, 0, 8 * 3433 - 16667, 8 * 3433},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzFakeHost host;
        OzmelConfig config = host.config();
        config.altTiming = c.alt;
        Engine engine(host.create(config));
        for (int32_t us : c.steps) {
            ozmel_advance(engine.e, us);
        }
        EXPECT_EQ(engine.e->tick_acc_us, c.tick_left);
        EXPECT_EQ(engine.e->hz60_acc_us, c.hz60);
        EXPECT_EQ(engine.e->hz10_acc_us, c.hz10);
    }
}

TEST(OzmelTimeBase, SixtyHertzStepsFollowTheCredit)
{
    // 1,000,000 us is worth 64480 us of credit: three 60 Hz steps, not four.
    for (int ticks : {3, 4}) {
        OzFakeHost host;
        Engine engine(host.create());
        s_deferred_calls.clear();
        OzmelCommand c = oz_host_command(record_deferred, {7});
        ASSERT_EQ(ozmel_defer_command(engine.e, ticks, &c), 0);
        ozmel_advance(engine.e, 1000000);
        EXPECT_EQ(s_deferred_calls.size(), ticks == 3 ? 1u : 0u);
    }
}

TEST(OzmelTimeBase, PauseNestsAndFreezesCredit)
{
    OzFakeHost host;
    Engine engine(host.create());
    EXPECT_EQ(ozmel_pause(engine.e), 1);
    EXPECT_EQ(engine.e->midi.paused, 1);
    EXPECT_EQ(ozmel_pause(engine.e), 2);
    EXPECT_EQ(OzCommands_ExecOpcode(engine.e, OZMEL_OP_PAUSE, nullptr), 3);
    ozmel_advance(engine.e, 20000);
    EXPECT_EQ(engine.e->tick_acc_us, 4000);  // real time still ticks
    EXPECT_EQ(engine.e->hz60_acc_us, 0);
    EXPECT_EQ(engine.e->hz10_acc_us, 0);
    EXPECT_EQ(ozmel_resume(engine.e), 2);
    EXPECT_EQ(OzCommands_ExecOpcode(engine.e, OZMEL_OP_RESUME, nullptr), 1);
    EXPECT_EQ(engine.e->midi.paused, 1);  // only the last resume resumes the modules
    EXPECT_EQ(ozmel_resume(engine.e), 0);
    EXPECT_EQ(engine.e->midi.paused, 0);
    EXPECT_EQ(ozmel_resume(engine.e), 0);
    EXPECT_EQ(engine.e->pause_count, 0);
    ozmel_advance(engine.e, 4000);
    EXPECT_EQ(engine.e->hz60_acc_us, 8060);
    EXPECT_EQ(ozmel_pause(nullptr), -1);
    EXPECT_EQ(ozmel_resume(nullptr), -1);
}

TEST(OzmelTimeBase, DeferredCommandFrozenWhilePausedFiresTenSixtiethsAfterResume)
{
    OzFakeHost host;
    Engine engine(host.create());
    s_deferred_calls.clear();
    OzmelCommand c = oz_host_command(record_deferred, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(ozmel_pause(engine.e), 1);
    ASSERT_EQ(ozmel_defer_command(engine.e, 10, &c), 0);
    for (int i = 0; i < 200; ++i) {
        ozmel_advance(engine.e, 1000000);
    }
    EXPECT_TRUE(s_deferred_calls.empty());
    ASSERT_EQ(ozmel_resume(engine.e), 0);
    // Ten steps need 10 x 16667 us of credit: 21 ticks of 8060 us, not 20.
    int advances = 0;
    while (s_deferred_calls.empty() && advances < 100) {
        ozmel_advance(engine.e, 8000);
        ++advances;
    }
    EXPECT_EQ(advances, 21);
    ASSERT_EQ(s_deferred_calls.size(), 1u);
    EXPECT_EQ(s_deferred_calls[0], (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// ---- Ducking ----

TEST(OzmelDucking, DippedMusicFollowsTheMusicGroup)
{
    OzFakeHost host;
    Engine engine(host.create());
    // No voice sound plays, so the target is the music group's set volume itself.
    ASSERT_EQ(ozmel_set_group_volume(engine.e, OZMEL_GROUP_MUSIC, 46), 127);
    std::vector<int> seen;
    std::vector<int> at_advance;
    int last = 127;
    for (int i = 1; i <= 100; ++i) {
        ozmel_advance(engine.e, 8000);
        int v = ozmel_set_group_volume(engine.e, OZMEL_GROUP_DIPPED, -1);
        if (v != last) {
            seen.push_back(v);
            at_advance.push_back(i);
            last = v;
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{109, 91, 73, 55, 46}));
    // One step per 100000 us of credit: the first after 13 ticks of 8060 us.
    EXPECT_EQ(at_advance.front(), 13);
    EXPECT_EQ(at_advance[1], 25);
    // Back up by at most 3 per step.
    ozmel_set_group_volume(engine.e, OZMEL_GROUP_MUSIC, 53);
    seen.clear();
    for (int i = 0; i < 100; ++i) {
        ozmel_advance(engine.e, 8000);
        int v = ozmel_set_group_volume(engine.e, OZMEL_GROUP_DIPPED, -1);
        if (v != last) {
            seen.push_back(v);
            last = v;
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{49, 52, 53}));
}

TEST(OzmelDucking, StepRules)
{
    struct Case {
        int music, dipped, expected;
    };
    // Falls by at most 18 unless it is close or below 18; rises by at most 3.
    const Case cases[] = {{127, 127, 127}, {46, 127, 109}, {46, 64, 46}, {46, 65, 47}, {0, 17, 0},
                          {0, 18, 0},      {0, 19, 1},     {100, 98, 100}, {100, 97, 100}, {100, 96, 99}};
    for (const Case& c : cases) {
        OzFakeHost host;
        Engine engine(host.create());
        ozmel_set_group_volume(engine.e, OZMEL_GROUP_MUSIC, c.music);
        ozmel_set_group_volume(engine.e, OZMEL_GROUP_DIPPED, c.dipped);
        OzCommands_DuckingStep(engine.e);
        EXPECT_EQ(ozmel_set_group_volume(engine.e, OZMEL_GROUP_DIPPED, -1), c.expected)
            << c.music << " " << c.dipped;
    }
}

TEST(OzmelDucking, FactorRange)
{
    OzFakeHost host;
    Engine engine(host.create());
    EXPECT_EQ(engine.e->ducking_factor, 47);
    EXPECT_EQ(ozmel_set_music_ducking_factor(engine.e, 129), -5);
    EXPECT_EQ(ozmel_set_music_ducking_factor(engine.e, -1), -5);
    EXPECT_EQ(engine.e->ducking_factor, 47);
    EXPECT_EQ(ozmel_set_music_ducking_factor(engine.e, 128), 0);
    EXPECT_EQ(engine.e->ducking_factor, 128);
    EXPECT_EQ(ozmel_set_music_ducking_factor(engine.e, 0), 0);
    EXPECT_EQ(engine.e->ducking_factor, 0);
    EXPECT_EQ(ozmel_set_music_ducking_factor(nullptr, 10), -5);
}

// ---- Sounds by kind ----

TEST(OzmelSounds, StartChoosesTheModuleByTheFirstFourBytes)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int level;
        std::string line;
    };
    std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    std::vector<uint8_t> low = {0x00, 0x7f, 0x80, 0xff, 1, 2, 3, 4};
    const Case cases[] = {
        {"MIDI", ChunkContainerBuilder().build("MIDI"), 0, "ozmel_start_sound id=0x21 pri=5 kind=MIDI"},
        {"GMD", ChunkContainerBuilder().build("GMD "), 0, "ozmel_start_sound id=0x21 pri=5 kind=MIDI"},
        {"ADL", ChunkContainerBuilder().build("ADL "), 0, "ozmel_start_sound id=0x21 pri=5 kind=MIDI"},
        {"ROL", ChunkContainerBuilder().build("ROL "), 0, "ozmel_start_sound id=0x21 pri=5 kind=MIDI"},
        {"Crea", VocBuilder().terminator().build(), 0, "ozmel_start_sound id=0x21 pri=5 kind=WAVE"},
        {"RIFF", riff, 2, "ozmel_start_sound id=0x21 pri=5 -> bad-magic 52494646"},
        {"bytes in file order", low, 2, "ozmel_start_sound id=0x21 pri=5 -> bad-magic 007f80ff"},
        {"midi in lower case", {'m', 'i', 'd', 'i', 0, 0, 0, 0}, 2,
         "ozmel_start_sound id=0x21 pri=5 -> bad-magic 6d696469"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzFakeHost host;
        host.add_sound(0x21, c.bytes);
        Engine engine(host.create());
        host.log.clear();
        int r = ozmel_start_sound(engine.e, 0x21, 5);
        ASSERT_FALSE(host.log.empty());
        EXPECT_EQ(host.log[0].level, c.level);
        EXPECT_EQ(host.log[0].text, c.line);
        if (c.level == 2) {
            EXPECT_EQ(r, -1);
        }
    }
}

TEST(OzmelSounds, StartWithoutBytes)
{
    OzFakeHost host;
    Engine engine(host.create());
    host.log.clear();
    EXPECT_EQ(ozmel_start_sound(engine.e, 0x30, 2), -1);
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_EQ(host.log[0].text, "ozmel_start_sound id=0x30 pri=2 -> no-data");
    EXPECT_EQ(host.log[0].level, OZMEL_LOG_TRACE);
    EXPECT_EQ(host.log[1].text, "ERR: null sound addr in StartSound()...");
    EXPECT_EQ(host.log[1].level, OZMEL_LOG_ERROR);
    // Invalid ids never reach the host.
    host.log.clear();
    host.address_calls = 0;
    EXPECT_EQ(ozmel_start_sound(engine.e, 0, 0), -1);
    EXPECT_EQ(ozmel_start_sound(engine.e, OZMEL_SOUND_ALL, 0), -1);
    EXPECT_EQ(host.address_calls, 0);
    EXPECT_EQ(host.count_logged("ERR: soundAddrFunc failure in files.c..."), 2);
    EXPECT_EQ(ozmel_start_sound(nullptr, 0x30, 0), -1);
}

TEST(OzmelSounds, StartWaveNeedsCreativeVoiceAndAKnownMode)
{
    OzFakeHost host;
    host.add_sound(0x40, {'R', 'I', 'F', 'F'});
    Engine engine(host.create());
    host.address_calls = 0;
    EXPECT_EQ(ozmel_start_wave(engine.e, 0x40, 0, 0), -1);
    EXPECT_EQ(host.address_calls, 1);
    for (int mode : {2, 4, -1}) {
        EXPECT_EQ(ozmel_start_wave(engine.e, 0x40, 0, mode), -1);
    }
    EXPECT_EQ(host.address_calls, 1);  // a bad mode is refused before the bytes are fetched
    EXPECT_EQ(ozmel_start_wave(engine.e, 0x41, 0, 1), -1);
}

TEST(OzmelSounds, CallsOnASoundThatPlaysNowhere)
{
    OzFakeHost host;
    Engine engine(host.create());
    struct Case {
        int param, expected;
    };
    const Case params[] = {{OZMEL_PARAM_KIND, -1},   {OZMEL_PARAM_PLAYING, 0}, {OZMEL_PARAM_PENDING, 0},
                           {OZMEL_PARAM_MARKER, -1}, {OZMEL_PARAM_VOLUME, -1}, {0x101, -1}};
    for (const Case& c : params) {
        EXPECT_EQ(ozmel_get_param(engine.e, 0x50, c.param), c.expected) << std::hex << c.param;
    }
    EXPECT_EQ(ozmel_set_param(engine.e, 0x50, OZMEL_PARAM_VOLUME, 10), -1);
    EXPECT_EQ(ozmel_set_hook(engine.e, 0x50, 1), -1);
    EXPECT_EQ(ozmel_get_hook(engine.e, 0x50), -1);
    EXPECT_EQ(ozmel_next_sound(engine.e, 0), 0u);
    host.log.clear();
    EXPECT_EQ(ozmel_stop_sound(engine.e, 0x50), -1);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"ozmel_stop_sound id=0x50 kind=?"}));
    EXPECT_EQ(ozmel_stop_all_sounds(engine.e), 0);
    EXPECT_EQ(ozmel_get_param(nullptr, 0x50, OZMEL_PARAM_PLAYING), -1);
}

// ---- Commands ----

TEST(OzmelCommands, Dispatch)
{
    struct Case {
        const char* name;
        int64_t opcode;
        std::vector<uint64_t> args;
        int64_t expected;
        bool bogus;
    };
    const Case cases[] = {
        {"0 names nothing", 0, {}, -1, false},
        {"5", 5, {}, -1, false},
        {"6", 6, {}, -1, false},
        {"17", 17, {}, -1, false},
        {"20", 20, {}, -1, false},
        {"no operation", 2, {}, 0, false},
        {"set hook passes the real result", 15, {0x60, 3}, -1, false},
        {"get hook", 16, {0x60}, -1, false},
        {"set group volume answers the previous", 7, {3, 100}, 127, false},
        {"group volume refused", 7, {16, 100}, -5, false},
        {"get parameter 0x100", 13, {0x60, 0x100}, 0, false},
        {"get parameter, integer in the low half", 13, {0x60, 0xFFFFFFFF00000100ull}, 0, false},
        {"check trigger, wildcards", 18, {OZMEL_SOUND_ALL, 0xFFFFFFFF, (uint64_t)-1}, 0, false},
        {"clear trigger", 19, {OZMEL_SOUND_ALL, 0xFFFFFFFF, (uint64_t)-1}, 0, false},
        {"next sound", 11, {0}, 0, false},
        {"fade with a bad parameter", 14, {0x60, 0x900, 0, 10}, -5, false},
        {"30 is bogus", 30, {}, -1, true},
        {"a negative opcode is bogus", -1, {}, -1, true},
        {"the low bits of a large value do not matter", 0x100000008ll, {}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzFakeHost host;
        Engine engine(host.create());
        host.log.clear();
        OzmelCommand command = oz_command(0, c.args);
        EXPECT_EQ(OzCommands_ExecOpcode(engine.e, c.opcode, command.args), c.expected);
        EXPECT_EQ(host.logged("ERROR:bogus opcode..."), c.bogus);
        if (c.bogus) {
            EXPECT_EQ(host.log[0].level, OZMEL_LOG_INFO);
        }
    }
    EXPECT_EQ(OzCommands_ExecOpcode(nullptr, 2, nullptr), -1);
}

TEST(OzmelCommands, StopAllEndsFadesTriggersAndDeferredCommands)
{
    OzFakeHost host;
    Engine engine(host.create());
    OzmelCommand start = oz_command(OZMEL_OP_START_SOUND, {0x70});
    ASSERT_EQ(ozmel_set_trigger(engine.e, 0x71, 1, &start), 0);
    ASSERT_EQ(ozmel_defer_command(engine.e, 5, &start), 0);
    ASSERT_EQ(ozmel_fade_param(engine.e, 0x70, OZMEL_PARAM_PAN, 10, 30), 0);
    EXPECT_EQ(ozmel_get_param(engine.e, 0x70, OZMEL_PARAM_PENDING), 2);
    EXPECT_EQ(OzCommands_ExecOpcode(engine.e, OZMEL_OP_STOP_ALL, nullptr), 0);
    EXPECT_EQ(ozmel_get_param(engine.e, 0x70, OZMEL_PARAM_PENDING), 0);
    EXPECT_EQ(ozmel_check_trigger(engine.e, OZMEL_SOUND_ALL, -1, -1), 0);
    EXPECT_EQ(engine.e->fades.fades[0].active, 0);
}

// ---- Named groups ----

TEST(OzmelGroups, NamedSettersReportTheRealResult)
{
    OzFakeHost host;
    Engine engine(host.create());
    struct Case {
        int (*set)(OzmelEngine*, int32_t);
        int group, volume, expected;
    };
    const Case cases[] = {
        {ozmel_set_master_vol, 0, 127, 0}, {ozmel_set_sfx_vol, 1, 0, 0},     {ozmel_set_voice_vol, 2, 90, 0},
        {ozmel_set_music_vol, 3, 128, -5}, {ozmel_set_music_vol, 3, -1, -5}, {ozmel_set_sfx_vol, 1, 200, -5},
        {ozmel_set_master_vol, 0, -2, -5},
    };
    for (const Case& c : cases) {
        int before = ozmel_set_group_volume(engine.e, c.group, -1);
        EXPECT_EQ(c.set(engine.e, c.volume), c.expected);
        EXPECT_EQ(ozmel_set_group_volume(engine.e, c.group, -1), c.expected == 0 ? c.volume : before);
        EXPECT_EQ(c.set(nullptr, 10), -1);
    }
    EXPECT_EQ(ozmel_get_sfx_vol(engine.e), 1 * 127 >> 7);
    EXPECT_EQ(ozmel_get_voice_vol(engine.e), 91 * 127 >> 7);
}

TEST(OzmelGroups, MasterScalesTheOthers)
{
    OzFakeHost host;
    Engine engine(host.create());
    EXPECT_EQ(ozmel_set_master_vol(engine.e, 63), 0);
    EXPECT_EQ(ozmel_get_master_vol(engine.e), 63);
    EXPECT_EQ(ozmel_get_music_vol(engine.e), 63);
    EXPECT_EQ(ozmel_set_group_volume(engine.e, OZMEL_GROUP_MUSIC, -1), 127);
    // A group set later is scaled by the master too: (100 + 1) x 63 >> 7 = 49.
    EXPECT_EQ(ozmel_set_group_volume(engine.e, 7, 100), 127);
    EXPECT_EQ(ozmel_get_group_volume(engine.e, 7), 49);
    EXPECT_EQ(ozmel_set_group_volume(engine.e, 0, 127), 63);
    EXPECT_EQ(ozmel_get_group_volume(engine.e, 7), 100);
    EXPECT_EQ(ozmel_get_sfx_vol(engine.e), 127);
    struct Case {
        int group, volume, expected;
    };
    const Case bad[] = {{16, 10, -5}, {-1, 10, -5}, {3, 128, -5}, {3, -2, -5}, {15, 0, 127}, {15, -1, 0}};
    for (const Case& c : bad) {
        EXPECT_EQ(ozmel_set_group_volume(engine.e, c.group, c.volume), c.expected) << c.group << " " << c.volume;
    }
    EXPECT_EQ(ozmel_get_group_volume(engine.e, 16), -5);
    EXPECT_EQ(ozmel_get_group_volume(engine.e, -1), -5);
    EXPECT_EQ(ozmel_get_group_volume(engine.e, 15), 0);
}

TEST(OzmelGroups, NamedStartsLogAndFailWithoutASound)
{
    OzFakeHost host;
    Engine engine(host.create());
    struct Case {
        int (*start)(OzmelEngine*, OzmelSoundId);
        const char* line;
    };
    const Case cases[] = {{ozmel_start_sfx, "ozmel_start_sfx id=0x90"},
                          {ozmel_start_voice, "ozmel_start_voice id=0x90"},
                          {ozmel_start_music, "ozmel_start_music id=0x90"},
                          {ozmel_start_dipped_music, nullptr}};
    for (const Case& c : cases) {
        host.log.clear();
        EXPECT_EQ(c.start(engine.e, 0x90), -1);
        if (c.line != nullptr) {
            EXPECT_EQ(host.log.at(0).text, c.line);
        } else {
            EXPECT_EQ(host.log.at(0).text, "ozmel_start_sound id=0x90 pri=0 -> no-data");
        }
    }
}

// ---- Output to the back end ----

TEST(OzmelBackend, OutputOperationsPassMessagesUnchanged)
{
    OzFakeHost host;
    OzBackendJournal journal;
    Engine engine(host.create(OzRecordingBackend_Create(&journal)));
    journal.calls.clear();
    OzMidi_ProgramChange(engine.e, 3, 17);
    OzMidi_NoteOn(engine.e, 0, 60, 100);
    OzMidi_NoteOff(engine.e, 0, 60);
    OzMidi_ControlChange(engine.e, 15, 7, 127);
    OzMidi_PitchBend(engine.e, 9, 20000);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"program 3 17", "note_on 0 60 100", "note_off 0 60",
                                                       "control 15 7 127", "bend 9 20000"}));
    std::vector<float> out(10, 9.0f);
    OzMidi_RenderFloat(engine.e, out.data(), 4);
    EXPECT_EQ(journal.calls.back(), "render 4");
    EXPECT_EQ(out[7], 0.25f);
    EXPECT_EQ(out[8], 9.0f);
    OzMidi_RenderFloat(engine.e, out.data(), 0);
    EXPECT_EQ(journal.calls.back(), "render 4");

    OzFakeHost silent_host;
    Engine silent(silent_host.create());
    std::vector<float> zeros(10, 9.0f);
    OzMidi_RenderFloat(silent.e, zeros.data(), 4);
    EXPECT_EQ(zeros, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 9, 9}));
    OzMidi_NoteOn(silent.e, 0, 60, 100);  // nothing to send to
    OzMidi_RenderFloat(silent.e, nullptr, 4);
    OzMidi_BackendRelease(nullptr);
}

}  // namespace

// The engine session: opening with the configured back end and ducking, advancing,
// the music clock, the log mapping, holding, and the PCM output failing or running.
#include "ozmel/oz_engine.h"
#include "ozmel/vek_audio_output.h"
#include "game/sound/vek_music_policy.h"
#include "game/sound/vek_ozmel_session.h"
#include "ozmel/support/voc_builder.h"

#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace {

// sound_address hands out a pointer into these vectors, so an entry must not be changed or removed
// while an engine may still read it. Adding another id leaves the pointer valid, because a map
// does not move its nodes.
std::map<OzmelSoundId, std::vector<uint8_t>> s_sounds;

const void* sound_address(OzmelSoundId id)
{
    auto it = s_sounds.find(id);
    return it == s_sounds.end() ? nullptr : it->second.data();
}

// Streams for the output: failing to open, or a sink that takes everything.
std::atomic<bool> s_paused;
// Counted on the thread that writes the output and read on the test's own, hence atomic.
std::atomic<int> s_writes;
NimbraAudioHandle open_fails(int32_t, int32_t, uint32_t, uint64_t, float)
{
    // Handle 0 reports a failed open; the sink below returns 7, which passes for an opened stream.
    return 0;
}
NimbraAudioHandle open_sink(int32_t, int32_t, uint32_t, uint64_t, float)
{
    return 7;
}
uint64_t write_sink(NimbraAudioHandle, const void*, uint64_t frames)
{
    s_writes.fetch_add(1);
    // Reporting the full count means no frames are left over for the caller to offer again.
    return frames;
}
bool wait_sink(NimbraAudioHandle, uint64_t)
{
    // The sleep paces the writing thread instead of letting it spin. After pause_sink has set the
    // flag the wait reports false.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return !s_paused.load();
}
void play_sink(NimbraAudioHandle) {}
void pause_sink(NimbraAudioHandle)
{
    s_paused.store(true);
}
void close_sink(NimbraAudioHandle) {}

const VekAudioStreamOps k_failing = {open_fails, write_sink, wait_sink, play_sink, pause_sink, close_sink};
const VekAudioStreamOps k_sink = {open_sink, write_sink, wait_sink, play_sink, pause_sink, close_sink};

// Each test starts with no sounds, the default configuration, a music clock at zero and an output
// that cannot open. The engine then moves only when the test calls Advance or Render.
class VekOzmelSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_sounds.clear();
        s_paused = false;
        s_writes = 0;
        VekAudio_Configure(nullptr);
        VekMusicPolicy_ResetClock();
        VekAudioOutput_SetStreamOps(&k_failing);
    }
    void TearDown() override
    {
        // The session closes before the stream functions are replaced, so a running output is
        // never left with a different set under it. Closing also covers a test that stopped early
        // at a failed ASSERT.
        VekOzmelSession_Close();
        VekAudioOutput_SetStreamOps(nullptr);
        VekAudio_Configure(nullptr);
    }
    void configure(uint32_t backend, uint32_t ducking)
    {
        VekAudioConfig c = {};
        c.midi_backend = backend;
        c.music_ducking_percent = ducking;
        VekAudio_Configure(&c);
    }
};

// A percentage becomes a factor out of 128, rounded down: 33 * 128 / 100 = 42.24 gives 42. The
// out-of-range 101 is not scaled, which would give 129; it yields 47.
TEST_F(VekOzmelSession, ConfiguredDuckingIsScaledToTheEngineFactor)
{
    struct Case {
        uint32_t percent;
        int factor;
    };
    for (const Case& c : {Case{0, 0}, Case{50, 64}, Case{33, 42}, Case{100, 128}, Case{101, 47}}) {
        configure(0, c.percent);
        ASSERT_TRUE(VekOzmelSession_Open(sound_address));
        EXPECT_EQ(oz->ducking_factor, c.factor) << c.percent;
        VekOzmelSession_Close();
        EXPECT_EQ(oz, nullptr);
    }
}

// The range check does not depend on an engine: with none open, 30 is accepted and 101 is still
// refused.
TEST_F(VekOzmelSession, DuckingAtRunTime)
{
    EXPECT_TRUE(VekOzmelSession_SetMusicDuckingVolumePercent(30));  // no engine
    EXPECT_FALSE(VekOzmelSession_SetMusicDuckingVolumePercent(101));
    configure(0, 100);
    ASSERT_TRUE(VekOzmelSession_Open(sound_address));
    EXPECT_FALSE(VekOzmelSession_SetMusicDuckingVolumePercent(101));
    // A refused value leaves the factor as it was.
    EXPECT_EQ(oz->ducking_factor, 128);
    EXPECT_TRUE(VekOzmelSession_SetMusicDuckingVolumePercent(50));
    EXPECT_EQ(oz->ducking_factor, 64);
    // The configuration's own setter.
    EXPECT_FALSE(VekAudio_SetMusicDuckingVolumePercent(101));
    // Still 100 although the session was set to 50 above: the run-time setter changes the engine's
    // factor and not the configuration.
    EXPECT_EQ(VekAudio_Config()->music_ducking_percent, 100u);
    EXPECT_TRUE(VekAudio_SetMusicDuckingVolumePercent(0));
    EXPECT_EQ(VekAudio_Config()->music_ducking_percent, 0u);
}

// Time is counted in microseconds and one call takes in 64000 at most, so after a long stall the
// rest is dropped and not caught up.
TEST_F(VekOzmelSession, AdvanceTakesAtMostOneSliceAndNothingBelowOne)
{
    configure(0, 50);
    ASSERT_TRUE(VekOzmelSession_Open(sound_address));
    // Zero and negative times must leave both accumulators alone.
    VekOzmelSession_Advance(0);
    VekOzmelSession_Advance(-5);
    EXPECT_EQ(oz->tick_acc_us, 0);
    EXPECT_EQ(oz->hz60_acc_us, 0);
    VekOzmelSession_Advance(100000);
    // 64000 us: eight ticks of 8060 us credit, three 60 Hz steps of 16667 taken.
    EXPECT_EQ(oz->tick_acc_us, 0);
    // Each 8000 us tick credits 8060 us here, so eight give 64480; three steps take 50001 and
    // leave 14479.
    EXPECT_EQ(oz->hz60_acc_us, 8 * 8060 - 3 * 16667);
    // One microsecond short of a tick: the whole amount waits in the accumulator for the next
    // call.
    VekOzmelSession_Advance(7999);
    EXPECT_EQ(oz->tick_acc_us, 7999);
}

// The clock keeps the part below a millisecond between calls: 1999 us reads 1 ms with 999 us over,
// and a single further microsecond makes it 2. Times of zero or less change nothing.
TEST_F(VekOzmelSession, MusicClockCountsMillisecondsInThirtyTwoBits)
{
    VekMusicPolicy_AdvanceTime(1999);
    EXPECT_EQ(VekMusicPolicy_NowMs(), 1u);
    VekMusicPolicy_AdvanceTime(-5000);
    VekMusicPolicy_AdvanceTime(0);
    EXPECT_EQ(VekMusicPolicy_NowMs(), 1u);
    VekMusicPolicy_AdvanceTime(1);
    EXPECT_EQ(VekMusicPolicy_NowMs(), 2u);
    VekMusicPolicy_ResetClock();
    // This is 2^32 + 5 milliseconds, so the 32-bit reading wraps round to 5.
    VekMusicPolicy_AdvanceTime((int64_t)4294967296LL * 1000 + 5000);
    EXPECT_EQ(VekMusicPolicy_NowMs(), 5u);
}

TEST_F(VekOzmelSession, MusicSourceSelectsThePolicy)
{
    VekAudioConfig c = {};
    c.music_source = 1;
    VekAudio_Configure(&c);
    EXPECT_TRUE(VekMusicPolicy_UsesVek98());
    EXPECT_FALSE(VekMusicPolicy_UsesOzmel());
    // No engine is open in this test; with the other source selected the call just has to return.
    VekMusicPolicy_UpdateFlightMusic();
    VekAudio_Configure(nullptr);
    EXPECT_TRUE(VekMusicPolicy_UsesOzmel());
    EXPECT_FALSE(VekMusicPolicy_UsesVek98());
}

// Either way the session opens with no MIDI back end. The difference is the log: kind 0 asks for
// none and stays quiet, while kind 1 gives one warning.
TEST_F(VekOzmelSession, BackEndKindZeroIsQuietAndAnUnavailableKindWarns)
{
    struct Case {
        uint32_t kind;
        bool warns;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        configure(c.kind, 50);
        VekTestLogCapture capture;
        ASSERT_TRUE(VekOzmelSession_Open(sound_address));
        EXPECT_EQ(oz->midi.backend, nullptr);
        EXPECT_EQ(capture.count("vek.classic: GAMESND: MIDI backend unavailable; synthesis disabled"),
                  c.warns ? 1u : 0u)
            << c.kind;
        for (const VekTestLogLine& line : capture.lines()) {
            if (line.text.find("GAMESND: MIDI backend") != std::string::npos) {
                EXPECT_EQ(line.priority, SDL_LOG_PRIORITY_WARN);
            }
        }
        VekOzmelSession_Close();
    }
}

// Levels outside 0 to 3, on either side, print as "?" and are logged at info priority, so the
// message itself is not lost.
TEST_F(VekOzmelSession, EngineLevelsMapToDiagnostics)
{
    struct Case {
        int level;
        const char* word;
        int priority;
    };
    const Case cases[] = {
        {0, "trace", SDL_LOG_PRIORITY_VERBOSE}, {1, "info", SDL_LOG_PRIORITY_INFO},
        {2, "warn", SDL_LOG_PRIORITY_WARN},     {3, "error", SDL_LOG_PRIORITY_ERROR},
        {4, "?", SDL_LOG_PRIORITY_INFO},        {-1, "?", SDL_LOG_PRIORITY_INFO},
    };
    for (const Case& c : cases) {
        VekTestLogCapture capture;
        VekOzmelSession_Log(nullptr, c.level, "PLAYERS module...");
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << c.level;
        EXPECT_EQ(lines[0].text, std::string("vek.classic: [ozmel ") + c.word + "] PLAYERS module...");
        EXPECT_EQ(lines[0].priority, c.priority) << c.level;
    }
}

// Ten frames of full-rate data: 10 x 512 pairs at 22050 Hz, about 232 ms.
TEST_F(VekOzmelSession, WithoutOutputAVoiceSoundStillEndsOnTime)
{
    configure(0, 50);
    ASSERT_TRUE(VekOzmelSession_Open(sound_address));
    EXPECT_FALSE(VekOzmelSession_OutputStarted());
    s_sounds[0x10] = VocBuilder().sound(211, std::vector<uint8_t>(5120, 0xC0)).terminator().build();
    ASSERT_EQ(ozmel_start_sound(oz, 0x10, 50), 0);
    ASSERT_EQ(ozmel_set_param(oz, 0x10, OZMEL_PARAM_GROUP, OZMEL_GROUP_VOICE), 0);
    // Stays -1 if the sound never ends within the second, which then fails the lower bound below.
    int ended_at_ms = -1;
    for (int ms = 8; ms <= 1000; ms += 8) {
        VekOzmelSession_Advance(8000);
        if (ozmel_get_param(oz, 0x10, OZMEL_PARAM_PLAYING) == 0) {
            ended_at_ms = ms;
            break;
        }
    }
    // The ring runs up to three frames (70 ms) ahead of what was heard.
    EXPECT_GE(ended_at_ms, 232 - 70);
    // Two 8 ms steps of allowance on the late side.
    EXPECT_LE(ended_at_ms, 232 + 16);
}

TEST_F(VekOzmelSession, HoldingPausesTheEngineAndRendersSilence)
{
    configure(0, 50);
    ASSERT_TRUE(VekOzmelSession_Open(sound_address));
    s_sounds[0x10] = VocBuilder().sound(211, std::vector<uint8_t>(20000, 0xF0)).terminator().build();
    ASSERT_EQ(ozmel_start_sound(oz, 0x10, 50), 0);
    VekOzmelSession_Advance(8000);
    std::vector<int16_t> pcm(512, 0);
    VekOzmelSession_Render(oz, pcm.data(), 256);
    // Voice bytes are unsigned with silence at 0x80, so 0xF0 comes out as a positive sample.
    EXPECT_GT(pcm[0], 0);
    VekOzmelSession_SetHeld(true);
    // Holding is a state and not a count: the second call must not pause again, or the single
    // release below would leave the engine paused.
    VekOzmelSession_SetHeld(true);
    EXPECT_EQ(oz->pause_count, 1);
    // The buffer still has the samples of the last render, so the zeros prove that silence is
    // written and not merely skipped.
    VekOzmelSession_Render(oz, pcm.data(), 256);
    for (int16_t s : pcm) {
        ASSERT_EQ(s, 0);
    }
    VekOzmelSession_SetHeld(false);
    EXPECT_EQ(oz->pause_count, 0);
    VekOzmelSession_Render(oz, pcm.data(), 256);
    EXPECT_GT(pcm[0], 0);
}

// Here the output really opens and a thread writes to the sink while the test advances the engine.
// Close has to end that thread before the engine goes away, since rendering reads the engine.
TEST_F(VekOzmelSession, CloseStopsARunningPcmThreadFirst)
{
    VekAudioOutput_SetStreamOps(nullptr);
    // The functions must be in place before Open, which is when the output starts.
    VekAudioOutput_SetStreamOps(&k_sink);
    configure(0, 50);
    ASSERT_TRUE(VekOzmelSession_Open(sound_address));
    EXPECT_TRUE(VekOzmelSession_OutputStarted());
    s_sounds[0x10] = VocBuilder().sound(211, std::vector<uint8_t>(20000, 0xF0)).terminator().build();
    ASSERT_EQ(ozmel_start_sound(oz, 0x10, 50), 0);
    for (int i = 0; i < 20; ++i) {
        VekOzmelSession_Advance(8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits for the thread to have written repeatedly, so that Close meets a running output and
    // not one still starting.
    while (s_writes.load() < 12) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    VekOzmelSession_Close();
    EXPECT_EQ(oz, nullptr);
    EXPECT_FALSE(VekOzmelSession_OutputStarted());
    EXPECT_TRUE(s_paused.load());
    // With the count taken after Close, a thread still alive would raise it during the 5 ms, as
    // wait_sink holds it for only about 200 us a round.
    int writes = s_writes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(s_writes.load(), writes);
    // A second Close with nothing open must do nothing; TearDown relies on this too.
    VekOzmelSession_Close();
}

// The upper half of the address is dropped and the rest is taken as a signed int, here a negative
// one.
TEST_F(VekOzmelSession, AddressSeedIsTheLowThirtyTwoBits)
{
    EXPECT_EQ(VekOzmel_AddressSeed(reinterpret_cast<const void*>((uintptr_t)0x1234567887654321ull)),
              (int)0x87654321u);
}

}  // namespace

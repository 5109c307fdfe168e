// The mixer on a real SDL device. The test run selects SDL's "dummy" audio driver,
// which pulls buffers at the real rate without any sound card. Nothing here asserts
// on durations: waits are for conditions, bounded so a broken build cannot hang.
#include "platform/nimbra_audio.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Polls `done` every millisecond for up to ten seconds.
template <typename F>
bool eventually(F done)
{
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        SDL_Delay(1);
    }
    return done();
}

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 0); }
    void TearDown() override { Nimbra_AudioShutdown(); }
};

// Every call of the API on a handle that would be valid while the mixer runs.
void expect_everything_is_a_no_op(NimbraAudioHandle clip, NimbraAudioVoiceHandle voice, NimbraAudioHandle stream)
{
    const int16_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(Nimbra_AudioClipCreate(data, 4, 48000, 1, NIMBRA_AUDIO_FORMAT_S16), 0u);
    EXPECT_STREQ(SDL_GetError(), "audio mixer is not running");
    EXPECT_EQ(Nimbra_AudioClipCreateMutable(4, 48000, 1, NIMBRA_AUDIO_FORMAT_S16), 0u);
    NimbraAudioClipRegion r{0, data, 2};
    EXPECT_FALSE(Nimbra_AudioClipWrite(clip, &r, 1));
    Nimbra_AudioClipDestroy(clip);
    EXPECT_EQ(Nimbra_AudioVoicePlay(clip, 1, 0, 1, false), 0u);
    EXPECT_EQ(Nimbra_AudioVoicePlayFrom(clip, 1, 0, 1, false, 1), 0u);
    EXPECT_EQ(Nimbra_AudioVoicePlay3D(clip, 1, 1, false, nullptr, 1, 0), 0u);
    EXPECT_EQ(Nimbra_AudioVoicePlay3DFrom(clip, 1, 1, false, nullptr, 1, 0, 1), 0u);
    Nimbra_AudioVoiceSetGain(voice, 1);
    Nimbra_AudioVoiceSetPan(voice, 0);
    Nimbra_AudioVoiceSetPitch(voice, 1);
    Nimbra_AudioVoiceSet3DPosition(voice, 1, 2, 3);
    Nimbra_AudioVoiceSet3DVelocity(voice, 1, 2, 3);
    EXPECT_FALSE(Nimbra_AudioVoiceSetLooping(voice, true));
    EXPECT_FALSE(Nimbra_AudioVoiceSetPosition(voice, 0));
    uint64_t p = 5, w = 5;
    EXPECT_FALSE(Nimbra_AudioVoiceGetCursors(voice, &p, &w));
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(w, 0u);
    EXPECT_FALSE(Nimbra_AudioVoiceIsPlaying(voice));
    Nimbra_AudioVoiceStop(voice);
    EXPECT_EQ(Nimbra_AudioVoiceStopAndGetPosition(voice), 0u);
    NimbraAudioListener l{};
    Nimbra_AudioSetListener(&l);
    Nimbra_AudioSetDistanceModel(1, 1, 1);
    Nimbra_AudioSetMasterGain(0.5f);
    Nimbra_AudioSetPaused(true);
    Nimbra_AudioSetPaused(false);
    EXPECT_EQ(Nimbra_AudioStreamOpen(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 16, 1), 0u);
    EXPECT_EQ(Nimbra_AudioStreamWrite(stream, data, 4), 0u);
    EXPECT_TRUE(Nimbra_AudioStreamWaitWritable(stream, 0));
    EXPECT_FALSE(Nimbra_AudioStreamWaitWritable(stream, 1));
    EXPECT_EQ(Nimbra_AudioStreamWritableFrames(stream), 0u);
    EXPECT_EQ(Nimbra_AudioStreamQueuedFrames(stream), 0u);
    EXPECT_EQ(Nimbra_AudioStreamCapacityFrames(stream), 0u);
    EXPECT_FALSE(Nimbra_AudioStreamEnsureCapacity(stream, 4));
    Nimbra_AudioStreamPlay(stream);
    Nimbra_AudioStreamPause(stream);
    Nimbra_AudioStreamFlush(stream);
    Nimbra_AudioStreamSetGain(stream, 1);
    EXPECT_FALSE(Nimbra_AudioStreamIsPlaying(stream));
    EXPECT_EQ(Nimbra_AudioStreamConsumedFrames(stream), 0u);
    EXPECT_EQ(Nimbra_AudioStreamAudibleFrames(stream), 0u);
    EXPECT_EQ(Nimbra_AudioStreamUnderrunCount(stream), 0u);
    Nimbra_AudioStreamClose(stream);
    EXPECT_EQ(Nimbra_AudioStreamWaiterCount(), 0);
}

TEST_F(AudioDeviceTest, WithoutAMixerEveryCallIsAQuietNoOp)
{
    Nimbra_AudioShutdown(); // harmless before any start
    VekTestLogCapture cap;
    expect_everything_is_a_no_op(0x10000u, 0x10000u, 0x10000u);
    EXPECT_FALSE(cap.contains("nimbra.audio")); // quiet: nothing is logged
}

TEST_F(AudioDeviceTest, StartsOnceAndLogsTheDevice)
{
    VekTestLogCapture cap;
    ASSERT_TRUE(Nimbra_AudioInit()) << SDL_GetError();
    EXPECT_TRUE(Nimbra_AudioInit()); // a second start changes nothing
    EXPECT_EQ(cap.count("nimbra.audio: audio device opened: 48000 Hz, 2 ch, S16 buffer="), 1u);
    EXPECT_TRUE(cap.contains("buffer=1024 frames"));
    Nimbra_AudioShutdown();
    Nimbra_AudioShutdown(); // a second stop is harmless too
    ASSERT_TRUE(Nimbra_AudioInit()); // and the mixer starts afresh
    EXPECT_EQ(cap.count("audio device opened"), 2u);
}

TEST_F(AudioDeviceTest, MissingDriverFailsWithAReason)
{
    const char* old = getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "nimbra-no-such-driver", 1);
    VekTestLogCapture cap;
    EXPECT_FALSE(Nimbra_AudioInit());
    EXPECT_TRUE(cap.contains("nimbra.audio: SDL_InitSubSystem(SDL_INIT_AUDIO) failed: "));
    expect_everything_is_a_no_op(0x10000u, 0x10000u, 0x10000u);
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_TRUE(Nimbra_AudioInit());
}

// Runs `body` with SDL's audio driver switched for the duration.
template <typename F>
void with_driver(const char* driver, const std::string& disk_file, F body)
{
    const char* old = getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", disk_file.c_str(), 1);
    body();
    Nimbra_AudioShutdown();
    unsetenv("SDL_DISKAUDIOFILE");
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

TEST_F(AudioDeviceTest, DeviceThatCannotOpenFailsWithAReason)
{
    VekTempDir dir;
    with_driver("disk", dir.at("missing-folder/out.raw"), [] {
        VekTestLogCapture cap;
        EXPECT_FALSE(Nimbra_AudioInit());
        EXPECT_TRUE(cap.contains("nimbra.audio: SDL_OpenAudioDevice failed: "));
        EXPECT_EQ(Nimbra_AudioStreamOpen(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 16, 1), 0u);
    });
}

TEST_F(AudioDeviceTest, MixedFramesReachTheDevice)
{
    // SDL's "disk" driver writes what the callback produced to a file, at the real rate.
    VekTempDir dir;
    std::string raw = dir.at("out.raw");
    with_driver("disk", raw, [] {
        ASSERT_TRUE(Nimbra_AudioInit()) << SDL_GetError();
        std::vector<int16_t> samples(4800 * 2);
        for (size_t i = 0; i < samples.size(); i += 2) {
            samples[i] = 1234;
            samples[i + 1] = -4321;
        }
        NimbraAudioHandle clip = Nimbra_AudioClipCreate(samples.data(), 4800, 48000, 2, NIMBRA_AUDIO_FORMAT_S16);
        NimbraAudioVoiceHandle voice = Nimbra_AudioVoicePlay(clip, 1, 0, 1, false);
        ASSERT_NE(voice, 0u);
        EXPECT_TRUE(eventually([&] { return !Nimbra_AudioVoiceIsPlaying(voice); }));
    });
    std::string bytes = dir.read("out.raw");
    ASSERT_GE(bytes.size(), 4800u * 4);
    ASSERT_EQ(bytes.size() % 4, 0u);
    size_t frames_with_clip = 0;
    for (size_t at = 0; at < bytes.size(); at += 4) {
        int16_t l, r;
        memcpy(&l, bytes.data() + at, 2);
        memcpy(&r, bytes.data() + at + 2, 2);
        if (l == 1234 && r == -4321) ++frames_with_clip;
        else EXPECT_TRUE(l == 0 && r == 0) << at / 4;
    }
    EXPECT_EQ(frames_with_clip, 4800u);
}

TEST_F(AudioDeviceTest, ClipsVoicesAndStreamsRunOnTheDevice)
{
    ASSERT_TRUE(Nimbra_AudioInit());
    std::vector<int16_t> samples(480, 1000);
    NimbraAudioHandle clip = Nimbra_AudioClipCreate(samples.data(), 480, 48000, 1, NIMBRA_AUDIO_FORMAT_S16);
    ASSERT_NE(clip, 0u) << SDL_GetError();
    NimbraAudioVoiceHandle voice = Nimbra_AudioVoicePlay(clip, 1, 0, 1, false);
    ASSERT_NE(voice, 0u) << SDL_GetError();
    const float where[3] = {0, 0, -5};
    NimbraAudioVoiceHandle placed = Nimbra_AudioVoicePlay3D(clip, 1, 1, true, where, 1, 0);
    ASSERT_NE(placed, 0u);
    // The one-shot voice ends once its last frame has been heard; the looping one plays on.
    EXPECT_TRUE(eventually([&] { return !Nimbra_AudioVoiceIsPlaying(voice); }));
    EXPECT_TRUE(Nimbra_AudioVoiceIsPlaying(placed));
    uint64_t p = 0, w = 0;
    EXPECT_TRUE(Nimbra_AudioVoiceGetCursors(placed, &p, &w));
    EXPECT_LT(p, 480u);
    EXPECT_LT(w, 480u);
    EXPECT_EQ(Nimbra_AudioVoicePlay(0x7FFF0001u, 1, 0, 1, false), 0u);
    EXPECT_STREQ(SDL_GetError(), "audio clip is stale or being destroyed");
    Nimbra_AudioClipDestroy(clip); // deferred: the looping voice still uses it
    EXPECT_TRUE(Nimbra_AudioVoiceIsPlaying(placed));
    EXPECT_EQ(Nimbra_AudioVoicePlay(clip, 1, 0, 1, false), 0u);
    Nimbra_AudioVoiceStop(placed);
    EXPECT_FALSE(Nimbra_AudioVoiceIsPlaying(placed));

    NimbraAudioHandle stream = Nimbra_AudioStreamOpen(44100, 2, NIMBRA_AUDIO_FORMAT_S16, 4096, 1);
    ASSERT_NE(stream, 0u) << SDL_GetError();
    std::vector<int16_t> block(4096 * 2, 500);
    EXPECT_EQ(Nimbra_AudioStreamWrite(stream, block.data(), 4096), 4096u);
    Nimbra_AudioStreamPlay(stream);
    // A worker producer: waits for room as the device drains the ring.
    std::atomic<bool> got_room{false};
    std::thread producer([&] {
        got_room = Nimbra_AudioStreamWaitWritable(stream, 1000);
        Nimbra_AudioStreamWrite(stream, block.data(), 1000);
    });
    producer.join();
    EXPECT_TRUE(got_room.load());
    EXPECT_TRUE(eventually([&] { return Nimbra_AudioStreamAudibleFrames(stream) > 0; }));
    EXPECT_LE(Nimbra_AudioStreamAudibleFrames(stream), Nimbra_AudioStreamConsumedFrames(stream));
    Nimbra_AudioStreamClose(stream);
    EXPECT_EQ(Nimbra_AudioStreamCapacityFrames(stream), 0u);
}

TEST_F(AudioDeviceTest, PausedDeviceFreezesTheAudibleClock)
{
    ASSERT_TRUE(Nimbra_AudioInit());
    NimbraAudioHandle stream = Nimbra_AudioStreamOpen(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 48000, 1);
    std::vector<int16_t> block(48000, 100);
    Nimbra_AudioStreamWrite(stream, block.data(), 48000);
    Nimbra_AudioStreamPlay(stream);
    ASSERT_TRUE(eventually([&] { return Nimbra_AudioStreamAudibleFrames(stream) > 0; }));
    Nimbra_AudioSetPaused(true);
    const uint64_t consumed = Nimbra_AudioStreamConsumedFrames(stream);
    const uint64_t audible = Nimbra_AudioStreamAudibleFrames(stream);
    SDL_Delay(30);
    EXPECT_EQ(Nimbra_AudioStreamConsumedFrames(stream), consumed);
    EXPECT_EQ(Nimbra_AudioStreamAudibleFrames(stream), audible);
    Nimbra_AudioSetPaused(false);
    EXPECT_TRUE(eventually([&] { return Nimbra_AudioStreamConsumedFrames(stream) > consumed; }));
}

TEST_F(AudioDeviceTest, MainThreadFailsFastInsteadOfWaitingOnAPausedDevice)
{
    ASSERT_TRUE(Nimbra_AudioInit()); // this thread is the main thread
    NimbraAudioHandle stream = Nimbra_AudioStreamOpen(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 64, 1);
    std::vector<int16_t> block(64, 1);
    Nimbra_AudioSetPaused(true);
    ASSERT_EQ(Nimbra_AudioStreamWrite(stream, block.data(), 64), 64u);
    Nimbra_AudioStreamPlay(stream);
    EXPECT_FALSE(Nimbra_AudioStreamWaitWritable(stream, 32)); // would wait for a resume only this thread can do
    EXPECT_EQ(Nimbra_AudioStreamWaiterCount(), 0);
    EXPECT_FALSE(Nimbra_AudioStreamWaitWritable(stream, 65)); // never fits
    Nimbra_AudioStreamPause(stream);
    EXPECT_FALSE(Nimbra_AudioStreamWaitWritable(stream, 32)); // not playing: never frees room
    Nimbra_AudioStreamFlush(stream);
    EXPECT_TRUE(Nimbra_AudioStreamWaitWritable(stream, 64)); // room now
}

TEST_F(AudioDeviceTest, ShutdownWakesABlockedWriterBeforeDestroyingItsLocks)
{
    ASSERT_TRUE(Nimbra_AudioInit());
    NimbraAudioHandle stream = Nimbra_AudioStreamOpen(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 64, 1);
    std::vector<int16_t> block(64, 1);
    Nimbra_AudioSetPaused(true);
    ASSERT_EQ(Nimbra_AudioStreamWrite(stream, block.data(), 64), 64u);
    Nimbra_AudioStreamPlay(stream);

    // A woken writer lingers inside the wait, so a shut-down that destroyed the
    // mutex right after waking it would return before the writer is out.
    static std::atomic<int> s_wakes;
    static std::atomic<bool> s_hook_done;
    s_wakes = 0;
    s_hook_done = false;
    Nimbra_AudioSetWaitHook(
        [](void*) {
            ++s_wakes;
            SDL_Delay(100);
            s_hook_done = true;
        },
        nullptr);

    // A worker may wait on a paused device; it waits until shut-down.
    std::atomic<int> result{-1};
    std::thread writer([&] { result = Nimbra_AudioStreamWaitWritable(stream, 32) ? 1 : 0; });
    ASSERT_TRUE(eventually([] { return Nimbra_AudioStreamWaiterCount() == 1; }));
    EXPECT_EQ(result.load(), -1);

    // Another thread keeps calling in while the mixer goes away.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread busy([&] {
        while (!stop.load()) {
            Nimbra_AudioStreamWrite(stream, block.data(), 1);
            Nimbra_AudioStreamQueuedFrames(stream);
            Nimbra_AudioVoiceIsPlaying(0x10000u);
            Nimbra_AudioStreamWaitWritable(stream, 100); // beyond capacity: fails at once
            ++calls;
        }
    });
    ASSERT_TRUE(eventually([&] { return calls.load() > 10; }));

    Nimbra_AudioShutdown();
    // Shut-down returned only after the writer had left the wait, so it never
    // touched the mutex or the condition variable after they were destroyed.
    EXPECT_TRUE(s_hook_done.load());
    EXPECT_GE(s_wakes.load(), 1);
    EXPECT_EQ(Nimbra_AudioStreamWaiterCount(), 0);
    Nimbra_AudioSetWaitHook(nullptr, nullptr);
    writer.join();
    EXPECT_EQ(result.load(), 0); // the wait failed
    const int before = calls.load();
    ASSERT_TRUE(eventually([&] { return calls.load() > before + 10; })); // calls after shut-down return
    stop = true;
    busy.join();

    // Calls after shut-down are harmless, even with handles that were live.
    expect_everything_is_a_no_op(0x10000u, 0x10000u, stream);
}

} // namespace

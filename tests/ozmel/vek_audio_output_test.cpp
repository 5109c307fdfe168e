// The PCM output thread: its start and stop sequence against a scripted stream, the
// failures that leave nothing open, and a real start and stop on SDL's "dummy" audio
// driver, which pulls buffers at the real rate without a sound card.
#include "ozmel/vek_audio_output.h"
#include "platform/nimbra_audio.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stream that writes down every call. Waits for room are granted a set number of
// times; after that a wait blocks until the stream is paused, and then fails, as the
// platform's does.
struct ScriptedStream {
    // Guards the fields below once the worker runs, because the test thread and the worker both
    // reach them through the fakes.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;
    bool open_fails = false;
    int full_writes = 1 << 30;  // writes that take everything; the next takes one frame less
    int waits_granted = 0;
    // Nothing sets this back to false. After a pause, later ungranted waits fail at once without a
    // visible block, so worker_blocked would time out if a test stopped and then started again on
    // the same stream.
    bool paused = false;
    int blocked = 0;  // waits blocking now

    // The caller must hold m.
    void note(const std::string& s) { calls.push_back(s); }
};
// The fakes are plain functions that get no pointer to the fixture, so they reach the current
// stream through this global.
ScriptedStream* s_stream;
std::thread::id s_main;  // renders on this thread are the prefill

// Logs the gain in hundredths, so a gain of 1 reads as 100. Success returns the handle 77, which
// the write entries repeat; 0 reports failure.
NimbraAudioHandle fake_open(int32_t rate, int32_t channels, uint32_t format, uint64_t capacity, float gain)
{
    std::lock_guard<std::mutex> lock(s_stream->m);
    s_stream->note("open " + std::to_string(rate) + " " + std::to_string(channels) + " " + std::to_string(format) +
                   " " + std::to_string(capacity) + " " + std::to_string((int)(gain * 100)));
    return s_stream->open_fails ? 0 : 77;
}

uint64_t fake_write(NimbraAudioHandle stream, const void*, uint64_t frames)
{
    std::lock_guard<std::mutex> lock(s_stream->m);
    // Notes the frames offered, not the frames taken, so a short write that takes 255 still reads
    // "write 77 256".
    s_stream->note("write " + std::to_string(stream) + " " + std::to_string(frames));
    if (s_stream->full_writes > 0) {
        s_stream->full_writes -= 1;
        return frames;
    }
    return frames - 1;
}

bool fake_wait(NimbraAudioHandle, uint64_t frames)
{
    std::unique_lock<std::mutex> lock(s_stream->m);
    s_stream->note("wait " + std::to_string(frames));
    if (s_stream->waits_granted > 0) {
        s_stream->waits_granted -= 1;
        return true;
    }
    // Raised and announced under the lock, which cv.wait then releases so that fake_pause can get
    // in. The test thread and the worker wait on one condition variable for different conditions,
    // hence notify_all.
    s_stream->blocked += 1;
    s_stream->cv.notify_all();
    s_stream->cv.wait(lock, [] { return s_stream->paused; });
    s_stream->blocked -= 1;
    return false;
}

void fake_play(NimbraAudioHandle)
{
    std::lock_guard<std::mutex> lock(s_stream->m);
    s_stream->note("play");
}

void fake_pause(NimbraAudioHandle)
{
    std::lock_guard<std::mutex> lock(s_stream->m);
    s_stream->note("pause");
    s_stream->paused = true;
    s_stream->cv.notify_all();
}

void fake_close(NimbraAudioHandle)
{
    std::lock_guard<std::mutex> lock(s_stream->m);
    s_stream->note("close");
}

// Filled by position, so the order must stay that of the fields: open, write, wait, play, pause,
// close.
const VekAudioStreamOps k_scripted = {fake_open, fake_write, fake_wait, fake_play, fake_pause, fake_close};

struct RenderLog {
    std::mutex m;
    std::vector<std::string> threads;  // the name of the thread of each render call
    std::atomic<int> calls{0};
    int16_t next = 0;
};

void render(void* user, int16_t* samples, uint64_t frames)
{
    auto* log = static_cast<RenderLog*>(user);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard<std::mutex> lock(log->m);
    // The test's own thread is told by its id; other threads are logged under their pthread name.
    log->threads.push_back(std::this_thread::get_id() == s_main ? "main" : name);
    // Two samples per frame, so a block of 256 frames fills 512.
    for (uint64_t i = 0; i < frames * 2; ++i) {
        samples[i] = log->next++;
    }
    // Raised last, so a count of n means that n thread names are already stored.
    log->calls.fetch_add(1);
}

class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_main = std::this_thread::get_id();
        s_stream = &stream;
        VekAudioOutput_SetStreamOps(&k_scripted);
    }
    void TearDown() override
    {
        // Must come before the stream is detached: a worker blocked in fake_wait still uses
        // s_stream. It also ends a worker left behind by a failed assertion.
        VekAudioOutput_Stop();
        VekAudioOutput_SetStreamOps(nullptr);
        s_stream = nullptr;
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(stream.m);
        return stream.calls;
    }
    // Waits (bounded) until the worker blocks in a wait for room.
    bool worker_blocked()
    {
        // Returns at once if the worker is blocked already, and false after ten seconds.
        std::unique_lock<std::mutex> lock(stream.m);
        return stream.cv.wait_for(lock, std::chrono::seconds(10), [&] { return stream.blocked > 0; });
    }
    static std::vector<std::string> prefill()
    {
        // Eight blocks of 256 frames fill the whole capacity of 2048 before play is called.
        std::vector<std::string> c = {"open 44100 2 1 2048 100"};
        for (int i = 0; i < 8; ++i) {
            c.push_back("write 77 256");
        }
        return c;
    }
    ScriptedStream stream;
    RenderLog renders;
};

// The rate must be positive, the channel count exactly 2 and the render function present; these
// are checked before the stream is opened.
TEST_F(AudioOutputTest, BadArgumentsOpenNothing)
{
    EXPECT_FALSE(VekAudioOutput_Start(0, 2, render, &renders));
    EXPECT_FALSE(VekAudioOutput_Start(-44100, 2, render, &renders));
    EXPECT_FALSE(VekAudioOutput_Start(44100, 1, render, &renders));
    EXPECT_FALSE(VekAudioOutput_Start(44100, 3, render, &renders));
    EXPECT_FALSE(VekAudioOutput_Start(44100, 2, nullptr, &renders));
    EXPECT_TRUE(calls().empty());
}

TEST_F(AudioOutputTest, PrefillsOnTheCallingThreadThenTheWorkerFollowsItsLoop)
{
    // Two granted waits give two worker writes; the third wait blocks until Stop pauses the
    // stream.
    stream.waits_granted = 2;
    ASSERT_TRUE(VekAudioOutput_Start(44100, 2, render, &renders));
    // Without this, Stop could pause the stream before the third wait is logged, and the order of
    // the calls would vary.
    ASSERT_TRUE(worker_blocked());
    VekAudioOutput_Stop();
    std::vector<std::string> expected = prefill();
    for (const char* c : {"play", "wait 256", "write 77 256", "wait 256", "write 77 256", "wait 256", "pause",
                          "close"}) {
        expected.push_back(c);
    }
    EXPECT_EQ(calls(), expected);
    // Eight prefill renders on the caller, then one render by the worker for each granted wait.
    std::vector<std::string> threads(8, "main");
    threads.push_back("vek-pcm");
    threads.push_back("vek-pcm");
    EXPECT_EQ(renders.threads, threads);
}

TEST_F(AudioOutputTest, StartingTwiceFailsAndStoppingTwiceIsHarmless)
{
    ASSERT_TRUE(VekAudioOutput_Start(44100, 2, render, &renders));
    EXPECT_FALSE(VekAudioOutput_Start(44100, 2, render, &renders));
    ASSERT_TRUE(worker_blocked());
    VekAudioOutput_Stop();
    // The second Stop must add no further pause or close.
    size_t after_first = calls().size();
    VekAudioOutput_Stop();
    EXPECT_EQ(calls().size(), after_first);
    std::vector<std::string> all = calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string("open 44100 2 1 2048 100")), 1);
    EXPECT_EQ(all.back(), "close");
    // No wait was granted, so the worker never rendered and the count is that of the prefill.
    EXPECT_EQ(renders.calls.load(), 8);
}

TEST_F(AudioOutputTest, AStreamThatCannotBeOpenedIsReported)
{
    VekTestLogCapture cap;
    stream.open_fails = true;
    EXPECT_FALSE(VekAudioOutput_Start(44100, 2, render, &renders));
    EXPECT_TRUE(cap.contains("vek.audio: could not open queued PCM stream"));
    // After a failed open there is no handle, so neither a write nor a close may follow.
    EXPECT_EQ(calls(), (std::vector<std::string>{"open 44100 2 1 2048 100"}));
    EXPECT_EQ(renders.calls.load(), 0);
}

TEST_F(AudioOutputTest, AStreamRefusingPartOfAPrefillWriteFailsTheStart)
{
    VekTestLogCapture cap;
    // The third prefill write takes 255 of 256 frames. The start then closes the stream without
    // having played or paused it.
    stream.full_writes = 2;
    EXPECT_FALSE(VekAudioOutput_Start(48000, 2, render, &renders));
    EXPECT_TRUE(cap.contains("vek.audio: could not prefill queued PCM stream"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"open 48000 2 1 2048 100", "write 77 256", "write 77 256",
                                                 "write 77 256", "close"}));
    EXPECT_EQ(renders.calls.load(), 3);
    // Nothing was left behind: a new start works.
    stream.full_writes = 1 << 30;
    // The failed start never paused the stream, so the new worker can still block in its wait.
    stream.calls.clear();
    ASSERT_TRUE(VekAudioOutput_Start(44100, 2, render, &renders));
    ASSERT_TRUE(worker_blocked());
    VekAudioOutput_Stop();
    EXPECT_EQ(calls().back(), "close");
}

TEST_F(AudioOutputTest, TheWorkerEndsWhenTheStreamTakesLessThanABlock)
{
    // Plenty of waits, so that a short write and not a failed wait ends the worker.
    stream.waits_granted = 100;
    // The eight prefill writes and one worker write are full.
    stream.full_writes = 8 + 1;
    ASSERT_TRUE(VekAudioOutput_Start(44100, 2, render, &renders));
    // The second worker write is short: the thread ends on its own.
    for (int i = 0; i < 10000 && calls().size() < 8 + 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Leaves a worker that wrongly carried on the time to log another call.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> expected = prefill();
    for (const char* c : {"play", "wait 256", "write 77 256", "wait 256", "write 77 256"}) {
        expected.push_back(c);
    }
    EXPECT_EQ(calls(), expected);
    // Stop still pauses and closes the stream although the thread has already ended.
    VekAudioOutput_Stop();
    expected.push_back("pause");
    expected.push_back("close");
    EXPECT_EQ(calls(), expected);
}

TEST(AudioOutputDevice, StartsAndStopsOnTheDummyDriver)
{
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_TRUE(Nimbra_AudioInit());
    VekAudioOutput_SetStreamOps(nullptr);
    RenderLog renders;
    s_main = std::this_thread::get_id();
    ASSERT_TRUE(VekAudioOutput_Start(44100, 2, render, &renders));
    bool more = false;
    for (int i = 0; i < 10000 && !more; ++i) {
        // Eight renders are the prefill; four more can come from the worker alone, once playback
        // has made room.
        more = renders.calls.load() >= 8 + 4;  // the device drains the stream, the worker refills it
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(more);
    VekAudioOutput_Stop();
    int after_stop = renders.calls.load();
    // At 44100 Hz this is about 1323 frames, or five blocks, so a worker still running would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(renders.calls.load(), after_stop);
    {
        std::lock_guard<std::mutex> lock(renders.m);
        EXPECT_EQ(renders.threads.back(), "vek-pcm");
    }
    // Stopped, the output can start again.
    ASSERT_TRUE(VekAudioOutput_Start(44100, 2, render, &renders));
    VekAudioOutput_Stop();
    VekAudioOutput_Stop();
    Nimbra_AudioShutdown();
}

}  // namespace

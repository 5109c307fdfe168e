// The mixing core driven directly: frames are mixed on demand, the time is passed in
// and the device latency is chosen, so every result is exact.
#include "platform/nimbra_audio_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The device latency in frames: what is heard lags this far behind what has been mixed.
constexpr int32_t kLatency = 256;
constexpr uint64_t kMs = 1000000ull;
// A stream's audible clock uses 0 for unset, so test times stay well away from it.
constexpr uint64_t kT0 = 1000 * kMs; // the injected clock never starts at 0
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Owns one mixer per test and wraps its calls with defaults. Tests also read and set the mixer's
// fields directly where a state would be slow or impossible to reach through calls.
class AudioMixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mix_ = std::make_unique<NimbraAudioMix>();
        NimbraAudioMix_Start(mix(), kLatency);
    }
    void TearDown() override { NimbraAudioMix_Stop(mix()); }

    NimbraAudioMix* mix() { return mix_.get(); }
    // Gives the next table case an empty mixer: voices of the case before would otherwise still
    // add to the sum, and slot 0 would not be the first one used.
    void restart()
    {
        NimbraAudioMix_Stop(mix());
        NimbraAudioMix_Start(mix(), kLatency);
    }

    // Takes interleaved samples, so the frame count is the size divided by the channels. The
    // vector may be a temporary, as in constant_clip, so the mixer must have its own copy when the
    // call returns.
    NimbraAudioHandle clip(const std::vector<int16_t>& samples, int32_t channels = 1, int32_t rate = 48000)
    {
        const char* why = nullptr;
        NimbraAudioHandle h = NimbraAudioMix_ClipCreate(mix(), samples.data(), samples.size() / channels, rate,
                                                        channels, NIMBRA_AUDIO_FORMAT_S16, false, &why);
        EXPECT_NE(h, 0u) << (why ? why : "");
        return h;
    }
    NimbraAudioHandle constant_clip(uint64_t frames, int16_t value)
    {
        return clip(std::vector<int16_t>(frames, value));
    }
    // Returns the handle unchecked, because several tests expect 0 and read the reason from why.
    NimbraAudioVoiceHandle play(NimbraAudioHandle c, float gain = 1, float pan = 0, float pitch = 1,
                                bool looping = false, uint64_t start = 0, const char** why = nullptr)
    {
        NimbraAudioMixPlayDesc d{};
        d.clip = c;
        d.gain = gain;
        d.pan = pan;
        d.pitch = pitch;
        d.looping = looping;
        d.start_frame = start;
        return NimbraAudioMix_VoicePlay(mix(), &d, why);
    }
    // The voice loops so that it cannot run out while its gains are being read. A maximum distance
    // of 0 sets no cap.
    NimbraAudioVoiceHandle play3d(NimbraAudioHandle c, const float* pos, float min_d = 1, float max_d = 0,
                                  float gain = 1)
    {
        NimbraAudioMixPlayDesc d{};
        d.clip = c;
        d.gain = gain;
        d.pitch = 1;
        d.looping = true;
        d.is_3d = true;
        d.position = pos;
        d.min_distance = min_d;
        d.max_distance = max_d;
        return NimbraAudioMix_VoicePlay(mix(), &d, nullptr);
    }
    // Mixes `frames` frames and returns them interleaved.
    std::vector<int16_t> render(int64_t frames, uint64_t now = kT0)
    {
        std::vector<int16_t> out((size_t)frames * 2);
        NimbraAudioMix_Render(mix(), out.data(), frames, now);
        return out;
    }
    // Facing -z with +y up puts the listener's right at +x.
    void set_listener_at_origin()
    {
        NimbraAudioListener l{};
        l.front[2] = -1;
        l.up[1] = 1;
        ASSERT_TRUE(NimbraAudioMix_SetListener(mix(), &l));
    }

    std::unique_ptr<NimbraAudioMix> mix_;
};

// ---- Mixing sums and clipping ----

TEST_F(AudioMixTest, MixSumsAreClampedAndCutTowardZero)
{
    // Each sample becomes a voice of its own with a constant clip, so the expected value is the
    // same in each frame. Pan 0 leaves both channels at full gain, and 16 of the 64 frames are
    // mixed, so no voice runs out.
    struct Case {
        std::vector<int16_t> voice_samples;
        float gain;
        float master;
        int16_t expected;
    } cases[] = {
        {{1000}, 1, 1, 1000},
        {{20000, 20000}, 1, 1, 32767},     // a sum of 40000
        {{-20000, -20000}, 1, 1, -32768},  // a sum of -40000
        {{1001}, 0.5f, 1, 500},            // 500.5 is cut toward zero
        {{-1001}, 0.5f, 1, -500},          // -500.5 as well
        {{300, -100, 50}, 1, 1, 250},
        {{20000}, 1, 2, 32767},            // master gain applies to the sum
        {{1000}, 1, -1, 0},                // a negative master gain is silence
        {{1000}, 3e38f, 1, 32767},         // huge but finite gains still clamp
    };
    for (const auto& c : cases) {
        // The voices still have 48 frames left and would be heard in the next case.
        restart();
        ASSERT_TRUE(NimbraAudioMix_SetMasterGain(mix(), c.master));
        for (int16_t s : c.voice_samples) ASSERT_NE(play(constant_clip(64, s), c.gain), 0u);
        std::vector<int16_t> out = render(16);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.expected) << c.voice_samples[0] << " at " << i;
    }
}

// A negative gain is accepted but stored as 0. One that is not finite is refused, and the earlier
// value stays.
TEST_F(AudioMixTest, MasterGainIsNeverNegativeOrNonFinite)
{
    EXPECT_EQ(mix()->master_gain, 1.0f);
    EXPECT_TRUE(NimbraAudioMix_SetMasterGain(mix(), -1));
    EXPECT_EQ(mix()->master_gain, 0.0f);
    EXPECT_TRUE(NimbraAudioMix_SetMasterGain(mix(), 0.25f));
    EXPECT_FALSE(NimbraAudioMix_SetMasterGain(mix(), kNaN));
    EXPECT_FALSE(NimbraAudioMix_SetMasterGain(mix(), kInf));
    EXPECT_EQ(mix()->master_gain, 0.25f);
}

TEST_F(AudioMixTest, TwoDimensionalPanKeepsTheNearSideAtFullGain)
{
    // The near side keeps the full gain and the far side is scaled by 1 minus the size of the pan,
    // with the pan held within -1 to 1. Gain 2 at pan -0.25 gives 2 on the left and 2 x 0.75 = 1.5
    // on the right.
    struct Case {
        float gain, pan, left, right;
    } cases[] = {
        {1, 0.5f, 0.5f, 1},  {1, 0, 1, 1},        {1, -1, 1, 0},        {1, 1, 0, 1},
        {1, 2, 0, 1},        {1, -7, 1, 0},       {2, -0.25f, 2, 1.5f}, {0.5f, 0.5f, 0.25f, 0.5f},
    };
    NimbraAudioHandle c = constant_clip(16, 1000);
    for (const auto& k : cases) {
        NimbraAudioVoiceHandle v = play(c, k.gain, k.pan);
        float l = -1, r = -1;
        double step = 0;
        ASSERT_TRUE(NimbraAudioMix_VoiceParams(mix(), v, &l, &r, &step));
        EXPECT_FLOAT_EQ(l, k.left) << k.pan;
        EXPECT_FLOAT_EQ(r, k.right) << k.pan;
        EXPECT_DOUBLE_EQ(step, 1.0);
        // Each voice is stopped so that the rendering below hears just the last one.
        NimbraAudioMix_VoiceStop(mix(), v);
    }
    // The gains reach the output: pan 0.5 on a sample of 1000.
    play(c, 1, 0.5f);
    std::vector<int16_t> out = render(1);
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[1], 1000);
}

// A byte b becomes (b - 128) x 256: 0xFF gives 127 x 256 = 32512 and 0x00 gives -32768. The clip
// stores 16-bit samples but remembers its source format.
TEST_F(AudioMixTest, EightBitSamplesAreWidened)
{
    const uint8_t data[] = {0x80, 0xFF, 0x00, 0x81};
    NimbraAudioHandle h = NimbraAudioMix_ClipCreate(mix(), data, 4, 8000, 1, NIMBRA_AUDIO_FORMAT_U8, false, nullptr);
    const NimbraAudioMixClip* c = NimbraAudioMix_FindClip(mix(), h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->samples[0], 0);
    EXPECT_EQ(c->samples[1], 32512);
    EXPECT_EQ(c->samples[2], -32768);
    EXPECT_EQ(c->samples[3], 256);
    EXPECT_EQ(c->frames, 4u);
    EXPECT_EQ(c->source_format, NIMBRA_AUDIO_FORMAT_U8);
}

TEST_F(AudioMixTest, ResamplingInterpolatesLinearly)
{
    // A 24000 Hz clip advances half a frame per output frame.
    NimbraAudioHandle c = clip({0, 1000, 2000, 3000}, 1, 24000);
    play(c);
    std::vector<int16_t> out = render(8);
    // The position reaches 3.5 in the eighth frame. Nothing follows frame 3, so its value is held.
    const int16_t expected[] = {0, 500, 1000, 1500, 2000, 2500, 3000, 3000};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i * 2], expected[i]) << i;
        EXPECT_EQ(out[i * 2 + 1], expected[i]) << i;
    }
    // A 36000 Hz clip advances three quarters of a frame: the weights are not equal.
    restart();
    NimbraAudioHandle q = clip({0, 1000, 2000, 3000}, 1, 36000);
    play(q);
    out = render(7);
    // The positions are 0, 0.75, 1.5, 2.25, 3, 3.75 and 4.5. At 3.75 the last frame is held, and
    // 4.5 is past the end of the clip, so the voice is silent.
    const int16_t quarters[] = {0, 750, 1500, 2250, 3000, 3000, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i * 2], quarters[i]) << i;
    // Pitch 2 on a 48000 Hz clip skips every other frame.
    restart();
    NimbraAudioHandle d = clip({0, 10, 20, 30, 40, 50});
    play(d, 1, 0, 2);
    out = render(4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 20);
    EXPECT_EQ(out[4], 40);
    // The position would be 6 in a clip of six frames, numbered 0 to 5.
    EXPECT_EQ(out[6], 0); // ran out
}

TEST_F(AudioMixTest, StereoClipKeepsItsChannels)
{
    NimbraAudioHandle c = clip({100, -200, 300, -400}, 2);
    // The right channel stays at full gain, so -200 and -400 arrive unchanged; 100 and 300 are
    // halved.
    play(c, 1, 0.5f); // left at half gain
    std::vector<int16_t> out = render(2);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[1], -200);
    EXPECT_EQ(out[2], 150);
    EXPECT_EQ(out[3], -400);
}

TEST_F(AudioMixTest, LoopingWrapsAndInterpolatesIntoFrameZero)
{
    NimbraAudioHandle c = clip({0, 100, 200, 300});
    play(c, 1, 0, 1, true);
    std::vector<int16_t> out = render(10);
    const int16_t expected[] = {0, 100, 200, 300, 0, 100, 200, 300, 0, 100};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i * 2], expected[i]) << i;

    // Between the last frame and frame 0 a looping voice blends toward frame 0, a
    // one-shot voice holds its last frame.
    restart();
    NimbraAudioHandle d = clip({0, 400});
    // Starts on the last frame, with looping on.
    play(d, 1, 0, 1, true, 1);
    NimbraAudioMixVoice& v = mix()->voices[0];
    // Halfway between the last frame, 400, and frame 0, which is 0, so the blend is 200. The
    // position is set by hand because a step of 1 would not stop there.
    v.position = 1.5;
    out = render(1);
    EXPECT_EQ(out[0], 200);
    v.looping = 0;
    // Set again because the rendering has moved the position on.
    v.position = 1.5;
    out = render(1);
    EXPECT_EQ(out[0], 400);
}

// ---- Voice slots, reuse and stale handles ----

TEST_F(AudioMixTest, NinetySeventhVoiceFailsAndFinishedSlotsAreReusedOnceHeard)
{
    NimbraAudioHandle c = constant_clip(10, 100);
    std::vector<NimbraAudioVoiceHandle> voices;
    for (int i = 0; i < NIMBRA_AUDIO_MAX_VOICES; ++i) {
        voices.push_back(play(c));
        ASSERT_NE(voices.back(), 0u) << i;
        // A handle carries the slot in its low 16 bits and the slot's generation above them,
        // starting at 1.
        EXPECT_EQ(voices.back() & 0xFFFF, (uint64_t)i);
        EXPECT_EQ(voices.back() >> 16, 1u);
    }
    const char* why = nullptr;
    EXPECT_EQ(play(c, 1, 0, 1, false, 0, &why), 0u);
    EXPECT_STREQ(why, "all 96 audio voices are busy");

    // Each clip has 10 frames, so the voices are over for the mixer here, but their slots stay
    // taken until the end has been heard.
    render(10); // every voice has mixed its last frame, none has been heard yet
    EXPECT_EQ(play(c), 0u);
    // 265 frames mixed less the latency of 256 puts frame 9, the last one, at the ear.
    render(kLatency - 1);
    EXPECT_EQ(play(c), 0u);
    EXPECT_TRUE(NimbraAudioMix_VoiceIsPlaying(mix(), voices[0]));
    render(1); // frame 10 is now audible: the voices are over
    // A new play may take back a slot that has been heard out. It reuses slot 0 with generation 2,
    // which makes the old handle in voices[0] stale.
    NimbraAudioVoiceHandle fresh = play(c);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(fresh & 0xFFFF, 0u);
    EXPECT_EQ(fresh >> 16, 2u);
    EXPECT_FALSE(NimbraAudioMix_VoiceIsPlaying(mix(), voices[0]));
    EXPECT_FALSE(NimbraAudioMix_VoiceSetGain(mix(), voices[0], 0.5f));
    EXPECT_TRUE(NimbraAudioMix_VoiceIsPlaying(mix(), fresh));
    // The other 95 are let go lazily: by the next chunk, or when a call looks at them.
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), c)->voice_refs, 96);
    render(1);
    // Mixing one more chunk has dropped the 95 references.
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), c)->voice_refs, 1);
    EXPECT_FALSE(mix()->voices[1].active);
}

TEST_F(AudioMixTest, VoicePlaysUntilItsLastFrameIsHeard)
{
    NimbraAudioHandle c = constant_clip(100, 100);
    NimbraAudioVoiceHandle v = play(c);
    // The steps add up: each one mixes further and then asks again.
    struct Step {
        int64_t mix_frames;
        bool playing;
    } steps[] = {
        {100, true},              // last frame mixed (frame 99, device frame 100)
        {kLatency - 1, true},     // frames mixed 355: audible frame 99
        {1, false},               // frames mixed 356: audible frame 100
    };
    for (const auto& s : steps) {
        render(s.mix_frames);
        EXPECT_EQ(NimbraAudioMix_VoiceIsPlaying(mix(), v), s.playing) << mix()->frames_mixed;
    }
    // The query that found the voice over has also let it go, with no further chunk mixed.
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), c)->voice_refs, 0);
}

TEST_F(AudioMixTest, GenerationsWrapToOne)
{
    // Clip slots: 16-bit generations.
    NimbraAudioHandle first = constant_clip(4, 1);
    // Slot 0 with generation 1.
    EXPECT_EQ(first, 0x00010000u);
    NimbraAudioMix_ClipDestroy(mix(), first);
    // Each round takes slot 0 again and moves it on by one, through the generations 2 to 65534, so
    // the next clip gets 65535.
    for (int i = 2; i < 65535; ++i) NimbraAudioMix_ClipDestroy(mix(), constant_clip(4, 1));
    NimbraAudioHandle last = constant_clip(4, 1);
    EXPECT_EQ(last, 0xFFFF0000u);
    NimbraAudioMix_ClipDestroy(mix(), last);
    NimbraAudioHandle wrapped = constant_clip(4, 1);
    // The generation skips 0 when it wraps. In slot 0 it would give the handle 0, which means
    // failure.
    EXPECT_EQ(wrapped, 0x00010000u);
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), last), nullptr);

    // Voice slots: 48-bit generations.
    mix()->voices[0].generation = (uint64_t(1) << 48) - 1;
    NimbraAudioVoiceHandle v = play(wrapped);
    EXPECT_EQ(v, ((uint64_t(1) << 48) - 1) << 16);
    NimbraAudioMix_VoiceStop(mix(), v);
    NimbraAudioVoiceHandle v2 = play(wrapped);
    EXPECT_EQ(v2, uint64_t(1) << 16);
    EXPECT_FALSE(NimbraAudioMix_VoiceIsPlaying(mix(), v));

    // Stream slots: 16-bit generations, moved on by close.
    mix()->streams[0].generation = 65535;
    NimbraAudioHandle s = NimbraAudioMix_StreamOpen(mix(), 48000, 1, NIMBRA_AUDIO_FORMAT_S16, 4, 1, nullptr);
    EXPECT_EQ(s, 0xFFFF0000u);
    NimbraAudioMix_StreamClose(mix(), s);
    EXPECT_EQ(NimbraAudioMix_StreamOpen(mix(), 48000, 1, NIMBRA_AUDIO_FORMAT_S16, 4, 1, nullptr), 0x00010000u);
}

TEST_F(AudioMixTest, StaleAndMalformedHandlesAreIgnored)
{
    NimbraAudioHandle c = constant_clip(100, 100);
    NimbraAudioVoiceHandle live = play(c);
    NimbraAudioVoiceHandle stopped = play(c);
    NimbraAudioMix_VoiceStop(mix(), stopped);
    // In order: null, a stopped voice, the live slot with a generation it has not reached, the
    // first slot past the table, and the largest slot number. None may touch the live voice or
    // read outside the table.
    const NimbraAudioVoiceHandle bad_voices[] = {0, stopped, live + (uint64_t(1) << 16), 0x10000u | 96u,
                                                 0x10000u | 0xFFFFu};
    for (NimbraAudioVoiceHandle v : bad_voices) {
        // Start away from 0 to show that a failed query still clears both results.
        uint64_t p = 7, w = 7;
        EXPECT_FALSE(NimbraAudioMix_VoiceIsPlaying(mix(), v)) << v;
        EXPECT_FALSE(NimbraAudioMix_VoiceGetCursors(mix(), v, &p, &w)) << v;
        EXPECT_EQ(p, 0u);
        EXPECT_EQ(w, 0u);
        EXPECT_FALSE(NimbraAudioMix_VoiceSetGain(mix(), v, 1));
        EXPECT_FALSE(NimbraAudioMix_VoiceSetPan(mix(), v, 0));
        EXPECT_FALSE(NimbraAudioMix_VoiceSetPitch(mix(), v, 1));
        EXPECT_FALSE(NimbraAudioMix_VoiceSet3DPosition(mix(), v, 1, 2, 3));
        EXPECT_FALSE(NimbraAudioMix_VoiceSet3DVelocity(mix(), v, 1, 2, 3));
        EXPECT_FALSE(NimbraAudioMix_VoiceSetLooping(mix(), v, true));
        EXPECT_FALSE(NimbraAudioMix_VoiceSetPosition(mix(), v, 0));
        EXPECT_EQ(NimbraAudioMix_VoiceStopAndGetPosition(mix(), v), 0u);
        // Stopping has no result to check; it must just leave the live voice alone, as tested
        // after the loop.
        NimbraAudioMix_VoiceStop(mix(), v);
    }
    EXPECT_TRUE(NimbraAudioMix_VoiceIsPlaying(mix(), live));

    NimbraAudioHandle gone = constant_clip(4, 1);
    NimbraAudioMix_ClipDestroy(mix(), gone);
    // In order: null, a destroyed clip, the live slot with a later generation, and the first slot
    // past the 2048 clips.
    const NimbraAudioHandle bad_clips[] = {0, gone, c + 0x10000u, 0x10000u | 2048u};
    for (NimbraAudioHandle h : bad_clips) {
        const char* why = nullptr;
        EXPECT_EQ(play(h, 1, 0, 1, false, 0, &why), 0u) << h;
        EXPECT_STREQ(why, "audio clip is stale or being destroyed");
        int16_t x = 5;
        // A region with a valid offset, pointer and length, so that the handle alone can be the
        // reason for the refusal.
        NimbraAudioClipRegion r{0, &x, 2};
        EXPECT_FALSE(NimbraAudioMix_ClipWrite(mix(), h, &r, 1));
        // Destroying through a bad handle must leave the live clip in place.
        NimbraAudioMix_ClipDestroy(mix(), h);
    }
    EXPECT_NE(NimbraAudioMix_FindClip(mix(), c), nullptr);
}

// Destroying a clip that is in use refuses new voices at once but keeps its samples and slot until
// the last voice has been heard to the end.
TEST_F(AudioMixTest, DestroyedClipPlaysOutItsVoices)
{
    NimbraAudioHandle c = constant_clip(100, 1000);
    NimbraAudioVoiceHandle v = play(c);
    render(50);
    NimbraAudioMix_ClipDestroy(mix(), c);
    const char* why = nullptr;
    EXPECT_EQ(play(c, 1, 0, 1, false, 0, &why), 0u);
    EXPECT_STREQ(why, "audio clip is stale or being destroyed");
    std::vector<int16_t> out = render(60);
    EXPECT_EQ(out[0], 1000);  // frame 50
    EXPECT_EQ(out[98], 1000); // frame 99, its last
    EXPECT_EQ(out[100], 0);
    EXPECT_TRUE(NimbraAudioMix_VoiceIsPlaying(mix(), v));
    // 110 frames are mixed so far, so the end at frame 100 lies ahead of what is heard and the
    // clip is still needed.
    ASSERT_NE(NimbraAudioMix_FindClip(mix(), c), nullptr);
    // Heard: the mixer lets the voice go and with it the clip, without freeing memory
    // itself; the next call outside mixing frees the samples.
    render(kLatency); // frames mixed 366: frame 110 is being heard
    ASSERT_NE(NimbraAudioMix_FindClip(mix(), c), nullptr);
    render(1); // the chunk after that sees the voice's last frame as heard
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), c), nullptr);
    EXPECT_EQ(mix()->garbage_count, 1);
    // Serves as the call outside mixing that empties the garbage list.
    EXPECT_FALSE(NimbraAudioMix_VoiceIsPlaying(mix(), v));
    EXPECT_EQ(mix()->garbage_count, 0);
    // Moved on when the clip was let go, so the old handle cannot match the next clip in this
    // slot.
    EXPECT_EQ(mix()->clips[c & 0xFFFF].generation, 2);
}

TEST_F(AudioMixTest, ClipArgumentsAreChecked)
{
    const int16_t data[8] = {};
    struct Case {
        const void* data;
        uint64_t frames;
        int32_t rate, channels;
        uint32_t format;
        const char* why;
    } cases[] = {
        {data, 0, 48000, 1, 1, "invalid audio clip format"},
        {data, 4, 0, 1, 1, "invalid audio clip format"},
        {data, 4, -5, 1, 1, "invalid audio clip format"},
        {data, 4, 48000, 0, 1, "invalid audio clip format"},
        {data, 4, 48000, 3, 1, "invalid audio clip format"},
        {data, 4, 48000, 1, 2, "invalid audio clip format"},
        {nullptr, 4, 48000, 1, 1, "audio clip has no data"},
        {data, uint64_t(1) << 62, 48000, 2, 1, "audio clip is too large"},
    };
    for (const auto& k : cases) {
        const char* why = nullptr;
        EXPECT_EQ(NimbraAudioMix_ClipCreate(mix(), k.data, k.frames, k.rate, k.channels, k.format, false, &why), 0u);
        EXPECT_STREQ(why, k.why) << k.frames << " " << k.rate << " " << k.channels << " " << k.format;
    }
    // Fills the table, so that the next create fails for want of a slot although its arguments are
    // good.
    for (int i = 0; i < NIMBRA_AUDIO_MAX_CLIPS; ++i) ASSERT_NE(constant_clip(1, 0), 0u);
    const char* why = nullptr;
    EXPECT_EQ(NimbraAudioMix_ClipCreate(mix(), data, 1, 48000, 1, 1, false, &why), 0u);
    EXPECT_STREQ(why, "all 2048 audio clip slots are in use");
}

TEST_F(AudioMixTest, ClipWriteRefusesTheWholeCallForOneBadRegion)
{
    // Mutable clips may be created without data and start silent. Four frames of two 16-bit
    // channels make 16 bytes, and regions count their offset and length in bytes.
    NimbraAudioHandle c = NimbraAudioMix_ClipCreate(mix(), nullptr, 4, 48000, 2, NIMBRA_AUDIO_FORMAT_S16, true, nullptr);
    ASSERT_NE(c, 0u);
    const int16_t a[2] = {111, 222};
    const int16_t b[2] = {333, 444};
    struct Case {
        NimbraAudioClipRegion second;
        bool ok;
    } cases[] = {
        {{0, nullptr, 2}, false},                       // no data but a length
        {{15, b, 2}, false},                            // one byte past the end (16 bytes)
        {{UINT64_MAX, b, 2}, false},                    // offset wraps
        {{0, b, UINT64_MAX}, false},                    // length wraps
        {{16, nullptr, 0}, true},                       // empty at the end
        {{12, b, 4}, true},                             // frame 3
    };
    for (const auto& k : cases) {
        // The good region comes first, so a call that wrote before checking all regions would
        // leave 111 in the clip.
        const NimbraAudioClipRegion regions[2] = {{0, a, 4}, k.second};
        EXPECT_EQ(NimbraAudioMix_ClipWrite(mix(), c, regions, 2), k.ok) << k.second.offset;
        const int16_t* s = NimbraAudioMix_FindClip(mix(), c)->samples;
        EXPECT_EQ(s[0], k.ok ? 111 : 0) << k.second.offset;
        // Clears all 16 bytes, so that a later refusal can be seen as zeros.
        if (k.ok) memset(NimbraAudioMix_FindClip(mix(), c)->samples, 0, 16);
    }
    const NimbraAudioClipRegion last{12, b, 4};
    ASSERT_TRUE(NimbraAudioMix_ClipWrite(mix(), c, &last, 1));
    // Byte 12 is the start of frame 3, whose two channels are samples 6 and 7.
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), c)->samples[6], 333);
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), c)->samples[7], 444);

    // 8-bit mutable clips convert every written byte.
    NimbraAudioHandle u = NimbraAudioMix_ClipCreate(mix(), nullptr, 4, 8000, 1, NIMBRA_AUDIO_FORMAT_U8, true, nullptr);
    const uint8_t bytes[2] = {0xFF, 0x80};
    // For an 8-bit clip one byte is one sample, so this region covers samples 2 and 3.
    const NimbraAudioClipRegion r{2, bytes, 2};
    ASSERT_TRUE(NimbraAudioMix_ClipWrite(mix(), u, &r, 1));
    const int16_t* s = NimbraAudioMix_FindClip(mix(), u)->samples;
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 32512);
    EXPECT_EQ(s[3], 0);

    // Only mutable clips that are not being destroyed take writes.
    NimbraAudioHandle fixed = constant_clip(4, 0);
    // The region would fit in this clip, so it is refused because the clip is not mutable.
    EXPECT_FALSE(NimbraAudioMix_ClipWrite(mix(), fixed, &r, 1));
    // The voice keeps the destroyed clip in its slot, so the refusal below comes from its being
    // destroyed and not from a missing clip.
    play(u);
    NimbraAudioMix_ClipDestroy(mix(), u);
    EXPECT_FALSE(NimbraAudioMix_ClipWrite(mix(), u, &r, 1));
}

TEST_F(AudioMixTest, PlayArgumentsAreChecked)
{
    NimbraAudioHandle c = constant_clip(10, 100);
    const char* why = nullptr;
    // The start frame must be less than the clip's length: 10 is refused for ten frames, 9 is the
    // last one allowed.
    EXPECT_EQ(play(c, 1, 0, 1, false, 10, &why), 0u);
    EXPECT_STREQ(why, "audio voice start frame is past the end of the clip");
    EXPECT_NE(play(c, 1, 0, 1, false, 9), 0u);

    const float bad_pitches[] = {0, -1, kNaN, kInf};
    for (float p : bad_pitches) {
        NimbraAudioVoiceHandle v = play(c, 1, 0, p);
        ASSERT_NE(v, 0u);
        // A pitch that is not a positive finite number is replaced by 1 when a voice starts, while
        // the setter refuses it and keeps the old value.
        EXPECT_EQ(mix()->voices[v & 0xFFFF].pitch, 1.0f) << p;
        EXPECT_FALSE(NimbraAudioMix_VoiceSetPitch(mix(), v, p));
        EXPECT_TRUE(NimbraAudioMix_VoiceSetPitch(mix(), v, 1.5f));
        EXPECT_EQ(mix()->voices[v & 0xFFFF].pitch, 1.5f);
        NimbraAudioMix_VoiceStop(mix(), v);
    }
}

// Each entry point must refuse these by itself and leave the stored state alone, since one such
// value would spread through the sums of the mix.
TEST_F(AudioMixTest, NonFiniteGainsPansAndPlacesAreRefused)
{
    NimbraAudioHandle c = constant_clip(10, 100);
    const float bad[] = {kNaN, kInf, -kInf};
    for (float x : bad) {
        const char* why = nullptr;
        EXPECT_EQ(play(c, x, 0, 1, false, 0, &why), 0u);
        EXPECT_STREQ(why, "audio voice gain, pan or position is not a finite number");
        EXPECT_EQ(play(c, 1, x), 0u);
        const float pos[3] = {0, x, 0};
        EXPECT_EQ(play3d(c, pos), 0u);
        EXPECT_EQ(play3d(c, nullptr, 1, 0, x), 0u);

        NimbraAudioVoiceHandle v = play(c, 0.5f, 0.25f);
        EXPECT_FALSE(NimbraAudioMix_VoiceSetGain(mix(), v, x));
        EXPECT_FALSE(NimbraAudioMix_VoiceSetPan(mix(), v, x));
        EXPECT_FALSE(NimbraAudioMix_VoiceSet3DPosition(mix(), v, x, 0, 0));
        EXPECT_FALSE(NimbraAudioMix_VoiceSet3DVelocity(mix(), v, 0, 0, x));
        // Both refused setters must have kept the values given at the start.
        EXPECT_EQ(mix()->voices[v & 0xFFFF].gain, 0.5f);
        EXPECT_EQ(mix()->voices[v & 0xFFFF].pan, 0.25f);
        NimbraAudioMix_VoiceStop(mix(), v);

        NimbraAudioListener l{};
        l.front[2] = -1;
        l.up[1] = 1;
        l.velocity[0] = x;
        EXPECT_FALSE(NimbraAudioMix_SetListener(mix(), &l));
        // A refused listener must not count as set, or 3D voices would stop being centred.
        EXPECT_FALSE(mix()->listener_set);
        EXPECT_FALSE(NimbraAudioMix_SetDistanceModel(mix(), x, 1, 1));
        EXPECT_FALSE(NimbraAudioMix_SetDistanceModel(mix(), 1, x, 1));
        EXPECT_FALSE(NimbraAudioMix_SetDistanceModel(mix(), 1, 1, x));
        EXPECT_EQ(mix()->distance_factor, 1.0f);
        EXPECT_EQ(mix()->rolloff_factor, 1.0f);
        EXPECT_EQ(mix()->doppler_factor, 1.0f);
    }
    // The output conversion never sees a NaN, even from sums that overflow.
    play(c, 3e38f);
    play(c, 3e38f);
    play(c, -3e38f, 0);
    play(c, -3e38f, 0);
    std::vector<int16_t> out = render(2);
    for (int16_t s : out) EXPECT_TRUE(s == 0 || s == 32767 || s == -32768) << s;
}

// ---- 3D gains and Doppler ----

TEST_F(AudioMixTest, ThreeDimensionalVoiceWithoutListenerIsCentred)
{
    NimbraAudioHandle c = constant_clip(10, 100);
    const float pos[3] = {50, 0, 0};
    NimbraAudioVoiceHandle v = play3d(c, pos, 1, 0, 2);
    float l, r;
    double step;
    ASSERT_TRUE(NimbraAudioMix_VoiceParams(mix(), v, &l, &r, &step));
    EXPECT_FLOAT_EQ(l, 2 * 0.70710677f);
    EXPECT_FLOAT_EQ(r, 2 * 0.70710677f);
    EXPECT_DOUBLE_EQ(step, 1.0);
}

TEST_F(AudioMixTest, ThreeDimensionalGainTable)
{
    set_listener_at_origin(); // facing -z, up +y: right is +x
    NimbraAudioHandle c = constant_clip(10, 100);
    const float h = 0.70710677f;
    struct Case {
        const char* name;
        float x, y, z, min_d, max_d, distance_factor, rolloff, left, right;
    } cases[] = {
        {"ahead at 10", 0, 0, -10, 1, 0, 1, 1, 0.1f * h, 0.1f * h},
        {"behind at 10", 0, 0, 10, 1, 0, 1, 1, 0.1f * h, 0.1f * h},
        {"inside min", 0, 0, -0.5f, 1, 0, 1, 1, h, h},
        {"at min", 0, 0, -1, 1, 0, 1, 1, h, h},
        {"at listener", 0, 0, 0, 1, 0, 1, 1, h, h},
        {"right at 10", 10, 0, 0, 1, 0, 1, 1, 0, 0.1f},
        {"left at 10", -10, 0, 0, 1, 0, 1, 1, 0.1f, 0},
        {"min 2", 0, 0, -10, 2, 0, 1, 1, 0.2f * h, 0.2f * h},
        {"min 0 means 1", 0, 0, -10, 0, 0, 1, 1, 0.1f * h, 0.1f * h},
        {"max 5 caps", 0, 0, -10, 1, 5, 1, 1, 0.2f * h, 0.2f * h},
        {"distance factor 2", 0, 0, -5, 1, 0, 2, 1, 0.1f * h, 0.1f * h},
        {"rolloff 0", 0, 0, -10, 1, 0, 1, 0, h, h},
        {"rolloff 2", 0, 0, -10, 1, 0, 1, 2, h / 19, h / 19},
        {"very far, rolloff 0", 0, 0, -3e30f, 1, 0, 1, 0, h, h}, // squares overflow a float
        {"very far", 0, 0, -3e30f, 1, 0, 1, 1, 0, 0},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(NimbraAudioMix_SetDistanceModel(mix(), k.distance_factor, k.rolloff, 1));
        const float pos[3] = {k.x, k.y, k.z};
        NimbraAudioVoiceHandle v = play3d(c, pos, k.min_d, k.max_d);
        float l, r;
        double step;
        ASSERT_TRUE(NimbraAudioMix_VoiceParams(mix(), v, &l, &r, &step));
        EXPECT_NEAR(l, k.left, 1e-6) << k.name;
        EXPECT_NEAR(r, k.right, 1e-6) << k.name;
        EXPECT_DOUBLE_EQ(step, 1.0) << k.name;
        NimbraAudioMix_VoiceStop(mix(), v);
    }
    // Equal power: the squares of the two gains add up to the same at every angle.
    for (float angle = 0; angle < 6.3f; angle += 0.3f) {
        // Half a unit away is inside the minimum distance, so the distance gain is 1 and the angle
        // alone acts.
        const float pos[3] = {std::sin(angle) * 0.5f, 0, -std::cos(angle) * 0.5f};
        NimbraAudioVoiceHandle v = play3d(c, pos);
        float l, r;
        NimbraAudioMix_VoiceParams(mix(), v, &l, &r, nullptr);
        EXPECT_NEAR(l * l + r * r, 1.0, 1e-5) << angle;
        NimbraAudioMix_VoiceStop(mix(), v);
    }
}

TEST_F(AudioMixTest, DopplerTable)
{
    set_listener_at_origin();
    NimbraAudioHandle c = constant_clip(10, 100);
    // Source 10 units ahead; +z points from it toward the listener.
    struct Case {
        const char* name;
        float source_vz, listener_vz, distance_factor, doppler, ratio;
    } cases[] = {
        {"still", 0, 0, 1, 1, 1},
        {"approaching at 100", 100, 0, 1, 1, 343.0f / 243.0f},
        {"approaching at 343", 343, 0, 1, 1, 1},      // c - vs = 0: no shift
        {"approaching at 342.5", 342.5f, 0, 1, 1, 1}, // c - vs <= 1: no shift
        {"receding at 100", -100, 0, 1, 1, 343.0f / 443.0f},
        {"receding fast clamps", -1000, 0, 1, 1, 0.5f},
        {"approaching at 300 clamps", 300, 0, 1, 1, 2},
        {"listener approaching", 0, -100, 1, 1, 443.0f / 343.0f},
        {"listener at sound speed", 0, 343, 1, 1, 1},
        {"Doppler off", 100, 0, 1, 0, 1},
        {"Doppler factor 0.5", 200, 0, 1, 0.5f, 343.0f / 243.0f},
        {"distance factor 2", 50, 0, 2, 1, 343.0f / 243.0f},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(NimbraAudioMix_SetDistanceModel(mix(), k.distance_factor, 1, k.doppler));
        NimbraAudioListener l{};
        l.front[2] = -1;
        l.up[1] = 1;
        l.velocity[2] = k.listener_vz;
        ASSERT_TRUE(NimbraAudioMix_SetListener(mix(), &l));
        const float pos[3] = {0, 0, -10};
        NimbraAudioVoiceHandle v = play3d(c, pos);
        // The velocity is set after the start, as the description used by play3d leaves it at 0.
        ASSERT_TRUE(NimbraAudioMix_VoiceSet3DVelocity(mix(), v, 0, 0, k.source_vz));
        double step = 0;
        ASSERT_TRUE(NimbraAudioMix_VoiceParams(mix(), v, nullptr, nullptr, &step));
        EXPECT_NEAR(step, k.ratio, 1e-5) << k.name;
        NimbraAudioMix_VoiceStop(mix(), v);
    }
    // The shift is applied on top of the clip's own rate and the pitch.
    ASSERT_TRUE(NimbraAudioMix_SetDistanceModel(mix(), 1, 1, 1));
    NimbraAudioListener l{};
    l.front[2] = -1;
    l.up[1] = 1;
    NimbraAudioMix_SetListener(mix(), &l);
    NimbraAudioHandle slow = clip(std::vector<int16_t>(10, 1), 1, 24000);
    const float pos[3] = {0, 0, -10};
    NimbraAudioVoiceHandle v = play3d(slow, pos);
    // Half a frame per output frame from the rate, doubled by the pitch, makes 1, so the step left
    // is the Doppler ratio alone.
    NimbraAudioMix_VoiceSetPitch(mix(), v, 2);
    NimbraAudioMix_VoiceSet3DVelocity(mix(), v, 0, 0, 100);
    double step = 0;
    NimbraAudioMix_VoiceParams(mix(), v, nullptr, nullptr, &step);
    EXPECT_NEAR(step, 343.0 / 243.0, 1e-5);
}

TEST_F(AudioMixTest, DistanceModelSetterRules)
{
    struct Case {
        float df, rolloff, doppler, want_df, want_rolloff, want_doppler;
    } cases[] = {
        {2, 3, 4, 2, 3, 4}, {0, 0, 0, 1, 0, 0}, {-1, -1, -1, 1, 1, 0}, {0.5f, 0.25f, 0.1f, 0.5f, 0.25f, 0.1f},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(NimbraAudioMix_SetDistanceModel(mix(), k.df, k.rolloff, k.doppler));
        EXPECT_EQ(mix()->distance_factor, k.want_df);
        EXPECT_EQ(mix()->rolloff_factor, k.want_rolloff);
        EXPECT_EQ(mix()->doppler_factor, k.want_doppler);
    }
}

// ---- Cursors, looping and positions ----

TEST_F(AudioMixTest, CursorsAreCorrectedByTheDeviceLatency)
{
    // The frames not heard yet are taken back at the voice's own speed through the
    // clip (pitch times clip rate over the device rate).
    struct Case {
        const char* name;
        uint64_t clip_frames;
        bool looping;
        int64_t mixed;
        bool exists;
        uint64_t play, write;
        float pitch;
        int32_t rate;
    } cases[] = {
        {"not heard yet", 1000, false, 200, true, 0, 200, 1, 48000},
        {"half heard", 1000, false, 512, true, 256, 512, 1, 48000},
        {"looping", 300, true, 512, true, 256, 212, 1, 48000},
        {"finished, tail not heard", 100, false, 306, true, 50, 0, 1, 48000},
        {"finished and heard", 100, false, 356, false, 0, 0, 1, 48000},
        {"pitched up", 2000, false, 512, true, 384, 768, 1.5f, 48000},     // 768 - 256 x 1.5
        {"pitched down", 2000, false, 512, true, 128, 256, 0.5f, 48000},   // 256 - 256 x 0.5
        {"resampled", 2000, false, 512, true, 512, 1024, 1, 96000},        // 1024 - 256 x 2
        {"pitched and resampled", 2000, false, 512, true, 192, 384, 1.5f, 24000}, // 384 - 256 x 0.75
    };
    for (const auto& k : cases) {
        restart();
        NimbraAudioHandle c = clip(std::vector<int16_t>(k.clip_frames, 1), 1, k.rate);
        NimbraAudioVoiceHandle v = play(c, 1, 0, k.pitch, k.looping);
        render(k.mixed);
        // Start away from the expected values, so a cursor left unwritten would show, also for the
        // voice that no longer exists.
        uint64_t p = 99, w = 99;
        EXPECT_EQ(NimbraAudioMix_VoiceGetCursors(mix(), v, &p, &w), k.exists) << k.name;
        EXPECT_EQ(p, k.play) << k.name;
        EXPECT_EQ(w, k.write) << k.name;
    }

    // A repositioned voice counts from its new frame.
    NimbraAudioHandle c = constant_clip(1000, 1);
    NimbraAudioVoiceHandle v = play(c);
    render(100);
    // A position equal to the clip's length is refused, like such a start frame.
    EXPECT_FALSE(NimbraAudioMix_VoiceSetPosition(mix(), v, 1000));
    ASSERT_TRUE(NimbraAudioMix_VoiceSetPosition(mix(), v, 600));
    render(300); // 400 mixed: audible frame 144, the move happened at 100
    uint64_t p, w;
    ASSERT_TRUE(NimbraAudioMix_VoiceGetCursors(mix(), v, &p, &w));
    // 144 - 100 = 44 frames have been heard since the move, hence 600 + 44. The frames are counted
    // from this voice's start.
    EXPECT_EQ(p, 644u);
    EXPECT_EQ(w, 900u);
}

TEST_F(AudioMixTest, LoopingOnRevivesAVoiceThatJustRanOut)
{
    NimbraAudioHandle c = clip({10, 20, 30, 40});
    NimbraAudioVoiceHandle v = play(c);
    // Four frames are mixed and the voice has ended, but at 8 mixed frames nothing has been heard,
    // so its slot is still held.
    render(8);
    EXPECT_TRUE(mix()->voices[0].finished);
    // Takes back the finished state, and mixing goes on from frame 0.
    ASSERT_TRUE(NimbraAudioMix_VoiceSetLooping(mix(), v, true));
    std::vector<int16_t> out = render(4);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[6], 40);
    render(kLatency * 4);
    EXPECT_TRUE(NimbraAudioMix_VoiceIsPlaying(mix(), v));
    ASSERT_TRUE(NimbraAudioMix_VoiceSetLooping(mix(), v, false));
    // At most the four frames of the current pass are left to mix, and then the latency must pass
    // before the last of them has been heard.
    render(4 + kLatency);
    EXPECT_FALSE(NimbraAudioMix_VoiceIsPlaying(mix(), v));
}

TEST_F(AudioMixTest, StopAndGetPosition)
{
    NimbraAudioHandle c = constant_clip(100, 1);
    NimbraAudioVoiceHandle looping = play(c, 1, 0, 1, true);
    NimbraAudioVoiceHandle once = play(c);
    NimbraAudioVoiceHandle later = play(c, 1, 0, 1, false, 20);
    render(130);
    // 130 frames in a loop of 100 leave the position at 30.
    EXPECT_EQ(NimbraAudioMix_VoiceStopAndGetPosition(mix(), looping), 30u);
    EXPECT_EQ(NimbraAudioMix_VoiceStopAndGetPosition(mix(), once), 0u); // finished
    // Started at frame 20, it had 80 frames to play and has ended. A finished voice reports 0 and
    // not its end.
    EXPECT_EQ(NimbraAudioMix_VoiceStopAndGetPosition(mix(), later), 0u);
    EXPECT_FALSE(NimbraAudioMix_VoiceIsPlaying(mix(), looping));
    EXPECT_EQ(NimbraAudioMix_FindClip(mix(), c)->voice_refs, 0);
    NimbraAudioVoiceHandle fresh = play(c);
    render(40);
    // The mixing position is reported without the latency correction; with it, 40 mixed frames
    // would give 0.
    EXPECT_EQ(NimbraAudioMix_VoiceStopAndGetPosition(mix(), fresh), 40u);
}

// ---- Streams ----

class AudioStreamMixTest : public AudioMixTest {
protected:
    NimbraAudioHandle open(int32_t rate, int32_t channels, uint32_t format, uint64_t capacity, float gain = 1)
    {
        const char* why = nullptr;
        NimbraAudioHandle h = NimbraAudioMix_StreamOpen(mix(), rate, channels, format, capacity, gain, &why);
        EXPECT_NE(h, 0u) << (why ? why : "");
        return h;
    }
    // Builds 16-bit samples, so the stream must have that format and the same channel count.
    // Returns the frames taken, which may be fewer than offered.
    uint64_t write_constant(NimbraAudioHandle s, uint64_t frames, int16_t value, int32_t channels = 1)
    {
        std::vector<int16_t> data(frames * channels, value);
        return NimbraAudioMix_StreamWrite(mix(), s, data.data(), frames);
    }
};

TEST_F(AudioStreamMixTest, WritesTakeWhatFits)
{
    NimbraAudioHandle s = open(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 1024);
    EXPECT_EQ(write_constant(s, 1000, 1), 1000u);
    // 1024 - 1000 leaves room for 24 frames. The rest is not kept, and the caller has to offer it
    // again.
    EXPECT_EQ(write_constant(s, 100, 1), 24u);
    EXPECT_EQ(write_constant(s, 100, 1), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamQueuedFrames(mix(), s), 1024u);
    EXPECT_EQ(NimbraAudioMix_StreamWritableFrames(mix(), s), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamCapacityFrames(mix(), s), 1024u);
    EXPECT_EQ(NimbraAudioMix_StreamWrite(mix(), s, nullptr, 10), 0u);
    int16_t one = 1;
    EXPECT_EQ(NimbraAudioMix_StreamWrite(mix(), s, &one, 0), 0u);
}

TEST_F(AudioStreamMixTest, RingWrapsAroundItsEnd)
{
    NimbraAudioHandle s = open(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 8);
    const int16_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(NimbraAudioMix_StreamWrite(mix(), s, first, 8), 8u);
    NimbraAudioMix_StreamPlay(mix(), s, kT0);
    std::vector<int16_t> out = render(4);
    EXPECT_EQ(out[6], 4);
    const int16_t second[4] = {9, 10, 11, 12};
    // The four frames already read have made room at the start of the buffer, so these go in front
    // of 5 to 8 in memory but after them in order.
    ASSERT_EQ(NimbraAudioMix_StreamWrite(mix(), s, second, 4), 4u);
    out = render(8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i * 2], 5 + i) << i;
        EXPECT_EQ(out[i * 2 + 1], 5 + i) << i;
    }
    // Counts all frames read since the start, past the capacity of 8.
    EXPECT_EQ(NimbraAudioMix_StreamConsumedFrames(mix(), s), 12u);
}

TEST_F(AudioStreamMixTest, WaitChecksFailFastWhenWaitingWouldNeverEnd)
{
    NimbraAudioHandle s = open(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 1024);
    // Filled to the brim, so that room can come from playback alone.
    write_constant(s, 1024, 1);
    struct Case {
        const char* name;
        NimbraAudioHandle stream;
        uint64_t frames;
        bool playing, device_paused, may_wait_paused;
        NimbraAudioWaitCheck want;
    } cases[] = {
        {"zero frames", 0, 0, false, false, true, NIMBRA_AUDIO_WAIT_READY},
        {"stale", s + 0x10000u, 10, true, false, true, NIMBRA_AUDIO_WAIT_FAIL},
        {"beyond capacity", s, 2048, true, false, true, NIMBRA_AUDIO_WAIT_FAIL},
        {"full, not playing", s, 100, false, false, true, NIMBRA_AUDIO_WAIT_FAIL},
        {"full, playing", s, 100, true, false, true, NIMBRA_AUDIO_WAIT_BLOCK},
        {"paused device, worker", s, 100, true, true, true, NIMBRA_AUDIO_WAIT_BLOCK},
        {"paused device, main thread", s, 100, true, true, false, NIMBRA_AUDIO_WAIT_FAIL},
    };
    for (const auto& k : cases) {
        // Set directly, to try each combination without the side effects of the play and pause
        // calls.
        mix()->streams[s & 0xFFFF].playing = k.playing;
        mix()->paused = k.device_paused;
        EXPECT_EQ(NimbraAudioMix_StreamWaitCheck(mix(), k.stream, k.frames, k.may_wait_paused), k.want) << k.name;
    }
    mix()->paused = 0;
    NimbraAudioMix_StreamPlay(mix(), s, kT0);
    // Frees 99 frames, one short of the 100 asked for.
    render(99);
    EXPECT_EQ(NimbraAudioMix_StreamWaitCheck(mix(), s, 100, true), NIMBRA_AUDIO_WAIT_BLOCK);
    // Cleared so that the flag can be seen to come from the next rendering.
    mix()->wake_writers = 0;
    render(1);
    EXPECT_TRUE(mix()->wake_writers); // room was freed
    EXPECT_EQ(NimbraAudioMix_StreamWaitCheck(mix(), s, 100, true), NIMBRA_AUDIO_WAIT_READY);
}

TEST_F(AudioStreamMixTest, SlowMonoStreamFeedsBothChannels)
{
    NimbraAudioHandle s = open(22050, 1, NIMBRA_AUDIO_FORMAT_S16, 4096);
    write_constant(s, 4096, 1000);
    NimbraAudioMix_StreamPlay(mix(), s, kT0);
    std::vector<int16_t> out = render(1000);
    // 22050 / 48000 is 0.459375 stream frames per output frame. The position keeps its fraction,
    // while the count reported below is cut to whole frames.
    EXPECT_NEAR(mix()->streams[s & 0xFFFF].read_position, 1000 * 0.459375, 1e-9);
    EXPECT_NEAR(mix()->streams[s & 0xFFFF].consumed, 459.375, 1e-9);
    EXPECT_EQ(NimbraAudioMix_StreamConsumedFrames(mix(), s), 459u);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 1000) << i;
}

TEST_F(AudioStreamMixTest, StreamFormatsAndGain)
{
    struct Case {
        int32_t channels;
        uint32_t format;
        std::vector<uint8_t> frame; // one frame in the stream's format
        float gain;
        int16_t left, right;
    } cases[] = {
        {1, NIMBRA_AUDIO_FORMAT_U8, {0x80}, 1, 0, 0},
        {1, NIMBRA_AUDIO_FORMAT_U8, {0xFF}, 1, 32512, 32512},
        {2, NIMBRA_AUDIO_FORMAT_U8, {0x00, 0xC0}, 1, -32768, 16384},
        {2, NIMBRA_AUDIO_FORMAT_S16, {0xE8, 0x03, 0x18, 0xFC}, 1, 1000, -1000},
        {2, NIMBRA_AUDIO_FORMAT_S16, {0xE8, 0x03, 0x18, 0xFC}, 0.5f, 500, -500},
        {1, NIMBRA_AUDIO_FORMAT_S16, {0xE8, 0x03}, -2, 0, 0}, // a negative gain is 0
    };
    for (const auto& k : cases) {
        restart();
        NimbraAudioHandle s = open(48000, k.channels, k.format, 16, k.gain);
        std::vector<uint8_t> data;
        // Repeats the frame so that blending between neighbours cannot change the value.
        for (int i = 0; i < 16; ++i) data.insert(data.end(), k.frame.begin(), k.frame.end());
        ASSERT_EQ(NimbraAudioMix_StreamWrite(mix(), s, data.data(), 16), 16u);
        NimbraAudioMix_StreamPlay(mix(), s, kT0);
        std::vector<int16_t> out = render(4);
        EXPECT_EQ(out[2], k.left) << k.channels << " " << k.format << " " << k.gain;
        EXPECT_EQ(out[3], k.right) << k.channels << " " << k.format << " " << k.gain;
    }
    NimbraAudioHandle s = open(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 16);
    // As with the master gain, a negative value is stored as 0 with success, and one that is not a
    // number is refused.
    EXPECT_TRUE(NimbraAudioMix_StreamSetGain(mix(), s, -1));
    EXPECT_EQ(mix()->streams[s & 0xFFFF].gain, 0.0f);
    EXPECT_TRUE(NimbraAudioMix_StreamSetGain(mix(), s, 0.75f));
    EXPECT_FALSE(NimbraAudioMix_StreamSetGain(mix(), s, kNaN));
    EXPECT_EQ(mix()->streams[s & 0xFFFF].gain, 0.75f);
}

TEST_F(AudioStreamMixTest, OpenArgumentsAndSlots)
{
    struct Case {
        int32_t rate, channels;
        uint32_t format;
        uint64_t capacity;
        float gain;
        const char* why;
    } cases[] = {
        {0, 1, 1, 16, 1, "invalid audio stream format"},
        {48000, 3, 1, 16, 1, "invalid audio stream format"},
        {48000, 1, 7, 16, 1, "invalid audio stream format"},
        {48000, 1, 1, 0, 1, "invalid audio stream format"},
        {48000, 2, 1, uint64_t(1) << 62, 1, "audio stream is too large"},
        {48000, 1, 1, 16, kNaN, "audio stream gain is not a finite number"},
    };
    for (const auto& k : cases) {
        const char* why = nullptr;
        EXPECT_EQ(NimbraAudioMix_StreamOpen(mix(), k.rate, k.channels, k.format, k.capacity, k.gain, &why), 0u);
        EXPECT_STREQ(why, k.why);
    }
    std::vector<NimbraAudioHandle> streams;
    for (int i = 0; i < NIMBRA_AUDIO_MAX_STREAMS; ++i) streams.push_back(open(48000, 1, 1, 16));
    const char* why = nullptr;
    EXPECT_EQ(NimbraAudioMix_StreamOpen(mix(), 48000, 1, 1, 16, 1, &why), 0u);
    EXPECT_STREQ(why, "all 8 audio stream slots are in use");

    // A closed stream's handle is ignored by every call; its slot comes back with a
    // higher generation.
    NimbraAudioHandle closed = streams[3];
    // Queued before the close, so that the 0 reported for queued frames below cannot come from a
    // stream that was simply empty.
    write_constant(closed, 4, 1);
    NimbraAudioMix_StreamClose(mix(), closed);
    int16_t one = 1;
    EXPECT_EQ(NimbraAudioMix_StreamWrite(mix(), closed, &one, 1), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamQueuedFrames(mix(), closed), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamWritableFrames(mix(), closed), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamCapacityFrames(mix(), closed), 0u);
    EXPECT_FALSE(NimbraAudioMix_StreamEnsureCapacity(mix(), closed, 4));
    NimbraAudioMix_StreamPlay(mix(), closed, kT0);
    // The play just above, through the closed handle, must not have started anything.
    EXPECT_FALSE(NimbraAudioMix_StreamIsPlaying(mix(), closed));
    EXPECT_FALSE(NimbraAudioMix_StreamSetGain(mix(), closed, 1));
    EXPECT_EQ(NimbraAudioMix_StreamAudibleFrames(mix(), closed, kT0), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamConsumedFrames(mix(), closed), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamUnderrunCount(mix(), closed), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamWaitCheck(mix(), closed, 1, true), NIMBRA_AUDIO_WAIT_FAIL);
    NimbraAudioHandle again = open(48000, 1, 1, 16);
    // Slot 3 is the one free slot, and the higher generation keeps the old handle from matching
    // the new stream.
    EXPECT_EQ(again & 0xFFFF, 3u);
    EXPECT_EQ(again >> 16, (closed >> 16) + 1);
}

TEST_F(AudioStreamMixTest, UnderrunsAreCountedOncePerDryChunk)
{
    NimbraAudioHandle s = open(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 4096);
    render(NIMBRA_AUDIO_CHUNK_FRAMES); // not playing: no underrun
    EXPECT_EQ(NimbraAudioMix_StreamUnderrunCount(mix(), s), 0u);
    NimbraAudioMix_StreamPlay(mix(), s, kT0);
    // Playing with nothing queued: three dry chunks give three underruns.
    render(NIMBRA_AUDIO_CHUNK_FRAMES * 3);
    EXPECT_EQ(NimbraAudioMix_StreamUnderrunCount(mix(), s), 3u);
    write_constant(s, 100, 5);
    std::vector<int16_t> out = render(NIMBRA_AUDIO_CHUNK_FRAMES);
    // A chunk that gets 100 frames and then runs dry counts as one underrun, like a chunk with
    // none.
    EXPECT_EQ(NimbraAudioMix_StreamUnderrunCount(mix(), s), 4u);
    EXPECT_EQ(out[99 * 2], 5);
    EXPECT_EQ(out[100 * 2], 0);
    // The silence filled in after the data does not count as consumed.
    EXPECT_EQ(NimbraAudioMix_StreamConsumedFrames(mix(), s), 100u);
}

TEST_F(AudioStreamMixTest, EnsureCapacityGrowsOnlyAnUnreadStoppedStream)
{
    NimbraAudioHandle s = open(48000, 2, NIMBRA_AUDIO_FORMAT_S16, 512);
    std::vector<int16_t> data(300 * 2);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (int16_t)i;
    ASSERT_EQ(NimbraAudioMix_StreamWrite(mix(), s, data.data(), 300), 300u);
    EXPECT_TRUE(NimbraAudioMix_StreamEnsureCapacity(mix(), s, 512)); // already enough
    EXPECT_TRUE(NimbraAudioMix_StreamEnsureCapacity(mix(), s, 2048));
    EXPECT_EQ(NimbraAudioMix_StreamCapacityFrames(mix(), s), 2048u);
    EXPECT_EQ(NimbraAudioMix_StreamQueuedFrames(mix(), s), 300u);
    const NimbraAudioMixStream* st = NimbraAudioMix_FindStream(mix(), s);
    // The bytes of the 300 queued frames must have moved to the larger buffer unchanged.
    EXPECT_EQ(memcmp(st->buffer, data.data(), data.size() * 2), 0);
    // Sample 600 is the first one after 300 stereo frames.
    EXPECT_EQ(((const int16_t*)st->buffer)[600], 0); // the rest is silent

    NimbraAudioMix_StreamPlay(mix(), s, kT0);
    EXPECT_FALSE(NimbraAudioMix_StreamEnsureCapacity(mix(), s, 4096)); // playing
    // Moves the read position, so the stream no longer counts as unread even when it is paused.
    render(10);
    NimbraAudioMix_StreamPause(mix(), s, kT0);
    EXPECT_FALSE(NimbraAudioMix_StreamEnsureCapacity(mix(), s, 4096)); // already read
    NimbraAudioMix_StreamFlush(mix(), s, kT0);
    EXPECT_TRUE(NimbraAudioMix_StreamEnsureCapacity(mix(), s, 4096)); // flushed: unread again

    // A stream that changes between the check and the growth keeps its buffer.
    int32_t channels = 0, bits = 0;
    // Growing has three steps: a check that reports the layout, a buffer prepared without touching
    // the stream, and the swap, which has to check the stream again.
    ASSERT_EQ(NimbraAudioMix_StreamGrowCheck(mix(), s, 8192, &channels, &bits), NIMBRA_AUDIO_GROW_NEEDED);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    uint8_t* buffer = nullptr;
    ASSERT_TRUE(NimbraAudioMix_StreamPrepare(48000, 2, NIMBRA_AUDIO_FORMAT_S16, 8192, &buffer, nullptr));
    // Starts the stream between the check and the swap, which makes the answer of the check out of
    // date.
    NimbraAudioMix_StreamPlay(mix(), s, kT0);
    EXPECT_FALSE(NimbraAudioMix_StreamGrow(mix(), s, buffer, 8192, channels, bits));
    // A refused swap leaves the buffer with the caller, who must free it.
    free(buffer);
    EXPECT_EQ(NimbraAudioMix_StreamCapacityFrames(mix(), s), 4096u);
}

// ---- The audible clock ----

class AudibleClockTest : public AudioStreamMixTest {
protected:
    static constexpr int32_t kBuffer = 480; // 10 ms at 48 kHz
    // Replaces the base set-up without calling it, because the latency differs; the base tear-down
    // still stops this mixer. The stream starts with a full second queued, so it does not run dry.
    void SetUp() override
    {
        mix_ = std::make_unique<NimbraAudioMix>();
        NimbraAudioMix_Start(mix(), kBuffer);
        stream_ = open(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 48000);
        write_constant(stream_, 48000, 1);
    }
    uint64_t audible(uint64_t t) { return NimbraAudioMix_StreamAudibleFrames(mix(), stream_, t); }
    NimbraAudioHandle stream_ = 0;
};

TEST_F(AudibleClockTest, StartsOneDeviceBufferAfterPlayAndNeverPassesConsumed)
{
    NimbraAudioMix_StreamPlay(mix(), stream_, kT0);
    // 100 ms of audio is mixed in one go, far more than is heard in the first steps, so the cap on
    // consumed frames shows later.
    render(4800, kT0 + 1 * kMs); // 100 ms consumed
    struct Step {
        uint64_t t;
        uint64_t audible;
    } steps[] = {
        {kT0 + 5 * kMs, 0},     // inside the device buffer's duration
        {kT0 + 10 * kMs, 0},    // the clock starts now
        {kT0 + 20 * kMs, 480},  // 10 ms at 48 kHz
        {kT0 + 30 * kMs, 960},
        {kT0 + 300 * kMs, 4800}, // capped at what was consumed
        {kT0 + 400 * kMs, 4800},
    };
    for (const auto& s : steps) EXPECT_EQ(audible(s.t), s.audible) << (s.t - kT0) / kMs << " ms";
    // More consumption lets it move again at the stream's rate, from the last update.
    render(4800, kT0 + 401 * kMs);
    // 480 frames for the 10 ms since the rendering at 401 ms; counted from the last query at 400
    // ms it would be 528.
    EXPECT_EQ(audible(kT0 + 411 * kMs), 4800u + 480u);
}

TEST_F(AudibleClockTest, DevicePauseFreezesAndResumeShiftsTheClock)
{
    NimbraAudioMix_StreamPlay(mix(), stream_, kT0);
    // Consumes 200 ms up front, so the cap does not limit any value below.
    render(9600, kT0);
    EXPECT_EQ(audible(kT0 + 20 * kMs), 480u);
    // 20 ms after the clock's start at 10 ms, hence 960 frames.
    NimbraAudioMix_SetPaused(mix(), true, kT0 + 30 * kMs); // brought up to 960 at the pause
    EXPECT_EQ(audible(kT0 + 30 * kMs), 960u);
    EXPECT_EQ(audible(kT0 + 1030 * kMs), 960u); // a second later: frozen
    NimbraAudioMix_SetPaused(mix(), false, kT0 + 1030 * kMs);
    EXPECT_EQ(audible(kT0 + 1030 * kMs), 960u);
    // The paused second is left out, so 10 ms more adds 480 to 960.
    EXPECT_EQ(audible(kT0 + 1040 * kMs), 1440u); // moves on from where it stopped

    // A play while the device is paused counts its buffer from the pause.
    NimbraAudioHandle late = open(48000, 1, NIMBRA_AUDIO_FORMAT_S16, 48000);
    write_constant(late, 48000, 1);
    NimbraAudioMix_SetPaused(mix(), true, kT0 + 2000 * kMs);
    // The buffer's 10 ms count from the pause at 2000 ms and shift with the resume by 1000 ms, so
    // the clock starts at 3010 ms. Counted from this play it would start at 3510 ms.
    NimbraAudioMix_StreamPlay(mix(), late, kT0 + 2500 * kMs);
    NimbraAudioMix_SetPaused(mix(), false, kT0 + 3000 * kMs);
    render(9600, kT0 + 3000 * kMs);
    EXPECT_EQ(NimbraAudioMix_StreamAudibleFrames(mix(), late, kT0 + 3010 * kMs), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamAudibleFrames(mix(), late, kT0 + 3020 * kMs), 480u);
}

TEST_F(AudibleClockTest, StreamPauseFreezesAndPlayRestartsAfterOneBuffer)
{
    NimbraAudioMix_StreamPlay(mix(), stream_, kT0);
    render(9600, kT0);
    EXPECT_EQ(audible(kT0 + 20 * kMs), 480u);
    NimbraAudioMix_StreamPause(mix(), stream_, kT0 + 30 * kMs);
    EXPECT_FALSE(NimbraAudioMix_StreamIsPlaying(mix(), stream_));
    // The pause at 30 ms brought the count up to 960, and later queries leave it there.
    EXPECT_EQ(audible(kT0 + 500 * kMs), 960u);
    NimbraAudioMix_StreamPlay(mix(), stream_, kT0 + 500 * kMs);
    // Playing again costs one device buffer of 10 ms, during which the count stands still; it then
    // goes on from 960 and not from 0.
    EXPECT_EQ(audible(kT0 + 510 * kMs), 960u);
    EXPECT_EQ(audible(kT0 + 520 * kMs), 1440u);
}

TEST_F(AudibleClockTest, FlushWhilePlayingRestartsTheClock)
{
    NimbraAudioMix_StreamPlay(mix(), stream_, kT0);
    render(9600, kT0);
    EXPECT_EQ(audible(kT0 + 20 * kMs), 480u);
    // Cleared so that the flag below can be seen to come from the flush, which frees the whole
    // buffer.
    mix()->wake_writers = 0;
    NimbraAudioMix_StreamFlush(mix(), stream_, kT0 + 100 * kMs);
    EXPECT_TRUE(mix()->wake_writers);
    EXPECT_TRUE(NimbraAudioMix_StreamIsPlaying(mix(), stream_));
    EXPECT_EQ(NimbraAudioMix_StreamQueuedFrames(mix(), stream_), 0u);
    // The flush starts all counts again from 0 but leaves the stream playing.
    EXPECT_EQ(NimbraAudioMix_StreamConsumedFrames(mix(), stream_), 0u);
    EXPECT_EQ(NimbraAudioMix_StreamUnderrunCount(mix(), stream_), 0u);
    EXPECT_EQ(audible(kT0 + 100 * kMs), 0u);
    write_constant(stream_, 4800, 1);
    // The new frames must be consumed before they can count as heard, because the consumed count
    // was reset too.
    render(4800, kT0 + 101 * kMs);
    EXPECT_EQ(audible(kT0 + 110 * kMs), 0u);   // one device buffer after the flush
    EXPECT_EQ(audible(kT0 + 120 * kMs), 480u); // and it runs again without a pause and play

    // A stream flushed while stopped stays stopped, its clock unset.
    NimbraAudioMix_StreamPause(mix(), stream_, kT0 + 130 * kMs);
    NimbraAudioMix_StreamFlush(mix(), stream_, kT0 + 130 * kMs);
    // Without a play there is no start time to keep; 0 stands for that.
    EXPECT_EQ(mix()->streams[stream_ & 0xFFFF].audible_clock_ns, 0u);
    EXPECT_FALSE(NimbraAudioMix_StreamIsPlaying(mix(), stream_));
}

} // namespace

// The wave renderer inside the engine (set-up from the configuration, the ring seen
// from both ends, upsampling, the SB16 filter) and the mix functions the PCM thread
// calls.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"
#include "ozmel/oz_wave_renderer.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/queue_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Destroys the engine when the test's scope ends, also when an ASSERT returns early. Declare it
// after the host and the journal: locals are destroyed in reverse order, so both then outlive the
// engine that uses them.
struct Engine {
    explicit Engine(OzmelEngine* engine) : e(engine) {}
    ~Engine() { ozmel_destroy(e); }
    OzmelEngine* e;
};

OzmelConfig config_of(const OzFakeHost& host, int rate, int wave22k, int sb16)
{
    OzmelConfig c = host.config();
    c.outputSampleRate = rate;
    c.wave22k = wave22k;
    c.sb16Filter = sb16;
    return c;
}

// Commits one frame whose pair j is (left(j), right(j)).
template <typename L, typename R>
void produce(OzmelEngine* e, L left, R right)
{
    int16_t* mix = nullptr;
    OzmelWaveFrame* f = OzWaveRenderer_AcquireProduceFrame(e, &mix);
    // A failed ASSERT only leaves this helper; the calling test goes on without the frame.
    ASSERT_NE(f, nullptr);
    for (int j = 0; j < OZ_WAVE_FRAME_PAIRS; ++j) {
        // Samples are unsigned bytes, left and right interleaved, with 128 as silence.
        f->data[2 * j] = (uint8_t)left(j);
        f->data[2 * j + 1] = (uint8_t)right(j);
    }
    OzWaveRenderer_CommitProduceFrame(e);
}

// Returns 2 * frames interleaved floats. The buffer is filled with start before the pull, so a
// nonzero start shows whether the renderer adds to the buffer or overwrites it.
std::vector<float> pull(OzmelEngine* e, int frames, float start = 0.0f)
{
    std::vector<float> out((size_t)frames * 2, start);
    OzWaveRenderer_PullSamples(e, out.data(), frames);
    return out;
}

// The float the renderer makes of one byte: 128 gives 0, 192 gives 0.5, 0 gives -1 and 255 gives
// 127/128, so positive full scale stays just below 1.
float level(int byte)
{
    return (float)(byte - 128) / 128.0f;
}

// The ratio is the output rate over the wave rate, rounded to a whole number and at least 1: 48000
// / 22050 is about 2.18 and gives 2, 8000 / 11025 is about 0.73 and gives 1. A rate of zero or
// below becomes 44100. An inexact ratio is warned about, but the requested output rate is kept.
TEST(OzWaveRenderer, SetUpFollowsTheRates)
{
    struct Case {
        int rate, wave22k, sb16;
        int ratio, out_rate;
        bool filter_built, filter_on;
        const char* warning;  // null: none
    } cases[] = {
        {44100, 1, 1, 2, 44100, true, true, nullptr},
        {44100, 1, 0, 2, 44100, true, false, nullptr},
        {44100, 0, 1, 4, 44100, true, true, nullptr},
        {0, 1, 1, 2, 44100, true, true, nullptr},
        {-5, 0, 0, 4, 44100, true, false, nullptr},
        {48000, 1, 1, 2, 48000, true, true,
         "WR: outputSampleRate 48000 not an integer multiple of wave rate 22050 -- rounding upsample ratio to 2 "
         "(expect mild pitch drift)"},
        {22050, 1, 1, 1, 22050, false, false, nullptr},
        {22051, 1, 1, 1, 22051, false, false,
         "WR: outputSampleRate 22051 not an integer multiple of wave rate 22050 -- rounding upsample ratio to 1 "
         "(expect mild pitch drift)"},
        {8000, 0, 1, 1, 8000, false, false,
         "WR: outputSampleRate 8000 not an integer multiple of wave rate 11025 -- rounding upsample ratio to 1 "
         "(expect mild pitch drift)"},
    };
    for (const Case& c : cases) {
        OzFakeHost host;
        Engine engine(host.create(config_of(host, c.rate, c.wave22k, c.sb16)));
        ASSERT_NE(engine.e, nullptr);
        const OzmelWaveRenderer& r = engine.e->wave_renderer;
        std::string at = std::to_string(c.rate) + "/" + std::to_string(c.wave22k);
        EXPECT_EQ(r.ratio, c.ratio) << at;
        EXPECT_EQ(r.output_rate, c.out_rate) << at;
        EXPECT_EQ(r.wave_rate, c.wave22k ? 22050 : 11025) << at;
        // The taps are built whenever the ratio is above 1, even with the filter off, so that it
        // can be switched on later without a new set-up.
        EXPECT_EQ(r.side_count > 0, c.filter_built) << at;
        EXPECT_EQ(r.filter_active, c.filter_on ? 1 : 0) << at;
        EXPECT_EQ(r.active, 1) << at;
        std::vector<std::string> warnings = host.lines(OZMEL_LOG_WARN);
        // Comparing the whole list also catches a warning too many.
        EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{}) << at;
        EXPECT_TRUE(host.logged(c.filter_on ? "wave-renderer module (SB16 filter)..." : "wave-renderer module..."))
            << at;
    }
}

// The filter has 127 taps, symmetric around index 63, and zero taps are left out. Each stored side
// tap stands for two positions at the same distance from the centre, hence the factor 2 in the
// sum. At ratio 2 entry s has index 2 + 2s and distance 61 - 2s, so entry 30 is index 62, right
// beside the centre.
TEST(OzWaveRenderer, FilterKeepsTheCentreAndOddDistancesAndSumsToOne)
{
    OzFakeHost host;
    Engine engine(host.create(config_of(host, 44100, 1, 1)));
    const OzmelWaveRenderer& r = engine.e->wave_renderer;
    // At ratio 2 the sinc is zero at even distances; the outermost pair (k = 0,
    // distance 63) has a window of zero.
    ASSERT_EQ(r.side_count, 31);
    double sum = r.centre_tap;
    for (int s = 0; s < r.side_count; ++s) {
        EXPECT_EQ(r.side_index[s], 2 + 2 * s);
        EXPECT_NE(r.side_tap[s], 0.0f);
        sum += 2.0 * r.side_tap[s];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // The centre tap is close to 1 / ratio, here 0.5.
    EXPECT_GT(r.centre_tap, 0.49f);
    EXPECT_LT(r.centre_tap, 0.51f);
    // The taps nearest the centre (distance 1) are the largest side taps and positive;
    // distance 3 is negative.
    EXPECT_GT(r.side_tap[30], 0.3f);
    EXPECT_LT(r.side_tap[29], 0.0f);

    // At ratio 4 the zeros fall at multiples of 4.
    OzFakeHost host4;
    Engine engine4(host4.create(config_of(host4, 44100, 0, 1)));
    const OzmelWaveRenderer& r4 = engine4.e->wave_renderer;
    for (int s = 0; s < r4.side_count; ++s) {
        EXPECT_NE((63 - r4.side_index[s]) % 4, 0);
        EXPECT_NE(r4.side_index[s], 0);
    }
    // Indices 1 to 62 have distances 62 down to 1; the 15 multiples of 4 among them (4 to 60) drop
    // out, which leaves 47.
    EXPECT_EQ(r4.side_count, 47);
}

// With the filter off, a frame of 512 pairs gives 1024 output frames, pair j appearing at 2j and
// 2j + 1. The right channel mirrors the left, so swapped channels would show.
TEST(OzWaveRenderer, EachPairIsHeldForTheRatio)
{
    OzFakeHost host;
    Engine engine(host.create(config_of(host, 44100, 1, 0)));
    produce(engine.e, [](int j) { return j % 256; }, [](int j) { return 255 - j % 256; });
    std::vector<float> out = pull(engine.e, 1024);
    for (int i = 0; i < 1024; ++i) {
        int j = i / 2;
        ASSERT_EQ(out[2 * i], level(j % 256)) << i;
        ASSERT_EQ(out[2 * i + 1], level(255 - j % 256)) << i;
    }
    EXPECT_EQ(out[2 * 255 * 2], 127.0f / 128.0f);  // pair 255, left: the full-scale byte
    EXPECT_EQ(out[2 * 511], 127.0f / 128.0f);  // and held for a second output frame
    EXPECT_EQ(out[1], 127.0f / 128.0f);
    // Taking the last pair has handed the frame back to the producer.
    EXPECT_EQ(OzWaveRing_Filled(&engine.e->wave_renderer), 0);
}

TEST(OzWaveRenderer, PullAddsToWhatIsThereAndAnEmptyRingAddsNothing)
{
    OzFakeHost host;
    Engine engine(host.create(config_of(host, 44100, 1, 0)));
    // Nothing has been produced yet, so the 0.25 already in the buffer must survive.
    std::vector<float> out = pull(engine.e, 300, 0.25f);
    for (float v : out) {
        ASSERT_EQ(v, 0.25f);
    }
    produce(engine.e, [](int) { return 192; }, [](int) { return 64; });
    out = pull(engine.e, 2, 0.25f);
    // Bytes 192 and 64 are 0.5 and -0.5, each added to 0.25; both output frames come from pair 0.
    EXPECT_EQ(out, (std::vector<float>{0.75f, -0.25f, 0.75f, -0.25f}));
}

// The first pull asks for 76 output frames more than the one frame can give. That shortfall must
// not count as progress into the next frame: otherwise its first 38 pairs would be skipped. Pair 0
// therefore has values of its own, which must come first.
TEST(OzWaveRenderer, ARingThatRunsDryGoesSilentAndResumesAtTheNextFrameStart)
{
    OzFakeHost host;
    Engine engine(host.create(config_of(host, 44100, 1, 0)));
    produce(engine.e, [](int) { return 200; }, [](int) { return 100; });
    std::vector<float> out = pull(engine.e, 1100);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(out[2 * i], level(200)) << i;
        ASSERT_EQ(out[2 * i + 1], level(100)) << i;
    }
    for (int i = 1024; i < 1100; ++i) {
        ASSERT_EQ(out[2 * i], 0.0f) << i;  // silence, not the old frame again
        ASSERT_EQ(out[2 * i + 1], 0.0f) << i;
    }
    produce(engine.e, [](int j) { return j == 0 ? 10 : 250; }, [](int j) { return j == 0 ? 20 : 240; });
    out = pull(engine.e, 4);
    EXPECT_EQ(out, (std::vector<float>{level(10), level(20), level(10), level(20), level(250), level(240),
                                       level(250), level(240)}));
}

// Acquire hands out the next slot and commit makes it visible to the reader. The slots are used in
// the order 0, 1, 2 and then 0 again, and a slot is free only once the reader has taken its last
// pair.
TEST(OzWaveRenderer, ProducerGetsNoFrameWhileThreeWaitOrWhenInactive)
{
    OzFakeHost host;
    Engine engine(host.create(config_of(host, 44100, 1, 0)));
    OzmelWaveRenderer& r = engine.e->wave_renderer;
    int16_t* mix = nullptr;
    OzmelWaveFrame* f = OzWaveRenderer_AcquireProduceFrame(engine.e, &mix);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(mix, r.mix);
    EXPECT_EQ(f->data, r.ring[0]);
    // 512 pairs of two one-byte samples make 1024 bytes.
    EXPECT_EQ(f->size, 1024);
    EXPECT_EQ(f->frames, 512);
    EXPECT_EQ(f->channels, 2);
    EXPECT_EQ(f->reserved, 0);
    EXPECT_EQ(f->stereo_orientation, 1);
    EXPECT_EQ(f->data[0], 128);  // the ring starts as silence
    OzWaveRenderer_CommitProduceFrame(engine.e);
    OzWaveRenderer_CommitProduceFrame(engine.e);  // nothing acquired: nothing committed
    EXPECT_EQ(OzWaveRing_Filled(&r), 1);
    for (int k = 1; k < 3; ++k) {
        f = OzWaveRenderer_AcquireProduceFrame(engine.e, &mix);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->data, r.ring[k]);
        OzWaveRenderer_CommitProduceFrame(engine.e);
    }
    EXPECT_EQ(OzWaveRing_Filled(&r), 3);
    EXPECT_EQ(OzWaveRenderer_AcquireProduceFrame(engine.e, &mix), nullptr);
    // At ratio 2 the frame's last pair is taken by output frame 1022.
    pull(engine.e, 1022);
    // 1022 output frames use up pairs 0 to 510, so pair 511 is still unread and the slot stays
    // taken.
    EXPECT_EQ(OzWaveRenderer_AcquireProduceFrame(engine.e, &mix), nullptr);
    // This one output frame reads pair 511 and frees the slot, although the pair is still due for
    // a second output frame.
    pull(engine.e, 1);
    f = OzWaveRenderer_AcquireProduceFrame(engine.e, &mix);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->data, r.ring[0]);
    OzWaveRenderer_Deinit(engine.e);
    EXPECT_EQ(OzWaveRenderer_AcquireProduceFrame(engine.e, &mix), nullptr);
    // Committed frames were still waiting, yet after Deinit a pull adds nothing.
    std::vector<float> out = pull(engine.e, 8, 0.5f);
    EXPECT_EQ(out, std::vector<float>(16, 0.5f));
}

// The setter only records the wish in filter_wanted; the pull copies it to filter_active. A test
// must therefore pull before it can see the switch, in either direction.
TEST(OzWaveRenderer, FilterSwitchIsTakenAtTheNextPull)
{
    OzFakeHost host;
    Engine engine(host.create(config_of(host, 44100, 1, 0)));
    OzmelWaveRenderer& r = engine.e->wave_renderer;
    EXPECT_EQ(ozmel_set_wave_output_filter(nullptr, 1), -1);
    EXPECT_EQ(ozmel_set_wave_output_filter(engine.e, 2), -1);
    EXPECT_EQ(ozmel_set_wave_output_filter(engine.e, -1), -1);
    // Refused values leave the earlier wish as it was.
    EXPECT_EQ(r.filter_wanted, 0);
    EXPECT_EQ(ozmel_set_wave_output_filter(engine.e, 1), 0);
    EXPECT_EQ(r.filter_wanted, 1);
    EXPECT_EQ(r.filter_active, 0);
    // A constant full-scale frame: once the history holds 127 samples of it, the
    // filtered output is the input (the taps sum to 1).
    produce(engine.e, [](int) { return 255; }, [](int) { return 1; });
    std::vector<float> out = pull(engine.e, 200);
    EXPECT_EQ(r.filter_active, 1);
    EXPECT_NEAR(out[2 * 199], 127.0f / 128.0f, 1e-5);
    EXPECT_NEAR(out[2 * 199 + 1], -127.0f / 128.0f, 1e-5);
    // The newest sample's tap (distance 63) is zero, so the first output is silent and
    // the sample shows first two frames later, weighted by the outermost kept tap.
    EXPECT_EQ(out[0], 0.0f);
    // The first sample has then moved to index 2, where side_tap[0] applies. One frame earlier it
    // stood at index 1, an even distance from the centre, whose tap is zero.
    EXPECT_NEAR(out[4], r.side_tap[0] * 127.0f / 128.0f, 1e-9);
    EXPECT_EQ(ozmel_set_wave_output_filter(engine.e, 0), 0);
    out = pull(engine.e, 1);
    EXPECT_EQ(r.filter_active, 0);
    // Unfiltered output is the held byte itself, so the comparison can be exact.
    EXPECT_EQ(out[0], 127.0f / 128.0f);

    // At ratio 1 there is nothing to filter: the wish is not taken.
    OzFakeHost host1;
    Engine one(host1.create(config_of(host1, 22050, 1, 0)));
    EXPECT_EQ(ozmel_set_wave_output_filter(one.e, 1), 0);
    EXPECT_EQ(one.e->wave_renderer.filter_wanted, 0);
}

// RenderFloat overwrites the buffer, unlike the pull, which adds to it. Seven frames are 14
// floats; the six after them must keep their 9.
TEST(OzMix, RenderFloatWithoutABackEndWritesExactlyTheFrames)
{
    OzFakeHost host;
    Engine engine(host.create());
    std::vector<float> buf(20, 9.0f);
    OzMidi_RenderFloat(engine.e, buf.data(), 7);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(buf[i], i < 14 ? 0.0f : 9.0f) << i;
    }
    std::vector<float> untouched(4, 9.0f);
    OzMidi_RenderFloat(engine.e, untouched.data(), 0);
    OzMidi_RenderFloat(engine.e, untouched.data(), -3);
    OzMidi_RenderFloat(engine.e, nullptr, 4);
    OzMidi_RenderFloat(nullptr, untouched.data(), 0);
    EXPECT_EQ(untouched, std::vector<float>(4, 9.0f));
    // Even without an engine a valid buffer is filled with silence, so the caller never plays
    // stale data.
    OzMidi_RenderFloat(nullptr, untouched.data(), 2);
    EXPECT_EQ(untouched, std::vector<float>(4, 0.0f));
}

TEST(OzMix, ConvertsTheBackEndsFloatsToSixteenBits)
{
    OzFakeHost host;
    OzQueueJournal journal;
    journal.pattern = {1.0f, -1.0f, -1.5f, 0.99999f, 1.5f, 0.5f, -0.5f, 0.0f, 1.0000001f, -0.99999f};
    Engine engine(host.create(OzQueueBackend_Create(&journal)));
    int16_t out[10 + 2];
    // Two guard values after the five stereo frames show a write past the end.
    out[10] = out[11] = 0x5555;
    ozmel_mix_s16(engine.e, out, 5);
    EXPECT_EQ(std::vector<int16_t>(out, out + 12),
              (std::vector<int16_t>{32767, -32767, -32767, 32766, 32767, 16383, -16383, 0, 32767, -32766, 0x5555,
                                    0x5555}));
}

// The 16-bit mix asks the back end for 512 frames at a time: 1300 is 512 + 512 + 276. The wave
// frame lasts 1024 output frames and so spans the first two chunks, which shows that the ring
// position carries over between them.
TEST(OzMix, WorksInChunksOfAtMost512AndAddsTheWavePart)
{
    OzFakeHost host;
    OzQueueJournal journal;
    journal.pattern = {0.25f, -0.25f};
    OzmelConfig c = config_of(host, 44100, 1, 0);
    Engine engine(host.create(c, OzQueueBackend_Create(&journal)));
    produce(engine.e, [](int) { return 192; }, [](int) { return 64; });
    std::vector<int16_t> out(2 * 1300);
    ozmel_mix_s16(engine.e, out.data(), 1300);
    EXPECT_EQ(journal.render_sizes, (std::vector<int>{512, 512, 276}));
    // 0.25 + 0.5 and -0.25 - 0.5 while the wave frame lasts (1024 output frames).
    EXPECT_EQ(out[0], (int16_t)(0.75f * 32767.0f));
    EXPECT_EQ(out[1], (int16_t)(-0.75f * 32767.0f));
    EXPECT_EQ(out[2 * 1023], out[0]);
    // Output frame 1024 is the first without the wave part, so only the back end's 0.25 is left.
    EXPECT_EQ(out[2 * 1024], (int16_t)(0.25f * 32767.0f));
    EXPECT_EQ(out[2 * 1299 + 1], (int16_t)(-0.25f * 32767.0f));

    std::vector<float> f(2 * 600, 7.0f);
    ozmel_mix_f32(engine.e, f.data(), 600);
    EXPECT_EQ(journal.render_sizes.back(), 600);  // no chunks for floats
    // The 7.0 is gone: the float mix replaces the buffer's contents and leaves the values
    // unscaled.
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[1199], -0.25f);
}

// Three frames clear six samples and leave the last two at 7. A count of zero or below, or a null
// buffer, writes nothing.
TEST(OzMix, NullEngineGivesZerosAndBadArgumentsNothing)
{
    std::vector<int16_t> s(8, 7);
    ozmel_mix_s16(nullptr, s.data(), 3);
    EXPECT_EQ(s, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 7, 7}));
    ozmel_mix_s16(nullptr, s.data() + 6, 0);
    ozmel_mix_s16(nullptr, nullptr, 3);
    EXPECT_EQ(s[6], 7);
    std::vector<float> f(4, 7.0f);
    ozmel_mix_f32(nullptr, f.data(), 1);
    EXPECT_EQ(f, (std::vector<float>{0.0f, 0.0f, 7.0f, 7.0f}));
    ozmel_mix_f32(nullptr, f.data() + 2, -1);
    EXPECT_EQ(f[2], 7.0f);

    OzFakeHost host;
    Engine engine(host.create());  // no back end, empty ring: silence
    // 700 frames need a second chunk of 188, so silence is checked across the chunk border too.
    std::vector<int16_t> quiet(2 * 700, 5);
    ozmel_mix_s16(engine.e, quiet.data(), 700);
    EXPECT_EQ(quiet, std::vector<int16_t>(2 * 700, 0));
}

}  // namespace

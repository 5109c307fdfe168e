// The wave tracks: preemption, the Creative Voice block walk under the loop modes and
// repeats, half and full rate, pans, the tables, the soft-clip and one mixed frame to
// the PCM samples.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_tracks.h"
#include "ozmel/oz_wave_renderer.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/voc_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A frame holds 512 stereo pairs as interleaved left and right bytes, so pair p sits at f[2 * p]
// and f[2 * p + 1]. A full-rate block of 512 bytes therefore fills exactly one frame, which lets
// the tests below count ticks in blocks.
constexpr int kPairs = 512;
// A Creative Voice time constant tc stands for a rate of 1000000 / (256 - tc): 211 gives 1000000 /
// 45 = 22222 Hz, and 166 gives 1000000 / 90 = 11111 Hz.
constexpr int kFull = 211;  // 22.2 kHz: a byte per pair
constexpr int kHalf = 166;  // 11.1 kHz: a byte per two pairs

// An engine on a fake host whose ring the test reads one committed frame at a time.
struct WaveRig {
    // When a test passes its own callbacks, the rig's host supplies just the config. Log lines
    // then have to be looked for in the host those callbacks belong to, not in rig.host.
    explicit WaveRig(int mix_count = 4, OzmelHostCallbacks* callbacks = nullptr)
    {
        OzmelConfig c = host.config();
        c.wave22k = 1;
        c.waveMixCount = mix_count;
        if (callbacks != nullptr) {
            e = ozmel_create(callbacks, &c, nullptr);
        } else {
            e = host.create(c);
        }
    }
    ~WaveRig() { ozmel_destroy(e); }
    // The rig owns the engine and destroys it, so a copy would destroy the same engine twice.
    WaveRig(const WaveRig&) = delete;
    WaveRig& operator=(const WaveRig&) = delete;

    // One engine tick; the frame it committed (empty when none), the ring then drained.
    Bytes tick()
    {
        OzmelWaveRenderer& r = e->wave_renderer;
        // The slot has to be noted before the advance, because committing a frame moves
        // write_index on. Comparing the fill count before and after tells whether a frame was
        // committed at all.
        int index = r.write_index;
        int before = OzWaveRing_Filled(&r);
        ozmel_advance(e, 8000);
        Bytes frame;
        if (OzWaveRing_Filled(&r) > before) {
            frame.assign(r.ring[index], r.ring[index] + OZ_WAVE_FRAME_BYTES);
        }
        // Draining after every tick leaves room in the ring for the next frame, however many ticks
        // a test runs. The frame was copied out first.
        drain();
        return frame;
    }
    void drain()
    {
        OzmelWaveRenderer& r = e->wave_renderer;
        // One pull takes the output that a whole frame expands to: 512 pairs times the output
        // ratio, with two floats per output frame.
        std::vector<float> scratch((size_t)kPairs * r.ratio * 2);
        while (OzWaveRing_Filled(&r) > 0) {
            OzWaveRenderer_PullSamples(e, scratch.data(), kPairs * r.ratio);
        }
    }
    int playing(OzmelSoundId id) { return ozmel_get_param(e, id, OZMEL_PARAM_PLAYING); }

    OzFakeHost host;
    OzmelEngine* e = nullptr;
};

Bytes fill(size_t n, uint8_t value)
{
    return Bytes(n, value);
}

Bytes voc_of(uint8_t tc, const Bytes& samples)
{
    return VocBuilder().sound(tc, samples).terminator().build();
}

// Unsigned 8-bit samples rest at 128. An empty frame does not count as silent, so a tick that
// committed nothing cannot pass for one that mixed silence.
bool silent(const Bytes& frame)
{
    for (uint8_t b : frame) {
        if (b != 128) {
            return false;
        }
    }
    return !frame.empty();
}

// The command is a plain function without a context pointer, so the markers it sees are gathered
// here. A test has to clear the list before each case.
std::vector<int> s_markers;
int64_t record_marker(int64_t marker, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                      uint64_t, uint64_t)
{
    s_markers.push_back((int)marker);
    return 0;
}

TEST(OzTracks, EqualOrHigherPriorityPreemptsTheLowestTrack)
{
    struct Case {
        int priority;
        int result;
        bool low_track_left;
    };
    // The lowest of the four tracks is 0x11 at priority 10. A newcomer at 15 or at exactly 10
    // takes its place; one at 5 is refused and leaves all four playing.
    const Case cases[] = {{15, 0, false}, {10, 0, false}, {5, OZMEL_ERR_FULL, true}};
    for (const Case& c : cases) {
        WaveRig rig;
        const int priorities[] = {20, 10, 30, 20};
        for (int i = 0; i < 4; ++i) {
            rig.host.add_sound(0x10 + i, voc_of(kFull, fill(4096, 200)));
            ASSERT_EQ(ozmel_start_sound(rig.e, 0x10 + i, priorities[i]), 0);
        }
        rig.host.add_sound(0x40, voc_of(kFull, fill(4096, 60)));
        EXPECT_EQ(ozmel_start_sound(rig.e, 0x40, c.priority), c.result) << c.priority;
        EXPECT_EQ(rig.playing(0x11), c.low_track_left ? 1 : 0) << c.priority;
        EXPECT_EQ(rig.playing(0x40), c.low_track_left ? 0 : 1) << c.priority;
        for (OzmelSoundId id : {0x10, 0x12, 0x13}) {
            EXPECT_EQ(rig.playing(id), 1) << c.priority;
        }
        // The message is expected in the refused case too, so it marks the attempt to preempt, not
        // its success.
        EXPECT_TRUE(rig.host.logged("ERR: no spare tracks, will try to preempt..."));
    }
}

// With both tracks at 40, the newcomer at 40 may preempt either one. The age of the tracks
// decides, so 0x10 goes and 0x11 stays.
TEST(OzTracks, OfTwoEqualLowestTheEarlierStartedIsPreempted)
{
    WaveRig rig(2);
    rig.host.add_sound(0x10, voc_of(kFull, fill(4096, 200)));
    rig.host.add_sound(0x11, voc_of(kFull, fill(4096, 200)));
    rig.host.add_sound(0x12, voc_of(kFull, fill(4096, 200)));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 40), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x11, 40), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x12, 40), 0);
    EXPECT_EQ(rig.playing(0x10), 0);
    EXPECT_EQ(rig.playing(0x11), 1);
    EXPECT_EQ(rig.playing(0x12), 1);
}

// Blocks: data A (512 bytes above centre), marker 7, data B (512 below), terminator.
TEST(OzTracks, LoopModesWalkTheBlocks)
{
    struct Case {
        int mode;
        const char* frames;  // A, B or silence (-) for five ticks
        std::vector<int> markers;
        bool playing_after;
    };
    // Mode 0 plays the blocks once, mode 1 goes back to the start after B, and mode 3 repeats A
    // without reaching B. The marker counts show that the walk goes past a used-up block when the
    // next tick needs data, not before: in mode 3 the marker is met on ticks 2 to 5, four times
    // for five frames of A.
    const Case cases[] = {
        {0, "AB---", {7}, false},
        {1, "ABABA", {7, 7}, true},
        {3, "AAAAA", {7, 7, 7, 7}, true},
    };
    Bytes voc = VocBuilder().sound(kFull, fill(512, 0xC0)).marker(7).sound(kFull, fill(512, 0x40)).terminator().build();
    for (const Case& c : cases) {
        WaveRig rig;
        rig.host.add_sound(0x10, voc);
        s_markers.clear();
        ASSERT_EQ(ozmel_start_wave(rig.e, 0x10, 50, c.mode), 0);
        for (int k = 0; k < 5; ++k) {
            // Triggers fire once: set again before every tick.
            OzmelCommand cmd = oz_host_command(record_marker);
            // Clearing first keeps a trigger that did not fire, as on the silent ticks of mode 0,
            // from piling up beside the new one. The trigger is set for marker 0 yet is expected
            // to catch marker 7, so 0 matches any marker here.
            ozmel_clear_trigger(rig.e, OZMEL_SOUND_ALL, -1, -1);
            ozmel_set_trigger(rig.e, 0x10, 0, &cmd);
            Bytes f = rig.tick();
            ASSERT_EQ(f.size(), (size_t)OZ_WAVE_FRAME_BYTES);
            // 0xC0 is 192, above the centre, and 0x40 is 64, below it. Volume, pan and soft-clip
            // change the size of a sample but not its side, so the first byte is enough to tell A
            // from B.
            char kind = silent(f) ? '-' : f[0] > 128 ? 'A' : 'B';
            EXPECT_EQ(kind, c.frames[k]) << "mode " << c.mode << " tick " << k;
        }
        EXPECT_EQ(s_markers, c.markers) << c.mode;
        EXPECT_EQ(rig.playing(0x10), c.playing_after ? 1 : 0) << c.mode;
    }
}

// Data plays at one byte per pair or one per two pairs, whatever the exact rate. The switch lies
// between time constants 196 (1000000 / 60 = 16666 Hz, half) and 197 (1000000 / 59 = 16949 Hz,
// full), although the rate parameter reports the exact value.
TEST(OzTracks, TimeConstantChoosesHalfOrFullRate)
{
    Bytes ramp(512);
    for (int i = 0; i < 512; ++i) {
        // Even bytes stay within 100 to 148 and odd ones within 161 to 199, so neighbours always
        // differ and a byte held for the wrong number of pairs shows up.
        ramp[i] = (uint8_t)(i % 2 == 0 ? 100 + i % 50 : 200 - i % 40);
    }
    struct Case {
        int tc;
        int rate;
        int data_frames;
    };
    for (const Case& c : {Case{kHalf, 11111, 2}, Case{kFull, 22222, 1}, Case{196, 16666, 2}, Case{197, 16949, 1}}) {
        WaveRig rig(1);
        rig.host.add_sound(0x10, voc_of((uint8_t)c.tc, ramp));
        ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
        EXPECT_EQ(ozmel_get_param(rig.e, 0x10, OZMEL_PARAM_RATE), c.rate) << c.tc;
        Bytes f = rig.tick();
        // Mix count 1 at pan 64: each byte b becomes 128 + curve step 11 of b.
        const int8_t* curve = OzMixer_VolumeCurves()[11];
        for (int pair = 0; pair < kPairs; ++pair) {
            int byte = c.data_frames == 2 ? ramp[pair / 2] : ramp[pair];
            ASSERT_EQ(f[2 * pair], 128 + curve[byte]) << c.tc << " pair " << pair;
            ASSERT_EQ(f[2 * pair + 1], 128 + curve[byte]) << c.tc << " pair " << pair;
        }
        if (c.data_frames == 2) {
            Bytes second = rig.tick();
            // At half rate the first frame used 512 / 2 = 256 bytes, so the second has to go on at
            // ramp[256] with nothing skipped or played twice.
            EXPECT_EQ(second[0], 128 + curve[ramp[256]]) << c.tc;
        }
        EXPECT_TRUE(silent(rig.tick())) << c.tc;
        EXPECT_EQ(rig.playing(0x10), 0) << c.tc;
    }
}

TEST(OzTracks, PanSplitsTheVolumeSteps)
{
    struct Case {
        int pan;
        int left_step;
        int right_step;
    };
    // The steps match row 16 of the pan table, read from opposite ends for the two sides. Pan 63
    // falls on position 7: the right side gets entry 7, which is 10, and the left entry 16 - 7 =
    // 9, which is 12. One below the centre is thus already uneven.
    for (const Case& c : {Case{0, 16, 0}, Case{64, 11, 11}, Case{127, 0, 16}, Case{63, 12, 10}}) {
        // With a mix count of 1 the soft-clip changes nothing, so the curve values can be compared
        // directly with the frame bytes.
        WaveRig rig(1);
        Bytes samples = {0, 40, 128, 200, 255};
        rig.host.add_sound(0x10, voc_of(kFull, samples));
        ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
        ASSERT_EQ(ozmel_set_param(rig.e, 0x10, OZMEL_PARAM_PAN, c.pan), 0);
        Bytes f = rig.tick();
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(f[2 * i], 128 + OzMixer_VolumeCurves()[c.left_step][samples[i]]) << c.pan << " " << i;
            EXPECT_EQ(f[2 * i + 1], 128 + OzMixer_VolumeCurves()[c.right_step][samples[i]]) << c.pan << " " << i;
        }
    }
}

// The first index is the volume step, 0 for silence to 16 for full, and the second the unsigned
// sample byte; the entry is the signed, scaled sample. Values between steps are cut towards zero:
// byte 255 at step 8 is 127 * 8 / 16 = 63.5, stored as 63. Byte 0 gives -63 there, not -64.
TEST(OzTracks, VolumeCurveAnchors)
{
    const int8_t(*v)[256] = OzMixer_VolumeCurves();
    for (int b = 0; b < 256; ++b) {
        ASSERT_EQ(v[0][b], 0) << b;
        ASSERT_EQ(v[16][b], b - 128) << b;
    }
    const int low8[] = {-63, -63, -63, -62};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(v[8][b], low8[b]) << b;
    }
    EXPECT_EQ(v[8][127], 0);
    EXPECT_EQ(v[8][128], 0);
    EXPECT_EQ(v[8][129], 0);
    EXPECT_EQ(v[8][253], 62);
    EXPECT_EQ(v[8][254], 63);
    EXPECT_EQ(v[8][255], 63);
    EXPECT_EQ(v[1][0], -7);
    EXPECT_EQ(v[1][255], 7);
    EXPECT_EQ(v[1][128], 0);
}

// The first index is the volume step and the second the pan position. The rows follow step *
// sin(position * 90 / 16 degrees), rounded: at the middle position 8, step 16 gives 16 * 0.707 =
// 11.3, stored as 11, and step 8 gives 5.7, stored as 6. The centre is therefore louder than half
// the volume on each side.
TEST(OzTracks, PanTableAnchors)
{
    const uint8_t(*p)[OZ_PAN_POSITIONS] = OzMixer_PanTable();
    const uint8_t row16[] = {0, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 15, 16, 16, 16};
    const uint8_t row8[] = {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 8, 8};
    for (int i = 0; i < OZ_PAN_POSITIONS; ++i) {
        EXPECT_EQ(p[16][i], row16[i]) << i;
        EXPECT_EQ(p[8][i], row8[i]) << i;
        EXPECT_EQ(p[1][i], i < 6 ? 0 : 1) << i;
        EXPECT_EQ(p[0][i], 0) << i;
    }
}

// The table is indexed by the sum of all tracks plus 128 times the mix count, so silence is at 128
// for one track and at 512 for four.
TEST(OzTracks, SoftClipIsTheIdentityForOneTrackAndFlattensForFour)
{
    {
        WaveRig rig(1);
        for (int s = -128; s < 128; ++s) {
            ASSERT_EQ(rig.e->wave.soft_clip[128 + s], 128 + s) << s;
        }
    }
    WaveRig rig(4);
    const uint8_t* t = rig.e->wave.soft_clip;
    EXPECT_EQ(t[512 + 0], 128);
    EXPECT_EQ(t[512 - 1], 127);
    EXPECT_EQ(t[512 + 511], 255);
    EXPECT_EQ(t[0], 0);
    // Small sums keep most of their size and larger ones are pressed together: 44 becomes 35, and
    // twice that, 87, just 57. The negative half is the mirror image about -1 - s, so -88 is
    // looked up like 87 and gives 127 - 57 = 70.
    EXPECT_EQ(t[512 + 87], 128 + 57);
    EXPECT_EQ(t[512 - 88], 127 - 57);
    EXPECT_EQ(t[512 + 44], 128 + 35);
}

TEST(OzTracks, MixCountOutsideTheRangeBecomesFour)
{
    // 0 and 17 lie just outside the range at either end, and 16 is the largest count kept.
    for (int count : {0, 17}) {
        WaveRig rig(count);
        EXPECT_EQ(OzTracks_GetWaveMixCount(rig.e), 4);
        EXPECT_TRUE(rig.host.logged("TR: waveMixCount out of range, defaulting to 4..."));
    }
    WaveRig rig(16);
    EXPECT_EQ(OzTracks_GetWaveMixCount(rig.e), 16);
}

// Pairs 0-3 of a four-track frame at pan 64: bytes 0x80, 0xFF, 0x00, 0xC0 become curve
// step 11 (0, 87, -88, 44), soft-clipped to 128, 185, 70, 163, each held for two output
// frames and scaled to 16 bits.
TEST(OzTracks, OneMixedFrameReachesThePcmSamples)
{
    WaveRig rig(4);
    rig.host.add_sound(0x10, voc_of(kFull, {0x80, 0xFF, 0x00, 0xC0}));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    // The engine is advanced directly because rig.tick() would drain the ring and leave the PCM
    // mix below nothing to read.
    ozmel_advance(rig.e, 8000);
    ASSERT_EQ(OzWaveRing_Filled(&rig.e->wave_renderer), 1);
    const uint8_t* frame = rig.e->wave_renderer.ring[0];
    // The fifth pair lies past the four sample bytes, so the rest of the frame is at the centre
    // value.
    const uint8_t bytes[] = {128, 128, 185, 185, 70, 70, 163, 163, 128, 128};
    EXPECT_EQ(0, std::memcmp(frame, bytes, sizeof(bytes)));
    std::vector<int16_t> pcm(2 * 12);
    ozmel_mix_s16(rig.e, pcm.data(), 12);
    // Each value is (byte - 128) * 32767 / 128, cut towards zero: 185 gives 57 * 32767 / 128 =
    // 14591.6, so 14591, and 70 gives -14847. A pair fills four values, two channels for two
    // output frames.
    const int16_t golden[] = {0,      0,      0,      0,      14591, 14591, 14591, 14591, -14847, -14847, -14847, -14847,
                              8959,   8959,   8959,   8959,   0,     0,     0,     0,     0,      0,      0,      0};
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(pcm[i], golden[i]) << i;
    }
}

TEST(OzTracks, FiniteRepeatEndsAfterItsCount)
{
    struct Case {
        int count;
        int data_frames;
    };
    // The count tells how often the section is repeated after its first pass: 0 plays it once and
    // 2 plays it three times. Each pass is 512 bytes, one frame.
    for (const Case& c : {Case{0, 1}, Case{2, 3}}) {
        WaveRig rig;
        rig.host.add_sound(0x10,
                           VocBuilder().repeat_start((uint16_t)c.count).sound(kFull, fill(512, 0xC0)).repeat_end()
                               .sound(kFull, fill(512, 0x40)).terminator().build());
        ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
        for (int k = 0; k < c.data_frames; ++k) {
            Bytes f = rig.tick();
            EXPECT_GT(f[0], 128) << c.count << " tick " << k;
        }
        EXPECT_LT(rig.tick()[0], 128) << c.count;  // the block after the section
        EXPECT_TRUE(silent(rig.tick())) << c.count;
        EXPECT_EQ(rig.playing(0x10), 0) << c.count;
    }
}

TEST(OzTracks, EndlessRepeatKeepsPlaying)
{
    WaveRig rig;
    // A count of 0xFFFF means without end. The block is exactly one frame long, so each of the 20
    // ticks below goes through the repeat again.
    rig.host.add_sound(0x10, VocBuilder().repeat_start(0xFFFF).sound(kFull, fill(512, 0xC0)).repeat_end()
                                 .terminator().build());
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    for (int k = 0; k < 20; ++k) {
        ASSERT_GT(rig.tick()[0], 128) << k;
    }
    EXPECT_EQ(rig.playing(0x10), 1);
}

// An endless repeat around a marker alone never yields a byte, so a walk that kept looking for
// data would never return. The sound has to end instead, once the data before the section is used
// up.
TEST(OzTracks, RepeatedSectionWithoutDataEndsTheSound)
{
    WaveRig rig;
    rig.host.add_sound(0x10, VocBuilder().sound(kFull, fill(512, 0xC0)).repeat_start(0xFFFF).marker(3).repeat_end()
                                 .terminator().build());
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    EXPECT_GT(rig.tick()[0], 128);
    EXPECT_TRUE(silent(rig.tick()));
    EXPECT_EQ(rig.playing(0x10), 0);
}

TEST(OzTracks, HeaderOtherThanVersion110IsAnIllegalChunk)
{
    WaveRig rig;
    // Offset 22 of a Creative Voice header holds the version word, which is 0x010A for version
    // 1.10. The log prints the sound id in decimal, so 0x10 appears as 16.
    rig.host.add_sound(0x10, VocBuilder().header_word(22, 0x0114).sound(kFull, fill(16, 0xC0)).terminator().build());
    EXPECT_EQ(ozmel_start_sound(rig.e, 0x10, 50), OZMEL_ERR_FAIL);
    EXPECT_TRUE(rig.host.logged("ERR: Illegal chunk in sound 16..."));
    EXPECT_EQ(rig.playing(0x10), 0);
}

// The callback is a plain function, so the buffer info it hands out for id 5 is reached through
// this pointer, which a test sets before it starts a stream.
const OzmelStreamBufferInfo* s_info;
void* buffer_info(int32_t id)
{
    return id == 5 ? const_cast<OzmelStreamBufferInfo*>(s_info) : nullptr;
}

TEST(OzTracks, PlaybackRateIsRefusedForAStreamedTrack)
{
    std::vector<uint8_t> ring(8196 + 2048);
    OzmelStreamBufferInfo info = {ring.data(), 8196, 1024, 2048};
    s_info = &info;
    // Declared ahead of the rigs, this host outlives the engines that call into it. The log lines
    // of this test arrive here.
    OzFakeHost host_for_callbacks;
    OzmelHostCallbacks cb = host_for_callbacks.callbacks();
    cb.bufferInfo = buffer_info;
    {
        WaveRig rig(4, &cb);
        ASSERT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
        EXPECT_EQ(ozmel_get_param(rig.e, 0x30, OZMEL_PARAM_STREAMED), 1);
        EXPECT_EQ(ozmel_set_param(rig.e, 0x30, OZMEL_PARAM_RATE, 44100), OZMEL_ERR_BAD_ARG);
        EXPECT_EQ(ozmel_get_param(rig.e, 0x30, OZMEL_PARAM_RATE), 0);
        // The stream never loads: the track waits in silence.
        EXPECT_TRUE(silent(rig.tick()));
        EXPECT_EQ(rig.playing(0x30), 1);
        // A stream buffer serves one sound at a time. 0x31 is refused while 0x30 holds buffer 5
        // and accepted once 0x30 has been stopped.
        EXPECT_EQ(ozmel_stream_start(rig.e, 0x31, 50, 5), OZMEL_ERR_FAIL);
        EXPECT_TRUE(host_for_callbacks.logged("ERR: stream bufID 5 already in use..."));
        EXPECT_EQ(ozmel_stop_sound(rig.e, 0x30), 0);
        EXPECT_EQ(ozmel_stream_start(rig.e, 0x31, 50, 5), 0);
    }
    // Nothing but the size changes, from 8196 to 8192, which is exactly four times 2048, and the
    // start is now refused. The inner scope has already destroyed the first engine, so buffer 5 is
    // not held by a sound at this point.
    info.size = 8192;
    WaveRig rig(4, &cb);
    EXPECT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), OZMEL_ERR_FAIL);
    EXPECT_TRUE(host_for_callbacks.logged("ERR: maxRead too big..."));
}

TEST(OzTracks, PlaybackRateStepsThroughTheBytes)
{
    WaveRig rig(1);
    // Half a byte per pair uses 256 bytes in one frame, so 300 bytes keep the sound from ending
    // before the parameter checks that follow.
    Bytes samples(300);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (uint8_t)(i * 7 + 3);
    }
    rig.host.add_sound(0x10, voc_of(kFull, samples));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    // 11025 Hz against 22050: half a byte per pair.
    ASSERT_EQ(ozmel_set_param(rig.e, 0x10, OZMEL_PARAM_RATE, 11025), 0);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x10, OZMEL_PARAM_RATE), 11025);
    Bytes f = rig.tick();
    const int8_t* curve = OzMixer_VolumeCurves()[11];
    for (int pair = 0; pair < kPairs; ++pair) {
        ASSERT_EQ(f[2 * pair], 128 + curve[samples[pair / 2]]) << pair;
    }
    // Steps at and above 2^32 are refused; the largest below is taken.
    EXPECT_EQ(ozmel_set_param(rig.e, 0x10, OZMEL_PARAM_RATE, 1445068800), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_set_param(rig.e, 0x10, OZMEL_PARAM_RATE, 1445068799), 0);
    EXPECT_EQ(ozmel_set_param(rig.e, 0x10, OZMEL_PARAM_RATE, -1), OZMEL_ERR_BAD_ARG);
    // A rate of 0 drops the override, and the parameter reads the block's own 22222 Hz again.
    EXPECT_EQ(ozmel_set_param(rig.e, 0x10, OZMEL_PARAM_RATE, 0), 0);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x10, OZMEL_PARAM_RATE), 22222);
}

TEST(OzTracks, ParametersKeepTheirRanges)
{
    WaveRig rig;
    rig.host.add_sound(0x10, voc_of(kFull, fill(4096, 0xC0)));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    struct Case {
        int param;
        int value;
        int result;
        int read;
    };
    // The rows run in order on one sound, so each expected reading builds on the rows before it. A
    // refused value leaves the old one: volume 128 still reads 127 and pan -1 still reads 64, the
    // values the sound started with. Transpose adds up and is folded by an octave: 7 and 7 make
    // 14, read as 2, while 0 resets it.
    const Case cases[] = {
        {OZMEL_PARAM_GROUP, 15, 0, 15},     {OZMEL_PARAM_GROUP, 16, -5, 15},     {OZMEL_PARAM_VOLUME, 128, -5, 127},
        {OZMEL_PARAM_VOLUME, 0, 0, 0},      {OZMEL_PARAM_PAN, -1, -5, 64},       {OZMEL_PARAM_PRIORITY, 127, 0, 127},
        {OZMEL_PARAM_DETUNE, 9216, 0, 9216}, {OZMEL_PARAM_DETUNE, 9217, -5, 9216}, {OZMEL_PARAM_TRANSPOSE, 7, 0, 7},
        {OZMEL_PARAM_TRANSPOSE, 7, 0, 2},   {OZMEL_PARAM_TRANSPOSE, 13, -5, 2},  {OZMEL_PARAM_TRANSPOSE, 0, 0, 0},
        {OZMEL_PARAM_USER, -77, 0, -77},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ozmel_set_param(rig.e, 0x10, c.param, c.value), c.result) << c.param << " " << c.value;
        EXPECT_EQ(ozmel_get_param(rig.e, 0x10, c.param), c.read) << c.param << " " << c.value;
    }
    EXPECT_EQ(ozmel_set_param(rig.e, 0x10, 0xF00, 1), OZMEL_ERR_BAD_ARG);
    EXPECT_TRUE(rig.host.logged("ERR: TrSetParam() couldn't set param 3840..."));
    EXPECT_EQ(ozmel_get_param(rig.e, 0x10, 0xF00), OZMEL_ERR_BAD_ARG);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x10, OZMEL_PARAM_KIND), 2);
    // An unknown sound gives a different error from an unknown parameter, so callers can tell the
    // two apart.
    EXPECT_EQ(ozmel_set_param(rig.e, 0x99, OZMEL_PARAM_PAN, 3), OZMEL_ERR_FAIL);
    EXPECT_EQ(ozmel_get_hook(rig.e, 0x10), OZMEL_ERR_FAIL);
}

TEST(OzTracks, GroupVolumeScalesTheTrack)
{
    WaveRig rig(1);
    rig.host.add_sound(0x10, voc_of(kFull, fill(4096, 255)));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    ASSERT_EQ(ozmel_set_param(rig.e, 0x10, OZMEL_PARAM_GROUP, 1), 0);
    // The track joined the group before its volume changes, so the new group volume has to reach a
    // track that is already playing.
    ASSERT_GE(ozmel_set_group_volume(rig.e, 1, 63), 0);
    // Group 1 at (63 + 1) x 127 >> 7 = 63; the track (127 + 1) x 63 >> 7 = 63: step 8,
    // which pan 64 splits into step 6 on both sides.
    EXPECT_EQ(rig.e->wave.tracks[0].effective_volume, 63);
    Bytes f = rig.tick();
    EXPECT_EQ(f[0], 128 + OzMixer_VolumeCurves()[6][255]);
    EXPECT_EQ(f[0], 175);
}

TEST(OzTracks, PauseSkipsOneUpdateThenMixesSilence)
{
    WaveRig rig;
    rig.host.add_sound(0x10, voc_of(kFull, fill(2048, 0xC0)));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    ASSERT_EQ(ozmel_pause(rig.e), 1);
    // The first tick after the pause commits no frame at all, hence empty rather than silent; the
    // ticks after it commit frames of silence.
    EXPECT_TRUE(rig.tick().empty());
    EXPECT_TRUE(silent(rig.tick()));
    EXPECT_TRUE(silent(rig.tick()));
    ozmel_resume(rig.e);
    EXPECT_GT(rig.tick()[0], 128);
    // One frame's worth is gone after the resume, so the paused ticks used up no sample data.
    EXPECT_EQ(rig.e->wave.dispatch[0].bytes_left, 2048 - 512);
}

TEST(OzTracks, SaveAndRestoreBringTheTracksBack)
{
    WaveRig rig;
    rig.host.add_sound(0x10, voc_of(kFull, fill(4096, 0xC0)));
    rig.host.add_sound(0x11, voc_of(kFull, fill(4096, 0x40)));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x11, 60), 0);
    rig.tick();
    std::vector<uint8_t> image(OzTracks_GetSaveSize());
    // A buffer one byte too small is refused outright. On success both save and restore return the
    // size of the image.
    EXPECT_EQ(OzTracks_Save(rig.e, image.data(), (int32_t)image.size() - 1), OZMEL_ERR_BAD_ARG);
    ASSERT_EQ(OzTracks_Save(rig.e, image.data(), (int32_t)image.size()), OzTracks_GetSaveSize());
    // Everything is stopped first, so whatever plays after the restore can have come only from the
    // image.
    ozmel_stop_all_sounds(rig.e);
    ASSERT_EQ(OzTracks_Restore(rig.e, image.data(), (int32_t)image.size()), OzTracks_GetSaveSize());
    EXPECT_EQ(rig.playing(0x10), 1);
    EXPECT_EQ(rig.playing(0x11), 1);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x11, OZMEL_PARAM_PRIORITY), 60);
    // One tick had played before the save, and the restored track carries on from that point
    // rather than from its first byte.
    EXPECT_EQ(rig.e->wave.dispatch[0].bytes_left, 4096 - 512);
    EXPECT_EQ(ozmel_next_sound(rig.e, 0), (OzmelSoundId)0x10);
    // Stopping by id succeeds, which shows that the restored tracks are registered again and not
    // merely copied back.
    EXPECT_EQ(ozmel_stop_sound(rig.e, 0x10), 0);
    EXPECT_EQ(ozmel_stop_sound(rig.e, 0x11), 0);
}

int64_t stop_at_marker(int64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                       uint64_t, uint64_t)
{
    // The engine comes from the fake host's user field, so a test using this command has to set
    // rig.host.user first.
    OzmelEngine* e = static_cast<OzmelEngine*>(OzFakeHost::current()->user);
    ozmel_stop_sound(e, 0x10);
    // The new priority of 9 sets this start apart from the test's own start at 50. As a trigger
    // fires once, the restarted sound meets the marker without running the command again.
    ozmel_start_sound(e, 0x10, 9);
    return 0;
}

TEST(OzTracks, CommandAtAMarkerMayRestartItsOwnSound)
{
    // With a single track, the start inside the command has to take the very track that the outer
    // start is still setting up.
    WaveRig rig(1);
    rig.host.user = rig.e;
    rig.host.add_sound(0x10, VocBuilder().marker(1).sound(kFull, fill(600, 0xC0)).terminator().build());
    ASSERT_EQ(ozmel_start_sound(rig.e, 0x10, 50), 0);
    OzmelCommand cmd = oz_host_command(stop_at_marker);
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0x10, 1, &cmd), 0);
    // The first data block is reached again after the sound restarted itself.
    ASSERT_EQ(ozmel_stop_sound(rig.e, 0x10), 0);
    // Starting a sound walks its blocks up to the first data, so marker 1 is met inside
    // ozmel_start_sound. The trigger must be in place before that call; the one set after the
    // first start came too late for it.
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0x10, 1, &cmd), 0);
    // The outer start reports failure because its sound was stopped under it, yet 0x10 is playing:
    // the inner start succeeded, as the priority of 9 shows.
    EXPECT_EQ(ozmel_start_sound(rig.e, 0x10, 50), OZMEL_ERR_FAIL);
    EXPECT_EQ(rig.playing(0x10), 1);
    EXPECT_EQ(ozmel_get_param(rig.e, 0x10, OZMEL_PARAM_PRIORITY), 9);
    EXPECT_GT(rig.tick()[0], 128);
}

}  // namespace

// Wave streams: slots from the host's buffer information, the ring's contiguous reads,
// refills through seek and read, streamed playback equal to playback from memory (also
// across repeats that wrap the ring), switching with and without a fade, and the
// cross-fade's volumes.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_tracks.h"
#include "ozmel/oz_wave_renderer.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/voc_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kFull = 211;  // a byte per pair
constexpr int kPairs = 512;

// Host rings by buffer id; each holds size + the 2048-byte maximum read.
struct HostRing {
    std::vector<uint8_t> memory;
    OzmelStreamBufferInfo info;
};
// Points at the rings of the living StreamRig and is null between rigs. The callbacks get no
// pointer to a rig, so two rigs must not live at once.
std::map<int32_t, HostRing>* s_rings;
std::map<OzmelSoundId, int64_t> s_positions;
// At 0 the next read is halved and the counter drops to -1, which turns the shortening off again.
int s_short_read_after = -1;  // reads before one comes back short

// An unknown id gives null, which the engine has to report as missing buffer information. The
// returned pointer stays good while more rings are added, since a std::map does not move its
// entries.
void* buffer_info(int32_t id)
{
    auto it = s_rings->find(id);
    return it == s_rings->end() ? nullptr : &it->second.info;
}

// Mode 2 counts from the end of the sound, any other mode from its start. Positions past the end
// are stored as they are; host_read then returns 0 there.
int64_t host_seek(OzmelSoundId sound, int32_t offset, int32_t mode)
{
    const Bytes& b = OzFakeHost::current()->sounds[sound];
    int64_t pos = mode == 2 ? (int64_t)b.size() + offset : offset;
    s_positions[sound] = pos;
    return pos;
}

int64_t host_read(OzmelSoundId sound, void* dst, int32_t count)
{
    const Bytes& b = OzFakeHost::current()->sounds[sound];
    int64_t pos = s_positions[sound];
    int64_t n = std::min<int64_t>(count, (int64_t)b.size() - pos);
    // The halving has to come before the countdown: the other way round, a counter of 0 would
    // become -1 and no read would be cut short.
    if (s_short_read_after == 0) n = n / 2;
    if (s_short_read_after >= 0) --s_short_read_after;
    if (n <= 0) return 0;
    std::memcpy(dst, b.data() + pos, (size_t)n);
    // The position moves by what was delivered, not by what was asked for, so a short read leaves
    // the rest of the sound still to be read.
    s_positions[sound] = pos + n;
    return n;
}

struct StreamRig {
    explicit StreamRig(int mix_count = 1)
    {
        // These are shared by the whole file and are set anew here, so that positions or a pending
        // short read do not leak in from an earlier test.
        s_rings = &rings;
        s_positions.clear();
        s_short_read_after = -1;
        OzmelHostCallbacks cb = host.callbacks();
        cb.seek = host_seek;
        cb.read = host_read;
        cb.bufferInfo = buffer_info;
        OzmelConfig c = host.config();
        c.wave22k = 1;
        c.waveMixCount = mix_count;
        e = ozmel_create(&cb, &c, nullptr);
    }
    ~StreamRig()
    {
        // The engine goes first, while the rings and the host that its callbacks use still exist.
        ozmel_destroy(e);
        s_rings = nullptr;
    }
    StreamRig(const StreamRig&) = delete;
    StreamRig& operator=(const StreamRig&) = delete;

    void ring(int32_t id, int32_t size, int32_t chunk, int32_t threshold)
    {
        HostRing& r = rings[id];
        r.memory.assign((size_t)size + 2048, 0);
        // The engine is told size, not the larger allocation. It keeps 2048 bytes of that for
        // reads across the end, so a ring of 8196 has a capacity of 6148.
        r.info = {r.memory.data(), size, chunk, threshold};
    }
    // One engine tick after refilling the streams; the frame it committed.
    Bytes tick(bool process = true)
    {
        // Refilling comes before the advance, so that the mixer finds the bytes for this frame.
        if (process) ozmel_stream_process(e);
        OzmelWaveRenderer& r = e->wave_renderer;
        // The index is taken before the advance, which may commit a frame there and move on. If
        // the fill count does not grow, no frame was committed and the result is empty.
        int index = r.write_index;
        int before = OzWaveRing_Filled(&r);
        ozmel_advance(e, 8000);
        Bytes frame;
        if (OzWaveRing_Filled(&r) > before) frame.assign(r.ring[index], r.ring[index] + OZ_WAVE_FRAME_BYTES);
        std::vector<float> scratch((size_t)kPairs * r.ratio * 2);
        while (OzWaveRing_Filled(&r) > 0) OzWaveRenderer_PullSamples(e, scratch.data(), kPairs * r.ratio);
        return frame;
    }
    OzStreamSlot* slot(int i) { return &e->wave.streams[i]; }
    int playing(OzmelSoundId id) { return ozmel_get_param(e, id, OZMEL_PARAM_PLAYING); }

    std::map<int32_t, HostRing> rings;
    OzFakeHost host;
    OzmelEngine* e = nullptr;
};

Bytes ramp(size_t n, uint32_t seed = 0)
{
    Bytes b(n);
    // The pattern repeats after 251 bytes, a prime. A slip by the ring's capacity of 6148
    // therefore shifts it by 124 places and shows up in a comparison.
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)((i * 13 + seed) % 251);
    return b;
}

bool silent(const Bytes& frame)
{
    for (uint8_t b : frame) {
        if (b != 128) return false;
    }
    // 128 is the zero level of unsigned 8-bit samples. An empty frame does not count as silent.
    return !frame.empty();
}

TEST(OzStreams, SlotsComeFromTheHostsBufferInformation)
{
    struct Case {
        int32_t size;
        bool accepted;
    };
    // The size has to be above 8192, four times the maximum read of 2048: 8192 itself is refused
    // and 8193 accepted.
    for (Case c : {Case{8191, false}, Case{8192, false}, Case{8193, true}, Case{8196, true}, Case{16384, true}}) {
        StreamRig rig;
        rig.ring(5, c.size, 1024, 2048);
        rig.host.add_sound(0x30, VocBuilder().sound(kFull, ramp(100)).terminator().build());
        EXPECT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), c.accepted ? 0 : OZMEL_ERR_FAIL) << c.size;
        EXPECT_EQ(rig.host.logged("ERR: maxRead too big..."), !c.accepted) << c.size;
        if (c.accepted) {
            EXPECT_EQ(rig.slot(0)->capacity, c.size - 2048);
            // The 26-byte file header, 6 bytes of block header, 100 samples and the 1-byte
            // terminator make 133.
            EXPECT_EQ(rig.slot(0)->file_size, 133);
        }
    }
    // Four mix tracks leave room for a third sound, so its start below fails for want of a stream
    // slot and not of a track.
    StreamRig rig(4);
    rig.ring(5, 8196, 1024, 2048);
    rig.ring(6, 8196, 1024, 2048);
    rig.ring(7, 8196, 1024, 2048);
    for (OzmelSoundId id : {0x30, 0x31, 0x32}) rig.host.add_sound(id, VocBuilder().sound(kFull, ramp(100)).build());
    // No ring has the id 9. This failure must not use up a slot, or one of the next two starts
    // would fail.
    EXPECT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 9), OZMEL_ERR_FAIL);
    EXPECT_TRUE(rig.host.logged("ERR: streamer couldn't get buffer info..."));
    ASSERT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
    ASSERT_EQ(ozmel_stream_start(rig.e, 0x31, 50, 6), 0);
    EXPECT_EQ(ozmel_stream_start(rig.e, 0x32, 50, 7), OZMEL_ERR_FAIL);
    EXPECT_TRUE(rig.host.logged("ERR: no spare stream..."));
    EXPECT_EQ(rig.playing(0x32), 0);
}

TEST(OzStreams, AReadThatWrapsIsContiguous)
{
    StreamRig rig;
    rig.ring(5, 8196, 1024, 2048);
    Bytes sound = ramp(20000);
    rig.host.add_sound(0x30, sound);
    OzStreamSlot* s = OzStreamer_AllocSound(rig.e, 0x30, 5, 2048);
    ASSERT_NE(s, nullptr);
    OzStreamer_SetSoundToStreamFromOffset(rig.e, s, 0x30, 0);
    // Read and load indexes just before the capacity (6148), 150 bytes loaded there.
    s->read_index = 6100;
    s->load_index = 6100;
    s->file_position = 6100;
    // Loading 150 bytes from index 6100 passes the capacity of 6148: 48 bytes go before the wrap
    // and 102 after it, where the load index ends.
    s->chunk_size = 150;
    OzStreamer_ProcessStreams(rig.e);
    EXPECT_EQ(s->load_index, 102);
    EXPECT_EQ(OzStreamer_GetAvailableBytes(s), 150);
    // The 100 bytes asked for lie in two pieces, 48 at the end of the ring and 52 at its start,
    // yet the caller must get them as one block.
    const uint8_t* p = OzStreamer_GetStreamBuffer(s, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::equal(p, p + 100, sound.begin() + 6100));
    EXPECT_EQ(s->read_index, 52);
    EXPECT_EQ(OzStreamer_GetStreamBuffer(s, 51), nullptr);  // only 50 are left
    // The argument is a number of bytes to move on by, not a new index. More than the 50 available
    // is refused, and exactly 50 empties the stream.
    EXPECT_EQ(OzStreamer_SetReadIndex(s, 51), -1);
    EXPECT_EQ(OzStreamer_SetReadIndex(s, 50), 0);
    EXPECT_EQ(OzStreamer_GetAvailableBytes(s), 0);
    int32_t capacity = 0, threshold = 0, available = -1;
    OzStreamer_QueryStream(s, &capacity, &threshold, &available);
    EXPECT_EQ(capacity, 6148);
    EXPECT_EQ(threshold, 2048);
    EXPECT_EQ(available, 0);
    // Loaded to the end of the file: the threshold reads 0.
    s->file_position = 20000;
    OzStreamer_ProcessStreams(rig.e);
    EXPECT_EQ(s->end, 1);
    OzStreamer_QueryStream(s, &capacity, &threshold, &available);
    EXPECT_EQ(threshold, 0);
}

TEST(OzStreams, ShortReadsAndBadSeeksStopTheFetch)
{
    StreamRig rig;
    rig.ring(5, 8196, 1000, 2048);
    rig.host.add_sound(0x30, ramp(5000));
    OzStreamSlot* s = OzStreamer_AllocSound(rig.e, 0x30, 5, 2048);
    OzStreamer_SetSoundToStreamFromOffset(rig.e, s, 0x30, 0);
    s_short_read_after = 0;
    OzStreamer_ProcessStreams(rig.e);
    EXPECT_TRUE(rig.host.logged("ERR: unable to load correct amount (req=1000,act=500)..."));
    // The 500 bytes that did arrive are counted, so the next fetch goes on from 500 and reaches
    // 1500. A short fetch is not recorded in last_fetched.
    EXPECT_EQ(s->file_position, 500);
    EXPECT_EQ(rig.e->wave.last_fetched, nullptr);
    OzStreamer_ProcessStreams(rig.e);
    EXPECT_EQ(s->file_position, 1500);
    EXPECT_EQ(rig.e->wave.last_fetched, s);
    s->file_size = 99999;  // past the host's bytes: a seek the host does not confirm
    s->file_position = 99990;
    OzStreamer_ProcessStreams(rig.e);
    // The failed fetch must neither pass for the end of the file nor move the load index.
    EXPECT_EQ(s->end, 0);
    EXPECT_EQ(s->load_index, 1500);
}

// Frames of a sound played from memory and the same sound streamed.
// (Each makes its own host: call it while no other rig lives.)
std::vector<Bytes> frames(const Bytes& voc, bool streamed, int ticks, bool to_the_end = true, int32_t ring_size = 8196,
                          int32_t chunk = 1500)
{
    // The ring is set up for playback from memory too, so the two ways differ in the start call
    // alone.
    StreamRig rig;
    rig.ring(5, ring_size, chunk, 4096);
    rig.host.add_sound(0x30, voc);
    if (streamed) {
        EXPECT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
    } else {
        EXPECT_EQ(ozmel_start_sound(rig.e, 0x30, 50), 0);
    }
    std::vector<Bytes> out;
    for (int i = 0; i < ticks; ++i) out.push_back(rig.tick());
    if (to_the_end) { EXPECT_EQ(rig.playing(0x30), 0) << "still playing after " << ticks << " ticks"; }
    return out;
}

TEST(OzStreams, AStreamPlaysLikeTheSoundInMemory)
{
    // The marker and the second rate make the stream cross block headers and change its step
    // between the two sounds.
    Bytes voc = VocBuilder().sound(kFull, ramp(3000)).marker(2).sound(166, ramp(999, 7)).terminator().build();
    std::vector<Bytes> memory = frames(voc, false, 12);
    EXPECT_EQ(frames(voc, true, 12), memory);
    // Frame 6 starts at pair 6 x 512 = 3072, past the first sound's 3000 bytes, so this shows that
    // the second sound is heard.
    EXPECT_FALSE(silent(memory[6]));
}

TEST(OzStreams, RepeatsAcrossTheRingAreGapless)
{
    struct Case {
        uint16_t count;
        size_t section;
        int ticks;
    };
    // The capacity is 6148. A section of 5000 fits once but not twice, 1700 fits several times,
    // and 9000 does not fit at all, so its start has to be fetched again for the repeat.
    for (Case c : {Case{2, 5000, 40}, Case{3, 1700, 16}, Case{1, 9000, 40}}) {
        Bytes voc = VocBuilder()
                        .sound(kFull, ramp(333, 1))
                        .repeat_start(c.count)
                        .sound(kFull, ramp(c.section, 3))
                        .repeat_end()
                        .sound(kFull, ramp(700, 5))
                        .terminator()
                        .build();
        std::vector<Bytes> memory = frames(voc, false, c.ticks);
        std::vector<Bytes> streamed = frames(voc, true, c.ticks);
        EXPECT_EQ(streamed, memory) << c.count << " x " << c.section;
    }
}

TEST(OzStreams, AnEndlessRepeatKeepsStreaming)
{
    Bytes voc = VocBuilder().repeat_start(0xFFFF).sound(kFull, ramp(4321)).repeat_end().terminator().build();
    StreamRig rig;
    rig.ring(5, 8196, 1500, 4096);
    rig.host.add_sound(0x30, voc);
    ASSERT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
    Bytes first = rig.tick();
    // At 512 bytes a frame, 100 frames use 51200 bytes, nearly twelve passes through the section
    // of 4321.
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(silent(rig.tick())) << i;
    EXPECT_EQ(rig.playing(0x30), 1);
    EXPECT_FALSE(rig.host.logged("ERR: view err in loop callback..."));
}

TEST(OzStreams, SwitchWithoutFadeStartsTheNewSoundAtOnce)
{
    // The old sound is one constant value, so bytes of it left in the ring would stand out against
    // the ramp.
    Bytes a = VocBuilder().sound(kFull, Bytes(20000, 0x20)).terminator().build();
    Bytes b = VocBuilder().sound(kFull, ramp(20000)).terminator().build();
    std::vector<Bytes> memory = frames(b, false, 3, false);
    StreamRig rig;
    rig.ring(5, 8196, 1500, 4096);
    rig.host.add_sound(0x30, a);
    rig.host.add_sound(0x31, b);
    ASSERT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
    rig.tick();
    rig.tick();
    // Sound 0x40 is not streaming, so there is nothing to switch from.
    EXPECT_EQ(ozmel_stream_switch(rig.e, 0x40, 0x31, nullptr, 0, 0), OZMEL_ERR_FAIL);
    Bytes fade(4096);
    // A fade buffer with a length of 0 means no fade, and the dispatch must not hold on to the
    // buffer.
    ASSERT_EQ(ozmel_stream_switch(rig.e, 0x30, 0x31, fade.data(), 0, 0), 0);
    EXPECT_EQ(rig.playing(0x30), 0);
    EXPECT_EQ(rig.playing(0x31), 1);
    // What was loaded ahead of the old sound is thrown away; the refill in the next tick brings in
    // the new one.
    EXPECT_EQ(OzStreamer_GetAvailableBytes(rig.slot(0)), 0);
    EXPECT_EQ(rig.e->wave.dispatch[0].fade_buffer, nullptr);
    // The next frame is the new sound from its start, at its own volume.
    EXPECT_EQ(rig.tick(), memory[0]);
    EXPECT_EQ(rig.tick(), memory[1]);
    int32_t capacity = 0, threshold = 0, available = 0;
    // Asking with 0 gives the first stream, and asking with a sound gives the one after it; 0 as
    // the answer ends the list.
    EXPECT_EQ(ozmel_stream_next(rig.e, 0, &capacity, &threshold, &available), 0x31u);
    EXPECT_EQ(capacity, 6148);
    EXPECT_EQ(threshold, 4096);
    EXPECT_GT(available, 0);
    EXPECT_EQ(ozmel_stream_next(rig.e, 0x31, &capacity, &threshold, &available), 0u);
}

TEST(OzStreams, SwitchAtTheSamePositionKeepsThePlace)
{
    Bytes a = VocBuilder().sound(kFull, Bytes(20000, 0x20)).terminator().build();
    Bytes b = VocBuilder().sound(kFull, ramp(20000)).terminator().build();
    std::vector<Bytes> memory = frames(b, false, 4, false);
    StreamRig rig;
    rig.ring(5, 8196, 1500, 4096);
    rig.host.add_sound(0x30, a);
    rig.host.add_sound(0x31, b);
    ASSERT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
    rig.tick();
    rig.tick();
    const OzmelDispatch& d = rig.e->wave.dispatch[0];
    // A copy is needed, because d refers to the live dispatch and follows the switch. Two frames
    // of 512 bytes behind 32 bytes of headers give 1056.
    int32_t offset = d.offset;
    ASSERT_EQ(offset, 26 + 6 + 1024);
    ASSERT_EQ(ozmel_stream_switch(rig.e, 0x30, 0x31, nullptr, 0, 1), 0);
    EXPECT_EQ(d.offset, offset);
    // Fetching goes on from the byte being played, not from the point up to which the old sound
    // had been loaded.
    EXPECT_EQ(rig.slot(0)->file_position, offset);
    // The new sound goes on from the same byte.
    EXPECT_EQ(rig.tick(), memory[2]);
    EXPECT_EQ(rig.tick(), memory[3]);
}

TEST(OzStreams, FullScaleCrossFadeStaysEvenAndInsideTheTable)
{
    StreamRig rig;
    rig.ring(5, 16384, 4000, 8192);
    // Two full-scale sounds of the same sign: the old at the top, the new at the top.
    rig.host.add_sound(0x30, VocBuilder().sound(kFull, Bytes(40000, 0xFF)).terminator().build());
    rig.host.add_sound(0x31, VocBuilder().sound(kFull, Bytes(40000, 0xFF)).terminator().build());
    ASSERT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
    ASSERT_EQ(ozmel_set_param(rig.e, 0x30, OZMEL_PARAM_VOLUME, 127), 0);
    Bytes steady;
    for (int i = 0; i < 4; ++i) steady = rig.tick();
    ASSERT_FALSE(steady.empty());
    Bytes fade(3000);
    ASSERT_EQ(ozmel_stream_switch(rig.e, 0x30, 0x31, fade.data(), 3000, 0), 0);
    const OzmelDispatch& d = rig.e->wave.dispatch[0];
    EXPECT_EQ(d.fade_held, 3000);
    EXPECT_EQ(d.fade_volume, 0x7F0000);
    EXPECT_EQ(d.fade_slope, 0);
    // The fade plays out over six frames, the old sound falling while the new rises.
    Bytes first = rig.tick();
    // The slope is worked out after the first frame has taken 512 of the 3000 held bytes. The
    // volume, 127 in the upper 16 bits, then falls to zero over the remaining 2488.
    EXPECT_EQ(d.fade_slope, -(0x7F0000 / 2488));
    int last_fade_volume = d.fade_volume;
    for (int i = 0; i < 8; ++i) {
        Bytes f = i == 0 ? first : rig.tick();
        ASSERT_EQ(f.size(), steady.size());
        // The two tracks together stay near one full-scale track: the sum is clamped
        // into the soft-clip table, never wrapped past it.
        for (size_t k = 0; k < f.size(); ++k) {
            // The limits are distances from the zero level 128. If steady is 200, the distance is
            // 72, and the frame may lie from 128 + 54 = 182 to 128 + 100 = 228.
            ASSERT_GE(f[k], 128 + (steady[k] - 128) * 3 / 4) << i << " " << k;
            ASSERT_LE(f[k], 128 + (steady[k] - 128) * 7 / 5) << i << " " << k;
        }
        EXPECT_LE(d.fade_volume, last_fade_volume);
        last_fade_volume = d.fade_volume;
    }
    // The 3000 bytes last for six frames, so after eight the buffer is released and the new sound
    // plays alone, as loud as the old one was.
    EXPECT_EQ(d.fade_buffer, nullptr);
    EXPECT_EQ(rig.tick(), steady);
}

// A cross-fade can add one track's fade-out and fade-in to twice full scale: the sum
// is clamped to the ends of the soft-clip table.
TEST(OzStreams, SumsPastTheTableTakeItsEnds)
{
    StreamRig rig(1);
    int16_t* mix = nullptr;
    OzmelWaveFrame* frame = OzWaveRenderer_AcquireProduceFrame(rig.e, &mix);
    ASSERT_NE(frame, nullptr);
    OzMixer_prepareDigitalOutput(mix);
    // With one mix track the table runs from -128 to 127. The sums 128 and 174 take the entry of
    // 127, and -129 and -174 that of -128.
    const int16_t sums[] = {174, 128, 127, -128, -129, -174, 0};
    const uint8_t out[] = {255, 255, 255, 0, 0, 0, 128};
    for (int i = 0; i < 7; ++i) mix[i] = sums[i];
    OzMixer_audioWriteToDriver(rig.e, frame, mix);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(frame->data[i], out[i]) << sums[i];
}

TEST(OzStreams, FadeVolumesFollowTheSlope)
{
    OzmelTrack t{};
    OzmelDispatch d{};
    d.track = &t;
    t.effective_volume = 100;
    d.fade_volume = 0x7F0000;
    d.fade_held = 5;
    // The old sound's volume is (127 + 1) x 100 >> 7 = 100. The new sound's, returned by the slope
    // call, is (128 - 127) x 100 >> 7 = 0.
    EXPECT_EQ(OzDispatch_UpdateFadeMixVolume(&d), 100);
    EXPECT_EQ(OzDispatch_UpdateFadeSlope(&d), 0);
    EXPECT_EQ(d.fade_slope, -(0x7F0000 / 5));
    d.fade_slope = 0;
    d.fade_held = 1;
    OzDispatch_UpdateFadeSlope(&d);
    // With one byte held the volume is divided by 2, not by 1: 0x7F0000 / 2 = 0x3F8000.
    EXPECT_EQ(d.fade_slope, -0x3F8000);
    d.fade_volume = 0x3F0000;
    // At 0x3F0000 the fade volume is 63, and (63 + 1) x 100 >> 7 = 50.
    EXPECT_EQ(OzDispatch_UpdateFadeMixVolume(&d), 50);
    EXPECT_EQ(OzDispatch_UpdateFadeSlope(&d), 50);  // (128 - 63) x 100 >> 7
}

TEST(OzStreams, RestoreStartsTheStreamAgainAtItsReadOffset)
{
    StreamRig rig;
    rig.ring(5, 8196, 1500, 4096);
    Bytes voc = VocBuilder().sound(kFull, ramp(20000)).terminator().build();
    rig.host.add_sound(0x30, voc);
    ASSERT_EQ(ozmel_stream_start(rig.e, 0x30, 50, 5), 0);
    rig.tick();
    rig.tick();
    std::vector<uint8_t> image(OzTracks_GetSaveSize());
    ASSERT_EQ(OzTracks_Save(rig.e, image.data(), (int32_t)image.size()), (int)image.size());
    // This third frame is what the restored stream has to produce again. The tick after it moves
    // the stream further, so the restore really has to go back.
    Bytes next = rig.tick();
    rig.tick();
    ASSERT_EQ(OzTracks_Restore(rig.e, image.data(), (int32_t)image.size()), (int)image.size());
    EXPECT_EQ(rig.slot(0)->sound, 0x30u);
    // The saved place is the read offset after two frames. Bytes loaded ahead do not come back
    // with the image: the ring is empty and the next tick fetches them again.
    EXPECT_EQ(rig.slot(0)->file_position, 26 + 6 + 1024);
    EXPECT_EQ(OzStreamer_GetAvailableBytes(rig.slot(0)), 0);
    EXPECT_EQ(rig.tick(), next);
}

} // namespace

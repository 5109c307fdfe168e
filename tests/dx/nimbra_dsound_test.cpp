// The DirectSound emulation as the game calls it, through the operations tables,
// against a recording mixer: each row is a call with its arguments, its result and
// the values it hands back or the mixer saw.
#include "dx/nimbra_dsound.h"

#include "dx/support/recording_mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Derives the block align and byte rate from the other values: 2 channels of 16 bits give 4-byte
// frames, and at 44100 Hz 176400 bytes a second. Nothing is checked, so tests can also build
// formats that the device must refuse.
WAVEFORMATEX pcm(uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t block = (uint16_t)(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

// Runs a fresh device against a recording mixer in every test. TearDown comes before the members
// are destroyed, so the mixer is still there when the device is released.
class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK); }
    void TearDown() override
    {
        // A test that releases the device itself sets the pointer to null, which keeps this from
        // releasing it twice.
        if (device != nullptr) device->lpVtbl->Release(device);
    }
    // Creates a buffer that the test must release. The description points at the by-value
    // parameter `f`, so that format is valid only during the call. On failure the expectation is
    // recorded and the pointer comes back null.
    IDirectSoundBuffer* create(WAVEFORMATEX f, uint32_t bytes, uint32_t flags = 0xE2)
    {
        DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, flags, bytes, 0, &f};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->lpVtbl->CreateSoundBuffer(device, &desc, &b, nullptr), DS_OK);
        return b;
    }
    // Copies a voice out under the mixer's lock, so the result is a snapshot and must be fetched
    // again after a change. The index counts voices in the map's order, with ended ones still
    // included, and has to be below the number of voices.
    RecVoice voice_of(size_t index)
    {
        auto l = mixer.lock();
        auto it = mixer.voices.begin();
        std::advance(it, (long)index);
        return it->second;
    }
    RecordingMixer mixer;
    IDirectSound* device = nullptr;
};

TEST_F(DirectSoundTest, CreationChecksTheFormatInOrder)
{
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        uint32_t bytes;
        HRESULT result;
    };
    WAVEFORMATEX adpcm = pcm(1, 22050, 8);
    // A valid format with just one field spoiled, so the refusal can have no other cause. The two
    // formats below are made the same way.
    adpcm.wFormatTag = 2;
    WAVEFORMATEX no_rate = pcm(1, 22050, 8);
    no_rate.nSamplesPerSec = 0;
    WAVEFORMATEX align2 = pcm(2, 44100, 16);
    align2.nBlockAlign = 2;
    // Byte counts are chosen to isolate the fault: 99 bytes are 33 whole frames of 3 bytes, so
    // three channels and 24 bits are refused for themselves. No channels gives a block align of 0,
    // which must never be used as a divisor. 1001 and 1002 leave a remainder of 1 and 2 with
    // 4-byte frames, while 1004 makes 251 frames.
    const Case cases[] = {
        {"8-bit mono", pcm(1, 22050, 8), 22050, DS_OK},
        {"16-bit stereo", pcm(2, 44100, 16), 4000, DS_OK},
        {"not PCM", adpcm, 100, DS_FAILED},
        {"no rate", no_rate, 100, DS_FAILED},
        {"three channels", pcm(3, 22050, 8), 99, DS_FAILED},
        {"no channels", pcm(0, 22050, 8), 100, DS_FAILED},
        {"24-bit", pcm(1, 22050, 24), 99, DS_FAILED},
        {"no bytes", pcm(1, 22050, 8), 0, DS_FAILED},
        {"1001 bytes of 4-byte frames", pcm(2, 44100, 16), 1001, DS_FAILED},
        {"1002 bytes of 4-byte frames", pcm(2, 44100, 16), 1002, DS_FAILED},
        {"1004 bytes of 4-byte frames", pcm(2, 44100, 16), 1004, DS_OK},
        {"block align 2 for 16-bit stereo", align2, 4000, DS_FAILED},
    };
    for (const Case& c : cases) {
        DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, 0xE2, c.bytes, 0, &c.format};
        // Starts as a non-null junk pointer, so a refusal has to write null for the check below to
        // hold.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(&desc);
        EXPECT_EQ(device->lpVtbl->CreateSoundBuffer(device, &desc, &b, nullptr), c.result) << c.what;
        EXPECT_EQ(b == nullptr, c.result != DS_OK) << c.what;
        if (b != nullptr) { EXPECT_EQ(b->lpVtbl->Release(b), 0u); }
    }
    // Only accepted formats reached the mixer; each clip went again with its buffer.
    EXPECT_EQ(mixer.count("ClipCreateMutable"), 3u);
    EXPECT_EQ(mixer.count("ClipDestroy"), 3u);
    auto l = mixer.lock();
    // The arguments are frames, rate, channels and a flag that is 1 for 16-bit samples. 4000 bytes
    // of 4-byte frames make the 1000 in the second check, which is at index 2 because the first
    // clip's destruction lies between the two.
    EXPECT_EQ(mixer.calls[0], "ClipCreateMutable 22050 22050 1 0");
    EXPECT_EQ(mixer.calls[2], "ClipCreateMutable 1000 44100 2 1");
}

TEST_F(DirectSoundTest, CreationRefusals)
{
    WAVEFORMATEX f = pcm(1, 22050, 8);
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, 0, 100, 0, &f};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(device->lpVtbl->CreateSoundBuffer(device, nullptr, &b, nullptr), DS_FAILED);
    EXPECT_EQ(device->lpVtbl->CreateSoundBuffer(device, &desc, nullptr, nullptr), DS_FAILED);
    // An ordinary buffer needs a format; a primary buffer is created without one further down.
    DSBUFFERDESC no_format = {DSBUFFERDESC_SIZE, 0, 100, 0, nullptr};
    EXPECT_EQ(device->lpVtbl->CreateSoundBuffer(device, &no_format, &b, nullptr), DS_FAILED);
    // Here the description is good and the mixer fails, which must leave the caller with a null
    // pointer, not a half-made buffer.
    mixer.fail_clip_create = true;
    EXPECT_EQ(device->lpVtbl->CreateSoundBuffer(device, &desc, &b, nullptr), DS_FAILED);
    EXPECT_EQ(b, nullptr);
    // The size field is never tested.
    mixer.fail_clip_create = false;
    desc.dwSize = 12345;
    ASSERT_EQ(device->lpVtbl->CreateSoundBuffer(device, &desc, &b, nullptr), DS_OK);
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, BuffersStartSilentAndAPrimaryNeverSounds)
{
    IDirectSoundBuffer* b8 = create(pcm(1, 22050, 8), 22050);
    IDirectSoundBuffer* b16 = create(pcm(2, 22050, 16), 400);
    void* p1 = nullptr;
    uint32_t n1 = 0;
    // DSBLOCK_ENTIREBUFFER overrides the byte count of 0. From offset 0 the whole buffer is one
    // region, so the second pair of out-arguments can be null.
    ASSERT_EQ(b8->lpVtbl->Lock(b8, 0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, 22050u);
    // 8-bit PCM is unsigned and rests at 0x80, whereas 16-bit PCM is signed and rests at 0.
    EXPECT_EQ(std::vector<uint8_t>((uint8_t*)p1, (uint8_t*)p1 + n1), std::vector<uint8_t>(22050, 0x80));
    EXPECT_EQ(b8->lpVtbl->Unlock(b8, p1, 0, nullptr, 0), DS_OK);
    ASSERT_EQ(b16->lpVtbl->Lock(b16, 0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(std::vector<uint8_t>((uint8_t*)p1, (uint8_t*)p1 + n1), std::vector<uint8_t>(400, 0));
    b16->lpVtbl->Unlock(b16, p1, 0, nullptr, 0);

    // A primary buffer has neither size nor format here, so there is no memory to lock and no
    // position to set. Play and Stop still answer DS_OK, but no voice may reach the mixer.
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(device->lpVtbl->CreateSoundBuffer(device, &desc, &primary, nullptr), DS_OK);
    EXPECT_EQ(primary->lpVtbl->Play(primary, 0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(primary->lpVtbl->Stop(primary), DS_OK);
    EXPECT_EQ(primary->lpVtbl->Lock(primary, 0, 1, &p1, &n1, nullptr, nullptr, 0), DS_FAILED);
    EXPECT_EQ(primary->lpVtbl->SetCurrentPosition(primary, 0), DS_FAILED);
    EXPECT_EQ(mixer.count("VoicePlay"), 0u);
    primary->lpVtbl->Release(primary);
    b8->lpVtbl->Release(b8);
    b16->lpVtbl->Release(b16);
}

TEST_F(DirectSoundTest, LockGivesOneOrTwoRegions)
{
    IDirectSoundBuffer* b = create(pcm(1, 22050, 8), 2000);
    // Address of byte 0, taken from a first lock at offset 0, so the cases can check the returned
    // pointers as offsets. The unlock with length 0 just gives the lock back.
    uint8_t* start = nullptr;
    {
        void* p = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(b->lpVtbl->Lock(b, 0, 1, &p, &n, nullptr, nullptr, 0), DS_OK);
        start = static_cast<uint8_t*>(p);
        ASSERT_EQ(b->lpVtbl->Unlock(b, p, 0, nullptr, 0), DS_OK);
    }
    struct Case {
        uint32_t offset, bytes, flags;
        bool with_second;
        HRESULT result;
        uint32_t off1, n1, n2;
    };
    // 1500 + 1000 in 2000 bytes wraps into 500 at the end and 500 at the start, and fails if there
    // is nowhere to report the second part. An offset equal to the size, a length of 0 or above
    // the size, and the unknown flag 4 are refused. With DSBLOCK_ENTIREBUFFER the offset still
    // counts: from 700, 1300 bytes and then 700.
    const Case cases[] = {
        {1500, 1000, 0, true, DS_OK, 1500, 500, 500},
        {1500, 1000, 0, false, DS_FAILED, 0, 0, 0},
        {1500, 500, 0, false, DS_OK, 1500, 500, 0},
        {1999, 1, 0, false, DS_OK, 1999, 1, 0},
        {1999, 2, 0, true, DS_OK, 1999, 1, 1},
        {0, 2000, 0, false, DS_OK, 0, 2000, 0},
        {0, 2001, 0, true, DS_FAILED, 0, 0, 0},
        {1000, 3000, 0, true, DS_FAILED, 0, 0, 0},
        {2000, 1, 0, true, DS_FAILED, 0, 0, 0},
        {0, 0, 0, true, DS_FAILED, 0, 0, 0},
        {700, 0, DSBLOCK_ENTIREBUFFER, true, DS_OK, 700, 1300, 700},
        {0, 5, 4, true, DS_FAILED, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The second pointer starts as non-null and the lengths as 77, so a region that doesn't
        // exist must be written as null and 0 to pass.
        void *p1 = nullptr, *p2 = reinterpret_cast<void*>(1);
        uint32_t n1 = 77, n2 = 77;
        const HRESULT r = b->lpVtbl->Lock(b, c.offset, c.bytes, &p1, &n1, c.with_second ? &p2 : nullptr,
                                          c.with_second ? &n2 : nullptr, c.flags);
        EXPECT_EQ(r, c.result) << c.offset << "+" << c.bytes;
        // A refused Lock holds nothing and needs no Unlock. If it did hold the buffer, the next
        // valid case would fail.
        if (r != DS_OK) continue;
        EXPECT_EQ(p1, start + c.off1) << c.offset << "+" << c.bytes;
        EXPECT_EQ(n1, c.n1) << c.offset << "+" << c.bytes;
        if (c.with_second) {
            EXPECT_EQ(p2, c.n2 != 0 ? start : nullptr) << c.offset << "+" << c.bytes;
            EXPECT_EQ(n2, c.n2) << c.offset << "+" << c.bytes;
        }
        // Has to match the Lock exactly in whether a second region is given; without it the buffer
        // would stay locked for the cases that follow.
        EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, c.with_second ? p2 : nullptr, c.with_second ? n2 : 0), DS_OK);
    }
    // Without the first region's out-arguments, nothing.
    uint32_t n = 0;
    void* p = nullptr;
    EXPECT_EQ(b->lpVtbl->Lock(b, 0, 1, nullptr, &n, nullptr, nullptr, 0), DS_FAILED);
    EXPECT_EQ(b->lpVtbl->Lock(b, 0, 1, &p, nullptr, nullptr, nullptr, 0), DS_FAILED);
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, UnlockWritesBothRegionsAndAMismatchKeepsTheLock)
{
    IDirectSoundBuffer* b = create(pcm(2, 22050, 16), 2000);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The buffer has 2000 bytes, so this gives 500 bytes from 1500 on and 500 from the start.
    ASSERT_EQ(b->lpVtbl->Lock(b, 1500, 1000, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    // Mismatches: the lock stays, so a new Lock fails.
    EXPECT_EQ(b->lpVtbl->Unlock(b, (uint8_t*)p1 + 4, n1 - 4, p2, n2), DS_FAILED);
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1 + 1, p2, n2), DS_FAILED);
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, p2, n2 + 1), DS_FAILED);
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, nullptr, 0), DS_FAILED);
    void *q1 = nullptr, *q2 = nullptr;
    uint32_t m1 = 0, m2 = 0;
    EXPECT_EQ(b->lpVtbl->Lock(b, 0, 4, &q1, &m1, &q2, &m2, 0), DS_FAILED);
    // None of the refused calls may have passed a part of the data on.
    EXPECT_EQ(mixer.count("ClipWrite"), 0u);
    // The matching Unlock writes {offset, first} and {0, second}; shorter lengths are fine.
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, p2, n2 - 100), DS_OK);
    {
        auto l = mixer.lock();
        EXPECT_EQ(mixer.calls.back(), "ClipWrite 1 1500+500 0+400");
        const RecClip& c = mixer.clips.begin()->second;
        EXPECT_EQ(c.bytes[1500], 0x11);
        EXPECT_EQ(c.bytes[1999], 0x11);
        EXPECT_EQ(c.bytes[399], 0x22);
        EXPECT_EQ(c.bytes[400], 0x00);
    }
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, p2, n2), DS_FAILED);  // no longer locked
    // A failed write still releases the lock and reports the failure.
    ASSERT_EQ(b->lpVtbl->Lock(b, 0, 4, &q1, &m1, &q2, &m2, 0), DS_OK);
    mixer.fail_clip_write = true;
    EXPECT_EQ(b->lpVtbl->Unlock(b, q1, m1, q2, m2), DS_FAILED);
    mixer.fail_clip_write = false;
    // This Lock can succeed only if the failed Unlock really let go.
    EXPECT_EQ(b->lpVtbl->Lock(b, 0, 4, &q1, &m1, &q2, &m2, 0), DS_OK);
    EXPECT_EQ(b->lpVtbl->Unlock(b, q1, m1, q2, m2), DS_OK);
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, LockFromTheWriteCursor)
{
    IDirectSoundBuffer* b = create(pcm(2, 22050, 16), 4000);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING), DS_OK);
    {
        auto l = mixer.lock();
        // The mixer counts in frames and DirectSound in bytes: frame 500 of 4 bytes is byte 2000,
        // and the write cursor at frame 510 is byte 2040.
        mixer.voices.begin()->second.cursor = 500;  // the write cursor is 10 frames on
    }
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The offset argument gives way to the write cursor. 2000 bytes from 2040 on leave 1960 up to
    // the end at 4000 and wrap for the other 40.
    ASSERT_EQ(b->lpVtbl->Lock(b, 0, 2000, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
    EXPECT_EQ(n1, 4000u - 2040u);
    EXPECT_EQ(n2, 40u);
    uint32_t play = 0, write = 0;
    EXPECT_EQ(b->lpVtbl->GetCurrentPosition(b, &play, &write), DS_OK);
    EXPECT_EQ(play, 2000u);
    EXPECT_EQ(write, 2040u);
    EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, p2, n2), DS_OK);
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, VolumePanAndFrequencyReachTheVoice)
{
    struct Case {
        int32_t volume;
        float gain;
    };
    // The gain is 10^(volume / 2000), as volume is in hundredths of a decibel: -2000 gives 0.1. At
    // -10000 and below it is exactly 0, not the 0.00001 of the formula, and above 0 it is held at
    // 1.
    for (Case c : {Case{-10000, 0.0f}, Case{-10001, 0.0f}, Case{-9999, 1.001152e-5f}, Case{-2000, 0.1f}, Case{-1, 0.99885f},
                   Case{0, 1.0f}, Case{300, 1.0f}}) {
        // The small fixed part of the tolerance is what still tells -9999, about 0.00001, from
        // silence.
        EXPECT_NEAR(NimbraDsound_Gain(c.volume), c.gain, 1e-6f + c.gain * 1e-5f) << c.volume;
    }
    struct PanCase {
        int32_t pan;
        float value;
    };
    // Pan dims the opposite side by the same decibel curve: its size is 1 - 10^(-|pan| / 2000), so
    // 2000 gives 1 - 0.1 = 0.9, with the sign of the input. Values beyond 10000 are held at 1.
    for (PanCase c : {PanCase{-10000, -1.0f}, PanCase{-9999, -0.99999f}, PanCase{-2000, -0.9f}, PanCase{0, 0.0f},
                      PanCase{2000, 0.9f}, PanCase{9999, 0.99999f}, PanCase{10000, 1.0f}, PanCase{20000, 1.0f}}) {
        EXPECT_NEAR(NimbraDsound_Pan(c.pan), c.value, 1e-5f) << c.pan;
    }
    // Pitch is the wanted frequency over the buffer's own rate. A frequency of 0 means the own
    // rate, and a rate of 0 gives 1 instead of a division by zero.
    EXPECT_FLOAT_EQ(NimbraDsound_Pitch(11025, 22050), 0.5f);
    EXPECT_FLOAT_EQ(NimbraDsound_Pitch(0, 22050), 1.0f);
    EXPECT_FLOAT_EQ(NimbraDsound_Pitch(44100, 0), 1.0f);

    // Stored without a voice, applied by Play; applied at once to a live voice.
    IDirectSoundBuffer* b = create(pcm(1, 22050, 8), 22050);
    EXPECT_EQ(b->lpVtbl->SetVolume(b, -2000), DS_OK);
    EXPECT_EQ(b->lpVtbl->SetPan(b, -2000), DS_OK);
    EXPECT_EQ(b->lpVtbl->SetFrequency(b, 11025), DS_OK);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    RecVoice v = voice_of(0);
    EXPECT_NEAR(v.gain, 0.1f, 1e-6f);
    EXPECT_NEAR(v.pan, -0.9f, 1e-6f);
    EXPECT_FLOAT_EQ(v.pitch, 0.5f);
    EXPECT_FALSE(v.looping);
    // The gain is clamped on its way to the voice, but the stored value isn't: GetVolume below
    // returns 300.
    EXPECT_EQ(b->lpVtbl->SetVolume(b, 300), DS_OK);
    EXPECT_EQ(b->lpVtbl->SetPan(b, 10000), DS_OK);
    EXPECT_EQ(b->lpVtbl->SetFrequency(b, 0), DS_OK);
    // `v` is a copy from before the three calls, so it is fetched again.
    v = voice_of(0);
    EXPECT_FLOAT_EQ(v.gain, 1.0f);
    EXPECT_FLOAT_EQ(v.pan, 1.0f);
    EXPECT_FLOAT_EQ(v.pitch, 1.0f);
    int32_t volume = 0, pan = 0;
    uint32_t frequency = 7;
    EXPECT_EQ(b->lpVtbl->GetVolume(b, &volume), DS_OK);
    EXPECT_EQ(b->lpVtbl->GetPan(b, &pan), DS_OK);
    EXPECT_EQ(b->lpVtbl->GetFrequency(b, &frequency), DS_OK);
    EXPECT_EQ(volume, 300);
    EXPECT_EQ(pan, 10000);
    EXPECT_EQ(frequency, 22050u);  // 0 reads back as the buffer's rate
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, PlayTwiceKeepsOneVoiceAndAFinishedOneRestartsAtZero)
{
    IDirectSoundBuffer* b = create(pcm(2, 22050, 16), 4000);
    // Byte 803 divided by 4-byte frames is 200.75; a voice can start only on a whole frame.
    ASSERT_EQ(b->lpVtbl->SetCurrentPosition(b, 803), DS_OK);  // rounded down to frame 200
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    EXPECT_EQ(voice_of(0).start, 200u);
    uint32_t status = 9;
    EXPECT_EQ(b->lpVtbl->GetStatus(b, &status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    // Play on a live voice changes its looping in place and doesn't start a second one.
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING), DS_OK);
    {
        auto l = mixer.lock();
        EXPECT_EQ(mixer.voices.size(), 1u);
        EXPECT_TRUE(mixer.voices.begin()->second.looping);
    }
    EXPECT_EQ(b->lpVtbl->GetStatus(b, &status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // The mixer lets it run out: status 0, and Play starts again from byte 0.
    mixer.finish(mixer.voices.begin()->first);
    EXPECT_EQ(b->lpVtbl->GetStatus(b, &status), DS_OK);
    EXPECT_EQ(status, 0u);
    // A voice that ran out doesn't leave a position to resume from: the start is 0, not the frame
    // 200 set earlier.
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    EXPECT_EQ(voice_of(1).start, 0u);
    // A voice the mixer refuses is a failure.
    b->lpVtbl->Stop(b);
    mixer.fail_voice_play = true;
    EXPECT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_FAILED);
    EXPECT_EQ(b->lpVtbl->GetStatus(b, &status), DS_OK);
    // A refused voice must not leave the buffer marked as playing.
    EXPECT_EQ(status, 0u);
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, StopKeepsThePositionAndPlayResumesThere)
{
    IDirectSoundBuffer* b = create(pcm(2, 22050, 16), 4000);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    {
        auto l = mixer.lock();
        // Moves the recorded cursor by hand, since this mixer doesn't play: frame 100 is byte 400.
        mixer.voices.begin()->second.cursor = 100;
    }
    // Stop has to take the cursor from the voice before the voice is gone, because the next Play
    // starts a new voice from that value.
    EXPECT_EQ(b->lpVtbl->Stop(b), DS_OK);
    uint32_t play = 0, write = 0;
    EXPECT_EQ(b->lpVtbl->GetCurrentPosition(b, &play, &write), DS_OK);
    EXPECT_EQ(play, 400u);
    // With no live voice the write cursor has no lead and equals the play cursor.
    EXPECT_EQ(write, 400u);
    EXPECT_EQ(b->lpVtbl->Stop(b), DS_OK);  // again: nothing to stop
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    EXPECT_EQ(voice_of(1).start, 100u);
    // A voice that is gone when the cursors are asked for: forgotten, position 0.
    mixer.finish(mixer.voices.rbegin()->first);
    EXPECT_EQ(b->lpVtbl->GetCurrentPosition(b, &play, nullptr), DS_OK);
    EXPECT_EQ(play, 0u);
    // SetCurrentPosition: refused at or past the end, moves a live voice.
    EXPECT_EQ(b->lpVtbl->SetCurrentPosition(b, 4000), DS_FAILED);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    EXPECT_EQ(b->lpVtbl->SetCurrentPosition(b, 3999), DS_OK);
    EXPECT_EQ(mixer.count("VoiceSetPosition 3 999"), 1u);
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, GetFormatWritesOnlyWhenItCan)
{
    IDirectSoundBuffer* b = create(pcm(2, 44100, 16), 4000);
    WAVEFORMATEX f{};
    uint32_t written = 0;
    // 18 bytes is the full WAVEFORMATEX including cbSize; one byte less is refused further down
    // rather than filled in part.
    EXPECT_EQ(b->lpVtbl->GetFormat(b, &f, 18, &written), DS_OK);
    EXPECT_EQ(written, 18u);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
    // A marker: the refused calls must leave the caller's count alone.
    written = 5;
    EXPECT_EQ(b->lpVtbl->GetFormat(b, &f, 17, &written), DS_FAILED);
    EXPECT_EQ(b->lpVtbl->GetFormat(b, nullptr, 18, &written), DS_FAILED);
    EXPECT_EQ(written, 5u);
    b->lpVtbl->Release(b);
}

TEST_F(DirectSoundTest, DuplicatesShareBytesClipAndLock)
{
    IDirectSoundBuffer* a = create(pcm(1, 22050, 8), 1000);
    // Set before the duplication, so the duplicate has to take the volume over instead of starting
    // at the default.
    a->lpVtbl->SetVolume(a, -2000);
    IDirectSoundBuffer* d = nullptr;
    ASSERT_EQ(device->lpVtbl->DuplicateSoundBuffer(device, a, &d), DS_OK);
    ASSERT_NE(d, nullptr);
    int32_t volume = 0;
    d->lpVtbl->GetVolume(d, &volume);
    EXPECT_EQ(volume, -2000);
    void *p1 = nullptr, *q1 = nullptr;
    uint32_t n1 = 0, m1 = 0;
    ASSERT_EQ(a->lpVtbl->Lock(a, 0, 10, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(d->lpVtbl->Lock(d, 0, 10, &q1, &m1, nullptr, nullptr, 0), DS_FAILED);  // one lock per block
    EXPECT_EQ(d->lpVtbl->Unlock(d, p1, n1, nullptr, 0), DS_FAILED);  // not the owner
    std::memset(p1, 0x42, n1);
    EXPECT_EQ(a->lpVtbl->Unlock(a, p1, n1, nullptr, 0), DS_OK);
    // After the owner's Unlock the duplicate can lock, and it gets the same address and the byte
    // just written through the other buffer.
    ASSERT_EQ(d->lpVtbl->Lock(d, 0, 10, &q1, &m1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(q1, p1);
    EXPECT_EQ(static_cast<uint8_t*>(q1)[9], 0x42);
    d->lpVtbl->Unlock(d, q1, 0, nullptr, 0);
    // Each plays its own voice of the one clip.
    ASSERT_EQ(a->lpVtbl->Play(a, 0, 0, 0), DS_OK);
    ASSERT_EQ(d->lpVtbl->Play(d, 0, 0, 0), DS_OK);
    EXPECT_EQ(voice_of(0).clip, voice_of(1).clip);
    EXPECT_EQ(mixer.count("ClipCreateMutable"), 1u);
    // The clip goes with the last buffer using it.
    EXPECT_EQ(a->lpVtbl->Release(a), 0u);
    EXPECT_EQ(mixer.count("ClipDestroy"), 0u);
    // Releasing the first buffer stops its own voice, yet the clip stays because the duplicate
    // still uses it.
    EXPECT_EQ(mixer.count("VoiceStop 1"), 1u);
    EXPECT_EQ(d->lpVtbl->Release(d), 0u);
    EXPECT_EQ(mixer.count("ClipDestroy 1"), 1u);
    // Refusals.
    IDirectSoundBuffer* out = reinterpret_cast<IDirectSoundBuffer*>(&volume);
    EXPECT_EQ(device->lpVtbl->DuplicateSoundBuffer(device, nullptr, &out), DS_FAILED);
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer* primary = nullptr;
    device->lpVtbl->CreateSoundBuffer(device, &desc, &primary, nullptr);
    // A primary buffer has no clip that a duplicate could share.
    EXPECT_EQ(device->lpVtbl->DuplicateSoundBuffer(device, primary, &out), DS_FAILED);
    EXPECT_EQ(out, nullptr);
    IDirectSound* other = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &other, nullptr), DS_OK);
    // Belongs to the fixture's device, so another device must refuse to duplicate it even though
    // the buffer itself is valid.
    IDirectSoundBuffer* mine = create(pcm(1, 22050, 8), 100);
    EXPECT_EQ(other->lpVtbl->DuplicateSoundBuffer(other, mine, &out), DS_FAILED);
    EXPECT_EQ(other->lpVtbl->Release(other), 0u);
    mine->lpVtbl->Release(mine);
    primary->lpVtbl->Release(primary);
}

TEST_F(DirectSoundTest, ReleasingTheDeviceDetachesLiveBuffers)
{
    IDirectSoundBuffer* a = create(pcm(1, 22050, 8), 1000, 0xE2 | DSBCAPS_CTRL3D);
    IDirectSoundBuffer* b = create(pcm(1, 22050, 8), 1000);
    b->lpVtbl->AddRef(b);  // the game holds it twice
    IDirectSound3DBuffer* a3 = nullptr;
    ASSERT_EQ(a->lpVtbl->QueryInterface(a, &IID_IDirectSound3DBuffer, (void**)&a3), DS_OK);
    ASSERT_EQ(a->lpVtbl->Play(a, 0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    // Detaching is tied to the last reference: the first Release leaves 1 and the device alive,
    // and the second does the work.
    EXPECT_EQ(device->lpVtbl->AddRef(device), 2u);
    EXPECT_EQ(device->lpVtbl->Release(device), 1u);
    EXPECT_EQ(device->lpVtbl->Release(device), 0u);
    // Stops TearDown from calling into the released device.
    device = nullptr;
    // Every voice stopped and every clip destroyed at once.
    EXPECT_EQ(mixer.count("VoiceStop "), 2u);
    EXPECT_EQ(mixer.count("ClipDestroy"), 2u);
    // The records stay for the game's pointers; every call on them fails.
    void* p = nullptr;
    uint32_t n = 0, u = 0;
    int32_t v = 0;
    WAVEFORMATEX f{};
    for (IDirectSoundBuffer* x : {a, b}) {
        EXPECT_EQ(x->lpVtbl->Play(x, 0, 0, 0), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->Stop(x), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->Lock(x, 0, 1, &p, &n, nullptr, nullptr, 0), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->Unlock(x, p, 0, nullptr, 0), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->SetVolume(x, 0), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->SetPan(x, 0), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->SetFrequency(x, 0), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->SetCurrentPosition(x, 0), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->GetCurrentPosition(x, &n, &u), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->GetStatus(x, &u), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->GetVolume(x, &v), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->GetFormat(x, &f, 18, nullptr), DS_FAILED);
        EXPECT_EQ(x->lpVtbl->QueryInterface(x, &IID_IDirectSound3DListener, &p), DS_FAILED);
    }
    EXPECT_EQ(a3->lpVtbl->SetPosition(a3, 1, 2, 3, 0), DS_FAILED);
    // Still the two from before the release, so the failed Play calls above never got as far as
    // the mixer.
    EXPECT_EQ(mixer.count("VoicePlay"), 2u);
    // Each record goes with its own last Release.
    EXPECT_EQ(b->lpVtbl->Release(b), 1u);
    EXPECT_EQ(b->lpVtbl->Release(b), 0u);
    EXPECT_EQ(a->lpVtbl->Release(a), 0u);
    // The 3D interface outlives its buffer and still fails instead of reaching it.
    EXPECT_EQ(a3->lpVtbl->SetVelocity(a3, 1, 2, 3, 0), DS_FAILED);
    EXPECT_EQ(a3->lpVtbl->Release(a3), 0u);
}

TEST_F(DirectSoundTest, ThreeDimensionalBuffersAndTheListenerReachTheMixer)
{
    IDirectSoundBuffer* b = create(pcm(1, 22050, 16), 2000);
    IDirectSound3DBuffer* b3 = nullptr;
    // Non-null at first, so the failed query has to clear it.
    void* none = reinterpret_cast<void*>(1);
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(b->lpVtbl->QueryInterface(b, &other, &none), DS_FAILED);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(b->lpVtbl->QueryInterface(b, nullptr, &none), DS_FAILED);
    ASSERT_EQ(b->lpVtbl->QueryInterface(b, &IID_IDirectSound3DBuffer, (void**)&b3), DS_OK);
    // Absent slots are null.
    EXPECT_EQ(b3->lpVtbl->QueryInterface, nullptr);
    EXPECT_EQ(b3->lpVtbl->GetPosition, nullptr);
    // A 2D buffer becomes 3D by its position; distances wait for the next Play.
    EXPECT_EQ(b3->lpVtbl->SetMinDistance(b3, 5.0f, 1), DS_OK);
    EXPECT_EQ(b3->lpVtbl->SetMaxDistance(b3, 500.0f, 1), DS_OK);
    EXPECT_EQ(b3->lpVtbl->SetPosition(b3, 1, 2, 3, 1), DS_OK);
    EXPECT_EQ(b3->lpVtbl->SetVelocity(b3, 4, 5, 6, 0), DS_OK);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    RecVoice v = voice_of(0);
    EXPECT_TRUE(v.is_3d);
    EXPECT_FLOAT_EQ(v.position[2], 3.0f);
    EXPECT_FLOAT_EQ(v.velocity[0], 4.0f);
    EXPECT_FLOAT_EQ(v.min_distance, 5.0f);
    EXPECT_FLOAT_EQ(v.max_distance, 500.0f);
    // With a voice playing, a position or velocity given with 0 reaches it at once, without
    // another Play.
    EXPECT_EQ(b3->lpVtbl->SetPosition(b3, 7, 8, 9, 0), DS_OK);
    EXPECT_FLOAT_EQ(voice_of(0).position[0], 7.0f);
    EXPECT_EQ(b3->lpVtbl->SetVelocity(b3, -1, 0, 0, 0), DS_OK);
    EXPECT_FLOAT_EQ(voice_of(0).velocity[0], -1.0f);
    // Disabled: the next Play is a 2D voice.
    EXPECT_EQ(b3->lpVtbl->SetMode(b3, DS3DMODE_DISABLE, 0), DS_OK);
    // Play keeps a live voice as it is, so the voice must be stopped before the new mode can show
    // in a fresh one.
    b->lpVtbl->Stop(b);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    EXPECT_FALSE(voice_of(1).is_3d);
    // Leaving the disabled mode is enough to make the next voice 3D again; no new position is set.
    EXPECT_EQ(b3->lpVtbl->SetMode(b3, DS3DMODE_HEADRELATIVE, 0), DS_OK);
    b->lpVtbl->Stop(b);
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    EXPECT_TRUE(voice_of(2).is_3d);
    EXPECT_EQ(b3->lpVtbl->AddRef(b3), 2u);
    EXPECT_EQ(b3->lpVtbl->Release(b3), 1u);

    IDirectSound3DListener* l = nullptr;
    // The listener is asked for through a buffer, here an ordinary one, but it is a single global
    // object and isn't tied to that buffer.
    ASSERT_EQ(b->lpVtbl->QueryInterface(b, &IID_IDirectSound3DListener, (void**)&l), DS_OK);
    EXPECT_EQ(l->lpVtbl->SetPosition(l, 1, 1, 1, 0), DS_OK);
    // The first three numbers are the front vector, here +z, and the next three are up, here +y.
    EXPECT_EQ(l->lpVtbl->SetOrientation(l, 0, 0, 1, 0, 1, 0, 0), DS_OK);
    EXPECT_EQ(l->lpVtbl->SetVelocity(l, 2, 2, 2, 0), DS_OK);
    EXPECT_EQ(mixer.listener_sets, 0);  // only stored until committed
    // The three stored settings go to the mixer as one update, hence the count of 1.
    EXPECT_EQ(l->lpVtbl->CommitDeferredSettings(l), DS_OK);
    {
        auto lock = mixer.lock();
        EXPECT_EQ(mixer.listener_sets, 1);
        EXPECT_FLOAT_EQ(mixer.listener.position[0], 1.0f);
        EXPECT_FLOAT_EQ(mixer.listener.front[2], 1.0f);
        EXPECT_FLOAT_EQ(mixer.listener.up[1], 1.0f);
        EXPECT_FLOAT_EQ(mixer.listener.velocity[2], 2.0f);
    }
    // Unlike the position, the factors don't wait for a commit. The whole model is sent for every
    // change, so the second call repeats the distance factor 3 beside the new Doppler factor 2.
    EXPECT_EQ(l->lpVtbl->SetDistanceFactor(l, 3.0f, 1), DS_OK);
    EXPECT_EQ(l->lpVtbl->SetDopplerFactor(l, 2.0f, 1), DS_OK);
    EXPECT_EQ(mixer.count("SetDistanceModel 3 1 1"), 1u);
    EXPECT_EQ(mixer.count("SetDistanceModel 3 1 2"), 1u);
    // Raises the count to 2, so the reset to 1 by the next query is visible.
    EXPECT_EQ(l->lpVtbl->AddRef(l), 2u);
    // A new QueryInterface resets table, count and factors, but keeps where it is.
    IDirectSound3DListener* again = nullptr;
    ASSERT_EQ(b->lpVtbl->QueryInterface(b, &IID_IDirectSound3DListener, (void**)&again), DS_OK);
    EXPECT_EQ(again, l);
    EXPECT_EQ(g_ds3d_listener.refs, 1);
    EXPECT_FLOAT_EQ(g_ds3d_listener.distance_factor, 1.0f);
    EXPECT_FLOAT_EQ(g_ds3d_listener.doppler_factor, 1.0f);
    EXPECT_FLOAT_EQ(g_ds3d_listener.position[0], 1.0f);
    EXPECT_FLOAT_EQ(g_ds3d_listener.velocity[0], 2.0f);
    // The reset count was 1, so one Release reaches 0 although the listener was handed out twice
    // and had an AddRef. The table can still be read afterwards because the object is global.
    EXPECT_EQ(l->lpVtbl->Release(l), 0u);
    EXPECT_EQ(l->lpVtbl->SetRolloffFactor, nullptr);
    // The 3D interface holds no reference of its own on the buffer, so this Release is already the
    // last.
    EXPECT_EQ(b->lpVtbl->Release(b), 0u);
    EXPECT_EQ(b3->lpVtbl->SetPosition(b3, 0, 0, 0, 0), DS_FAILED);  // its buffer is gone
    b3->lpVtbl->Release(b3);
}

TEST_F(DirectSoundTest, DeviceSlotsThatOnlyAnswer)
{
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->lpVtbl->QueryInterface(device, &IID_IDirectSound3DBuffer, &out), DS_FAILED);
    EXPECT_EQ(out, nullptr);
    // Calls of this kind succeed without doing anything with their arguments, so even a null
    // structure is accepted.
    EXPECT_EQ(device->lpVtbl->GetCaps(device, nullptr), DS_OK);
    EXPECT_EQ(device->lpVtbl->SetCooperativeLevel(device, 1, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(device->lpVtbl->Compact(device), DS_OK);
    // Starts at 9 to show that the call does write its answer, 0.
    uint32_t config = 9;
    EXPECT_EQ(device->lpVtbl->GetSpeakerConfig(device, &config), DS_OK);
    EXPECT_EQ(config, 0u);
    EXPECT_EQ(device->lpVtbl->SetSpeakerConfig(device, 5), DS_OK);
    EXPECT_EQ(device->lpVtbl->Initialize(device, nullptr), DS_OK);
    // There is nowhere to put the new device, so creation is refused.
    EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DS_FAILED);
    IDirectSoundBuffer* b = create(pcm(1, 22050, 8), 100);
    EXPECT_EQ(b->lpVtbl->GetCaps(b, nullptr), DS_OK);
    EXPECT_EQ(b->lpVtbl->Initialize(b, device, nullptr), DS_OK);
    EXPECT_EQ(b->lpVtbl->SetFormat(b, nullptr), DS_OK);
    EXPECT_EQ(b->lpVtbl->Restore(b), DS_OK);
    // AddRef and Release return the count after the change: 2, then 1, then 0 when the buffer
    // goes.
    EXPECT_EQ(b->lpVtbl->AddRef(b), 2u);
    EXPECT_EQ(b->lpVtbl->Release(b), 1u);
    EXPECT_EQ(b->lpVtbl->Release(b), 0u);
}

} // namespace

// The VEK98 runtime's DirectSound start-up: the device and its primary buffer are
// published once and released together.
#include "vek98/vek98_direct_sound.h"

#include "game/sound/directsound.h"
#include "dx/support/recording_mixer.h"

#include <gtest/gtest.h>

namespace {

class Vek98DirectSound : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(VekDirectSound_Init(1)); }
    void TearDown() override { VekDirectSound_Shutdown(); }
    // As a member it exists before SetUp starts the sound device and until after TearDown has shut
    // it down.
    RecordingMixer mixer;
};

TEST_F(Vek98DirectSound, StartUpPublishesTheDeviceAndThePrimaryBuffer)
{
    ASSERT_NE(direct_sound, nullptr);
    ASSERT_NE(primary_buffer, nullptr);
    IDirectSound* device = direct_sound;
    EXPECT_TRUE(VekDirectSound_Init(1));  // again: nothing changes
    EXPECT_EQ(direct_sound, device);
    // The primary buffer has no samples and never sounds.
    EXPECT_EQ(primary_buffer->lpVtbl->Play(primary_buffer, 0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(mixer.count("ClipCreateMutable"), 0u);
    EXPECT_EQ(mixer.count("VoicePlay"), 0u);
    VekDirectSound_Shutdown();
    EXPECT_EQ(direct_sound, nullptr);
    EXPECT_EQ(primary_buffer, nullptr);
    EXPECT_FALSE(VekDirectSound_Created());
    // Makes one start-up fail: the first call below returns false and publishes nothing, and the
    // second succeeds, leaving a device for TearDown to release.
    VekDirectSound_FailNextInit();
    EXPECT_FALSE(VekDirectSound_Init(1));
    EXPECT_EQ(direct_sound, nullptr);
    EXPECT_TRUE(VekDirectSound_Init(1));
}

TEST_F(Vek98DirectSound, TheGameWaveCallsReachTheMixer)
{
    IDirectSoundBuffer* b = nullptr;
    WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
    ASSERT_EQ(DirectSound_CreateWaveBuffer(&b, 100, &f, 1), DS_OK);
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The lock wraps: 30 bytes from offset 90 of a 100-byte buffer give 10 bytes up to the end and
    // 20 from the start. Success is 1 here, not DS_OK.
    ASSERT_EQ(DirectSound_LockBuffer(b, 90, 30, &r1, &n1, &r2, &n2), 1);
    EXPECT_EQ(n1, 10u);
    EXPECT_EQ(n2, 20u);
    EXPECT_EQ(DirectSound_UnlockBuffer(b, r1, n1, r2, n2), DS_OK);
    // Both parts must arrive in a single write.
    EXPECT_EQ(mixer.count("ClipWrite 1 90+10 0+20"), 1u);
    // Starts at byte 42, looping, at volume 127, which must come out as gain 1.0.
    DirectSound_PlayBuffer(b, 42, 1, 127);
    {
        // The block limits how long the mixer is locked, so the sound calls below run after it is
        // released.
        auto l = mixer.lock();
        ASSERT_EQ(mixer.voices.size(), 1u);
        const RecVoice& v = mixer.voices.begin()->second;
        EXPECT_EQ(v.start, 42u);
        EXPECT_TRUE(v.looping);
        EXPECT_FLOAT_EQ(v.gain, 1.0f);
    }
    EXPECT_EQ(DirectSound_GetPlayCursor(b), 42u);
    EXPECT_EQ(DirectSound_StopBuffer(b), DS_OK);
    DirectSound_ReleaseBuffer(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(mixer.count("ClipDestroy 1"), 1u);
}

} // namespace

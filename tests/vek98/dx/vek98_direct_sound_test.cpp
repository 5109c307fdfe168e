// The emulated DirectSound device: start-up publishes the device and its primary
// buffer, buffers answer the methods, a lock that wraps gives two regions.
#include "vek98/dx/vek98_direct_sound.h"

#include "game/sound/directsound.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Brings the device up before each test and shuts it down after. The fatal assertion in SetUp
// keeps a test body from running without a device, since the bodies call through direct_sound
// directly.
class Vek98DirectSound : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(VekDirectSound_Init(1)); }
    void TearDown() override { VekDirectSound_Shutdown(); }
};

TEST_F(Vek98DirectSound, StartUpPublishesTheDeviceAndThePrimaryBuffer)
{
    ASSERT_NE(direct_sound, nullptr);
    ASSERT_NE(primary_buffer, nullptr);
    IDirectSound* device = direct_sound;
    EXPECT_TRUE(VekDirectSound_Init(1));  // again: nothing changes
    EXPECT_EQ(direct_sound, device);
    VekDirectSound_Shutdown();
    EXPECT_EQ(direct_sound, nullptr);
    EXPECT_EQ(primary_buffer, nullptr);
    EXPECT_FALSE(VekDirectSound_Created());
    // Armed while no device is up; the second Init below must succeed again, so the failure covers
    // one call only.
    VekDirectSound_FailNextInit();
    EXPECT_FALSE(VekDirectSound_Init(1));
    EXPECT_EQ(direct_sound, nullptr);
    EXPECT_TRUE(VekDirectSound_Init(1));
}

TEST_F(Vek98DirectSound, BuffersAnswerTheMethods)
{
    IDirectSoundBuffer* b = nullptr;
    WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
    // Differs from the valid desc below only in its size field, so the refusal can come from
    // nothing else.
    DSBUFFERDESC bad = {24, 0xEA, 100, 0, &f};
    EXPECT_EQ(direct_sound->lpVtbl->CreateSoundBuffer(direct_sound, &bad, &b, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(b, nullptr);
    DSBUFFERDESC no_bytes = {DSBUFFERDESC_SIZE, 0xEA, 0, 0, &f};
    EXPECT_EQ(direct_sound->lpVtbl->CreateSoundBuffer(direct_sound, &no_bytes, &b, nullptr), DSERR_INVALIDPARAM);
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, 0xEA, 100, 0, &f};
    ASSERT_EQ(direct_sound->lpVtbl->CreateSoundBuffer(direct_sound, &desc, &b, nullptr), DS_OK);
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // 30 bytes from offset 90 of a 100-byte buffer: 10 reach the end and the other 20 wrap to the
    // start.
    ASSERT_EQ(DirectSound_LockBuffer(b, 90, 30, &r1, &n1, &r2, &n2), 1);
    EXPECT_EQ(n1, 10u);
    EXPECT_EQ(n2, 20u);
    ASSERT_NE(r2, nullptr);
    // The second region begins at byte 0 of the same memory, 90 bytes before the first.
    EXPECT_EQ(static_cast<uint8_t*>(r1) - static_cast<uint8_t*>(r2), 90);
    std::memset(r1, 1, n1);
    std::memset(r2, 2, n2);
    EXPECT_EQ(DirectSound_UnlockBuffer(b, r1, n1, r2, n2), DS_OK);
    ASSERT_EQ(DirectSound_LockBuffer(b, 0, 100, &r1, &n1, &r2, &n2), 1);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(r2, nullptr);
    // Both writes went into one buffer: bytes 0 to 19 hold 2, bytes 90 to 99 hold 1, and byte 20
    // was not written and is still zero.
    EXPECT_EQ(static_cast<uint8_t*>(r1)[19], 2);
    EXPECT_EQ(static_cast<uint8_t*>(r1)[20], 0);
    EXPECT_EQ(static_cast<uint8_t*>(r1)[90], 1);
    // Offset 100 is one past the last byte, and 101 bytes are more than the buffer holds; both
    // locks are refused with 0.
    EXPECT_EQ(DirectSound_LockBuffer(b, 100, 1, &r1, &n1, &r2, &n2), 0);
    EXPECT_EQ(DirectSound_LockBuffer(b, 0, 101, &r1, &n1, &r2, &n2), 0);
    DirectSound_PlayBuffer(b, 42, 1, 127);
    EXPECT_EQ(DirectSound_GetPlayCursor(b), 42u);
    // Each value lies one step outside its range: volume goes down to -10000, pan up to 10000, and
    // the last position is 99.
    EXPECT_EQ(b->lpVtbl->SetVolume(b, -10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->lpVtbl->SetPan(b, 10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->lpVtbl->SetCurrentPosition(b, 100), DSERR_INVALIDPARAM);
    EXPECT_EQ(DirectSound_StopBuffer(b), DS_OK);
    // Takes the address of the pointer so that it can clear it as well.
    DirectSound_ReleaseBuffer(&b);
    EXPECT_EQ(b, nullptr);
}

} // namespace

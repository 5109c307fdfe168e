#include "game/flight/vek_chase_camera.h"

#include "game/flight/support/flight_time.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class ChaseCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ticks_ = frameticks;
        FlightWorld_Clear();
        memset(&camera, 0, sizeof(camera));
        VekChaseCamera_Reset();
        objects[2].species = 4;
        camera.follow = 2;
    }
    void TearDown() override
    {
        VekFlightTiming_EndSession();
        frameticks = saved_ticks_;
        FlightWorld_Clear();
        memset(&camera, 0, sizeof(camera));
        VekChaseCamera_Reset();
    }
    void begin(uint32_t edition, uint32_t rate)
    {
        VekFlightProfile p = FlightTime_Profile(edition, rate);
        VekFlightTiming_BeginSession(&p);
    }
    // Turns the followed object to angles derived from n, then updates the view.
    static void update(int32_t n, int32_t slot = 2)
    {
        objects[slot].heading = (uint16_t)(1000 + n);
        objects[slot].pitch = (uint16_t)(2000 + n);
        objects[slot].roll = (uint16_t)(3000 + n);
        VekChaseCamera_Update();
    }
    static std::vector<uint8_t> image()
    {
        std::vector<uint8_t> bytes(VEK_CHASE_CAMERA_BLOCK_BYTES, 0xCC);
        VekChaseCamera_SaveCheckpoint(bytes.data());
        return bytes;
    }
    uint16_t saved_ticks_ = 0;
};

TEST_F(ChaseCameraTest, ClassicRateShowsTheAnglesOfFiveUpdatesAgo)
{
    begin(0, 0);
    for (int32_t n = 0; n < 70; ++n) {
        update(n);
        if (n >= 5) {
            ASSERT_EQ(+camera.heading, 1000 + n - 5) << n;
            ASSERT_EQ(+camera.pitch, 2000 + n - 5) << n;
            ASSERT_EQ(+camera.roll, 3000 + n - 5) << n;
        } else {
            ASSERT_EQ(+camera.heading, 0) << n;  // the rings start empty
        }
    }
    EXPECT_EQ(+camera.ring_index, 70 % 60);
    // A reset touches only the tick clock: the classic rings go on.
    VekChaseCamera_Reset();
    update(70);
    EXPECT_EQ(+camera.heading, 1065);
}

TEST_F(ChaseCameraTest, HighRateLagsFivePeriodsOfTicks)
{
    begin(0, 2);  // compatibility 4: 20 ticks
    frameticks = 1;
    for (int32_t n = 1; n <= 80; ++n) {
        update(n);
        // Until 20 ticks have passed the view keeps the first angles it was filled with.
        int32_t shown = n > 20 ? n - 20 : 1;
        ASSERT_EQ(+camera.heading, 1000 + shown) << n;
        ASSERT_EQ(+camera.roll, 3000 + shown) << n;
    }
    // Frames of 3 ticks: the newest entry at least 20 ticks old.
    frameticks = 3;
    update(81);  // clock 83: threshold 63 -> the entry stamped 63 (update 63)
    EXPECT_EQ(+camera.heading, 1063);
    update(82);  // clock 86: threshold 66 -> stamped 66
    EXPECT_EQ(+camera.heading, 1066);
    update(83);  // clock 89: threshold 69 -> 69
    EXPECT_EQ(+camera.heading, 1069);
}

TEST_F(ChaseCameraTest, ANewFollowedObjectRefillsTheRingsAtTheHighRate)
{
    begin(1, 2);
    frameticks = 1;
    for (int32_t n = 1; n <= 40; ++n) update(n);
    objects[9].species = 4;
    camera.follow = 9;
    update(500, 9);
    EXPECT_EQ(+camera.heading, 1500);
    EXPECT_EQ(+camera.pitch, 2500);
    // A reset refills at the next update too.
    update(501, 9);
    EXPECT_EQ(+camera.heading, 1500);
    VekChaseCamera_Reset();
    update(502, 9);
    EXPECT_EQ(+camera.heading, 1502);
}

TEST_F(ChaseCameraTest, StaticsGiveTheirByteAnglesAndNothingFollowedChangesNothing)
{
    begin(0, 2);
    frameticks = 1;
    staticobjects[3].species = 2;
    staticobjects[3].heading = 0x12;
    staticobjects[3].pitch = 0x34;
    staticobjects[3].roll = 0x56;
    camera.follow = VekHandle_Static(3);
    VekChaseCamera_Update();
    EXPECT_EQ(+camera.heading, 0x1200);
    EXPECT_EQ(+camera.pitch, 0x3400);
    EXPECT_EQ(+camera.roll, 0x5600);
    uint16_t index = camera.ring_index;
    camera.follow = VEK_HANDLE_NONE;
    camera.heading = 7;
    VekChaseCamera_Update();
    EXPECT_EQ(+camera.heading, 7);
    EXPECT_EQ(+camera.ring_index, index);
}

TEST_F(ChaseCameraTest, CheckpointBlockRoundTripsAndAnotherSizeIsRefused)
{
    begin(0, 2);
    frameticks = 2;
    for (int32_t n = 1; n <= 7; ++n) update(n);
    std::vector<uint8_t> saved = image();
    EXPECT_EQ(saved[6 * 8], 14);   // stamp of ring entry 6: clock 14
    EXPECT_EQ(saved[480], 14);     // the clock
    EXPECT_EQ(saved[488], 2);      // the handle
    EXPECT_EQ(saved[490], 1);      // filled
    for (int32_t i = 491; i < 496; ++i) EXPECT_EQ(saved[i], 0) << i;

    VekChaseCamera_Reset();
    std::vector<uint8_t> other(497, 0x11);
    EXPECT_FALSE(VekChaseCamera_RestoreCheckpoint(other.data(), 488));
    EXPECT_FALSE(VekChaseCamera_RestoreCheckpoint(other.data(), 497));
    EXPECT_FALSE(VekChaseCamera_RestoreCheckpoint(nullptr, 496));
    EXPECT_EQ(image(), std::vector<uint8_t>(496, 0));
    ASSERT_TRUE(VekChaseCamera_RestoreCheckpoint(saved.data(), saved.size()));
    EXPECT_EQ(image(), saved);
    EXPECT_EQ(VekChaseCamera_CheckpointSize(), 496u);
    // Restored, the view goes on without a refill (which would show 1008): the filled
    // angles until the clock passes 20, then the entry 20 ticks back.
    update(8);
    EXPECT_EQ(+camera.heading, 1001);
    for (int32_t n = 9; n <= 12; ++n) update(n);  // clock 24: the entry stamped 4
    EXPECT_EQ(+camera.heading, 1002);
}

} // namespace

// Eye-space positions and the view test of objects and statics, and the local lights
// of explosions near a drawn object.
#include "game/flight/vek_flight_frame.h"

#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sets a camera whose rotation only swaps axes, so expected eye positions can be read straight
// from world offsets. The camera and its matrix are globals, hence the reset on both sides of a
// test.
class FlightEyeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        VekFlightFrame_Reset();
        fview_reset();
        std::memset(&camera, 0, sizeof camera);
        // Eye x from world y, eye y from world z, eye z from world x: each eye axis is
        // read from its own row.
        worldeyeB1 = 0x8000;
        worldeyeC2 = 0x8000;
        worldeyeA3 = 0x8000;
        camera.eye[0] = 1000;
        camera.eye[1] = -2000;
        camera.eye[2] = 3000;
    }
    void TearDown() override
    {
        fview_reset();
        std::memset(&camera, 0, sizeof camera);
        VekFlightFrame_Reset();
        FlightWorld_Reset();
    }
    // Places object 40 at eye position (x, y, z).
    static void at_eye(int32_t x, int32_t y, int32_t z)
    {
        // The inverse of the axis swap in SetUp: depth goes to world x, eye x to world y and eye y
        // to world z.
        objects[40].pos[0] = camera.eye[0] + z;
        objects[40].pos[1] = camera.eye[1] + x;
        objects[40].pos[2] = camera.eye[2] + y;
    }
};

TEST_F(FlightEyeTest, EyePositionOfAnObjectIsStoredInItsCraftRecord)
{
    // Written as camera position plus offset; the offsets 700, 11 and -13 are what worldx, worldy
    // and worldz must hold after the camera is subtracted.
    objects[5].pos[0] = 1000 + 700;
    objects[5].pos[1] = -2000 + 11;
    objects[5].pos[2] = 3000 - 13;
    vek_getobjecteyexyz(5);
    EXPECT_EQ(worldx, 700);
    EXPECT_EQ(worldy, 11);
    EXPECT_EQ(worldz, -13);
    EXPECT_EQ(objecteyex, 11);
    EXPECT_EQ(objecteyey, -13);
    EXPECT_EQ(objecteyez, 700);
    EXPECT_EQ(crafts[5].eye[0], 11);
    EXPECT_EQ(crafts[5].eye[1], -13);
    EXPECT_EQ(crafts[5].eye[2], 700);
}

TEST_F(FlightEyeTest, TheViewTestWidensTheRightAngleByTheSize)
{
    // An object passes when z + size is not negative, (z + size) / 256 is at most size, and |x| -
    // size and |y| - size are at most z + size. With size 10 and z 100 the side limit is 110 + 10
    // = 120. In the last case z + size is 0x7FFFFFFF, the largest sum a signed 32-bit value can
    // hold.
    struct Case {
        int32_t x, y, z;
        uint16_t size;
        bool visible;
    } cases[] = {
        {0, 0, 1000, 10, true},
        {0, 0, -10, 10, true},    // z + size = 0
        {0, 0, -11, 10, false},   // behind
        {0, 0, 2805, 10, true},   // (z + size) / 256 = 10
        {0, 0, 2806, 10, false},  // 11: too small for its distance
        {120, 0, 100, 10, true},  // |x| - size = z + size
        {121, 0, 100, 10, false},
        {0, -120, 100, 10, true},
        {0, -121, 100, 10, false},
        {-120, 120, 100, 10, true},
        {0, 0, 0x7FFF0000, 0xFFFF, false},  // far away
    };
    for (const Case& c : cases) {
        at_eye(c.x, c.y, c.z);
        EXPECT_EQ(vek_checkobjecteyexyz(40, c.size), c.visible) << c.x << "," << c.y << "," << c.z;
        // The eye position is stored for refused objects too.
        EXPECT_EQ(objecteyez, c.z);
    }
}

TEST_F(FlightEyeTest, StaticsAreInUnitsOf256)
{
    // With the camera at the origin the world offsets are just the arguments times 256.
    camera.eye[0] = camera.eye[1] = camera.eye[2] = 0;
    EXPECT_TRUE(vek_checkstaticobjecteyexyz(4, -1, 2, 300));
    EXPECT_EQ(worldx, 1024);
    EXPECT_EQ(worldy, -256);
    EXPECT_EQ(worldz, 512);
    EXPECT_EQ(objecteyex, -256);
    EXPECT_EQ(objecteyey, 512);
    EXPECT_EQ(objecteyez, 1024);
    // Behind the eye.
    EXPECT_FALSE(vek_checkstaticobjecteyexyz(-4, 0, 0, 300));
    // 2 x 256 to the side at depth 256 is outside a size of 127, inside one of 128.
    EXPECT_FALSE(vek_checkstaticobjecteyexyz(1, 2, 0, 127));
    EXPECT_TRUE(vek_checkstaticobjecteyexyz(1, 2, 0, 128));
}

// Puts object 3 far from the origin with a near-identity matrix, and places explosions relative to
// it, so a light's position depends on the offset alone.
class LocalLightsTest : public FlightEyeTest {
protected:
    void SetUp() override
    {
        FlightEyeTest::SetUp();
        objects[3].species = 1;
        objects[3].genus = 0;
        objects[3].pos[0] = 50000;
        objects[3].pos[1] = 60000;
        objects[3].pos[2] = 70000;
        // 0x7FFF is the largest 16-bit entry and lies just under one, which is why expected values
        // go through scaled().
        const int16_t m[9] = {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF};
        std::memcpy(objects[3].matrix, m, sizeof m);
    }
    // Genus 13 is what makes the object count as an explosion; the test of the reach changes it to
    // 11 to take one out.
    static void explosion(int32_t slot, uint8_t species, uint8_t frame, int32_t dx, int32_t dy, int32_t dz)
    {
        VekObject& e = objects[slot];
        e.species = species;
        e.genus = 13;
        e.family = 5;
        e.anim_frame = frame;
        e.pos[0] = objects[3].pos[0] + dx;
        e.pos[1] = objects[3].pos[1] + dy;
        e.pos[2] = objects[3].pos[2] + dz;
    }
    // The shift rounds down: 100 becomes 99, but -300 stays -300.
    static int32_t scaled(int32_t d) { return (int32_t)(((int64_t)0x7FFF * d) >> 15); }
};

TEST_F(LocalLightsTest, AnExplosionLightsInTheObjectsFrameDoubledForAnUnscaledShape)
{
    explosion(96, 127, 4, 100, 200, -300);
    ASSERT_EQ(vek_MakeLocalLights(3), 1);
    EXPECT_EQ(localLightCnt, 1);
    EXPECT_EQ(localLights[0][0], scaled(100) * 2);
    // The sign is turned after scaling: 200 scales to 199, giving -398. Scaling -200 instead would
    // give -400.
    EXPECT_EQ(localLights[0][1], -scaled(200) * 2);
    EXPECT_EQ(localLights[0][2], scaled(-300) * 2);
    EXPECT_EQ(localLights[0][3], 480);
}

TEST_F(LocalLightsTest, OnlyExplosionsWithinReachAndAtMostEight)
{
    explosion(96, 127, 0, 0x4000, 0, 0);   // exactly at the reach of an unscaled shape
    explosion(97, 127, 0, 0x4001, 0, 0);   // beyond
    explosion(98, 127, 0, 0, 0, -0x4000);
    EXPECT_EQ(vek_MakeLocalLights(3), 2);
    // Slot 97 is still out of reach, so slot 96 is the one light left. The count starts over on
    // each call.
    objects[98].genus = 11;  // not an explosion
    EXPECT_EQ(vek_MakeLocalLights(3), 1);
    // Sixteen explosions are in reach and the first eight slots win. Using the slot as the offset
    // shows which one a light came from: light 7 is slot 103.
    for (int32_t slot = 96; slot < 112; ++slot) explosion(slot, 131, 2, slot, 0, 0);
    EXPECT_EQ(vek_MakeLocalLights(3), 8);
    EXPECT_EQ(localLights[7][0], scaled(103) * 2);
}

TEST_F(LocalLightsTest, RadiusBySpeciesFrameAndSizeClass)
{
    // Species 127 to 130 grow to 480 at frame 4 and fall back to 16; 131 and 132 peak at 48 on
    // frame 3. Up to size class 3 the radius is unchanged, and above it is multiplied by (class +
    // 4) / 4, so class 4 turns 480 into 960.
    struct Case {
        uint8_t species, frame, size_class;
        int32_t radius;
    } cases[] = {
        {127, 0, 0, 16},  {127, 1, 0, 16},  {128, 2, 0, 192}, {129, 3, 0, 320}, {130, 4, 0, 480},
        {127, 5, 0, 320}, {127, 9, 0, 192}, {127, 10, 0, 96}, {127, 11, 0, 48}, {127, 12, 0, 16},
        {131, 2, 0, 24},  {132, 3, 0, 48},  {131, 4, 0, 32},  {132, 5, 0, 16},  {131, 1, 0, 16},
        {133, 4, 0, 16},  {130, 4, 3, 480}, {130, 4, 4, 480 * 8 / 4}, {129, 2, 7, 192 * 11 / 4},
        {131, 3, 5, 48 * 9 / 4},
    };
    for (const Case& c : cases) {
        explosion(100, c.species, c.frame, 10, 0, 0);
        objects[100].explosion_size = c.size_class;
        ASSERT_EQ(vek_MakeLocalLights(3), 1);
        EXPECT_EQ(localLights[0][3], c.radius) << (int)c.species << "/" << (int)c.frame << "/" << (int)c.size_class;
    }
}

TEST_F(LocalLightsTest, TheVek98FormReachesBySizeAndClampsLargeProducts)
{
    // The reach of this form is size + 0x4000, here 0xC000, so 0xC001 is just outside.
    species_table[1].size = 0x8000;
    // World x feeds both the first and the second row, so one offset tests the plain and the
    // negated axis together.
    const int16_t m[9] = {0x7FFF, 0, 0, 0x7FFF, 0, 0, 0, 0, 0x7FFF};
    std::memcpy(objects[3].matrix, m, sizeof m);
    explosion(96, 127, 4, 0x8002, 0, 0);
    explosion(97, 127, 4, -0x8002, 0, 0);
    explosion(98, 127, 4, 0x8001, 0, 0);
    explosion(99, 127, 4, 0xC001, 0, 0);  // beyond size + 0x4000
    ASSERT_EQ(vek_makelocallights_vek98(&objects[3]), 3);
    // 0x8002 x 0x7FFF is above 0x3FFFFFFF and is clamped, while 0x8001 x 0x7FFF is exactly
    // 0x3FFFFFFF and gives 32767.
    EXPECT_EQ(localLights[0][0], 32766);
    EXPECT_EQ(localLights[0][1], -32766);
    EXPECT_EQ(localLights[1][0], -32767);
    EXPECT_EQ(localLights[1][1], 32767);
    EXPECT_EQ(localLights[2][0], 32767);  // 0x3FFFFFFF itself is not beyond
    EXPECT_EQ(localLights[0][3], 480 * 8);
    // Switched off, the call also clears the count of the lights made before.
    locallightsflag = 0;
    EXPECT_EQ(vek_makelocallights_vek98(&objects[3]), 0);
    EXPECT_EQ(localLightCnt, 0);
    locallightsflag = 1;
}

TEST_F(LocalLightsTest, TheVek98RadiiInAndOutsideTraining)
{
    const int32_t saved_brightness = brightness_setting;
    brightness_setting = 300;
    // In training, species 131 and 132 have twice the radius of the other form, with 16 as the
    // least: 64 against 32 at frame 4. Outside training the radius is eight times the plain one,
    // as in 48 x 8 = 384. Species 133 and 134 follow the brightness setting, 8 x 300 - 2048 = 352,
    // in and out of training.
    struct Case {
        uint8_t species, frame, training;
        int32_t radius;
    } cases[] = {
        {131, 4, 1, 64}, {132, 5, 1, 32}, {131, 6, 1, 16}, {131, 2, 1, 48}, {132, 3, 1, 96}, {131, 1, 1, 16},
        {127, 4, 1, 480}, {130, 10, 1, 96}, {131, 4, 0, 512}, {127, 11, 0, 384},
        {133, 0, 1, 8 * 300 - 2048}, {134, 0, 0, 8 * 300 - 2048},
    };
    for (const Case& c : cases) {
        mission.training = c.training;
        explosion(96, c.species, c.frame, 10, 0, 0);
        ASSERT_EQ(vek_makelocallights_vek98(&objects[3]), 1);
        EXPECT_EQ(localLights[0][3], c.radius) << (int)c.species << "/" << (int)c.frame << "/" << (int)c.training;
    }
    brightness_setting = saved_brightness;
}

}  // namespace

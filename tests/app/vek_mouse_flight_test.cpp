/*
 * Tests the mouse flight module, which turns raw mouse motion into game input. A test sets options
 * and the flight state, feeds frames of motion with their elapsed time through
 * VekMouseFlight_Collect, and then reads the result. ReadMovement gives whole steps scaled by time
 * and carries the fraction. ReadStick instead moves a held position within -127..127, and the
 * first read after a reset only makes the stick valid. The module keeps its state between calls,
 * so the order of options, flight state, frames and reads decides every expected number.
 */
#include "app/vek_mouse_flight.h"

#include "platform/nimbra_input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives each test a module in its built-in state and one input snapshot that the frames reuse.
class VekMouseFlightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekMouseFlight_ResetAll();
        memset(&input, 0, sizeof(input));
        // Without window focus Collect drops the elapsed time, and movement reads would give 0
        // whatever the motion.
        input.window_focus = 1;
    }
    void TearDown() override { VekMouseFlight_ResetAll(); }
    // Setting options also resets the stick, so a stick test calls this before the read that makes
    // the stick valid.
    void options(uint8_t enabled, int32_t mode, int32_t sensitivity, uint8_t invert_y)
    {
        const VekMouseFlightOptions o = {enabled, mode, sensitivity, invert_y};
        VekMouseFlight_SetOptions(&o);
    }
    // Collects one frame without reading it; several calls in a row add up their motion and time
    // until the next read.
    void frame(float dx, float dy, uint64_t elapsed_us)
    {
        input.motion_x = dx;
        input.motion_y = dy;
        VekMouseFlight_Collect(&input, elapsed_us);
    }
    NimbraInputSnapshot input;
};

TEST_F(VekMouseFlightTest, BuiltInOptionsAndValidity)
{
    const VekMouseFlightOptions* o = VekMouseFlight_Options();
    EXPECT_EQ(o->enabled, 1);
    EXPECT_EQ(o->mode, VEK_MOUSE_FLIGHT_CLASSIC);
    EXPECT_EQ(o->sensitivity, 5);
    EXPECT_EQ(o->invert_y, 1);

    struct Case {
        int32_t mode, sensitivity;
        bool valid;
    };
    // Mode must be 0 or 1 and sensitivity 1 to 9; the cases sit on both sides of each limit.
    const Case cases[] = {{0, 1, true}, {1, 9, true}, {0, 0, false}, {1, 10, false}, {2, 5, false}, {-1, 5, false}};
    for (const Case& c : cases) {
        const VekMouseFlightOptions opt = {0, c.mode, c.sensitivity, 0};
        EXPECT_EQ(VekMouseFlight_OptionsValid(&opt), c.valid) << c.mode << "/" << c.sensitivity;
        // Invalid options are ignored here: {1, 9} is the last valid pair, and the four refused
        // ones after it leave it in place.
        VekMouseFlight_SetOptions(&opt);
    }
    EXPECT_FALSE(VekMouseFlight_OptionsValid(nullptr));
    VekMouseFlight_SetOptions(nullptr);
    EXPECT_EQ(VekMouseFlight_Options()->sensitivity, 9); // the last valid options stay
}

TEST_F(VekMouseFlightTest, MovementIsPer64000MicrosecondsOutsideFlight)
{
    struct Case {
        float dx, dy;
        uint64_t us;
        int16_t x, y;
    };
    // Each result is motion x 64000 / elapsed time, so 10 units in 16000 us give 40. The last case
    // would reach 256000000 and is held to the int16_t range.
    const Case cases[] = {
        {10, -4, 64000, 10, -4},     // k = 1
        {10, -4, 16000, 40, -16},    // k = 4
        {3, 5, 128000, 1, 2},        // k = 1/2: 1.5, 2.5 truncated
        {-3, -5, 128000, -1, -2},    // toward zero
        {4000, -4000, 1, 32767, -32768}, // clamped
    };
    for (const Case& c : cases) {
        // The 128000 us cases leave half a step behind, which would otherwise carry into the next
        // case.
        VekMouseFlight_Reset();
        frame(c.dx, c.dy, c.us);
        int16_t x = 99, y = 99;
        VekMouseFlight_ReadMovement(&x, &y);
        EXPECT_EQ(x, c.x) << c.dx << "," << c.dy << " in " << c.us;
        EXPECT_EQ(y, c.y) << c.dx << "," << c.dy << " in " << c.us;
        VekMouseFlight_ReadMovement(&x, &y); // consumed
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
}

TEST_F(VekMouseFlightTest, FractionCarriesIntoLaterReads)
{
    // Classic flight at sensitivity 5: k = 4 x 16000 / 64000 = 1.
    VekMouseFlight_SetFlightActive(true);
    // The running sum is 0.3, 0.6, 0.9, 1.2: the fourth read gives 1 and keeps 0.2, then 0.5, 0.8,
    // 1.1 give the next 1 on the seventh.
    const int16_t expected[] = {0, 0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 7; ++i) {
        frame(0.3f, 0.0f, 64000);
        int16_t x = 0, y = 0;
        VekMouseFlight_ReadMovement(&x, &y);
        EXPECT_EQ(x, expected[i]) << "read " << i + 1;
    }
    // Clearing the fraction drops what was carried.
    VekMouseFlight_Reset();
    frame(0.6f, 0.0f, 64000);
    int16_t x = 0;
    VekMouseFlight_ReadMovement(&x, nullptr);
    ASSERT_EQ(x, 0);
    VekMouseFlight_ClearFraction();
    frame(0.6f, 0.0f, 64000);
    VekMouseFlight_ReadMovement(&x, nullptr);
    EXPECT_EQ(x, 0) << "1.2 would have given 1 without the clear";
}

TEST_F(VekMouseFlightTest, ClassicFlightScalesBySensitivityAndInvertsY)
{
    struct Case {
        int32_t sensitivity;
        uint8_t invert;
        int16_t x, y;
    };
    // 16 units of motion in 64000 us.
    const Case cases[] = {{1, 1, 1, 1}, {5, 1, 16, 16}, {5, 0, 16, -16}, {9, 1, 256, 256}, {4, 0, 8, -8}};
    for (const Case& c : cases) {
        options(1, VEK_MOUSE_FLIGHT_CLASSIC, c.sensitivity, c.invert);
        VekMouseFlight_SetFlightActive(true);
        frame(16, 16, 64000);
        int16_t x = 0, y = 0;
        VekMouseFlight_ReadMovement(&x, &y);
        EXPECT_EQ(x, c.x) << c.sensitivity;
        EXPECT_EQ(y, c.y) << c.sensitivity << " invert " << (int)c.invert;
        VekMouseFlight_SetFlightActive(false);
    }
}

TEST_F(VekMouseFlightTest, NoTimeGivesNothingAndDropsMotion)
{
    input.window_focus = 0;
    frame(50, 50, 16000); // without focus: time and carry dropped, the motion still counts
    int16_t x = 7, y = 7;
    VekMouseFlight_ReadMovement(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    input.window_focus = 1;
    // Had the 50 units survived the read without time, this read would give 58.
    frame(8, 0, 64000);
    VekMouseFlight_ReadMovement(&x, &y);
    EXPECT_EQ(x, 8) << "the motion without time was dropped";

    struct Case {
        uint64_t us;
        bool counts;
    };
    // A frame counts from 1 us up to and including 250000 us. At that upper limit 64 units still
    // give 64 x 64000 / 250000 = 16.
    const Case cases[] = {{0, false}, {1, true}, {250000, true}, {250001, false}};
    for (const Case& c : cases) {
        frame(64, 0, c.us);
        VekMouseFlight_ReadMovement(&x, &y);
        EXPECT_EQ(x != 0, c.counts) << c.us;
    }
}

TEST_F(VekMouseFlightTest, VirtualStickAccumulatesAndSaturates)
{
    options(1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 1);
    int16_t x = 0, y = 0;
    EXPECT_FALSE(VekMouseFlight_ReadStick(&x, &y)) << "not flying";
    VekMouseFlight_SetFlightActive(true);
    int32_t mx = 0, my = 0;
    EXPECT_FALSE(VekMouseFlight_GetHudMarker(&mx, &my)) << "no valid stick yet";

    frame(100, 100, 16000);
    ASSERT_TRUE(VekMouseFlight_ReadStick(&x, &y));
    EXPECT_EQ(x, 0) << "the first motion after an invalid stick is dropped";
    EXPECT_TRUE(VekMouseFlight_GetHudMarker(&mx, &my));
    EXPECT_EQ(mx, 0);

    frame(10, -4, 16000); // k = 127/256: 4.96, -1.98
    ASSERT_TRUE(VekMouseFlight_ReadStick(&x, &y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -2);
    ASSERT_TRUE(VekMouseFlight_ReadStick(&x, &y)); // holds its position without motion
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -2);

    // This adds about 496 to a position near 5. The position itself is held at 127, with no excess
    // kept, so the small moves back below take effect at once.
    frame(1000, -1000, 16000);
    ASSERT_TRUE(VekMouseFlight_ReadStick(&x, &y));
    EXPECT_EQ(x, 127);
    EXPECT_EQ(y, -127);
    EXPECT_TRUE(VekMouseFlight_GetHudMarker(&mx, &my));
    EXPECT_EQ(mx, 127);
    EXPECT_EQ(my, -127);

    frame(-1, 0, 16000); // 126.5 rounds up to 127 again, 126.01 would not
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 127);
    // 126.5 less 2 x 127/256 is 125.51, which rounds to 126.
    frame(-2, 0, 16000);
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 126);
}

TEST_F(VekMouseFlightTest, StickYFollowsInvertAndSensitivity)
{
    struct Case {
        int32_t sensitivity;
        uint8_t invert;
        int16_t y;
    };
    // 32 units: k = scale x 127/256.
    const Case cases[] = {{5, 1, 16}, {5, 0, -16}, {6, 1, 32}, {1, 1, 1}};
    for (const Case& c : cases) {
        options(1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, c.sensitivity, c.invert);
        VekMouseFlight_SetFlightActive(true);
        int16_t x, y;
        VekMouseFlight_ReadStick(&x, &y); // makes the stick valid
        frame(0, 32, 16000);
        VekMouseFlight_ReadStick(&x, &y);
        EXPECT_EQ(y, c.y) << c.sensitivity << " invert " << (int)c.invert;
        VekMouseFlight_SetFlightActive(false);
    }
}

TEST_F(VekMouseFlightTest, LongGapsDropStickMotion)
{
    options(1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 1);
    VekMouseFlight_SetFlightActive(true);
    int16_t x, y;
    VekMouseFlight_ReadStick(&x, &y);
    frame(20, 0, 60000);
    // The limit is on the time summed since the last read, not on one frame. Both frames count: 40
    // x 127/256 = 19.84, read as 20.
    frame(20, 0, 40000); // 100000 us in all: still counted
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 20);
    frame(20, 0, 60000);
    frame(20, 0, 40001); // one microsecond too long: dropped
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 20);

    // A frame above 250000 us invalidates the stick: the next read keeps the old
    // position without adding motion, the one after counts again.
    frame(20, 0, 250001);
    EXPECT_FALSE(VekMouseFlight_GetHudMarker(nullptr, nullptr));
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 20);
    frame(20, 0, 16000);
    VekMouseFlight_ReadStick(&x, &y);
    // The unrounded position was kept: 19.84 + 9.92 = 29.77. A reset would have started again from
    // 0.
    EXPECT_EQ(x, 30);
}

TEST_F(VekMouseFlightTest, StickModeLeavesMotionForTheStick)
{
    options(1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 1);
    VekMouseFlight_SetFlightActive(true);
    int16_t x, y;
    VekMouseFlight_ReadStick(&x, &y);
    frame(40, 0, 16000);
    int16_t dx = 9, dy = 9;
    // In stick mode during flight this read returns 0 and must not consume the motion, or the
    // stick read below would miss its 40 units.
    VekMouseFlight_ReadMovement(&dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 20);

    // Outside flight the same options give classic movement and no stick.
    VekMouseFlight_SetFlightActive(false);
    EXPECT_FALSE(VekMouseFlight_ReadStick(&x, &y));
    frame(40, 0, 64000);
    VekMouseFlight_ReadMovement(&dx, &dy);
    EXPECT_EQ(dx, 40);
}

TEST_F(VekMouseFlightTest, ResetsCentreTheStick)
{
    options(1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 1);
    VekMouseFlight_SetFlightActive(true);
    int16_t x, y;
    VekMouseFlight_ReadStick(&x, &y);
    frame(40, 0, 16000);
    VekMouseFlight_ReadStick(&x, &y);
    ASSERT_EQ(x, 20);
    // Repeating the current flight state must leave the stick alone, so a caller may set it again
    // without centring the stick.
    VekMouseFlight_SetFlightActive(true); // no change: no reset
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 20);
    VekMouseFlight_Reset();
    EXPECT_FALSE(VekMouseFlight_GetHudMarker(nullptr, nullptr));
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 0);

    // The read before this made the stick valid again, so these 40 units move it off centre and
    // the options change has something to reset.
    frame(40, 0, 16000);
    VekMouseFlight_ReadStick(&x, &y);
    options(1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 0); // new options reset as well
    VekMouseFlight_ReadStick(&x, &y);
    EXPECT_EQ(x, 0);

    // The HUD marker needs stick mode.
    options(1, VEK_MOUSE_FLIGHT_CLASSIC, 5, 0);
    EXPECT_FALSE(VekMouseFlight_GetHudMarker(nullptr, nullptr));
    options(0, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 0);
    EXPECT_FALSE(VekMouseFlight_ReadStick(&x, &y));
}

} // namespace

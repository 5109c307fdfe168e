/*
 * Exercises the orientation hook, which takes pitch, heading and roll plus two deltas and a yaw
 * switch and writes back the turned angles. Angles are 16-bit parts of a turn, 65536 to the
 * circle: pitch runs from 0 (up) through 0x4000 (level) to 0x7FFF (down), while heading and roll
 * wrap round. The earlier tests mostly allow one unit of rounding; the golden test wants exact
 * values.
 */
#include "game/flight/vek_orientation_hook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Angles {
    int16_t pitch, heading, roll;
};

Angles apply(int16_t p, int16_t h, int16_t r, int16_t dp, int16_t dy, uint8_t yawon)
{
    Angles a{};
    VekOrientationHook_Apply(p, h, r, dp, dy, yawon, &a.pitch, &a.heading, &a.roll);
    return a;
}

TEST(OrientationHookTest, IsEnabledFromTheStart)
{
    EXPECT_EQ(VekOrientationHook_Enabled(), 1);
    VekOrientationHook_SetEnabled(0);
    EXPECT_EQ(VekOrientationHook_Enabled(), 0);
    // The switch outlives the test, so it goes back on for the tests that follow.
    VekOrientationHook_SetEnabled(1);
}

TEST(OrientationHookTest, ZeroDeltasGiveTheSameAnglesWithinOneUnit)
{
    const Angles cases[] = {
        {0x4000, 0, 0}, {0x4000, 0x1234, -0x2000}, {0x2000, -0x3000, 0x0100}, {0x6000, 0x7000, -0x7000},
        {100, 5000, 3000}, {0x7F00, -100, 0x4000}, {0x4000, -0x7FFF, 0x7FFF},
    };
    for (const Angles& c : cases) {
        Angles a = apply(c.pitch, c.heading, c.roll, 0, 0, 1);
        EXPECT_LE(std::abs(a.pitch - c.pitch), 1) << c.pitch << " " << c.heading << " " << c.roll;
        // Heading and roll wrap, so the difference is cut to 16 bits: from 32767 to -32768 is
        // -65535 as an int but 1 here.
        int dh = (int16_t)(uint16_t)(a.heading - c.heading);
        int dr = (int16_t)(uint16_t)(a.roll - c.roll);
        EXPECT_LE(std::abs(dh), 1) << c.pitch << " " << c.heading << " " << c.roll;
        EXPECT_LE(std::abs(dr), 1) << c.pitch << " " << c.heading << " " << c.roll;
    }
}

TEST(OrientationHookTest, PitchIsClampedToTheHalfTurn)
{
    Angles down = apply(0x7FFF, 0, 0, 0, 0, 0);
    // A half turn would be 32768, which int16_t cannot hold, so straight down ends at 32767.
    EXPECT_EQ(down.pitch, 32767);
    Angles up = apply(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(up.pitch, 0);
    // Straight up the whole turn about the vertical is roll.
    Angles up_turned = apply(0, 0x1000, 0x0200, 0, 0, 0);
    EXPECT_EQ(up_turned.pitch, 0);
    EXPECT_EQ(up_turned.heading, 0);
    EXPECT_LE(std::abs(up_turned.roll - 0x1200), 1);
}

TEST(OrientationHookTest, DeltasTurnAboutTheCraftsOwnAxes)
{
    // Level, rolled flat: pitching goes straight up or down, yawing turns the heading.
    Angles nose = apply(0x4000, 0x1000, 0, -0x0800, 0, 1);
    EXPECT_LE(std::abs(nose.heading - 0x1000), 1);
    // Only the size of the turn is checked, not its sign, and it must be exactly 0x0800 units.
    EXPECT_EQ(std::abs(nose.pitch - 0x4000), 0x0800);
    Angles yaw = apply(0x4000, 0x1000, 0, 0, 0x0400, 1);
    EXPECT_LE(std::abs(yaw.pitch - 0x4000), 1);
    EXPECT_EQ(std::abs((int16_t)(uint16_t)(yaw.heading - 0x1000)), 0x0400);
    // With yawon at 0 the same yaw delta leaves the heading where it was, within rounding.
    Angles yaw_off = apply(0x4000, 0x1000, 0, 0, 0x0400, 0);
    EXPECT_LE(std::abs(yaw_off.heading - 0x1000), 1);
}

// The outputs are bit-exact in every build: no fused or reordered float arithmetic.
TEST(OrientationHookTest, GoldenOutputs)
{
    struct Case {
        int16_t p, h, r, dp, dy;
        uint8_t yawon;
        Angles out;
    };
    const Case cases[] = {
#include "vek_orientation_hook_golden.inc"
    };
    // Only the variable's presence counts, not its value. It prints each row in the layout of the
    // included table, inputs first, and the comparisons below still run.
    bool print = std::getenv("VEK_PRINT_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        Angles a = apply(c.p, c.h, c.r, c.dp, c.dy, c.yawon);
        if (print) {
            std::printf("{%d, %d, %d, %d, %d, %d, {%d, %d, %d}},\n", c.p, c.h, c.r, c.dp, c.dy, c.yawon, a.pitch,
                        a.heading, a.roll);
        }
        EXPECT_EQ(a.pitch, c.out.pitch) << c.p << " " << c.h << " " << c.r << " " << c.dp << " " << c.dy;
        EXPECT_EQ(a.heading, c.out.heading) << c.p << " " << c.h << " " << c.r << " " << c.dp << " " << c.dy;
        EXPECT_EQ(a.roll, c.out.roll) << c.p << " " << c.h << " " << c.r << " " << c.dp << " " << c.dy;
    }
}

}  // namespace

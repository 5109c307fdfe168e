// The blend ramp: exponential approach, the snaps at both ends, toggling and solidity.
#include "platform/nimbra_blend_ramp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

NimbraBlendRamp ramp_at(float value, float target)
{
    NimbraBlendRamp r;
    Nimbra_BlendRampInit(&r);
    r.value = value;
    r.target = target;
    return r;
}

TEST(BlendRamp, StartsShownWithItsTimeConstant)
{
    NimbraBlendRamp r = {0.25f, 0.5f, 9.0f};
    Nimbra_BlendRampInit(&r);
    EXPECT_EQ(r.value, 1.0f);
    EXPECT_EQ(r.target, 1.0f);
    EXPECT_FLOAT_EQ(r.time_constant, 0.32f);
    Nimbra_BlendRampInit(nullptr);
    EXPECT_EQ(Nimbra_BlendRampAdvance(nullptr, 1000, 1.0f), 0.0f);
    EXPECT_FALSE(Nimbra_BlendRampIsSolid(nullptr));
}

TEST(BlendRamp, ApproachesItsTargetExponentially)
{
    struct Case {
        float from, target;
        int64_t dt_us;
        double expected;
    } cases[] = {
        {1.0f, 0.0f, 320000, std::exp(-1.0)},                 // one time constant
        {1.0f, 0.0f, 160000, std::exp(-0.5)},
        {0.0f, 1.0f, 100000, 1.0 - std::exp(-0.3125)},
        {0.25f, 1.0f, 16667, 0.25 + 0.75 * (1.0 - std::exp(-16667e-6 / 0.32))},
        {0.75f, 0.5f, 1000000, 0.5 + 0.25 * std::exp(-3.125)},  // targets between the ends
        {0.0f, 7.0f, 100000, 1.0 - std::exp(-0.3125)},        // target clamped to 1
        {1.0f, -3.0f, 320000, std::exp(-1.0)},                // and to 0
        {0.4f, 1.0f, 0, 0.4},                                 // no time, no change
        {0.4f, 1.0f, -5000, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.target << " over " << c.dt_us);
        NimbraBlendRamp r = ramp_at(c.from, 1.0f);
        EXPECT_NEAR(Nimbra_BlendRampAdvance(&r, c.dt_us, c.target), c.expected, 1e-6);
        EXPECT_NEAR(r.value, c.expected, 1e-6);
        EXPECT_EQ(r.target, 1.0f);  // the caller keeps the target
    }
}

TEST(BlendRamp, SnapsOnlyNearTheEndItIsHeadingFor)
{
    struct Case {
        float from, target;
        float expected;
    } cases[] = {
        {0.00499f, 0.0f, 0.0f},      // below 0.005 on the way down: snaps
        {0.00502f, 0.0f, 0.00502f},  // at or above: keeps going
        {0.99502f, 1.0f, 1.0f},      // above 0.995 on the way up: snaps
        {0.99498f, 1.0f, 0.99498f},
        {0.004f, 1.0f, 0.004f},      // near 0 but heading up: no snap
        {0.996f, 0.0f, 0.996f},      // near 1 but heading down
        {0.004f, 0.5f, 0.004f},      // a target between the ends never snaps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.target);
        NimbraBlendRamp r = ramp_at(c.from, c.target);
        // One microsecond moves the value by about 3e-6 of the distance.
        EXPECT_NEAR(Nimbra_BlendRampAdvance(&r, 1, c.target), c.expected, 1e-5);
    }
    // No time: not even the snap.
    NimbraBlendRamp r = ramp_at(0.001f, 0.0f);
    EXPECT_EQ(Nimbra_BlendRampAdvance(&r, 0, 0.0f), 0.001f);
}

TEST(BlendRamp, ReachesTheEndInFiniteTime)
{
    NimbraBlendRamp r = ramp_at(1.0f, 0.0f);
    int frames = 0;
    while (r.value > 0.0f && frames < 1000) {
        Nimbra_BlendRampAdvance(&r, 16667, 0.0f);
        ++frames;
    }
    // exp(-n x 16667 / 320000) < 0.005 first at n = 102.
    EXPECT_EQ(frames, 102);
}

TEST(BlendRamp, ToggleAndSolid)
{
    struct Toggle {
        float target, expected;
    } toggles[] = {{1.0f, 0.0f}, {0.5f, 0.0f}, {0.49f, 1.0f}, {0.0f, 1.0f}};
    for (const Toggle& t : toggles) {
        NimbraBlendRamp r = ramp_at(0.3f, t.target);
        Nimbra_BlendRampToggle(&r);
        EXPECT_EQ(r.target, t.expected) << t.target;
        EXPECT_EQ(r.value, 0.3f);
    }
    Nimbra_BlendRampToggle(nullptr);
    struct Solid {
        float value;
        bool solid;
    } solids[] = {{0.0f, true}, {0.005f, true}, {0.0051f, false}, {0.5f, false}, {0.9949f, false}, {0.995f, true},
                  {1.0f, true}};
    for (const Solid& c : solids) {
        NimbraBlendRamp r = ramp_at(c.value, 1.0f);
        EXPECT_EQ(Nimbra_BlendRampIsSolid(&r), c.solid) << c.value;
    }
}

} // namespace

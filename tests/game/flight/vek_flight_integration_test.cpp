/*
 * Tests the arithmetic that makes flight come out the same at different frame lengths, and the
 * step that pushes friendly craft apart. Movement, push and autopilot steps are scaled by
 * frameticks / 236, and what the division leaves over is carried in the timing state per slot.
 * That remainder belongs to the object's identity, so a new object in a slot starts from zero.
 * Separation works on pairs in the object table and needs a session plus
 * VekFlightTiming_BeginAdvance, which decides whether the legacy work is due.
 */
#include "game/flight/vek_flight_integration.h"

#include "game/flight/support/flight_time.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// frameticks is a global that the tests overwrite, so it is saved and put back. The timing state
// is reset on both sides because carried remainders would shift later results.
class IntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ticks_ = frameticks;
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
    }
    void TearDown() override
    {
        VekFlightTiming_EndSession();
        frameticks = saved_ticks_;
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
    }
    void begin(uint32_t edition, uint32_t rate)
    {
        VekFlightProfile p = FlightTime_Profile(edition, rate);
        VekFlightTiming_BeginSession(&p);
    }
    // Makes a craft that qualifies for separation: occupied, family 0, genus 1. The identity is
    // nonzero and differs per slot, and prev_pos equals pos so that a shift of either can be seen.
    static void craft(int32_t slot, uint8_t group, uint16_t weight, int32_t x, int32_t y, int32_t z)
    {
        VekObject& o = objects[slot];
        o.species = 3;
        o.identity = (uint16_t)(slot + 1);
        o.family = 0;
        o.genus = 1;
        o.flight_group = group;
        o.weight = weight;
        o.pos[0] = o.prev_pos[0] = x;
        o.pos[1] = o.prev_pos[1] = y;
        o.pos[2] = o.prev_pos[2] = z;
    }
    static int32_t pos(int32_t slot, int32_t axis) { return objects[slot].pos[axis]; }
    static int32_t prev(int32_t slot, int32_t axis) { return objects[slot].prev_pos[axis]; }
    uint16_t saved_ticks_ = 0;
};

TEST_F(IntegrationTest, ShortStepsAddUpToOneLongStep)
{
    objects[3].identity = 1;
    objects[3].speed = 256;
    objects[3].direction[0] = 0x7FFF;
    objects[3].direction[1] = -0x7FFF;
    objects[3].direction[2] = 1000;
    frameticks = 1;
    int64_t sum[3] = {0, 0, 0};
    // One tick is worth 32767 x 4660 / 7,733,248, about 19.7 units, where 7,733,248 is 236 x
    // 32768. Dropping the fraction each time would give 236 x 19 = 4484 instead of 4659.
    for (int32_t i = 0; i < 236; ++i) {
        VekFlightIntegration_Move(3, &objects[3]);
        sum[0] += trig2_xmovedist;
        sum[1] += trig2_ymovedist;
        sum[2] += trig2_zmovedist;
    }
    EXPECT_EQ(sum[0], 4659);
    EXPECT_EQ(sum[1], -4659);  // truncated toward zero, the remainder keeps the sign
    EXPECT_EQ(sum[2], 142);    // 1000 x 4660 x 236 / 7,733,248
    VekMoveRemainder carried = *VekFlightTimingState_Move(3, nullptr);
    // The whole numerator, 32767 x 4660 x 236, less the units already moved. It needs 64 bits.
    EXPECT_EQ(carried.position[0], 36035835920ll - 4659ll * 7733248);
    EXPECT_EQ(carried.position[1], -carried.position[0]);

    // The long step must start without a fraction too, or the two runs could not be compared.
    VekFlightTimingState_Reset();
    frameticks = 236;
    // A null object gives the same distances as passing &objects[3] did; the slot is enough.
    VekFlightIntegration_Move(3, nullptr);
    EXPECT_EQ(trig2_xmovedist, 4659);
    EXPECT_EQ(trig2_ymovedist, -4659);
    EXPECT_EQ(trig2_zmovedist, 142);
    EXPECT_EQ(VekFlightTimingState_Move(3, nullptr)->position[0], carried.position[0]);

    // Another object in the slot starts without the carried fractions.
    objects[3].identity = 2;
    frameticks = 1;
    VekFlightIntegration_Move(3, nullptr);
    EXPECT_EQ(trig2_xmovedist, 19);  // 32767 x 4660 / 7,733,248
}

TEST_F(IntegrationTest, PushStepAppliesTheScaledLimitOrThePendingPushWhole)
{
    objects[4].identity = 9;
    frameticks = 4;
    // 750 x 4 = 3000, which is 12 x 236 with 168 left over. The next call adds that 168 and so
    // reaches 13.
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 0, 100, 750), 12);
    EXPECT_EQ(VekFlightTimingState_Move(4, nullptr)->push[0], 168);
    EXPECT_EQ(VekFlightTimingState_Move(4, nullptr)->push_sign[0], 1);
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 0, 88, 750), 13);  // 3168 / 236
    // The limit would allow 13, but 10 are pending: they are applied whole and the remainder is
    // dropped.
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 0, 10, 750), 10);
    EXPECT_EQ(VekFlightTimingState_Move(4, nullptr)->push[0], 0);
    EXPECT_EQ(VekFlightTimingState_Move(4, nullptr)->push_sign[0], 0);
    // The other way: the remainder starts over with the new sign.
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 1, 100, 750), 12);
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 1, -100, -750), -12);
    // Had the old +168 been kept, -3000 + 168 = -2832 would divide evenly and leave 0 here.
    EXPECT_EQ(VekFlightTimingState_Move(4, nullptr)->push[1], -168);
    EXPECT_EQ(VekFlightTimingState_Move(4, nullptr)->push_sign[1], -1);
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 1, -5, -750), -5);
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 2, 0, 0), 0);  // step = pending
    // Maneuver limits: 250 in one tick gives a step of 1.
    frameticks = 1;
    EXPECT_EQ(VekFlightIntegration_PushStep(4, 2, 500, 250), 1);
}

TEST_F(IntegrationTest, AutopilotStepCountsMinusOneAsAWholeTurn)
{
    objects[1].identity = 5;
    // Four times 59 is 236. Read as 0xFFFF, -1 would fall just short and the fourth call would
    // still return 0.
    frameticks = 1;
    // 59 x 0x10000 x 0x10000 a tick: a whole 236 x 2^32 after four ticks.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(VekFlightIntegration_AutopilotStep(1, 2, 59, -1, -1), 0u) << i;
    EXPECT_EQ(VekFlightIntegration_AutopilotStep(1, 2, 59, -1, -1), 1u);
    EXPECT_EQ(VekFlightTimingState_Dynamics(1)->autopilot[2], 0);
    frameticks = 4;
    EXPECT_EQ(VekFlightIntegration_AutopilotStep(1, 0, 236, -1, -1), 4u);
    // -2 is the 16-bit value 0xFFFE, not a whole turn.
    uint64_t v = 4ull * 236 * 0xFFFE * 0x10000;
    EXPECT_EQ(VekFlightIntegration_AutopilotStep(1, 1, 236, -2, -1), v / (236ull << 32));
    EXPECT_EQ((uint64_t)VekFlightTimingState_Dynamics(1)->autopilot[1], v % (236ull << 32));
    // A craft slot taken over by another object starts from nothing.
    objects[1].identity = 6;
    // Looking the record up is enough to reset it once the identity has changed.
    EXPECT_EQ(VekFlightTimingState_Dynamics(1)->autopilot[1], 0);
}

TEST_F(IntegrationTest, CraftOfOneGroupAtOnePointArePartedAlongX)
{
    begin(0, 0);
    // Without this advance the separation would not run at all.
    VekFlightTiming_BeginAdvance(4);  // legacy work due
    craft(0, 2, 8, 100, 200, 300);
    craft(1, 2, 8, 100, 200, 300);
    VekFlightIntegration_SeparateFriendly();
    // Craft at the same point have no direction between them, so x is used and each moves one
    // unit. prev_pos shifts along, which keeps its difference from pos unchanged.
    EXPECT_EQ(pos(0, 0), 101);
    EXPECT_EQ(prev(0, 0), 101);
    EXPECT_EQ(pos(1, 0), 99);
    EXPECT_EQ(prev(1, 0), 99);
    EXPECT_EQ(pos(0, 1), 200);
    EXPECT_EQ(pos(1, 2), 300);
}

TEST_F(IntegrationTest, SeparationStepsFollowTheGap)
{
    begin(0, 0);
    VekFlightTiming_BeginAdvance(4);
    // r = 200, d = 50: half the gap, 75, along (30, 40).
    craft(2, 1, 400, 30, 40, 0);
    craft(5, 1, 400, 0, 0, 0);
    // r = 2000, d = 5: the gap is 514 or more, so 256 along (3, 4).
    craft(10, 3, 4000, 3, 4, 0);
    craft(11, 3, 4000, 0, 0, 0);
    VekFlightIntegration_SeparateFriendly();
    EXPECT_EQ(pos(2, 0), 30 + 45);
    EXPECT_EQ(pos(2, 1), 40 + 60);
    EXPECT_EQ(pos(5, 0), -45);
    EXPECT_EQ(pos(5, 1), -60);
    EXPECT_EQ(pos(10, 0), 3 + 153);
    EXPECT_EQ(pos(10, 1), 4 + 204);
    EXPECT_EQ(pos(11, 0), -153);
}

TEST_F(IntegrationTest, PairsThatAreNeverParted)
{
    begin(0, 0);
    VekFlightTiming_BeginAdvance(4);
    struct Case {
        const char* what;
        void (*change)(void);
    };
    // Each change spoils one condition of a pair that would otherwise part. Weights of 2 and 1
    // give r = 3 / 4 = 0, and the last case sits exactly on the limit, with r = 200 and 200
    // between them in z.
    const Case cases[] = {
        {"different groups", [] { objects[1].flight_group = 3; }},
        {"one is the player", [] { pstate.slot = 1; }},
        {"not a craft family", [] { objects[0].family = 1; }},
        {"genus 3", [] { objects[1].genus = 3; }},
        {"weights of 3", [] { objects[0].weight = 2; objects[1].weight = 1; }},
        {"a free slot", [] { objects[1].species = 0; }},
        {"r apart on one axis", [] { objects[0].weight = 400; objects[1].weight = 400; objects[1].pos[2] = 300 + 200; }},
    };
    for (const Case& c : cases) {
        FlightWorld_Clear();
        craft(0, 2, 8, 100, 200, 300);
        craft(1, 2, 8, 100, 200, 300);
        c.change();
        int32_t before = pos(0, 0);
        VekFlightIntegration_SeparateFriendly();
        EXPECT_EQ(pos(0, 0), before) << c.what;
    }
    // Not while the legacy gate is closed.
    FlightWorld_Clear();
    craft(0, 2, 8, 100, 200, 300);
    craft(1, 2, 8, 100, 200, 300);
    // The same pair as before at the unlocked rate: one tick is not enough to make legacy work
    // due, so nothing moves.
    begin(0, 2);
    VekFlightTiming_BeginAdvance(1);
    VekFlightIntegration_SeparateFriendly();
    EXPECT_EQ(pos(0, 0), 100);
}

TEST_F(IntegrationTest, FrameCounterGrowsPerMovementStep)
{
    // The start value is read, not assumed, since the fixture does not set this counter directly.
    // Only the growth matters.
    uint32_t start = VekFlightIntegration_Frame();
    VekFlightIntegration_BeginFrame();
    VekFlightIntegration_BeginFrame();
    EXPECT_EQ(VekFlightIntegration_Frame(), start + 2);
}

} // namespace

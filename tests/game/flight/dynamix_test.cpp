/*
 * Drives the per-frame flight model with hand-set craft and compares the resulting speeds, angles
 * and channel modes with exact numbers. The tests write straight into shared globals such as
 * objects, crafts, spec_data, framerate and frameticks, run dynamix_planedynamics for a whole
 * frame or call one dynamix function directly, then read the same globals back. The fixture clears
 * the world and timing state around a test, and its helpers build a level craft and arm a turn
 * channel. Two tests open a high-rate timing session, where the step follows frameticks, to show
 * that many small steps add up to one classic second.
 */
#include "game/flight/dynamix.h"

#include "game/flight/math2.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The spec entry that the tests overwrite; the fixture saves and restores just this one, so a test
// that edits another entry would leak into later tests.
constexpr uint8_t kSpec = 5;

// Keeps copies of the globals that clearing the world is not relied on to restore, so tests can
// change the frame rate and the spec entry freely.
class DynamixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_spec_ = spec_data[kSpec];
        saved_rate_ = framerate;
        saved_ticks_ = frameticks;
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
        // A zeroed spec means no acceleration and no bank factor, so a test sees those effects
        // only after setting the field itself.
        std::memset(&spec_data[kSpec], 0, sizeof(VekSpec));
        // At one frame a second a single call applies the whole per-second rate, which lets most
        // tables state a rate and its result without division.
        framerate = 1;
        // The high-rate tests count 236 ticks as one second, so this value matches the one-second
        // frame set above.
        frameticks = 236;
    }
    void TearDown() override
    {
        // The two high-rate tests leave their session open and depend on this call to close it,
        // also when an assertion ends the test early.
        VekFlightTiming_EndSession();
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
        spec_data[kSpec] = saved_spec_;
        framerate = saved_rate_;
        frameticks = saved_ticks_;
        // The pull-out test points this global at its own craft, so it is dropped here before the
        // next test.
        craftptr = nullptr;
    }
    // A computer-flown craft flying level, steerable, engines answering, no boost.
    static VekCraft& craft(uint16_t slot)
    {
        // Only the fields written below are reset. Speed, heading, roll, throttle, the channels
        // and the timers keep their values when a loop calls this again for the same slot, so a
        // case must set whichever of those it depends on.
        VekObject& o = objects[slot];
        o.species = 3;
        o.identity = (uint16_t)(slot + 1);
        o.family = 0;
        o.genus = 1;
        o.pitch = 0x4000;
        VekCraft& c = crafts[slot];
        c.spec = kSpec;
        // Must agree with the object's pitch: a flying craft has its object pitch overwritten from
        // work_pitch during the frame.
        c.work_pitch = 0x4000;
        // Two bits matter to these tests: without 0x40 the engines are out and the craft slows,
        // and 0x20 goes with steering.
        c.systems = 0x60;
        // For boost, 0xFFFF means none and 0 means boosting, as the acceleration and target speed
        // tables show.
        c.boost = 0xFFFF;
        c.partner = 0xFFFF;
        c.spin_decay = 0xFFFF;
        c.state = 0;
        // Two is the neutral recharge setting. With all three at 2 the target speed is not
        // altered; steps above lower it and steps below raise it.
        c.shield_recharge = c.laser_recharge = c.beam_recharge = 2;
        o.companion = &c;
        return c;
    }
    // Arms a channel with both scaling fractions at full, so the step is simply per_second over
    // the frame rate. It leaves keep_going alone, so pitch cases set that separately.
    static void channel(VekTurnChannel& ch, uint8_t mode, uint16_t target, uint16_t per_second)
    {
        ch.mode = mode;
        ch.target = target;
        ch.rate = per_second;
        ch.rate_fraction = 0xFFFF;
        ch.turn_fraction = 0xFFFF;
    }
    VekSpec saved_spec_{};
    uint16_t saved_rate_ = 0;
    uint16_t saved_ticks_ = 0;
};

TEST_F(DynamixTest, SpeedingUpStopsAt3600)
{
    framerate = 59;
    // The second call would reach 3606 (3598 plus 8 whole units), so it must be cut to 3600; the
    // third shows that the limit holds once reached.
    objects[4].speed = 3590;
    dynamix_addvelocity(4, 500);
    EXPECT_EQ(objects[4].speed, 3598);  // 500 / 59 = 8
    dynamix_addvelocity(4, 500);
    EXPECT_EQ(objects[4].speed, 3600);
    dynamix_addvelocity(4, 500);
    EXPECT_EQ(objects[4].speed, 3600);
}

TEST_F(DynamixTest, FractionsCarryIntoTheSpeed)
{
    framerate = 59;
    objects[4].speed = 100;
    // 28/59 is held as a 16-bit fraction, 31101 after truncation. Fifty-nine of them make 1834959,
    // just short of 28 x 65536 = 1835008, hence 27 carries rather than 28.
    for (int i = 0; i < 59; i++) {
        dynamix_addvelocity(4, 500);
    }
    // 59 x 8 whole steps plus 59 fractions of 28/59 that carry 27 times.
    EXPECT_EQ(objects[4].speed, 100 + 472 + 27);
    // Subtracting the same truncated steps undoes the additions exactly, so the speed returns to
    // 100 without drift.
    for (int i = 0; i < 59; i++) {
        dynamix_subvelocity(4, 500);
    }
    EXPECT_EQ(objects[4].speed, 100);
}

TEST_F(DynamixTest, SlowingDownStopsAtZero)
{
    framerate = 59;
    // With 59 frames a second, a rate of 20 is no whole unit and a fraction of about 0.34, so the
    // outcome rests on the borrow. The last two rows fix the edge of the below-zero test: 0x8002 -
    // 1 = 0x8001 becomes 0, while 0x8001 - 1 = 0x8000 is left as it is.
    struct Case {
        uint16_t speed, fraction, rate, after;
    } cases[] = {
        {0, 0x100, 20, 0},    // a fraction alone borrows below zero
        {1, 0, 20, 0},        // borrow takes the last unit
        {1, 0xFFFF, 20, 1},   // the fraction covers it
        {5, 0, 118, 3},       // 2 whole, no fraction
        {5, 0, 119, 2},       // 2 whole and a borrow
        {0x8002, 0, 59, 0},   // above 0x8000 counts as below zero
        {0x8001, 0, 59, 0x8000},
    };
    for (const Case& k : cases) {
        objects[4].speed = k.speed;
        objects[4].speed_fraction = k.fraction;
        dynamix_subvelocity(4, k.rate);
        EXPECT_EQ(objects[4].speed, k.after) << k.speed << " " << k.rate;
    }
}

TEST_F(DynamixTest, HighRateVelocityKeepsItsRemainderPerDirection)
{
    VekFlightProfile p = FlightTime_Profile(0, 2);
    VekFlightTiming_BeginSession(&p);
    // Stops here if the profile did not select high rate, since the numbers below assume
    // tick-based steps.
    ASSERT_TRUE(VekFlightTiming_IsHighRate());
    objects[2].identity = 9;
    objects[2].species = 3;
    // One tick adds only 100/236 of a unit. The exact remainder has to survive between calls for
    // 236 of them to give 100 with no fraction left over.
    frameticks = 1;
    for (int i = 0; i < 236; i++) {
        dynamix_addvelocity(2, 100);
    }
    EXPECT_EQ(objects[2].speed, 100);
    EXPECT_EQ(objects[2].speed_fraction, 0);
    objects[2].speed = 0;
    // Hitting zero must clear the fraction as well; a leftover 5 would otherwise count towards the
    // next speed-up.
    objects[2].speed_fraction = 5;
    dynamix_subvelocity(2, 100);
    EXPECT_EQ(objects[2].speed, 0);
    EXPECT_EQ(objects[2].speed_fraction, 0);
    objects[2].speed = 3599;
    // A full second in one step would give 4099, which shows that the 3600 limit also holds in a
    // high-rate session.
    frameticks = 236;
    dynamix_addvelocity(2, 500);
    EXPECT_EQ(objects[2].speed, 3600);
}

TEST_F(DynamixTest, AccelerationIsAQuarterPlusTheThrottleShare)
{
    spec_data[kSpec].acceleration = 400;
    // In the first row a quarter of 400 gives 100, and half throttle takes 150 of the remaining
    // 300, so the speed gains 250. With boost at 0 that becomes 750.
    struct Case {
        uint16_t accel, throttle, boost, speed, target, after;
    } cases[] = {
        {400, 0x8000, 0xFFFF, 0, 1000, 250},  // 100 + 150
        {400, 0, 0xFFFF, 0, 1000, 100},       // the quarter alone
        {400, 0x8000, 0, 0, 1000, 750},       // boost triples
        {400, 0xFFFF, 0xFFFF, 990, 1000, 1000},  // never past the target
        {1, 0xFFFF, 0xFFFF, 0, 1000, 1},      // a quarter of 0 counts as 1
        {400, 0xFFFF, 0xFFFF, 500, 500, 500},  // at the target: nothing
        {400, 0xFFFF, 0xFFFF, 600, 500, 600},  // a lower target is the caller's
    };
    for (const Case& k : cases) {
        craft(1);
        spec_data[kSpec].acceleration = k.accel;
        crafts[1].boost = k.boost;
        objects[1].speed = k.speed;
        objects[1].speed_fraction = 0;
        dynamix_adjustvelocity(1, k.target, 1, k.throttle);
        EXPECT_EQ(objects[1].speed, k.after) << k.accel << " " << k.throttle;
    }
}

TEST_F(DynamixTest, TargetSpeedFollowsThrottleEnergyAndBoost)
{
    // Large enough that even the quarter share, 15000, passes every target in the table, so one
    // frame from rest lands exactly on the target speed being tested.
    spec_data[kSpec].acceleration = 60000;
    // The three recharge settings are summed and compared with 6. For 4, 2, 2 the sum is two over,
    // and at an eighth of 800 per step that takes off 200, leaving 600; species 7 loses 50 per
    // step and keeps 700.
    struct Case {
        uint8_t species, shield, laser, beam;
        uint16_t boost, throttle, systems, after;
    } cases[] = {
        {3, 2, 2, 2, 0xFFFF, 0xFFFF, 0x60, 800},
        {3, 4, 2, 2, 0xFFFF, 0xFFFF, 0x60, 600},   // two steps over: 2 x 100 less
        {3, 0, 2, 1, 0xFFFF, 0xFFFF, 0x60, 1100},  // three steps under
        {7, 4, 2, 2, 0xFFFF, 0xFFFF, 0x60, 700},   // species 7: a sixteenth a step
        {3, 2, 2, 2, 0, 0xFFFF, 0x60, 1600},       // boost doubles
        {3, 2, 2, 2, 0xFFFF, 0x8000, 0x60, 400},
        {3, 2, 2, 2, 0xFFFF, 0xFFFF, 0x20, 0},     // engines out: throttle counts 0
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(1);
        objects[1].species = k.species;
        // Must start from rest, because a speed already above the target would not be pulled down
        // to it in one frame.
        objects[1].speed = 0;
        objects[1].speed_fraction = 0;
        c.top_speed = 800;
        c.shield_recharge = k.shield;
        c.laser_recharge = k.laser;
        c.beam_recharge = k.beam;
        c.boost = k.boost;
        c.throttle = k.throttle;
        c.systems = k.systems;
        dynamix_planedynamics();
        EXPECT_EQ(objects[1].speed, k.after) << (int)k.species << " " << (int)k.shield;
    }
}

TEST_F(DynamixTest, EnginesOutSlowBy20PerSecondUntilStopped)
{
    framerate = 59;
    VekCraft& c = craft(1);
    c.top_speed = 800;
    // Full throttle is set on purpose, to show that it has no effect while the engines are out.
    c.throttle = 0xFFFF;
    c.systems = 0x20;
    objects[1].speed = 40;
    dynamix_planedynamics();
    // 40 less 20/59 is about 39.66, and the speed word shows the whole part only.
    EXPECT_EQ(objects[1].speed, 39);
    int frames = 1;
    // The frame limit keeps the test from hanging if the speed never reaches zero.
    while (objects[1].speed != 0 && frames < 1000) {
        dynamix_planedynamics();
        frames++;
    }
    EXPECT_EQ(objects[1].speed, 0);
    // 40 units at 20/59 a frame: the speed word reads 0 once less than one unit is left.
    EXPECT_EQ(frames, 116);
    dynamix_planedynamics();
    EXPECT_EQ(objects[1].speed, 0);
}

TEST_F(DynamixTest, PitchThroughStraightUpFlipsHeadingAndRoll)
{
    // Pitch runs from 0 straight up, through 0x4000 level, to 0x8000 straight down; mode 1 lowers
    // it, mode 2 raises it and mode 3 means the target was reached. Going past an end reflects the
    // pitch: 0x100 - 0x200 = -0x100 becomes 0x100, and 0x7F00 + 0x200 = 0x8100 becomes 0x7F00.
    // Heading and roll then turn by 0x8000 and the mode swaps. In rows with keep set the pitch is
    // already beyond its target and must not snap back to it.
    struct Case {
        uint8_t mode, keep;
        uint16_t pitch, target, step;
        uint16_t after, mode_after, heading_after;
    } cases[] = {
        {1, 1, 0x100, 0x3000, 0x200, 0x100, 2, 0x9000},   // over the top
        {1, 1, 0x100, 0x3000, 0x100, 0x000, 1, 0x1000},   // reaches 0 exactly: no flip
        {1, 0, 0x3000, 0x2F00, 0x100, 0x2F00, 3, 0x1000}, // reaches the target
        {1, 0, 0x3000, 0x2F00, 0x0FF, 0x2F01, 1, 0x1000},
        {2, 1, 0x7F00, 0x4000, 0x200, 0x7F00, 1, 0x9000}, // over the bottom
        {2, 0, 0x3F00, 0x4000, 0x100, 0x4000, 3, 0x1000},
        {2, 0, 0x3F00, 0x4000, 0x0FF, 0x3FFF, 2, 0x1000},
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(1);
        objects[1].heading = 0x1000;
        objects[1].roll = 0x0200;
        c.heading_channel.target = 0x1000;
        c.work_pitch = k.pitch;
        channel(c.pitch_channel, k.mode, k.target, k.step);
        c.pitch_channel.keep_going = k.keep;
        dynamix_planedynamics();
        EXPECT_EQ(c.work_pitch, k.after) << k.pitch << " " << k.step;
        EXPECT_EQ(objects[1].pitch, k.after);
        EXPECT_EQ(c.pitch_channel.mode, k.mode_after);
        EXPECT_EQ(objects[1].heading, k.heading_after);
        EXPECT_EQ(objects[1].roll, (uint16_t)(k.heading_after == 0x9000 ? 0x8200 : 0x0200));
        // This condition picks out the flips. Crossing the vertical uses up keep_going, so the
        // craft can then stop at its target on the other side.
        if (k.mode_after != k.mode && k.mode_after != 3) {
            EXPECT_EQ(c.pitch_channel.keep_going, 0);
        }
    }
}

TEST_F(DynamixTest, HeadingSnapsWithoutBankAndBanksWhileTurning)
{
    // A quarter of the turn step becomes bank: 0x100 x 0x4000 / 0x10000 = 0x40, subtracted when
    // turning right (0xFFC0) and added when turning left.
    spec_data[kSpec].bank_factor = 0x4000;
    // A target within one step, 0x100 here, is taken at once and ends the turn in mode 3; one unit
    // further and the full step is made with bank. The last row is 0x20 apart across the 16-bit
    // wrap, so the distance has to be worked out modulo 0x10000.
    struct Case {
        uint16_t heading, target, step, roll_mode;
        uint16_t heading_after, roll_after, mode_after;
    } cases[] = {
        {0x1000, 0x1100, 0x100, 0, 0x1100, 0x0000, 3},   // exact: snaps, no bank
        {0x1000, 0x1101, 0x100, 0, 0x1100, 0xFFC0, 1},   // turning right banks negative
        {0x1000, 0x0EFF, 0x100, 4, 0x0F00, 0x0040, 1},   // turning left banks positive
        {0x1000, 0x1101, 0x100, 3, 0x1100, 0x0000, 1},   // rolling on its own: no bank
        {0xFFF0, 0x0010, 0x100, 0, 0x0010, 0x0000, 3},   // through north
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(1);
        objects[1].heading = k.heading;
        objects[1].roll = 0;
        channel(c.heading_channel, 1, k.target, k.step);
        channel(c.roll_channel, (uint8_t)k.roll_mode, 0, 0);
        dynamix_planedynamics();
        EXPECT_EQ(objects[1].heading, k.heading_after) << k.heading << " " << k.target;
        EXPECT_EQ(objects[1].roll, k.roll_after);
        EXPECT_EQ(c.heading_channel.mode, k.mode_after);
        EXPECT_EQ(c.heading_copy, k.heading_after);
        EXPECT_EQ(objects[1].dirdirty, 1);
    }
}

TEST_F(DynamixTest, StepIsRateOverFrameRateScaledByBothFractions)
{
    framerate = 59;
    VekCraft& c = craft(1);
    objects[1].heading = 0;
    channel(c.heading_channel, 1, 0x4000, 5900);
    c.heading_channel.rate_fraction = 0x8000;
    c.heading_channel.turn_fraction = 0x8000;
    dynamix_planedynamics();
    // 5900 / 59 is 100 per frame, halved by the rate fraction to 50 and by the turn fraction to
    // 25.
    EXPECT_EQ(objects[1].heading, math2_fraction(math2_fraction(100, 0x8000), 0x8000));
    EXPECT_EQ(objects[1].heading, 25);
}

TEST_F(DynamixTest, RollChannelModes)
{
    // Mode 1 rolls up and mode 2 down until the target is reached, then the channel settles in
    // mode 4. Mode 3 has no end point: only the sign of the target counts, so 0x8000 reads as
    // negative and 0 - 0x100 wraps to 0xFF00.
    struct Case {
        uint8_t mode;
        uint16_t roll, target, step, after, mode_after;
    } cases[] = {
        {1, 0x0000, 0x0300, 0x100, 0x0100, 1},
        {2, 0x0000, 0xFD00, 0x100, 0xFF00, 2},
        {1, 0x0200, 0x0300, 0x100, 0x0300, 4},
        {3, 0x0000, 0x0001, 0x100, 0x0100, 3},   // on and on, positive
        {3, 0x0000, 0x8000, 0x100, 0xFF00, 3},   // negative target rolls the other way
        {4, 0x0000, 0x0300, 0x100, 0x0000, 4},   // reached: left alone
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(1);
        objects[1].roll = k.roll;
        channel(c.roll_channel, k.mode, k.target, k.step);
        dynamix_planedynamics();
        EXPECT_EQ(objects[1].roll, k.after) << (int)k.mode << " " << k.target;
        EXPECT_EQ(c.roll_channel.mode, k.mode_after);
    }
}

TEST_F(DynamixTest, NoSteeringForThePlayerABeamHeldCraftOrWithoutTheSystem)
{
    for (int which = 0; which < 3; which++) {
        VekCraft& c = craft(1);
        objects[1].heading = 0;
        // A steerable craft would turn by 0x10 in this frame, so a heading still at 0 shows that
        // the turn was skipped.
        channel(c.heading_channel, 1, 0x100, 0x10);
        // No craft in this test uses slot 255, so the player rule applies only to the case that
        // sets the slot to 1.
        pstate.slot = 255;
        if (which == 0) {
            pstate.slot = 1;
        } else if (which == 1) {
            c.beam_effects = 1;
        } else {
            c.systems = 0x40;
        }
        dynamix_planedynamics();
        EXPECT_EQ(objects[1].heading, 0) << which;
        EXPECT_EQ(objects[1].dirdirty, 0);
    }
}

TEST_F(DynamixTest, StoppingHyperspaceAndIdleStates)
{
    framerate = 1;
    VekCraft& c = craft(1);
    // State 2 loses 20 a second even though the engines work: 30 becomes 10.
    c.state = 2;
    objects[1].speed = 30;
    dynamix_planedynamics();
    EXPECT_EQ(objects[1].speed, 10);

    // In state 5 the gain depends on the timers: 50 a second while the manoeuvre timer runs, 200
    // while only the wait timer runs and 500 once both are zero. With the engines out the craft
    // loses 20 instead, whatever the timers hold, and drops back to state 0 when its speed reaches
    // zero.
    struct Case {
        uint16_t systems;
        int16_t manoeuvre_timer;
        int32_t wait;
        uint16_t speed, after, state_after;
    } cases[] = {
        {0x60, 5, 5, 100, 150, 5},
        {0x60, 0, 5, 100, 300, 5},
        {0x60, 0, 0, 100, 600, 5},
        {0, 5, 5, 100, 80, 5},
        {0, 0, 0, 20, 0, 0},
    };
    for (const Case& k : cases) {
        VekCraft& d = craft(1);
        d.state = 5;
        d.systems = k.systems;
        d.maneuver_timer = k.manoeuvre_timer;
        d.wait_timer = k.wait;
        objects[1].speed = k.speed;
        dynamix_planedynamics();
        EXPECT_EQ(objects[1].speed, k.after) << k.systems << " " << k.wait;
        EXPECT_EQ(d.state, k.state_after);
    }

    // These states cancel climb, dive, pitch and roll, but leave the heading channel in its mode.
    for (uint8_t s : {1, 3, 4, 6}) {
        VekCraft& d = craft(1);
        d.state = s;
        d.climb = 1;
        d.dive_state = 1;
        d.roll_channel.mode = 2;
        d.pitch_channel.mode = 2;
        d.heading_channel.mode = 1;
        // Differs from the work_pitch of 0x4000 that craft() sets, so a copy from it would show.
        objects[1].pitch = 0x1234;
        dynamix_planedynamics();
        EXPECT_EQ(d.climb, 0);
        EXPECT_EQ(d.dive_state, 0);
        EXPECT_EQ(d.roll_channel.mode, 0);
        EXPECT_EQ(d.pitch_channel.mode, 0);
        EXPECT_EQ(d.heading_channel.mode, 1);
        EXPECT_EQ(objects[1].pitch, 0x1234);  // only a flying craft takes the working pitch
    }
}

TEST_F(DynamixTest, ClimbEndsAtTheTargetAltitude)
{
    VekCraft& c = craft(1);
    c.climb = 1;
    c.work_pitch = 0x3000;
    // One unit below the target keeps the climb going; being exactly level with it ends the climb
    // and puts the pitch back to 0x4000.
    objects[1].pos[2] = 1000;
    c.target_point[2] = 1001;
    dynamix_planedynamics();
    EXPECT_EQ(c.climb, 1);
    c.target_point[2] = 1000;
    dynamix_planedynamics();
    EXPECT_EQ(c.climb, 0);
    EXPECT_EQ(c.work_pitch, 0x4000);
    EXPECT_EQ(objects[1].pitch, 0x4000);
}

TEST_F(DynamixTest, PullOutLevelsNearTheTargetAndTurnsUpWhenTheMarginRunsOut)
{
    framerate = 59;
    VekCraft& c = craft(1);
    // The pull-out function is called directly here, so the test sets the current craft itself.
    craftptr = &c;
    // 256 above the target altitude is already close enough to level off, which also moves
    // dive_state from 1 to 2.
    objects[1].pos[2] = 1256;
    c.target_point[2] = 1000;
    c.work_pitch = 0x6000;
    c.dive_state = 1;
    dynamix_pulloutdive(1);
    EXPECT_EQ(c.work_pitch, 0x4000);
    EXPECT_EQ(c.dive_state, 2);
    EXPECT_EQ(c.pitch_channel.mode, 0);

    // Diving: direction z = -1000, margin 3 x 59000 for a fighter.
    objects[1].genus = 0;
    objects[1].direction[2] = -1000;
    c.work_pitch = 0x6000;
    // The levelling above left this at 2, so the dive has to be armed again.
    c.dive_state = 1;
    objects[1].pos[2] = 1000 + 177001;
    dynamix_pulloutdive(1);
    EXPECT_EQ(c.pitch_channel.mode, 0);  // still room
    // The margin is inclusive: 1000 x 59 = 59000, times 3 is 177000, and the turn starts at
    // exactly that height but not one unit above it.
    objects[1].pos[2] = 1000 + 177000;
    dynamix_pulloutdive(1);
    EXPECT_EQ(c.pitch_channel.mode, 1);
    // The new target is 0x5000, halfway between the dive pitch of 0x6000 and level at 0x4000.
    EXPECT_EQ(c.pitch_channel.target, 0x6000 / 2 + 0x2000);
    // Other genera keep a margin of two.
    c.pitch_channel.mode = 0;
    objects[1].genus = 1;
    // 2 x 59000 = 118000, so one unit more still leaves room; with a margin of three the turn
    // would already have begun here.
    objects[1].pos[2] = 1000 + 118001;
    dynamix_pulloutdive(1);
    EXPECT_EQ(c.pitch_channel.mode, 0);
}

TEST_F(DynamixTest, ATowedObjectTakesTheTowersAngles)
{
    VekCraft& c = craft(1);
    VekCraft& t = craft(6);
    c.partner = 6;
    // A value that matches nothing else, so the check below proves that slot 1's working pitch
    // replaced it.
    t.work_pitch = 0x1111;
    objects[1].heading = 0x2000;
    objects[1].roll = 0x0300;
    c.work_pitch = 0x3000;
    t.state = 1;  // carried: not flying itself
    dynamix_planedynamics();
    EXPECT_EQ(objects[6].heading, 0x2000);
    EXPECT_EQ(objects[6].pitch, 0x3000);
    EXPECT_EQ(objects[6].roll, 0x0300);
    EXPECT_EQ(t.work_pitch, 0x3000);
    // The copied angles must also mark the matrix of slot 6 as out of date.
    EXPECT_EQ(objects[6].matrixdirty, 1);
}

TEST_F(DynamixTest, HighRateTurnsAddUpToTheClassicSecond)
{
    VekFlightProfile p = FlightTime_Profile(0, 2);
    VekFlightTiming_BeginSession(&p);
    VekCraft& c = craft(1);
    objects[1].heading = 0;
    // The target is just under half a turn away, so the turn has one clear direction and cannot
    // finish within the second.
    channel(c.heading_channel, 1, 0x8000 - 1, 1000);
    frameticks = 1;
    // Each tick is worth 1000/236, about 4.24. Dropping the remainders would end at 4 x 236 = 944,
    // so reaching 1000 proves that they are carried.
    for (int i = 0; i < 236; i++) {
        dynamix_planedynamics();
    }
    EXPECT_EQ(objects[1].heading, 1000);
}

}  // namespace

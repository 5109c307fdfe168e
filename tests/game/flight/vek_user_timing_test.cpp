/*
 * Checks the arithmetic that spreads a change over frames of differing length: a value is
 * multiplied by frameticks, divided by a fixed or session-dependent divisor, and what is left over
 * is carried to the next call. Slewing an axis at the high rate uses the same kind of carry, with
 * a remainder and a sign per axis kept in the flight timing state. The last test covers the
 * throttle command, which goes from inputthrottle to the craft or is dropped. All of this works on
 * globals, so the fixture clears them around each test, and begin() has to run before calls that
 * depend on the session.
 */
#include "game/flight/vek_user_timing.h"

#include "app/vek_input.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

class UserTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both numbers are process-wide and the tests overwrite them, so they are kept here and
        // put back in TearDown.
        saved_ticks_ = frameticks;
        saved_rate_ = framerate;
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
        memset(&camera, 0, sizeof(camera));
        hyperspaceflag = 0;
        // -1 stands for no command waiting; a test that sets nothing applies nothing.
        inputthrottle = -1;
    }
    void TearDown() override
    {
        // The session ends before the saved numbers go back, so nothing that ending it does to the
        // two globals can outlast the test.
        VekFlightTiming_EndSession();
        frameticks = saved_ticks_;
        framerate = saved_rate_;
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
        memset(&camera, 0, sizeof(camera));
        inputthrottle = -1;
    }
    // The pair picks the compatibility number that later calls divide by: (0, 2) gives 4 and (1,
    // 2) gives 7.
    void begin(uint32_t edition, uint32_t rate)
    {
        VekFlightProfile p = FlightTime_Profile(edition, rate);
        VekFlightTiming_BeginSession(&p);
    }
    // The player flies craft slot 0 with a working throttle.
    void player_in_craft()
    {
        objects[0].species = 5;
        objects[0].identity = 1;
        objects[0].companion = &crafts[0];
        // Bit 0x20 is the one the throttle needs. The blocker table further down sets 0xDF, all
        // the other bits, to show that they do not stand in for it.
        crafts[0].systems = 0x20;
        crafts[0].throttle = 500;
        pstate.slot = 0;
        pstate.object = &objects[0];
        pstate.craft = &crafts[0];
    }
    uint16_t saved_ticks_ = 0;
    uint16_t saved_rate_ = 0;
};

TEST_F(UserTimingTest, ScaleValueCarriesTheRemainderToAWholeUnit)
{
    // Four ticks against a divisor of 236 make 59 calls worth one unit: 58 x 4 = 232 still gives
    // 0, and the next call reaches 236 with nothing over.
    frameticks = 4;
    int32_t r = 0;
    for (int32_t call = 1; call <= 58; ++call) ASSERT_EQ(VekUserTiming_ScaleValue(1, &r), 0) << call;
    EXPECT_EQ(VekUserTiming_ScaleValue(1, &r), 1);
    EXPECT_EQ(r, 0);
    r = 0;
    EXPECT_EQ(VekUserTiming_ScaleValue(-100, &r), -1);  // -400 / 236, toward zero
    // The remainder keeps the sign of the value: -400 + 236 = -164. Rounding down instead would
    // return -2 and leave 72.
    EXPECT_EQ(r, -164);
}

TEST_F(UserTimingTest, CompatibilityIncrementKeepsItsRemainderPerDirection)
{
    begin(0, 2);  // compatibility 4
    frameticks = 1;
    // The carry is an unsigned amount with its direction held apart in the sign.
    uint16_t r = 0;
    int8_t s = 0;
    EXPECT_EQ(VekUserTiming_ScaleCompatibilityIncrement(3, &r, &s), 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(VekUserTiming_ScaleCompatibilityIncrement(3, &r, &s), 1);  // 6 / 4
    EXPECT_EQ(r, 2);
    // The other way clears what was carried.
    EXPECT_EQ(VekUserTiming_ScaleCompatibilityIncrement(-3, &r, &s), 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(VekUserTiming_ScaleCompatibilityIncrement(-3, &r, &s), -1);
    // A zero increment drops the 2 still held from 6 / 4 and the sign with it, so nothing stays
    // pending.
    EXPECT_EQ(VekUserTiming_ScaleCompatibilityIncrement(0, &r, &s), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s, 0);
    // Four ticks fill a whole compatibility period, 7 x 4 / 4 = 7, so the increment passes through
    // unchanged.
    frameticks = 4;
    EXPECT_EQ(VekUserTiming_ScaleCompatibilityIncrement(-7, &r, &s), -7);
}

TEST_F(UserTimingTest, SlewAtTheClassicRate)
{
    begin(0, 0);
    framerate = 59;
    struct Case {
        int16_t current, target, expected;
    };
    const Case cases[] = {
        {0, 1000, 64},     // 1000 / 59 = 16, times 4
        {0, -1000, -64},
        {500, 507, 507},   // 7 or less jumps
        {500, 493, 493},
        {500, 508, 504},   // 8 / 59 = 0: the smallest step, 4
        {-32768, 32767, 32767},  // the 16-bit difference is -1: a jump
        {9, 9, 9},
    };
    for (const Case& c : cases) EXPECT_EQ(VekUserTiming_SlewAxis(c.current, c.target, 0), c.expected) << c.current << " -> " << c.target;
    // 1000 / 4 = 250, times 4 is the whole distance, so a single step lands on the target.
    framerate = 4;
    EXPECT_EQ(VekUserTiming_SlewAxis(0, 1000, 0), 1000);
}

TEST_F(UserTimingTest, SlewAtTheHighRateAddsUpToTheClassicStepOverOnePeriod)
{
    pstate.slot = 0;
    objects[0].identity = 8;
    frameticks = 1;
    // VEK95: compatibility 4, per-period step 4 x (1000 / 59) = 64, 16 a tick.
    begin(0, 2);
    int16_t v = 0;
    // The distance shrinks by 16 a tick, but 984, 968 and 952 divided by 59 still give 16, so the
    // four ticks move equally far.
    for (int32_t tick = 0; tick < 4; ++tick) v = VekUserTiming_SlewAxis(v, 1000, 1);
    EXPECT_EQ(v, 64);
    // VEK98: compatibility 7. The step is taken from the distance left each tick:
    // 4 x (1000 / 33) = 120 gives 17 with 1 seventh carried, then 4 x (983 / 33) = 116
    // plus 1 gives 16 with 5 carried.
    begin(1, 2);
    v = VekUserTiming_SlewAxis(0, 1000, 2);
    EXPECT_EQ(v, 17);
    EXPECT_EQ(VekFlightTimingState_User()->slew[2], 1);
    v = VekUserTiming_SlewAxis(v, 1000, 2);
    EXPECT_EQ(v, 33);
    EXPECT_EQ(VekFlightTimingState_User()->slew[2], 5);
    EXPECT_EQ(VekFlightTimingState_User()->slew_sign[2], 1);
    // Turning round clears what was carried: 4 x (33 / 33) = 4, 4 / 7 moves nothing yet.
    v = VekUserTiming_SlewAxis(v, 0, 2);
    EXPECT_EQ(v, 33);
    EXPECT_EQ(VekFlightTimingState_User()->slew[2], 4);
    EXPECT_EQ(VekFlightTimingState_User()->slew_sign[2], -1);
    // The 4 held and another 4 x (33 / 33) make 8; 8 / 7 moves one unit back and leaves 1.
    v = VekUserTiming_SlewAxis(v, 0, 2);
    EXPECT_EQ(v, 32);
    EXPECT_EQ(VekFlightTimingState_User()->slew[2], 1);
    // The other axes keep their own remainders.
    EXPECT_EQ(VekFlightTimingState_User()->slew[1], 0);
}

TEST_F(UserTimingTest, SlewAtTheHighRateJumpsAndArrives)
{
    pstate.slot = 0;
    objects[0].identity = 8;
    begin(0, 2);
    frameticks = 1;
    // A carry is planted so that the jump over a distance of 5 can be seen to clear both the
    // amount and the sign.
    VekFlightTimingState_User()->slew[0] = 3;
    VekFlightTimingState_User()->slew_sign[0] = 1;
    EXPECT_EQ(VekUserTiming_SlewAxis(100, 105, 0), 105);
    EXPECT_EQ(VekFlightTimingState_User()->slew[0], 0);
    EXPECT_EQ(VekFlightTimingState_User()->slew_sign[0], 0);
    // A long frame: 4 x (100 / 59) = 4 a period, 40 periods move 40.
    frameticks = 40;
    EXPECT_EQ(VekUserTiming_SlewAxis(0, 100, 0), 40);
    EXPECT_EQ(VekFlightTimingState_User()->slew[0], 0);
    // One that reaches the target arrives there and clears the remainder.
    frameticks = 5;
    // 20 / 59 is 0, so the smallest step of 4 is what gets multiplied by the five ticks.
    VekFlightTimingState_User()->slew[0] = 3;
    EXPECT_EQ(VekUserTiming_SlewAxis(0, 20, 0), 5);  // 4 x 5 + 3 = 23: 5 rest 3
    EXPECT_EQ(VekFlightTimingState_User()->slew[0], 3);
    // The 20 units gained are cut to the 15 still missing, and the rest is dropped so that it
    // cannot push the axis on after it has arrived.
    frameticks = 20;
    EXPECT_EQ(VekUserTiming_SlewAxis(5, 20, 0), 20);  // 83 / 4 = 20 passes 15
    EXPECT_EQ(VekFlightTimingState_User()->slew[0], 0);
}

TEST_F(UserTimingTest, ThrottleCommandAppliesOnlyWhenThePlayerCanUseIt)
{
    player_in_craft();
    inputthrottle = 1234;
    EXPECT_TRUE(VekUserTiming_ThrottleCommandEligible());
    VekUserTiming_ApplyThrottleCommand();
    EXPECT_EQ((int32_t)crafts[0].throttle, 1234);
    EXPECT_EQ(inputthrottle, -1);

    VekUserTiming_ApplyThrottleCommand();  // -1 is never applied
    EXPECT_EQ((int32_t)crafts[0].throttle, 1234);
    // One more than 16 bits can hold: the command is refused rather than cut down to 0, and it is
    // used up all the same.
    inputthrottle = 65536;
    VekUserTiming_ApplyThrottleCommand();
    EXPECT_EQ((int32_t)crafts[0].throttle, 1234);
    EXPECT_EQ(inputthrottle, -1);

    struct Blocker {
        const char* what;
        void (*set)(void);
        void (*clear)(void);
    };
    // Each blocker is set alone and undone before the next, so a failure names one condition. The
    // lambdas capture nothing, which lets them be stored as plain function pointers.
    const Blocker blockers[] = {
        {"camera steered", [] { camera.steering = 1; }, [] { camera.steering = 0; }},
        {"player out", [] { pstate.out = 1; }, [] { pstate.out = 0; }},
        {"hyperspace", [] { hyperspaceflag = 1; }, [] { hyperspaceflag = 0; }},
        {"throttle broken", [] { crafts[0].systems = 0xDF; }, [] { crafts[0].systems = 0x20; }},
        {"no craft", [] { pstate.craft = nullptr; }, [] { pstate.craft = &crafts[0]; }},
    };
    for (const Blocker& b : blockers) {
        b.set();
        EXPECT_FALSE(VekUserTiming_ThrottleCommandEligible()) << b.what;
        inputthrottle = 777;
        VekUserTiming_ApplyThrottleCommand();
        EXPECT_EQ((int32_t)crafts[0].throttle, 1234) << b.what;
        // A blocked command is dropped, not held back, so it cannot take effect once the blocker
        // has gone.
        EXPECT_EQ(inputthrottle, -1) << b.what;
        b.clear();
    }
    EXPECT_TRUE(VekUserTiming_ThrottleCommandEligible());
}

} // namespace

/*
 * Checks the helpers that maneuvers share (turning, power, formation and waypoint choice) and
 * several maneuvers called through the _manvrfunctionptrs table. A test prepares slots with
 * craft(), adjusts their fields, then calls context() to select the craft that the code under test
 * will work on. The steering tests go further and run the plane dynamics, so that a channel set by
 * a maneuver is followed until the heading arrives. Spec entry, random seed and frame timing are
 * globals, so the fixtures save them and put them back.
 */
#include "game/flight/paiman.h"

#include "game/flight/create.h"
#include "game/flight/dynamix.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kSpec = 6;

class PaimanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the clearing below, which wipes this spec entry.
        saved_spec_ = spec_data[kSpec];
        saved_seed_ = math2_randomseed;
        FlightWorld_Clear();
        std::memset(fg_array, 0, sizeof(fg_array));
        std::memset(fgstatus, 0, sizeof(fgstatus));
        std::memset(&spec_data[kSpec], 0, sizeof(VekSpec));
        pai_resetplans();
    }
    void TearDown() override
    {
        FlightWorld_Clear();
        std::memset(fg_array, 0, sizeof(fg_array));
        std::memset(fgstatus, 0, sizeof(fgstatus));
        spec_data[kSpec] = saved_spec_;
        math2_randomseed = saved_seed_;
        // Leaves no selected craft behind, so a test that forgets context() does not quietly work
        // on this one.
        craftptr = nullptr;
    }
    // Writes only the fields listed here. Calling it again for the same slot, as the loops below
    // do, keeps everything else from the previous round, such as stage, hits or position, so a
    // test has to reset those itself.
    static VekCraft& craft(uint16_t slot, uint8_t genus = 1, uint8_t group = 1)
    {
        VekObject& o = objects[slot];
        o.species = 3;
        o.identity = (uint16_t)(slot + 1);
        o.genus = genus;
        o.flight_group = group;
        o.pitch = 0x4000;
        o.matrixdirty = 1;
        o.dirdirty = 1;
        VekCraft& c = crafts[slot];
        c.spec = kSpec;
        c.leader = 255;
        c.work_pitch = 0x4000;
        c.systems = 0x60;
        c.partner = 0xFFFF;
        c.spin_decay = 0xFFFF;
        c.threat = 255;
        // Setting 2 is the neutral one: with all three at 2 the craft can use exactly its top
        // speed.
        c.shield_recharge = c.laser_recharge = c.beam_recharge = 2;
        return c;
    }
    // Call this after the craft has been set up, as it prepares the ai variables from the slot's
    // present data.
    static void context(uint16_t slot)
    {
        craftptr = &crafts[slot];
        pai_setupcraftaivars(slot);
    }
    VekSpec saved_spec_{};
    uint16_t saved_seed_ = 0;
};

// An error of at most 768 in either direction sets the heading at once and leaves mode 3; a larger
// one only starts a turn in mode 2. The difference has to be taken in 16 bits: 0xFE00 - 0x0100 =
// 0xFD00, which is -768 and so still snaps across north.
TEST_F(PaimanTest, HeadingErrorsUpTo768SnapLargerOnesTurn)
{
    struct Case {
        uint16_t heading, want, mode, heading_after;
    } cases[] = {
        {0x1000, 0x1000 + 768, 3, 0x1000 + 768},
        {0x1000, 0x1000 + 769, 2, 0x1000},
        {0x1000, 0x1000 - 768, 3, 0x1000 - 768},
        {0x1000, 0x1000 - 769, 2, 0x1000},
        {0x0100, 0xFE00, 3, 0xFE00},  // through north
    };
    for (const Case& k : cases) {
        craft(2);
        objects[2].heading = k.heading;
        // craft() sets this flag, so it is cleared to show that a snapped heading raises it again.
        objects[2].dirdirty = 0;
        context(2);
        paiman_setturn(k.want, 0x1234);
        EXPECT_EQ(crafts[2].heading_channel.mode, k.mode) << k.want;
        EXPECT_EQ(objects[2].heading, k.heading_after) << k.want;
        EXPECT_EQ(crafts[2].heading_channel.target, k.want);
        if (k.mode == 2) {
            EXPECT_EQ(crafts[2].heading_channel.rate_fraction, 0x1234);
            EXPECT_EQ(crafts[2].heading_channel.rate, 0);  // the craft's own rate stays
        } else {
            EXPECT_EQ(objects[2].dirdirty, 1);
        }
    }
}

// A craft that a maneuver aims at a point off its nose turns toward it: the maneuver scales
// the channel through its rate fraction, the craft's own rate stays, and the dynamics turn
// it by rate / frame rate x fraction a frame until the next re-aim is within 768.
class PaimanSteeringTest : public PaimanTest {
protected:
    void SetUp() override
    {
        PaimanTest::SetUp();
        saved_rate_ = framerate;
        saved_ticks_ = frameticks;
        VekFlightTimingState_Reset();
        spec_data[kSpec].bank_factor = 0x3000;
        VekCraft& c = craft(2);
        // Half the proficiency plus 0x4000: 0x6000 + 0x4000 = 0xA000, or 0.625 as a fraction of
        // 0x10000.
        c.proficiency = 0xC000;  // course rate 0xA000
        c.top_speed = 0;
        c.boost = 0xFFFF;
        // As creation leaves them: the craft-data rates, both fractions whole.
        c.pitch_channel.rate = 0x2000;
        c.roll_channel.rate = 0x4000;
        c.heading_channel.rate = 0x2000;
        for (VekTurnChannel* ch : {&c.pitch_channel, &c.roll_channel, &c.heading_channel}) {
            ch->rate_fraction = 0xFFFF;
            ch->turn_fraction = 0xFFFF;
        }
        objects[2].family = 0;
        objects[2].companion = &c;
        // East of the craft (it faces north, heading 0) and as high again as it is far.
        c.target_point[0] = 0x10000;
        c.target_point[2] = 0x10000;
        context(2);
    }
    void TearDown() override
    {
        // Done for every steering test, although only the high-rate one begins a session, so that
        // its timing cannot leak into the next test.
        VekFlightTiming_EndSession();
        VekFlightTimingState_Reset();
        framerate = saved_rate_;
        frameticks = saved_ticks_;
        PaimanTest::TearDown();
    }
    uint16_t saved_rate_ = 0;
    uint16_t saved_ticks_ = 0;
};

TEST_F(PaimanSteeringTest, ACraftAimedOffItsNoseTurnsTowardItEveryFrame)
{
    framerate = 59;
    frameticks = 4;
    VekCraft& c = crafts[2];
    VekObject& o = objects[2];
    paiman_setflighttotarget(0, 1);
    ASSERT_EQ(c.heading_channel.mode, 2);
    EXPECT_EQ(c.heading_channel.target, 0x4000);
    EXPECT_EQ(c.heading_channel.rate_fraction, 0xA000);
    EXPECT_EQ(c.heading_channel.rate, 0x2000);
    // The point is as high as it is far, 45 degrees or 0x2000 above the horizon. Pitch is 0x4000
    // when level and falls as the nose rises, hence 0x4000 - 0x2000.
    EXPECT_EQ(c.pitch_channel.target, 0x2000);
    EXPECT_EQ(c.pitch_channel.mode, 1);
    // The course rate scales the heading channel only; pitch keeps its whole fraction and so moves
    // faster than the heading.
    EXPECT_EQ(c.pitch_channel.rate_fraction, 0xFFFF);
    EXPECT_EQ(o.heading, 0);

    // 8192 / 59 = 138 a frame; heading at 0xA000 of it: 86; the bank 0x3000 of 86: 16,
    // against the turn. The nose comes up by the whole 138.
    dynamix_planedynamics();
    EXPECT_EQ(o.heading, 86);
    EXPECT_EQ(o.roll, (uint16_t)-16);
    EXPECT_EQ(c.work_pitch, 0x4000 - 138);
    EXPECT_EQ(o.pitch, 0x4000 - 138);
    EXPECT_EQ(o.dirdirty, 1);

    // 180 frames more: 15566, 818 short. A re-aim then still turns.
    for (int i = 0; i < 180; ++i) dynamix_planedynamics();
    EXPECT_EQ(o.heading, 181 * 86);
    EXPECT_EQ(o.roll, (uint16_t)(-16 * 181));
    c.target_point[2] = 0;  // level now: only the heading is left to aim
    c.work_pitch = 0x4000;
    paiman_setflighttotarget(0, 1);
    EXPECT_EQ(c.heading_channel.mode, 2);
    EXPECT_EQ(o.heading, 181 * 86);

    // One frame more: 732 short, within 768: the re-aim takes the heading at once.
    dynamix_planedynamics();
    EXPECT_EQ(o.heading, 182 * 86);
    paiman_setflighttotarget(0, 1);
    EXPECT_EQ(c.heading_channel.mode, 3);
    EXPECT_EQ(o.heading, 0x4000);
    // Taken after the snap, so the next frame shows whether a channel in mode 3 still banks the
    // craft.
    const uint16_t roll = o.roll;
    dynamix_planedynamics();  // reached: no turn and no bank
    EXPECT_EQ(o.heading, 0x4000);
    EXPECT_EQ(o.roll, roll);
}

TEST_F(PaimanSteeringTest, WithoutAReaimTheChannelEndsOnTheTargetByItself)
{
    framerate = 59;
    paiman_setflighttotarget(0, 1);
    VekCraft& c = crafts[2];
    VekObject& o = objects[2];
    // 16384 / 86: 190 whole steps reach 16340, then 44 remain, no more than a step.
    for (int i = 0; i < 190; ++i) dynamix_planedynamics();
    EXPECT_EQ(o.heading, 16340);
    EXPECT_EQ(c.heading_channel.mode, 2);
    const uint16_t roll = o.roll;
    // A whole step would overshoot to 16340 + 86 = 16426; the dynamics take the remaining 44
    // instead, switch to mode 3 and add no bank.
    dynamix_planedynamics();
    EXPECT_EQ(o.heading, 0x4000);
    EXPECT_EQ(c.heading_channel.mode, 3);
    EXPECT_EQ(o.roll, roll);
}

TEST_F(PaimanSteeringTest, AtTheHighRateASecondOfTurningIsTheRateTimesTheFraction)
{
    VekFlightProfile p = FlightTime_Profile(0, 2);
    VekFlightTiming_BeginSession(&p);
    // Stops the test if the session did not switch the rate, as the numbers below hold only for
    // the high-rate path.
    ASSERT_TRUE(VekFlightTiming_IsHighRate());
    frameticks = 4;
    paiman_setflighttotarget(0, 1);
    // 4 ticks of 8192 x 0xA000 / 0x10000 a second: 86.78, the rest carried.
    dynamix_planedynamics();
    EXPECT_EQ(objects[2].heading, 86);
    dynamix_planedynamics();
    EXPECT_EQ(objects[2].heading, 173);
    // Two frames have already run, so this makes 59 frames of 4 ticks, one second of 236. Dropping
    // the remainder each frame would end at 59 x 86 = 5074 instead of 5120.
    for (int i = 2; i < 59; ++i) dynamix_planedynamics();
    EXPECT_EQ(objects[2].heading, 5120);  // 236 ticks: 8192 x 0.625 exactly
    EXPECT_EQ(crafts[2].heading_channel.mode, 2);
}

// The odd proficiency shows that the division truncates: 0xC001 gives 0xA000, 0xE000 and 0x5800.
// The OR in the last two acts as an addition, because a halved 16-bit value stays below 0x8000 and
// an eighth below 0x2000.
TEST_F(PaimanTest, Rates)
{
    VekCraft& c = craft(2);
    c.proficiency = 0xC001;
    context(2);
    EXPECT_EQ(paiman_courserate(), 0xC001 / 2 + 0x4000);
    EXPECT_EQ(paiman_evasiverate(), (0xC001 / 2) | 0x8000);
    EXPECT_EQ(paiman_formationrate(), (0xC001 / 8) | 0x4000);
}

// Power is the wanted speed as a share of the speed that the energy settings allow. Each step of
// recharge below 2 adds an eighth of the top speed and each step above takes one away: shield 4
// leaves 75 of 100, so asking for 75 already needs full power.
TEST_F(PaimanTest, SpeedToPowerFollowsTheEnergySettings)
{
    struct Case {
        uint8_t shield, laser, beam;
        uint16_t speed, power;
    } cases[] = {
        {2, 2, 2, 50, math2_percentage(50, 100)},
        {2, 2, 2, 100, 0xFFFF},
        {1, 2, 2, 100, math2_percentage(100, 113)},  // an eighth more
        {4, 2, 2, 60, math2_percentage(60, 75)},     // two eighths less
        {4, 2, 2, 75, 0xFFFF},
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(2);
        c.top_speed = 100;
        c.shield_recharge = k.shield;
        c.laser_recharge = k.laser;
        c.beam_recharge = k.beam;
        context(2);
        paiman_setspeed(2, k.speed);
        EXPECT_EQ(c.throttle, k.power) << (int)k.shield << " " << k.speed;
    }
}

// Entry 11 is the last one. Byte 12 falls back to entry 0, which holds 0, instead of reading
// beyond the table.
TEST_F(PaimanTest, OrderThrottleBytePastTheTableUsesEntryZero)
{
    craft(2);
    context(2);
    fg_array[1].orders[0].throttle = 11;
    EXPECT_EQ(paiman_orderpower(), 62464);
    fg_array[1].orders[0].throttle = 12;
    EXPECT_EQ(paiman_orderpower(), 0);
    fg_array[1].orders[0].throttle = 5;
    EXPECT_EQ(paiman_orderpower(), 32768);
}

// Close to its target the attacker breaks off at full power for a random number of whole seconds:
// 2 to 5 for genus 0 and 1, 20 to 27 for genus 3 and 5. Several seeds are tried because the wait
// is drawn from math2_randomseed.
TEST_F(PaimanTest, AttackBreaksOffForAFewSecondsAfterAFighterAndLongerAfterABigTarget)
{
    for (uint8_t genus : {0, 1, 3, 5}) {
        for (uint16_t seed : {(uint16_t)0x2357, (uint16_t)0x1111, (uint16_t)0xBEEF, (uint16_t)0x0001}) {
            VekCraft& c = craft(2);
            craft(9, genus, 3);
            objects[9].pos[1] = 1000;  // well inside every break-off distance
            c.target = 9;
            c.maneuver = 12;
            // Left at 1 by the previous round, so it has to be reset for the break-off to be
            // decided anew.
            c.maneuver_stage = 0;
            context(2);
            math2_randomseed = seed;
            EXPECT_EQ(_manvrfunctionptrs[12](), 0);
            EXPECT_EQ(c.maneuver_stage, 1);
            int32_t lo = genus >= 3 ? 20 * 236 : 2 * 236;
            int32_t hi = genus >= 3 ? 27 * 236 : 5 * 236;
            EXPECT_GE(+c.wait_timer, lo) << (int)genus << " " << seed;
            EXPECT_LE(+c.wait_timer, hi) << (int)genus << " " << seed;
            EXPECT_EQ(+c.wait_timer % 236, 0);
            EXPECT_EQ(c.throttle, 0xFFFF);
            // One tick left still continues the maneuver; only zero ends it with 1.
            c.wait_timer = 1;
            EXPECT_EQ(_manvrfunctionptrs[12](), 0);
            c.wait_timer = 0;
            EXPECT_EQ(_manvrfunctionptrs[12](), 1);
        }
    }
}

// Two separate conditions end the run: coming closer than 5120, or taking as many hits as the spec
// tolerates. The last step puts the target 100000 away so that only the third hit can be the
// cause.
TEST_F(PaimanTest, AttackRunContinuesFarAwayUntilTheHitToleranceIsReached)
{
    spec_data[kSpec].hit_tolerance = 3;
    VekCraft& c = craft(2);
    craft(9, 1, 3);
    objects[9].pos[1] = 5120;
    c.target = 9;
    c.maneuver = 23;
    context(2);
    EXPECT_EQ(_manvrfunctionptrs[23](), 0);
    EXPECT_EQ(c.maneuver_stage, 0);
    EXPECT_EQ(c.throttle, 0xC000);
    objects[9].pos[1] = 5119;
    _manvrfunctionptrs[23]();
    EXPECT_EQ(c.maneuver_stage, 1);
    c.maneuver_stage = 0;
    objects[9].pos[1] = 100000;
    c.hits_taken = 3;
    _manvrfunctionptrs[23]();
    EXPECT_EQ(c.maneuver_stage, 1);
}

// Up to and including 0x10000 the follower copies its leader's throttle; one unit more and it
// heads for the leader at full power with no sideways push.
TEST_F(PaimanTest, FollowerAtExactly0x10000KeepsFormation)
{
    for (int32_t d : {0x10000, 0x10001}) {
        VekCraft& l = craft(0);
        VekCraft& f = craft(3);
        f.leader = 0;
        f.member = 1;
        l.throttle = 0x7777;
        objects[0].pos[1] = 0;
        objects[3].pos[1] = -d;
        context(3);
        _manvrfunctionptrs[10]();
        if (d == 0x10000) {
            EXPECT_EQ(f.throttle, 0x7777);  // copies the leader
            EXPECT_EQ(+f.target_point[1], 0);
        } else {
            EXPECT_EQ(f.throttle, 0xFFFF);
            EXPECT_EQ(+f.target_point[1], 0);
            EXPECT_EQ(+f.push[0], 0);
            EXPECT_EQ(+f.push[1], 0);
        }
    }
}

// Spacing 0 uses a multiple of 1 plus half of each extent, with the half truncated first: -101 -
// 50 = -151 sideways and -31 - 15 = -46 forward. Spacing 1 just doubles, giving -202 and -62.
// Leader and follower share a position, so push equals the slot offset itself.
TEST_F(PaimanTest, FormationSlotWithSpacingZeroAddsHalfOfEachSpacingWord)
{
    spec_data[kSpec].extents[0] = 101;
    spec_data[kSpec].extents[1] = 51;
    spec_data[kSpec].extents[2] = 31;
    for (uint8_t spacing : {0, 1}) {
        VekCraft& l = craft(0);
        VekCraft& f = craft(3);
        l.formation_spacing = spacing;
        f.leader = 0;
        f.member = 2;  // x -1, y -1 in formation 0
        context(3);
        // The leader faces +y: its right axis is +x, forward +y.
        paiman_calcformation();
        int32_t m = spacing + 1;
        int32_t x = -1 * m * 101 + (spacing == 0 ? -(101 / 2) : 0);
        int32_t fwd = _formposy[2] * m * 31 + (spacing == 0 ? _formposy[2] * (31 / 2) : 0);
        EXPECT_NEAR(+f.push[0], x, 1) << (int)spacing;
        EXPECT_NEAR(+f.push[1], fwd, 1) << (int)spacing;
    }
}

// The limit itself is outside: genus 4 switches at 8191 but not at 8192, the other genus at 4095
// but not at 4096.
TEST_F(PaimanTest, CruiseSwitchesWaypointsWithin8192ForGenus4Else4096)
{
    for (uint8_t genus : {4, 1}) {
        for (int32_t d : {4095, 4096, 8191, 8192}) {
            VekCraft& c = craft(2, genus);
            fg_array[1].waypoint_enabled[5] = 1;
            c.waypoint = 4;
            c.target_point[1] = d;
            c.maneuver_timer = 10;
            context(2);
            _manvrfunctionptrs[6]();
            int32_t near = genus == 4 ? 8192 : 4096;
            EXPECT_EQ(c.waypoint, d < near ? 5 : 4) << (int)genus << " " << d;
        }
    }
}

// Waypoint 6 is not enabled, so the route ends at 5 and wraps to 4, which counts a lap under base
// plan 3. The second wrap, under plan 7, leaves the count at 1.
TEST_F(PaimanTest, WaypointLapsCountOnlyForPatrolPlans)
{
    VekCraft& c = craft(2);
    fg_array[1].waypoint_enabled[5] = 1;
    c.waypoint = 5;
    c.base_plan = 3;
    context(2);
    paiman_gonextwaypoint();
    EXPECT_EQ(c.waypoint, 4);
    // Waypoint handles carry 0x8000 above the index, so waypoint 4 becomes 0x8004.
    EXPECT_EQ(c.target, 0x8004);
    EXPECT_EQ(c.order_progress[0], 1);
    c.waypoint = 11;
    fg_array[1].waypoint_enabled[12] = 1;
    c.base_plan = 7;
    paiman_gonextwaypoint();
    EXPECT_EQ(c.waypoint, 4);  // 12 is past the route
    EXPECT_EQ(c.order_progress[0], 1);
}

// The grid has 27 places, 0 to 26; bytes 27 and 200 fall back to place 0.
TEST_F(PaimanTest, EscortPlaceByteBeyondTheGridUsesTheFirstPlace)
{
    for (uint8_t place : {0, 26, 27, 200}) {
        VekCraft& m = craft(0, 3, 4);
        m.systems = 1;
        VekCraft& e = craft(3);
        e.escorted_group = 4;
        objects[3].pos[1] = -1000;
        fg_array[1].orders[0].params[0] = place;
        context(3);
        _manvrfunctionptrs[17]();
        uint8_t k = place < 27 ? place : 0;
        // M faces +y: side is +x, up +z, forward +y.
        EXPECT_NEAR(+e.push[0], _escortsidepos[k], 2) << (int)place;
        // Push is measured from the escort's own position, and 1000 behind the escorted craft adds
        // 1000 to the forward offset.
        EXPECT_NEAR(+e.push[1], _escortfwdpos[k] + 1000, 2) << (int)place;
        EXPECT_NEAR(+e.push[2], _escortuppos[k], 2) << (int)place;
    }
    // A big escorted craft spreads its grid sixteen times.
    uint16_t size = species_table[3].size;
    species_table[3].size = 3000;
    VekCraft& m = craft(0, 3, 4);
    m.systems = 1;
    VekCraft& e = craft(3);
    e.escorted_group = 4;
    objects[3].pos[1] = 0;
    fg_array[1].orders[0].params[0] = 26;
    context(3);
    _manvrfunctionptrs[17]();
    // Place 26 lies 3072 to the side, so the spread grid puts it at 49152. The tolerance grows
    // sixteenfold with it, from 2 to 32.
    EXPECT_NEAR(+e.push[0], 16 * 3072, 32);
    // The fixture does not save species_table, so the size is put back by hand; the check above is
    // an EXPECT, which lets the test run on to this line even when it fails.
    species_table[3].size = size;
}

// Whatever the last maneuver left behind must not reach the next one. The starting throttle
// depends on the maneuver: 19 begins with no power.
TEST_F(PaimanTest, InitClearsStageHitsAndPush)
{
    VekCraft& c = craft(2);
    c.maneuver = 19;
    c.maneuver_stage = 3;
    c.hits_taken = 2;
    c.push[1] = 77;
    c.throttle = 0x5000;
    context(2);
    paiman_initmaneuver();
    EXPECT_EQ(c.maneuver_stage, 0);
    EXPECT_EQ(c.hits_taken, 0);
    EXPECT_EQ(+c.push[1], 0);
    EXPECT_EQ(c.throttle, 0);
}

}  // namespace

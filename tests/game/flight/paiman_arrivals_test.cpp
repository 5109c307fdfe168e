/*
 * Checks the two ways a craft enters the mission: the hangar launch (plan 50, maneuver 26) and the
 * arrival from hyperspace (plan 52, maneuver 22). A maneuver is first set up by
 * paiman_initmaneuver and then stepped, with its timers set by hand instead of letting time pass.
 * When it ends, it returns 1 and writes the number of the next plan into byte 3 of its own plan
 * script, where the plan update picks it up. Those scripts are global tables shared by all craft,
 * so the fixture saves and restores the two bytes. Times are in ticks, 236 to the second.
 */
#include "game/flight/paiman.h"

#include "game/flight/pai.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kGroup = 2;
constexpr uint8_t kCode = 2;  // a patrol order: plan 3 for a leader, 4 for a follower

class PaimanArrivalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Clear();
        std::memset(fg_array, 0, sizeof(fg_array));
        pai_resetplans();
        saved_hangar_ = pai_defaultplans[50][3];
        saved_hyper_ = pai_defaultplans[52][3];
        fg_array[kGroup].orders[0].code = kCode;
        // Course point 0 of the group, where an arriving leader heads.
        fg_array[kGroup].waypoint_enabled[0] = 1;
        fg_array[kGroup].waypoint_y[0] = -100;  // world y 25600
    }
    void TearDown() override
    {
        pai_defaultplans[50][3] = saved_hangar_;
        pai_defaultplans[52][3] = saved_hyper_;
        FlightWorld_Clear();
        std::memset(fg_array, 0, sizeof(fg_array));
        craftptr = nullptr;
    }
    // A leader of 255 makes the craft a leader; any other value is the slot of the craft it
    // follows. That choice decides between ordersldr and ordersflw for the next plan.
    static VekCraft& craft(uint16_t slot, uint8_t leader, uint8_t plan, uint8_t maneuver)
    {
        VekObject& o = objects[slot];
        o.species = 3;
        o.identity = (uint16_t)(slot + 1);
        o.flight_group = kGroup;
        o.pitch = 0x4000;
        VekCraft& c = crafts[slot];
        c.leader = leader;
        c.plan = plan;
        c.maneuver = maneuver;
        c.ai_period = 236;
        c.work_pitch = 0x4000;
        c.partner = 0xFFFF;
        c.threat = 255;
        return c;
    }
    static void context(uint16_t slot)
    {
        craftptr = &crafts[slot];
        pai_setupcraftaivars(slot);
    }
    uint8_t saved_hangar_ = 0;
    uint8_t saved_hyper_ = 0;
};

TEST_F(PaimanArrivalsTest, HangarLaunchWaitsTenSecondsThenPointsItsScriptAtTheFirstOrder)
{
    struct Case {
        uint8_t leader, code, next;
    } cases[] = {
        {255, kCode, ordersldr[kCode]},
        {1, kCode, ordersflw[kCode]},
        {255, 33, 0},  // a code past the table: the craft stays on plan 50
    };
    for (const Case& k : cases) {
        fg_array[kGroup].orders[0].code = k.code;
        // 77 is a marker: as long as it stands, the maneuver has not touched the script.
        pai_defaultplans[50][3] = 77;
        VekCraft& c = craft(3, k.leader, 50, 26);
        c.formation_spacing = 0;
        context(3);
        paiman_initmaneuver();
        // 10 s at 236 ticks. The unary plus turns the field into a temporary value, so the macro
        // does not bind a reference to the member itself.
        EXPECT_EQ(+c.wait_timer, 2360);
        c.wait_timer = 1;
        EXPECT_EQ(paiman_outofhangarmaneuver(), 0);
        EXPECT_EQ(pai_defaultplans[50][3], 77);
        EXPECT_EQ(+c.formation_spacing, 0);
        c.wait_timer = 0;
        EXPECT_EQ(paiman_outofhangarmaneuver(), 1);
        EXPECT_EQ(pai_defaultplans[50][3], k.next) << (int)k.code;
        EXPECT_EQ(+c.formation_spacing, 2);
    }
}

TEST_F(PaimanArrivalsTest, TheEndOfTheLaunchSwitchesTheCraftToItsOrdersPlan)
{
    VekCraft& c = craft(3, 255, 50, 26);
    context(3);
    // pai_initplan starts the script of plan 50 and pai_updatecraftplan later runs the maneuver
    // and follows the rewritten byte, so this case covers the handover that the others see only as
    // a table value.
    pai_initplan(3);
    EXPECT_EQ(+c.maneuver, 26);
    c.wait_timer = 0;
    pai_updatecraftplan();
    EXPECT_EQ(+c.plan, ordersldr[kCode]);
}

TEST_F(PaimanArrivalsTest, ArrivalStartsFastSavesTheAiPeriodAndHeadsForCoursePointZero)
{
    VekCraft& c = craft(3, 255, 52, 22);
    c.ai_period = 118;
    // A leftover stage from an earlier maneuver, there to show that the setup puts it back to 0.
    c.maneuver_stage = 5;
    context(3);
    paiman_initmaneuver();
    EXPECT_EQ(+c.state, 6);
    EXPECT_EQ(+objects[3].speed, 3600);
    EXPECT_EQ(+c.maneuver_stage, 0);
    EXPECT_EQ(+c.maneuver_timer, 236);
    EXPECT_EQ(+c.target, 0x8000);
    EXPECT_EQ(+c.target_point[1], 25600);
    // handled[0] is borrowed to keep the craft's AI period during the arrival, while a shorter
    // period of 59 is in force. The end of the maneuver puts it back.
    EXPECT_EQ(+c.handled[0], 118);
    EXPECT_EQ(+c.ai_period, 59);
    // 11 s at 236 ticks, the longest a leader goes on arriving.
    EXPECT_EQ(+c.wait_timer, 2596);
}

TEST_F(PaimanArrivalsTest, ArrivalSlowsByStagesAndStopsAtStageEight)
{
    // The craft stays at y 0, 25600 from the course point and so beyond 0x4000 (16384). Neither
    // distance nor time ends the maneuver here, and the stages can run out.
    VekCraft& c = craft(3, 255, 52, 22);
    context(3);
    paiman_initmaneuver();
    const uint16_t speeds[] = {3600, 3600, 3600, 3600, 3600, 1800, 1800, 1800, 1800, 1800};
    for (int32_t i = 0; i < 10; ++i) {
        // An expired timer moves the craft one stage on and reloads 236 ticks. The speed drops
        // from 3600 to 1800 on the step from stage 5 to 6, and at stage 8 the timer still reloads
        // but the stage stands still.
        c.maneuver_timer = 0;
        EXPECT_EQ(paiman_outofhyperspacemaneuver(), 0);
        EXPECT_EQ(+c.maneuver_stage, i < 8 ? i + 1 : 8) << i;
        EXPECT_EQ(+objects[3].speed, speeds[i]) << i;
        EXPECT_EQ(+c.maneuver_timer, 236);
    }
    c.maneuver_timer = 100;  // between stages the speed is left alone
    objects[3].speed = 1234;
    EXPECT_EQ(paiman_outofhyperspacemaneuver(), 0);
    EXPECT_EQ(+objects[3].speed, 1234);
}

TEST_F(PaimanArrivalsTest, ALeaderArrivesWithin0x4000OrWhenItsTimeIsUp)
{
    struct Case {
        int32_t y;       // own position; course point 0 at 25600
        int32_t wait;
        uint16_t ended;
    } cases[] = {
        {25600 - 0x4000, 5, 0},      // exactly 0x4000 away: still arriving
        {25600 - 0x3FFF, 5, 1},
        {25600 - 0x10000, 0, 1},     // far, but the 11 s are over
    };
    for (const Case& k : cases) {
        pai_defaultplans[52][3] = 77;
        VekCraft& c = craft(3, 255, 52, 22);
        context(3);
        paiman_initmaneuver();
        objects[3].pos[1] = k.y;
        c.wait_timer = k.wait;
        EXPECT_EQ(paiman_outofhyperspacemaneuver(), k.ended) << k.y;
        if (k.ended == 0) {
            EXPECT_EQ(+c.state, 6);
            EXPECT_EQ(pai_defaultplans[52][3], 77);
            continue;
        }
        EXPECT_EQ(pai_defaultplans[52][3], ordersldr[kCode]);
        EXPECT_EQ(+c.state, 0);
        EXPECT_EQ(+c.target, 255);
        EXPECT_EQ(+c.ai_period, 236);
        EXPECT_EQ(+objects[3].speed, 250);  // the next plan is above 2
    }
}

TEST_F(PaimanArrivalsTest, AFollowerArrivesOnceItsLeaderHasLeftPlan52)
{
    craft(1, 255, 52, 22);
    VekCraft& c = craft(3, 1, 52, 22);
    context(3);
    paiman_initmaneuver();
    c.wait_timer = 0;  // a follower does not look at its own clock
    EXPECT_EQ(paiman_outofhyperspacemaneuver(), 0);
    EXPECT_EQ(+c.state, 6);
    // The leader's change of plan is the follower's only signal: its own expired clock did nothing
    // above. It then goes to the follower's plan for the order, not to the leader's.
    crafts[1].plan = ordersldr[kCode];
    EXPECT_EQ(paiman_outofhyperspacemaneuver(), 1);
    EXPECT_EQ(pai_defaultplans[52][3], ordersflw[kCode]);
    EXPECT_EQ(+c.state, 0);
}

TEST_F(PaimanArrivalsTest, ArrivingIntoAPlanOfTwoOrLessStops)
{
    fg_array[kGroup].orders[0].code = 40;  // past the table: plan 0
    VekCraft& c = craft(3, 255, 52, 22);
    context(3);
    paiman_initmaneuver();
    // Ends the arrival by time. The next plan is 0, so the craft is left with speed 0 rather than
    // the 250 given for plans above 2.
    c.wait_timer = 0;
    EXPECT_EQ(paiman_outofhyperspacemaneuver(), 1);
    EXPECT_EQ(pai_defaultplans[52][3], 0);
    EXPECT_EQ(+objects[3].speed, 0);
}

}  // namespace

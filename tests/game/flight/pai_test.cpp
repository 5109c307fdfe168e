/*
 * Checks the plan interpreter and the target tests that craft AI is built on. A plan is a byte
 * script: a target selector, a maneuver, then pairs of an order number and a next plan, ended by
 * 0. pai_setupcraftaivars loads the shared context ai for one craft, and pai_updatecraftplan then
 * runs the orders in turn through ordersfunctionptrs until one that fires leads to another plan.
 * The tests put recording orders and short scripts into those global tables, and set craftptr
 * themselves when they call the steps directly. The boarding tests add a search for the nearest
 * craft or static that can be boarded.
 */
#include "game/flight/pai.h"

#include "game/flight/create.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The order numbers in the sequence they ran, which shows where a scan stopped.
std::vector<int> s_ran;
// What each fake order returns, by order number; nonzero means that it fired.
uint16_t s_fire[PAI_ORDERS];
uint8_t s_rewrite_to;
uint8_t s_resume_to;

// Stands in for an order. Orders 5 and 6 can also change what the interpreter reads after they
// return: the next-plan byte under ai.cursor, or the plan to resume.
uint16_t fake_order(int n)
{
    s_ran.push_back(n);
    if (n == 5 && s_rewrite_to != 0) {
        *ai.cursor = s_rewrite_to;  // the next-plan byte of this order
    }
    if (n == 6) {
        ai.resume_plan = s_resume_to;
    }
    return s_fire[n];
}
// The table holds functions without arguments, so each order number needs a function of its own to
// know which one it is.
template <int N> uint16_t order_n(void) { return fake_order(N); }

uint16_t s_inits;
uint16_t count_init(void)
{
    s_inits++;
    return 0;
}

class PaiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Clear();
        std::memset(fg_array, 0, sizeof(fg_array));
        std::memset(fgstatus, 0, sizeof(fgstatus));
        // Fills planptrs with the flight's own plans, so it has to come before the test scripts
        // are put in.
        pai_resetplans();
        s_ran.clear();
        std::memset(s_fire, 0, sizeof s_fire);
        s_rewrite_to = 0;
        s_resume_to = 0;
        s_inits = 0;
        ordersfunctionptrs[2] = order_n<2>;
        ordersfunctionptrs[3] = order_n<3>;
        ordersfunctionptrs[4] = order_n<4>;
        ordersfunctionptrs[5] = order_n<5>;
        ordersfunctionptrs[6] = order_n<6>;
        initmanvrfunctionptrs[9] = count_init;
        // Plan 1: orders 2 (no switch), 3 -> 7, 4; plan 2: order 5 -> 8; plan 3: 6 -> resume.
        std::memcpy(script1_, (const uint8_t[]){255, 9, 2, 0, 3, 7, 4, 0, 0}, 9);
        std::memcpy(script2_, (const uint8_t[]){255, 255, 5, 8, 0}, 5);
        std::memcpy(script3_, (const uint8_t[]){255, 255, 6, 65, 0}, 5);
        planptrs[1] = script1_;
        planptrs[2] = script2_;
        planptrs[3] = script3_;
        // Plans that are only switched to have a script without orders, so nothing more can run
        // after the switch.
        planptrs[7] = script_end_;
        planptrs[8] = script_end_;
        planptrs[9] = script_end_;
        planptrs[12] = script_end_;
    }
    void TearDown() override
    {
        // planptrs points at arrays inside this fixture, so the entries must be replaced before
        // the fixture goes away.
        pai_resetplans();
        FlightWorld_Clear();
        std::memset(fg_array, 0, sizeof(fg_array));
        std::memset(fgstatus, 0, sizeof(fgstatus));
        craftptr = nullptr;
    }
    // Fills the object and its craft in the same slot. The flight group is always 1 here, so
    // helpers that need another group set it after this call.
    static VekCraft& craft(uint16_t slot, uint8_t plan, int16_t period = 59)
    {
        VekObject& o = objects[slot];
        o.species = 3;
        o.identity = (uint16_t)(100 + slot);
        o.flight_group = 1;
        VekCraft& c = crafts[slot];
        c.leader = 255;
        c.plan = plan;
        c.ai_period = period;
        c.target = 0xFFFF;
        return c;
    }
    uint8_t script1_[9]{};
    uint8_t script2_[5]{};
    uint8_t script3_[5]{};
    uint8_t script_end_[3] = {255, 255, 0};
};

// Order 2 fires but names plan 0, which means no switch, so the scan goes on to 3 and 4. Once
// order 3 fires with plan 7, order 4 must not run, since it belongs to the plan just left.
TEST_F(PaiTest, NextPlanZeroKeepsScanningAndAFiringOrderSwitches)
{
    VekCraft& c = craft(4, 1);
    s_fire[2] = 1;
    craftptr = &c;
    pai_setupcraftaivars(4);
    pai_updatecraftplan();
    EXPECT_EQ(s_ran, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(c.plan, 1);

    s_ran.clear();
    s_fire[3] = 1;
    c.ai_countdown = 0;
    pai_setupcraftaivars(4);
    pai_updatecraftplan();
    EXPECT_EQ(s_ran, (std::vector<int>{2, 3}));  // 4 does not run after the switch
    EXPECT_EQ(c.plan, 7);
    // The countdown was 0 before the call; 59 is the craft's ai_period.
    EXPECT_EQ(c.ai_countdown, 59);
    EXPECT_EQ(c.threat, 255);
}

TEST_F(PaiTest, AnOrderRewritingItsNextPlanByteSwitchesToTheNewValue)
{
    VekCraft& c = craft(4, 2);
    s_fire[5] = 1;
    s_rewrite_to = 9;
    craftptr = &c;
    pai_setupcraftaivars(4);
    pai_updatecraftplan();
    // The script named plan 8 when the scan began. Reaching 9 proves that the byte is read after
    // the order returns, so an order can choose its own successor.
    EXPECT_EQ(c.plan, 9);
    EXPECT_EQ(script2_[3], 9);
}

// A next plan of 65 means the plan held in ai.resume_plan, not plan 65 of the table. With nothing
// to resume the value is 0, and the craft ends up in plan 0.
TEST_F(PaiTest, NextPlan65ResumesAndFallsBackToZero)
{
    for (uint8_t resume : {12, 0}) {
        VekCraft& c = craft(4, 3);
        s_fire[6] = 1;
        s_resume_to = resume;
        craftptr = &c;
        pai_setupcraftaivars(4);
        EXPECT_EQ(ai.resume_plan, 0);
        pai_updatecraftplan();
        EXPECT_EQ(c.plan, resume);
        EXPECT_EQ(ai.resume_plan, 0);  // the new context clears it
    }
}

TEST_F(PaiTest, CadenceKeepsThePhase)
{
    // A craft is due when its countdown is 0 or below, and the period is added, not assigned: -5 +
    // 59 = 54, so being 5 ticks late does not shift later turns. States 3 and 4 and family 1 are
    // passed over with their countdown untouched.
    struct Case {
        int16_t countdown;
        uint8_t state, family;
        bool runs;
        int16_t after;
    } cases[] = {
        {-5, 0, 0, true, 54}, {0, 0, 0, true, 59}, {1, 0, 0, false, 1},
        {-5, 3, 0, false, -5}, {-5, 4, 0, false, -5}, {-5, 1, 0, true, 54}, {-5, 0, 1, false, -5},
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(6, 1);
        c.state = k.state;
        c.ai_countdown = k.countdown;
        objects[6].family = k.family;
        s_ran.clear();
        pai_updateplaneai();
        EXPECT_EQ(!s_ran.empty(), k.runs) << k.countdown << " " << (int)k.state;
        EXPECT_EQ(c.ai_countdown, k.after) << k.countdown << " " << (int)k.state;
    }
}

// Both entry points replace a number past the table with 0, because either could otherwise index
// planptrs out of bounds. Plan 69 is the first number past the end.
TEST_F(PaiTest, PlanNumbersPastTheTableBecomeNullplan)
{
    VekCraft& c = craft(4, 70);
    craftptr = &c;
    pai_setupcraftaivars(4);
    EXPECT_EQ(c.plan, 0);
    c.plan = 69;
    pai_initplan(4);
    EXPECT_EQ(c.plan, 0);
    EXPECT_EQ(c.maneuver, 0);
}

TEST_F(PaiTest, PlanStartTakesItsTargetAndManeuver)
{
    fg_array[1].waypoint_x[12] = 5;
    fg_array[1].waypoint_x[13] = 6;
    fg_array[1].waypoint_x[2] = 7;
    fg_array[1].waypoint_x[0] = 1;
    fgstatus[1].waypoint = 0x8000;
    // Waypoint n is written as the target 0x8000 + n, and its position is scaled by 256. Selector
    // 253 takes waypoint 12 if it is enabled and otherwise waypoint 0, even when 13 is enabled.
    // Selector 254 takes 13, 252 takes the craft's own waypoint, here 2, and 249 takes 12 without
    // needing it enabled.
    struct Case {
        uint8_t selector, enabled12, enabled13, enabled2;
        uint16_t target;
        int32_t x;
    } cases[] = {
        {253, 1, 0, 0, 0x800C, 5 * 256}, {253, 0, 1, 1, 0x8000, 256}, {254, 0, 1, 0, 0x800D, 6 * 256},
        {249, 0, 0, 0, 0x800C, 5 * 256}, {252, 1, 1, 1, 0x8002, 7 * 256}, {128, 0, 0, 0, 0x8000, 256},
    };
    uint8_t script[] = {0, 9, 0};
    planptrs[1] = script;
    for (const Case& k : cases) {
        VekCraft& c = craft(4, 1);
        c.waypoint = 2;
        c.maneuver_timer = 40;
        c.threat = 3;
        script[0] = k.selector;
        fg_array[1].waypoint_enabled[12] = k.enabled12;
        fg_array[1].waypoint_enabled[13] = k.enabled13;
        fg_array[1].waypoint_enabled[2] = k.enabled2;
        craftptr = &c;
        pai_setupcraftaivars(4);
        pai_initplan(4);
        EXPECT_EQ(c.target, k.target) << (int)k.selector;
        EXPECT_EQ(+c.target_point[0], k.x) << (int)k.selector;
        EXPECT_EQ(c.maneuver, 9);
        EXPECT_EQ(c.maneuver_timer, 0);
        EXPECT_EQ(c.threat, 255);
    }
    // One call for each of the six cases, so starting a plan runs the maneuver's init function
    // exactly once.
    EXPECT_EQ(s_inits, 6);
}

TEST_F(PaiTest, CombatAreaByProficiencyClass)
{
    // The top two bits of the proficiency decide the range: below 0x8000, below 0xC000, and the
    // rest. The target lies on one axis, so the rough distance is exact and the limit can be
    // tested to the unit; the range itself is already outside.
    struct Case {
        uint16_t proficiency;
        int32_t range;
    } cases[] = {{0x7FFF, 655360}, {0x8000, 737280}, {0xBFFF, 737280}, {0xC000, 819200}};
    for (const Case& k : cases) {
        VekCraft& c = craft(0, 0);
        c.proficiency = k.proficiency;
        objects[9].species = 3;
        objects[9].pos[1] = k.range - 1;
        craftptr = &c;
        pai_setupcraftaivars(0);
        EXPECT_EQ(pai_checkcombatarea(9), 1) << k.proficiency;
        EXPECT_EQ(roughdistance, k.range - 1);
        objects[9].pos[1] = k.range;
        EXPECT_EQ(pai_checkcombatarea(9), 0) << k.proficiency;
        // Wide: a third more.
        int32_t wide = k.range + (int32_t)(((k.range / 256) * 0x5555 + 0x7FFF) / 0xFFFF) * 256;
        objects[9].pos[1] = wide - 1;
        EXPECT_EQ(pai_checktargetforattack(0, 9, 1), 1) << k.proficiency;
        objects[9].pos[1] = wide;
        EXPECT_EQ(pai_checktargetforattack(0, 9, 1), 0) << k.proficiency;
    }
    EXPECT_EQ(pai_checkcombatarea(VekHandle_Static(64)), 0);
}

// The longer leg plus half the shorter, first for x and y and then with z: 100, 0, 300 gives 300 +
// 100 / 2 = 350. Halving drops the fraction, so 3, 0, 1 stays 3.
TEST_F(PaiTest, RoughDistance)
{
    EXPECT_EQ(pai_roughdistance(100, 50, 0), 125);
    EXPECT_EQ(pai_roughdistance(50, 100, 0), 125);
    EXPECT_EQ(pai_roughdistance(-100, 100, 0), 150);   // equal legs: a/2 + b
    EXPECT_EQ(pai_roughdistance(100, 0, 300), 350);
    EXPECT_EQ(pai_roughdistance(3, 0, 1), 3);
}

// Damage equal to the hull strength still passes and one more does not. The player's craft is
// exempt from that rule, but not from the one about maneuver 21 in stage 1. Handles of empty slots
// and those naming nothing answer 0.
TEST_F(PaiTest, WorthyTargets)
{
    VekCraft& c = craft(2, 0);
    c.hull_strength = 100;
    c.damage = 100;
    EXPECT_EQ(pai_worthytarget(2), 1);
    c.damage = 101;
    EXPECT_EQ(pai_worthytarget(2), 0);
    pstate.slot = 2;
    EXPECT_EQ(pai_worthytarget(2), 1);
    c.maneuver = 21;
    c.maneuver_stage = 1;
    EXPECT_EQ(pai_worthytarget(2), 0);
    objects[40].species = 137;
    EXPECT_EQ(pai_worthytarget(40), 1);
    EXPECT_EQ(pai_worthytarget(41), 0);
    EXPECT_EQ(pai_worthytarget(255), 0);
    EXPECT_EQ(pai_worthytarget(0xFFFF), 0);
    staticobjects[3].species = 60;
    EXPECT_EQ(pai_worthytarget(VekHandle_Static(3)), 1);
    EXPECT_EQ(pai_worthytarget(VekHandle_Static(64)), 0);
}

// Adds a flight group 2 to board and a boarding craft in slot 0 at the origin, so a candidate's x
// is also its distance.
class BoardingTest : public PaiTest {
protected:
    void SetUp() override
    {
        PaiTest::SetUp();
        fg_array[2].craft_type = 1;
        fg_array[2].side = 2;
        saved_flags_ = species_table[60].flags;
        species_table[60].flags = 0x02;
        me_ = &craft(0, 0);
        me_->base_plan = 28;
        craftptr = me_;
    }
    void TearDown() override
    {
        species_table[60].flags = saved_flags_;
        PaiTest::TearDown();
    }
    static void candidate(uint16_t slot, int32_t x)
    {
        // craft() puts the object in group 1, so the group is changed only after it. With systems
        // at 0 the candidate is disabled.
        VekCraft& c = craft(slot, 0);
        objects[slot].flight_group = 2;
        objects[slot].side = 2;
        objects[slot].pos[0] = x;
        c.systems = 0;
        c.base_plan = 7;
    }
    static void static_candidate(uint16_t n, int16_t x)
    {
        staticobjects[n].species = 60;
        staticobjects[n].flight_group = 2;
        staticobjects[n].identity = (uint16_t)(500 + n);
        // Static positions are in units of 256, so an x of 4 here is as far away as a craft at
        // 1024.
        staticobjects[n].pos[0] = x;
    }
    int32_t find() { return pai_finddisabledingroup(5, 2, 1, 5, 2); }
    VekCraft* me_ = nullptr;
    uint8_t saved_flags_ = 0;
};

TEST_F(BoardingTest, StrictlyNearerWinsAndTiesKeepTheLowerSlot)
{
    candidate(5, 1024);
    candidate(3, 1024);
    pai_setupcraftaivars(0);
    EXPECT_EQ(find(), 3);
    objects[5].pos[0] = 1023;
    EXPECT_EQ(find(), 5);
    // A static at the best craft's distance does not replace it; a nearer one does.
    static_candidate(0, 4);  // 1024
    EXPECT_EQ(find(), 5);
    // 3 * 256 = 768 is nearer than the craft at 1023, so the static now wins.
    staticobjects[0].pos[0] = 3;
    EXPECT_EQ(find(), VekHandle_Static(0));
}

TEST_F(BoardingTest, ClaimsByOtherBoardersAndTheHandledList)
{
    candidate(3, 1024);
    static_candidate(0, 8);
    VekCraft& other = craft(7, 0);
    other.base_plan = 33;
    other.target = 3;
    pai_setupcraftaivars(0);
    EXPECT_EQ(find(), VekHandle_Static(0));  // plan 33 claims the craft
    other.target = VekHandle_Static(0);
    EXPECT_EQ(find(), 3);                   // but not a static
    other.base_plan = 34;
    // The static is now claimed by plan 34, which shows only after the craft moves out to 4096:
    // the free static at 2048 would be nearer, yet the craft is still chosen.
    EXPECT_EQ(find(), 3);
    objects[3].pos[0] = 4096;
    EXPECT_EQ(find(), 3);
    me_->handled_count = 1;
    // Craft already handled are recognised by identity, not by slot. With the craft handled and
    // the static claimed, nothing is left and the answer is -1.
    me_->handled[0] = objects[3].identity;
    EXPECT_EQ(find(), -1);
}

// For plan 28 a craft with working systems is ready only in maneuver 25. That is not enough for
// plan 31, until the candidate's own base plan changes to 2.
TEST_F(BoardingTest, OnlyCraftReadyToBeBoarded)
{
    candidate(3, 1024);
    crafts[3].systems = 1;
    pai_setupcraftaivars(0);
    EXPECT_EQ(find(), -1);
    crafts[3].maneuver = 25;
    EXPECT_EQ(find(), 3);
    me_->base_plan = 31;
    EXPECT_EQ(find(), -1);  // plans 31 and 32 need a disabled craft
    crafts[3].base_plan = 2;
    EXPECT_EQ(find(), 3);   // not yet flying a mission order
}

TEST_F(PaiTest, ARotationRebuildsADirtyMatrixFirst)
{
    VekObject& o = objects[1];
    o.heading = 0x4000;  // facing +x
    o.pitch = 0x4000;
    // The matrix is still all zeros here, so without the rebuild the rotated vector would be zero
    // as well.
    o.matrixdirty = 1;
    pai_RotateLocalVectorToWorldScratch(&o, 0, 0, 100000);
    EXPECT_EQ(o.matrixdirty, 0);
    EXPECT_NEAR(rotatedx, 100000, 16);  // one is 32767 in 1.15
    EXPECT_NEAR(rotatedy, 0, 8);
    EXPECT_NEAR(rotatedz, 0, 8);
}

// Each plan compares the counter with its own parameter: a count of 2 is short of the 3 that plan
// 3 needs but meets the 2 of plan 30. The byte 0xFF is read as -1, so even a count of 0 completes
// the order. Plan 66 looks at the wait timer instead, and plan 4 does not complete this way.
TEST_F(PaiTest, OrderCompletionByCounters)
{
    VekCraft& c = craft(4, 0);
    craftptr = &c;
    pai_setupcraftaivars(4);
    fg_array[1].orders[1].params[0] = 3;
    fg_array[1].orders[1].params[1] = 2;
    c.order_progress[1] = 2;
    EXPECT_EQ(pai_aicompletioncheck(3, 1), 0);
    EXPECT_EQ(pai_aicompletioncheck(30, 1), 1);
    c.order_progress[1] = 3;
    EXPECT_EQ(pai_aicompletioncheck(56, 1), 1);
    fg_array[1].orders[1].params[0] = 0xFF;  // -1 signed
    c.order_progress[1] = 0;
    EXPECT_EQ(pai_aicompletioncheck(3, 1), 1);
    c.wait_timer = 1;
    EXPECT_EQ(pai_aicompletioncheck(66, 1), 0);
    c.wait_timer = 0;
    EXPECT_EQ(pai_aicompletioncheck(66, 1), 1);
    EXPECT_EQ(pai_aicompletioncheck(4, 1), 0);
}

TEST_F(PaiTest, TheFlightsPlanTableIsWellFormed)
{
    pai_resetplans();
    for (int p = 0; p < PAI_PLANS; p++) {
        const uint8_t* s = planptrs[p];
        ASSERT_NE(s, nullptr);
        // Orders start after the selector and maneuver bytes and come in pairs. The bound of 64
        // ends the walk if a script has no closing 0.
        int i = 2;
        while (s[i] != 0) {
            EXPECT_LT(s[i], PAI_ORDERS) << p;
            uint8_t next = s[i + 1];
            EXPECT_TRUE(next < PAI_PLANS) << p;
            i += 2;
            ASSERT_LT(i, 64) << p;
        }
    }
    // These plan numbers share the same script bytes, so an order that writes through ai.cursor
    // under one of them changes the other too.
    EXPECT_EQ(planptrs[7], planptrs[19]);
    EXPECT_EQ(planptrs[28], planptrs[68]);
    EXPECT_EQ(planptrs[39][0], 253);
    EXPECT_EQ(planptrs[13][1], 27);
    EXPECT_EQ(planptrs[13][2], 1);
    EXPECT_EQ(planptrs[13][3], 7);
}

}  // namespace

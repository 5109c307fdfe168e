/*
 * Builds small flight worlds by hand and runs one AI order check at a time on them, looking at the
 * return value as well as at what the check writes. A test fills the global tables (flight groups,
 * objects, craft, group status), then makes one craft current, and only then calls the order,
 * which takes no craft argument and works on that current craft. The order matters because the AI
 * context holds its own copy of some craft fields, such as the order index, so a test that moves
 * such a field has to make the craft current again. Most boundaries are tested from both sides,
 * with the last value that fires next to the first that doesn't. Setup and teardown both reset the
 * world, since all of this state outlives a single test.
 */
#include "game/flight/paiorder.h"

#include "game/cockpit/msg.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

enum : uint8_t { kSpecies = 3, kSpec = 2 };

// Gives each test six flight groups and one species with a hyperdrive and a hull of 1001. The hull
// is odd on purpose for the boundary tests: half of it is no whole number, so rounding shows.
class PaiOrderTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        pai_resetplans();
        mission_file_header.group_count = 6;
        for (int g = 0; g < 6; ++g) fg_array[g].craft_type = 1;
        species_table[kSpecies].spec = kSpec;
        species_table[kSpecies].flags = 0x03;
        spec_data[kSpec].hyperdrive = 1;
        spec_data[kSpec].hull_strength = 1001;
    }
    void TearDown() override
    {
        // The world is reset here as well as in SetUp, and craftptr is cleared so that no later
        // test can go on working with this test's current craft.
        FlightWorld_Reset();
        pai_resetplans();
        craftptr = nullptr;
    }
    // A craft of `group` at (x, y, z), leading unless `leader` is a slot.
    static VekCraft& craft(uint16_t slot, uint8_t group, int32_t x = 0, int32_t y = 0, int32_t z = 0,
                           uint8_t leader = 255)
    {
        // The slot is filled first and the group, position, leader and hull are set on top of it.
        // Leader 255 stands for "no leader", which makes the craft lead its own group.
        VekCraft& c = FlightCraft_Make(slot, kSpecies, kSpec);
        VekObject& o = objects[slot];
        o.flight_group = group;
        o.pos[0] = x;
        o.pos[1] = y;
        o.pos[2] = z;
        c.leader = leader;
        c.hull_strength = 1001;
        return c;
    }
    // Makes `slot` the current craft with its context.
    static VekCraft& current(uint16_t slot)
    {
        // craftptr has to point at the craft before the context is set up. Later changes to the
        // craft reach the orders directly where they read the craft, but not where they read the
        // copy in ai.
        craftptr = &crafts[slot];
        pai_setupcraftaivars(slot);
        return crafts[slot];
    }
};

TEST_F(PaiOrderTest, AbortConditionsAndTheHullBoundary)
{
    // 0x8000 is half of 0x10000. Using the same fraction function as the flight code keeps the
    // boundary exact whichever way half of 1001 is rounded.
    const uint16_t half = math2_fraction(1001, 0x8000);
    struct Case {
        uint8_t condition;
        uint16_t systems, damage;
        uint8_t attacked;
        // Condition 4 fires at exactly half damage and not one point below. Condition 1 fires once
        // bit 0 of systems is gone (0x3FE) and condition 2 once bit 4 is gone (0x3EF). Condition 5
        // follows the attacked flag. Conditions 0 and 6 stay quiet even at 1000 of 1001 damage,
        // and condition 3 fires here with bit 3 either set or clear.
        uint16_t fires;
    } cases[] = {
        {4, 0x3FF, half, 0, 1},       {4, 0x3FF, (uint16_t)(half - 1), 0, 0}, {1, 0x3FE, 0, 0, 1},
        {1, 0x3FF, 0, 0, 0},          {2, 0x3EF, 0, 0, 1},                     {2, 0x3FF, 0, 0, 0},
        {5, 0x3FF, 0, 1, 1},          {5, 0x3FF, 0, 0, 0},                     {0, 0, 1000, 1, 0},
        {6, 0, 1000, 1, 0},           {3, 0x3F7, 0, 0, 1},                     {3, 0x3FF, 0, 0, 1},
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(4, 1);
        // Genus 1 keeps the fighter rule tested below out of the table. With genus 0 and no
        // shields, the rows with 1000 damage would abort whatever their condition.
        objects[4].genus = 1;
        c.systems = k.systems;
        c.damage = k.damage;
        c.attacked = k.attacked;
        fg_array[1].abort_byte = k.condition;
        current(4);
        EXPECT_EQ(paiorder_abortatkorder(), k.fires) << (int)k.condition << " damage " << k.damage;
        EXPECT_EQ(c.abort, k.fires) << (int)k.condition;
    }
    // A fighter without shields aborts at three quarters of its hull whatever the condition.
    VekCraft& c = craft(4, 1);
    objects[4].genus = 0;
    fg_array[1].abort_byte = 0;
    c.damage = math2_fraction(1001, 0xC000);
    current(4);
    EXPECT_EQ(paiorder_abortatkorder(), 1);
    // One point under three quarters is enough to stay in the fight.
    c.damage--;
    EXPECT_EQ(paiorder_abortatkorder(), 0);
    // The damage goes back to the three quarter mark on the next line, so the single shield point
    // alone prevents the abort.
    c.shield[0] = 1;
    c.damage++;
    EXPECT_EQ(paiorder_abortatkorder(), 0);
    // Genus 5 doesn't abort even with condition 5 set and the craft attacked, a pair that fires in
    // the table above. The abort flag is cleared first because the earlier calls may have left it
    // set.
    objects[4].genus = 5;
    c.abort = 0;
    fg_array[1].abort_byte = 5;
    c.attacked = 1;
    EXPECT_EQ(paiorder_abortatkorder(), 0);
    EXPECT_EQ(c.abort, 0);
}

// The foe sits at the origin and the tested craft 4000 units along y, so heading 0 with pitch
// 0x4000 points straight at it. Angles wrap at 0x10000: heading 0xE001 is 0x1FFF to the other side
// and still counts, 0xE000 is 0x2000 away and doesn't. Pitch is measured from 0x4000, so 0x5FFF is
// 0x1FFF off and 0x6000 is 0x2000 off.
TEST_F(PaiOrderTest, AnAttackerPointsAtTheCraftOnlyBelow0x2000OnBothAngles)
{
    struct Case {
        uint16_t heading, pitch;
        bool threat;
    } cases[] = {
        {0, 0x4000, true},          {0x1FFF, 0x4000, true}, {0x2000, 0x4000, false}, {0xE001, 0x4000, true},
        {0xE000, 0x4000, false},    {0, 0x5FFF, true},      {0, 0x6000, false},      {0, 0x2000, false},
    };
    for (const Case& k : cases) {
        FlightWorld_Reset();
        // The reset inside the loop also drops what SetUp put into the tables, so the species
        // needs its spec back before a craft is made from it.
        species_table[kSpecies].spec = kSpec;
        VekCraft& me = craft(2, 1, 0, 4000, 0);
        me.plan = 3;        // formation leader: plan maneuver 6
        me.maneuver = 6;
        VekCraft& foe = craft(5, 2);
        objects[5].side = 2;
        objects[5].heading = k.heading;
        objects[5].pitch = k.pitch;
        (void)foe;
        current(2);
        EXPECT_EQ(paiorder_underattackorder(), 0);
        // The order returns 0 in every row; its finding is left in threat, as the slot of the
        // attacker or 255 for none.
        EXPECT_EQ(me.threat, k.threat ? 5 : 255) << std::hex << k.heading << " " << k.pitch;
    }
}

// Compares two ways of moving on to a later order. The complete check looks only at the next slot
// and takes any code there but 0. The wait check passes over codes 0 and 2 to the slot behind:
// from index 0 with codes 2, 2, 9 it lands on 2, while the complete check lands on 1. It accepts
// 17 but not 18. Neither moves while the current order's state is 0, nor from the last slot.
TEST_F(PaiOrderTest, OrderSwitchingLooksOnlyWhereItMay)
{
    struct Case {
        uint8_t index, state;
        uint8_t codes[3];
        uint16_t order40, order42;
        uint8_t after42;
    } cases[] = {
        {0, 2, {2, 7, 9}, 1, 1, 1},   {0, 2, {2, 2, 9}, 1, 1, 2},   {0, 0, {2, 2, 2}, 0, 0, 0},
        {1, 2, {7, 2, 9}, 1, 1, 2},   {1, 2, {9, 2, 0}, 0, 0, 1},   {2, 2, {9, 9, 9}, 0, 0, 2},
        {0, 2, {2, 0, 9}, 0, 1, 2},   {1, 2, {2, 2, 18}, 1, 0, 1},  {0, 2, {2, 17, 9}, 1, 1, 1},
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(3, 1);
        for (int j = 0; j < 3; ++j) fg_array[1].orders[j].code = k.codes[j];
        c.order_index = k.index;
        c.order_state[k.index] = k.state;
        current(3);
        EXPECT_EQ(paiorder_waitgootherorder(), k.order42) << (int)k.index << " " << (int)k.codes[1];
        EXPECT_EQ(c.order_index, k.after42) << (int)k.index;
        // The wait check may just have moved the index, so it is put back, and the craft is made
        // current again to refresh the copy in the context before the second check.
        c.order_index = k.index;
        current(3);
        EXPECT_EQ(paiorder_completegootherorder(), k.order40) << (int)k.index << " " << (int)k.codes[1];
        // Rows that expect a switch start at index 0 or 1, so index + 1 stays within the three
        // codes. A switch must update the craft and the context together, and the new plan comes
        // from the leaders' table because this craft has no leader.
        if (k.order40) {
            EXPECT_EQ(c.order_index, k.index + 1);
            EXPECT_EQ(ai.order_index, k.index + 1);
            EXPECT_EQ(c.base_plan, ordersldr[k.codes[k.index + 1]]);
            EXPECT_EQ(ai.resume_plan, ordersldr[k.codes[k.index + 1]]);
        }
        c.order_state[k.index] = 0;
    }
}

TEST_F(PaiOrderTest, ABackSwitchFindsAnEarlierUnfinishedBoardingOrAttack)
{
    // Group 2 holds a disabled craft: a boarding order (code 12) has a target; an attack
    // order (code 7) on group 2 has one too while the craft is within the combat area.
    VekCraft& target = craft(6, 2, 3000, 0, 0);
    target.systems = 0;
    target.base_plan = 42;
    objects[6].side = 2;
    // Both orders get the same target bytes, so within a case only the order code decides which of
    // them has a target.
    for (int j = 0; j < 2; ++j) {
        uint8_t* p = fg_array[1].orders[j].params;
        p[10] = 1, p[11] = 2, p[12] = 1, p[13] = 2, p[14] = 1;
    }
    struct Case {
        uint8_t code0, code1, state0, index;
        uint16_t fires;
        // Row by row: a boarding order in slot 0 pulls the craft back from index 2, but not when
        // its state is 2, meaning finished. An attack in slot 1 pulls it back to 1, and one in
        // slot 0 pulls it back from index 1. At index 0 nothing lies earlier. Code 40 in slot 0 is
        // passed over in favour of the attack behind it, and two orders of code 2 give no reason
        // to go back.
        uint8_t after;
    } cases[] = {
        {12, 2, 0, 2, 1, 0}, {12, 2, 2, 2, 0, 2}, {2, 7, 0, 2, 1, 1},  {7, 2, 0, 1, 1, 0},
        {12, 2, 0, 0, 0, 0}, {40, 7, 0, 2, 1, 1}, {2, 2, 0, 2, 0, 2},
    };
    for (const Case& k : cases) {
        VekCraft& c = craft(1, 1, 0, 0, 0);
        c.base_plan = 3;
        fg_array[1].orders[0].code = k.code0;
        fg_array[1].orders[1].code = k.code1;
        fg_array[1].orders[2].code = 2;
        c.order_state[0] = k.state0;
        c.order_state[1] = 0;
        c.order_index = k.index;
        current(1);
        EXPECT_EQ(paiorder_orderswitchorder(), k.fires) << (int)k.code0 << " " << (int)k.code1;
        EXPECT_EQ(c.order_index, k.after) << (int)k.code0 << " " << (int)k.code1;
        // Only the craft's index moves. Code that runs later in the same pass and reads
        // ai.order_index still sees the old order.
        EXPECT_EQ(ai.order_index, k.index);  // the context keeps its index
    }
}

TEST_F(PaiOrderTest, AFollowerJoinsItsLeadersJumpInTheSamePass)
{
    VekCraft& leader = craft(0, 1, 0, 0, 0);
    leader.state = 5;
    leader.plan = 51;
    // Damage 0 lies under this limit, so the leader isn't taken for lost. Damage equal to the
    // limit does count as lost, as the leader test further down shows.
    leader.disable_limit = 100;
    VekCraft& f = craft(1, 1, 100, 0, 0, 0);
    f.plan = 48;  // follow home: its script runs orders 1, 31, 3 and then 20
    f.maneuver = 10;
    f.throttle = 0x1234;
    f.push[0] = 77;
    current(1);
    // One call has to do all of it: reach order 20 in the script, change the plan and start the
    // new maneuver. The timers count 236 ticks to the second, so 944 is 4 seconds and 2360 is 10.
    pai_updatecraftplan();
    EXPECT_EQ(f.plan, 51);
    EXPECT_EQ(f.state, 5);
    EXPECT_EQ(f.maneuver, 21);
    EXPECT_EQ(f.maneuver_stage, 1);
    EXPECT_EQ(f.maneuver_timer, 944);
    EXPECT_EQ(+f.wait_timer, 2360);
    // The stale throttle and push set above must be overwritten, or the follower would jump with
    // the leftovers of its old maneuver.
    EXPECT_EQ(f.throttle, 0xFFFF);
    EXPECT_EQ(+f.push[0], 0);
    EXPECT_EQ(f.heading_channel.mode, 0);

    // Not while the group departs to a mothership, nor before the leader leaves.
    VekCraft& g = craft(2, 1, 200, 0, 0, 0);
    g.plan = 48;
    fg_array[1].depart_by_hyperspace = 1;
    current(2);
    EXPECT_EQ(paiorder_hyperspaceorder(), 0);
    EXPECT_EQ(g.state, 0);
    // With the group's flag back at 0, the leader's state of 0 is the only thing left that holds
    // the follower back.
    fg_array[1].depart_by_hyperspace = 0;
    leader.state = 0;
    current(2);
    EXPECT_EQ(paiorder_hyperspaceorder(), 0);
    EXPECT_EQ(g.plan, 48);
    // The leader's own state is still 0 here. A craft without a leader has nobody to wait for and
    // fires straight away.
    current(0);
    EXPECT_EQ(paiorder_hyperspaceorder(), 1);  // a leader fires
}

// The mothership stands at the origin and the leader at 512, then at 511, so the limit is a
// distance below 512. The order returns 0 both times; what shows the entry is the species of the
// object, which becomes 0 when the craft is taken out of the world.
TEST_F(PaiOrderTest, EnteringTheHangarTakesTheFollowersAndTheCarriedCraft)
{
    fg_array[1].departure_mothership = 3;
    fg_array[4].special_craft = 0;
    VekCraft& mother = craft(9, 3, 0, 0, 0);
    (void)mother;
    VekCraft& me = craft(0, 1, 511, 0, 0);
    VekCraft& flw = craft(1, 1, 900, 0, 0, 0);
    // Maneuver 10 marks a follower that goes in with its leader. Both followers are 900 units out,
    // beyond the limit, so the maneuver and not the distance decides: the one with maneuver 6
    // stays behind.
    flw.maneuver = 10;
    VekCraft& other = craft(2, 1, 900, 0, 0, 0);
    other.maneuver = 6;
    VekCraft& carried = craft(7, 4, 600, 0, 0);
    // Member 0 is also the special craft of group 4, so its exit has to show in the special tally
    // as well as in the plain one.
    carried.member = 0;
    me.partner = 7;
    current(0);
    // Tallies of the group start from nothing here, so the 2 expected below is exactly the leader
    // and the one follower.
    fgstatus[1] = {};
    objects[0].pos[0] = 512;
    EXPECT_EQ(paiorder_enterhangarorder(), 0);
    EXPECT_NE(objects[0].species, 0);  // 512 is not yet inside
    EXPECT_EQ(me.ai_period, 59);
    EXPECT_EQ(me.target, 9);
    objects[0].pos[0] = 511;
    // Only the difference is checked, because earlier calls may already have put messages on the
    // line.
    const size_t before = MessageLine_Numbers().size();
    EXPECT_EQ(paiorder_enterhangarorder(), 0);
    EXPECT_EQ(objects[0].species, 0);
    EXPECT_EQ(objects[1].species, 0);
    EXPECT_NE(objects[2].species, 0);
    EXPECT_EQ(objects[7].species, 0);
    EXPECT_EQ(fgstatus[1].tally[VEK_TALLY_HANGAR], 2);
    EXPECT_EQ(fgstatus[4].tally[VEK_TALLY_CAPTURED], 1);  // carried away
    EXPECT_EQ(fgstatus[4].tally[VEK_TALLY_HANGAR], 1);
    EXPECT_EQ(fgstatus[4].special_tally[VEK_TALLY_HANGAR], 1);
    EXPECT_EQ(MessageLine_Numbers().size(), before + 2);
}

TEST_F(PaiOrderTest, ALeaderEnteringTheHangarSlowsItsFollowersLooks)
{
    // The return value is 0 for both plans. The follower's look interval drops from 236 ticks, one
    // second, to 59, a quarter of that, only while the leader flies plan 49.
    for (uint8_t plan : {49, 3}) {
        VekCraft& leader = craft(0, 1);
        leader.plan = plan;
        leader.disable_limit = 100;
        VekCraft& f = craft(1, 1, 0, 0, 0, 0);
        f.ai_period = 236;
        current(1);
        EXPECT_EQ(paiorder_leaderdeadorder(), 0);
        EXPECT_EQ(f.ai_period, plan == 49 ? 59 : 236);
    }
    // A lost leader: the craft leads and takes over its course.
    VekCraft& leader = craft(0, 1);
    leader.disable_limit = 100;
    // Damage equal to the disable limit is already enough to lose the leader. The first follower
    // to run the check takes its place and copies its waypoint, and the other follower is pointed
    // at slot 1, so the group isn't left following a lost craft.
    leader.damage = 100;
    leader.waypoint = 6;
    VekCraft& f = craft(1, 1, 0, 0, 0, 0);
    VekCraft& g = craft(2, 1, 0, 0, 0, 0);
    current(1);
    EXPECT_EQ(paiorder_leaderdeadorder(), 1);
    EXPECT_EQ(f.leader, 255);
    EXPECT_EQ(f.waypoint, 6);
    EXPECT_EQ(g.leader, 1);
}

TEST_F(PaiOrderTest, MissionBytesNamingNoGroupAreRefused)
{
    VekCraft& c = craft(0, 1, 0, 0, 0);
    fg_array[1].orders[0].code = 18;
    // The order byte counts groups from 1, with 0 for none. 49 would be index 48, one past the
    // last group index of 47, and has to be refused before it is used on the group table.
    for (uint8_t byte3 : {0, 49, 200}) {
        fg_array[1].orders[0].params[1] = byte3;
        current(0);
        EXPECT_EQ(paiorder_dropoffdestorder(), 0) << (int)byte3;
    }
    fg_array[1].orders[0].params[1] = 3;  // group 2, nothing created yet, drop point at the craft
    current(0);
    EXPECT_EQ(paiorder_dropoffdestorder(), 1);

    // The mothership bytes count from 0 instead, so 48 is the first bad value here. All three
    // sources, the departure, second and captured one, must come back as -1.
    for (int8_t g : {-1, 48, 127}) {
        fg_array[1].departure_mothership = g;
        fg_array[1].alt_mothership = g;
        fg_array[1].arrival_departure[1] = (uint8_t)g;
        PaiMotherships m = paiorder_motherships(1);
        EXPECT_EQ(m.departure, -1);
        EXPECT_EQ(m.second, -1);
        EXPECT_EQ(m.captured, -1);
        // With no mothership to fly to, the enabled waypoint 13 becomes the target.
        fg_array[1].waypoint_enabled[13] = 1;
        current(0);
        EXPECT_EQ(paiorder_flyhomeorder(), 0);
        EXPECT_EQ(c.target, VekHandle_Waypoint(13));
    }
    // A warhead bank whose species is 0 or past the table has class 0.
    c.warhead_banks = 2;
    // The hardpoint is loaded, so an answer of 0 can only come from the species and not from an
    // empty rack.
    c.hardpoints[0].count = 3;
    for (uint8_t sp : {0, 136, 161, 255}) {
        c.warhead_species[0] = c.warhead_species[1] = sp;
        current(0);
        EXPECT_EQ(paiorder_rocketsonboardorder(), 0) << (int)sp;
    }
}

TEST_F(PaiOrderTest, WaitingForTheGroupsThatComeHomeOrComeOut)
{
    // Group 2 departs to group 1's hangar; group 3 is launched from it.
    fg_array[2].departure_mothership = 1;
    fg_array[2].depart_by_hyperspace = 1;
    fg_array[3].mothership = 1;
    fg_array[3].arrive_from_hangar = 1;
    // The first row is the finished state for both checks, and each later row changes one thing.
    // Returning craft are still awaited while group 2 was never created, has a wave left or has a
    // craft flying. Launches are still awaited while group 3 isn't created or has waves left.
    struct Case {
        uint8_t created2, waves2;
        bool craft2;
        uint8_t created3, waves3;
        uint16_t kids, all_created;
    } cases[] = {
        {1, 0, false, 1, 0, 1, 1}, {0, 0, false, 1, 0, 0, 1}, {1, 1, false, 1, 0, 0, 1}, {1, 0, true, 1, 0, 0, 1},
        {1, 0, false, 0, 0, 1, 0}, {1, 0, false, 1, 2, 1, 0},
    };
    for (const Case& k : cases) {
        craft(0, 1);
        fgstatus[2].created = k.created2;
        fgstatus[2].waves_left = k.waves2;
        fgstatus[3].created = k.created3;
        fgstatus[3].waves_left = k.waves3;
        // Slot 9 carries group 2 in every row. Species 0 marks the slot as empty, so the group
        // number alone mustn't count as a craft still out.
        objects[9].species = k.craft2 ? kSpecies : 0;
        objects[9].flight_group = 2;
        current(0);
        EXPECT_EQ(paiorder_waitforkidsorder(), k.kids) << (int)k.created2 << (int)k.waves2 << k.craft2;
        EXPECT_EQ(paiorder_waitforallcreateorder(), k.all_created) << (int)k.created3 << (int)k.waves3;
        // Completion codes 58 and 59 must give the same answers as the two orders called directly.
        EXPECT_EQ(pai_aicompletioncheck(58, 0), k.kids);
        EXPECT_EQ(pai_aicompletioncheck(59, 0), k.all_created);
    }
    // A group absent at this difficulty is not waited for.
    fg_array[2].presence = 9;
    // An uncreated group 2 gave 0 in the second row of the table. It gives 1 here because the
    // group doesn't take part at this difficulty.
    fgstatus[2].created = 0;
    current(0);
    EXPECT_EQ(paiorder_waitforkidsorder(), 1);
}

TEST_F(PaiOrderTest, GoingHomeAtTheDepartTimeOrCondition)
{
    fg_array[1].departure_timer_minutes = 2;
    fg_array[1].departure_timer_seconds = 30;
    struct Case {
        uint8_t hours, minutes, seconds;
        uint16_t fires;
    } cases[] = {{0, 2, 29, 0}, {0, 2, 30, 1}, {0, 3, 0, 1}, {0, 1, 59, 0}, {1, 0, 0, 1}};
    for (const Case& k : cases) {
        craft(0, 1);
        date.hours = k.hours;
        date.minutes = k.minutes;
        date.seconds = k.seconds;
        current(0);
        EXPECT_EQ(paiorder_stopgohomeorder(), k.fires) << (int)k.minutes << ":" << (int)k.seconds;
    }
    // No depart time: only a set condition (code 0, "always", is no condition).
    fg_array[1].departure_timer_minutes = 0;
    // The clock still reads 1:00:00 from the last row, so a depart time of zero would fire at once
    // if it were taken as a real time.
    fg_array[1].departure_timer_seconds = 0;
    EXPECT_EQ(paiorder_stopgohomeorder(), 0);
    fg_array[1].departure.code = 20;  // the player's radio request
    EXPECT_EQ(paiorder_stopgohomeorder(), 0);
    mission.radio_request = 1;
    EXPECT_EQ(paiorder_stopgohomeorder(), 1);
    // Genus 5 stays even though the request that fired on the line before is still set.
    objects[0].genus = 5;
    EXPECT_EQ(paiorder_stopgohomeorder(), 0);
}

TEST_F(PaiOrderTest, DockingsAreCountedUntilTheOrderHasThemAll)
{
    VekCraft& c = craft(0, 1);
    // Two dockings are asked for. The first clears docking to 0, so the same docking can't be
    // counted twice, and leaves the systems off. The second completes the order: docking keeps its
    // value, the fitted systems come back and one message goes out.
    fg_array[1].orders[0].params[0] = 2;
    c.base_plan = 42;
    c.systems = 0;
    current(0);
    EXPECT_EQ(paiorder_awaitboardorder(), 0);
    EXPECT_EQ(c.boarding_count, 0);  // not docked
    c.docking = 2;
    paiorder_awaitboardorder();
    EXPECT_EQ(c.boarding_count, 1);
    EXPECT_EQ(c.order_progress[0], 1);
    EXPECT_EQ(c.docking, 0);
    EXPECT_EQ(c.systems, 0);
    const size_t before = MessageLine_Numbers().size();
    c.docking = 2;
    paiorder_awaitboardorder();
    EXPECT_EQ(c.boarding_count, 2);
    EXPECT_EQ(c.docking, 2);
    EXPECT_EQ(c.systems, c.fittedsystems);
    EXPECT_EQ(MessageLine_Numbers().size(), before + 1);  // message 100 once the count is reached
}

TEST_F(PaiOrderTest, AMothershipIsReadyWhenItHasLaunchedAll)
{
    VekCraft& c = craft(0, 1);
    // The check only applies to a craft waiting at a waypoint. With a craft as target, as tried
    // further down, it answers 0 even when the mothership is ready.
    c.target = VekHandle_Waypoint(13);
    fg_array[1].departure_mothership = 2;
    fg_array[1].depart_by_hyperspace = 1;
    // Ready means that the mothership's own group has as many craft created as it has to create: 2
    // of 3 isn't enough, 3 of 3 is.
    fgstatus[2].tally[VEK_TALLY_TO_CREATE] = 3;
    fgstatus[2].tally[VEK_TALLY_CREATED] = 2;
    current(0);
    EXPECT_EQ(paiorder_mothershipreadyorder(), 0);
    fgstatus[2].tally[VEK_TALLY_CREATED] = 3;
    EXPECT_EQ(paiorder_mothershipreadyorder(), 1);
    c.target = 31;  // a craft target: not yet
    EXPECT_EQ(paiorder_mothershipreadyorder(), 0);
    c.target = VekHandle_Waypoint(13);
    fg_array[1].arrival_departure[0] = 1;  // the second mothership counts too
    fg_array[1].alt_mothership = 3;
    // Group 3 still has 1 to create and 0 created, so it holds the answer at 0 although group 2 is
    // complete.
    fgstatus[3].tally[VEK_TALLY_TO_CREATE] = 1;
    EXPECT_EQ(paiorder_mothershipreadyorder(), 0);
    c.captured_by = 0x82;  // a captured craft asks only its captors' mothership
    fg_array[1].arrival_departure[1] = 2;
    // The captors' mothership is group 2, which is complete. The unfinished group 3 no longer
    // matters, and the answer turns to 1.
    fg_array[1].arrival_departure[2] = 1;
    EXPECT_EQ(paiorder_mothershipreadyorder(), 1);
    spec_data[kSpec].hyperdrive = 0;
    EXPECT_EQ(paiorder_mothershipreadyorder(), 0);
}

TEST_F(PaiOrderTest, FlyHomeSpeedsAndArrival)
{
    fg_array[1].departure_mothership = 3;
    craft(9, 3, 0, 0, 0);
    struct Case {
        int32_t d;
        uint16_t fires;
        bool slowed;
    } cases[] = {{2047, 1, true}, {2048, 0, true}, {0x10000, 0, false}};
    for (const Case& k : cases) {
        VekCraft& c = craft(0, 1, k.d, 0, 0);
        c.top_speed = 1000;
        c.throttle = 0x1111;
        current(0);
        EXPECT_EQ(paiorder_flyhomeorder(), k.fires) << k.d;
        EXPECT_EQ(c.target, 9);
        EXPECT_EQ(c.throttle != 0x1111, k.slowed) << k.d;
    }
}

}  // namespace

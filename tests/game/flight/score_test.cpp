/*
 * Tests how mission goals are judged from group tallies and craft state, and how the results turn
 * into messages, music and the end of a mission. The lower tests ask the condition check directly
 * with a code, a group selector, an amount and a flag for arrivals. The later ones run the
 * objective check, which evaluates group goals, global goals and radio messages and then rearms a
 * one second timer, so a test has to set timers[2] to 0 before it can expect a new evaluation. The
 * last ones feed craft exits in and read the tallies that come out. All of it works on global
 * tables that are reset around each test.
 */
#include "game/flight/score.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Starts from a mission on difficulty 1 with no goals of its own; tests add groups and goals
// through the helpers.
class ScoreTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        mission.outcome = 3;
        mission.difficulty = 1;
        // Condition code 10 gives no result at all, while code 0 is met at once. Left at 0, the
        // global goals would count as met and complete their sets in tests that only look at group
        // goals.
        for (int32_t k = 0; k < 2; ++k) cut[k].condition[0].code = cut[k].condition[1].code = 10;
        cut[2].condition[0].code = cut[2].condition[1].code = 10;
    }
    void TearDown() override { FlightWorld_Reset(); }

    // Group g of craft type 1 (species 1), present on every difficulty.
    static EFGStruct& group(int32_t g, int32_t total)
    {
        if (mission_file_header.group_count <= g) mission_file_header.group_count = (uint16_t)(g + 1);
        EFGStruct& f = fg_array[g];
        f.craft_type = 1;
        f.craft_per_wave = (int8_t)total;
        f.special_craft = 0;
        fgstatus[g].tally[VEK_TALLY_TO_CREATE] = (uint8_t)total;
        fgstatus[g].tally[VEK_TALLY_CREATED] = (uint8_t)total;
        return f;
    }
    // Fills only what the craft walks read: a species other than 0 marks the slot as used, and
    // group and member tie it to its group and tell the special craft from the rest.
    static void craft(int32_t slot, int32_t g, uint8_t member)
    {
        objects[slot].species = 1;
        objects[slot].flight_group = (uint8_t)g;
        crafts[slot].member = member;
    }
    // Asks whether the given amount of group 0 is destroyed: code 2, with kind 1 selecting a group
    // by its number.
    static uint16_t destroyed(uint16_t amount) { return score_checkcondition(2, 1, 0, amount, 0); }
};

// One row of the amount table. An undone craft can no longer be destroyed because it has left, and
// this is what lets a condition fail before the mission ends.
struct AmountCase {
    uint16_t amount;
    uint8_t total, done, undone;
    uint8_t special_total, special_done, special_undone;
    uint16_t expected;
};

TEST_F(ScoreTest, AmountTableWithItsBoundaries)
{
    // Code 2: done = destroyed, undone = left by hyperspace. Created = total.
    const AmountCase cases[] = {
        {0, 4, 4, 0, 0, 0, 0, SCORE_MET},     {0, 4, 3, 0, 0, 0, 0, SCORE_PENDING},
        {0, 4, 3, 1, 0, 0, 0, SCORE_FAILED},  {1, 4, 3, 0, 0, 0, 0, SCORE_MET},
        {1, 4, 2, 1, 0, 0, 0, SCORE_PENDING}, {1, 4, 0, 2, 0, 0, 0, SCORE_FAILED},
        {2, 4, 2, 0, 0, 0, 0, SCORE_MET},     {2, 3, 1, 0, 0, 0, 0, SCORE_PENDING},
        {2, 4, 0, 2, 0, 0, 0, SCORE_PENDING}, {2, 4, 0, 3, 0, 0, 0, SCORE_FAILED},
        {3, 4, 1, 0, 0, 0, 0, SCORE_MET},     {3, 5, 1, 0, 0, 0, 0, SCORE_PENDING},
        {3, 4, 0, 3, 0, 0, 0, SCORE_PENDING}, {3, 4, 0, 4, 0, 0, 0, SCORE_FAILED},
        {4, 4, 1, 0, 0, 0, 0, SCORE_MET},     {4, 4, 0, 3, 0, 0, 0, SCORE_PENDING},
        {4, 4, 0, 4, 0, 0, 0, SCORE_FAILED},  {14, 4, 1, 0, 0, 0, 0, SCORE_MET},
        {5, 4, 3, 0, 0, 0, 0, SCORE_MET},     {5, 4, 0, 1, 0, 0, 0, SCORE_PENDING},
        {5, 4, 0, 2, 0, 0, 0, SCORE_FAILED},  {6, 4, 1, 0, 1, 1, 0, SCORE_MET},
        {6, 4, 0, 1, 1, 0, 1, SCORE_FAILED},  {6, 4, 4, 0, 0, 0, 0, SCORE_PENDING},
        {7, 4, 3, 0, 1, 0, 0, SCORE_MET},     {7, 4, 0, 1, 1, 0, 0, SCORE_FAILED},
        {7, 4, 0, 1, 1, 1, 0, SCORE_PENDING}, {7, 4, 1, 2, 1, 1, 0, SCORE_FAILED},
        {8, 4, 4, 0, 0, 0, 0, SCORE_MET},     {8, 4, 3, 1, 0, 0, 0, SCORE_PENDING},
        {9, 4, 4, 0, 0, 0, 0, SCORE_PENDING}, {10, 4, 4, 0, 0, 0, 0, SCORE_MET},
        {10, 4, 3, 0, 0, 0, 0, SCORE_PENDING}, {15, 4, 3, 0, 0, 0, 0, SCORE_MET},
        {15, 4, 2, 0, 0, 0, 0, SCORE_PENDING}, {16, 4, 4, 0, 0, 0, 0, SCORE_PENDING},
        {0, 0, 0, 0, 0, 0, 0, SCORE_PENDING},
    };
    for (const AmountCase& c : cases) {
        FlightWorld_Reset();
        // The reset also clears the difficulty from SetUp, so it is set again for each row.
        mission.difficulty = 1;
        group(0, c.total);
        fgstatus[0].tally[VEK_TALLY_DESTROYED] = c.done;
        fgstatus[0].tally[VEK_TALLY_HYPERSPACE] = c.undone;
        fgstatus[0].special_tally[VEK_TALLY_TO_CREATE] = c.special_total;
        fgstatus[0].special_tally[VEK_TALLY_DESTROYED] = c.special_done;
        fgstatus[0].special_tally[VEK_TALLY_HYPERSPACE] = c.special_undone;
        EXPECT_EQ(destroyed(c.amount), +c.expected)
            << "amount " << c.amount << " total " << (int)c.total << " done " << (int)c.done << " undone "
            << (int)c.undone;
    }
}

TEST_F(ScoreTest, CreatedBasedAmountsUseTheCreatedCount)
{
    group(0, 8);
    // Only 4 of the 8 craft exist. Amounts 11, 12 and 13 compare with these 4: 3 destroyed is
    // three quarters of 4 but not even half of 8, so a mix-up of the two counts would show.
    fgstatus[0].tally[VEK_TALLY_CREATED] = 4;
    fgstatus[0].tally[VEK_TALLY_DESTROYED] = 3;
    EXPECT_EQ(destroyed(11), SCORE_MET);      // 3/4
    EXPECT_EQ(destroyed(12), SCORE_MET);
    EXPECT_EQ(destroyed(15), SCORE_MET);      // all created but one
    EXPECT_EQ(destroyed(10), SCORE_PENDING);
    fgstatus[0].tally[VEK_TALLY_DESTROYED] = 1;
    // A quarter as a fraction of 0x10000 is 0x4000, just over the limit of 0x3FFF.
    EXPECT_EQ(destroyed(13), SCORE_MET);      // 1/4 is above 0x3FFF
    EXPECT_EQ(destroyed(12), SCORE_PENDING);
}

// One craft left by hyperspace and one by hangar, which makes both of the 2. With the last
// argument at 1 they count as done, 2 of 2; at 0 the same two count as lost chances and fail the
// condition.
TEST_F(ScoreTest, DeparturesCountAsDoneOnlyForArrivals)
{
    group(0, 2);
    fgstatus[0].tally[VEK_TALLY_HYPERSPACE] = 1;
    fgstatus[0].tally[VEK_TALLY_HANGAR] = 1;
    EXPECT_EQ(score_checkcondition(2, 1, 0, 0, 1), SCORE_MET);
    EXPECT_EQ(score_checkcondition(2, 1, 0, 0, 0), SCORE_FAILED);
    // Code 12 (left alive) counts them as done, destroyed as undone.
    EXPECT_EQ(score_checkcondition(12, 1, 0, 0, 0), SCORE_MET);
}

TEST_F(ScoreTest, CodesThatSelectNoGroups)
{
    EXPECT_EQ(score_checkcondition(0, 0, 0, 0, 0), SCORE_MET);
    EXPECT_EQ(score_checkcondition(10, 11, 0, 0, 0), 0);
    EXPECT_EQ(score_checkcondition(11, 11, 0, 0, 0), SCORE_PENDING);  // no groups: T = 0
    EXPECT_EQ(score_checkcondition(25, 1, 0, 0, 0), SCORE_PENDING);
    // The radio request has no pending state: until the request comes the answer is failed, and it
    // can still turn to met afterwards.
    EXPECT_EQ(score_checkcondition(20, 0, 0, 0, 0), SCORE_FAILED);
    mission.radio_request = 1;
    EXPECT_EQ(score_checkcondition(20, 0, 0, 0, 0), SCORE_MET);
    group(0, 1);
    EXPECT_EQ(score_checkcondition(2, 0, 0, 0, 0), SCORE_FAILED);  // kind 0 fails at once
    const uint8_t states[] = {0, 1, 2};
    const uint16_t met_code[] = {SCORE_PENDING, SCORE_MET, SCORE_FAILED};
    const uint16_t fail_code[] = {SCORE_PENDING, SCORE_FAILED, SCORE_MET};
    for (int32_t i = 0; i < 3; ++i) {
        // All three goal sets get the same state, so the loop checks how a state maps to an answer
        // but not which code reads which set. Codes 13, 15 and 17 ask for a completed set, and 14,
        // 16 and 18 for a failed one, so states 1 and 2 trade places between the two tables.
        mission.goal_set_state[0] = mission.goal_set_state[1] = mission.goal_set_state[2] = states[i];
        for (uint16_t code = 13; code <= 17; code += 2) {
            EXPECT_EQ(score_checkcondition(code, 0, 0, 0, 0), met_code[i]) << code;
            EXPECT_EQ(score_checkcondition((uint16_t)(code + 1), 0, 0, 0, 0), fail_code[i]) << code + 1;
        }
    }
}

TEST_F(ScoreTest, ThePlayersCraftCountsForAllButThePlayer)
{
    group(0, 3);
    pstate.flight_group = 0;
    pstate.slot = 0;
    // Code 1: created; the player's group matches, so amount 9 is met and amount 8 needs
    // created = total - 1.
    EXPECT_EQ(score_checkcondition(1, 1, 0, 9, 0), SCORE_MET);
    fgstatus[0].tally[VEK_TALLY_CREATED] = 2;
    EXPECT_EQ(score_checkcondition(1, 1, 0, 8, 0), SCORE_MET);
    // Code 3 counts the player only once attacked.
    EXPECT_EQ(score_checkcondition(3, 1, 0, 9, 0), SCORE_PENDING);
    // No tally is touched here. The answer for the player comes from the flag on the craft in the
    // player's slot.
    crafts[0].attacked = 1;
    EXPECT_EQ(score_checkcondition(3, 1, 0, 9, 0), SCORE_MET);
}

// Codes 21, 22 and 24 have no tally and look at the craft now flying. A shortfall gives failed
// instead of pending, as there is no count that could still fill up.
TEST_F(ScoreTest, CraftStateCodesWalkThePresentCraft)
{
    group(0, 3);
    fgstatus[0].special_tally[VEK_TALLY_TO_CREATE] = 1;
    for (int32_t s = 0; s < 3; ++s) craft(s, 0, (uint8_t)s);
    crafts[0].shield[0] = 5;
    // The two shields are added, so 5 and -5 count as down. Craft 1 and 2 each have one point left
    // and count as up, which makes 1 of 3.
    crafts[0].shield[1] = -5;  // sums to 0: down
    crafts[1].shield[0] = 1;
    crafts[2].shield[1] = 1;
    EXPECT_EQ(score_checkcondition(21, 1, 0, 4, 0), SCORE_MET);
    EXPECT_EQ(score_checkcondition(21, 1, 0, 6, 0), SCORE_MET);  // member 0 is the special craft
    EXPECT_EQ(score_checkcondition(21, 1, 0, 0, 0), SCORE_FAILED);
    // Above half is strict: 51 of 100 counts and 50 of 100 doesn't. One craft out of three is
    // enough for amount 14 but not for amount 5, which needs two.
    crafts[1].damage = 51;
    crafts[1].hull_strength = 100;  // above half
    crafts[2].damage = 50;
    crafts[2].hull_strength = 100;  // exactly half: not above
    EXPECT_EQ(score_checkcondition(22, 1, 0, 14, 0), SCORE_MET);
    EXPECT_EQ(score_checkcondition(22, 1, 0, 5, 0), SCORE_FAILED);
    // A single remaining system bit is enough for a craft not to count as disabled, so only craft
    // 2, with none left, does.
    for (int32_t s = 0; s < 3; ++s) crafts[s].systems = 0x10;
    crafts[2].systems = 0;
    EXPECT_EQ(score_checkcondition(24, 1, 0, 5, 0), SCORE_FAILED);
    EXPECT_EQ(score_checkcondition(24, 1, 0, 3, 0), SCORE_MET);  // 1 of 3 is above a quarter
}

TEST_F(ScoreTest, GroupKinds)
{
    EFGStruct& f = group(2, 1);
    // Kind 2 compares with one less than the craft type, so type 9 answers to value 8. Kinds 5, 6,
    // 8, 9 and 10 compare side, first order code, tag, skill and status as they stand. Kind 7
    // tests single craft and is false for a group, kind 11 takes in any group with a valid craft
    // type, and kinds 0 and 12 match nothing.
    f.craft_type = 9;  // species 9, genus 0
    f.side = 4;
    f.orders[0].code = 7;
    f.group_tag = 3;
    f.skill = 5;
    f.status = 6;
    struct Case {
        uint16_t kind, value;
        bool expected;
    } cases[] = {
        {1, 2, true},  {1, 1, false}, {2, 8, true},  {2, 9, false}, {3, 0, true},  {3, 1, false},
        {4, 0, true},  {4, 1, false}, {5, 4, true},  {5, 3, false}, {6, 7, true},  {6, 8, false},
        {7, 0, false}, {8, 3, true},  {8, 2, false}, {9, 5, true},  {9, 4, false}, {10, 6, true},
        {10, 5, false}, {11, 0, true}, {12, 0, false}, {0, 0, false}, {3, 9, false}, {2, 200, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(score_fgmemberofgroup(2, c.kind, c.value), +c.expected) << c.kind << " " << c.value;
    }
    // Even kind 11 refuses a group without a craft type.
    f.craft_type = 0;
    EXPECT_FALSE(score_fgmemberofgroup(2, 11, 0));
    f.craft_type = 88;  // outside the catalogue: no craft type
    EXPECT_FALSE(score_fgmemberofgroup(2, 11, 0));
}

TEST_F(ScoreTest, ObjectMembershipAndCraftTests)
{
    group(0, 2).side = 2;
    craft(5, 0, 0);
    craft(6, 0, 1);
    objects[5].side = 3;  // the object's own side counts for kind 5
    pstate.slot = 6;
    // The two craft are set up as opposites: one is captured with no systems left, the other is
    // the player's and damaged, and they differ in member number. No value of kind 7 is true for
    // both, and values 7 to 10 split between them two and two.
    crafts[5].captured_by = 0x81;
    crafts[5].systems = 0;
    crafts[6].systems = 1;
    crafts[6].damage = 1;
    EXPECT_TRUE(score_objectmemberofgroup(5, 5, 3));
    EXPECT_FALSE(score_objectmemberofgroup(5, 5, 2));
    EXPECT_TRUE(score_objectmemberofgroup(5, 1, 0));
    const bool five[] = {true, false, false, false, true, false, false, true, false, false, true};
    const bool six[] = {false, false, false, false, false, false, true, false, true, true, false};
    for (uint16_t v = 0; v <= 10; ++v) {
        EXPECT_EQ(score_objectmemberofgroup(5, 7, v), five[v]) << v;
        EXPECT_EQ(score_objectmemberofgroup(6, 7, v), six[v]) << v;
    }
    staticobjects[3].species = 70;
    // A static object gets only a species and a group here, so the side 2 it answers to is that of
    // its group. Kind 7 asks about craft and is false for it even where craft 5 passes.
    staticobjects[3].flight_group = 0;
    EXPECT_TRUE(score_objectmemberofgroup(VekHandle_Static(3), 5, 2));
    EXPECT_FALSE(score_objectmemberofgroup(VekHandle_Static(3), 7, 10));
    EXPECT_FALSE(score_objectmemberofgroup(0x8004, 11, 0));
}

TEST_F(ScoreTest, GroupGoalsCompleteThePrimarySetOnce)
{
    EFGStruct& f = group(0, 2);
    f.goal_primary_code = 2;
    f.goal_primary_amount = 0;  // all
    fgstatus[0].goal_state[0] = 4;
    strcpy(mission_file_header.body.goals_message[0], "Well done");
    fgstatus[0].tally[VEK_TALLY_DESTROYED] = 1;
    score_checkobjective();
    EXPECT_EQ(+fgstatus[0].goal_state[0], SCORE_PENDING);
    EXPECT_EQ(+mission.group_goal[0][0], 2);
    EXPECT_EQ(+mission.goal_set_state[0], 0);
    // Each evaluation sets the timer to 236 ticks, one second. With 100 ticks left the second loss
    // goes unseen, and it counts only once the timer is at 0.
    EXPECT_EQ(timers[2], 236);
    // Within the second nothing is evaluated again.
    fgstatus[0].tally[VEK_TALLY_DESTROYED] = 2;
    timers[2] = 100;
    score_checkobjective();
    EXPECT_EQ(+mission.goal_set_state[0], 0);
    timers[2] = 0;
    score_checkobjective();
    EXPECT_EQ(+mission.goal_set_state[0], 1);
    EXPECT_EQ(+mission.group_goal[0][0], 1);
    ASSERT_EQ(MessageLine_Numbers().size(), 2);
    EXPECT_EQ(MessageLine_Numbers()[0], 160);
    EXPECT_EQ(MessageLine_Numbers()[1], 161);
    EXPECT_EQ(+messagequeue[1].voice, 125);  // the second line is empty: not queued
    EXPECT_EQ(fsfx_lastobjectives, 91);
    EXPECT_EQ(fscript_requestedsequence, 5);
    // 7080 is 30 seconds of 236 ticks.
    EXPECT_EQ(timers[11], 7080);
    EXPECT_EQ(+mission.end_state, 0);
    // The goal is still met on this third evaluation. An unchanged message count shows that
    // completion is announced once and not every second.
    timers[2] = 0;
    score_checkobjective();
    EXPECT_EQ(MessageLine_Numbers().size(), 2);
}

TEST_F(ScoreTest, NoGoalsNeverCompleteAndAbsentGroupsHaveNone)
{
    group(0, 1).presence = 3;  // difficulty 2 only
    fgstatus[0].goal_state[0] = 4;
    fg_array[0].goal_primary_code = 2;
    // The one craft is destroyed, so the goal would be met if the group were present. Its state
    // goes to 0 instead, and a primary set without any goal stays open rather than counting as
    // complete.
    fgstatus[0].tally[VEK_TALLY_DESTROYED] = 1;
    score_checkobjective();
    EXPECT_EQ(+fgstatus[0].goal_state[0], 0);
    EXPECT_EQ(+mission.goal_set_state[0], 0);
}

TEST_F(ScoreTest, BattleTwelveMissionSevenEndsAtOnce)
{
    // Code 1 asks for the craft to be created, which group() has already done, so the set
    // completes on the very first evaluation and the battle and mission numbers can end the
    // mission there.
    group(0, 1).goal_primary_code = 1;
    fgstatus[0].goal_state[0] = 4;
    currentbattle = 12;
    currentmission = 7;
    recordingreplay = 1;
    score_checkobjective();
    EXPECT_EQ(+mission.goal_set_state[0], 1);
    EXPECT_EQ(+mission.end_state, 1);
    // The outcome keeps the value from SetUp; ending the mission here doesn't write it.
    EXPECT_EQ(+mission.outcome, 3);
    EXPECT_EQ(recordingreplay, 0) << "the recording stops with the mission";
    EXPECT_TRUE(MessageLine_Has(55));
    // A failed EXPECT doesn't leave the test, so this line is reached either way and the flag
    // can't stay on for later tests.
    recordingreplay = 0;
}

TEST_F(ScoreTest, AMetNotDestroyedGoalFailsLater)
{
    EFGStruct& f = group(0, 2);
    // Code 9 asks for craft not to be destroyed, so it is met from the start and a single loss
    // turns it into a failure. A goal once met therefore still has to be evaluated again while its
    // set is open.
    f.goal_primary_code = 9;
    fgstatus[0].goal_state[0] = 4;
    group(1, 1).goal_primary_code = 2;  // keeps the set open
    fgstatus[1].goal_state[0] = 4;
    score_checkobjective();
    EXPECT_EQ(+fgstatus[0].goal_state[0], SCORE_MET);
    fgstatus[0].tally[VEK_TALLY_DESTROYED] = 1;
    timers[2] = 0;
    score_checkobjective();
    EXPECT_EQ(+fgstatus[0].goal_state[0], SCORE_FAILED);
    // One failed goal fails the whole set, state 2, although the goal of group 1 is still pending.
    EXPECT_EQ(+mission.goal_set_state[0], 2);
    ASSERT_GE(MessageLine_Numbers().size(), 1);
    EXPECT_EQ(MessageLine_Numbers()[0], 74);
    EXPECT_EQ(fsfx_lastvoicesfx, 106);
    EXPECT_EQ(fscript_requestedsequence, 6);
    // 21240 is 90 seconds of 236 ticks.
    EXPECT_EQ(timers[14], 21240);
}

TEST_F(ScoreTest, APenaltyBonusGoalDoesNotHoldBackTheBonusSet)
{
    EFGStruct& a = group(0, 1);
    a.goal_bonus_code = 1;  // created: met
    fgstatus[0].goal_state[2] = 4;
    EFGStruct& b = group(1, 1);
    b.goal_bonus_code = 2;  // destroyed: pending
    // Negative points make this goal a penalty. The player has no reason to fulfil it, so the
    // bonus set completes without it although it is still pending.
    b.bonus_points = -2;
    fgstatus[1].goal_state[2] = 4;
    score_checkobjective();
    EXPECT_EQ(+mission.goal_set_state[2], 1);
    EXPECT_EQ(fsfx_lastobjectives, 94);
    EXPECT_EQ(fscript_requestedsequence, 9);
    EXPECT_EQ(timers[13], 14160);
    b.bonus_points = 2;
    // The completed set is opened again by hand. The same pending goal with positive points now
    // holds it back.
    mission.goal_set_state[2] = 0;
    timers[2] = 0;
    score_checkobjective();
    EXPECT_EQ(+mission.goal_set_state[2], 0);
}

TEST_F(ScoreTest, GlobalGoalsCombineTheirConditions)
{
    group(0, 1);
    fgstatus[0].tally[VEK_TALLY_DESTROYED] = 1;
    VekMissionGoal& g = cut[0];
    g.condition[0] = {2, 1, 0, 0};  // met
    g.condition[1] = {3, 1, 0, 0};  // pending
    // Rule 0 needs both conditions, so one met and one pending gives pending. Rule 1 is content
    // with either of them, and the same pair is met.
    g.rule = 0;
    score_checkobjective();
    EXPECT_EQ(+mission.global_goal[0], SCORE_PENDING);
    EXPECT_EQ(+mission.goal_set_state[0], 0);
    g.rule = 1;
    timers[2] = 0;
    score_checkobjective();
    EXPECT_EQ(+mission.global_goal[0], SCORE_MET);
    EXPECT_EQ(+mission.goal_set_state[0], 1);  // no group goals: complete
}

TEST_F(ScoreTest, RadioMessageWithDelayThreeIsSentFifteenSecondsLater)
{
    mission_file_header.message_count = 1;
    strcpy(radiomsg[0].text, "Hello");
    // Both triggers use code 0, which is met at once, so the whole wait comes from the delay: 3
    // steps of 5 seconds.
    radiomsg[0].trigger[0] = {0, 0, 0, 0};
    radiomsg[0].trigger[1] = {0, 0, 0, 0};
    radiomsg[0].delay = 3;
    int32_t sent_at = -1;
    for (int32_t second = 0; second < 40 && sent_at < 0; ++second) {
        score_checkobjective();
        if (MessageLine_Has(174)) sent_at = second;
        // Plays one second of game time by taking 236 ticks off each timer and stopping at 0. This
        // also lets the objective check run again on the next turn.
        for (int32_t t = 0; t < VEK_TIMERS; ++t) timers[t] = (int16_t)(timers[t] > 236 ? timers[t] - 236 : 0);
    }
    EXPECT_EQ(sent_at, 15);
    EXPECT_EQ(+messagequeue[0].voice, 109);
    EXPECT_EQ(+mission.radio_sent[0], 1);
}

TEST_F(ScoreTest, ExitTalliesAndCarryOverSaturate)
{
    EFGStruct& f = group(0, 3);
    f.carryover_flag = 1;
    f.carryover_index = 7;
    craft(4, 0, 0);
    crafts[4].inspected = 1;
    // Craft 9 has the leaving craft in slot 4 as its threat, and must be set back to 255 so that
    // it doesn't go on reacting to an empty slot.
    crafts[9].threat = 4;
    objects[9].species = 1;
    crafts[10].threat = 4;  // no object there: left alone
    // One below the limit of a byte: the first loss brings it to 255 and the second must leave it
    // there instead of wrapping to 0.
    mission.carryover[7] = 254;
    score_craftexitscoring(4, 0, SCORE_EXIT_DESTROYED);
    const VekGroupStatus& st = fgstatus[0];
    EXPECT_EQ(+st.tally[VEK_TALLY_DESTROYED], 1);
    EXPECT_EQ(+st.special_tally[VEK_TALLY_DESTROYED], 1);
    // The craft was inspected, so it isn't counted as having left uninspected. It was neither
    // attacked nor disabled, and those two tallies go up.
    EXPECT_EQ(+st.tally[VEK_TALLY_LEFT_UNINSPECTED], 0);
    EXPECT_EQ(+st.tally[VEK_TALLY_LEFT_UNATTACKED], 1);
    EXPECT_EQ(+st.tally[VEK_TALLY_LEFT_UNDISABLED], 1);
    EXPECT_EQ(+mission.carryover[7], 255);
    EXPECT_EQ(+crafts[9].threat, 255);
    EXPECT_EQ(+crafts[10].threat, 4);
    score_craftexitscoring(4, 0, SCORE_EXIT_DESTROYED);
    EXPECT_EQ(+mission.carryover[7], 255);
    score_craftexitscoring(4, 0, SCORE_EXIT_CARRIED);
    EXPECT_EQ(+st.tally[VEK_TALLY_CAPTURED], 1);
}

TEST_F(ScoreTest, AHangarGroupIsWrittenOffOnceByItsMothershipsLosses)
{
    group(0, 2);
    EFGStruct& h = group(1, 4);
    // Group 1 is launched from the hangar of group 0. It has 4 craft to create, 1 already created
    // and lost, so 3 are still inside.
    h.mothership = 0;
    h.arrive_from_hangar = 1;
    fgstatus[1].tally[VEK_TALLY_CREATED] = 1;
    fgstatus[1].tally[VEK_TALLY_DESTROYED] = 1;
    craft(0, 0, 0);
    craft(1, 0, 1);
    // The first loss is enough to write the 3 off, although another craft of the mothership's
    // group is still flying. The group is marked as created with no waves left, so nothing waits
    // for it any more.
    score_craftexitscoring(0, 0, SCORE_EXIT_DESTROYED);
    const VekGroupStatus& st = fgstatus[1];
    EXPECT_EQ(+st.created, 1);
    EXPECT_EQ(+st.waves_left, 0);
    EXPECT_EQ(+st.tally[VEK_TALLY_DESTROYED], 4);  // 1 + the 3 never created
    EXPECT_EQ(+st.tally[VEK_TALLY_LEFT_UNBOARDED], 3);
    // With the second loss the tallies must stay as they are. Adding the 3 again would give 7
    // destroyed in a group of 4.
    score_craftexitscoring(1, 0, SCORE_EXIT_DESTROYED);
    EXPECT_EQ(+st.tally[VEK_TALLY_DESTROYED], 4);
    EXPECT_EQ(+st.tally[VEK_TALLY_LEFT_UNBOARDED], 3);
}

}  // namespace

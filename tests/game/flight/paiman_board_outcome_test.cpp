/*
 * Checks what a finished boarding does to both craft, by base plan, and how the player's craft is
 * rearmed and repaired while docked. The boarder is put straight into stage 2, docked, and
 * paiman_boardmaneuver is stepped with the timers set by hand: an expired wait timer brings the
 * outcome and stage 3, while a running one leaves room for service. Outcomes show in the cargo,
 * docking marks, side, systems and plan of the two craft and in the tallies of their groups. Cases
 * call SetUp again for each row, so that tallies and cargo start afresh.
 */
#include "game/flight/paiman.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/flight/pai.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

enum : uint8_t { kSpecies = 3, kSpec = 2, kStaticSpecies = 60 };

// The outcomes of a boarding by base plan and the service of the player's craft (the
// approach, docking and leaving have their own tests). A boarder in slot 0 (group 1) and its target craft in slot 4 (group 2) at the origin,
// level and facing +y. Every docking word is 0, so the approach and docking points are
// the target's own position.
class PaimanBoardOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        pai_resetplans();
        mission_file_header.group_count = 4;
        for (int g = 0; g < 4; ++g) fg_array[g].craft_type = 1;
        fg_array[1].orders[0].params[0] = 1;  // docked 5 s
        species_table[kSpecies].spec = kSpec;
        species_table[kSpecies].flags = 0x03;
        b_ = &make(0, 1, 1);
        t_ = &make(4, 2, 2);
        // Member 1 matches the special craft number of group 2 below, so a capture shows up in
        // special_tally as well as in tally.
        t_->member = 1;
        fg_array[2].special_craft = 1;
        b_->target = 4;
        b_->maneuver = 18;
        // Six bytes take in the terminating zero, which the string comparisons rely on.
        std::memcpy(b_->cargo, "parts", 6);
        std::memcpy(t_->cargo, "grain", 6);
    }
    void TearDown() override
    {
        FlightWorld_Reset();
        pai_resetplans();
        craftptr = nullptr;
    }
    static VekCraft& make(uint16_t slot, uint8_t group, uint8_t side)
    {
        VekCraft& c = FlightCraft_Make(slot, kSpecies, kSpec);
        objects[slot].flight_group = group;
        objects[slot].side = side;
        c.leader = 255;
        return c;
    }
    uint16_t step(void)
    {
        // The acting craft is set up again before each step, so a step does not depend on the
        // context left by the one before.
        craftptr = b_;
        pai_setupcraftaivars(0);
        return paiman_boardmaneuver();
    }
    // The end of the docking time: outcome and completion.
    void finish(uint8_t base_plan)
    {
        b_->base_plan = base_plan;
        // Stage 2 with no time left is the moment the outcome is applied. The step returns 0
        // because the maneuver goes on: stage 3 follows with a fresh 2360 ticks, or 10 s.
        b_->maneuver_stage = 2;
        b_->wait_timer = 0;
        EXPECT_EQ(step(), 0);
        EXPECT_EQ(b_->maneuver_stage, 3);
        EXPECT_EQ(+b_->wait_timer, 2360);
    }
    VekCraft* b_ = nullptr;
    VekCraft* t_ = nullptr;
};

TEST_F(PaimanBoardOutcomeTest, OutcomesByBasePlanForACraft)
{
    // Plan 28 gives the boarder's cargo away, 29 takes the target's and 30 swaps the two. A
    // docking mark of 1 goes to the craft left empty and 2 to the one that received cargo, though
    // plan 34 marks the target with 2 while no cargo moves. Plans 31 and 33 both capture, but 33
    // sets the extra bit 0x40, keeps the target as partner and leaves its systems down. Plan 68
    // restores systems without a capture, and 20 changes neither craft.
    struct Case {
        uint8_t plan;
        const char* b_cargo;
        const char* t_cargo;
        uint8_t b_docking, t_docking, captured;
        uint8_t t_side;
    } cases[] = {
        {28, "", "parts", 1, 2, 0, 2},        {29, "grain", "", 2, 1, 0, 2},   {30, "grain", "parts", 2, 2, 0, 2},
        {31, "parts", "grain", 0, 0, 0x81, 1}, {33, "parts", "grain", 0, 0, 0xC1, 1}, {34, "parts", "grain", 0, 2, 0, 2},
        {68, "parts", "grain", 0, 0, 0, 2},    {20, "parts", "grain", 0, 0, 0, 2},
    };
    for (const Case& k : cases) {
        SetUp();
        t_->state = 1;
        t_->systems = 0;
        // A top speed is what lets the craft captured under plan 31 fly off on plan 47.
        t_->top_speed = 300;
        finish(k.plan);
        EXPECT_STREQ(b_->cargo, k.b_cargo) << (int)k.plan;
        EXPECT_STREQ(t_->cargo, k.t_cargo) << (int)k.plan;
        EXPECT_EQ(b_->docking, k.b_docking) << (int)k.plan;
        EXPECT_EQ(t_->docking, k.t_docking) << (int)k.plan;
        EXPECT_EQ(t_->captured_by, k.captured) << (int)k.plan;
        EXPECT_EQ(objects[4].side, k.t_side) << (int)k.plan;
        const bool captured = k.plan == 31 || k.plan == 33;
        EXPECT_EQ(fgstatus[2].tally[VEK_TALLY_CAPTURED], captured ? 1 : 0) << (int)k.plan;
        EXPECT_EQ(fgstatus[2].special_tally[VEK_TALLY_CAPTURED], captured ? 1 : 0) << (int)k.plan;
        EXPECT_EQ(b_->partner, k.plan == 33 ? 4 : 0xFFFF) << (int)k.plan;
        const bool restored = k.plan == 31 || k.plan == 68;
        EXPECT_EQ(t_->systems, restored ? t_->fittedsystems : 0) << (int)k.plan;
        EXPECT_EQ(t_->state, restored ? 0 : 1) << (int)k.plan;
        if (k.plan == 31) {
            EXPECT_EQ(t_->plan, 47);
            EXPECT_EQ(mission.captured[kSpec], 1);
        }
        // Completion: the order's progress, the handled list, the tallies.
        EXPECT_EQ(b_->order_progress[0], 1);
        EXPECT_EQ(b_->handled_count, 1);
        EXPECT_EQ(b_->handled[0], objects[4].identity);
        EXPECT_EQ(fgstatus[1].tally[VEK_TALLY_BOARDING_DONE], 1);
        EXPECT_EQ(fgstatus[2].tally[VEK_TALLY_BOARDED], 1);
        EXPECT_EQ(fgstatus[2].tally[VEK_TALLY_INSPECTED], 1);  // the boarder is on the player's side
        EXPECT_EQ(t_->inspected, 1);
        EXPECT_EQ(ai.slot, 0);  // the boarder's context is back
    }
    SetUp();
    // No top speed was given after this SetUp, unlike in the loop, so the captured craft gets plan
    // 1 instead of 47.
    finish(31);
    EXPECT_EQ(t_->plan, 1);  // a captured craft that cannot fly waits
}

TEST_F(PaimanBoardOutcomeTest, OutcomesForAStatic)
{
    species_table[kStaticSpecies].flags = 0x02;
    // Differs from a craft in three ways: under plans 29 and 30 the boarder keeps its own cargo
    // text, plan 31 captures nothing, and plan 33 counts a capture and frees the static's slot by
    // setting its species to 0.
    struct Case {
        uint8_t plan, docking;
        const char* cargo;
        bool freed;
    } cases[] = {{28, 1, "", false}, {29, 2, "parts", false}, {30, 2, "parts", false}, {33, 0, "parts", true},
                 {31, 0, "parts", false}};
    for (const Case& k : cases) {
        SetUp();
        staticobjects[2].species = kStaticSpecies;
        staticobjects[2].flight_group = 3;
        staticobjects[2].identity = 77;
        b_->target = VekHandle_Static(2);
        finish(k.plan);
        EXPECT_EQ(b_->docking, k.docking) << (int)k.plan;
        EXPECT_STREQ(b_->cargo, k.cargo) << (int)k.plan;
        EXPECT_EQ(staticobjects[2].species == 0, k.freed) << (int)k.plan;
        EXPECT_EQ(fgstatus[3].tally[VEK_TALLY_CAPTURED], k.freed ? 1 : 0) << (int)k.plan;
        EXPECT_EQ(fgstatus[3].tally[VEK_TALLY_BOARDED], 0);  // statics are never counted boarded
        // The identity is noted even under plan 33, where the static itself is gone by now.
        EXPECT_EQ(b_->handled[0], 77);
    }
}

TEST_F(PaimanBoardOutcomeTest, RearmCapsAndRepairOrderWhileServicingThePlayer)
{
    spec_data[kSpec].warhead_first[0] = 2;
    spec_data[kSpec].warhead_last[0] = 3;
    // With a capacity of 10, choice 3 would fill the launcher but stops at the ceiling of 9.
    // Choice 2 gives 5, which group status 1 lifts to 9 and status 2 cuts to 2. Choices 0 and 9
    // still give 1.
    struct Case {
        uint8_t capacity, choice, status;
        bool big_bay;
        int cap;
    } cases[] = {
        {10, 3, 0, false, 9}, {10, 2, 0, false, 5}, {10, 2, 1, false, 9}, {10, 2, 2, false, 2},
        {10, 1, 0, false, 3}, {10, 9, 0, false, 1}, {10, 0, 0, false, 1}, {200, 3, 0, true, 99},
        {200, 3, 0, false, 9},
    };
    for (const Case& k : cases) {
        SetUp();
        spec_data[kSpec].warhead_first[0] = 2;
        spec_data[kSpec].warhead_last[0] = 3;
        spec_data[kSpec].warhead_count[0] = k.capacity;
        // The ceiling is 99 instead of 9 when species 12 has the same spec as the serviced craft.
        // Any other spec, such as 9, keeps the low one, as the two rows with capacity 200 show.
        species_table[12].spec = k.big_bay ? kSpec : 9;
        pstate.slot = 4;
        mission.warhead_choice = k.choice;
        fg_array[2].status = k.status;
        t_->warhead_banks = 1;
        t_->warhead_species[0] = 144;
        b_->base_plan = 28;
        b_->player_target = 4;
        b_->maneuver_stage = 2;
        // Enough passes for the largest case: even at one warhead a pass, two launchers of 99 need
        // 198.
        for (int pass = 0; pass < 250; ++pass) {
            // The wait timer is kept running so that the boarder stays docked, and the maneuver
            // timer is kept at 0 so that a service is due on each pass.
            b_->wait_timer = 100;
            b_->maneuver_timer = 0;
            step();
        }
        EXPECT_EQ(t_->hardpoints[2].count, k.cap) << (int)k.capacity << " " << (int)k.choice << " " << (int)k.status;
        EXPECT_EQ(t_->hardpoints[3].count, k.cap) << (int)k.capacity << " " << (int)k.choice;
        EXPECT_EQ(t_->hardpoints[3].charge, 127);
    }
    // Repair: the lowest missing bit of each working-systems word, one per service.
    SetUp();
    pstate.slot = 4;
    b_->base_plan = 28;
    b_->player_target = 4;
    b_->maneuver_stage = 2;
    // Two bits are missing from each word: 0x02 and 0x20 here, 0x04 and 0x80 below. One service
    // brings back 0x02 and 0x04, and the higher two stay missing.
    t_->systems2 = (uint16_t)(t_->fittedsystems2 & ~0x0022);
    t_->systems = (uint16_t)(t_->fittedsystems & ~0x0084);
    const int32_t redraws = panel_initpanels;
    b_->wait_timer = 100;
    b_->maneuver_timer = 0;
    step();
    EXPECT_EQ(t_->systems2, (uint16_t)(t_->fittedsystems2 & ~0x0020));
    EXPECT_EQ(t_->systems, (uint16_t)(t_->fittedsystems & ~0x0080));
    // A service stretches the docking to 6 s (1416 ticks) and sets a pause of 2 s (472 ticks)
    // before the next one. It also asks for the cockpit panels to be set up again, counted against
    // the value taken before the step.
    EXPECT_EQ(+b_->wait_timer, 1416);
    EXPECT_EQ(b_->maneuver_timer, 472);
    EXPECT_EQ(panel_initpanels, redraws + 1);
    // Another service only when the pause has run out; another player target gets none.
    step();
    EXPECT_EQ(t_->systems2, (uint16_t)(t_->fittedsystems2 & ~0x0020));
    // The pause is over now, so the missing player target alone is what holds back the service.
    b_->maneuver_timer = 0;
    b_->player_target = 255;
    step();
    EXPECT_EQ(t_->systems, (uint16_t)(t_->fittedsystems & ~0x0080));
}

}  // namespace

/*
 * Checks how a craft picks whom to fight and when its weapons may act. The fixture clears the
 * world, the cases fill in crafts, statics and group orders by hand, and current() then makes one
 * craft the acting one. The searches and orders take that craft from the globals craftptr and ai,
 * so current() has to run before them. Searches answer with an object slot or a static handle,
 * while weapon orders are judged by the fields they leave on the craft and its hardpoints. Many
 * cases sit exactly on a limit and one unit past it.
 */
#include "game/flight/paifight.h"

#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

enum : uint8_t { kSpecies = 3, kSpec = 2, kStaticSpecies = 60 };

class PaiFightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        pai_resetplans();
        // The gunner searches measure from the last hardpoint aimed from: here the
        // origin, where the searching craft stands, whatever an earlier case aimed.
        shooterx = shootery = shooterz = 0;
        mission_file_header.group_count = 6;
        for (int g = 0; g < 6; ++g) fg_array[g].craft_type = 1;
        species_table[kSpecies].spec = kSpec;
        species_table[kSpecies].flags = 0x03;
        species_table[kStaticSpecies].flags = 0x02;
        species_table[144].genus = 7;
        spec_data[kSpec].hull_strength = 1000;
    }
    void TearDown() override
    {
        FlightWorld_Reset();
        pai_resetplans();
        // craftptr points into crafts, so it is dropped here; a later case that forgets current()
        // then cannot quietly run on the craft of the case before.
        craftptr = nullptr;
    }
    // Puts the craft on the x axis, so its distance from a searcher at the origin is simply the
    // size of x. Side 2 is the default for foes, the acting craft is made with side 1, and 255 as
    // leader means that it follows nobody.
    static VekCraft& craft(uint16_t slot, uint8_t group, int32_t x, uint8_t side = 2)
    {
        VekCraft& c = FlightCraft_Make(slot, kSpecies, kSpec);
        objects[slot].flight_group = group;
        objects[slot].pos[0] = x;
        objects[slot].side = side;
        c.leader = 255;
        c.hull_strength = 1000;
        return c;
    }
    // Static positions are coarser than craft positions: one step is 256 world units, so x = 8
    // stands at 2048.
    static void static_at(int32_t n, uint8_t group, int16_t x)
    {
        staticobjects[n].species = kStaticSpecies;
        staticobjects[n].flight_group = group;
        staticobjects[n].pos[0] = x;
    }
    // Both steps must name the same slot: craftptr gives the craft itself and pai_setupcraftaivars
    // fills the ai variables that go with it.
    static VekCraft& current(uint16_t slot)
    {
        craftptr = &crafts[slot];
        pai_setupcraftaivars(slot);
        return crafts[slot];
    }
};

// Group 2 (kind 1, value 2), either test.
int32_t members(void) { return paifight_findtargetingroup(1, 2, 1, 1, 2); }
// Here group 2 is the group under attack, so the answer is the slot of an attacker and not of a
// member. The escort search below works the same way and answers with the escorting craft.
int32_t attackers(void) { return paifight_findattackedtargetingroup(1, 2, 1, 1, 2); }
int32_t gunner(void) { return paifight_findgunnertargetingroup(1, 2, 1, 1, 2); }
int32_t escorts(void) { return paifight_findescorterofgroup(1, 2, 1, 1, 2); }
int32_t closest(void) { return paifight_searchforclosestingroup(1, 2, 1, 1, 2); }

TEST_F(PaiFightTest, EverySearchKeepsTheFirstOfTwoEquallyNearCandidates)
{
    // Craft 5 and 3 of group 2 at 2048 on either side; a static of group 2 at 2048 too.
    craft(0, 1, 0, 1);
    // Slot 5 is made before slot 3, yet 3 is expected: ties go to the lower slot, not to the craft
    // made first. The static at the same distance loses as well, so a craft comes before a static
    // in a tie.
    craft(5, 2, 2048);
    craft(3, 2, -2048);
    static_at(0, 2, 8);
    current(0);
    ai.search_flags = 0;
    EXPECT_EQ(members(), 3);
    EXPECT_EQ(gunner(), 3);
    EXPECT_EQ(closest(), 3);
    // At 2047 against 2048, slot 5 beats the lower slot, which shows that slot order settles ties
    // and nothing else.
    objects[5].pos[0] = 2047;
    EXPECT_EQ(members(), 5);
    EXPECT_EQ(closest(), 5);
    // A static nearer than every craft wins.
    objects[5].pos[0] = 2049;
    objects[3].pos[0] = -2049;
    EXPECT_EQ(members(), VekHandle_Static(0));
    EXPECT_EQ(gunner(), VekHandle_Static(0));

    // Attackers of group 2: craft 7 and 6 attack craft 5 from equal distances.
    crafts[5].attacked = 1;
    // Maneuvers 12 and 23 both have to count as attacking. If one did not, the tie at 1000 or the
    // later win at 999 would come out wrong.
    craft(7, 4, 1000, 1).maneuver = 12;
    craft(6, 4, -1000, 1).maneuver = 23;
    crafts[7].target = 5;
    crafts[6].target = 5;
    current(0);
    EXPECT_EQ(attackers(), 6);
    objects[7].pos[0] = 999;
    EXPECT_EQ(attackers(), 7);

    // Escorts of group 2: base plan 20 with group 2 as the escorted group.
    for (uint16_t s : {7, 6}) {
        crafts[s].base_plan = 20;
        crafts[s].escorted_group = 2;
    }
    // Slot 7 goes back from 999 to 1000 to restore the tie, so slot 6 wins again.
    objects[7].pos[0] = 1000;
    EXPECT_EQ(escorts(), 6);
    // The escort search also stores its find as the target of the current craft, besides returning
    // it.
    EXPECT_EQ(crafts[0].target, 6);
}

TEST_F(PaiFightTest, TheWithinFlagCountsAnAttackerAt0x10000AndNotOneFurther)
{
    craft(0, 1, 0, 1);
    craft(4, 2, 5000).attacked = 1;
    craft(9, 3, 0x10000, 1).maneuver = 12;
    crafts[9].target = 4;
    current(0);
    // With both flags the distance from the reference point to the attacker is limited to 0x10000
    // inclusive, so 0x10001 gives -1. Without the within flag the same craft is found again.
    ai.search_flags = PAIFIGHT_FLAG_WITHIN | PAIFIGHT_FLAG_REFERENCE;
    ai.ref_x = ai.ref_y = ai.ref_z = 0;
    EXPECT_EQ(attackers(), 9);
    objects[9].pos[0] = 0x10001;
    EXPECT_EQ(attackers(), -1);
    ai.search_flags = PAIFIGHT_FLAG_REFERENCE;
    EXPECT_EQ(attackers(), 9);
}

// paifight_countattackers does not return a number of attackers: it gives 1 while one more may
// join and 0 once the limit is reached. The limit follows the target's genus, but for the player's
// craft it follows the difficulty and is not rising throughout: 2, 3, 4, then 3.
TEST_F(PaiFightTest, AttackerLimitsByTargetAndDifficulty)
{
    struct Case {
        uint8_t genus, side;
        bool player;
        uint8_t difficulty;
        int limit;
    } cases[] = {
        {0, 2, false, 3, 2}, {1, 1, false, 3, 3}, {3, 2, false, 3, 4}, {4, 2, false, 0, 6}, {5, 1, false, 0, 6},
        {0, 1, true, 0, 2},  {0, 1, true, 1, 3},  {0, 1, true, 2, 4},  {0, 1, true, 3, 3},
    };
    for (const Case& k : cases) {
        FlightWorld_Reset();
        species_table[kSpecies].spec = kSpec;
        mission.difficulty = k.difficulty;
        craft(0, 1, 0, 1);
        craft(20, 2, 4000, k.side);
        objects[20].genus = k.genus;
        pstate.slot = k.player ? 20 : 255;
        current(0);
        // The check comes before the new attacker is added, so pass n sees exactly n attackers.
        // With a limit of 2 the answers are 1, 1, 0. Attackers take slots from 1 up, and the
        // largest limit of 6 ends at slot 7, well clear of the target in slot 20.
        for (int n = 0; n <= k.limit; ++n) {
            EXPECT_EQ(paifight_countattackers(20), n < k.limit ? 1 : 0)
                << "genus " << (int)k.genus << " difficulty " << (int)k.difficulty << " attackers " << n;
            VekCraft& a = craft((uint16_t)(1 + n), 3, 100 * n, 1);
            a.target = 20;
            // Maneuvers 23 and 11 alternate, so the limit is reached only if both count as
            // attacks.
            a.maneuver = n % 2 ? 11 : 23;
        }
    }
    // A static allows two.
    FlightWorld_Reset();
    static_at(4, 2, 10);
    craft(0, 1, 0, 1);
    current(0);
    EXPECT_EQ(paifight_countattackers(VekHandle_Static(4)), 1);
    for (uint16_t s : {1, 2}) {
        craft(s, 3, 0, 1).target = VekHandle_Static(4);
        crafts[s].maneuver = 12;
    }
    EXPECT_EQ(paifight_countattackers(VekHandle_Static(4)), 0);
}

// Base plan 19 fires lasers of species 141 and holds the others, while plan 7 does the reverse. A
// bank of species 0 stays silent, and so does the second bank under arrangement 2, whatever its
// species: compare the fourth row, where both banks fire, with the seventh.
TEST_F(PaiFightTest, TheDisableOrderFiresOnlyItsDisablingLasers)
{
    struct Case {
        uint8_t base_plan, species0, species1, arrangement1;
        uint8_t fire0, fire1;
    } cases[] = {
        {19, 141, 137, 0, 3, 0}, {19, 137, 141, 1, 0, 3}, {7, 141, 137, 0, 0, 3}, {7, 138, 137, 0, 3, 3},
        {19, 138, 139, 0, 0, 0}, {7, 138, 0, 0, 3, 0},    {7, 138, 137, 2, 3, 0}, {19, 0, 141, 2, 0, 0},
    };
    for (const Case& k : cases) {
        spec_data[kSpec].laser_arrangement[1] = k.arrangement1;
        VekCraft& me = craft(0, 1, 0, 1);
        objects[0].heading = 0x4000;   // facing +x
        me.work_pitch = 0x4000;
        me.base_plan = k.base_plan;
        me.laser_type[0] = k.species0;
        me.laser_type[1] = k.species1;
        VekCraft& t = craft(4, 2, 0x1000);
        (void)t;
        me.target = 4;
        current(0);
        EXPECT_EQ(paifight_fightershootorder(), 0);
        EXPECT_EQ(me.fire_mode[0], k.fire0) << (int)k.base_plan << " " << (int)k.species0;
        EXPECT_EQ(me.fire_mode[1], k.fire1) << (int)k.base_plan << " " << (int)k.species0;
        // The burst length is set even in rows where the first bank is held, so it says nothing
        // about whether that bank fired.
        EXPECT_EQ(me.burst_left[0], 3);  // proficiency class 0
    }
}

TEST_F(PaiFightTest, TheDisableOrderStopsLaunchingAtTheDisablingBudget)
{
    // The need is the target's hull damage / 4 plus its front shield; the supply is the
    // craft's own warheads of the target's class (species 144, weight 3000) plus the
    // homing ones already on their way to it.
    struct Case {
        // A lock starts only when the need is greater than the supply. In the third row 24004 / 4
        // = 6001 beats 3000 + 3000, while in the second 24000 / 4 = 6000 merely equals it. The
        // fourth row reaches the same 6000 as 5999 plus a shield of 1.
        uint16_t damage;
        int16_t shield;
        bool on_the_way, locks;
    } cases[] = {
        {4 * 5000, 0, false, true}, {4 * 6000, 0, true, false}, {4 * 6000 + 4, 0, true, true},
        {4 * 5999, 1, true, false}, {4 * 3000, 0, false, false},
    };
    for (const Case& k : cases) {
        VekCraft& me = craft(0, 1, 0, 1);
        objects[0].heading = 0x4000;
        me.work_pitch = 0x4000;
        me.base_plan = 19;
        me.maneuver = 23;
        me.ai_period = 100;
        me.lock_timer = 0;
        me.warhead_banks = 1;
        me.warhead_species[0] = 144;
        VekCraft& t = craft(4, 2, 0x1000);
        t.hull_strength = 60000;
        t.damage = k.damage;
        t.shield[0] = k.shield;
        me.target = 4;
        // Guidance and target are filled in for each row; the species alone decides whether slot
        // 40 holds a warhead that counts.
        objects[40].species = k.on_the_way ? 144 : 0;
        warheads[40 - VEK_MOVER_FIRST_SLOT].guidance = 3;
        warheads[40 - VEK_MOVER_FIRST_SLOT].target = 4;
        current(0);
        paifight_fightershootorder();
        EXPECT_EQ(me.lock_timer, k.locks ? math2_fraction(100, 0xC000) : 0) << k.damage << " " << k.on_the_way;
    }
}

TEST_F(PaiFightTest, MissileDefenceFiresOncePerPassThenWaitsTwentyPasses)
{
    VekCraft& me = craft(0, 1, 0, 1);
    me.warhead_banks = 1;
    spec_data[kSpec].warhead_first[0] = 2;
    spec_data[kSpec].warhead_last[0] = 3;
    me.hardpoints[2].weapon = 144;
    me.hardpoints[2].count = 9;
    me.hardpoints[3].weapon = 144;
    me.hardpoints[3].count = 9;
    VekCraft& foe = craft(5, 2, 0x8000);
    foe.maneuver = 12;
    foe.target = 0;
    int launched = 0;
    for (int pass = 0; pass < 22; ++pass) {
        current(0);
        const int before = me.hardpoints[2].count + me.hardpoints[3].count;
        paifight_missiledefenseorder();
        const int fired = before - (me.hardpoints[2].count + me.hardpoints[3].count);
        // Both launchers fire on the first pass and again on the 22nd.
        EXPECT_EQ(fired, (pass == 0 || pass == 21) ? 2 : 0) << "pass " << pass;
        launched += fired;
        // Empties the mover slots after the count, so warheads from an earlier pass cannot affect
        // the next one.
        for (int s = VEK_MOVER_FIRST_SLOT; s < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++s) objects[s].species = 0;
    }
    EXPECT_EQ(launched, 4);
    // The launcher's link holds the slot of the craft it fired at, here the foe in slot 5.
    EXPECT_EQ(me.hardpoints[2].link, 5);
}

TEST_F(PaiFightTest, AnIncomingMissileTooNearIsNotEngaged)
{
    VekCraft& me = craft(0, 1, 0, 1);
    me.warhead_banks = 1;
    spec_data[kSpec].warhead_first[0] = 2;
    spec_data[kSpec].warhead_last[0] = 2;
    me.hardpoints[2].weapon = 149;
    me.hardpoints[2].count = 4;
    // The near limit is exclusive: at 0x4000 the launcher keeps 0xFFFF, meaning no target, and at
    // 0x4001 it links to the missile in slot 50.
    for (int32_t x : {0x4000, 0x4001}) {
        objects[50].species = 145;
        objects[50].pos[0] = x;
        warheads[50 - VEK_MOVER_FIRST_SLOT].guidance = 2;
        warheads[50 - VEK_MOVER_FIRST_SLOT].target = 0;
        // Clears the reload time so that the second distance is not refused merely because of the
        // first.
        me.hardpoints[2].reload = 0;
        current(0);
        paifight_missiledefenseorder();
        EXPECT_EQ(me.hardpoints[2].link, x == 0x4000 ? 0xFFFF : 50) << x;
    }
}

TEST_F(PaiFightTest, TurretsDefendTheCraftThenTakeTheOrdersTargets)
{
    struct Case {
        int32_t threat_x;
        uint8_t base_plan;
        uint16_t link;
    } cases[] = {{0x10000, 7, 5}, {0x10001, 7, 6}, {0x10000, 35, 6}};
    // The craft's own threat comes first while it is within 0x10000. One unit further, or under
    // base plan 35, the turret takes the craft attacking it, slot 6, instead.
    for (const Case& k : cases) {
        VekCraft& me = craft(0, 1, 0, 1);
        me.hardpoints[9].weapon = 2;  // a turret past the laser hardpoints
        me.base_plan = k.base_plan;
        craft(5, 2, k.threat_x);
        me.threat = 5;
        me.target = 5;
        VekCraft& attacker = craft(6, 2, -0x8000);
        attacker.maneuver = 12;
        attacker.target = 0;
        current(0);
        paifight_gunnerselfdefenseorder();
        EXPECT_EQ(me.hardpoints[9].link, k.link) << k.threat_x << " plan " << (int)k.base_plan;
        EXPECT_EQ(me.hardpoints[9].count, 0);
    }
    // Offense: a turret left without a target takes the nearest of set B within 0x10000;
    // under base plan 19 its fire flag is set.
    SetUp();
    VekCraft& me = craft(0, 1, 0, 1);
    me.hardpoints[9].weapon = 2;
    me.hardpoints[9].link = 0xFFFF;
    me.base_plan = 19;
    uint8_t* p = fg_array[1].orders[0].params;
    p[10] = 1, p[11] = 2, p[12] = 1, p[13] = 2, p[14] = 1;
    craft(7, 2, 0x10001);
    current(0);
    paifight_gunneroffenseorder();
    EXPECT_EQ(me.hardpoints[9].link, 0xFFFF);
    // The fire flag is set even though no target was in reach and the link is still 0xFFFF.
    EXPECT_EQ(me.hardpoints[9].count, 1);
    objects[7].pos[0] = 0x10000;
    paifight_gunneroffenseorder();
    EXPECT_EQ(me.hardpoints[9].link, 7);
    EXPECT_EQ(ai.search_flags, PAIFIGHT_FLAG_WITHIN | PAIFIGHT_FLAG_REFERENCE);
}

TEST_F(PaiFightTest, TargetsLeftWhileAnyRemains)
{
    craft(0, 1, 0, 1);
    uint8_t* p = fg_array[1].orders[0].params;
    p[10] = 1, p[11] = 2, p[12] = 1, p[13] = 2, p[14] = 1;
    fg_array[1].orders[0].code = 7;
    craft(6, 2, 900000);  // far beyond the combat area: the completion search has no area limit
    current(0);
    // Here 1 means that targets remain and 0 that they are gone, the reverse of how the name
    // reads. The target switch finds nothing at the same moment because it keeps to the combat
    // area.
    EXPECT_EQ(paifight_scanfortargetsallgone(0), 1);
    EXPECT_EQ(paifight_scanfortargetswitch(0), 0);
    EXPECT_EQ(pai_aicompletioncheck(7, 0), 0);
    objects[6].species = 0;
    // Completion needs more than an empty sky: the group has been created, no member is left and
    // no waves are to come. Setting waves_left below takes the completion back.
    fgstatus[2].created = 1;
    EXPECT_EQ(paifight_scanfortargetsallgone(0), 0);
    EXPECT_EQ(pai_aicompletioncheck(7, 0), 1);
    fgstatus[2].waves_left = 1;  // more to come
    EXPECT_EQ(pai_aicompletioncheck(7, 0), 0);
}

}  // namespace

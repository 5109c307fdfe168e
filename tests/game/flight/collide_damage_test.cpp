#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/flight/collide.h"
#include "game/flight/fediskio.h"
#include "game/flight/math2.h"
#include "game/flight/support/classic_component_shape.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kSpec = 7;
constexpr uint8_t kFighter = 3;    // genus 0
constexpr uint8_t kTransport = 17;  // genus 1
constexpr uint8_t kStarship = 45;  // genus 4
constexpr uint16_t kShot = 40;

class DamageTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        FlightWorld_Clear();
        framerate = 59;
        frameticks = 4;
        replayviewmode = 0;
        playerside = 1;
        msg_clearmessagequeue();
        for (uint8_t s : {kFighter, kTransport, kStarship}) {
            species_table[s].spec = kSpec;
            species_table[s].size = 40;
        }
    }
    void TearDown() override { FlightWorld_Reset(); }

    static VekCraft& craft(uint16_t slot, uint8_t species = kFighter, uint8_t side = 2)
    {
        VekCraft& c = FlightCraft_Make(slot, species, kSpec);
        VekObject& o = objects[slot];
        o.side = side;
        o.flight_group = 3;
        o.speed = 100;
        c.hull_strength = 0xFFFF;
        c.disable_limit = 0xFFFF;
        return c;
    }
    // A shot of `owner` with the given weight and species.
    static uint16_t shot(uint16_t owner, uint16_t weight, uint8_t species = 137)
    {
        VekObject& o = objects[kShot];
        std::memset(&o, 0, sizeof o);
        o.species = species;
        o.genus = 6;
        o.family = 1;
        o.owner = owner;
        o.weight = weight;
        return kShot;
    }
};

TEST_F(DamageTest, ShieldsTakeTheHitFirst)
{
    const struct {
        int16_t shield;
        uint16_t hit;
        int16_t left;
        uint16_t hull;
        uint8_t result;
    } cases[] = {{150, 100, 50, 0, 1}, {150, 149, 1, 0, 1}, {150, 150, 0, 0, 1}, {150, 151, 0, 1, 1},
                 {0, 77, 0, 77, 1}};
    for (const auto& k : cases) {
        VekCraft& c = craft(5);
        c.damage = 0;
        c.shield[0] = k.shield;
        c.shield[1] = 999;
        EXPECT_EQ(collide_damagecraft(5, 0xFFFF, shot(9, k.hit), 0), k.result) << k.shield << " " << k.hit;
        EXPECT_EQ(c.shield[0], k.left) << k.hit;
        EXPECT_EQ(c.damage, k.hull) << k.hit;
        EXPECT_EQ(c.shield[1], 999) << "the other side is untouched";
    }
}

TEST_F(DamageTest, RammingIsCappedAndDividedForLargeCraft)
{
    const struct {
        uint8_t species;
        uint16_t hull;
    } cases[] = {{kFighter, 0x7FFE}, {kTransport, 0x7FFE}, {kStarship, 0x2000}};
    for (const auto& k : cases) {
        VekCraft& c = craft(5, k.species);
        c.damage = 0;
        collide_damagecraft(5, 0xFFFF, 0xFFFF, 0);
        EXPECT_EQ(c.damage, k.hull) << (int)k.species;
    }
}

TEST_F(DamageTest, IonHitKnocksOutOneSystemPerStarted200)
{
    const struct {
        uint16_t hit;
        uint16_t systems;
    } cases[] = {
        {450, 0x03FF & ~(0x2 | 0x80 | 0x10)},
        {400, 0x03FF & ~(0x2 | 0x80)},
        {401, 0x03FF & ~(0x2 | 0x80 | 0x10)},
        {1, 0x03FF & ~0x2},
    };
    for (const auto& k : cases) {
        VekCraft& c = craft(5);
        c.damage = 0;
        EXPECT_EQ(collide_damagecraft(5, 0xFFFF, shot(9, k.hit, 141), 0), 1);
        EXPECT_EQ(c.systems, k.systems) << k.hit;
        EXPECT_EQ(c.damage, 0) << "ion shots do no hull damage";
    }
    // Every system out: the craft is disabled and its group counts it.
    VekCraft& c = craft(5);
    collide_damagecraft(5, 0xFFFF, shot(9, 2000, 142), 0);
    EXPECT_EQ(c.systems, 0);
    EXPECT_EQ(fgstatus[3].tally[VEK_TALLY_DISABLED], 1);
}

TEST_F(DamageTest, ComponentBudgetPassesTheRestToTheHull)
{
    const struct {
        uint8_t budget;
        uint16_t damage;
        uint16_t through;
        uint8_t after;
    } cases[] = {{10, 200, 32, 0},  {20, 200, 0, 8}, {13, 200, 0, 1}, {12, 200, 0, 0},
                 {5, 10, 0, 4},     {255, 200, 200, 255}, {0, 200, 200, 0}};
    for (const auto& k : cases) {
        VekCraft& c = craft(5, kStarship);
        c.component_budget[3] = k.budget;
        EXPECT_EQ(starship_damagecomponent(5, 4, k.damage), k.through) << (int)k.budget << " " << k.damage;
        EXPECT_EQ(c.component_budget[3], k.after) << (int)k.budget;
    }
}

// On the VEK95 logic a hit on a starship's component whose type has a starting budget
// meets the component before the shields: the budget takes it in units of 16 until it is
// spent, then the component is destroyed, bursts at its centre and the rest of the hit
// goes on; a destroyed component lets later hits through. A hull component (type 1)
// has no budget: the shield takes the hit.
TEST_F(DamageTest, AClassicStarshipsComponentTakesHitsUntilItIsDestroyed)
{
    const RavikHandle h = ClassicShape_Install(kStarship, {{1, {0, 0, 0}}, {8, {202, 0, 0}}});
    VekCraft& c = craft(7, kStarship);
    VekObject& o = objects[7];
    o.pos[0] = 5000, o.pos[1] = -7000, o.pos[2] = 300;
    c.shield[0] = 1000;
    c.shield[1] = 999;
    c.component_budget[1] = 64;  // type 8's starting budget
    // 3200 / 16 = 200 = 12 units: the component keeps 52 and the shield all of its 1000.
    EXPECT_EQ(collide_damagecraft(7, 2, shot(5, 3200), 0), 1);
    EXPECT_EQ(c.component_budget[1], 52);
    EXPECT_EQ(c.shield[0], 1000);
    EXPECT_EQ(c.component_state[1], 0);
    EXPECT_EQ(collide_damagecraft(7, 1, shot(5, 3200), 0), 1);
    EXPECT_EQ(c.shield[0], 800);
    EXPECT_EQ(c.component_budget[0], 255);
    // 16000 / 16 = 1000 = 62 units: the budget of 52 is spent, 10 units (160) go on.
    const uint32_t before = collide_explosioncount;
    EXPECT_EQ(collide_damagecraft(7, 2, shot(5, 16000), 0), 1);
    EXPECT_EQ(c.component_budget[1], 0);
    EXPECT_EQ(c.component_state[1], 2);
    EXPECT_EQ(c.shield[0], 640);
    EXPECT_EQ(c.damage, 0);
    EXPECT_EQ(collide_explosioncount, before + 1);
    // The burst: a component explosion at the centre (half the shape's 202 to the right).
    const VekObject& x = objects[96];
    EXPECT_EQ(+x.species, 129);
    EXPECT_EQ(+x.genus, 13);
    EXPECT_NEAR(x.pos[0], 5000 + 101, 1);
    EXPECT_NEAR(x.pos[1], -7000, 1);
    EXPECT_NEAR(x.pos[2], 300, 1);
    EXPECT_EQ(collide_damagecraft(7, 2, shot(5, 3200), 0), 1);
    EXPECT_EQ(c.shield[0], 440);
    EXPECT_EQ(c.shield[1], 999);
    ClassicShape_Remove(kStarship, h);
}

TEST_F(DamageTest, FriendlyFireToleratedFourTimes)
{
    craft(0, kFighter, 1);
    pstate.slot = 0;
    VekCraft& c = craft(6, kTransport, 1);
    c.shield[0] = 30000;
    for (int32_t n = 1; n <= 5; ++n) {
        collide_laserhitcraft(shot(0, 1), 6, 0xFFFF);
        EXPECT_EQ(c.threat, n < 5 ? 255 : 0) << "hit " << n;
    }
    EXPECT_EQ(c.attacked & 0x81, 0x81);
    // A warhead counts 4: at count 4 it sets 7 and makes the threat.
    VekCraft& d = craft(7, kTransport, 1);
    d.shield[0] = 30000;
    collide_laserhitcraft(shot(0, 1, 143), 7, 0xFFFF);
    EXPECT_EQ((d.attacked >> 4) & 7, 4);
    EXPECT_EQ(d.threat, 255);
    collide_laserhitcraft(shot(0, 1, 143), 7, 0xFFFF);
    EXPECT_EQ((d.attacked >> 4) & 7, 7);
    EXPECT_EQ(d.threat, 0);
    // A friendly fighter (genus 0) and an enemy take the player as threat at once.
    VekCraft& e = craft(8, kFighter, 1);
    e.shield[0] = 30000;
    collide_laserhitcraft(shot(0, 1), 8, 0xFFFF);
    EXPECT_EQ(e.threat, 0);
}

TEST_F(DamageTest, NeverHurtByItsOwnShotsAndSkill5IsImmune)
{
    VekCraft& c = craft(6);
    collide_laserhitcraft(shot(6, 500), 6, 0xFFFF);
    EXPECT_EQ(c.damage, 0);
    EXPECT_EQ(objects[kShot].genus, 6) << "nothing happened";
    fg_array[3].skill = 5;
    collide_laserhitcraft(shot(9, 500), 6, 0xFFFF);
    EXPECT_EQ(c.damage, 0);
    EXPECT_EQ(c.hits_taken, 1);
    EXPECT_EQ(objects[kShot].genus, 13);
    fg_array[3].skill = 2;
    collide_laserhitcraft(shot(9, 500), 6, 0xFFFF);
    EXPECT_EQ(c.damage, 500);
    EXPECT_EQ(objects[kShot].species, 131);
    collide_laserhitcraft(shot(9, 500, 141), 6, 0xFFFF);
    EXPECT_EQ(objects[kShot].species, 132);
    collide_laserhitcraft(shot(9, 500, 144), 6, 0xFFFF);
    EXPECT_EQ(objects[kShot].species, 129);
}

TEST_F(DamageTest, Species152HoldsWeaponsOrDrainsThePlayer)
{
    const struct {
        uint8_t species;
        int16_t before, after;
    } cases[] = {{kFighter, 0, 4720}, {kStarship, 0, 7080}, {kFighter, 100, 4820}, {kFighter, 30000, 30000}};
    for (const auto& k : cases) {
        VekCraft& c = craft(6, k.species);
        c.weapons_hold = k.before;
        collide_laserhitcraft(shot(9, 3000, 152), 6, 0xFFFF);
        EXPECT_EQ(c.weapons_hold, k.after) << (int)k.species << " " << k.before;
        EXPECT_EQ(c.damage, 0);
    }
    VekCraft& p = craft(0, kFighter, 1);
    pstate.slot = 0;
    p.hardpoints[0].weapon = 137;
    p.hardpoints[0].charge = 90;
    p.hardpoints[3].weapon = 137;
    p.hardpoints[3].charge = 12;
    collide_laserhitcraft(shot(9, 3000, 152), 0, 0xFFFF);
    EXPECT_EQ(p.hardpoints[0].charge, 0);
    EXPECT_EQ(p.hardpoints[3].charge, 0);
    EXPECT_TRUE(MessageLine_Has(210));
}

TEST_F(DamageTest, APlayerWithWorkingEjectionIsRescuedOrCapturedNeverKilled)
{
    const struct {
        uint16_t systems;
        bool friend_near;
        uint8_t outcome;
    } cases[] = {{0x03FF, true, 2}, {0x03FF, false, 1}, {0x03FD, true, 0}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        msg_clearmessagequeue();
        mission.outcome = 9;
        VekCraft& p = craft(0, kFighter, 1);
        pstate.slot = 0;
        pstate.flight_group = 3;
        p.systems = k.systems;
        p.hull_strength = 100;
        craft(12, kTransport, 1);  // a friendly craft ...
        objects[12].pos[0] = k.friend_near ? 1000 : 90000;
        craft(13, kTransport, 0);  // ... and an enemy that could pick the pilot up (fighters cannot)
        objects[13].pos[0] = 20000;
        const int32_t updates = fediskio_pilotrecordupdates;
        collide_damagecraft(0, 0xFFFF, shot(13, 500), 0);
        EXPECT_EQ(mission.outcome, k.outcome) << k.systems << " " << k.friend_near;
        EXPECT_EQ(fediskio_pilotrecordupdates, updates + 1);
        EXPECT_EQ(crafts[13].kills[kSpec], 1) << "the shooter's owner is credited";
    }
}

TEST_F(DamageTest, KillCountersSaturateAt255)
{
    craft(0, kFighter, 1);
    pstate.slot = 0;
    craft(6, kFighter, 2);
    const struct {
        uint16_t player_before, player_after;
        uint8_t craft_before, craft_after, table_before, table_after;
    } cases[] = {{254, 255, 254, 255, 254, 255}, {255, 255, 255, 255, 255, 255}, {7, 8, 0, 1, 3, 4}};
    for (const auto& k : cases) {
        pstate.kills[kSpec] = k.player_before;
        crafts[0].kills[kSpec] = k.craft_before;
        mission.destroyed[2][kSpec] = k.table_before;
        collide_updatekills(0, 6);
        EXPECT_EQ(pstate.kills[kSpec], k.player_after);
        EXPECT_EQ(crafts[0].kills[kSpec], k.craft_after);
        EXPECT_EQ(mission.destroyed[2][kSpec], k.table_after);
    }
    // A craft of the player's own side: the friendly-kill counter and message 208.
    craft(7, kFighter, 1);
    collide_updatekills(0, 7);
    EXPECT_EQ(pstate.own_side_kills, 1);
    EXPECT_EQ(MessageLine_Last(), 208);
    // Static objects count apart; a killer that is no craft counts nothing.
    collide_updatekills(0, 0xFFFF);
    EXPECT_EQ(pstate.statics_destroyed, 1);
    collide_updatekills(40, 6);
    EXPECT_EQ(mission.destroyed[2][kSpec], 4);
}

TEST_F(DamageTest, DestroyedCraftBecomeWrecksOrExplosions)
{
    // A computer fighter killed by a shot: credited, out of the scoring, a wreck (state 3)
    // or a burst (state 4, life 1).
    VekCraft& c = craft(6);
    c.hull_strength = 300;
    const uint32_t before = collide_explosioncount;
    collide_damagecraft(6, 0xFFFF, shot(5, 400), 0);
    EXPECT_TRUE(c.state == 3 || c.state == 4);
    if (c.state == 4) { EXPECT_EQ(objects[6].life, 1); }
    EXPECT_EQ(collide_explosioncount, before);
    // A large craft tumbles for 8 to 15 seconds.
    species_table[kStarship].size = 2000;
    VekCraft& s = craft(7, kStarship);
    s.hull_strength = 10;
    collide_damagecraft(7, 0xFFFF, shot(5, 400), 0);
    EXPECT_EQ(s.state, 3);
    EXPECT_GE(objects[7].life, 8 * 236);
    EXPECT_LE(objects[7].life, 15 * 236);
    EXPECT_LT(objects[7].spin, 0);
    // A craft that does not move bursts.
    VekCraft& t = craft(8);
    objects[8].speed = 0;
    t.hull_strength = 10;
    collide_damagecraft(8, 0xFFFF, shot(5, 400), 0);
    EXPECT_EQ(t.state, 4);
    EXPECT_EQ(objects[8].life, 1);
}

// On the VEK95 logic a fighter's wreck throws a wing as on the VEK98 logic, read from
// the classic shape: the random side chooses the first component of type 2 or 20 still
// on the craft whose centre lies on that side (x above 0 for side 0, below 0 for side
// 1). The wing turns away by h and spins on that side's sign, the wreck spins the other
// way and its heading turns back by h / 2. A hull component (type 1) on the right is
// never thrown; with the right wing already gone, side 0 throws nothing.
TEST_F(DamageTest, AClassicFightersWreckThrowsTheWingOnTheChosenSide)
{
    const RavikHandle h = ClassicShape_Install(kFighter, {{1, {400, 0, 0}}, {2, {-300, 0, 0}}, {20, {300, 0, 0}}});
    for (const bool right_gone : {false, true}) {
        int32_t right = 0, left = 0, none = 0, bursts = 0;  // wrecks by the wing thrown, and bursts
        for (int32_t i = 0; i < 64; ++i) {
            const uint16_t seed = (uint16_t)(i * 1021 + 7);  // spread over the generator's range
            for (uint16_t slot = 80; slot < 96; ++slot) objects[slot].species = 0;
            std::memset(&crafts[6], 0, sizeof crafts[6]);
            VekCraft& c = craft(6);
            c.hull_strength = 300;
            if (right_gone) c.component_state[2] = 4;
            objects[6].heading = 0x1234;
            math2_randomseed = seed;
            collide_damagecraft(6, 0xFFFF, shot(5, 400), 0);
            if (c.state == 4) {
                ++bursts;
                continue;
            }
            ASSERT_EQ(c.state, 3) << seed;
            EXPECT_EQ(c.component_state[3], 2) << "the mark after the last component";
            EXPECT_EQ(c.component_state[0], 0) << "a hull component stays";
            const VekObject& w = objects[80];
            if (w.species == 0) {
                ++none;
                EXPECT_TRUE(right_gone) << seed << ": both wings were there";
                EXPECT_EQ(objects[6].heading, 0x1234) << seed;
                EXPECT_LT(objects[6].spin, 0) << seed;
                continue;
            }
            EXPECT_EQ(+w.species, 89);
            EXPECT_EQ(+w.genus, 11);
            EXPECT_EQ(+w.origin_species, +kFighter);
            EXPECT_EQ(+w.anim_kind, 2);
            EXPECT_EQ(w.anim_frame & 1, 1) << seed;
            const int16_t turn = (int16_t)(uint16_t)(w.heading - 0x1234);
            EXPECT_EQ(objects[6].heading, (uint16_t)(0x1234 - turn / 2)) << seed << " turns back by h / 2";
            if (c.component_state[2] == 4 && !right_gone) {
                ++right;
                EXPECT_EQ(c.component_state[1], 0) << seed;
                EXPECT_EQ(w.anim_frame / 2, 2) << seed << " the thrown wing shows the right wing";
                EXPECT_GE(turn, 0x800) << seed;
                EXPECT_LE(turn, 0xFFF) << seed;
                EXPECT_GE(w.spin, 0x4000) << seed;
                EXPECT_LT(objects[6].spin, 0) << seed << " the wreck spins the other way";
            } else {
                ++left;
                EXPECT_EQ(c.component_state[1], 4) << seed;
                EXPECT_EQ(w.anim_frame / 2, 1) << seed << " the thrown wing shows the left wing";
                EXPECT_LE(turn, -0x800) << seed;
                EXPECT_GE(turn, -0xFFF) << seed;
                EXPECT_LE(w.spin, -0x4000) << seed;
                EXPECT_GT(objects[6].spin, 0) << seed << " the wreck spins the other way";
            }
            EXPECT_EQ(objects[81].species, 0) << seed << " one wing at most";
        }
        EXPECT_EQ(right + left + none + bursts, 64);
        EXPECT_GT(bursts, 0) << "a quarter of the computer's wrecks burst";
        EXPECT_GT(left, 0) << right_gone;
        if (right_gone) {
            EXPECT_EQ(right, 0);
            EXPECT_GT(none, 0);
        } else {
            EXPECT_GT(right, 0);
            EXPECT_EQ(none, 0);
        }
    }
    ClassicShape_Remove(kFighter, h);
}

// The log tells of a craft's first hit, once, and of its destruction, with the craft
// credited (the owner of the shot, or the craft itself when it rammed); a replay being
// viewed tells nothing.
TEST_F(DamageTest, TheLogTellsTheFirstHitAndTheDestructionWithTheShooter)
{
    VekTestLogCapture log;
    VekCraft& c = craft(6, kFighter, 1);
    objects[6].flight_group = 2;
    c.shield[0] = 30000;
    craft(9, kFighter, 0);
    objects[9].flight_group = 4;
    collide_laserhitcraft(shot(9, 10), 6, 0xFFFF);
    collide_laserhitcraft(shot(9, 10), 6, 0xFFFF);
    EXPECT_EQ(log.count("[FLIGHT] first hit: slot 6 (group 2, side 1) by slot 9 (group 4, side 0)"), 1u);
    EXPECT_EQ(log.count("[FLIGHT] "), 1u);
    c.shield[0] = 0;
    c.hull_strength = 300;
    collide_damagecraft(6, 0xFFFF, shot(9, 400), 0);
    EXPECT_EQ(log.count("[FLIGHT] destroyed: slot 6 (group 2, side 1) by slot 9 (group 4, side 0)"), 1u);
    // Rammed by craft 7 (side 2, group 3), which is credited itself.
    VekCraft& d = craft(5, kFighter, 1);
    d.hull_strength = 10;
    craft(7);
    objects[7].weight = 400;
    collide_damagecraft(5, 0xFFFF, 7, 0);
    EXPECT_EQ(log.count("[FLIGHT] destroyed: slot 5 (group 3, side 1) by slot 7 (group 3, side 2)"), 1u);
    // No source: no shooter named.
    VekCraft& e = craft(4, kFighter, 2);
    e.hull_strength = 10;
    collide_damagecraft(4, 0xFFFF, 0xFFFF, 0);
    EXPECT_EQ(log.count("[FLIGHT] destroyed: slot 4 (group 3, side 2)"), 1u);
    EXPECT_EQ(log.count("[FLIGHT] destroyed: slot 4 (group 3, side 2) by"), 0u);
    // While a replay is viewed.
    log.clear();
    replayviewmode = 1;
    VekCraft& f = craft(8, kFighter, 2);
    f.hull_strength = 10;
    collide_laserhitcraft(shot(9, 400), 8, 0xFFFF);
    EXPECT_TRUE(f.attacked & 1);
    EXPECT_EQ(log.count("[FLIGHT]"), 0u);
    replayviewmode = 0;
}

TEST_F(DamageTest, ExplosionObject)
{
    craft(6);
    objects[6].speed = 400;
    objects[6].spin = 300;
    const uint32_t before = collide_explosioncount;
    collide_makeobjectexplosion(6, 130);
    const VekObject& o = objects[6];
    EXPECT_EQ(o.family, 5);
    EXPECT_EQ(o.genus, 13);
    EXPECT_EQ(o.species, 130);
    EXPECT_EQ(o.speed, 0);
    EXPECT_EQ(o.spin, 0);
    EXPECT_EQ(o.anim_kind, 2);
    EXPECT_EQ(o.matrixdirty, 1);
    EXPECT_EQ(collide_explosioncount, before + 1);
}

// Steps the animation until the object in `slot` is gone (at most 40 steps); the
// frames it showed, in order.
std::vector<int32_t> play(uint16_t slot)
{
    std::vector<int32_t> frames;
    for (int32_t step = 0; step < 40 && objects[slot].species != 0; ++step) {
        timers[3] = 0;
        anim_updateanimation();
        frames.push_back(objects[slot].species != 0 ? objects[slot].anim_frame : -1);
    }
    return frames;
}

// A craft's explosion and a laser hit's play their frame lists from the first picture
// to the end code, and the slot is free afterwards (-1: removed).
TEST_F(DamageTest, ExplosionsPlayTheirFramesAndFreeTheirSlot)
{
    craft(6);
    collide_makeobjectexplosion(6, 130);
    EXPECT_EQ(objects[6].anim_frame, 2);
    EXPECT_EQ(play(6), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, -1}));

    craft(5, kFighter, 1);
    craft(9, kFighter, 2);
    VekObject& bolt = objects[shot(5, 40)];
    for (int32_t a = 0; a < 3; ++a) bolt.pos[a] = bolt.prev_pos[a] = objects[9].pos[a];
    collide_laserhitcraft(kShot, 9, 0xFFFF);
    EXPECT_EQ(objects[kShot].species, 131);
    EXPECT_EQ(objects[kShot].genus, 13);
    EXPECT_EQ(play(kShot), (std::vector<int32_t>{3, 4, 5, -1}));
    EXPECT_EQ(objects[9].species, kFighter);  // the craft hit lives on
}

TEST_F(DamageTest, PlayerHullHitsCanKnockOutASystem)
{
    // Over many hits about a quarter knock out a system, each with message 24 and its
    // repair countdown.
    VekCraft& p = craft(0, kFighter, 1);
    pstate.slot = 0;
    int32_t knocked = 0;
    for (int32_t i = 0; i < 200; ++i) {
        p.systems = 0x03FF;
        msg_clearmessagequeue();
        collide_damagecraft(0, 0xFFFF, shot(9, 1), 0);
        if (p.systems != 0x03FF) {
            ++knocked;
            ASSERT_EQ(MessageLine_Numbers().size(), 1);
            EXPECT_EQ(MessageLine_Numbers()[0], 24);
        }
    }
    EXPECT_GT(knocked, 20);
    EXPECT_LT(knocked, 90);
    EXPECT_EQ(p.damage, 200);
}

}  // namespace

/*
 * Exercises a craft's weapons: laser volleys, warhead launches and locks, the energy moved once a
 * second between lasers and shields, and the steering of homing warheads. The code under test
 * works on global tables of objects, crafts, warheads and species data, so the fixture resets that
 * world around each test and many loops clear it again for each case. A test usually builds a
 * craft in a slot, may make it the player's, sets a few fields, calls a laser function or runs
 * whole frames, and then reads the results back from the tables.
 */
#include "game/flight/laser.h"

#include "game/cockpit/msg.h"
#include "game/flight/collide.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kSpec = 7;
constexpr uint8_t kFighterSpecies = 3;
constexpr uint8_t kStarshipSpecies = 26;  // genus 3

class LaserTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        FlightWorld_Clear();
        // 59 frames of 4 ticks make 236 ticks, the length of the one-second energy timer. Expected
        // values for one frame depend on both numbers: a cooldown drops by 4, and a yearly-looking
        // figure such as 3072 a second becomes 3072 / 59 = 52.
        framerate = 59;
        frameticks = 4;
        inflight_unlimited = 0;
        mission.difficulty = 1;
        // Both test species point at this one spec row. Zeroing it first means a test starts
        // without shield strength and with its hardpoints at offset 0, until it writes values of
        // its own.
        std::memset(&spec_data[kSpec], 0, sizeof(VekSpec));
        species_table[kFighterSpecies].spec = kSpec;
        species_table[kStarshipSpecies].spec = kSpec;
    }
    void TearDown() override
    {
        // Ends a session that a timing test may have left open, since a failed ASSERT leaves the
        // test before its own call. The two tick globals are cleared too, so a later test does not
        // inherit a frame's worth of ticks.
        VekFlightTiming_EndSession();
        VekFlightFrame_Reset();
        FlightWorld_Reset();
        tickcounter = 0;
        calcframerate = 0;
    }
    // A craft at the origin flying level along its forward axis; hardpoints 0-3 hold
    // lasers of species 137 in bank 0.
    static VekCraft& craft(uint16_t slot, uint8_t species = kFighterSpecies)
    {
        // The spec's bank range 0 to 3 must match the hardpoints loaded below. Warhead tests load
        // hardpoint 4, which lies outside the bank. The charge of 100 is above 63, so a craft left
        // as built fires species 138 although its hardpoints name 137.
        VekCraft& c = FlightCraft_Make(slot, species, kSpec);
        c.laser_type[0] = 137;
        c.laser_banks = 1;
        c.laser_hardpoints = 4;
        spec_data[kSpec].laser_type[0] = 137;
        spec_data[kSpec].laser_first[0] = 0;
        spec_data[kSpec].laser_last[0] = 3;
        for (int32_t h = 0; h < 4; ++h) {
            c.hardpoints[h].weapon = 137;
            c.hardpoints[h].charge = 100;
            c.hardpoints[h].link = 0xFFFF;
        }
        return c;
    }
    // Which slot is the player's changes the results: a shot costs the player 4 charge and a
    // computer pilot 1, and the bolt is genus 6 instead of 7. The target starts as 0xFFFF, which
    // stands for none, so lock and guidance tests set their own.
    static void make_player(uint16_t slot)
    {
        pstate.slot = slot;
        pstate.object = &objects[slot];
        pstate.craft = &crafts[slot];
        pstate.target = 0xFFFF;
    }
    // Counts the used slots of the mover range, where species 0 marks a free one. The optional
    // output receives the species of the last used slot, so it speaks for a whole volley only if
    // the bolts are alike, and it keeps its old value when there are none.
    static int32_t projectiles(int32_t* species = nullptr)
    {
        int32_t n = 0;
        for (int32_t s = VEK_MOVER_FIRST_SLOT; s < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++s) {
            if (objects[s].species == 0) continue;
            if (species) *species = objects[s].species;
            ++n;
        }
        return n;
    }
};

TEST_F(LaserTest, ModeThreeVolleyFromFourChargedHardpoints)
{
    VekCraft& c = craft(0);
    make_player(0);
    c.fire_mode[0] = 3;
    laser_firelasersystem(0, 0);
    int32_t species = 0;
    EXPECT_EQ(projectiles(&species), 4);
    EXPECT_EQ(species, 138);  // charge above 63: the heavier bolt
    // Each hardpoint fires once and pays for its own bolt, so all four drop from 100 to 96.
    for (int32_t h = 0; h < 4; ++h) EXPECT_EQ(c.hardpoints[h].charge, 96);
    // The cooldown grows with the volley, 78 for each bolt plus 2: 4 x 78 + 2 = 314.
    EXPECT_EQ(c.laser_cooldown[0], 314);
    EXPECT_EQ(c.lasers_fired, 4);
    EXPECT_EQ(pstate.lasers_fired, 4);
    // Each bolt is genus 6 (the player's) and starts ahead of its hardpoint.
    EXPECT_EQ(objects[VEK_MOVER_FIRST_SLOT].genus, 6);
    EXPECT_EQ(objects[VEK_MOVER_FIRST_SLOT].owner, 0);
    EXPECT_EQ(objects[VEK_MOVER_FIRST_SLOT].life, 3 * 236);
}

TEST_F(LaserTest, ChargeAbove63FiresTheHeavierBolt)
{
    const struct {
        int8_t charge;
        int32_t species;
        int8_t after;
    } cases[] = {{64, 138, 63}, {63, 137, 62}, {1, 137, 0}, {127, 138, 126}};
    // The cases sit on both sides of the limit: 64 still fires species 138, while 63 fires 137.
    // The choice uses the charge before the shot is paid for, since 64 ends at 63 and yet gives
    // the heavier bolt. A charge of 1 is enough to fire and leaves 0.
    for (const auto& k : cases) {
        FlightWorld_Clear();
        VekCraft& c = craft(5);
        c.fire_mode[0] = 1;
        c.hardpoints[0].charge = k.charge;
        laser_firelasersystem(5, 0);
        int32_t species = 0;
        EXPECT_EQ(projectiles(&species), 1) << (int)k.charge;
        EXPECT_EQ(species, k.species) << (int)k.charge;
        EXPECT_EQ(c.hardpoints[0].charge, k.after) << "a computer pilot spends 1";
        EXPECT_EQ(objects[genus_table[7][0]].genus, 7) << "a computer pilot's shot";
    }
}

// Mode 1 fires the next hardpoint and steps on, so 3 wraps to 0. Mode 2 fires a pair and flips
// between 0 and 1, and mode 3 fires the whole bank without moving the next hardpoint.
TEST_F(LaserTest, FireModesChooseTheHardpointsAndOtherModesFireNothing)
{
    const struct {
        uint8_t mode, next;
        int32_t bolts;
        uint8_t next_after;
    } cases[] = {
        {1, 0, 1, 1}, {1, 3, 1, 0},  // single, wrapping after the last
        {2, 0, 2, 1}, {2, 1, 2, 0},  // paired, toggling the lowest bit
        {3, 2, 4, 2},                // all
        {0, 0, 0, 0}, {4, 0, 0, 0}, {255, 1, 0, 1},
    };
    for (const auto& k : cases) {
        FlightWorld_Clear();
        VekCraft& c = craft(5);
        c.fire_mode[0] = k.mode;
        c.next_hardpoint[0] = k.next;
        c.laser_cooldown[0] = 7;
        laser_firelasersystem(5, 0);
        EXPECT_EQ(projectiles(), k.bolts) << (int)k.mode << " " << (int)k.next;
        EXPECT_EQ(c.next_hardpoint[0], k.next_after) << (int)k.mode;
        // The starting cooldown of 7 tells two outcomes apart: a mode that fires nothing leaves it
        // at 7, while a volley replaces it, for example with 78 x 2 + 2 = 158 for a pair.
        EXPECT_EQ(c.laser_cooldown[0], k.bolts ? 78 * k.bolts + 2 : 7) << (int)k.mode;
    }
}

TEST_F(LaserTest, AFullProjectileRangeSpendsNoCharge)
{
    VekCraft& c = craft(0);
    make_player(0);
    for (int32_t s = 32; s < 48; ++s) objects[s].species = 140;  // genus 6's slots taken
    c.fire_mode[0] = 3;
    laser_firelasersystem(0, 0);
    for (int32_t h = 0; h < 4; ++h) EXPECT_EQ(c.hardpoints[h].charge, 100);
    EXPECT_EQ(c.lasers_fired, 0);
    // The mode is a valid one, so the cooldown is still written, but with no bolts made it is just
    // 78 x 0 + 2 = 2. Charge and the fired count change only for bolts that found a slot.
    EXPECT_EQ(c.laser_cooldown[0], 2);
}

TEST_F(LaserTest, SpeciesWithoutProjectileDataMakeNoProjectile)
{
    craft(5);
    // The data rows run from species 137 (row 0) to 154 (row 17). The values tried include 136 and
    // 155, the neighbours just outside both ends, and each of them must give row -1 and slot
    // 0xFFFF.
    for (uint16_t species : {0, 136, 155, 160, 255}) {
        EXPECT_EQ(laser_createprojectile(5, 0, species), 0xFFFF) << species;
        EXPECT_EQ(projectile_row(species), -1);
    }
    EXPECT_EQ(projectile_row(137), 0);
    EXPECT_EQ(projectile_row(154), 17);
    EXPECT_EQ(projectiles(), 0);
}

TEST_F(LaserTest, SpeedAndWeightCarryTheOwnersSpeed)
{
    craft(5);
    objects[5].speed = 300;
    uint16_t p = laser_createprojectile(5, 0, 139);
    ASSERT_NE(p, 0xFFFF);
    // The owner's speed of 300 is added to both figures, so 900 and 200 are what the species
    // brings itself. The regain speed starts equal to the launch speed, which lets a warhead that
    // slowed down in a turn climb back to it.
    EXPECT_EQ(objects[p].speed, 1200);
    EXPECT_EQ(objects[p].weight, 500);
    EXPECT_EQ(warheads[p - 32].regain_speed, 1200);
    EXPECT_EQ(warheads[p - 32].target, 0xFFFF);
    // 65000 + 600 overflows 16 bits: the weight alone.
    objects[5].speed = 600;
    p = laser_createprojectile(5, 0, 150);
    ASSERT_NE(p, 0xFFFF);
    EXPECT_EQ(objects[p].weight, 65000);
    // 65000 + 535 = 65535 is the largest sum that still fits 16 bits, so here the owner's speed is
    // added.
    objects[5].speed = 535;
    p = laser_createprojectile(5, 0, 150);
    EXPECT_EQ(objects[p].weight, 65535);
}

// The sign of the hardpoint's vertical offset picks the direction. A negative offset launches
// downward with pitch 0x8000, and zero or more launches upward with pitch 0. The step of 512 from
// the previous position must lie along the vertical axis with the same sign.
TEST_F(LaserTest, AStarshipLaunchesWarheadsVertically)
{
    const struct {
        int16_t up;
        uint16_t pitch;
        int32_t dz;
    } cases[] = {{-50, 0x8000, -512}, {-1, 0x8000, -512}, {0, 0, 512}, {40, 0, 512}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        craft(5, kStarshipSpecies);
        spec_data[kSpec].hardpoints[2].pos[1] = k.up;
        const uint16_t p = laser_createprojectile(5, 2, 143);
        ASSERT_NE(p, 0xFFFF);
        EXPECT_EQ(objects[p].pitch, k.pitch) << k.up;
        EXPECT_EQ(objects[p].pos[2] - objects[p].prev_pos[2], k.dz) << k.up;
        EXPECT_EQ(objects[p].dirdirty, 1);
    }
}

// Setting 2 is neutral, and settings 4 and 0 move the charge by 4 up or down. The result stays
// within 0 to 127: 125 + 4 stops at 127 and 3 - 4 stops at 0. The upper stop matters because the
// charge is a signed byte, where 127 is the largest value.
TEST_F(LaserTest, EnergyTickOncePerSecond)
{
    const struct {
        uint8_t setting;
        int8_t charge, after;
    } cases[] = {{2, 50, 50}, {4, 100, 104}, {4, 125, 127}, {3, 126, 127}, {3, 127, 127},
                 {1, 1, 0}, {0, 5, 1}, {0, 3, 0}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        VekCraft& c = craft(0);
        make_player(0);
        c.laser_recharge = k.setting;
        // The neutral shield setting keeps the shields out of the exchange, so only the laser
        // setting is at work.
        c.shield_recharge = 2;
        c.hardpoints[1].charge = k.charge;
        // A timer at 0 makes the energy step due in the next weapon pass, which then sets the
        // timer to 236 again. The second call below finds it running and must leave the charge
        // alone.
        timers[LASER_TIMER_ENERGY] = 0;
        laser_weaponsfire();
        EXPECT_EQ(c.hardpoints[1].charge, k.after) << (int)k.setting << " " << (int)k.charge;
        EXPECT_EQ(timers[LASER_TIMER_ENERGY], 236);
        // Within the second nothing changes again.
        laser_weaponsfire();
        EXPECT_EQ(c.hardpoints[1].charge, k.after);
    }
}

// Each step away from the neutral setting 2 is worth 20 shield points. Mode 0 gives them to side 0
// and mode 2 to side 1, while mode 1 splits them: setting 3 adds 10 to each side and setting 4
// adds 20 to each. A setting below 2 takes points away, as 0 does with 100 - 40 = 60.
TEST_F(LaserTest, ShieldSettingsChargeBySideMode)
{
    const struct {
        uint8_t setting, mode;
        int16_t s0, s1;
    } cases[] = {{2, 0, 100, 100}, {4, 0, 140, 100}, {3, 1, 110, 110}, {4, 2, 100, 140},
                 {0, 0, 60, 100}, {4, 1, 120, 120}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        VekCraft& c = craft(0);
        make_player(0);
        spec_data[kSpec].shield_strength = 70;  // maximum 140
        c.shield_recharge = k.setting;
        c.shield_mode = k.mode;
        c.shield[0] = c.shield[1] = 100;
        timers[LASER_TIMER_ENERGY] = 0;
        laser_weaponsfire();
        EXPECT_EQ(c.shield[0], k.s0) << (int)k.setting << " mode " << (int)k.mode;
        EXPECT_EQ(c.shield[1], k.s1) << (int)k.setting << " mode " << (int)k.mode;
    }
}

// A boost of 0 means on and 0xFFFF means off. A last charge of 8 falls to 0 and ends the boost
// with message 212, while 9 leaves 1 and keeps it on. The other hardpoints are emptied first,
// because one with charge left would keep the boost going.
TEST_F(LaserTest, BoostGoesOffWhenNoLaserHoldsCharge)
{
    for (int8_t last : {8, 9}) {
        FlightWorld_Clear();
        // Drops messages from an earlier case, so the numbers read below belong to this pass
        // alone.
        msg_clearmessagequeue();
        VekCraft& c = craft(0);
        make_player(0);
        c.laser_recharge = 2;
        c.boost = 0;
        for (int32_t h = 0; h < 4; ++h) c.hardpoints[h].charge = 0;
        c.hardpoints[3].charge = last;
        timers[LASER_TIMER_ENERGY] = 0;
        laser_weaponsfire();
        // With boost on a setting of 2 drains 8 a second.
        EXPECT_EQ(c.hardpoints[3].charge, last - 8);
        if (last == 8) {
            EXPECT_EQ(c.boost, 0xFFFF);
            EXPECT_EQ(MessageLine_Numbers(), std::vector<uint16_t>{212});
        } else {
            EXPECT_EQ(c.boost, 0) << "still charged this second";
            EXPECT_TRUE(MessageLine_Numbers().empty());
        }
    }
}

// The usual maximum is twice the strength, 200 here, and side 2 keeps it. Side 1 gets 300, or 400
// for the player, and sides 0 and 4 get 125. Charging by 30000 goes far past each limit, so the
// value left behind is the maximum itself, and taking 30000 away must stop at 0.
TEST_F(LaserTest, ShieldMaximumOnTheEasiestDifficulty)
{
    VekCraft& c = craft(5);
    spec_data[kSpec].shield_strength = 100;
    craftptr = &c;
    mission.difficulty = 0;
    const struct {
        uint8_t side;
        bool player;
        int16_t max;
    } cases[] = {{1, true, 400}, {1, false, 300}, {0, false, 125}, {4, false, 125}, {2, false, 200}};
    for (const auto& k : cases) {
        pstate.slot = k.player ? 5 : 255;
        objects[5].side = k.side;
        c.shield[0] = 0;
        laser_chargeshields(5, 0, 30000);
        EXPECT_EQ(c.shield[0], k.max) << (int)k.side << " " << k.player;
        laser_chargeshields(5, 0, -30000);
        EXPECT_EQ(c.shield[0], 0);
    }
}

// Guidance is the lock time in whole seconds of 236 ticks: 707 is just short of three seconds and
// gives 2, 708 = 3 x 236 gives 3, and 826 gives 3 as well. Zero or negative times give 0, and
// 3000, over 12 seconds, is held at 6.
TEST_F(LaserTest, GuidanceFromTheLockTime)
{
    const struct {
        int16_t lock;
        uint8_t guidance;
    } cases[] = {{826, 3}, {707, 2}, {708, 3}, {0, 0}, {-5, 0}, {3000, 6}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        VekCraft& c = craft(0);
        make_player(0);
        c.hardpoints[4].weapon = 143;
        c.hardpoints[4].count = 2;
        c.lock_timer = k.lock;
        pstate.target = 9;
        pstate.target_component = 0xFFFF;
        // The result is an index into the warhead table, not an object slot, and a negative value
        // means that nothing was launched. The ASSERT below therefore has to come before the
        // lookups.
        const int16_t mover = laser_firemissile(0, 4, 143, 0);
        ASSERT_GE(mover, 0);
        EXPECT_EQ(warheads[mover].guidance, k.guidance) << k.lock;
        EXPECT_EQ(warheads[mover].target, 9);
        EXPECT_EQ(c.hardpoints[4].count, 1);
        EXPECT_EQ(c.launcher[0], 0x80);
        EXPECT_EQ(c.warheads_fired, 1);
    }
}

// 1180 ticks are five seconds of 236. The pass adds its 4 ticks before it judges the lock, so 1176
// reaches 1180 and gives state 2, while 1175 ends at 1179 and stays in state 1.
TEST_F(LaserTest, LockNeeds1180TicksInRangeAndCross)
{
    VekCraft& c = craft(0);
    make_player(0);
    spec_data[kSpec].warhead_first[0] = 4;
    c.hardpoints[4].weapon = 143;
    c.hardpoints[4].count = 1;
    craft(6);
    pai_calcrotatedpoint(&objects[0], 0, 0, 20000);  // ahead of the player
    objects[6].pos[0] = rotatedx;
    objects[6].pos[1] = rotatedy;
    objects[6].pos[2] = rotatedz;
    pstate.target = 6;
    pstate.warheads_selected = 1;
    frameticks = 4;
    const struct {
        int16_t before;
        uint8_t state;
    } cases[] = {{1176, 2}, {1175, 1}, {0, 1}};
    for (const auto& k : cases) {
        c.lock_timer = k.before;
        laser_weaponsfire();
        EXPECT_EQ(c.lock_timer, k.before + 4);
        EXPECT_EQ(pstate.lock_state, k.state) << k.before;
    }
    // Out of range (101805): the timer falls back.
    objects[6].pos[0] *= 6;
    objects[6].pos[1] *= 6;
    objects[6].pos[2] *= 6;
    c.lock_timer = 2;
    laser_weaponsfire();
    EXPECT_EQ(c.lock_timer, 0);
    EXPECT_EQ(pstate.lock_state, 0);
    // No warheads left: no lock at all.
    c.hardpoints[4].count = 0;
    c.lock_timer = 500;
    laser_weaponsfire();
    EXPECT_EQ(c.lock_timer, 0);
}

// While the warhead still has to turn it loses speed, with a floor of 200, so 201 - 3 stops at
// 200. Heading 0x4010 is only 16 away from the target's 0x4000, less than one step of 52, so it
// lands exactly there. The warhead then gains 3 a frame up to its regain speed.
TEST_F(LaserTest, HomingTurnsLosesSpeedDownTo200AndRegains)
{
    craft(6);
    objects[6].pos[0] = 100000;  // the target lies along +x
    const struct {
        uint16_t heading, speed, regain;
        uint16_t heading_after, speed_after;
    } cases[] = {
        // Guidance 3 (base 0): 3072 / 59 = 52 a frame; 200 / 59 = 3 speed a frame.
        {0x0000, 1000, 1000, 52, 997},
        {0x0000, 201, 1000, 52, 200},
        {0x0000, 150, 1000, 52, 150},   // below the floor it stays
        {0x4010, 900, 1000, 0x4000, 903},  // reached: it regains
        {0x4010, 1000, 1000, 0x4000, 1000},
    };
    for (const auto& k : cases) {
        VekObject& w = objects[40];
        // Slot 40 is reused for each case, and warhead entry 8 belongs to it, as entries are
        // counted from slot 32. Clearing the object keeps the turn of one case from leaking into
        // the next.
        std::memset(&w, 0, sizeof w);
        w.species = 144;  // homing base 0
        w.genus = 7;
        w.family = 1;
        w.pitch = 0x4000;
        w.heading = k.heading;
        w.speed = k.speed;
        warheads[8].guidance = 3;
        warheads[8].target = 6;
        warheads[8].target_component = 0xFFFF;
        warheads[8].regain_speed = k.regain;
        laser_homeprojectile(40);
        EXPECT_EQ(w.heading, k.heading_after) << k.heading << " " << k.speed;
        EXPECT_EQ(w.speed, k.speed_after) << k.heading << " " << k.speed;
        EXPECT_EQ(w.genus, 7);
    }
    // A target whose slot is free: the warhead explodes.
    objects[6].species = 0;
    laser_homeprojectile(40);
    EXPECT_EQ(objects[40].genus, 13);
    EXPECT_EQ(objects[40].species, 129);
}

TEST_F(LaserTest, ComputerBurstFiresAndEnds)
{
    VekCraft& c = craft(5);
    c.fire_mode[0] = 1;
    c.burst_left[0] = 2;
    c.laser_cooldown[0] = 3;  // below frameticks after the decrease
    laser_weaponsfire();
    EXPECT_EQ(projectiles(), 1);
    EXPECT_EQ(c.burst_left[0], 1);
    // A shot inside a burst adds 8 to the usual 78 + 2, giving 88.
    EXPECT_EQ(c.laser_cooldown[0], 78 + 2 + 8);
    EXPECT_EQ(c.fire_mode[0], 1);
    c.laser_cooldown[0] = 7;  // 3 after the decrease: due
    laser_weaponsfire();
    EXPECT_EQ(projectiles(), 2);
    EXPECT_EQ(c.fire_mode[0], 0) << "the burst ends with its last shot";
    // A weapons hold stops everything, cooldowns included; the weapon pass leaves the
    // hold to the frame's timers.
    c.fire_mode[0] = 1;
    c.burst_left[0] = 1;
    c.laser_cooldown[0] = 0;
    c.warhead_cooldown[0] = 9;
    // The burst is due again and only the hold stands in its way. Two passes must fire nothing and
    // leave the warhead cooldown at 9. Once the hold is 0, one pass fires and takes off its 4
    // ticks, leaving 5.
    c.weapons_hold = 7;
    laser_weaponsfire();
    laser_weaponsfire();
    EXPECT_EQ(projectiles(), 2);
    EXPECT_EQ(c.weapons_hold, 7);
    EXPECT_EQ(c.warhead_cooldown[0], 9);
    c.weapons_hold = 0;
    laser_weaponsfire();
    EXPECT_EQ(projectiles(), 3) << "the hold is over";
    EXPECT_EQ(c.warhead_cooldown[0], 5);
}

// At every update rate the settings offer, on both editions, the frame counts a craft's
// weapons hold down with its own ticks (4 a frame at the native and vek95 rates on the
// VEK95 edition, 7 at the VEK98 edition's native rate, 1 unlocked), before its weapon
// pass: the craft fires (its burst due) and its banks cool in the very frame the hold
// reaches 0, and in none before. Unlocked, the AI timer's ticks come only every fourth
// (seventh) frame; the hold is not counted by them.
TEST_F(LaserTest, AWeaponsHoldEndsBeforeTheWeaponsOfTheFrameItRunsOutIn)
{
    struct Hold {
        int16_t hold;
        // The hold divided by the frame's ticks, rounded up: a hold of 9 at 4 ticks goes 5, 1, 0
        // and so ends in frame 3.
        int32_t fires_in;  // the frame, from 1
    };
    const struct Rate {
        uint32_t edition, rate;
        int32_t ticks;  // a frame's ticks
        std::vector<Hold> holds;
    } rates[] = {
        {0, 0, 4, {{1, 1}, {3, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {12, 3}}},
        {0, 1, 4, {{4, 1}, {5, 2}, {9, 3}}},
        {0, 2, 1, {{1, 1}, {2, 2}, {4, 4}, {5, 5}, {8, 8}, {9, 9}, {12, 12}}},
        {1, 0, 7, {{1, 1}, {6, 1}, {7, 1}, {8, 2}, {14, 2}, {15, 3}}},
        {1, 1, 4, {{4, 1}, {5, 2}, {9, 3}}},
        {1, 2, 1, {{1, 1}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {15, 15}}},
    };
    for (const Rate& r : rates) {
        const VekFlightProfile p = FlightTime_Profile(r.edition, r.rate);
        VekFlightTiming_BeginSession(&p);
        ASSERT_EQ(VekFlightTiming_StepTicks(), r.ticks);
        for (const Hold& k : r.holds) {
            SCOPED_TRACE("edition " + std::to_string(r.edition) + ", rate " + std::to_string(r.rate) + ", hold " +
                         std::to_string(k.hold));
            FlightWorld_Clear();
            mission.training = 1;  // no pilot AI to choose otherwise for the craft
            date.ticks = 236;      // no game second, so no time limit, passes in these frames
            calcframerate = 1;
            VekCraft& c = craft(5);
            c.fire_mode[0] = 1;
            c.burst_left[0] = 1;
            c.laser_cooldown[0] = 0;
            c.warhead_cooldown[1] = 50;
            c.weapons_hold = k.hold;
            // One frame more than needed is run, to show that the burst of one gives no second
            // bolt and that the banks go on cooling.
            for (int32_t frame = 1; frame <= k.fires_in + 1; ++frame) {
                tickcounter = (uint16_t)r.ticks;
                ASSERT_EQ(vek_doframe(), 1);
                ASSERT_EQ(frameticks, r.ticks);
                const int32_t left = k.hold - r.ticks * frame;
                EXPECT_EQ(c.weapons_hold, left < 0 ? 0 : left) << "frame " << frame;
                EXPECT_EQ(projectiles(), frame >= k.fires_in ? 1 : 0) << "frame " << frame;
                // Cooling counts from the frame that fires, that frame included. With a hold of 5
                // at 4 ticks, frame 1 leaves 50, frame 2 gives 46 and frame 3 gives 42.
                EXPECT_EQ(c.warhead_cooldown[1], 50 - r.ticks * (frame >= k.fires_in ? frame - k.fires_in + 1 : 0))
                    << "frame " << frame;
            }
        }
        VekFlightTiming_EndSession();
    }
}

TEST_F(LaserTest, HighRateHomingAddsUpToTheRateOfASecond)
{
    // 236 steps of one tick turn exactly as far as the table's rate per second, and
    // lose exactly its speed change, with the remainders carried between steps.
    VekFlightProfile p = FlightTime_Profile(0, 2);
    VekFlightTiming_BeginSession(&p);
    ASSERT_TRUE(VekFlightTiming_IsHighRate());
    frameticks = 1;
    craft(6);
    objects[6].pos[0] = 100000;  // along +x: heading 0x4000
    VekObject& w = objects[40];
    w.species = 144;
    w.genus = 7;
    w.family = 1;
    w.identity = 77;
    w.pitch = 0x4000;
    w.heading = 0;
    w.speed = 1000;
    warheads[8].guidance = 3;  // 3072 a second, 200 speed a second
    warheads[8].target = 6;
    warheads[8].target_component = 0xFFFF;
    warheads[8].regain_speed = 1000;
    // One step is worth 3072 / 236, a little over 13, and less than one unit of speed. Without
    // carried remainders the heading would stop at 13 x 236 = 3068 and the speed would not drop at
    // all. The target lies at 0x4000, so the turn lasts the whole second and the speed keeps
    // falling.
    for (int32_t i = 0; i < 236; ++i) laser_homeprojectile(40);
    EXPECT_EQ(w.heading, 3072);
    EXPECT_EQ(w.speed, 800);
}

}  // namespace

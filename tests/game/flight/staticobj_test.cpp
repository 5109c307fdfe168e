/*
 * Drives the collision, damage, gunnery and drawing code for static objects and for the turret
 * guns of large craft, and checks the results against hand-worked numbers. Nearly all state is
 * global: a test fills entries of staticobjects, objects, crafts, fg_array and the species and
 * spec tables, calls one function, then reads the same tables back. The base fixture resets that
 * world around each test, and derived fixtures add a gunship, a projection, a shape block or a
 * fake model store. Tests that loop over cases must clear slots 48-79 or the tallies themselves,
 * because nothing is reset between two cases of one test.
 */
#include "game/flight/staticobj.h"

#include "game/cockpit/msg.h"
#include "game/flight/collide.h"
#include "game/flight/laser.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/trig2.h"
#include "ravik/xmem.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"

#include "support/vek98_draw_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint8_t kGroup = 3;
constexpr uint8_t kMineSpecies = 75;
constexpr uint8_t kFighter = 5;
constexpr uint8_t kSpec = 6;

// Base of the fixtures below. Its static helpers write straight into the global tables, so they
// rely on SetUp having cleared the world first. A derived SetUp calls this one before adding its
// own data, and a derived TearDown calls this one last, after undoing its own changes.
class StaticTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        FlightWorld_Clear();
        frameticks = 4;
        framerate = 59;
        msg_clearmessagequeue();
        collide_explosioncount = 0;
        idnumber = 100;
        species_table[kMineSpecies].size = 60;
        species_table[kMineSpecies].flags = 0x82;
        species_table[kFighter].spec = kSpec;
        species_table[kFighter].size = 40;
        fg_array[kGroup].side = 2;
        // The player: slot 0, side 1, far away.
        FlightCraft_Make(0, kFighter, kSpec);
        pstate.slot = 0;
        // Puts the player at 64 times 0x10000, the distance the muzzle test finds out of reach.
        // The player is on side 1, so from nearby it could be picked as the target in place of the
        // craft a test places.
        objects[0].pos[0] = objects[0].prev_pos[0] = 0x400000;
    }
    void TearDown() override
    {
        // Some tests open a timing session per case and close it at the end of the loop body. A
        // failing ASSERT leaves the body before that point, so the session is closed here as well.
        VekFlightTiming_EndSession();
        FlightWorld_Reset();
    }
    // Fills entry i with a full-strength static of group kGroup whose gun is ready, since
    // gun_countdown is 0. Coordinates are in units of 256 object units: x = 2 stands at 512 in
    // objects[].pos. Fields not written here, such as draw_state, pitch and heading, keep what an
    // earlier case left in them.
    static VekStaticObject& place(int32_t i, uint8_t type, uint8_t species, int16_t x = 0, int16_t y = 0, int16_t z = 0)
    {
        VekStaticObject& s = staticobjects[i];
        s.identity = (uint16_t)(500 + i);
        s.type = type;
        s.species = species;
        s.pos[0] = x;
        s.pos[1] = y;
        s.pos[2] = z;
        s.flight_group = kGroup;
        s.strength = 1023;
        s.gun_countdown = 0;
        return s;
    }
    // Projectile `slot` of `owner` flying from a to b this frame (also the registers).
    static VekObject& shot(uint16_t slot, uint16_t owner, uint8_t species, const int32_t a[3], const int32_t b[3])
    {
        VekObject& o = objects[slot];
        o.identity = (uint16_t)(900 + slot);
        o.family = 1;
        o.genus = 7;
        o.species = species;
        o.owner = owner;
        o.side = 1;
        for (int32_t k = 0; k < 3; ++k) {
            o.prev_pos[k] = a[k];
            o.pos[k] = b[k];
        }
        // The registers must describe the same segment as prev_pos and pos, so both are written
        // together; changing one alone would leave two different flight paths for one bolt.
        laserxold = a[0], laseryold = a[1], laserzold = a[2];
        laserx = b[0], lasery = b[1], laserz = b[2];
        return o;
    }
    // A computer craft of side `side` at (x, y, z).
    static VekCraft& craft(uint16_t slot, uint8_t side, int32_t x, int32_t y, int32_t z)
    {
        VekCraft& c = FlightCraft_Make(slot, kFighter, kSpec);
        VekObject& o = objects[slot];
        o.side = side;
        o.flight_group = 1;
        o.pos[0] = o.prev_pos[0] = x;
        o.pos[1] = o.prev_pos[1] = y;
        o.pos[2] = o.prev_pos[2] = z;
        // Each craft made here joins flight group 1, so the group's side and type come from the
        // last call. The object's own side stays as passed: after gunship, slot 5 and slot 7
        // differ in side while group 1 carries that of slot 7.
        fg_array[1].side = side;
        fg_array[1].craft_type = kFighter;
        return c;
    }
    // Slots 48-79 holding an object owned by static i with an identity above `after`.
    static int32_t bolts_of(int32_t i, uint16_t after, int32_t* last_slot = nullptr)
    {
        int32_t n = 0;
        for (int32_t s = 48; s < 80; ++s) {
            const VekObject& o = objects[s];
            if (o.species != 0 && o.owner == VEK_HANDLE_STATIC + i && o.identity > after) {
                ++n;
                if (last_slot) *last_slot = s;
            }
        }
        return n;
    }
    // Target set A of the static group's first order: side `side`.
    static void targets_side(uint8_t side)
    {
        uint8_t* p = fg_array[kGroup].orders[0].params;
        // Index 4 selects what is compared and index 6 holds the value: 5 goes with a side here,
        // while the set B test at the end pairs selector 1 with a flight group number.
        p[4] = 5;
        p[6] = side;
        p[8] = 1;
        fg_array[kGroup].craft_type = kMineSpecies;
    }
};

// A quarter plus an eighth of the size gives the half width of the box: 1400 / 4 + 1400 / 8 = 350
// + 175 = 525, and for 1000 it is 250 + 125 = 375. The limit itself still hits and one unit more
// misses. Size 1400 is the last one tested as a box.
TEST_F(StaticTest, SmallStaticsAreABoxOfAQuarterAndAnEighthOfTheirSize)
{
    const struct {
        uint16_t size;
        int32_t offset;
        bool hit;
    } cases[] = {
        {1400, 0, true}, {1400, 525, true}, {1400, 526, false}, {1400, -525, true}, {1400, -526, false},
        {1000, 375, true}, {1000, 376, false},
        // Larger statics are tested against their shape: none loaded, no hit.
        {1401, 0, false},
    };
    for (const auto& c : cases) {
        species_table[kMineSpecies].size = c.size;
        place(4, 8, kMineSpecies, 2, 3, 0);
        // The static at (2, 3, 0) stands at (512, 768, 0) in object units. The path runs 4000
        // units to either side of it along x and is shifted along y, so the y offset alone decides
        // between hit and miss.
        const int32_t a[3] = {512 - 4000, 768 + c.offset, 0}, b[3] = {512 + 4000, 768 + c.offset, 0};
        shot(40, 0, 138, a, b);
        EXPECT_EQ(static_laserstaticcollide(40, 4) != 0, c.hit) << c.size << " " << c.offset;
    }
}

// Three rules meet here. The player's bolt counts without any target being set, a computer craft's
// bolt only if that craft is aiming at this very static, and a static's bolt only if its owner has
// a lower table index. Of the types tried, 8, 9 and 10 can be hit while 11 and 14 cannot, even by
// the player.
TEST_F(StaticTest, WhoseShotsCanHitAStatic)
{
    const int32_t a[3] = {-1000, 0, 0}, b[3] = {1000, 0, 0};
    craft(5, 2, 0x100000, 0, 0);
    const struct {
        uint8_t type;
        uint16_t owner;
        uint16_t craft_target;
        bool hit;
    } cases[] = {
        {8, 0, 0xFFFF, true},                          // the player's bolt
        {8, 5, (uint16_t)(VEK_HANDLE_STATIC + 4), true},  // a computer craft aiming at it
        {8, 5, 0xFFFF, false},                         // one aiming elsewhere
        {8, (uint16_t)(VEK_HANDLE_STATIC + 3), 0xFFFF, true},   // a static before it in the table
        {8, (uint16_t)(VEK_HANDLE_STATIC + 4), 0xFFFF, false},  // its own bolt
        {8, (uint16_t)(VEK_HANDLE_STATIC + 5), 0xFFFF, false},  // a static after it
        {9, 0, 0xFFFF, true},
        {10, 0, 0xFFFF, true},
        {11, 0, 0xFFFF, false},
        {14, 0, 0xFFFF, false},
    };
    for (const auto& c : cases) {
        place(4, c.type, kMineSpecies);
        crafts[5].target = c.craft_target;
        shot(40, c.owner, 138, a, b);
        EXPECT_EQ(static_laserstaticcollide(40, 4) != 0, c.hit) << (int)c.type << " " << c.owner;
    }
}

// An end may lie up to 0x20000 from the static, that value included; 0x20001 rejects the whole
// segment. The other end at -100 is inside the box, whose half width is 525, so distance alone
// makes the difference. Swapping the ends shows that both the old and the new position are
// checked.
TEST_F(StaticTest, SegmentEndsBeyondReachNeverHit)
{
    place(4, 8, kMineSpecies);
    species_table[kMineSpecies].size = 1400;
    const int32_t near_end[3] = {0x20000, 0, 0}, far_end[3] = {0x20001, 0, 0};
    const int32_t start[3] = {-100, 0, 0};
    shot(40, 0, 138, start, near_end);
    EXPECT_NE(static_laserstaticcollide(40, 4), 0);
    shot(40, 0, 138, start, far_end);
    EXPECT_EQ(static_laserstaticcollide(40, 4), 0);
    shot(40, 0, 138, far_end, start);
    EXPECT_EQ(static_laserstaticcollide(40, 4), 0);
}

// The outcome depends on static type and projectile together. The same bolt 138 leaves an
// explosion 131 on a type 10 static but 129 on a type 8 one, because the latter is destroyed. Ion
// bolts 141 and 142 give 132 and take the strength to 0 on types 8 and 9, yet change nothing on
// type 10.
TEST_F(StaticTest, WhatAHitDoesByTypeAndProjectile)
{
    const struct {
        uint8_t type, projectile, explosion;
        bool gone;
        uint16_t strength;
        uint8_t destroyed, disabled;
    } cases[] = {
        {10, 138, 131, false, 1023, 0, 0},  // mine-field members take no harm
        {10, 141, 132, false, 1023, 0, 0},
        {10, 144, 129, false, 1023, 0, 0},  // a warhead always explodes as 129
        {8, 142, 132, false, 0, 0, 1},      // ion disables
        {9, 141, 132, false, 0, 0, 1},
        {8, 138, 129, true, 1023, 1, 0},
        {9, 144, 129, true, 1023, 1, 0},
    };
    const int32_t a[3] = {-1000, 0, 0}, b[3] = {1000, 0, 0};
    for (const auto& c : cases) {
        // The tallies accumulate, so they are cleared for each case; otherwise the expected 0 or 1
        // would also contain the hits of the rows before.
        fgstatus[kGroup] = VekGroupStatus{};
        place(4, c.type, kMineSpecies, 3, -2, 1);
        shot(40, 0, c.projectile, a, b);
        const uint32_t explosions = collide_explosioncount;
        static_laserhitstatic(40, 4);
        // The projectile's own slot is turned into the explosion: species, family and genus are
        // replaced and it moves to the centre of the static, here (3, -2, 1) times 256. No second
        // slot is needed for it.
        const VekObject& p = objects[40];
        EXPECT_EQ(p.species, c.explosion) << (int)c.type << " " << (int)c.projectile;
        EXPECT_EQ(p.family, 5);
        EXPECT_EQ(p.genus, 13);
        EXPECT_EQ(+p.pos[0], 3 * 256);
        EXPECT_EQ(+p.pos[1], -2 * 256);
        EXPECT_EQ(+p.pos[2], 256);
        EXPECT_EQ(collide_explosioncount, explosions + 1);
        // Species 0 marks an emptied table entry. Destruction clears the species and leaves
        // strength at 1023, while disabling does the reverse: strength 0 with the species kept.
        // Strength alone therefore doesn't tell whether a static still exists.
        EXPECT_EQ(staticobjects[4].species == 0, c.gone);
        EXPECT_EQ(+staticobjects[4].strength, c.strength);
        EXPECT_EQ(fgstatus[kGroup].tally[VEK_TALLY_DESTROYED], c.destroyed);
        EXPECT_EQ(fgstatus[kGroup].tally[VEK_TALLY_DISABLED], c.disabled);
    }
}

TEST_F(StaticTest, AStaticIsDisabledOnceHoweverOftenIonHitsIt)
{
    const int32_t a[3] = {-1000, 0, 0}, b[3] = {1000, 0, 0};
    // Placed once, before the loop, so the second hit finds the strength of 0 left by the first.
    // Placing it again would restore 1023 and count a second disabling.
    place(4, 8, kMineSpecies);
    for (int32_t i = 0; i < 2; ++i) {
        shot(40, 0, 141, a, b);
        static_laserhitstatic(40, 4);
    }
    EXPECT_EQ(fgstatus[kGroup].tally[VEK_TALLY_DISABLED], 1);
    EXPECT_EQ(+staticobjects[4].strength, 0);
}

// The carry-over counter saturates: it goes from 254 to 255 on the first kill and stays there on
// the second instead of wrapping to 0. The player's total and the count of craft slot 0 both go up
// by one for each kill.
TEST_F(StaticTest, DestroyingCreditsTheShooterAndTheCarryOverCounter)
{
    const int32_t a[3] = {-1000, 0, 0}, b[3] = {1000, 0, 0};
    fg_array[kGroup].carryover_flag = 1;
    fg_array[kGroup].carryover_index = 7;
    mission.carryover[7] = 254;
    for (int32_t i = 0; i < 2; ++i) {
        // Has to be repeated in the loop, because the first hit empties the table entry and the
        // second needs a full-strength static to destroy.
        place(4, 8, kMineSpecies);
        shot(40, 0, 138, a, b);
        static_laserhitstatic(40, 4);
    }
    EXPECT_EQ(mission.carryover[7], 255) << "held at 255";
    EXPECT_EQ(+pstate.statics_destroyed, 2);
    EXPECT_EQ(+crafts[0].statics_destroyed, 2);
}

// The group's warhead choice maps to a projectile species: 1 gives 150, 3 gives 144 and 7 gives
// 152, while 0 and 9 launch nothing. As the shooter is the player in slot 0, the launch must also
// raise the warning: prompt flag, slot of the incoming warhead, timer and message.
TEST_F(StaticTest, AWarheadMineLaunchesItsGroupsWarheadAtTheShooter)
{
    const int32_t a[3] = {-1000, 0, 0}, b[3] = {1000, 0, 0};
    const struct {
        int8_t choice;
        uint8_t species;  // 0: none launched
    } cases[] = {{0, 0}, {3, 144}, {1, 150}, {7, 152}, {9, 0}};
    for (const auto& c : cases) {
        // Empties the projectile slots so that the warhead of the previous row isn't counted in
        // this one, above all in the rows that expect none.
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        pstate.prompt = 0;
        msg_clearmessagequeue();
        fg_array[kGroup].warhead = c.choice;
        place(4, 8, 77, 10, 20, 30);
        shot(40, 0, 138, a, b);
        static_laserhitstatic(40, 4);
        int32_t slot = -1;
        const int32_t n = bolts_of(4, 0, &slot);
        if (c.species == 0) {
            EXPECT_EQ(n, 0) << (int)c.choice;
            continue;
        }
        ASSERT_EQ(n, 1) << (int)c.choice;
        const VekObject& w = objects[slot];
        EXPECT_EQ(w.species, c.species);
        EXPECT_EQ(+w.pos[0], 10 * 256);
        EXPECT_EQ(+w.pos[1], 20 * 256);
        // The warhead starts 384 units, one and a half static units, above the mine's centre, so
        // for z = 30 it appears at 7680 + 384 = 8064.
        EXPECT_EQ(+w.pos[2], 30 * 256 + 384);
        EXPECT_EQ(w.side, 2);
        EXPECT_EQ(w.origin_species, 77);
        // Mover records start at object slot 32, hence the shift: a projectile in slot 48 uses
        // warheads[16]. Indexing with the bare object slot would read the record of another
        // object.
        const VekMover& m = warheads[slot - 32];
        EXPECT_EQ(+m.target, 0);
        EXPECT_EQ(+m.target_component, 0xFFFF);
        // Guidance is checked as a range from 3 to 6 and not as one value, so the test doesn't
        // depend on which of these the launch picks.
        EXPECT_GE(m.guidance, 3);
        EXPECT_LE(m.guidance, 6);
        EXPECT_EQ(pstate.prompt, 1);
        EXPECT_EQ(+pstate.warning_slot, slot);
        EXPECT_EQ(timers[LASER_TIMER_WARNING], LASER_WARNING_TICKS);
        ASSERT_GE(MessageLine_Numbers().size(), 1);
        EXPECT_EQ(MessageLine_Numbers()[0], 51);
    }
}

// With slots 48-79 full, a launch may reuse a slot of the group's own side, 2, unless it holds a
// warhead. Slot 55 comes first but belongs to side 1, so slot 61 is taken. Once that holds a
// warhead too, no slot qualifies and the launch returns -1.
TEST_F(StaticTest, AWarheadTakesOverABoltOfItsSideWhenNoSlotIsFree)
{
    fg_array[kGroup].warhead = 3;
    place(4, 8, 77);
    for (int32_t s = 48; s < 80; ++s) {
        objects[s].species = 144;  // warheads everywhere
        objects[s].side = 2;
        objects[s].identity = 1;
    }
    objects[55].species = 138;  // a bolt of another side
    objects[55].side = 1;
    objects[61].species = 131;  // an explosion of the group's side
    objects[61].side = 2;
    EXPECT_EQ(laser_createprojectilefromstatic(4, 0), 61);
    EXPECT_EQ(objects[61].species, 144);
    // A failed EXPECT doesn't end the test, so the species is set again to make sure the second
    // launch starts with slot 61 occupied by a warhead.
    objects[61].species = 144;
    EXPECT_EQ(laser_createprojectilefromstatic(4, 0), -1);
}

// The interval behaves like 236 steps of two ticks. At rate 0 the odd tick is dropped, so 3 ticks
// count as one step and need 236 calls, the same as 2 ticks. At rate 2 it is carried: 157 calls
// give 471 ticks, one too few, and call 158 gives 474 and fires.
TEST_F(StaticTest, MineGunsFireEvery472TicksWithTheOddTickCarriedAtTheHighRate)
{
    const struct {
        uint32_t rate;
        uint16_t ticks;
        int32_t calls;  // between two shots
    } cases[] = {{0, 4, 118}, {0, 2, 236}, {0, 3, 236}, {2, 1, 472}, {2, 3, 158}};
    for (const auto& c : cases) {
        VekFlightProfile p = FlightTime_Profile(0, c.rate);
        // The rate belongs to the session's profile, so each row opens its own session, resets the
        // timing state before the first call and closes the session at the end of the row.
        VekFlightTiming_BeginSession(&p);
        VekFlightTimingState_Reset();
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        targets_side(1);
        craft(3, 1, 0, 0x3000, 0);
        place(4, 8, kMineSpecies);
        frameticks = c.ticks;
        static_updatemineguns(4);
        ASSERT_EQ(bolts_of(4, 0), 1) << "the first call fires";
        // Removes the first bolt so that the loop below stops at the second one. The cap of 2000
        // calls keeps a gun that stays silent from hanging the test; the longest expected wait is
        // 472.
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        int32_t calls = 0;
        while (bolts_of(4, 0) == 0 && calls < 2000) {
            static_updatemineguns(4);
            ++calls;
        }
        EXPECT_EQ(calls, c.calls) << "rate " << c.rate << " ticks " << c.ticks;
        VekFlightTiming_EndSession();
    }
}

// The muzzle lies on the side of the mine that faces the target: 150 units out sideways or below
// and 170 above. Reach is 0xFFFF, that value included. The bolt follows from species and side: 138
// for a side 2 group, 140 for side 1, and 142 from species 76.
TEST_F(StaticTest, MineMuzzleBoltAndSilenceByDirectionAndSpecies)
{
    const struct {
        uint8_t species;
        uint8_t target_side;
        int32_t tx, ty, tz;
        int32_t bolt;          // 0: no shot
        int32_t mx, my, mz;    // muzzle offset
    } cases[] = {
        {75, 1, 0, 0, -0x4000, 138, 0, 0, -150},   // straight below: from 150 below
        {77, 1, 0, 0, -0x4000, 0, 0, 0, 0},        // species 77 never fires down
        {77, 1, 0, 0, 0x4000, 138, 0, 0, 170},     // above: 170 up
        {76, 1, 0x4000, 0, 0, 142, 150, 0, 0},     // east: ion mine
        {75, 1, 0, 0x4000, 0, 138, 0, 150, 0},     // north (heading 0)
        {75, 1, -0x4000, 0, 0, 138, -150, 0, 0},
        {75, 1, 0, -0x4000, 0, 138, 0, -150, 0},
        {75, 2, 0, 0x4000, 0, 140, 0, 150, 0},     // a side-1 group's bolt
        {75, 1, 0xFFFF, 0, 0, 138, 150, 0, 0},     // at the end of its reach
        {75, 1, 0x10000, 0, 0, 0, 0, 0, 0},        // out of reach
    };
    for (const auto& c : cases) {
        for (int32_t s = 0; s < 80; ++s) {
            // The player's slot 0 is spared, so its craft stays valid through the loop; it is far
            // out of reach in any case.
            if (s != 0) objects[s].species = 0;
        }
        // The mine's group gets the side opposed to its target. The one row with target side 2
        // therefore makes it a side 1 group, which is what changes its bolt from 138 to 140.
        fg_array[kGroup].side = c.target_side == 1 ? 2 : 1;
        targets_side(c.target_side);
        craft(3, c.target_side, 4 * 256 + c.tx, 8 * 256 + c.ty, 2 * 256 + c.tz);
        place(4, 8, c.species, 4, 8, 2);
        static_updatemineguns(4);
        int32_t slot = -1;
        const int32_t n = bolts_of(4, 0, &slot);
        if (c.bolt == 0) {
            EXPECT_EQ(n, 0) << (int)c.species << " " << c.tx << " " << c.ty << " " << c.tz;
            continue;
        }
        ASSERT_EQ(n, 1) << (int)c.species << " " << c.tx << " " << c.ty << " " << c.tz;
        const VekObject& b = objects[slot];
        EXPECT_EQ(b.species, c.bolt);
        // prev_pos is where the bolt starts: the static at (4, 8, 2) is centred on (1024, 2048,
        // 512), so for a target straight below the bolt leaves from z = 512 - 150 = 362.
        EXPECT_EQ(+b.prev_pos[0], 4 * 256 + c.mx);
        EXPECT_EQ(+b.prev_pos[1], 8 * 256 + c.my);
        EXPECT_EQ(+b.prev_pos[2], 2 * 256 + c.mz);
        // Lifetimes are multiples of 236 ticks: four for bolt 142, which is 944, and three for the
        // others, which is 708. Unlike the warhead mine's launch, these bolts carry no origin
        // species.
        EXPECT_EQ(+b.life, c.bolt == 142 ? 4 * 236 : 708);
        EXPECT_EQ(b.origin_species, 0);
        EXPECT_EQ(+warheads[slot - 32].target, 3);
    }
}

// Adds a craft spec with guns and a gunner who has a target. Laser group 0 covers hardpoints 2 to
// 3 with type 146, so a test chooses between the heavy bank and an ordinary gun simply by the
// hardpoint number it passes.
class TurretTest : public StaticTest {
protected:
    void SetUp() override
    {
        StaticTest::SetUp();
        VekSpec& k = spec_data[kSpec];
        k.laser_type[0] = 146;
        k.laser_first[0] = 2;
        k.laser_last[0] = 3;
        // 255 stands for no twin barrel. It has to be written out because 0 is a valid vertex
        // number, as the twin barrel test shows, and would move the muzzle once a shape is loaded.
        for (VekSpecHardpoint& h : k.hardpoints) h.twin = 255;
        k.hardpoints[2].pos[2] = 40;
    }
    // The large craft in slot 5 with a gunner on hardpoint j aimed at slot 7.
    static VekCraft& gunship(uint8_t side, uint16_t proficiency, uint16_t j, uint8_t fire)
    {
        VekCraft& c = craft(5, side, 0, 0, 0);
        c.proficiency = proficiency;
        c.hardpoints[j].weapon = 2;
        c.hardpoints[j].charge = 0;
        c.hardpoints[j].count = fire;
        c.hardpoints[j].link = 7;
        VekCraft& t = craft(7, side == 1 ? 2 : 1, 0, 0x4000, 0);
        (void)t;
        return c;
    }
    // Counterpart of bolts_of for craft: the owner is the plain slot number 5 and not a static
    // handle. `last` gets the highest matching slot and is left alone when there is none.
    static int32_t turret_bolts(int32_t* last = nullptr)
    {
        int32_t n = 0;
        for (int32_t s = 48; s < 80; ++s) {
            if (objects[s].species != 0 && objects[s].owner == 5) {
                ++n;
                if (last) *last = s;
            }
        }
        return n;
    }
};

// Proficiency is split into thirds of the 16-bit range. From 0xAAAA up the divisor is 2, from
// 0x5555 it is 4 and below that 6, so the waits are 59 * 2 = 118, 59 * 4 = 236 and 59 * 6 = 354
// ticks. Each limit is tried together with the value just under it.
TEST_F(TurretTest, GunnersFireEvery59TimesTheirDivisor)
{
    const struct {
        uint16_t proficiency;
        int32_t ticks;
    } cases[] = {{0xAAAA, 118}, {0xFFFF, 118}, {0xAAA9, 236}, {0x5555, 236}, {0x5554, 354}, {0, 354}};
    for (const auto& c : cases) {
        VekFlightProfile p = FlightTime_Profile(0, 2);
        VekFlightTiming_BeginSession(&p);
        VekFlightTimingState_Reset();
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        gunship(2, c.proficiency, 0, 0);
        // One tick per call makes the number of calls equal the number of ticks. Rate 2 is needed
        // with it, because rate 0 drops odd ticks, as the mine gun test shows.
        frameticks = 1;
        starship_firelasergunner(5, 0);
        ASSERT_EQ(turret_bolts(), 1) << "the first call fires";
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        int32_t ticks = 0;
        while (turret_bolts() == 0 && ticks < 1000) {
            starship_firelasergunner(5, 0);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks) << std::hex << c.proficiency;
        VekFlightTiming_EndSession();
    }
}

// The fire flag wins over the side: it gives 142 on the heavy bank and 141 elsewhere. Without it
// the heavy bank fires 146 for side 1 and 145 for side 2, although the spec names 146 for both.
// Ordinary guns fire 138 for sides 0 and 2 and 140 for sides 1 and 4.
TEST_F(TurretTest, BoltSpeciesByFireFlagHeavyBankAndSide)
{
    const struct {
        uint8_t side;
        uint16_t j;
        uint8_t fire;
        uint8_t species;
    } cases[] = {
        {2, 2, 0, 145}, {2, 2, 1, 142}, {2, 0, 0, 138}, {2, 0, 1, 141},
        {1, 3, 0, 146}, {1, 3, 1, 142}, {1, 0, 0, 140}, {0, 1, 0, 138}, {4, 4, 0, 140},
    };
    for (const auto& c : cases) {
        for (int32_t s = 0; s < 80; ++s) {
            if (s != 0) objects[s].species = 0;
            // Craft records exist only for slots 0 to 31, so the bound must be checked before the
            // write while the object loop runs on to 79.
            if (s < 32 && s != 0) crafts[s] = VekCraft{};
        }
        gunship(c.side, 0xFFFF, c.j, c.fire);
        starship_firelasergunner(5, c.j);
        int32_t slot = -1;
        ASSERT_EQ(turret_bolts(&slot), 1) << (int)c.side << " " << c.j;
        const VekObject& b = objects[slot];
        EXPECT_EQ(b.species, c.species) << (int)c.side << " " << c.j << " " << (int)c.fire;
        EXPECT_EQ(b.side, c.side);
        EXPECT_EQ(b.origin_species, kFighter);
        // Turret bolts live three times as long as the mines' bolts: 3 * 708 = 2124 ticks, or 4 *
        // 708 = 2832 for species 142.
        EXPECT_EQ(+b.life, (c.species == 142 ? 4 : 3) * 708);
        EXPECT_EQ(+warheads[slot - 32].target, 7);
        EXPECT_EQ(+crafts[5].lasers_fired, 0) << "no shot counter";
    }
}

// The steps share one gunship and build on each other, so each restores what the one before took
// away. A target at 0x20000 is still fired at and one at 0x20001 is not.
TEST_F(TurretTest, NoShotFromADisabledCraftALostTurretOrBeyondReach)
{
    VekCraft& c = gunship(2, 0xFFFF, 0, 0);
    c.systems = 0;
    starship_firelasergunner(5, 0);
    EXPECT_EQ(turret_bolts(), 0);
    c.systems = 0xFFFF;
    c.component_budget[0] = 0;  // the carrying component
    starship_firelasergunner(5, 0);
    EXPECT_EQ(turret_bolts(), 0);
    c.component_budget[0] = 255;
    objects[7].pos[1] = objects[7].prev_pos[1] = 0x20001;
    starship_firelasergunner(5, 0);
    EXPECT_EQ(turret_bolts(), 0);
    EXPECT_EQ(c.hardpoints[0].charge & 0x7F, 59) << "the shot is spent all the same";
    // The attempt out of reach has used up the charge, so the gunner would still be waiting.
    // Clearing it by hand makes distance the only difference between this call and the last.
    c.hardpoints[0].charge = 0;
    objects[7].pos[1] = objects[7].prev_pos[1] = 0x20000;
    starship_firelasergunner(5, 0);
    EXPECT_EQ(turret_bolts(), 1);
}

}  // namespace

namespace {

// Sets up a projection with easy numbers. With a perspective factor of 256, a point at depth 256
// lands on column x + 160 and row y + 100, so the limits in the tests can be worked out by hand.
// TearDown takes the frame table and the draw list away again before the world is reset.
class StaticDrawTest : public StaticTest {
protected:
    void SetUp() override
    {
        StaticTest::SetUp();
        numbitmaps = 0;
        perspShift = 8;
        perspFactor = 256;
        halfPerspFactor = 128;
        yAspect = 0;
        halfpixelswide = 160;
        halfpixelsdeep = 100;
        pixelsdeep = 200;
        transfm2_screenyoffset = 0;
        rotworldeyeA1 = rotworldeyeA2 = rotworldeyeA3 = 0;
        rotworldeyeB1 = rotworldeyeB2 = rotworldeyeB3 = 0;
        species_table[kMineSpecies].frames = kFrames;
        place(4, 8, kMineSpecies);
        objecteyex = 100;
        objecteyey = -50;
        objecteyez = 1000;
    }
    void TearDown() override
    {
        species_table[kMineSpecies].frames = nullptr;
        numbitmaps = 0;
        logbuf2_reset();
        transfm2_screenyoffset = 0;
        StaticTest::TearDown();
    }
    // Indexed by draw_state. 0xFF00 draws nothing, while 0xFEFF, the code just below it, still
    // gives a billboard. A code with the high bit clear, such as the 0x0007 used further down,
    // selects a shape instead.
    static constexpr uint16_t kFrames[4] = {0x8005, 0xFF00, 0xFEFF, 0x8123};
};

TEST_F(StaticDrawTest, FrameCodesChooseBillboardOrNothing)
{
    const struct {
        uint8_t state;
        int16_t bitmaps;
        uint16_t code;
    } cases[] = {{0, 1, 0x8005}, {1, 0, 0}, {2, 1, 0xFEFF}, {3, 1, 0x8123}};
    for (const auto& c : cases) {
        numbitmaps = 0;
        staticobjects[4].draw_state = c.state;
        static_drawstaticobject(4);
        ASSERT_EQ(numbitmaps, c.bitmaps) << (int)c.state;
        if (c.bitmaps == 0) continue;
        EXPECT_EQ(+drawitems[0].code, c.code);
        EXPECT_EQ(+drawitems[0].owner, VEK_HANDLE_STATIC + 4);
        EXPECT_EQ(+drawitems[0].scale, 256);
        EXPECT_EQ(+drawitems[0].z, 1000);
        EXPECT_EQ(+drawitems[0].x, transfm2_getscreenx(100, 1000));
        // Draw items hold the row turned over, counted from the other edge of the 200-row picture,
        // hence the subtraction from 200.
        EXPECT_EQ(+drawitems[0].y, 200 - transfm2_getscreeny(-50, 1000));
    }
    EXPECT_EQ(parentobject, VEK_HANDLE_STATIC + 4);
}

// Signs are ignored when the depths A3 and B3 are compared: 20 against 10 takes row A, 20 against
// -21 takes row B, and a tie takes row B. The angle is minus the arctangent of y over x, kept in
// 16 bits by unsigned wrap. A negative x uses its absolute value and drops the minus; x = 0 counts
// as positive.
TEST_F(StaticDrawTest, TheBillboardTurnsWithTheRowWhoseDepthIsSmaller)
{
    const struct {
        int32_t a1, a2, a3, b1, b2, b3;
        uint16_t angle;
    } cases[] = {
        // |B3| > |A3|: row A's (x, y); otherwise row B's.
        {100, 50, 10, 7, 9, 20, (uint16_t)(0u - trig2_arctan(50, 100))},
        {100, 50, -21, 7, 9, 20, (uint16_t)(0u - trig2_arctan(9, 7))},
        {100, 50, 20, 7, 9, -20, (uint16_t)(0u - trig2_arctan(9, 7))},  // equal: row B
        {-100, 50, 1, 7, 9, -2, trig2_arctan(50, 100)},                  // x negative: mirrored
        {0, 50, 1, 7, 9, 2, (uint16_t)(0u - trig2_arctan(50, 0))},
    };
    for (const auto& c : cases) {
        numbitmaps = 0;
        rotworldeyeA1 = c.a1, rotworldeyeA2 = c.a2, rotworldeyeA3 = c.a3;
        rotworldeyeB1 = c.b1, rotworldeyeB2 = c.b2, rotworldeyeB3 = c.b3;
        static_drawstaticobject(4);
        ASSERT_EQ(numbitmaps, 1);
        EXPECT_EQ((uint16_t)drawitems[0].angle, c.angle) << c.a1 << " " << c.a3 << " " << c.b3;
    }
}

// Column and turned-over row must fit in a signed 16-bit number. For y = -32667 the row is 100 +
// 32667 = 32767 and fits; one step further gives 32768 and is dropped. The plain row isn't
// limited: y = 32868 makes it 32968, yet the item is drawn because 100 - 32868 = -32768 still
// fits. A depth of 0 or less draws nothing.
TEST_F(StaticDrawTest, BehindTheEyeOrOffTheSixteenBitScreenIsNotDrawn)
{
    const struct {
        int32_t x, y, z;
        bool drawn;
    } cases[] = {
        {100, -50, -1, false},
        {100, -50, 1, true},
        {0, 0, 0, false},                // depth 0 projects past any screen
        {32767 - 160, 0, 256, true},    // column 32767
        {32768 - 160, 0, 256, false},   // column 32768
        {-32768 - 160, 0, 256, true},
        {-32769 - 160, 0, 256, false},
        // At depth 256 the row is y + 100 and the turned-over row 100 - y.
        {0, -32667, 256, true},
        {0, -32668, 256, false},
        {0, 32868, 256, true},
        {0, 32869, 256, false},
    };
    for (const auto& c : cases) {
        numbitmaps = 0;
        objecteyex = c.x;
        objecteyey = c.y;
        objecteyez = c.z;
        static_drawstaticobject(4);
        EXPECT_EQ(numbitmaps == 1, c.drawn) << c.x << " " << c.y << " " << c.z;
    }
}

}  // namespace

namespace {

// A classic shape of one component whose first polygon group has two vertices and no
// faces: (10, 20, 30) and (100, 200, 300).
std::vector<uint8_t> twin_shape()
{
    std::vector<uint8_t> b(139, 0);
    // Writes a 16-bit value low byte first, the byte order of the shape block.
    auto put = [&](size_t at, int32_t v) {
        b[at] = (uint8_t)(v & 0xFF);
        b[at + 1] = (uint8_t)((v >> 8) & 0xFF);
    };
    b[30] = 1;              // components
    b[31] = 1;              // order tree entries
    // Offsets in the block are relative to the record that holds them. The component block is at
    // 40, so 64 leads to the detail table at 104; the 6 in its first entry then leads to the
    // polygon group at 110.
    put(40 + 44, 64);       // the detail table, 64 past the component block
    put(104 + 4, 6);        // its first entry's group, 6 past the entry
    b[110] = 0x80;
    b[112] = 2;             // vertices
    b[114] = 0;             // faces
    const int16_t v[6] = {10, 20, 30, 100, 200, 300};
    // The vertices follow 5 header bytes and 12 bytes of bounds, hence 110 + 17 = 127. With faces
    // there would be one colour byte for each in between, as in square_shape. Six words end at
    // 139, the size of the block.
    for (int32_t i = 0; i < 6; ++i) put(110 + 17 + 2 * (size_t)i, v[i]);
    return b;
}

// Owns the memory handle of the shape a test loads. The handle is freed only if loading succeeded,
// and the species entry is cleared along with it so that the table doesn't keep naming a freed
// block.
class TwinTest : public TurretTest {
protected:
    void TearDown() override
    {
        if (handle_ > 0) xmemhdl_Free_Handle(handle_);
        species_table[kFighter].shape_handle = 0;
        TurretTest::TearDown();
    }
    RavikHandle handle_ = 0;
};

// Shape vertices are halved and their axes swapped to become craft offsets: (100, 200, 300) gives
// (50, 150, -100) and (10, 20, 30) gives (5, 15, -10). At 117 ticks left the twin fires, at 118
// the slot's own position does. A twin of 255 keeps to the slot's position even at 117.
TEST_F(TwinTest, TheTwinBarrelFiresWhile117TicksOrFewerAreLeftInTheSecond)
{
    const std::vector<uint8_t> shape = twin_shape();
    handle_ = xmemhdl_Data_To_Handle(shape.data(), (uint32_t)shape.size());
    ASSERT_GT(handle_, 0);
    species_table[kFighter].shape_handle = (uint16_t)handle_;
    VekSpecHardpoint& h = spec_data[kSpec].hardpoints[2];
    h.pos[0] = 7;
    h.pos[1] = 0;
    h.pos[2] = 40;
    const struct {
        uint8_t twin;
        int16_t ticks;
        int32_t x, y, z;  // craft-local offset of the muzzle
    } cases[] = {
        {1, 117, 50, 150, -100},  // vertex 1: (a/2, c/2, -b/2)
        {1, 0, 50, 150, -100},
        {1, 118, 7, 0, 40},       // the slot's own position
        {0, 117, 5, 15, -10},
        {255, 117, 7, 0, 40},     // no twin
    };
    for (const auto& c : cases) {
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        h.twin = c.twin;
        date.ticks = c.ticks;
        gunship(2, 0xFFFF, 2, 0);
        // A crooked heading makes the turn into world axes matter; at heading 0 a missing rotation
        // could pass unnoticed. It is set after gunship because that call builds the craft anew.
        objects[5].heading = 0x1234;
        starship_firelasergunner(5, 2);
        int32_t slot = -1;
        ASSERT_EQ(turret_bolts(&slot), 1) << (int)c.twin << " " << c.ticks;
        // Leaves its result in the globals rotatedx, rotatedy and rotatedz, so it is called after
        // the shot and right before they are read. The craft stands at the origin, which makes the
        // rotated offset equal to the muzzle's world position.
        pai_calcrotatedpoint(&objects[5], (int16_t)c.x, (int16_t)c.y, (int16_t)c.z);
        EXPECT_EQ(+objects[slot].prev_pos[0], rotatedx) << (int)c.twin << " " << c.ticks;
        EXPECT_EQ(+objects[slot].prev_pos[1], rotatedy) << (int)c.twin << " " << c.ticks;
        EXPECT_EQ(+objects[slot].prev_pos[2], rotatedz) << (int)c.twin << " " << c.ticks;
    }
}

}  // namespace

namespace {

// A classic shape whose component 0's first polygon group is the square -100..100 in
// its plane z = 0 (normal +z).
std::vector<uint8_t> square_shape()
{
    // The first 110 bytes are laid out as in twin_shape. The polygon group is then appended byte
    // by byte, so the order of the pushes below is the layout itself and a push added or left out
    // shifts all that follows.
    std::vector<uint8_t> s(110, 0);
    auto put = [&](size_t at, int32_t v) {
        s[at] = (uint8_t)(v & 0xFF);
        s[at + 1] = (uint8_t)((v >> 8) & 0xFF);
    };
    s[30] = 1;
    s[31] = 1;
    put(40 + 44, 64);
    put(104 + 4, 6);
    auto u8 = [&](int v) { s.push_back((uint8_t)v); };
    auto i16 = [&](int v) {
        s.push_back((uint8_t)(v & 0xFF));
        s.push_back((uint8_t)((v >> 8) & 0xFF));
    };
    u8(0x80);
    u8(0);
    u8(4);  // vertices
    u8(4);  // edges
    u8(1);  // faces
    u8(7);  // colour
    // The bounds, low corner then high corner. They are 20 deep on either side of the plane
    // although the square itself is flat.
    for (int v : {-100, -100, -20, 100, 100, 20}) i16(v);
    const int verts[4][3] = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
    for (const auto& v : verts) {
        for (int c : v) i16(c);
    }
    for (int i = 0; i < 12; ++i) i16(0);
    // The face normal, with 0x7FFF as the full length of 1 along z.
    for (int c : {0, 0, 0x7FFF}) i16(c);
    i16(8);
    u8(4);
    for (int i = 0; i < 4; ++i) {
        u8(i);
        u8(i);
    }
    u8(0);
    return s;
}

// Owns the loaded shape in the same way as TwinTest, but hangs it on the mine's species, which is
// the one the static uses.
class LargeStaticTest : public StaticTest {
protected:
    void TearDown() override
    {
        if (handle_ > 0) xmemhdl_Free_Handle(handle_);
        species_table[kMineSpecies].shape_handle = 0;
        StaticTest::TearDown();
    }
    RavikHandle handle_ = 0;
};

// A level static (pitch byte 64) looking along +y: its shape's square lies flat at its
// height, half size 50 in world units (shape units are doubled).
TEST_F(LargeStaticTest, LargerStaticsAreTurnedIntoTheirShapesAxes)
{
    const std::vector<uint8_t> shape = square_shape();
    handle_ = xmemhdl_Data_To_Handle(shape.data(), (uint32_t)shape.size());
    ASSERT_GT(handle_, 0);
    species_table[kMineSpecies].shape_handle = (uint16_t)handle_;
    // One above 1400, the largest size still tested as a box, so the static is tested against the
    // shape just loaded.
    species_table[kMineSpecies].size = 1401;
    const struct {
        uint8_t pitch, heading;
        int32_t x, y;
        bool hit;
    } cases[] = {
        {64, 0, 0, 0, true},   {64, 0, 49, 0, true},   {64, 0, 52, 0, false},
        {64, 0, 0, -49, true}, {64, 0, 0, 52, false},  {64, 0, -30, 30, true},
        // Turned upright, the square stands across the y axis: a vertical segment
        // through its edge-on plane does not cross it.
        {0, 0, 0, 20, false},
    };
    for (const auto& c : cases) {
        VekStaticObject& st = place(4, 8, kMineSpecies, 4, 8, 2);
        st.pitch = c.pitch;
        st.heading = c.heading;
        // Each path is vertical, from 300 above the static to 100 below it, and shifted only in x
        // and y. Against a square of half size 50 the shift of 49 hits and that of 52 misses,
        // which leaves a little room for rounding.
        const int32_t a[3] = {4 * 256 + c.x, 8 * 256 + c.y, 2 * 256 + 300};
        const int32_t b[3] = {4 * 256 + c.x, 8 * 256 + c.y, 2 * 256 - 100};
        shot(40, 0, 138, a, b);
        const uint16_t hit = static_laserstaticcollide(40, 4);
        EXPECT_EQ(hit != 0, c.hit) << (int)c.pitch << " " << c.x << " " << c.y;
        if (hit != 0 && c.hit) {
            // The hit point lies at the static's height: 300 down from the start.
            EXPECT_NEAR(collidezoff, -300, 4) << c.x << " " << c.y;
            EXPECT_EQ(collidexoff, 0);
        }
    }
}

}  // namespace

namespace {

// Switches to the VEK98 flight profile and gives the mine a model with two meshes in place of a
// shape block. The profile is global and outlives the fixture, so TearDown sets it back; later
// tests would otherwise run on the other logic.
class ModelStaticTest : public StaticTest {
protected:
    void SetUp() override
    {
        StaticTest::SetUp();
        VekFlightProfile p = FlightTime_Profile(1, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        species_table[kMineSpecies].load_flags |= 1;
        species_table[kMineSpecies].shape_handle = 7;
        species_table[kMineSpecies].size = 2000;
        // Mesh 0: x and up (model z) within 50, behind the static (model y 0..200).
        const int32_t i = store.add_mesh(kMineSpecies, 1);
        VekModelMesh& m = store.model(kMineSpecies).meshes[i];
        const float lo[3] = {-50.0f, 0.0f, -50.0f}, hi[3] = {50.0f, 200.0f, 50.0f};
        for (int32_t a = 0; a < 3; ++a) {
            m.box_min[a] = lo[a];
            m.box_max[a] = hi[a];
        }
        // A second mesh in front that the static test never looks at.
        const int32_t j = store.add_mesh(kMineSpecies, 1);
        // The first mesh is complete before the second is added, and its reference m isn't used
        // from here on: adding to the list may move the meshes already in it. Keep the index and
        // fetch the reference again if more has to be set.
        VekModelMesh& n = store.model(kMineSpecies).meshes[j];
        for (int32_t a = 0; a < 3; ++a) {
            n.box_min[a] = -50.0f;
            n.box_max[a] = 50.0f;
        }
        n.box_min[1] = -200.0f;
        n.box_max[1] = -1.0f;
    }
    void TearDown() override
    {
        VekFlightProfile p = FlightTime_Profile(0, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        species_table[kMineSpecies].shape_handle = 0;
        StaticTest::TearDown();
    }
    FakeModelStore store;
};

// A level static looking along +y: only mesh 0 counts, behind it (world y below its own).
TEST_F(ModelStaticTest, LargerStaticsOnTheModelUseMeshZeroAlone)
{
    const struct {
        int32_t x, y;
        bool hit;
    } cases[] = {{0, -100, true}, {40, -150, true}, {0, 100, false}, {70, -100, false}, {0, -230, false}};
    for (const auto& c : cases) {
        VekStaticObject& st = place(4, 8, kMineSpecies, 4, 8, 2);
        st.pitch = 64;
        const int32_t a[3] = {4 * 256 + c.x, 8 * 256 + c.y, 2 * 256 + 300};
        const int32_t b[3] = {4 * 256 + c.x, 8 * 256 + c.y, 2 * 256 - 300};
        shot(40, 0, 138, a, b);
        EXPECT_EQ(static_laserstaticcollide(40, 4) != 0, c.hit) << c.x << " " << c.y;
    }
}

}  // namespace

namespace {

// Gives the gunship a model on the VEK98 profile, as ModelStaticTest does for the mine. The model
// starts without meshes; each case adds its own through hull.
class ModelTurretTest : public TurretTest {
protected:
    void SetUp() override
    {
        TurretTest::SetUp();
        VekFlightProfile p = FlightTime_Profile(1, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        species_table[kFighter].load_flags |= 1;
        species_table[kFighter].shape_handle = 7;
    }
    void TearDown() override
    {
        VekFlightProfile p = FlightTime_Profile(0, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        species_table[kFighter].shape_handle = 0;
        TurretTest::TearDown();
    }
    // The box is the same for any type passed, so a difference between two cases can come only
    // from the mesh type.
    void hull(int32_t mesh_type)
    {
        const int32_t i = store.add_mesh(kFighter, mesh_type);
        VekModelMesh& m = store.model(kFighter).meshes[i];
        for (int32_t a = 0; a < 3; ++a) {
            m.box_min[a] = -50.0f;
            m.box_max[a] = 50.0f;
        }
    }
    FakeModelStore store;
};

// On the VEK98 logic the line of fire is tested against the craft's own model: its hull
// blocks the shot; its turret meshes (the gun's own) do not.
TEST_F(ModelTurretTest, TheOwnHullOnTheModelBlocksTheLineOfFire)
{
    const struct {
        int32_t mesh_type;
        int32_t shots;
    } cases[] = {{1, 0}, {3, 0}, {21, 1}, {4, 1}, {5, 1}};
    for (const auto& c : cases) {
        store.model(kFighter).meshes.clear();
        // Each row replaces the model's only mesh, so modelmesh is reset after the list is emptied
        // and before the new hull goes in. Types 1 and 3 stop the shot; 4, 5 and 21 let it
        // through.
        modelmesh_Reset();
        hull(c.mesh_type);
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        gunship(2, 0xFFFF, 0, 0);
        starship_firelasergunner(5, 0);
        EXPECT_EQ(turret_bolts(), c.shots) << "mesh type " << c.mesh_type;
    }
}

}  // namespace

namespace {

// On the VEK98 logic the static's model is drawn through the flight model service: whole
// for a species without a frame table, mesh 0 for a frame-table shape code.
TEST_F(StaticDrawTest, TheVek98PictureDrawsTheStaticsModel)
{
    VekFlightProfile p = FlightTime_Profile(1, 0);
    VekProfile_SetFlight(&p);
    const uint16_t shape_frames[1] = {0x0007};
    const struct {
        const uint16_t* frames;
        uint8_t state;
        uint32_t objects, meshes;
    } cases[] = {{nullptr, 0, 1, 0}, {nullptr, 1, 0, 0}, {shape_frames, 0, 0, 1}, {kFrames, 1, 0, 0}};
    for (const auto& c : cases) {
        FlightModel_ResetRequests();
        numbitmaps = 0;
        species_table[kMineSpecies].frames = c.frames;
        staticobjects[4].draw_state = c.state;
        static_drawstaticobject(4);
        const VekFlightModelRequests* r = FlightModel_Requests();
        EXPECT_EQ(r->objects, c.objects) << (int)c.state;
        EXPECT_EQ(r->meshes, c.meshes) << (int)c.state;
        if (r->objects + r->meshes != 0) {
            ASSERT_NE(r->last, nullptr);
            EXPECT_EQ(r->last->species, kMineSpecies);
            EXPECT_EQ(+r->last->identity, VEK_HANDLE_STATIC + 4);
        }
        if (c.meshes) { EXPECT_EQ(r->last_mesh, 0); }
    }
    FlightModel_ResetRequests();
    // The drawing fixture doesn't switch profiles itself, so the test sets the standard one again
    // before it ends.
    p = FlightTime_Profile(0, 0);
    VekProfile_SetFlight(&p);
}

}  // namespace

namespace {

// A turret component (type 21) hinged at the shape's origin about its up axis.
std::vector<uint8_t> turret_shape()
{
    std::vector<uint8_t> b = twin_shape();
    // Adds 12 bytes behind the twin shape for the hinge record, which therefore begins at the old
    // end, 139. The component block is at 40, so the offset stored in it is 99.
    b.resize(151, 0);
    auto put = [&](size_t at, int32_t v) {
        b[at] = (uint8_t)(v & 0xFF);
        b[at + 1] = (uint8_t)((v >> 8) & 0xFF);
    };
    put(40, 21);           // the component's type
    put(40 + 50, 99);      // its hinge record at 139
    // The last word of the record is the z part of the axis. The remaining bytes stay 0, which
    // puts the pivot at the origin and leaves the axis without x and y parts.
    put(139 + 10, 32767);  // axis (0, 0, 1), pivot 0
    return b;
}

// Angles are bytes with 256 to a full turn, so 64 is a quarter. The gun starts 40 to the right of
// the hinge and must end 40 in front of or behind it; the absolute value leaves the direction of
// the turn open.
TEST_F(TwinTest, ATurningTurretCarriesItsGunAroundItsHinge)
{
    const std::vector<uint8_t> shape = turret_shape();
    handle_ = xmemhdl_Data_To_Handle(shape.data(), (uint32_t)shape.size());
    ASSERT_GT(handle_, 0);
    species_table[kFighter].shape_handle = (uint16_t)handle_;
    VekSpecHardpoint& h = spec_data[kSpec].hardpoints[2];
    h.pos[0] = 40;  // 40 to the craft's right
    h.pos[2] = 0;
    h.twin = 255;
    for (uint8_t angle : {0, 64}) {
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        gunship(2, 0xFFFF, 2, 0);
        crafts[5].component_angle[0] = angle;
        starship_firelasergunner(5, 2);
        int32_t slot = -1;
        ASSERT_EQ(turret_bolts(&slot), 1) << (int)angle;
        const VekObject& b = objects[slot];
        // Heading 0, level: right is +x, forward +y, up +z. A quarter turn about the
        // up axis moves the gun from the right to the front or back; its height stays.
        EXPECT_EQ(+b.prev_pos[2], 0) << (int)angle;
        // (The hinge turn and the craft's matrix each lose up to a unit to rounding.)
        if (angle == 0) {
            EXPECT_NEAR(b.prev_pos[0], 40, 2);
            EXPECT_NEAR(b.prev_pos[1], 0, 2);
        } else {
            EXPECT_NEAR(b.prev_pos[0], 0, 2);
            EXPECT_NEAR(std::abs(b.prev_pos[1]), 40, 2);
        }
    }
}

}  // namespace

namespace {

// Target set B of the group's first order is searched first; set A only when B finds
// nothing. Within a set the nearest counts.
TEST_F(StaticTest, MinesTakeTheirTargetFromSetBThenSetA)
{
    uint8_t* q = fg_array[kGroup].orders[0].params;
    fg_array[kGroup].craft_type = kMineSpecies;
    q[4] = 5, q[6] = 1, q[8] = 1;      // A: side 1
    q[10] = 1, q[11] = 2, q[14] = 1;   // B: flight group 2
    craft(3, 1, 4 * 256, 8 * 256 + 0x1000, 0);   // side 1, group 1, near
    craft(6, 1, 4 * 256, 8 * 256 + 0x8000, 0);   // side 1, farther
    objects[6].flight_group = 2;
    // Group 2 has no data of its own yet, so it takes over the side and craft type that craft
    // wrote to group 1.
    fg_array[2] = fg_array[1];
    const struct {
        bool b_present;
        uint16_t target;
    } cases[] = {{true, 6}, {false, 3}};
    for (const auto& c : cases) {
        for (int32_t s = 48; s < 80; ++s) objects[s].species = 0;
        objects[6].species = c.b_present ? kFighter : 0;
        // Placing the mine again also clears its gun countdown; without that the second case would
        // still be waiting after the first shot.
        place(4, 8, kMineSpecies, 4, 8, 0);
        static_updatemineguns(4);
        int32_t slot = -1;
        ASSERT_EQ(bolts_of(4, 0, &slot), 1);
        EXPECT_EQ(+warheads[slot - 32].target, c.target);
    }
}

}  // namespace

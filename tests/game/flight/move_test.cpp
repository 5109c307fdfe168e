/*
 * Checks one frame of object motion, as done by move_moveobjects over the global objects and
 * crafts tables, plus the clamped addition in move_updatexyz. A test fills slots through object(),
 * sets speed, push, life, spin or a tow partner, runs the step and reads the same slots back.
 * Results depend on the globals framerate and frameticks: framerate divides per-second amounts and
 * frameticks is what a frame takes off a life. The fixture therefore fixes them at 59 and 4, which
 * makes a second 236 ticks.
 */
#include "game/flight/move.h"

#include "game/flight/math2.h"
#include "game/flight/support/classic_component_shape.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "ravik/xmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The one craft data record that the test crafts use. The fixture zeroes it before each test and
// puts the old contents back afterwards.
constexpr uint8_t kSpec = 5;

// Saves the globals it overwrites, since other tests in the same program read them too.
class MoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_spec_ = spec_data[kSpec];
        saved_rate_ = framerate;
        saved_ticks_ = frameticks;
        saved_seed_ = math2_randomseed;
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
        std::memset(&spec_data[kSpec], 0, sizeof(VekSpec));
        framerate = 59;
        frameticks = 4;
    }
    void TearDown() override
    {
        // Needed for the test that begins a timing session, which would otherwise still be open
        // for the next one.
        VekFlightTiming_EndSession();
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
        spec_data[kSpec] = saved_spec_;
        framerate = saved_rate_;
        frameticks = saved_ticks_;
        math2_randomseed = saved_seed_;
    }
    // An object heading along +x with its direction already known.
    static VekObject& object(uint16_t slot, uint8_t genus, uint8_t species)
    {
        // Only some fields are set here, so a test that uses a slot again clears the object itself
        // between cases.
        VekObject& o = objects[slot];
        o.species = species;
        o.identity = (uint16_t)(slot + 1);
        o.genus = genus;
        o.family = genus <= 5 ? 0 : 1;
        // 0x7FFF is very nearly one in 1.15, so the object covers almost the full frame distance
        // along x.
        o.direction[0] = 0x7FFF;
        if (slot < VEK_CRAFT_SLOTS) {
            crafts[slot].spec = kSpec;
            // A partner of 0xFFFF means nothing is towed and a decay of 0xFFFF means the spin is
            // left alone. Zero would name slot 0 as the load and start the decay.
            crafts[slot].partner = 0xFFFF;
            crafts[slot].spin_decay = 0xFFFF;
            o.companion = &crafts[slot];
        }
        return o;
    }
    VekSpec saved_spec_{};
    uint16_t saved_rate_ = 0;
    uint16_t saved_ticks_ = 0;
    uint16_t saved_seed_ = 0;
};

TEST_F(MoveTest, ObjectsMoveAlongTheirDirectionAtTheFrameDistance)
{
    VekObject& o = object(3, 1, 3);
    o.speed = 1000;
    o.pos[0] = 10;
    o.pos[1] = -7;
    o.direction[1] = -0x4000;
    move_moveobjects();
    uint16_t m = math2_mphconvert(1000, 59);
    EXPECT_EQ(+o.pos[0], 10 + ((m * 0x7FFF) >> 15));
    // A direction of -0x4000 is minus one half. The shift rounds down and not towards zero, so an
    // odd distance of 5 would give -3.
    EXPECT_EQ(+o.pos[1], -7 + ((m * -0x4000) >> 15));
    EXPECT_EQ(+o.prev_pos[0], 10);
    EXPECT_EQ(+o.prev_pos[1], -7);
}

// Each of these genera keeps its place in spite of its speed and a full direction along x. Genus 5
// is tried in a craft slot, the others in slot 90.
TEST_F(MoveTest, StationsAndMinesStayPut)
{
    for (uint8_t genus : {5, 8, 9, 10, 12, 14}) {
        VekObject& o = object(genus == 5 ? 20 : 90, genus, 50);
        o.speed = 500;
        o.pos[0] = 100;
        move_moveobjects();
        EXPECT_EQ(+o.pos[0], 100) << (int)genus;
        std::memset(&o, 0, sizeof o);
    }
}

// The limit of 0x1000000 either way can itself be reached. On x the object starts 16 units short
// and is carried past it; on z it starts at the limit and pushes outwards. The bolt shows that the
// same bound holds for genus 6.
TEST_F(MoveTest, CoordinatesAreHeldInsideTheWorld)
{
    VekObject& o = object(3, 1, 3);
    o.speed = 3600;
    o.pos[0] = 0xFFFFF0;
    o.pos[2] = -0x1000000;
    o.direction[2] = -0x7FFF;
    move_moveobjects();
    EXPECT_EQ(+o.pos[0], 0x1000000);
    EXPECT_EQ(+o.pos[2], -0x1000000);
    VekObject& bolt = object(40, 6, 137);
    bolt.speed = 3600;
    bolt.pos[0] = 0x1000000;
    move_moveobjects();
    EXPECT_EQ(+bolt.pos[0], 0x1000000);
}

TEST_F(MoveTest, PushMovesAtTheLimitPerFrameAndTheRestAtOnce)
{
    spec_data[kSpec].push_limit = 1000;
    // The step is the smaller of the push and the limit, divided by the frame rate. A push of 59
    // gives 59 / 59 = 1. A push of 58 would give 0 and never run out, so what is left is added in
    // one go. Maneuvers 30 and 18 have limits of their own, 750 and 250; maneuver 0 uses the craft
    // data's push_limit.
    struct Case {
        uint8_t manoeuvre;
        uint16_t systems;
        int32_t push, moved, left;
    } cases[] = {
        {30, 1, 10000, 12, 9988},    // 750 / 59
        {30, 1, -10000, -12, -9988},
        {18, 1, 10000, 4, 9996},     // 250 / 59
        {0, 1, 10000, 16, 9984},     // the craft data's 1000 / 59
        {30, 1, 59, 1, 58},
        {30, 1, 58, 58, 0},          // below one unit a frame: all at once
        {30, 0, 10000, 0, 10000},    // nothing works: no push
    };
    for (const Case& k : cases) {
        VekObject& o = object(2, 1, 3);
        o.pos[1] = 0;
        crafts[2].maneuver = k.manoeuvre;
        crafts[2].systems = k.systems;
        crafts[2].push[1] = k.push;
        move_moveobjects();
        EXPECT_EQ(+o.pos[1], k.moved) << k.push << " " << (int)k.manoeuvre;
        EXPECT_EQ(+crafts[2].push[1], k.left);
    }
}

// At one tick a frame, 236 frames make up a second. The limit of 750 is 3 whole units a frame with
// a remainder, and 3 * 236 is only 708, so the fractions have to be carried from frame to frame to
// arrive at exactly 750.
TEST_F(MoveTest, HighRatePushAddsUpToTheClassicSecond)
{
    VekFlightProfile p = FlightTime_Profile(0, 2);
    VekFlightTiming_BeginSession(&p);
    frameticks = 1;
    VekObject& o = object(2, 1, 3);
    crafts[2].maneuver = 30;
    crafts[2].systems = 1;
    crafts[2].push[0] = 10000;
    for (int i = 0; i < 236; i++) {
        move_moveobjects();
    }
    EXPECT_EQ(+o.pos[0], 750);
    EXPECT_EQ(+crafts[2].push[0], 10000 - 750);
}

TEST_F(MoveTest, LifeRunsOutBeforeTheObjectMoves)
{
    // A frame takes 4 ticks off, and a life of 4 or less ends before the object moves. What
    // follows depends on the genus: the slot is freed, or the species becomes an explosion. The
    // life 0x9000 is negative as a signed number and would end at once in a signed comparison; it
    // has to drop to 0x8FFC instead.
    struct Case {
        uint16_t slot;
        uint8_t genus, species;
        int16_t life;
        uint8_t species_after;
        int16_t life_after;
        bool moved;
    } cases[] = {
        {40, 6, 137, 4, 0, 0, false},         // a bolt vanishes
        {40, 6, 137, 5, 137, 1, true},        // one tick left: it flies on
        {41, 7, 143, 3, 129, 0, false},       // a warhead explodes where it is
        {90, 9, 60, 4, 0, 0, false},          // genus above 7: freed
        {5, 1, 3, 4, 130, 0, false},          // a big craft explodes as 130
        {41, 6, 137, (int16_t)0x9000, 137, (int16_t)0x8FFC, true},  // life is unsigned
        {41, 6, 137, 0, 137, 0, true},        // 0: unlimited
    };
    for (const Case& k : cases) {
        VekObject& o = object(k.slot, k.genus, k.species);
        o.life = k.life;
        o.speed = 1000;
        o.pos[0] = 0;
        move_moveobjects();
        EXPECT_EQ(+o.species, k.species_after) << k.slot << " " << k.life;
        EXPECT_EQ(+o.life, k.life_after);
        if (k.species_after != 130) {
            EXPECT_EQ(o.pos[0] != 0, k.moved) << k.slot << " " << k.life;
        }
        // Slots 40 and 41 appear in several cases, so nothing may be left over from the one
        // before.
        std::memset(&o, 0, sizeof o);
    }
}

TEST_F(MoveTest, ExpiringFighterAndComponentExplodeAs127Or128)
{
    for (uint8_t genus : {0, 11}) {
        for (uint16_t seed : {(uint16_t)0x2357, (uint16_t)0x2358}) {
            uint16_t slot = genus == 0 ? 4 : 82;
            VekObject& o = object(slot, genus, 3);
            o.life = 2;
            // The low bit of the seed picks the explosion: the odd 0x2357 gives 128 and the even
            // 0x2358 gives 127. The seed is set last, directly before the step that draws on it.
            math2_randomseed = seed;
            uint16_t expect = (uint16_t)(127 + (seed & 1));
            move_moveobjects();
            EXPECT_EQ(+o.species, expect) << (int)genus << " " << seed;
            std::memset(&o, 0, sizeof o);
        }
    }
}

// A large craft's last explosion takes its size class from the classic shape's size
// word: world units (model units of 2^(shift - 1)) / 512, at most 255.
TEST_F(MoveTest, ALargeCraftsLastExplosionTakesItsSizeFromTheClassicShape)
{
    constexpr uint8_t kShip = 45;
    const VekSpecies saved = species_table[kShip];
    // The class works out as the size word shifted right by 9 - shift, so 3071 with shift 2 is
    // 3071 >> 7 = 23. The words 511 and 512 lie on either side of the first step, and 40000 >> 7 =
    // 312 is held at 255. A species size of 1401 counts as large, 1400 does not.
    const struct {
        uint16_t species_size;
        bool shape;
        uint16_t word;
        uint8_t shift;
        uint8_t expected;
    } cases[] = {
        {1401, true, 3000, 0, 5},     // 3000 >> 9
        {1401, true, 3071, 2, 23},    // 3071 >> 7
        {1401, true, 511, 0, 0},
        {1401, true, 512, 0, 1},
        {1401, true, 40000, 2, 255},  // 312: held at the byte's largest
        {1400, true, 3000, 0, 9},     // not a large craft: its class stays
        {1401, false, 0, 0, 9},       // no shape loaded: its class stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.species_size << " " << c.word << " " << (int)c.shift);
        RavikHandle h = 0;
        species_table[kShip].size = c.species_size;
        species_table[kShip].shape_handle = 0;
        if (c.shape) {
            // A shape block built by hand, holding the size word in bytes 12 and 13, low byte
            // first, and the shift in byte 32.
            h = xmemhdl_Alloc_Clear_Handle(34 + 6, 0);
            uint8_t* m = (uint8_t*)xmemhdl_Lock_Handle(h);
            m[12] = (uint8_t)(c.word & 0xFF);
            m[13] = (uint8_t)(c.word >> 8);
            m[32] = c.shift;
            m[31] = 1;
            xmemhdl_Unlock_Handle(h);
            species_table[kShip].shape_handle = (uint16_t)h;
        }
        VekObject& o = object(6, 4, kShip);
        // A starting class of 9 appears as a result only where the explosion leaves the class
        // alone.
        o.explosion_size = 9;
        o.life = 1;
        move_moveobjects();
        EXPECT_EQ(+o.species, 130);
        EXPECT_EQ(+o.explosion_size, c.expected);
        std::memset(&o, 0, sizeof o);
        // The handle is taken out of the table before its memory is freed, so the species never
        // points at a freed block.
        species_table[kShip].shape_handle = 0;
        if (h) xmemhdl_Free_Handle(h);
    }
    species_table[kShip] = saved;
}

// A destroyed fighter's wreck whose life runs out throws off its damageable components
// (VEK95 logic: the types with a starting budget, here 4 and 22) and bursts.
TEST_F(MoveTest, AClassicWreckThrowsOffItsComponentsWhenItBursts)
{
    constexpr uint8_t kFighter = 3;
    const RavikHandle h = ClassicShape_Install(kFighter, {{1}, {4}, {2}, {22}});
    VekObject& o = object(6, 0, kFighter);
    o.life = 1;
    move_moveobjects();
    // The seed is not fixed here, so either fighter explosion is accepted.
    EXPECT_TRUE(o.species == 127 || o.species == 128) << +o.species;
    EXPECT_EQ(+o.genus, 13);
    EXPECT_EQ(+objects[80].genus, 11);
    EXPECT_EQ(+objects[80].origin_species, kFighter);
    // The frame is twice the component's index: component 1 gives 2 and component 3 gives 6. The
    // pieces go into slots 80 and 81, and slot 82 stays empty because the other two types throw
    // nothing off.
    EXPECT_EQ(+objects[80].anim_frame, 2);
    EXPECT_EQ(+objects[81].anim_frame, 6);
    EXPECT_EQ(+objects[82].species, 0);
    const uint8_t state[5] = {0, 4, 0, 4, 2};
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(crafts[6].component_state[k], state[k]) << k;
    ClassicShape_Remove(kFighter, h);
}

// The decay is applied before the roll. From 1000, a frame takes off 4096 / 59 = 69, leaving 931,
// and the roll is 931 / 59 = 15 times 4 ticks.
TEST_F(MoveTest, SpinDecaysAndRolls)
{
    VekObject& o = object(2, 1, 3);
    o.spin = 1000;
    move_moveobjects();
    EXPECT_EQ(+o.spin, 1000);  // decay word 0xFFFF: left alone
    EXPECT_EQ(+o.roll, (1000 / 59) * 4);
    EXPECT_EQ(o.matrixdirty, 1);

    o.roll = 0;
    crafts[2].spin_decay = 0;
    move_moveobjects();
    EXPECT_EQ(+o.spin, 1000 - 4096 / 59);
    EXPECT_EQ(+o.roll, ((1000 - 69) / 59) * 4);

    // A spin of exactly 69 the other way is used up, which also sets the decay word to 0xFFFF and
    // so ends the decay. A spin of -70 leaves -1, and the decay goes on.
    o.spin = -69;
    o.roll = 0;
    move_moveobjects();
    EXPECT_EQ(+o.spin, 0);
    EXPECT_EQ(crafts[2].spin_decay, 0xFFFF);
    EXPECT_EQ(+o.roll, 0);

    o.spin = -70;
    crafts[2].spin_decay = 0;
    move_moveobjects();
    EXPECT_EQ(+o.spin, -1);
    EXPECT_EQ(crafts[2].spin_decay, 0);
}

// The load's height is its own tow value minus the tower's hook value. Changing only the load's
// genus from 1 to 3 switches both values, from 300 - 100 to 900 - 50.
TEST_F(MoveTest, ATowedObjectHangsAtItsHook)
{
    // The load sits in a lower slot, so its own step has run when the tower places it.
    VekObject& tower = object(7, 3, 3);
    VekObject& load = object(1, 1, 4);
    spec_data[kSpec].tow_small_load = 300;
    spec_data[kSpec].tow_large_load = 900;
    spec_data[kSpec].tow_hook_small_tower = 100;
    spec_data[kSpec].tow_hook_large_tower = 50;
    spec_data[kSpec].tow_hook_height = 0;
    crafts[7].partner = 1;
    tower.pos[0] = 5000;
    tower.heading = 0;
    // A pitch of 0x4000 is level flight. The dirty flags are set because the angles were written
    // directly, so the matrix and direction do not match them yet.
    tower.pitch = 0x4000;
    tower.matrixdirty = 1;
    tower.dirdirty = 1;
    load.pos[0] = 77;
    move_moveobjects();
    // Up axis of a level craft is +z: 300 - 100 up.
    EXPECT_EQ(+load.prev_pos[0], 77);
    EXPECT_EQ(+load.pos[0], 5000);
    EXPECT_NEAR(load.pos[2], 200, 1);
    load.genus = 3;
    move_moveobjects();
    EXPECT_NEAR(load.pos[2], 900 - 50, 1);
}

// The step is read from the three trig2 globals. On x, 0xFFFFFF + 2 is one past the limit and is
// held there; on y the sum falls 5 below the lower limit.
TEST_F(MoveTest, UpdateXyzAddsAndClamps)
{
    int32_t p[3] = {0xFFFFFF, -5, 0};
    trig2_xmovedist = 2;
    trig2_ymovedist = -0x1000000;
    trig2_zmovedist = 9;
    move_updatexyz(p);
    EXPECT_EQ(p[0], 0x1000000);
    EXPECT_EQ(p[1], -0x1000000);
    EXPECT_EQ(p[2], 9);
}

TEST_F(MoveTest, PilotsEyeFollowsThePlayer)
{
    VekObject& o = object(0, 0, 3);
    o.pitch = 0x4000;
    o.matrixdirty = 1;
    o.dirdirty = 1;
    pstate.slot = 0;
    pstate.object = &o;
    spec_data[kSpec].eye_up = 40;
    spec_data[kSpec].eye_forward = 0;
    pstate.head[2] = 5;
    // The old head position must survive in prev_head, so it starts at a value that the step will
    // not produce.
    move_moveobjects();
    EXPECT_EQ(+pstate.prev_head[2], 5);
    // A level craft's up axis is +z, so an eye_up of 40 appears there, with a tolerance of 1 for
    // the fixed-point axis.
    EXPECT_NEAR(pstate.head[2], 40, 1);
}

}  // namespace

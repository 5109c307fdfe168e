/*
 * Tests for the debris placed around the player, for the components and embers thrown off a craft,
 * and for the distance and rotation helpers. Each test starts from a reset world with the player
 * in object 0. Those about random creation set math2_randomseed, call a creation function, and
 * compare both the object it filled and the seed it left behind. The seed shows how many draws
 * were made, so adding, dropping or reordering a draw breaks them. Objects, crafts, the seed and
 * the rotated point are globals, so a test that makes several calls must put back what the next
 * one depends on.
 */
#include "game/flight/create_debris.h"

#include "game/flight/collide.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/support/classic_component_shape.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Runs the generator forward on a borrowed seed and then restores the global, so an expected seed
// can be worked out after the tested call without changing the state being compared.
uint16_t seed_after(uint16_t seed, int32_t draws)
{
    uint16_t saved = math2_randomseed;
    math2_randomseed = seed;
    for (int32_t i = 0; i < draws; ++i) math2_getrandom();
    uint16_t out = math2_randomseed;
    math2_randomseed = saved;
    return out;
}

class DebrisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        pstate.slot = 0;
        VekObject& p = objects[0];
        p.species = 1;
        p.pos[0] = 10000;
        p.pos[1] = -20000;
        p.pos[2] = 5000;
        p.pitch = 0x4000;  // level, facing +y
        // Marks the matrix as out of date, so the first code that needs the player's axes has to
        // rebuild them from heading and pitch.
        p.matrixdirty = 1;
    }
    void TearDown() override { FlightWorld_Reset(); }
};

TEST_F(DebrisTest, RoughDistance)
{
    // The result is the largest magnitude plus a quarter of each of the other two, cut down
    // separately. For 3, 7, 7 that is 7 + 0 + 1 = 8, where a quarter of the sum 3 + 7 would give
    // 9.
    EXPECT_EQ(collide_roughdistance3du(100, 40, 8), 100u + 10 + 2);
    EXPECT_EQ(collide_roughdistance3du(3, 7, 7), 7u + 0 + 1);
    EXPECT_EQ(collide_roughdistance3d(-100, 41, -9), 100 + 10 + 2);
    EXPECT_EQ(collide_roughdistance3d(0, 0, -5), 5);
}

TEST_F(DebrisTest, NearDebrisStaysAndFarDebrisIsPlacedAhead)
{
    VekObject& d = objects[VEK_DEBRIS_FIRST_SLOT];
    d.pos[0] = 10000 + 2000;
    d.pos[1] = -20000;
    d.pos[2] = 5000;
    math2_randomseed = 0x4321;
    create_checkdebris();
    // Debris 2000 away is near enough to be kept, so no random number is drawn and the object
    // stays put. The slot still moves on to the next one.
    EXPECT_EQ(math2_randomseed, 0x4321);
    EXPECT_EQ(+d.pos[0], 12000);
    EXPECT_EQ(currentdebrisslot, VEK_DEBRIS_FIRST_SLOT + 1);

    // The first call advanced the slot, so it is set back to make the second call look at the same
    // object, now 3000 away.
    currentdebrisslot = VEK_DEBRIS_FIRST_SLOT;
    d.pos[0] = 10000 + 3000;
    create_checkdebris();
    EXPECT_EQ(math2_randomseed, seed_after(0x4321, 3));
    EXPECT_EQ(+d.genus, 11);
    EXPECT_EQ(+d.family, 3);
    EXPECT_EQ(+d.flight_group, 255);
    EXPECT_EQ(+d.anim_frame, 2);
    EXPECT_GE(+d.species, 110);
    EXPECT_LE(+d.species, 113);
    // About 2048 ahead (+y), within 512 to each side and up or down.
    EXPECT_NEAR(d.pos[1] - (-20000), 2047, 1);
    EXPECT_LE(std::abs(d.pos[0] - 10000), 512);
    EXPECT_LE(std::abs(d.pos[2] - 5000), 512);
    // Placing debris ahead needs the player's axes, so the dirty mark from SetUp is gone once an
    // object has been moved.
    EXPECT_EQ(+objects[0].matrixdirty, 0);
}

TEST_F(DebrisTest, TheSlotCyclesThroughItsRange)
{
    currentdebrisslot = VEK_DEBRIS_LAST_SLOT;
    create_checkdebris();
    EXPECT_EQ(currentdebrisslot, VEK_DEBRIS_FIRST_SLOT);
}

TEST_F(DebrisTest, ComponentsAndEmbersDrawInOrder)
{
    objects[4].species = 9;
    objects[4].heading = 0x1000;
    objects[4].pitch = 0x0100;  // low: a downward turn mirrors it
    objects[4].speed = 10;
    math2_randomseed = 0x2357;
    // Component 3 shows as frame 6, twice its index. The first draw returns the seed itself, so
    // the life below is ((0x2357 & 7) + 4) * 236 = 11 * 236 = 2596.
    int32_t slot = create_createcomponent(4, 3);
    EXPECT_EQ(slot, 80);
    EXPECT_EQ(math2_randomseed, seed_after(0x2357, 1));
    EXPECT_EQ(+objects[80].species, 89);
    EXPECT_EQ(+objects[80].origin_species, 9);
    EXPECT_EQ(+objects[80].anim_frame, 6);
    EXPECT_EQ(+objects[80].life, ((0x2357 & 7) + 4) * 236);
    EXPECT_EQ(+objects[80].pos[0], +objects[4].pos[0]);

    // Ember draws: species, heading and pitch amounts, their two signs, speed, life.
    math2_randomseed = 0x2357;
    uint16_t r[7];
    {
        // Looks ahead at the seven draws and puts the seed back, so the ember consumes exactly the
        // values held in r.
        uint16_t saved = math2_randomseed;
        for (uint16_t& v : r) v = math2_getrandom();
        math2_randomseed = saved;
    }
    slot = create_createember(4);
    EXPECT_EQ(slot, 96);
    EXPECT_EQ(math2_randomseed, seed_after(0x2357, 7));
    const VekObject& e = objects[96];
    EXPECT_EQ(+e.species, 133 + (r[0] & 1));
    EXPECT_EQ(+e.family, 5);
    EXPECT_EQ(+e.genus, 13);
    uint16_t dh = (uint16_t)(256 + (r[1] & 0x7FF));
    uint16_t dp = (uint16_t)(256 + (r[2] & 0x7FF));
    uint16_t heading = (r[3] & 1) ? (uint16_t)(0x1000 - dh) : (uint16_t)(0x1000 + dh);
    uint16_t pitch = (r[4] & 1) ? (uint16_t)(0x0100 - dp) : (uint16_t)(0x0100 + dp);
    // A pitch that goes below zero is negated and the heading turned half a circle. With dp =
    // 0x300, 0x0100 - 0x300 is 0xFE00, which becomes 0x0200.
    if ((int16_t)pitch < 0) {
        pitch = (uint16_t)(0u - pitch);
        heading = (uint16_t)(heading + 0x8000);
    }
    EXPECT_EQ(+e.heading, heading);
    EXPECT_EQ(+e.pitch, pitch);
    EXPECT_EQ(+e.speed, 10 + (r[5] & 0xFF) + 50);
    EXPECT_EQ(+e.life, ((r[6] & 3) + 1) * 236);
    EXPECT_EQ(+e.matrixdirty, 1);
}

TEST_F(DebrisTest, AnEmberPitchBelowZeroIsMirrored)
{
    // Find a seed whose pitch sign draw subtracts, and check the mirror on it.
    objects[4].species = 9;
    objects[4].pitch = 0x0010;
    objects[4].heading = 0;
    // The pitch amount is at least 256 and the craft's pitch is 0x10, so a seed whose fifth draw
    // is odd must take the pitch below zero. The first such seed is checked and ends the test.
    for (uint16_t seed = 1; seed < 200; ++seed) {
        math2_randomseed = seed;
        uint16_t r[5];
        for (uint16_t& v : r) v = math2_getrandom();
        if ((r[4] & 1) == 0) continue;
        math2_randomseed = seed;
        objects[96].species = 0;
        ASSERT_EQ(create_createember(4), 96);
        uint16_t dp = (uint16_t)(256 + (r[2] & 0x7FF));
        EXPECT_EQ(+objects[96].pitch, (uint16_t)(dp - 0x10));
        uint16_t dh = (uint16_t)(256 + (r[1] & 0x7FF));
        uint16_t heading = (r[3] & 1) ? (uint16_t)(0 - dh) : dh;
        EXPECT_EQ(+objects[96].heading, (uint16_t)(heading + 0x8000));
        return;
    }
    FAIL() << "no seed subtracts";
}

TEST_F(DebrisTest, FullRangesCreateNothing)
{
    // Fills both ranges, components in 80 to 95 and embers in 96 to 111. Each call then returns -1
    // before drawing, which the unchanged seed proves.
    for (int32_t s = 80; s < 112; ++s) objects[s].species = 1;
    math2_randomseed = 0x2357;
    EXPECT_EQ(create_createcomponent(4, 0), -1);
    EXPECT_EQ(create_createember(4), -1);
    EXPECT_EQ(math2_randomseed, 0x2357);
}

TEST_F(DebrisTest, ACraftWithoutComponentsThrowsNothing)
{
    // No model store yet: every craft counts as having no components.
    objects[4].species = 9;
    math2_randomseed = 0x2357;
    create_blowoffcomponent(4, 1);
    EXPECT_EQ(math2_randomseed, 0x2357);
    EXPECT_EQ(+objects[80].species, 0);
    for (uint8_t s : crafts[4].component_state) EXPECT_EQ(s, 0);
}

// On the VEK95 logic the damageable components (types with a starting budget) still in
// place are thrown off, each shown by its own component object; all = 0 throws the
// first only. The craft marks them gone and, past its last component, thrown.
TEST_F(DebrisTest, AClassicCraftThrowsOffItsDamageableComponents)
{
    // Components 1, 3 and 4 (types 8, 10 and 22) are damageable, while 0 and 2 are not. Component
    // 3 is marked destroyed below, which leaves 1 and 4 to be thrown. State entry 5 lies just past
    // the last component and becomes 2.
    const RavikHandle h = ClassicShape_Install(9, {{1}, {8}, {2}, {10}, {22}});
    const struct {
        uint16_t all;
        std::vector<int32_t> thrown;
        uint8_t state[6];
    } cases[] = {
        {1, {1, 4}, {0, 4, 0, 2, 4, 2}},
        {0, {1}, {0, 4, 0, 2, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.all);
        // Empties the component range so that each case starts filling at slot 80 again.
        for (int32_t s = 80; s < 96; ++s) objects[s].species = 0;
        objects[4].species = 9;
        std::memset(crafts[4].component_state, 0, sizeof crafts[4].component_state);
        crafts[4].component_state[3] = 2;  // destroyed before: not thrown
        create_blowoffcomponent(4, c.all);
        for (size_t i = 0; i < c.thrown.size(); ++i) {
            const VekObject& o = objects[80 + i];
            EXPECT_EQ(+o.species, 89) << i;
            EXPECT_EQ(+o.origin_species, 9) << i;
            EXPECT_EQ(+o.anim_frame, 2 * c.thrown[i]) << i;
            EXPECT_EQ(+o.anim_kind, 2) << i;
        }
        EXPECT_EQ(+objects[80 + c.thrown.size()].species, 0);
        for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(crafts[4].component_state[k], c.state[k]) << k;
    }
    ClassicShape_Remove(9, h);
}

TEST_F(DebrisTest, RotatedPointsFollowTheMatrixRows)
{
    VekObject& o = objects[5];
    // Forward +x, right -y, up +z (1.15).
    const int16_t m[9] = {0x7FFF, 0, 0, 0, -0x7FFF, 0, 0, 0, 0x7FFF};
    for (int32_t i = 0; i < 9; ++i) o.matrix[i] = m[i];
    // The arguments run right, up, forward. The dirty mark is clear here, so the matrix written by
    // hand is used as it stands.
    pai_calcrotatedpoint(&o, 100, -3, 7);
    EXPECT_EQ(rotatedx, 6);     // 7 forward: (0x7FFF x 7) >> 15 = 6
    EXPECT_EQ(rotatedy, -100);  // (-0x7FFF x 100) >> 15 rounds down
    EXPECT_EQ(rotatedz, -3);
    // With the mark set, the matrix is rebuilt from the angles before use: heading 0 and level
    // pitch make right the +x axis.
    o.matrixdirty = 1;
    o.heading = 0;
    o.pitch = 0x4000;
    pai_calcrotatedpoint(&o, 1000, 0, 0);
    EXPECT_EQ(+o.matrixdirty, 0);
    EXPECT_NEAR(rotatedx, 1000, 1);
    EXPECT_EQ(rotatedy, 0);
}

}  // namespace

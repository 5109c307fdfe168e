/*
 * Checks the maneuver by which a carrier sets out the craft of another flight group one at a time.
 * In stage 0 the carrier slides toward the current drop point, using push for the whole remaining
 * offset, and creates a craft once it is close enough; stage 1 is a pause, after which the counter
 * moves on. The drop group and its start waypoint come from the carrier's order, and the count of
 * craft still to be created from the group status. The tests place the carrier and expire its
 * timer by hand.
 */
#include "game/flight/paiman.h"

#include "game/flight/create.h"
#include "game/flight/pai.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint8_t kCarrierGroup = 0;
constexpr uint8_t kDropGroup = 1;
constexpr uint16_t kCarrier = 5;

class PaimanDropoffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        // Carrier and dropped craft share species 1 and therefore spec 0, so only the flight group
        // tells them apart.
        species_table[1].spec = 0;
        species_table[1].size = 10;
        spec_data[0].top_speed = 1000;
        spec_data[0].hull_strength = 300;
        spec_data[0].extents[0] = 10;  // the second craft's point lies beside the first
        spec_data[0].extents[1] = 20;
        spec_data[0].extents[2] = 30;
        // The carrier's order: drop group 1 (order byte 3 counts from 1).
        fg_array[kCarrierGroup].orders[0].params[1] = kDropGroup + 1;
        EFGStruct& d = fg_array[kDropGroup];
        d.craft_type = 1;
        d.craft_per_wave = 3;
        d.skill = 2;
        d.side = 1;
        d.waypoint_enabled[0] = 1;
        // Waypoint units are 256 world units, with y negated: 10, 20 and 3 become 2560, -5120 and
        // 768.
        d.waypoint_x[0] = 10;   // the drop point of the first craft: (2560, -5120, 768)
        d.waypoint_y[0] = 20;
        d.waypoint_z[0] = 3;
        // None of the three exists yet; the carrier's drops are what bring them into the world.
        fgstatus[kDropGroup].tally[VEK_TALLY_TO_CREATE] = 3;

        VekObject& o = objects[kCarrier];
        o.species = 1;
        o.identity = 99;
        o.flight_group = kCarrierGroup;
        o.pitch = 0x4000;
        o.matrixdirty = 1;
        VekCraft& c = crafts[kCarrier];
        c.leader = 255;
        c.maneuver = 30;
        c.work_pitch = 0x4000;
        c.partner = 0xFFFF;
        c.threat = 255;
        // Serves as the drop counter: 0 selects the first craft's point and each finished pause
        // adds one.
        c.waypoint = 0;
        craftptr = &c;
        pai_setupcraftaivars(kCarrier);
    }
    void TearDown() override { FlightWorld_Reset(); }
    static void place(int32_t x, int32_t y, int32_t z)
    {
        objects[kCarrier].pos[0] = x;
        objects[kCarrier].pos[1] = y;
        objects[kCarrier].pos[2] = z;
    }
    // Counts occupied craft slots of the drop group; species 0 marks a free slot, whose old group
    // number must not count.
    static int32_t dropped(void)
    {
        int32_t n = 0;
        for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
            n += objects[s].species != 0 && objects[s].flight_group == kDropGroup;
        }
        return n;
    }
};

// Turning depends on the sum of the absolute x and y offsets: 200 + 57 = 257 turns, 200 + 56 = 256
// does not. Height is left out, since the 768 still to climb would otherwise make the second case
// turn as well.
TEST_F(PaimanDropoffTest, TheCarrierSlidesTowardTheDropPointAndTurnsOnlyWhenFarOnTheFlat)
{
    struct Case {
        int32_t x, y;
        uint8_t mode;
    } cases[] = {
        {2560 - 200, -5120 - 57, 2},  // 257 on the flat: turn toward the point
        {2560 - 200, -5120 - 56, 0},  // 256: slide only
        {2560 + 3000, -5120, 2},
    };
    for (const Case& k : cases) {
        crafts[kCarrier].heading_channel.mode = 0;
        // Starts whole, so the 0x8000 below can only come from the maneuver.
        crafts[kCarrier].heading_channel.rate_fraction = 0xFFFF;
        place(k.x, k.y, 0);
        EXPECT_EQ(paiman_dropoffmaneuver(), 0);
        const VekCraft& c = crafts[kCarrier];
        EXPECT_EQ(+c.push[0], 2560 - k.x);
        EXPECT_EQ(+c.push[1], -5120 - k.y);
        EXPECT_EQ(+c.push[2], 768);
        EXPECT_EQ(+c.heading_channel.mode, k.mode) << k.x << " " << k.y;
        if (k.mode == 2) {
            EXPECT_EQ(+c.heading_channel.rate_fraction, 0x8000);
            // Headings run from +y toward +x with 0x10000 to the circle. Offsets of 200 in x and
            // 57 in y give about 74.1 degrees, or 13489; a point straight toward -x gives 0xC000.
            EXPECT_EQ(+c.heading_channel.target, k.x < 2560 ? 13489 : 0xC000) << k.x;
        }
        EXPECT_EQ(dropped(), 0);
    }
}

// All three axes count here: 10 + 10 + 12 = 32 is still too far, 10 + 10 + 11 = 31 drops the
// craft. The order's progress rises only after the pause, not at the drop.
TEST_F(PaimanDropoffTest, WithinThirtyTwoTheNextCraftIsDroppedAndTheCarrierPauses)
{
    place(2560 - 10, -5120 - 10, 768 - 12);  // 32 away: not yet
    paiman_dropoffmaneuver();
    EXPECT_EQ(dropped(), 0);
    place(2560 - 10, -5120 - 10, 768 - 11);  // 31
    paiman_dropoffmaneuver();
    EXPECT_EQ(dropped(), 1);
    VekCraft& c = crafts[kCarrier];
    EXPECT_EQ(+c.maneuver_stage, 1);
    // Five seconds at 236 ticks each, during which the push of 1500 takes the carrier upward.
    EXPECT_EQ(+c.wait_timer, 1180);
    EXPECT_EQ(+c.push[2], 1500);
    EXPECT_EQ(+c.order_progress[0], 0);
    // The carrier's own AI context is back.
    EXPECT_EQ(craftptr, &c);
    EXPECT_EQ(ai.slot, kCarrier);
    EXPECT_EQ(ai.flight_group, kCarrierGroup);

    // While it pauses nothing more is dropped; then the counter moves to the next point.
    c.wait_timer = 3;
    paiman_dropoffmaneuver();
    EXPECT_EQ(dropped(), 1);
    EXPECT_EQ(+c.waypoint, 0);
    // The expired pause only advances the counters and returns to stage 0; the next craft needs a
    // further call at its own point.
    c.wait_timer = 0;
    paiman_dropoffmaneuver();
    EXPECT_EQ(dropped(), 1);
    EXPECT_EQ(+c.maneuver_stage, 0);
    EXPECT_EQ(+c.waypoint, 1);
    EXPECT_EQ(+c.order_progress[0], 1);
}

// Group numbers in the order start at 1, so 0 means no group. The carrier sits exactly on the drop
// point, which rules out distance as the reason for nothing being dropped, and the 7 left in push
// shows that the maneuver returns before steering.
TEST_F(PaimanDropoffTest, AnOrderWithoutAGroupDropsNothing)
{
    fg_array[kCarrierGroup].orders[0].params[1] = 0;
    place(2560, -5120, 768);
    crafts[kCarrier].push[0] = 7;
    EXPECT_EQ(paiman_dropoffmaneuver(), 0);
    EXPECT_EQ(dropped(), 0);
    EXPECT_EQ(+crafts[kCarrier].push[0], 7);
}

}  // namespace

/*
 * Checks the departure maneuver in its two stages: steering to the jump point, then running up in
 * a straight line until the craft is fast enough to leave the world. The fixture enables waypoint
 * 13 as the jump point and targets it, then selects the craft through craftptr and the ai
 * variables. No dynamics run, so the tests write position and speed themselves and call the
 * maneuver once for each step.
 */
#include "game/flight/paiman.h"

#include "game/cockpit/msg.h"
#include "game/flight/pai.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint8_t kGroup = 1;
constexpr uint8_t kCarriedGroup = 2;
constexpr uint16_t kCraft = 4;
constexpr uint16_t kCarried = 9;

class PaimanDepartureTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        fg_array[kGroup].waypoint_enabled[13] = 1;
        // Waypoint units are 256 world units and y changes sign: -(-100) x 256 = 25600.
        fg_array[kGroup].waypoint_y[13] = -100;  // the jump point: world y 25600
        fg_array[kCarriedGroup].special_craft = 0;
        VekObject& o = objects[kCraft];
        o.species = 3;
        o.identity = 5;
        o.flight_group = kGroup;
        o.pitch = 0x4000;
        o.matrixdirty = 1;
        VekCraft& c = crafts[kCraft];
        c.leader = 255;
        c.maneuver = 21;
        c.work_pitch = 0x4000;
        c.partner = 0xFFFF;
        c.threat = 255;
        c.target = VekHandle_Waypoint(13);
        c.proficiency = 0x8000;
        craftptr = &c;
        pai_setupcraftaivars(kCraft);
        // Works on the craft selected by the two lines before it, so it has to follow them and the
        // choice of target.
        pai_settarget();
    }
    void TearDown() override { FlightWorld_Reset(); }
};

// The limit is exclusive: at y 9216 the point is exactly 0x4000 away and the craft keeps steering,
// while at 9217 it is 0x3FFF away and the run-up starts.
TEST_F(PaimanDepartureTest, ItFliesToItsJumpPointAndRunsUpWithin0x4000)
{
    VekCraft& c = crafts[kCraft];
    paiman_initmaneuver();
    EXPECT_EQ(+c.throttle, 0xFFFF);
    struct Case {
        int32_t y;
        uint8_t stage;
    } cases[] = {{25600 - 0x4000, 0}, {25600 - 0x3FFF, 1}};
    for (const Case& k : cases) {
        c.maneuver_stage = 0;
        c.state = 0;
        // Set to a non-zero mode so that the run-up can be seen to clear it.
        c.roll_channel.mode = 1;
        objects[kCraft].pos[1] = k.y;
        EXPECT_EQ(paiman_intohyperspacemaneuver(), 0);
        EXPECT_EQ(+c.maneuver_stage, k.stage) << k.y;
        EXPECT_EQ(+c.heading_channel.target, 0);  // straight ahead, along +y
        if (k.stage == 1) {
            EXPECT_EQ(+c.state, 5);
            // All three channels go to mode 0 so that the craft holds its course while it gains
            // speed.
            EXPECT_EQ(+c.roll_channel.mode, 0);
            EXPECT_EQ(+c.pitch_channel.mode, 0);
            EXPECT_EQ(+c.heading_channel.mode, 0);
            // Four seconds at 236 ticks each, and seven seconds for wait_timer below.
            EXPECT_EQ(+c.maneuver_timer, 944);
            EXPECT_EQ(+c.wait_timer, 1652);
        } else {
            EXPECT_EQ(+c.state, 0);
        }
    }
}

// Speed alone decides the departure: at 3599 the craft stays and says nothing, at 3600 it is
// removed together with the partner it carries. The maneuver returns 0 even then, so the caller
// learns of the departure from species 0 and not from the result.
TEST_F(PaimanDepartureTest, AboveSpeed3599ItLeavesAndTakesItsCargoAlong)
{
    VekCraft& c = crafts[kCraft];
    VekObject& p = objects[kCarried];
    p.species = 3;
    p.flight_group = kCarriedGroup;
    // Equals the group's special_craft, so the carried craft counts in special_tally too.
    crafts[kCarried].member = 0;
    c.partner = kCarried;
    c.maneuver_stage = 1;
    // Cleared so that the check for 5 shows the run-up stage setting the state itself.
    c.state = 0;
    objects[kCraft].speed = 3599;
    const size_t before = MessageLine_Numbers().size();
    EXPECT_EQ(paiman_intohyperspacemaneuver(), 0);
    EXPECT_EQ(+c.state, 5);
    EXPECT_NE(objects[kCraft].species, 0);
    EXPECT_EQ(MessageLine_Numbers().size(), before);
    objects[kCraft].speed = 3600;
    EXPECT_EQ(paiman_intohyperspacemaneuver(), 0);
    EXPECT_EQ(objects[kCraft].species, 0);
    EXPECT_EQ(p.species, 0);
    ASSERT_GT(MessageLine_Numbers().size(), before);
    // As said by the craft: message 96 carries the radio message number (one craft a wave).
    EXPECT_EQ(MessageLine_Last(), 96);
    EXPECT_EQ(argtable[2], 97);
    EXPECT_EQ(fgstatus[kGroup].tally[VEK_TALLY_HYPERSPACE], 1);
    EXPECT_EQ(fgstatus[kCarriedGroup].tally[VEK_TALLY_HYPERSPACE], 1);
    EXPECT_EQ(fgstatus[kCarriedGroup].special_tally[VEK_TALLY_HYPERSPACE], 1);
    // A craft carried out of the world counts for its own group both as gone to hyperspace and as
    // captured.
    EXPECT_EQ(fgstatus[kCarriedGroup].tally[VEK_TALLY_CAPTURED], 1);
}

}  // namespace

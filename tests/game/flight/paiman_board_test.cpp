/*
 * Steps one boarder through its docking maneuver against a single target, from the approach (stage
 * 0) through docking (1) and the docked wait (2) to backing away (3). The maneuver takes no
 * arguments: it works on the craft selected by craftptr and the ai variables, so the fixture fills
 * the world tables first and sets that context last. Time and flight do not run here; the tests
 * write stage, position and timers by hand, call the maneuver, and read the outcome from the
 * global craft, object, group and mission tables. The base plan decides what the end of the docked
 * wait does: cargo hand-over, capture, or taking the target along.
 */
#include "game/flight/paiman.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/flight/pai.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Slots, groups and specs use six different numbers, so an index taken from the wrong constant
// lands in another table entry and shows up in the checks.
constexpr uint16_t kBoarder = 3;
constexpr uint16_t kTarget = 6;
constexpr uint8_t kBoarderGroup = 1;
constexpr uint8_t kTargetGroup = 2;
constexpr uint8_t kBoarderSpec = 7;
constexpr uint8_t kTargetSpec = 8;

class PaimanBoardTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        // Has to come first, as everything below is written into the global tables that it resets.
        FlightWorld_Reset();
        pai_resetplans();
        VekSpec& t = spec_data[kTargetSpec];
        t.common_third = 300;  // docking point ahead of the target's centre
        t.max_pair[0] = 100;   // docking heights
        t.max_pair[1] = 150;
        VekSpec& b = spec_data[kBoarderSpec];
        b.min_pair[0] = 40;    // own heights
        b.min_pair[1] = 60;
        // One unit of this order byte is worth 1180 ticks, five seconds at 236 ticks a second; the
        // docking test expects 2 x 1180 = 2360 in wait_timer.
        fg_array[kBoarderGroup].orders[0].params[0] = 2;  // docked for 10 s
        fg_array[kBoarderGroup].craft_per_wave = 1;
        fg_array[kTargetGroup].craft_per_wave = 1;
        // Member 0 is thereby the group's special craft, which is why boarding the target also
        // counts in special_tally.
        fg_array[kTargetGroup].special_craft = 0;
        put(kTarget, kTargetGroup, kTargetSpec, 2);
        put(kBoarder, kBoarderGroup, kBoarderSpec, 1);
        objects[kTarget].pos[1] = 0x10000;
        VekCraft& c = crafts[kBoarder];
        c.target = kTarget;
        c.maneuver = 18;
        c.base_plan = 28;
        c.proficiency = 0x8000;
        std::strcpy(c.cargo, "spares");
        context();
    }
    void TearDown() override { FlightWorld_Reset(); }
    // Fills a slot with a level craft (pitch 0x4000) that has no ties to others. The 255 and
    // 0xFFFF values stand for "none"; a zero there would name slot 0 as leader, partner or threat.
    static void put(uint16_t slot, uint8_t group, uint8_t spec, uint8_t side)
    {
        VekObject& o = objects[slot];
        o.species = 3;
        o.identity = (uint16_t)(100 + slot);
        o.flight_group = group;
        o.side = side;
        o.pitch = 0x4000;
        o.matrixdirty = 1;
        VekCraft& c = crafts[slot];
        c.spec = spec;
        c.leader = 255;
        c.work_pitch = 0x4000;
        c.partner = 0xFFFF;
        c.threat = 255;
        c.player_target = 255;
    }
    static void context(void)
    {
        craftptr = &crafts[kBoarder];
        pai_setupcraftaivars(kBoarder);
    }
    // Runs the docking stage once from the current position and returns the docking point.
    static void docking_point(int32_t p[3])
    {
        VekCraft& c = crafts[kBoarder];
        c.maneuver_stage = 1;
        paiman_boardmaneuver();
        // During docking, push is the offset still to be covered, so position plus push is the
        // docking point. This holds only while the boarder is too far off to complete: on
        // completion push is cleared and the sum would be its own position.
        for (int32_t i = 0; i < 3; ++i) p[i] = objects[kBoarder].pos[i] + c.push[i];
    }
};

// Power falls in steps with the distance to the approach point: full above 0x4000, half down to
// 0x2001, a quarter down to 0x801. At 0x800 the throttle is cut and the docking stage begins.
TEST_F(PaimanBoardTest, TheApproachSlowsByDistanceAndStopsBelow0x801)
{
    VekCraft& c = crafts[kBoarder];
    paiman_boardmaneuver();  // works out the approach point
    const int32_t y = c.target_point[1];
    struct Case {
        int32_t away;
        uint16_t power;
        uint8_t stage;
    } cases[] = {
        {0x4001, 0xFFFF, 0}, {0x4000, 0x8000, 0}, {0x2001, 0x8000, 0}, {0x2000, 0x4000, 0},
        {0x801, 0x4000, 0},  {0x800, 0, 1},
    };
    for (const Case& k : cases) {
        // A case that reaches the docking stage would otherwise leave the next one starting there.
        c.maneuver_stage = 0;
        for (int32_t i = 0; i < 3; ++i) objects[kBoarder].pos[i] = c.target_point[i];
        // Only y differs from the approach point, so the distance is exactly k.away, with no
        // rounding from combining axes.
        objects[kBoarder].pos[1] = y - k.away;
        EXPECT_EQ(paiman_boardmaneuver(), 0);
        EXPECT_EQ(+c.throttle, k.power) << k.away;
        EXPECT_EQ(+c.maneuver_stage, k.stage) << k.away;
        // The approach point belongs to the target and must not drift as the boarder moves.
        EXPECT_EQ(+c.target_point[1], y);
    }
    // Approach height 100 - 40 + 2 x (150 - 60) = 240 above, 300 ahead of the target.
    EXPECT_NEAR(c.target_point[2], 240, 2);
    EXPECT_NEAR(c.target_point[1], 0x10000 + 300, 2);
}

// The remaining offsets are summed as absolute values. At the first position they are 6, -5 and 5:
// a signed sum of 6 would already complete the docking, while 6 + 5 + 5 = 16 does not.
TEST_F(PaimanBoardTest, DockingCompletesAtAnOffsetSumOf15NotAt16)
{
    VekCraft& c = crafts[kBoarder];
    // The boarder starts turned away on all three axes, so the channel targets below show the
    // attitude that docking asks for: heading 0, roll 0 and level pitch.
    objects[kBoarder].heading = 0x1234;
    objects[kBoarder].roll = 0x100;
    c.work_pitch = 0x3000;
    int32_t p[3];
    docking_point(p);
    EXPECT_EQ(+c.heading_channel.mode, 2);
    EXPECT_EQ(+c.heading_channel.target, 0);
    EXPECT_EQ(+c.heading_channel.rate_fraction, 0x8000);
    EXPECT_EQ(+c.roll_channel.mode, 1);
    EXPECT_EQ(+c.roll_channel.target, 0);
    EXPECT_EQ(+c.pitch_channel.mode, 2);
    EXPECT_EQ(+c.pitch_channel.target, 0x4000);
    EXPECT_NEAR(p[2], 60, 2);  // docking height 100 - 40

    objects[kBoarder].pos[0] = p[0] - 6;
    objects[kBoarder].pos[1] = p[1] + 5;
    objects[kBoarder].pos[2] = p[2] - 5;
    paiman_boardmaneuver();
    EXPECT_EQ(+c.maneuver_stage, 1);
    // Counting from here keeps messages sent earlier in the test out of the check.
    const size_t before = MessageLine_Numbers().size();
    // One unit closer on x alone brings the sum to 5 + 5 + 5 = 15, which docks.
    objects[kBoarder].pos[0] = p[0] - 5;
    paiman_boardmaneuver();
    EXPECT_EQ(+c.maneuver_stage, 2);
    EXPECT_EQ(+c.push[0], 0);
    EXPECT_EQ(+c.push[1], 0);
    EXPECT_EQ(+c.push[2], 0);
    EXPECT_EQ(+c.wait_timer, 2 * 1180);
    // One second, counted separately from the docking time; when docked with the player this timer
    // paces the servicing.
    EXPECT_EQ(+c.maneuver_timer, 236);
    ASSERT_EQ(MessageLine_Numbers().size(), before + 1);
    EXPECT_EQ(MessageLine_Numbers()[before], 181);
    // The message goes out under the boarder's side, not the target's side 2.
    EXPECT_EQ(messageside, 1);
}

// The end of the docked wait does all the bookkeeping in a single call: cargo, tallies, handled
// list and the next timer. The maneuver tests wait_timer for zero but does not reach zero by
// itself here, so the test expires it by hand.
TEST_F(PaimanBoardTest, CargoHandOverThenLeavingForTenSeconds)
{
    VekCraft& c = crafts[kBoarder];
    c.maneuver_stage = 2;
    c.wait_timer = 5;
    EXPECT_EQ(paiman_boardmaneuver(), 0);
    EXPECT_EQ(crafts[kTarget].cargo[0], 0);  // still docked
    c.wait_timer = 0;
    EXPECT_EQ(paiman_boardmaneuver(), 0);
    EXPECT_STREQ(crafts[kTarget].cargo, "spares");
    EXPECT_EQ(crafts[kTarget].docking, 2);
    EXPECT_EQ(c.docking, 1);
    EXPECT_EQ(c.cargo[0], 0);
    EXPECT_EQ(+c.maneuver_stage, 3);
    EXPECT_EQ(+c.wait_timer, 2360);
    EXPECT_EQ(+c.order_progress[0], 1);
    EXPECT_EQ(+c.handled_count, 1);
    // The list stores the identity, 100 + 6 = 106, and not the slot number 6.
    EXPECT_EQ(+c.handled[0], 100 + kTarget);
    EXPECT_EQ(fgstatus[kBoarderGroup].tally[VEK_TALLY_BOARDING_DONE], 1);
    EXPECT_EQ(fgstatus[kTargetGroup].tally[VEK_TALLY_BOARDED], 1);
    EXPECT_EQ(fgstatus[kTargetGroup].special_tally[VEK_TALLY_BOARDED], 1);
    EXPECT_EQ(crafts[kTarget].inspected, 1);  // a boarder of the player's side inspects

    EXPECT_EQ(paiman_boardmaneuver(), 0);  // backing away
    EXPECT_NE(+c.push[2], 0);
    c.wait_timer = 0;
    // Returning 1 reports the maneuver as finished; the target is released in the same call.
    EXPECT_EQ(paiman_boardmaneuver(), 1);
    EXPECT_EQ(+c.target, 0xFFFF);
}

// Eleven boardings bring identities 500 to 510. The first nine fill entries 0 to 8; the tenth and
// eleventh both go into entry 8, which ends at 510 while entry 7 keeps 507. Entry 9 staying zero
// shows that nothing is written beyond the ninth place.
TEST_F(PaimanBoardTest, TheHandledListKeepsNineEntriesAndOverwritesTheLast)
{
    VekCraft& c = crafts[kBoarder];
    for (int32_t i = 0; i < 11; ++i) {
        // A new identity makes the same slot count as another craft for the handled list.
        objects[kTarget].identity = (uint16_t)(500 + i);
        c.maneuver_stage = 2;
        c.wait_timer = 0;
        paiman_boardmaneuver();
    }
    EXPECT_EQ(+c.handled_count, 9);
    EXPECT_EQ(+c.handled[7], 507);
    EXPECT_EQ(+c.handled[8], 510);
    EXPECT_EQ(+c.handled[9], 0);
    // The group tally stays at 1 although this one craft completes eleven boardings.
    EXPECT_EQ(fgstatus[kBoarderGroup].tally[VEK_TALLY_BOARDING_DONE], 1);
}

// Base plan 31 captures the target where it is: it changes side, gets back the systems it was
// fitted with and receives a plan. Plans are started through the same craftptr and ai globals that
// the boarder uses, so these must point at the boarder again on return.
TEST_F(PaimanBoardTest, ACaptureTakesTheTargetOverAndStartsItsOwnPlan)
{
    VekCraft& c = crafts[kBoarder];
    VekCraft& t = crafts[kTarget];
    c.base_plan = 31;
    t.top_speed = 500;
    t.fittedsystems = 0x3FF;
    t.systems = 0;
    t.state = 1;
    c.maneuver_stage = 2;
    c.wait_timer = 0;
    paiman_boardmaneuver();
    // The low bits hold the capturing group and 0x80 marks the capture, 0x81 here; a craft that is
    // carried off gets 0xC0 instead.
    EXPECT_EQ(t.captured_by, kBoarderGroup | 0x80);
    EXPECT_EQ(objects[kTarget].side, 1);
    EXPECT_EQ(mission.captured[kTargetSpec], 1);
    EXPECT_EQ(fgstatus[kTargetGroup].tally[VEK_TALLY_CAPTURED], 1);
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(+t.systems, 0x3FF);
    EXPECT_EQ(t.plan, 47);
    // The boarder's own context is back.
    EXPECT_EQ(craftptr, &c);
    EXPECT_EQ(ai.slot, kBoarder);
}

TEST_F(PaimanBoardTest, AStaticTakenAlongLeavesTheWorldAndTheBoarderBacksAway)
{
    VekCraft& c = crafts[kBoarder];
    VekStaticObject& s = staticobjects[4];
    s.species = 70;
    s.identity = 321;
    s.flight_group = kTargetGroup;
    // The target field takes a handle, so a static object is named through VekHandle_Static and
    // not by its bare index, which would mean craft slot 4.
    c.target = VekHandle_Static(4);
    c.base_plan = 33;
    c.maneuver_stage = 2;
    c.wait_timer = 0;
    paiman_boardmaneuver();
    // Species 0 marks the entry as free, so the static no longer exists when the boarder backs
    // away.
    EXPECT_EQ(s.species, 0);
    EXPECT_EQ(fgstatus[kTargetGroup].tally[VEK_TALLY_CAPTURED], 1);
    EXPECT_EQ(+c.handled[0], 321);
    EXPECT_EQ(+c.partner, 0xFFFF);  // only a craft is carried
    EXPECT_EQ(+c.maneuver_stage, 3);
    EXPECT_EQ(paiman_boardmaneuver(), 0);
    EXPECT_EQ(+c.push[0], 0);
    // With its target gone the boarder simply moves 500 straight up.
    EXPECT_EQ(+c.push[2], 500);
    c.wait_timer = 0;
    EXPECT_EQ(paiman_boardmaneuver(), 1);
    EXPECT_EQ(+c.target, 0xFFFF);
}

TEST_F(PaimanBoardTest, ACraftTakenAlongBecomesTheBoardersCargo)
{
    VekCraft& c = crafts[kBoarder];
    objects[kTarget].side = 2;
    c.base_plan = 33;
    c.maneuver_stage = 2;
    c.wait_timer = 0;
    paiman_boardmaneuver();
    // The partner field links the two craft; the target stays in its own slot and only changes
    // hands.
    EXPECT_EQ(+c.partner, kTarget);
    EXPECT_EQ(crafts[kTarget].captured_by, kBoarderGroup | 0xC0);
    EXPECT_EQ(objects[kTarget].side, 1);
    EXPECT_EQ(mission.captured[kTargetSpec], 1);
    EXPECT_EQ(fgstatus[kTargetGroup].tally[VEK_TALLY_CAPTURED], 1);
}

// While docked with the player's craft, each expiry of maneuver_timer services it once: warheads
// up to the cap, charge to 127 and one missing system. A pass that changes something renews both
// timers and asks for a panel redraw; an idle pass does neither.
TEST_F(PaimanBoardTest, DockedWithThePlayerItRearmsAndRepairsItBitByBit)
{
    VekCraft& c = crafts[kBoarder];
    VekCraft& p = crafts[kTarget];
    pstate.slot = kTarget;
    c.player_target = kTarget;
    c.maneuver_stage = 2;
    c.maneuver_timer = 0;
    c.wait_timer = 100;
    mission.warhead_choice = 2;  // half the capacity
    spec_data[kTargetSpec].warhead_first[0] = 1;
    spec_data[kTargetSpec].warhead_last[0] = 2;
    spec_data[kTargetSpec].warhead_count[0] = 7;  // cap: half of 7 rounds to 4
    p.warhead_species[0] = 150;
    p.hardpoints[1].count = 3;
    p.hardpoints[2].count = 4;
    p.hardpoints[1].charge = 5;
    p.fittedsystems = 0x3FF;
    // Bits 2 and 5 are missing, so the first pass restores 0x04 and the second 0x20.
    p.systems = 0x3FF & ~0x24;
    p.fittedsystems2 = 0x1FFF;
    p.systems2 = 0x1FFF;
    const int32_t redraws = panel_initpanels;
    paiman_boardmaneuver();
    EXPECT_EQ(p.hardpoints[1].count, 4);
    EXPECT_EQ(p.hardpoints[2].count, 4);
    EXPECT_EQ(p.hardpoints[1].charge, 127);
    EXPECT_EQ(+p.systems, 0x3FF & ~0x20);  // the lowest missing system first
    // Six seconds replace the 100 ticks that were left. Without this the wait would run out before
    // the next servicing pass, which is 472 ticks away.
    EXPECT_EQ(+c.wait_timer, 1416);
    EXPECT_EQ(+c.maneuver_timer, 472);
    EXPECT_EQ(panel_initpanels, redraws + 1);
    c.maneuver_timer = 0;
    paiman_boardmaneuver();
    EXPECT_EQ(+p.systems, 0x3FF);
    c.maneuver_timer = 0;
    c.wait_timer = 7;
    paiman_boardmaneuver();  // nothing left to do: the docking time runs on
    EXPECT_EQ(+c.wait_timer, 7);
    EXPECT_EQ(panel_initpanels, redraws + 2);
}

}  // namespace

/*
 * Presses flight keys on a rigged cockpit and checks what the player's craft, the camera, the
 * mission and the message line hold afterwards. A key is handed to the rig and takes effect when
 * the next frame runs, so a check reads the globals only after that frame. Answers to the pilot
 * are compared as message numbers, and the values filled into a message are read from argtable.
 * Tests set craft fields and flight globals by hand between presses, so the steps inside a test
 * build on each other and their order matters.
 */
#include "game/cockpit/user.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/flight/collide.h"
#include "game/flight/fediskio.h"
#include "game/flight/laser.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/render/anim.h"
#include "game/render/fview.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/fscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Numbers = std::vector<uint16_t>;

// The members are public because check_transfers, a free function, uses me and said through a
// pointer to the fixture.
class FlightKeys : public ::testing::Test {
public:
    CockpitRig rig;
    VekCraft* me = nullptr;
    // The pointer goes into the rig's player craft. The rig is a member, so it is already built
    // when SetUp runs, and me must not be used after the fixture goes.
    void SetUp() override { me = &rig.player(); }
    // Queues the key first and then runs one frame of the given ticks. Without the frame the key
    // would still be waiting and the checks would see the old state.
    void press(uint16_t key, uint16_t ticks = 4)
    {
        rig.key((int16_t)key);
        rig.frame(ticks);
    }
    // One key with the line emptied first; the numbers it left on the line.
    Numbers said(uint16_t key)
    {
        // Messages from earlier presses would otherwise be counted as answers to this key. An
        // empty result therefore means that this one frame said nothing.
        msg_clearmessagequeue();
        press(key);
        return MessageLine_Numbers();
    }
};

// The step is 0x800 and the sum must not wrap: 0xF800 + 0x800 would be 0x10000 and stays at
// 0xFFFF, while 0xF7FE + 0x800 gives exactly 0xFFFE. Downwards 0x07FF stops at 0 and 0x0801 leaves
// 1. Keys 8, 91, 92 and 93 set full, one third, zero and two thirds whatever the start was.
TEST_F(FlightKeys, ThrottleKeysSaturate)
{
    const struct {
        uint16_t start, key, end, argument;
    } cases[] = {
        {0xF800, '+', 0xFFFF, 0}, {0xF7FF, '+', 0xFFFF, 0}, {0xF7FE, '=', 0xFFFE, 0}, {0x07FF, '-', 0, 0},
        {0x0800, '-', 0, 0},      {0x0801, '-', 1, 0},      {0x1234, 8, 0xFFFF, 84},  {0x1234, 91, 0x5555, 82},
        {0x1234, 92, 0, 81},      {0x1234, 93, 0xAAAA, 83},
    };
    for (const auto& c : cases) {
        me->throttle = c.start;
        const Numbers n = said(c.key);
        EXPECT_EQ(me->throttle, c.end) << c.start << " key " << c.key;
        // A zero argument marks the step keys, whose message is not checked here. The preset keys
        // share message 80 and differ only in its argument.
        if (c.argument) {
            EXPECT_EQ(n, Numbers{80});
            EXPECT_EQ(argtable[0], c.argument);
        }
    }
}

// Craft 6 is a valid hostile target throughout, so an empty target after a key can only come from
// the training flag. The last press proves it: the same craft is found once the flag is off.
TEST_F(FlightKeys, TrainingIgnoresTargetKeysButKeepsPresetStores)
{
    rig.craft(6, CockpitRig::kFighter, 2, 0, 3000, 0);
    mission_file_header.body.side_names[0][0] = '1';  // side 2 is hostile
    mission.training = 1;
    // The casts give the braced list one element type. Characters mixed with plain numbers would
    // leave the loop's list without a deducible type.
    for (uint16_t key : {(int)'a', (int)'e', (int)'r', (int)'t', (int)'u', (int)'y', 191, 192, 193}) {
        // Filled again before each press so that key 191, which recalls this preset, has a craft
        // to recall and must really be ignored.
        pstate.presets[0] = 6;
        press(key);
        EXPECT_EQ(pstate.target, 0xFFFF) << key;
    }
    pstate.target = 6;
    press(217);
    EXPECT_EQ(pstate.presets[1], 6) << "the stores still work";
    press('h');
    EXPECT_EQ(mission.end_state, 1) << "'h' ends a training flight";
    EXPECT_EQ(mission.outcome, 3);
    // Cleared so that the eject key has to end the flight itself. The 'h' press above has already
    // set it.
    mission.end_state = 0;
    press(146);
    EXPECT_EQ(mission.end_state, 1) << "so does eject";
    EXPECT_EQ(pstate.out, 0);
    mission.training = 0;
    mission.end_state = 0;
    pstate.target = 0xFFFF;
    press('r');
    EXPECT_EQ(pstate.target, 6) << "outside training 'r' finds it";
}

TEST_F(FlightKeys, TimeAccelerationCyclesOneTwoFour)
{
    const struct {
        uint8_t setting;
        uint16_t message, argument;
    } steps[] = {{2, 199, 2}, {4, 199, 4}, {1, 200, 0}, {2, 199, 2}};
    for (const auto& s : steps) {
        EXPECT_EQ(said(148), Numbers{s.message});
        EXPECT_EQ(acceleratedtimesetting, s.setting);
        // Going back to normal speed uses message 200 without an argument, so only the faster
        // settings have their argument and counter checked.
        if (s.argument) {
            EXPECT_EQ(argtable[0], s.argument);
            EXPECT_EQ(acceleratedtimectr, s.setting);
        }
        acceleratedtimectr = 0;  // the frame counts it down
    }
}

// The argument is 38 plus the new level: from level 0 four presses give levels 1, 2, 3 and 0,
// hence 39, 40, 41 and 38.
TEST_F(FlightKeys, DetailLevelCyclesWithItsArguments)
{
    detaillevel = 0;
    const uint16_t arguments[] = {39, 40, 41, 38};
    for (uint16_t a : arguments) {
        // Cleared before each press, so the 1 found afterwards was set by this change of level and
        // is not left over from the last one.
        lightflag = 0;
        EXPECT_EQ(said(160), Numbers{37});
        EXPECT_EQ(argtable[0], a);
        EXPECT_EQ(lightflag, 1);
    }
    EXPECT_EQ(detaillevel, 0);
    // The two ends of the range are set directly and compared value by value. Not everything grows
    // with the level: stardetaillevel falls from 2 to 1 and shipdetailvalue from 1 to -1.
    user_setdetaillevel(0);
    EXPECT_EQ(starshipexplodetail, 4096);
    EXPECT_EQ(starshipdetail, 1);
    EXPECT_EQ(stardetaillevel, 2);
    EXPECT_EQ(hyperspacedetail, 16);
    EXPECT_EQ(drawbackdropflag, 0);
    EXPECT_EQ(gouraudflag, 0);
    EXPECT_EQ(drawdebrisflag, 0);
    EXPECT_EQ(shipdetailvalue, 1);
    EXPECT_EQ(shipdetailpolycnt, 8);
    EXPECT_EQ(drawmarkingsflag, 0);
    user_setdetaillevel(3);
    EXPECT_EQ(starshipexplodetail, 32767);
    EXPECT_EQ(starshipdetail, 4);
    EXPECT_EQ(stardetaillevel, 1);
    EXPECT_EQ(hyperspacedetail, 50);
    EXPECT_EQ(drawbackdropflag, 1);
    EXPECT_EQ(gouraudflag, 64);
    EXPECT_EQ(drawdebrisflag, 1);
    EXPECT_EQ(shipdetailvalue, -1);
    EXPECT_EQ(shipdetailpolycnt, 16);
    EXPECT_EQ(drawmarkingsflag, 1);
    user_setdetaillevel(2);
    EXPECT_EQ(gouraudflag, 64);
    EXPECT_EQ(shipdetailvalue, 0);
    EXPECT_EQ(hyperspacedetail, 44);
}

// A bank of two guns fires singly or all; one of four adds paired fire; one gun has
// only single fire.
TEST_F(FlightKeys, FiringModesByTheBanksGunCount)
{
    // The message is the new mode plus 9. With four guns the modes run 1, 2, 3, 1, so three
    // presses from mode 1 visit 2, 3 and 1 again. With two guns mode 2 is skipped, and with one
    // gun the mode stays at 1 and no message comes.
    const struct {
        uint8_t guns;
        std::vector<uint8_t> modes;
        Numbers messages;
    } cases[] = {{2, {3, 1, 3}, {12, 10, 12}}, {4, {2, 3, 1, 2}, {11, 12, 10, 11}}, {1, {1, 1}, {}}};
    for (const auto& c : cases) {
        spec_data[CockpitRig::kSpec].laser_count[0] = c.guns;
        spec_data[CockpitRig::kSpec].laser_first[0] = 0;
        me->fire_mode[0] = 1;
        pstate.warhead_bank = 0;
        pstate.warheads_selected = 0;
        Numbers seen;
        for (uint8_t m : c.modes) {
            // Set away from 0 before each press, or the check that a change of mode resets the
            // counter would pass without any reset.
            me->next_hardpoint[0] = 1;
            const Numbers n = said('x');
            seen.insert(seen.end(), n.begin(), n.end());
            EXPECT_EQ(me->fire_mode[0], m) << (int)c.guns;
            if (c.guns != 1) { EXPECT_EQ(me->next_hardpoint[0], 0) << "the shot counter starts again"; }
        }
        EXPECT_EQ(seen, c.messages) << (int)c.guns;
    }
    // Warheads: the dual-fire bit.
    pstate.warheads_selected = 1;
    // With a warhead bank selected the same key toggles bit 2 of the launcher instead: 1 becomes 3
    // with message 7, and 3 becomes 1 with message 6. The argument 8 is what
    // user_mapmissiletomessage gives for species 143.
    me->warhead_species[0] = 143;
    me->launcher[0] = 1;
    EXPECT_EQ(said('x'), Numbers{7});
    EXPECT_EQ(me->launcher[0], 3);
    EXPECT_EQ(argtable[0], 8);
    EXPECT_EQ(said('x'), Numbers{6});
    EXPECT_EQ(me->launcher[0], 1);
}

// Two laser banks and one warhead bank make a ring of three: from laser bank 0 the key goes to
// laser bank 1, then warhead bank 0, then back to laser bank 0. In this test warhead_bank holds
// the index in whichever class warheads_selected names.
TEST_F(FlightKeys, WeaponGroupsCycleThroughBothClasses)
{
    me->laser_banks = 2;
    me->warhead_banks = 1;
    me->warhead_species[0] = 148;
    const struct {
        uint8_t cls, index;
        uint16_t message;
    } steps[] = {{0, 1, 4}, {1, 0, 5}, {0, 0, 3}};
    for (const auto& s : steps) {
        EXPECT_EQ(said('w'), Numbers{s.message});
        EXPECT_EQ(pstate.warheads_selected, s.cls);
        EXPECT_EQ(pstate.warhead_bank, s.index);
    }
    // Starts from the last laser bank, so that the next step enters the warheads, whose system bit
    // 0x08 is now off. The damage message has to appear on that step.
    pstate.warhead_bank = 1;
    me->systems = (uint16_t)(me->systems & ~0x08);
    EXPECT_EQ(said('w'), Numbers{24}) << "secondary weapons damaged";
    EXPECT_EQ(argtable[0], 31);
    // Without warhead banks the step from laser bank 1 wraps to laser bank 0. Bit 0x10 is off too,
    // so the damage argument changes from 31 to 29, which shows that the group just entered is the
    // one checked.
    me->warhead_banks = 0;
    pstate.warheads_selected = 0;
    pstate.warhead_bank = 1;
    me->systems = (uint16_t)(me->systems & ~0x10);
    EXPECT_EQ(said('w'), Numbers{24});
    EXPECT_EQ(argtable[0], 29) << "primary weapons of group 0 damaged";
    EXPECT_EQ(pstate.warheads_selected, 0) << "no warheads to go to";
}

// Fills the hardpoints from index 0 in list order. Hardpoints past the end of the list keep the
// charge they had, so the transfer cases name all four.
void charge_banks(VekCraft* c, std::initializer_list<int8_t> charges)
{
    int h = 0;
    for (int8_t v : charges) c->hardpoints[h++].charge = v;
}

// One energy transfer: the shield mode, the shields and bank charges before and after,
// and whether the key's message shows.
struct Transfer {
    // The banks list does not own its numbers: copying a Transfer copies only a reference to an
    // array that ends with the full expression holding the braces. Write the cases directly in the
    // call to check_transfers, since a table kept in a named vector would point at dead storage.
    uint8_t mode;
    int16_t front, rear;
    std::initializer_list<int8_t> banks;
    int16_t front_after, rear_after;
    std::vector<int8_t> banks_after;
    bool message;
};

// Sets mode, shields and charges afresh for each case, so the cases do not depend on each other or
// on their order. The key's frame also runs the rest of the flight, and the expected numbers are
// those after that whole frame.
void check_transfers(FlightKeys* t, uint16_t key, uint16_t message, const std::vector<Transfer>& cases)
{
    for (const Transfer& c : cases) {
        VekCraft* me = t->me;
        me->shield_mode = c.mode;
        me->shield[0] = c.front;
        me->shield[1] = c.rear;
        charge_banks(me, c.banks);
        const Numbers n = t->said(key);
        EXPECT_EQ(me->shield[0], c.front_after) << (int)c.mode << " " << c.front;
        EXPECT_EQ(me->shield[1], c.rear_after) << (int)c.mode << " " << c.rear;
        for (int b = 0; b < 4; ++b) EXPECT_EQ(me->hardpoints[b].charge, c.banks_after[b]) << (int)c.mode << " bank " << b;
        EXPECT_EQ(n, c.message ? Numbers{message} : Numbers{}) << (int)c.mode << " " << c.front;
    }
}

TEST_F(FlightKeys, CannonEnergyToShields)
{
    // One charge point taken from a bank is worth 8 shield units, and steps are counted from the
    // room in the shield, rounded down. Room 100 gives 12 steps, so 300 + 96 = 396 and each of
    // four banks loses 3. At 393 the room is 7, which makes no step and so no message. The message
    // follows the number of steps and not the charge moved, which is why empty banks still show
    // it.
    check_transfers(this, 39, 94,
                    {
                        // Room 100 in steps of 8: 12 steps from the banks in turn.
                        {0, 300, 0, {127, 127, 127, 127}, 396, 0, {124, 124, 124, 124}, true},
                        // Rear shield, room 20: 2 steps.
                        {2, 0, 380, {10, 10, 10, 10}, 0, 396, {9, 9, 10, 10}, true},
                        // Even shields: 800 at most, half a unit to each shield per step, 100 visits.
                        {1, 0, 0, {127, 127, 127, 127}, 400, 400, {102, 102, 102, 102}, true},
                        // Empty banks: nothing moves, still the message.
                        {0, 0, 0, {0, 0, 0, 0}, 0, 0, {0, 0, 0, 0}, true},
                        // One bank with charge gives a step on each of its 25 visits out of 100.
                        {0, 0, 0, {0, 0, 30, 0}, 200, 0, {0, 0, 5, 0}, true},
                        // Full shields: no step, no message.
                        {0, 400, 0, {127, 127, 127, 127}, 400, 0, {127, 127, 127, 127}, false},
                        {0, 393, 0, {127, 127, 127, 127}, 393, 0, {127, 127, 127, 127}, false},
                    });
    // The special craft moves 32 a step; key 221 is the same transfer.
    species_table[12].spec = CockpitRig::kSpec;
    // The craft counts as special when its spec is the one species 12 names. Room 100 in steps of
    // 32 gives 3 steps: the shield gains the same 96, but only the first three banks lose a point.
    check_transfers(this, 221, 94, {{0, 300, 0, {127, 127, 127, 127}, 396, 0, {126, 126, 126, 127}, true}});
}

TEST_F(FlightKeys, ShieldsNeededForTheTransfers)
{
    // Bit 1 of systems says the shields work and the same bit of fittedsystems says the craft has
    // them. Damage answers 24. Below, both bits are off and 172 comes instead, so a missing system
    // is reported ahead of a damaged one.
    me->systems = (uint16_t)(me->systems & ~1);
    EXPECT_EQ(said(39), Numbers{24});
    EXPECT_EQ(argtable[0], 35);
    EXPECT_EQ(argtable[1], 25);
    me->fittedsystems = (uint16_t)(me->fittedsystems & ~1);
    EXPECT_EQ(said(39), Numbers{172});
    EXPECT_EQ(said(59), Numbers{172});
    EXPECT_EQ(said('s'), Numbers{172});
}

TEST_F(FlightKeys, ShieldEnergyToTheCannons)
{
    // Each point costs 8 units and is dealt to the banks in turn, and a point that falls on a full
    // bank is lost. With 18 points bank 1 is visited at points 2, 6, 10, 14 and 18, so it goes
    // from 100 to 105. The shield pays all that was asked for even if it is no multiple of 8: 150
    // units buy 18 points worth 144 and leave 0, and 7 units buy none and are gone as well.
    check_transfers(this, 59, 93,
                    {
                        // Deficit 27: want 216, the front shield has 150: 18 points over the banks in turn.
                        {0, 150, 0, {127, 100, 127, 127}, 0, 0, {127, 105, 127, 127}, true},
                        // The rear shield has all 216: 27 points, 7 of them reach bank 1.
                        {2, 0, 400, {127, 100, 127, 127}, 0, 184, {127, 107, 127, 127}, true},
                        // Even: half of the want (224) from each shield, each limited by its charge: 152
                        // taken, 19 points.
                        {1, 40, 400, {120, 120, 120, 120}, 0, 288, {125, 125, 125, 124}, true},
                        // Banks full: nothing wanted.
                        {0, 400, 0, {127, 127, 127, 127}, 400, 0, {127, 127, 127, 127}, false},
                        // Less than a unit in the shield: no point.
                        {0, 7, 0, {100, 127, 127, 127}, 0, 0, {100, 127, 127, 127}, false},
                    });
}

// The total of 401 is kept through every mode and no shield goes above 400. Even mode gives the
// odd unit to the front, 201 and 200; the other modes fill one shield to 400 and leave the last
// unit in the other. The argument is 14 plus the mode.
TEST_F(FlightKeys, ShieldModesMoveTheCharge)
{
    me->shield_mode = 0;
    me->shield[0] = 300;
    me->shield[1] = 101;
    const struct {
        uint8_t mode;
        int16_t front, rear;
        uint16_t argument;
    } steps[] = {{1, 201, 200, 15}, {2, 1, 400, 16}, {0, 400, 1, 14}};
    for (const auto& s : steps) {
        EXPECT_EQ(said('s'), Numbers{13});
        EXPECT_EQ(me->shield_mode, s.mode);
        EXPECT_EQ(me->shield[0], s.front);
        EXPECT_EQ(me->shield[1], s.rear);
        EXPECT_EQ(argtable[0], s.argument);
    }
    me->shield[0] = 0;
    me->shield[1] = 0;
    said('s');
    EXPECT_EQ(me->shield[0], 0) << "nothing to share";
}

// A key an in-flight room left runs before the frame's own key, in the same frame.
TEST_F(FlightKeys, ARoomKeyRunsBeforeTheFramesKey)
{
    // The start value tells the two orders apart: zero and then up ends at 0x800, while up and
    // then zero would end at 0.
    me->throttle = 0x1000;
    VekFlightRequest_SetRoomKey(92);
    press('+');
    EXPECT_EQ(me->throttle, 0x800) << "zero first, then up";
    // The same key from the room and from the frame counts twice, so the setting goes from 1
    // through 2 to 4 in a single frame.
    VekFlightRequest_SetRoomKey(148);
    press(148);
    EXPECT_EQ(acceleratedtimesetting, 4);
}

// Button 2 held alone past the short press: x rolls instead of turning, y throttles.
TEST_F(FlightKeys, TheModifierRollsAndThrottles)
{
    me->throttle = 0x1000;
    objects[0].heading = 0;
    objects[0].roll = 0;
    rig.buttons(2);
    rig.stick(100, -100, 0);
    // The long frame carries the button past a short press and already throttles: with the next
    // frame it makes two steps of 0x100, from 0x1000 to 0x1200.
    rig.frame(60);
    rig.frame(8);
    EXPECT_EQ(objects[0].heading, 0) << "no turn";
    EXPECT_NE(objects[0].roll, 0) << "a roll";
    EXPECT_EQ(me->throttle, 0x1200) << "stick forward: up 0x100 a frame";
    rig.stick(0, 100, 0);
    rig.frame(8);
    EXPECT_EQ(me->throttle, 0x1100);
    rig.stick(0, 10, 0);  // inside 8192: no change
    rig.frame(8);
    EXPECT_EQ(me->throttle, 0x1100);
    // Without the modifier x turns and banks.
    rig.buttons(0);
    rig.stick(100, 0, 0);
    objects[0].roll = 0;
    for (int i = 0; i < 4; ++i) rig.frame(8);
    EXPECT_NE(objects[0].heading, 0);
    EXPECT_NE(objects[0].roll, 0);
    EXPECT_EQ(me->throttle, 0x1100);
    // Without flight controls nothing turns.
    me->systems = (uint16_t)(me->systems & ~0x20);
    // Read after the flight controls are switched off, so the heading gained in the turn above
    // does not count as movement.
    const uint16_t heading = objects[0].heading;
    for (int i = 0; i < 4; ++i) rig.frame(8);
    EXPECT_EQ(objects[0].heading, heading);
}

// Offsets are 16-bit angles in which 0x4000 is a quarter turn, so 0xC000 is a quarter turn the
// other way and 0x8000 looks straight back. The cases must end with '9': the high angle check
// below starts from view 7 and adds 8 to it.
TEST_F(FlightKeys, CockpitViewKeys)
{
    const struct {
        uint16_t key;
        uint8_t view;
        int16_t heading, pitch;
    } cases[] = {{'4', 2, (int16_t)0xC000, 0}, {'2', 4, (int16_t)0x8000, 0}, {'7', 1, (int16_t)0xE000, 0},
                 {'8', 0, 0, 0},               {'5', 16, 0, 0x4000},         {'9', 7, 0x2000, 0}};
    for (const auto& c : cases) {
        press(c.key);
        EXPECT_EQ(camera.view, c.view) << (char)c.key;
        EXPECT_EQ(camera.heading_offset, c.heading) << (char)c.key;
        EXPECT_EQ(camera.pitch_offset, c.pitch) << (char)c.key;
    }
    // High angle: the flag of view 7 turns it into view 15, 45 degrees up.
    press('0');
    EXPECT_EQ(camera.view, 15);
    EXPECT_EQ(camera.view_flags, 8);
    EXPECT_EQ(camera.pitch_offset, 0x2000);
    // The high angle adds 8 to the view number, so '1' gives 11 where it would give 3. The next
    // '0' takes the 8 away again and leaves plain view 3.
    press('1');
    EXPECT_EQ(camera.view, 11) << "views keep the high angle";
    EXPECT_EQ(camera.pitch_offset, 0x2000);
    press('0');
    EXPECT_EQ(camera.view, 3);
    EXPECT_EQ(camera.pitch_offset, 0);
    press('.');
    EXPECT_EQ(camera.view, 19);
    press('.');
    EXPECT_EQ(camera.view, 0);
}

// Key '/' stores the cockpit view in saved_view on the way out and restores it with its heading on
// the way back. Key 187 also leaves the external camera but goes to the front view, so the saved
// view 5 is not used.
TEST_F(FlightKeys, ExternalCameraKeepsAndGivesBackTheCockpitView)
{
    press('3');
    press('/');
    EXPECT_EQ(camera.external, 1);
    EXPECT_EQ(camera.view, 18);
    EXPECT_EQ(camera.saved_view, 5);
    press('*');
    EXPECT_EQ(camera.steering, 1);
    press('*');
    EXPECT_EQ(camera.steering, 0);
    press('/');
    EXPECT_EQ(camera.external, 0);
    EXPECT_EQ(camera.view, 5);
    EXPECT_EQ(camera.heading_offset, 0x6000);
    press('/');
    press(187);
    EXPECT_EQ(camera.external, 0);
    EXPECT_EQ(camera.view, 0);
    EXPECT_EQ(camera.heading_offset, 0);
}

TEST_F(FlightKeys, TargetKeysStoreClearAndShowBoxes)
{
    rig.craft(6, CockpitRig::kFighter, 2, 0, 3000, 0);
    pstate.target = 6;
    press(216);
    EXPECT_EQ(pstate.presets[0], 6);
    press('o');
    EXPECT_EQ(pstate.target, 0xFFFF);
    press(191);
    EXPECT_EQ(pstate.target, 6) << "recalled";
    press('o');
    // Species 0 marks an empty slot. The preset still holds 6, so the recall has to check the
    // object itself and leave the target empty.
    objects[6].species = 0;
    press(191);
    EXPECT_EQ(pstate.target, 0xFFFF) << "the object is gone";
    EXPECT_EQ(said('i'), Numbers{85});
    EXPECT_EQ(pstate.target_display, 0);
    EXPECT_EQ(argtable[0], 86);
    said('i');
    EXPECT_EQ(argtable[0], 87);
}

TEST_F(FlightKeys, WingmanOrdersNeedACraftThatAnswers)
{
    // Orders go to the targeted craft, here one on the player's side and in flight group 0. 'W'
    // keeps the old plan in saved_plan before writing 44, and 'G' puts that plan back, so 'G' has
    // to follow 'W' here.
    VekCraft& w = rig.craft(4, CockpitRig::kFighter, 1, 0, 500, 0, 0);  // the player's group
    fg_array[0].craft_per_wave = 2;
    w.plan = 10;
    w.member = 1;
    pstate.target = 4;
    EXPECT_EQ(said('W'), Numbers{110});
    EXPECT_EQ(w.plan, 44);
    EXPECT_EQ(w.saved_plan, 10);
    EXPECT_EQ(argtable[3], 'W');
    said('G');
    EXPECT_EQ(w.plan, 10) << "back to the plan it had";
    said('E');
    EXPECT_EQ(w.player_target, 251);
    said('H');
    EXPECT_EQ(w.plan, 47);
    EXPECT_EQ(w.abort, 1);
    w.systems = 0;
    EXPECT_EQ(said('W'), Numbers{175}) << "nothing working";
    pstate.target = 0xFFFF;
    EXPECT_EQ(said('E'), Numbers{175});
}

// 'R' asks a friendly craft for its orders: no report is made, whatever its plan, as
// which flight message tells each plan is not known (every message has a text here),
// and nothing of the craft changes.
TEST_F(FlightKeys, AReportOfOrdersIsNeverMade)
{
    VekCraft& w = rig.craft(4, CockpitRig::kFighter, 1, 0, 500, 0, 0);  // the player's group
    fg_array[0].craft_per_wave = 2;
    w.member = 1;
    pstate.target = 4;
    for (uint8_t plan : {7, 47}) {
        w.plan = plan;
        EXPECT_EQ(said('R'), Numbers{}) << (int)plan;
        EXPECT_EQ(w.plan, plan);
    }
    // Shows that the silence above belongs to 'R' alone: the same craft in the same state does
    // answer 'W'.
    EXPECT_EQ(said('W'), Numbers{110}) << "the craft answers other orders";
}

// The space key acts on whatever pstate.prompt holds: 1 takes the object in warning_slot as target
// and drops the lock, 3 sends the radio request, 2 ends the flight. Key 'q' only sets prompt 2 and
// its timer of 1888 ticks; the space after it does the ending. With prompt 0 the key says nothing.
TEST_F(FlightKeys, ConfirmationsByPendingRequest)
{
    objects[40].species = 144;
    pstate.prompt = 1;
    pstate.warning_slot = 40;
    me->lock_timer = 50;
    EXPECT_EQ(said(' '), Numbers{201});
    EXPECT_EQ(pstate.target, 40);
    EXPECT_EQ(me->lock_timer, 0);
    EXPECT_EQ(pstate.prompt, 0);
    pstate.prompt = 3;
    EXPECT_EQ(said(' '), Numbers{179});
    EXPECT_EQ(mission.radio_request, 1);
    EXPECT_EQ(said('q'), Numbers{202});
    EXPECT_EQ(pstate.prompt, 2);
    EXPECT_EQ(timers[9], 1888);
    said(' ');
    EXPECT_EQ(mission.end_state, 1);
    EXPECT_EQ(mission.outcome, 3);
    mission.end_state = 0;
    pstate.prompt = 0;
    EXPECT_EQ(said(' '), Numbers{}) << "nothing pending";
}

TEST_F(FlightKeys, ReinforcementsOnlyWhenAGroupAnswersTheRequest)
{
    EXPECT_EQ(said('S'), Numbers{178});
    // A group answers the request when it has a craft type and one of its arrival conditions has
    // code 20. Until then the key is refused with 178 and no prompt is set.
    fg_array[3].craft_type = 1;
    fg_array[3].arrival[1].code = 20;
    EXPECT_EQ(said('S'), Numbers{197});
    EXPECT_EQ(pstate.prompt, 3);
    EXPECT_EQ(said('S'), Numbers{}) << "one request at a time";
    pstate.prompt = 0;
    // Once the request has been sent, the key gives 180 even with no prompt pending.
    mission.radio_request = 1;
    EXPECT_EQ(said('S'), Numbers{180});
}

TEST_F(FlightKeys, HyperspaceStartsOrIsRefused)
{
    rig.craft(9, 51, 2, 0, 90000, 0);
    EXPECT_EQ(said('h'), Numbers{204}) << "a side's species 51 holds the jump";
    EXPECT_EQ(hyperspaceflag, 0);
    // Moving the craft to side 1 lifts the hold, so the next press gets as far as the damage
    // check. Each refusal has to be cleared before the one behind it can show.
    objects[9].side = 1;
    me->systems = (uint16_t)(me->systems & ~0x80);
    EXPECT_EQ(said('h'), Numbers{24});
    EXPECT_EQ(argtable[0], 36);
    me->systems = me->fittedsystems;
    // An outside view set on purpose: starting the jump must bring the camera back into the
    // cockpit and to view 0.
    camera.view = 4;
    camera.external = 1;
    EXPECT_EQ(said('h'), Numbers{42});
    EXPECT_EQ(hyperspaceflag, 1);
    EXPECT_EQ(hyperabortflag, 1);
    EXPECT_EQ(hyperticks, 0);
    EXPECT_EQ(camera.external, 0);
    EXPECT_EQ(camera.view, 0);
    EXPECT_EQ(fscript_requestedsequence, 17);
    // These flags are globals and not part of the fixture, so the test ends the jump it started.
    hyperspaceflag = 0;
    hyperabortflag = 0;
}

TEST_F(FlightKeys, WithoutAHyperdriveTheHomeCraftIsNamed)
{
    me->fittedsystems = (uint16_t)(me->fittedsystems & ~0x80);
    spec_name_ptrs[CockpitRig::kSpec] = "Tug";
    fg_array[0].mothership = 2;
    fg_array[0].arrive_from_hangar = 1;
    strcpy(fg_array[2].name, "Home");
    fg_array[2].craft_per_wave = 1;
    rig.craft(7, CockpitRig::kTransport, 1, 0, 0, 0, 2);
    // The spec has two names here so that the message shows which one is used: the text in rsv_0
    // followed by the group's name, and not "Tug" from spec_name_ptrs.
    memcpy(spec_data[CockpitRig::kSpec].rsv_0, "Carrier", 7);
    EXPECT_EQ(said('h'), Numbers{189});
    EXPECT_STREQ(messageptrs[0], "Carrier Home");
    EXPECT_EQ(hyperspaceflag, 0);
    spec_name_ptrs[CockpitRig::kSpec] = nullptr;
}

TEST_F(FlightKeys, EjectingEndsTheFlightAndTumblesTheCraft)
{
    // The enemy nearby is the same in both passes, so only the header flag decides: with it the
    // outcome is 2, without it 1. Out, state and follow are reset because the first pass has
    // already ejected.
    for (bool rescue : {true, false}) {
        mission_file_header.body.flags = rescue ? 1 : 0;
        rig.craft(8, CockpitRig::kTransport, 0, 0, 1000, 0);  // an enemy that picks pilots up
        objects[8].genus = 1;
        pstate.out = 0;
        me->state = 0;
        camera.follow = 0;
        objects[0].prev_pos[1] = 77;
        const int32_t updates = fediskio_pilotrecordupdates;
        press(146);
        EXPECT_EQ(mission.outcome, rescue ? 2 : 1);
        EXPECT_EQ(fediskio_pilotrecordupdates, updates + 1);
        EXPECT_EQ(pstate.out, 1);
        EXPECT_EQ(camera.follow, 0xFFFF);
        EXPECT_EQ(camera.external, 1);
        EXPECT_EQ(camera.steering, 1);
        EXPECT_EQ(camera.eye[1], 77);
        EXPECT_EQ(camera.view, 18);
        EXPECT_TRUE(MessageLine_Has(162));
        EXPECT_EQ(me->state, 3);
        // Life and spin are checked as ranges because they are not one fixed value: life lies
        // between 3 and 6 times 236, spin between 0x1000 and 0x3000.
        EXPECT_GE(objects[0].life, 3 * 236);
        EXPECT_LE(objects[0].life, 6 * 236);
        EXPECT_GE(objects[0].spin, 0x2000 / 2);
        EXPECT_LE(objects[0].spin, 0x3000) << "halved to the craft's roll rate";
    }
}

TEST_F(FlightKeys, ADamagedSeatCannotEject)
{
    me->systems = (uint16_t)(me->systems & ~0x02);
    EXPECT_EQ(said(146), Numbers{24});
    EXPECT_EQ(argtable[0], 34);
    EXPECT_EQ(pstate.out, 0);
}

// Rescue: half the distance to the nearest friendly rescuer below the distance to the
// nearest hostile one; fighters count as neither.
TEST_F(FlightKeys, RescueByTheNearerSide)
{
    // A distance of 0 means that no such craft is placed. The comparison is strict: 4000 halves to
    // 2000, which is not below 2000, while 3998 halves to 1999 and is. With nobody on either side
    // the pilot is rescued.
    const struct {
        int32_t friendly, hostile;
        uint8_t friendly_genus;
        uint16_t rescued;
    } cases[] = {{3000, 2000, 1, 1}, {5000, 2000, 1, 0}, {4000, 2000, 1, 0}, {3998, 2000, 1, 1},
                 {3000, 2000, 0, 0}, {0, 0, 1, 1}};
    for (const auto& c : cases) {
        // Empties every craft slot but the player's, or a rescuer from the case before would still
        // be the nearest one.
        for (uint16_t s = 1; s < VEK_CRAFT_SLOTS; ++s) objects[s].species = 0;
        if (c.friendly) {
            rig.craft(10, CockpitRig::kTransport, 1, 0, c.friendly, 0);
            objects[10].genus = c.friendly_genus;
        }
        if (c.hostile) {
            rig.craft(11, CockpitRig::kTransport, 4, 0, c.hostile, 0);
            objects[11].genus = 1;
        }
        EXPECT_EQ(user_isrescued(0), c.rescued) << c.friendly << " " << c.hostile << " genus " << (int)c.friendly_genus;
    }
}

TEST_F(FlightKeys, MatchSpeedByTargetKind)
{
    rig.craft(6, CockpitRig::kFighter, 2, 0, 3000, 0);
    // The throttle is the target's speed as a fraction of the player's own top speed in 65536ths:
    // 200 of 800 gives 0x4000. Lower recharge raises that top speed to 1000, so 999 can still be
    // matched, while 1000 gives message 207 and full throttle.
    me->top_speed = 800;
    me->beam_recharge = me->shield_recharge = me->laser_recharge = 2;  // p = 0: the top speed
    objects[6].speed = 200;
    pstate.target = 6;
    EXPECT_EQ(said(13), Numbers{206});
    EXPECT_EQ(me->throttle, 0x4000);
    me->laser_recharge = 0;  // p = 2: 800 + 800 x 2 / 8
    objects[6].speed = 999;
    EXPECT_EQ(said(13), Numbers{206});
    EXPECT_EQ(me->throttle, (uint16_t)(999 * 65536 / 1000));
    objects[6].speed = 1000;
    EXPECT_EQ(said(13), Numbers{207});
    EXPECT_EQ(me->throttle, 0xFFFF);
    // Targets that are not craft set the throttle without a message: species 137 gives full
    // throttle, and the static object behind handle 0x3801 gives zero.
    objects[50].species = 137;
    pstate.target = 50;
    me->throttle = 7;
    EXPECT_EQ(said(13), Numbers{});
    EXPECT_EQ(me->throttle, 0xFFFF);
    pstate.target = 0x3801;
    EXPECT_EQ(said(13), Numbers{});
    EXPECT_EQ(me->throttle, 0);
}

TEST_F(FlightKeys, BeamAndRechargeRates)
{
    me->fittedsystems = (uint16_t)(me->fittedsystems & ~0x100);
    EXPECT_EQ(said('b'), Numbers{172});
    EXPECT_EQ(argtable[0], 32);
    me->fittedsystems |= 0x100;
    me->systems |= 0x100;
    me->beam = 2;
    EXPECT_EQ(said('b'), Numbers{191});
    EXPECT_EQ(laser_beamon, 1);
    EXPECT_EQ(argtable[0], 194);
    EXPECT_EQ(said('b'), Numbers{192});
    EXPECT_EQ(laser_beamon, 0);
    // The rate runs from 0 to 4 and wraps, so one press from 4 gives 0. The argument is 19 plus
    // the new rate, which makes 22 for shields going from 2 to 3.
    me->laser_recharge = 4;
    EXPECT_EQ(said(195), Numbers{17});
    EXPECT_EQ(me->laser_recharge, 0);
    EXPECT_EQ(argtable[0], 19);
    me->shield_recharge = 2;
    EXPECT_EQ(said(196), Numbers{18});
    EXPECT_EQ(argtable[0], 22);
    me->systems = (uint16_t)(me->systems & ~0x10);
    EXPECT_EQ(said(195), Numbers{24}) << "changed even when damaged";
    EXPECT_EQ(me->laser_recharge, 1);
}

TEST_F(FlightKeys, OverdriveOnlyForTheSpecialCraft)
{
    // In boost 0xFFFF stands for off and 0 for just switched on. The ordinary craft's key is
    // ignored without a message, and empty banks refuse the start with 213 and leave boost off.
    me->boost = 0xFFFF;
    EXPECT_EQ(said('n'), Numbers{});
    EXPECT_EQ(me->boost, 0xFFFF);
    species_table[12].spec = CockpitRig::kSpec;
    EXPECT_EQ(said('n'), Numbers{211});
    EXPECT_EQ(me->boost, 0);
    EXPECT_EQ(said('n'), Numbers{212});
    EXPECT_EQ(me->boost, 0xFFFF);
    charge_banks(me, {0, 0, 0, 0});
    EXPECT_EQ(said('n'), Numbers{213}) << "no charge to run on";
    EXPECT_EQ(me->boost, 0xFFFF);
}

TEST_F(FlightKeys, WarheadMessagesByType)
{
    // A result of 0 means that the species has no message of its own. The cases include species
    // next to the mapped ones, such as 142 and 153, to pin where the mapping ends.
    const struct {
        uint16_t species, message;
    } cases[] = {{142, 0}, {143, 8}, {144, 9}, {145, 0}, {147, 0}, {148, 184}, {152, 188}, {153, 0}};
    for (const auto& c : cases) EXPECT_EQ(user_mapmissiletomessage(c.species), c.message) << c.species;
}

}  // namespace

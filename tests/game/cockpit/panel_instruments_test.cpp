// The cockpit instruments: value rules at their boundaries, incremental drawing, the
// full redraw and the target check of the panel update.
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/flight/collide.h"
#include "game/flight/vek_flight_clock.h"
#include "game/render/vek_camera.h"
#include "services/vek_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the instruments' value rules and how sparingly they draw. The value rules are called
// directly with tables of inputs around their steps. The other tests build a PanelRig, call Load,
// change globals such as pstate, camera or crafts, and run an update. Results are read from the
// picture and from oldinstruments, which keeps the value last drawn for an instrument. Drawing
// depends on a difference from that entry, so a test first runs an update as its baseline.
TEST(Instruments, LaserLevelsSwitchColourSetsAtCharge64)
{
    // The second set counts again from 64: 69 is 5 above it and gives level 1, as 5 does in the
    // first set. A negative charge or a laser that does not work gives level 0 in set 0.
    struct {
        int8_t charge;
        bool working;
        uint16_t level, set;
    } cases[] = {
        {-1, true, 0, 0}, {0, true, 0, 0},   {1, true, 0, 0},    {4, true, 0, 0},   {5, true, 1, 0},
        {62, true, 10, 0}, {63, true, 10, 0}, {64, true, 0, 1},  {69, true, 1, 1},  {68, true, 0, 1},
        {127, true, 10, 1}, {127, false, 0, 0},
    };
    for (const auto& c : cases) {
        // 99 is no expected result, so an output left unwritten fails the comparison.
        uint16_t level = 99, set = 99;
        panel_laserlevel(c.charge, c.working, &level, &set);
        EXPECT_EQ(level, c.level) << (int)c.charge;
        EXPECT_EQ(set, c.set) << (int)c.charge;
    }
}

TEST(Instruments, NumberColoursAtZeroAndFifty)
{
    PanelRig rig(19);
    rig.Load();
    // At 0, instruments 58, 61 and 77 give 74 while 62 and 78 stay at 78. For this group 50 still
    // gives 78 and 51 gives 75; 24 and 59 give 75 even at low values.
    struct {
        uint16_t instrument, value;
        uint8_t colour;
    } cases[] = {
        {58, 0, 74}, {61, 0, 74}, {77, 0, 74}, {62, 0, 78}, {78, 0, 78}, {58, 1, 78},  {62, 50, 78},
        {77, 50, 78}, {78, 51, 75}, {61, 51, 75}, {24, 0, 75}, {24, 50, 75}, {59, 0, 75}, {59, 30, 75},
    };
    for (const auto& c : cases) EXPECT_EQ(panel_valuecolor(c.instrument, c.value), c.colour) << c.instrument << "=" << c.value;
    // Done after the table, whose rows expect 75 for instrument 24. With boost at 0 both 24 and 25
    // give 82, and 26 keeps its own colour.
    pstate.craft->boost = 0;  // overdrive on
    EXPECT_EQ(panel_valuecolor(24, 70), 82);
    EXPECT_EQ(panel_valuecolor(25, 0), 82);
    EXPECT_EQ(panel_valuecolor(26, 70), instruments[26].colour);
}

TEST(Instruments, ShieldLevelsRoundAndAZeroCapacityShowsNothing)
{
    // Levels are tenths of the capacity, an exact half going down: 5 of 100 gives 0, 6 gives 1.
    // The level stops at 9, and strength beyond the capacity is counted in over: 150 of 100 leaves
    // 50, so 5.
    struct {
        int32_t strength, capacity;
        uint16_t level, over;
    } cases[] = {
        {0, 100, 0, 0},   {5, 100, 0, 0},    {6, 100, 1, 0},    {50, 100, 5, 0},  {99, 100, 9, 0},
        {100, 100, 9, 0}, {150, 100, 9, 5},  {200, 100, 9, 9},  {250, 100, 9, 9}, {50, 0, 0, 0},
        {-5, 100, 0, 0},
    };
    for (const auto& c : cases) {
        uint16_t level = 99, over = 99;
        panel_shieldlevel(c.strength, c.capacity, &level, &over);
        EXPECT_EQ(level, c.level) << c.strength << "/" << c.capacity;
        EXPECT_EQ(over, c.over) << c.strength << "/" << c.capacity;
    }
}

TEST(Instruments, SpeedThrottleAndWarningValues)
{
    EXPECT_EQ(panel_speedvalue(0), 0);
    EXPECT_EQ(panel_speedvalue(1), 0) << "0.44 rounds down";
    EXPECT_EQ(panel_speedvalue(2), 1) << "0.89 rounds up";
    EXPECT_EQ(panel_speedvalue(100), 44);
    EXPECT_EQ(panel_throttlevalue(65535, false), 100);
    // 655 is a hair under one percent of 65535 and still reads 1, so a truncated percentage would
    // not pass; whole steps of 655 do.
    EXPECT_EQ(panel_throttlevalue(654, false), 0);
    EXPECT_EQ(panel_throttlevalue(655, false), 1);
    EXPECT_EQ(panel_throttlevalue(32767, true), 100);
    EXPECT_EQ(panel_attackwarning(0, 59), 0);
    EXPECT_EQ(panel_attackwarning(944, 58), 0) << "blinking: off in the first 59 ticks";
    EXPECT_EQ(panel_attackwarning(944, 59), 1);
    EXPECT_EQ(panel_attackwarning(945, 58), 2) << "steady above 944";
}

// The pixels of the picture, to compare draws.
std::vector<uint8_t> snapshot(const PanelRig& rig)
{
    // A copy, because later updates draw into the same buffer and a kept pointer would show the
    // new picture.
    return std::vector<uint8_t>(rig.pixels(), rig.pixels() + (size_t)rig.width() * rig.height());
}

TEST(Instruments, ASecondUpdateWithNothingChangedDrawsAndRecordsNothing)
{
    PanelRig rig(19);
    rig.Load();
    panel_updatepanel();
    const std::vector<uint8_t> before = snapshot(rig);
    VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
    ASSERT_NE(hud, nullptr);
    // Compared as raw bytes, so a change to a field that has no pixels is noticed too.
    std::vector<uint8_t> hud_before((uint8_t*)hud, (uint8_t*)hud + sizeof *hud);
    const std::vector<int16_t> old(oldinstruments, oldinstruments + VEK_PANEL_INSTRUMENTS + 1);
    panel_updatepanel();
    EXPECT_EQ(snapshot(rig), before);
    EXPECT_EQ(std::vector<uint8_t>((uint8_t*)hud, (uint8_t*)hud + sizeof *hud), hud_before);
    EXPECT_EQ(std::vector<int16_t>(oldinstruments, oldinstruments + VEK_PANEL_INSTRUMENTS + 1), old);
}

TEST(Instruments, OneChangedValueDrawsOnlyInsideItsInstrument)
{
    PanelRig rig(19);
    rig.Load();
    panel_updatepanel();
    const std::vector<uint8_t> before = snapshot(rig);
    // 30000 in steps of 655 is 45.8, cut to the 45 expected at the end.
    pstate.craft->throttle = 30000;
    panel_updatepanel();
    const std::vector<uint8_t> after = snapshot(rig);
    const VekPanelInstrument& t = instruments[25];
    int changed = 0;
    for (int y = 0; y < rig.height(); ++y)
        for (int x = 0; x < rig.width(); ++x) {
            const size_t i = (size_t)y * rig.width() + x;
            if (before[i] == after[i]) continue;
            ++changed;
            // The box allowed is 14 columns, t.x to t.x + 13, by 5 rows.
            EXPECT_TRUE(x >= t.x && x <= t.x + 3 * 4 + 1 && y >= t.y && y < t.y + 5) << x << "," << y;
        }
    // Without this, an update that drew nothing would pass the loop.
    EXPECT_GT(changed, 0);
    EXPECT_EQ(oldinstruments[25], 45);
}

TEST(Instruments, TheForcingValueRedrawsAndTheFullRedrawResetsEveryEntry)
{
    PanelRig rig(19);
    rig.Load();
    panel_updatepanel();
    for (int i = 0; i <= VEK_PANEL_INSTRUMENTS; ++i) oldinstruments[i] = 7;
    panel_initpanel();
    EXPECT_EQ(oldinstruments[VEK_PANEL_INSTRUMENTS], PANEL_NEVER_DRAWN) << "all 96 entries";
    EXPECT_EQ(oldinstruments[34], PANEL_NEVER_DRAWN) << "never drawn";
    EXPECT_EQ(oldinstruments[92], PANEL_NEVER_DRAWN);
    EXPECT_EQ(oldinstruments[24], 0) << "drawn again at once";
    // The forcing value makes an unchanged value draw.
    const std::vector<uint8_t> drawn = snapshot(rig);
    const VekPanelInstrument& s = instruments[24];
    uint8_t* px = const_cast<uint8_t*>(rig.pixels());
    // Written straight into the picture: the mark stays for as long as the instrument is not drawn
    // over it.
    px[s.y * 320 + s.x] = 200;
    panel_updatepanel();
    EXPECT_EQ(rig.at(s.x, s.y), 200) << "unchanged: not drawn";
    oldinstruments[24] = PANEL_NEVER_DRAWN;
    panel_updatepanel();
    EXPECT_EQ(rig.at(s.x, s.y), drawn[s.y * 320 + s.x]);
}

TEST(Instruments, LaserBarsAt63And64)
{
    PanelRig rig(19);
    rig.Load();
    const VekPanelInstrument& bar = instruments[3];
    const uint8_t* lit_first = farbufferptrs[bar.part + 1];
    const uint8_t* unlit_second = farbufferptrs[bar.part + 1];
    ASSERT_EQ(lit_first, unlit_second) << "one picture: lit in the first set, unlit in the second";
    // Byte 2 of a part is the pixel that lands on the top left corner where it is drawn.
    const uint8_t colour_plus1 = lit_first[2];
    const uint8_t colour_plus2 = farbufferptrs[bar.part + 2][2];
    // 63 is level 10 of the first set, ten lit segments, and 64 is level 0 of the second, ten
    // unlit ones. Both use part + 1, so the bar looks the same across the switch.
    for (int8_t charge : {63, 64}) {
        pstate.craft->hardpoints[0].charge = charge;
        panel_updatepanel();
        for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.at(bar.x + 3 * i, bar.y), colour_plus1) << (int)charge << " segment " << i;
    }
    pstate.craft->hardpoints[0].charge = 127;
    panel_updatepanel();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.at(bar.x + 3 * i, bar.y), colour_plus2) << "127 segment " << i;
}

TEST(Instruments, ALostTargetInTheThreatViewReturnsToTheCockpit)
{
    for (int replay : {0, 1}) {
        PanelRig rig(19);
        rig.Load();
        rig.cockpit->craft(4, CockpitRig::kTransport, 1, 0, 5000, 0);
        pstate.target = 4;
        panelrts_setnewpilotview(20);
        camera.follow = 4;
        camera.target_view = 1;
        replayviewmode = (int16_t)replay;
        // Set once the threat view is open, so the update has to deal with losing a target that is
        // on display.
        crafts[4].state = 3;
        panel_updatepanel();
        EXPECT_EQ(pstate.target, 0xFFFF);
        EXPECT_EQ(pstate.last_target, 4);
        EXPECT_EQ(MessageLine_Last(), 170);
        if (replay) {
            EXPECT_EQ(camera.view, 20) << "a replay only shows the message";
            EXPECT_EQ(camera.follow, 4);
        } else {
            EXPECT_EQ(camera.view, 0);
            EXPECT_EQ(camera.follow, 0);
            EXPECT_EQ(camera.target_view, 0);
            EXPECT_EQ(lasttargetnum, -1) << "-2, then laid out again by view 0";
        }
        replayviewmode = 0;
    }
}

TEST(Instruments, TheTargetingSystemDownDropsTheTarget)
{
    PanelRig rig(19);
    rig.Load();
    rig.cockpit->craft(4, CockpitRig::kTransport, 1, 0, 5000, 0);
    pstate.target = 4;
    // With the system working the target is kept, which ties the loss below to the cleared bit.
    panel_updatepanel();
    EXPECT_EQ(pstate.target, 4);
    pstate.craft->systems &= (uint16_t)~0x0004;
    panel_updatepanel();
    EXPECT_EQ(pstate.target, 0xFFFF);
    EXPECT_EQ(camera.view, 0);
}

TEST(Instruments, CockpitDamageRedrawsOnlyTheChangedSystem)
{
    PanelRig rig(19);
    rig.Load();
    // Bit n of systems2 is shown by instrument 45 + n, here 50 for bit 5.
    const VekPanelInstrument& s = instruments[45 + 5];
    const uint8_t working = rig.at(s.x, s.y);
    pstate.craft->systems2 &= (uint16_t)~(1 << 5);
    panel_updatecockpitdamage();
    EXPECT_EQ(oldinstruments[45 + 5], 13);
    EXPECT_NE(rig.at(s.x, s.y), working) << "the damaged picture 13 parts further";
    EXPECT_EQ(rig.at(s.x, s.y), farbufferptrs[s.part + 13][2]);
    EXPECT_EQ(lasttargetnum, -1);
}

TEST(Instruments, ACraftWithoutShieldsOrBeamShowsItsCovers)
{
    PanelRig rig(19);
    // Cleared before Load, which already draws the panel by what is fitted.
    pstate.craft->fittedsystems &= (uint16_t)~(0x0001 | 0x0100);
    rig.Load();
    for (int c : {83, 84, 85}) EXPECT_EQ(oldinstruments[c], 0) << c;
    EXPECT_EQ(oldinstruments[28], PANEL_NEVER_DRAWN) << "no shield power bar";
    EXPECT_EQ(oldinstruments[29], PANEL_NEVER_DRAWN) << "no beam power bar";
    // Entry 27 was drawn, so the two above are missing for want of their system and not because
    // Load drew nothing.
    EXPECT_NE(oldinstruments[27], PANEL_NEVER_DRAWN);
}

} // namespace

// The radar scopes, object names and craft status, the threat display and the
// targeting computer's read-outs and picture.
#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/math2.h"
#include "game/flight/vek_flight_strings.h"
#include "services/vek_snapshot.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2_text.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The player at the origin, level along +y, its rotation rows forward, right, up.
void level_player(void)
{
    int16_t* m = objects[0].matrix;
    // Each row is a unit axis in 16-bit fixed point, with 0x7FFF as the closest value to 1:
    // forward is +y, right is +x, up is +z.
    const int16_t rows[9] = {0, 0x7FFF, 0, 0x7FFF, 0, 0, 0, 0, 0x7FFF};
    std::memcpy(m, rows, sizeof rows);
    objects[0].matrixdirty = 0;
}

TEST(Radar, TheFortyNinthBlipOverwritesTheLast)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    // These 48 objects and the craft in slot 1 make 49 blips for a list of 48 entries. They all
    // lie ahead of the player, so the front list has to take every one.
    for (uint16_t s = 32; s < 32 + 48; ++s) {
        objects[s].species = 143;
        objects[s].family = 1;
        objects[s].pos[1] = 5000 + s;
    }
    species_table[143].flags |= 1;
    rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 4000, 0);
    panel_updateradar();
    EXPECT_EQ(newleftlistsize, 47) << "48 blips stored, the count held at 47";
    // A near craft of side 1 is coloured 55, so 59 shows that the entry comes from the objects in
    // slots 32 to 79.
    EXPECT_EQ(VekHudSnapshot_Recorders()->blips[0][47].colour, 59) << "the last object overwrote entry 47";
}

TEST(Radar, AnAbeamObjectIsOnTheFrontScopeWithinItsOutline)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    rig.cockpit->craft(1, CockpitRig::kTransport, 1, 3000, 0, 0);  // straight to the right
    panel_updateradar();
    EXPECT_EQ(newleftlistsize, 1);
    EXPECT_EQ(newrightlistsize, 0);
    const VekHudRecordedBlip& b = VekHudSnapshot_Recorders()->blips[0][0];
    // Asks the same routine for the expected place: 3000 / 256 is 11 to the right, with no depth.
    // It answers in the globals radarx and radary, so it has to run after the update, whose blip
    // is read from the recorder instead.
    math2_getradarcoord(3000 / 256, 0, 0);
    EXPECT_GT(b.x, 0);
    EXPECT_EQ(b.x, radarx) << "depth 0: limited to the scope outline";
    EXPECT_EQ(b.y, 0);
}

// Objects above and below the player, ahead and behind, to either side: the scope
// (front ahead, rear behind) and the blip's offset from the player's axes, up drawn
// towards the top of the scope. The level player's rows are 0x7FFF, so each axis
// component is (d / 256 x 0x7FFF) >> 15 on the classic logic.
TEST(Radar, ObjectsAboveAndBelowGoUpAndDownTheirScope)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    // The shift rounds towards minus infinity: 5120 gives 20 x 0x7FFF >> 15 = 19, but -5120 gives
    // -20. The expected values have to repeat this uneven rounding to match exactly.
    auto axis = [](int32_t d) { return (int32_t)(((int64_t)(d / 256) * 0x7FFF) >> 15); };
    const struct {
        const char* where;
        int32_t x, y, z;  // right, forward, up of the player
    } cases[] = {
        {"ahead, above", 0, 5120, 2560},
        {"ahead, below", 0, 5120, -2560},
        {"ahead, right and above", 2560, 5120, 1280},
        {"ahead, left and below", -3840, 7680, -1280},
        {"behind, above", 0, -5120, 2560},
        {"behind, left and below", -2560, -5120, -1280},
    };
    for (const auto& c : cases) {
        // Empties the craft slots so the lists hold the one craft placed next; slot 0 is the
        // player and stays.
        for (int s = 1; s < 32; ++s) objects[s].species = 0;
        rig.cockpit->craft(1, CockpitRig::kTransport, 1, c.x, c.y, c.z);
        panel_updateradar();
        const bool ahead = c.y > 0;
        EXPECT_EQ(newleftlistsize, ahead ? 1 : 0) << c.where;
        EXPECT_EQ(newrightlistsize, ahead ? 0 : 1) << c.where;
        const VekHudRecordedBlip b = VekHudSnapshot_Recorders()->blips[ahead ? 0 : 1][0];
        // The sign is turned after the shift: 2560 up gives 10 x 0x7FFF >> 15 = 9 and so -9,
        // whereas shifting the negative value would give -10.
        const int32_t forward = axis(c.y), right = axis(c.x), down = -axis(c.z);
        math2_getradarcoord(right, down, forward < 0 ? -forward : forward);
        EXPECT_EQ(b.x, radarx) << c.where;
        EXPECT_EQ(b.y, radary) << c.where;
        EXPECT_EQ(b.y < 0, c.z > 0) << c.where << ": up is towards the top of the scope";
        EXPECT_EQ(b.y > 0, c.z < 0) << c.where;
        // Together with the next line this demands an offset of exactly 0 for a craft that is
        // neither left nor right.
        EXPECT_EQ(b.x > 0, c.x > 0) << c.where << ": right is to the right";
        EXPECT_EQ(b.x < 0, c.x < 0) << c.where;
    }
}

TEST(Radar, CraftInStateThreeAreNotShownAndFarBlipsAreDarker)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    // Side 1 loses one shade between 61000 and 62000 and another between 122000 and 123000, from
    // 55 down to 53. Side 3 runs the other way through the palette, 209 near and 211 far.
    struct {
        int32_t distance;
        uint8_t side;
        uint8_t colour;
    } cases[] = {
        {61000, 1, 55}, {62000, 1, 54}, {122000, 1, 54}, {123000, 1, 53},
        {1000, 0, 63},  {1000, 2, 51},  {1000, 3, 209},  {123000, 3, 211},
    };
    for (const auto& c : cases) {
        for (int s = 1; s < 32; ++s) objects[s].species = 0;
        rig.cockpit->craft(1, CockpitRig::kTransport, c.side, 0, c.distance, 0);
        panel_updateradar();
        ASSERT_EQ(newleftlistsize, 1);
        EXPECT_EQ(VekHudSnapshot_Recorders()->blips[0][0].colour, c.colour) << c.distance << " side " << (int)c.side;
    }
    // The craft of the last case is still in place and was shown a moment ago, so the state alone
    // takes it off the scope.
    crafts[1].state = 3;
    panel_updateradar();
    EXPECT_EQ(newleftlistsize, 0) << "state 3 is not shown";
}

// Each step adds a condition on top of the earlier ones, so a changed result shows that the new
// condition is tested first. The order that comes out is 2, 3, 7, 6, 8, with 0 when none of them
// applies. Adding a status means finding its place in this order.
TEST(Radar, CraftStatusIsTestedInOrder)
{
    PanelRig rig(19);
    VekCraft& c = rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 4000, 0);
    spec_data[c.spec].shield_generator = 1;
    c.shield[0] = c.shield[1] = 10;
    c.damage = 0;
    c.disable_limit = 500;
    EXPECT_EQ(panel_getcraftstatus(1), 0);
    c.plan = 64;
    EXPECT_EQ(panel_getcraftstatus(1), 8);
    c.shield[0] = c.shield[1] = 0;
    EXPECT_EQ(panel_getcraftstatus(1), 6);
    // Equal to disable_limit: reaching the limit is enough.
    c.damage = 500;
    EXPECT_EQ(panel_getcraftstatus(1), 7);
    c.boarding_count = 1;
    EXPECT_EQ(panel_getcraftstatus(1), 3);
    c.systems = 0;
    EXPECT_EQ(panel_getcraftstatus(1), 2);
    EXPECT_EQ(panel_getcraftstatus(40), 0);
}

TEST(ThreatDisplay, DistancesAreHeldAt9999)
{
    // A hundredth is a little over 407 units, so 407 gives 0 and 408 gives 1. The largest 32-bit
    // distance must be held at the top too and not wrap round to a small reading.
    struct {
        uint32_t d;
        uint16_t w;
    } cases[] = {{0, 0}, {407, 0}, {408, 1}, {4070150, 9998}, {4070559, 9999}, {4070560, 9999}, {0xFFFFFFFFu, 9999}};
    for (const auto& c : cases) EXPECT_EQ(panel_threatdistance(c.d), c.w) << c.d;
}

TEST(ThreatDisplay, OnlyAChangeOfTheHundredthsRedrawsThem)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 4070559, 0);  // 99.99
    pstate.target = 1;
    panelrts_setnewpilotview(20);
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[71], 99);
    EXPECT_EQ(oldinstruments[72], 99);
    const VekPanelInstrument& in = instruments[71];
    // The hundredths begin 13 pixels to the right of the whole units, so one mark in each part
    // tells the two draws apart.
    const int hx = in.x + 3 * 4 + 1;
    uint8_t* px = const_cast<uint8_t*>(rig.pixels());
    px[in.y * 320 + hx] = 201;
    px[in.y * 320 + in.x] = 201;
    oldinstruments[71] = 89;  // the whole units changed, the hundredths did not
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[71], 99);
    EXPECT_NE(rig.at(in.x, in.y), 201) << "whole units drawn";
    EXPECT_EQ(rig.at(hx, in.y), 201) << "hundredths unchanged, not drawn";
    oldinstruments[72] = 98;
    panel_updatepanel();
    EXPECT_NE(rig.at(hx, in.y), 201);
}

// The order line shows its label and no order text, whatever plan the craft flies and
// although every flight message has a text: which message tells each plan is not
// known. The plan is still followed (instrument 79 keeps the shown code), and the HUD's
// order text is empty for the remastered cockpit too.
TEST(ThreatDisplay, TheOrderLineShowsNoOrderTextForAnyPlan)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    MessageLineFixture m;  // every message has a text ("m<n>"), message 0 included
    const char* const saved_label = currentorderstring;
    currentorderstring = "";  // the line then holds nothing but what follows the label
    VekCraft& c = rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 5000, 0);
    pstate.target = 1;
    panelrts_setnewpilotview(20);
    const VekPanelInstrument& in = instruments[79];
    for (uint8_t plan : {7, 47, 69}) {
        c.plan = plan;
        objects[1].speed = 10;
        // Makes the same craft count as a new target, so each plan starts from a freshly cleared
        // line.
        lasttargetnum = -1;
        // Planted so that an empty text afterwards proves it was removed, not merely left
        // unwritten.
        VekHudSnapshot_CopyText(VekSnapshotBuilder_HudMut()->threat_text_2, sizeof VekSnapshotBuilder_HudMut()->threat_text_2,
                                "stale");
        uint8_t* px = const_cast<uint8_t*>(rig.pixels());
        for (int y = in.y; y < in.y + fontheight; ++y)
            for (int x = 66; x < 66 + 190; ++x) px[y * 320 + x] = 201;
        panel_updatepanel();
        EXPECT_EQ(oldinstruments[79], plan) << (int)plan;
        EXPECT_STREQ(VekSnapshotBuilder_HudMut()->threat_text_2, "") << (int)plan;
        // One pixel gives the background colour; pixels of the strip that differ from it are then
        // counted as text.
        const uint8_t cleared = rig.at(66, in.y);
        EXPECT_NE(cleared, 201) << (int)plan << ": the line was cleared";
        int32_t drawn = 0;
        for (int y = in.y; y < in.y + fontheight; ++y)
            for (int x = 66; x < 66 + 190; ++x) drawn += rig.at(x, y) != cleared;
        EXPECT_EQ(drawn, 0) << (int)plan << ": no text on the order line";
    }
    // The global outlives this test. The loop uses EXPECT, which carries on after a failure, so
    // the label is put back either way.
    currentorderstring = saved_label;
}

TEST(ThreatDisplay, AStaticTargetShowsOnlyNameDistanceAndCargo)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    staticobjects[3].species = 72;
    staticobjects[3].type = 9;
    staticobjects[3].pos[1] = 20;
    // Target numbers from 0x3800 stand for static objects, here entry 3 of staticobjects.
    pstate.target = 0x3800 + 3;
    panelrts_setnewpilotview(20);
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[70], 3) << "no cargo";
    EXPECT_EQ(oldinstruments[79], PANEL_NEVER_DRAWN) << "no order";
    EXPECT_EQ(oldinstruments[77], 0) << "shields 0";
    EXPECT_EQ(oldinstruments[78], 0) << "hull 0 for anything but a craft";
}

// A new target takes the last one's texts off whole, every byte: a text the new target
// does not show (a static has no order, no target of its own and no time) reads as
// nothing, not as a first byte cleared in front of the last target's words.
TEST(ThreatDisplay, ANewTargetLeavesNothingOfTheLastOnesTexts)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    staticobjects[3].species = 72;
    staticobjects[3].type = 9;
    staticobjects[3].pos[1] = 20;
    VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
    ASSERT_NE(hud, nullptr);
    const struct {
        char* text;
        size_t size;
    } texts[] = {{hud->threat_text_2, sizeof hud->threat_text_2}, {hud->threat_text_3, sizeof hud->threat_text_3},
                 {hud->threat_text_4, sizeof hud->threat_text_4}, {hud->threat_text_5, sizeof hud->threat_text_5},
                 {hud->threat_text_6, sizeof hud->threat_text_6}, {hud->threat_text_7, sizeof hud->threat_text_7},
                 {hud->threat_text_8, sizeof hud->threat_text_8}};
    for (const auto& t : texts) VekHudSnapshot_CopyText(t.text, t.size, "the last target's words, long");
    pstate.target = 0x3800 + 3;
    panelrts_setnewpilotview(20);
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[79], PANEL_NEVER_DRAWN) << "no order";
    for (const auto& t : texts) {
        // Works because t is a reference into the array, so the address difference is the index; a
        // copy would break it. The texts are numbered from 2, hence i + 2.
        const size_t i = (size_t)(&t - texts);
        // Runs to the full size of the field; a string comparison would stop at the first zero
        // byte and miss what lies behind it.
        for (size_t b = 0; b < t.size; ++b) EXPECT_EQ(t.text[b], 0) << "threat text " << i + 2 << ", byte " << b;
    }
}

TEST(TargetComputer, ReadOutsAtTheirBoundaries)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    VekCraft& c = rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 4000, 0);
    spec_data[c.spec].shield_strength = 100;
    c.hull_strength = 1000;
    // The computer raises this remainder to 1, while the threat display has no such floor and cuts
    // it to 0, so instruments 62 and 78 differ for the same craft.
    c.damage = 999;  // 0.1% left
    c.shield[0] = 1;
    c.shield[1] = 0;
    c.fittedsystems = 0x00FF;
    c.systems = 0x00FF;
    c.disabled_once = 1;
    pstate.target = 1;
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[62], 1) << "hull at least 1% on the computer";
    EXPECT_EQ(oldinstruments[61], 1) << "shields at least 1 with a shield up";
    EXPECT_EQ(oldinstruments[58], 25) << "a disabled craft shows 25% systems";
    panelrts_setnewpilotview(20);
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[78], 0) << "the threat display shows 0";
    // The capacity goes while a shield is still up, so the floor of 1 must give way to the zero
    // capacity.
    spec_data[c.spec].shield_strength = 0;
    panelrts_setnewpilotview(0);
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[61], 0) << "no capacity: 0, no division";
    objects[1].pos[1] = 4070559;
    panel_updatepanel();
    EXPECT_EQ(oldinstruments[59], 99);
    EXPECT_EQ(oldinstruments[60], 99);
}

// Drawing the target's picture borrows the globals of the main view, so whatever it changes has to
// be put back before the update returns. The list of copies here is the list of what it must
// restore.
TEST(TargetComputer, ThePictureRestoresTheMainViewBitForBit)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    rig.cockpit->craft(1, CockpitRig::kTransport, 1, 200, 4000, 100);
    pstate.target = 1;
    // Three different values, so a component lost or swapped in the restore shows up; they are set
    // before the copy is taken.
    camera.eye[0] = 11, camera.eye[1] = 22, camera.eye[2] = 33;
    const VekCamera cam = camera;
    const int32_t offset = transfm2_screenyoffset;
    const uint16_t w = pixelswide, d = pixelsdeep;
    const uint32_t corner = displaycorner;
    const int32_t eye[9] = {worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2, worldeyeB3, worldeyeC1, worldeyeC2, worldeyeC3};
    const uint16_t word = currenttarget;
    // 77 differs from 251, so putting back a fixed colour would be caught.
    const uint8_t space = deepspacecolor = 77;
    lasttargetnum = -1;
    panel_updatepanel();
    EXPECT_EQ(std::memcmp(&camera, &cam, sizeof cam), 0);
    EXPECT_EQ(transfm2_screenyoffset, offset);
    EXPECT_EQ(pixelswide, w);
    EXPECT_EQ(pixelsdeep, d);
    EXPECT_EQ(displaycorner, corner);
    const int32_t after[9] = {worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2, worldeyeB3, worldeyeC1, worldeyeC2, worldeyeC3};
    EXPECT_EQ(std::memcmp(eye, after, sizeof eye), 0);
    EXPECT_EQ(currenttarget, word);
    EXPECT_EQ(deepspacecolor, space) << "saved and restored, not forced to 251";
    // Proof that a picture was drawn; otherwise the globals would match simply because nothing had
    // touched them.
    EXPECT_TRUE(VekHudSnapshot_Recorders()->pip_valid);
}

TEST(TargetComputer, TheWindowMaskIsCopiedOnlyWhenTheTargetChanges)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 4000, 0);
    pstate.target = 1;
    spec_data[CockpitRig::kSpec].rsv_0[0] = 0;
    panel_updatepanel();
    uint8_t* pip = rig.block() + LOGBUF2_MASK_PIP;
    EXPECT_EQ(std::vector<uint8_t>(pip, pip + 4), (std::vector<uint8_t>{0xFF, 7, 59, 6}));
    // Differs from the 0xFF copied in, so the mark lasts until the mask is copied again.
    pip[0] = 0x55;
    panel_updatepanel();
    EXPECT_EQ(pip[0], 0x55) << "same target: not copied";
    rig.cockpit->craft(2, CockpitRig::kTransport, 1, 0, 5000, 0);
    pstate.target = 2;
    panel_updatepanel();
    EXPECT_EQ(pip[0], 0xFF);
}

TEST(TargetComputer, AWindowOfAnotherSizeGetsOpenRows)
{
    PanelRig rig(19);
    // Changed in the builder before Load, so that the panel is loaded with the other window width.
    rig.builder.instruments[2].part = 80;
    rig.Load();
    level_player();
    rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 4000, 0);
    pstate.target = 1;
    panel_updatepanel();
    const uint8_t* pip = rig.block() + LOGBUF2_MASK_PIP;
    // Two bytes describe a row, and 1 to 80 opens it over the full width of 80.
    EXPECT_EQ(std::vector<uint8_t>(pip, pip + 4), (std::vector<uint8_t>{1, 80, 1, 80}));
}

TEST(TargetComputer, TheCameraStandsBackByTheTargetsSize)
{
    PanelRig rig(19);
    rig.Load();
    level_player();
    rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 100000, 0);
    VekSpec& s = spec_data[crafts[1].spec];
    s.extents[0] = 30, s.extents[1] = 10, s.extents[2] = 41;
    s.scale_shift = 1;
    uint32_t e[3] = {s.extents[0], s.extents[1], s.extents[2]};
    // Half the sum of the two largest extents, then scaled: 30 + 10 + 41 - 10 is 71, halved to 35
    // and shifted to 70.
    const uint32_t size = ((e[0] + e[1] + e[2] - std::min(e[0], std::min(e[1], e[2]))) / 2) << s.scale_shift;
    // Has to run before worldeyeB3 is read below, since it sets the eye direction from which the
    // expected distance is worked out. A size of 70 gives k = 17920 / 44 >> 4 = 25.
    panel_pointcamera(1, 1);
    // Straight ahead: the eye direction is +y, the camera k >> 4 << 4 behind the target.
    const uint32_t k = (uint32_t)(((uint64_t)size << 8) / 44) >> 4;
    EXPECT_EQ(camera.eye[0], 0);
    EXPECT_EQ(camera.eye[2], 0);
    // With worldeyeB3 close to 0x7FFF, k = 25 puts the eye 384 short of the target. The distance
    // moves in steps of 16, so one step of tolerance is allowed.
    EXPECT_NEAR(camera.eye[1], 100000 - (int32_t)(((int64_t)k * worldeyeB3 >> 15) << 4), 16);
    EXPECT_LT(camera.eye[1], 100000);
}

} // namespace

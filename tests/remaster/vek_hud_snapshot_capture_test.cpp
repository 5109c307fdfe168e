/*
 * Checks what the HUD capture writes into the snapshot's hud and cockpit sections, starting with
 * the two text copiers it uses. A test sets the game's globals (pstate, crafts, camera, the radar
 * counts) and, where the panel would have drawn something, calls a recorder such as
 * VekHudSnapshot_RecordRadarBlip. It then runs a tick and reads the returned snapshot. The order
 * matters: globals and recordings have to be in place before the tick that should show them.
 * Sections and recordings outlive a tick, so many tests run a second one to see what is carried,
 * cleared or dropped.
 */
#include "remaster/vek_snapshot_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/cockpit/msg.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/create.h"
#include "game/flight/pai.h"
#include "game/flight/vek_flight_text.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_recovered_data.h"
#include "remaster/support/capture_world.h"
#include "services/vek_snapshot.h"

namespace {

// A pilot view's definition as its 36 bytes.
uint8_t* viewdef(int32_t view) { return reinterpret_cast<uint8_t*>(&panelviewdefs[view]); }

// Starts a two-byte escape in the cockpit's texts; the byte after it is a colour. The cast is
// needed because 254 does not fit a signed char, and comparisons with text bytes have to be made
// as char too.
const char kEsc = (char)254;

// The capture reads and writes global game state, so the reset runs on both sides of a test:
// before it, so that nothing left by another test is seen, and after it, so that this test's
// crafts, counts and recordings do not reach the next one.
class HudCapture : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { CaptureWorld_ResetHud(); }
    // One tick with the HUD capture as its only capture function. Tests that need to write into
    // the section first pass their own function to CaptureWorld_Tick instead.
    const VekSnapshot* tick() { return CaptureWorld_Tick(VekSnapshotCapture_Hud); }
};

// The size counts the terminator, so at most size - 1 characters arrive: size 3 turns "abc" into
// "ab", and size 1 leaves only the NUL. A null text gives an empty string.
TEST(HudText, CopyTextCutsToTheBuffer)
{
    const struct {
        size_t size;
        const char* text;
        const char* expected;
    } cases[] = {{1, "abc", ""}, {2, "abc", "a"}, {4, "abc", "abc"}, {3, "abc", "ab"}, {8, nullptr, ""}};
    // The buffer starts as all 'x', which makes both mistakes visible: a byte written past the
    // size replaces the 'x' at buffer[c.size], and a tail that was not cleared still holds one.
    // The largest size is 8, so that guard byte lies inside the 16.
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        VekHudSnapshot_CopyText(buffer, c.size, c.text);
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "nothing past the buffer";
        for (size_t i = std::strlen(c.expected); i < c.size; ++i) EXPECT_EQ(buffer[i], '\0') << "the rest is cleared: " << i;
    }
    // With size 0 there is no room even for a terminator, so the single byte has to stay as it
    // was.
    char untouched = 'x';
    VekHudSnapshot_CopyText(&untouched, 0, "abc");
    EXPECT_EQ(untouched, 'x');
}

// An escape and its colour byte are copied together or not at all, since a lone 254 at the end
// would take the terminator for its colour. With size 32 there is room for 31 bytes: an escape at
// byte 29 fills bytes 29 and 30 with the NUL at 31, while one at byte 30 would need byte 31 too,
// so the text ends at 30 bytes.
TEST(HudText, FestringCopyKeepsWholeEscapes)
{
    const std::string esc = std::string(1, kEsc);
    const struct {
        const char* name;
        size_t size;
        std::string text, expected;
    } cases[] = {
        {"size 1", 1, "ab", ""},
        {"size 2", 2, "ab", "a"},
        {"size 2, escape first", 2, esc + "\x05" + "a", ""},
        {"size 3, escape fits", 3, esc + "\x05" + "a", esc + "\x05"},
        {"escape then NUL ends", 8, "a" + esc, "a"},
        {"escapes kept", 16, "x" + esc + "\x46" + "y", "x" + esc + "\x46" + "y"},
        {"31 plain bytes", 32, std::string(40, 'n'), std::string(31, 'n')},
        {"escape at byte 29 fits", 32, std::string(29, 'n') + esc + "\x07" + "zz", std::string(29, 'n') + esc + "\x07"},
        {"escape at byte 30 ends", 32, std::string(30, 'n') + esc + "\x07" + "zz", std::string(30, 'n')},
    };
    // The same guard as for the plain copy, in a 48-byte buffer so that index 32 still exists for
    // the largest size. The tail check starts at the expected length, so a half-copied escape
    // shows as a byte that is not zero.
    for (const auto& c : cases) {
        char buffer[48];
        std::memset(buffer, 'x', sizeof(buffer));
        VekHudSnapshot_CopyFestringText(buffer, c.size, c.text.c_str());
        EXPECT_EQ(std::string(buffer), c.expected) << c.name;
        EXPECT_EQ(buffer[c.size], 'x') << c.name;
        for (size_t i = c.expected.size(); i < c.size; ++i) EXPECT_EQ(buffer[i], '\0') << c.name << ": " << i;
    }
    char untouched = 'x';
    VekHudSnapshot_CopyFestringText(&untouched, 0, "abc");
    EXPECT_EQ(untouched, 'x');
}

// The colour byte behind each escape goes through the remap table, while the letters stay as they
// are. Entry 70 is changed to 12, so the group's escape must come out as 0x0c; the type's escape
// takes whatever entry 69 holds.
TEST_F(HudCapture, TargetNameRemapsEscapeColours)
{
    CaptureWorld_PlaceObject(3, 0, 20, 0, 0, 0, &crafts[3]);
    pstate.target = 3;
    uint8_t table[256];
    // Copied from the real table first, so that the entries not changed here keep their usual
    // values and the expectation for entry 69 can be read from the same copy.
    std::memcpy(table, color_remap_table, sizeof table);
    table[70] = 12;
    table[63] = 99;
    VekSnapshotCapture_SetTextColorRemapTableForTest(table);
    // The cockpit builds the name: type colour 69 and group colour 70 for side 2.
    objects[3].side = 2;
    // Two bytes, the letter and its NUL, so the name reads as just "A" whatever longer name was in
    // the record; the flight group's name below is cut in the same way.
    std::memcpy(spec_data[crafts[3].spec].rsv_0, "A", 2);
    const uint8_t group = objects[3].flight_group;
    std::memcpy(fg_array[group].name, "B", 2);
    fg_array[group].craft_per_wave = 1;
    const std::string esc(1, kEsc);
    const VekSnapshot* s = tick();
    EXPECT_EQ(std::string(s->hud.target_name), esc + (char)table[69] + "A: " + esc + "\x0c" + "B");
    EXPECT_EQ(s->hud.target, 3);
    // The override ends here. The checks that follow look only for an empty name, the ": "
    // separator and the last letter, so they do not depend on the colours.
    VekSnapshotCapture_SetTextColorRemapTableForTest(nullptr);
    // No name for an explosion or a craft without a record; statics are named.
    objects[3].genus = 13;
    EXPECT_STREQ(tick()->hud.target_name, "");
    // The genus goes back to 0 first, so that the missing craft record alone has to be what
    // empties the name.
    objects[3].genus = 0;
    objects[3].companion = nullptr;
    EXPECT_STREQ(tick()->hud.target_name, "");
    staticobjects[2].species = 72;
    staticobjects[2].flight_group = group;
    // A static object is targeted by its index added to VEK_HANDLE_STATIC. This one was put in the
    // same flight group as the craft, which is why its name must end in the same 'B'.
    pstate.target = VEK_HANDLE_STATIC + 2;
    const std::string static_name = tick()->hud.target_name;
    EXPECT_NE(static_name.find(": "), std::string::npos) << "statics are named";
    EXPECT_EQ(static_name.back(), 'B');
    pstate.target = 0xFFFF;
    EXPECT_STREQ(tick()->hud.target_name, "");
}

// Each side has 48 places, 0 to 47. A recording at 47 is kept and one at 48 is dropped; the list
// sizes are held to 48, so 49 and 500 both read as 48.
TEST_F(HudCapture, RadarBlipsAndCounts)
{
    VekHudSnapshot_RecordRadarBlip(0, 47, 9, -3, 4);
    VekHudSnapshot_RecordRadarBlip(1, 0, 7, 5, -6);
    // One past the last place. Its colour 1 is used by no other recording here, so the search at
    // the end of the test can tell whether it landed in a slot after all.
    VekHudSnapshot_RecordRadarBlip(0, 48, 1, 1, 1);
    VekHudSnapshot_RecordRadarBracket(1, 10, 11);
    const struct {
        uint16_t left, right;
        uint16_t left_count, right_count;
    } cases[] = {{0, 0, 0, 0}, {47, 48, 47, 48}, {49, 500, 48, 48}};
    for (const auto& c : cases) {
        newleftlistsize = c.left;
        newrightlistsize = c.right;
        const VekSnapshotHud& h = tick()->hud;
        EXPECT_EQ(h.left_count, c.left_count);
        EXPECT_EQ(h.right_count, c.right_count);
    }
    // The list sizes are still 49 and 500 from the last row, so blip 47 is within both counts, and
    // the flag has to be on for the recorded bracket to be written. It was recorded for side 1 and
    // reads back as side 0.
    bracketflag = 1;
    const VekSnapshotHud& h = tick()->hud;
    EXPECT_EQ(h.left_radar[47].colour, 9);
    EXPECT_EQ(h.left_radar[47].x, -3);
    EXPECT_EQ(h.left_radar[47].side, 0);
    EXPECT_EQ(h.right_radar[0].y, -6);
    EXPECT_EQ(h.right_radar[0].side, 1);
    EXPECT_EQ(h.bracket_on, 1);
    EXPECT_EQ(h.bracket_side, 0) << "stored inverted";
    EXPECT_EQ(h.bracket_x, 10);
    EXPECT_EQ(h.bracket_y, 11);
    const VekHudRecorders* r = VekHudSnapshot_Recorders();
    for (int32_t i = 0; i < VEK_HUD_RADAR_BLIPS; ++i) EXPECT_NE(r->blips[0][i].colour, 1) << "index 48 ignored";
    bracketflag = 0;
}

// Only the blips the counts name are written: the places behind them, and the bracket
// while it is off, read as zero whatever was recorded there, so that the same world
// gives the same section however it was reached.
TEST_F(HudCapture, BlipsPastTheCountsAndAnOffBracketAreCleared)
{
    // Fills every place on both sides with values that name their slot. For i = 5 the left blip is
    // colour 15 at (6, -5) and the right one colour 65 at (-5, 6), so a swapped side, axis or
    // index shows.
    for (int32_t i = 0; i < VEK_HUD_RADAR_BLIPS; ++i) {
        VekHudSnapshot_RecordRadarBlip(0, (uint16_t)i, (uint8_t)(10 + i), (int16_t)(i + 1), (int16_t)-i);
        VekHudSnapshot_RecordRadarBlip(1, (uint16_t)i, (uint8_t)(60 + i), (int16_t)-i, (int16_t)(i + 1));
    }
    VekHudSnapshot_RecordRadarBracket(0, 7, 8);
    const struct {
        uint16_t left, right;
        uint8_t bracket;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {5, 47, 0}, {47, 1, 1}, {48, 48, 0}};
    // Nothing is recorded again between the rows. With 5 on the left, blips 0 to 4 must read back
    // and the rest be zero; when the next row asks for 47, the blips hidden before must return.
    // The clearing therefore has to happen in the snapshot and not in the recordings.
    for (const auto& c : cases) {
        newleftlistsize = c.left;
        newrightlistsize = c.right;
        bracketflag = c.bracket;
        const VekSnapshotHud& h = tick()->hud;
        for (int32_t i = 0; i < VEK_SNAPSHOT_RADAR_BLIPS; ++i) {
            const bool left = i < c.left, right = i < c.right;
            EXPECT_EQ((std::vector<int>{h.left_radar[i].colour, h.left_radar[i].side, h.left_radar[i].x, h.left_radar[i].y}),
                      left ? (std::vector<int>{10 + i, 0, i + 1, -i}) : (std::vector<int>{0, 0, 0, 0}))
                << c.left << " left, blip " << i;
            EXPECT_EQ((std::vector<int>{h.right_radar[i].colour, h.right_radar[i].side, h.right_radar[i].x, h.right_radar[i].y}),
                      right ? (std::vector<int>{60 + i, 1, -i, i + 1}) : (std::vector<int>{0, 0, 0, 0}))
                << c.right << " right, blip " << i;
        }
        EXPECT_EQ((std::vector<int>{h.bracket_on, h.bracket_side, h.bracket_x, h.bracket_y}),
                  c.bracket ? (std::vector<int>{1, 1, 7, 8}) : (std::vector<int>{0, 0, 0, 0}))
            << (int)c.bracket;
    }
    newleftlistsize = newrightlistsize = 0;
    bracketflag = 0;
}

// The target block and the target display's subsystem point are written for a valid
// target only; without one they read zero, not what the last target left there.
TEST_F(HudCapture, TheTargetBlockIsEmptyWithoutAValidTarget)
{
    CaptureWorld_PlaceObject(4, 0, 20, 0, 0, 0, &crafts[4]);
    VekSpec& spec = spec_data[crafts[4].spec];
    spec.extents[0] = 30, spec.extents[1] = 60, spec.extents[2] = 90;
    spec.scale_shift = 1;
    pstate.target = 4;
    pstate.target_display = 1;
    // The subsystem recorder takes its point from these three globals, so they are set before the
    // call; the offset must come out as 5, -6, 7.
    rotatedx = 5, rotatedy = -6, rotatedz = 7;
    VekHudSnapshot_RecordPipSubsystem(4);
    const VekSnapshotHud& h = tick()->hud;
    EXPECT_EQ((std::vector<int>{h.target_valid, h.target_size, h.aim_size}), (std::vector<int>{1, 120, 120}));
    EXPECT_EQ((std::vector<int>{h.pip_subsystem_valid, h.pip_subsystem_offset[0], h.pip_subsystem_offset[1],
                                h.pip_subsystem_offset[2]}),
              (std::vector<int>{1, 5, -6, 7}));
    // Two ways to lose the block: no target with the display still on, then target 4 again with
    // the display off. Both must leave zeros, although the subsystem recording for target 4 was
    // never withdrawn.
    for (uint16_t none : {(uint16_t)0xFFFF, (uint16_t)4}) {
        pstate.target = none;
        pstate.target_display = none == 4 ? 0 : 1;  // no target, or the display off
        const VekSnapshotHud& e = tick()->hud;
        EXPECT_EQ((std::vector<int>{e.target_valid, e.target_size, e.aim_size, e.aim_offset[0], e.aim_offset[1],
                                    e.aim_offset[2]}),
                  (std::vector<int>{0, 0, 0, 0, 0, 0}))
            << none;
        EXPECT_EQ((std::vector<int>{e.pip_subsystem_valid, e.pip_subsystem_offset[0], e.pip_subsystem_offset[1],
                                    e.pip_subsystem_offset[2]}),
                  (std::vector<int>{0, 0, 0, 0}))
            << none;
    }
    // The loop ended with target 4 and the display off, so the status does not follow the rest of
    // the block: it needs only an object as the target.
    EXPECT_EQ(tick()->hud.target_status, panel_getcraftstatus(4)) << "an object target keeps its status";
    pstate.target = 0xFFFF;
    EXPECT_EQ(tick()->hud.target_status, 0);
    pstate.target_display = 0;
}

// Recordings carry the mission load generation they were made under. Ticks of the same mission
// keep using them; once the generation advances they count as absent, until something is recorded
// again.
TEST_F(HudCapture, RecordersBelongToOneMission)
{
    pstate.target = 5;
    CaptureWorld_PlaceObject(5, 0, 20, 0, 0, 0, &crafts[5]);
    worldlocx = 100;
    camera.eye[0] = 40;
    VekHudSnapshot_RecordPipCamera(5);
    VekHudSnapshot_RecordRadarBlip(0, 3, 9, 1, 2);
    newleftlistsize = 4;
    const VekSnapshot* s = tick();
    EXPECT_EQ(s->cockpit.pip_valid, 1);
    EXPECT_EQ(s->cockpit.pip_target, 5);
    // The eye is stored relative to the world position: 100 - 40 = 60.
    EXPECT_EQ(s->cockpit.pip_eye_offset[0], 60);
    EXPECT_EQ(s->hud.left_radar[3].colour, 9);
    // Without a fresh recording the same mission keeps the values...
    EXPECT_EQ(tick()->cockpit.pip_valid, 1);
    // ...a new mission does not, even with the same target slot.
    VekRecoveredData_AdvanceMissionLoadGeneration();
    s = tick();
    EXPECT_EQ(s->cockpit.pip_valid, 0);
    EXPECT_EQ(s->cockpit.pip_target, 0xFFFF);
    EXPECT_EQ(s->cockpit.pip_component, 255);
    // The left list size is still 4, so blip 3 is within the count. Its zero comes from the
    // recording being dropped with the old mission, not from the clearing of places past the
    // count.
    EXPECT_EQ(s->hud.left_radar[3].colour, 0);
    VekHudSnapshot_RecordPipCamera(5);
    EXPECT_EQ(tick()->cockpit.pip_valid, 1);
    newleftlistsize = 0;
}

// An event is written on the tick where the lock goes from off to on with a target present.
// Holding the lock gives no second event, and the event is not carried into the next tick.
TEST_F(HudCapture, OneLockEventOnTheRisingEdge)
{
    CaptureWorld_PlaceObject(6, 0, 20, 7, 8, 9, &crafts[6]);
    pstate.target = 6;
    pstate.lock_state = 4;
    const struct {
        uint8_t lock;
        uint16_t target;
        uint16_t events;
    } ticks[] = {{0, 6, 0}, {1, 6, 1}, {1, 6, 0}, {0, 6, 0}, {1, 0xFFFF, 0}, {0, 6, 0}, {1, 6, 1}};
    int32_t n = 0;
    // The fifth tick raises the lock with no target and gets no event. The lock then has to drop,
    // as it does in the sixth, before the seventh can report one for target 6.
    for (const auto& t : ticks) {
        lockflag = t.lock;
        pstate.target = t.target;
        const VekSnapshot* s = tick();
        EXPECT_EQ(s->counts[VEK_SNAPSHOT_EVENTS], t.events) << "tick " << n;
        if (t.events) {
            const VekSnapshotEvent& e = s->events[0];
            EXPECT_EQ(e.kind, 2);
            // Object slot 6 with 0x100 added, while data[4] holds the plain slot. The coordinates
            // are those the object was placed at, 7, 8 and 9, and data[5] is the lock state.
            EXPECT_EQ(e.data[0], 0x106);
            EXPECT_EQ(e.data[1], 7);
            EXPECT_EQ(e.data[3], 9);
            EXPECT_EQ(e.data[4], 6);
            EXPECT_EQ(e.data[5], 4);
        }
        ++n;
    }
}

// The two sections treat a missing source differently. Without a craft record the hud keeps its
// last throttle, but a view with no definition empties the cockpit's word instead of leaving the
// old one.
TEST_F(HudCapture, HudCarriedCockpitCleared)
{
    pstate.craft = &crafts[0];
    crafts[0].throttle = 1234;
    camera.view = 3;
    // The word is read from bytes 18 and 19 of the definition, low byte first: 0x34 and 0x12 make
    // 0x1234.
    viewdef(3)[18] = 0x34;
    viewdef(3)[19] = 0x12;
    const VekSnapshot* s = tick();
    EXPECT_EQ(s->hud.throttle, 1234);
    EXPECT_EQ(s->cockpit.view_word, 0x1234);
    // Next tick: no craft record and a view past the definitions.
    pstate.craft = nullptr;
    camera.view = 30;
    s = tick();
    EXPECT_EQ(s->hud.throttle, 1234) << "carried";
    EXPECT_EQ(s->hud.launcher_count, 0);
    EXPECT_EQ(s->cockpit.view_word, 0) << "cleared";
    EXPECT_EQ(s->cockpit.view, 30);
}

// The letter sits in instrument 30's first display value. In these rows it is 'N' wherever bit 8
// of the mode is set, and the radius is 44 only where bit 0 is set as well: 257, 273 and 511, but
// not 258.
TEST_F(HudCapture, ClockEntryLetterByMode)
{
    const struct {
        uint16_t mode;
        uint8_t letter;
        uint16_t radius;
    } cases[] = {{19, 'M', 18}, {257, 'N', 44}, {273, 'N', 44}, {511, 'N', 44}, {258, 'N', 18}};
    date.minutes = 7;
    date.seconds = 5;
    for (const auto& c : cases) {
        flightResolution = c.mode;
        const VekSnapshotHud& h = tick()->hud;
        EXPECT_EQ(h.instruments[30].display_a, c.letter) << c.mode;
        EXPECT_EQ(h.radar_radius, c.radius) << c.mode;
        EXPECT_STREQ(h.clock, " 7:05");
    }
    // Training switches the clock from the mission's date to the time left. Minutes are padded
    // with a space and seconds with a zero, so 7 and 5 gave " 7:05".
    mission.training = 1;
    timeleft.minutes = 12;
    timeleft.seconds = 59;
    EXPECT_STREQ(tick()->hud.clock, "12:59");
}

// The definition's first byte can send a view to another definition. Bit 7 alone gives its number
// in the low bits: 0x85 is 5 and 0x91 is 17. From 192 up the rest counts from 0xC0 and is marked
// double: 0xC5 is 5 again, while 0xFF would be 63, past the views, so nothing is taken. View 18
// notes the redirect but keeps its own definition.
TEST_F(HudCapture, PanelDefinitionRedirects)
{
    // Marks each definition with its own number plus one, so view_word tells which one was used
    // and 0 can stand for none. Only views 5, 17 and 18 get a picture, which shows whose picture
    // was looked up.
    for (int32_t v = 0; v < VEK_PANEL_VIEWS; ++v) viewdef(v)[18] = (uint8_t)(v + 1);
    panelviewptrs[5].picture = (const uint8_t*)"p";
    panelviewptrs[17].picture = (const uint8_t*)"p";
    panelviewptrs[18].picture = (const uint8_t*)"p";
    const struct {
        const char* name;
        uint8_t view, first;
        uint8_t word;  // the chosen definition + 1; 0 nothing taken
        uint8_t picture, view17, redirect, twice;
    } cases[] = {
        {"own definition", 4, 1, 5, 0, 0, 0, 0},
        {"bit 7", 4, 0x85, 6, 1, 0, 1, 0},
        {"bit 7 to 17", 4, 0x91, 18, 1, 1, 1, 0},
        {"192 and up", 4, 0xC5, 6, 1, 0, 1, 1},
        {"192 past the views", 4, 0xFF, 0, 0, 0, 0, 0},
        {"view 18 keeps its own", 18, 0x85, 19, 1, 0, 1, 0},
        {"view 17", 17, 1, 18, 1, 1, 0, 0},
        {"view 28", 28, 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // View 28 has no definition, so writing its first byte would land outside the array. The
        // byte is set back to 0 after the row, because several rows share view 4.
        if (c.view < VEK_PANEL_VIEWS) viewdef(c.view)[0] = c.first;
        camera.view = c.view;
        const VekSnapshotCockpit& k = tick()->cockpit;
        EXPECT_EQ(k.view, c.view) << c.name;
        EXPECT_EQ(k.view_word, c.word) << c.name;
        EXPECT_EQ(k.has_picture, c.picture) << c.name;
        EXPECT_EQ(k.view_17, c.view17) << c.name;
        EXPECT_EQ(k.redirect, c.redirect) << c.name;
        EXPECT_EQ(k.double_redirect, c.twice) << c.name;
        if (c.view < VEK_PANEL_VIEWS) viewdef(c.view)[0] = 0;
    }
    // The player's own cockpit uses definition 0.
    CaptureWorld_PlaceObject(0, 0, 20, 0, 0, 0, &crafts[0]);
    pstate.object = &objects[0];
    camera.view = 0;
    const VekSnapshotCockpit& k = tick()->cockpit;
    EXPECT_EQ(k.cockpit_view, 1);
    EXPECT_EQ(k.view_word, 1);
    objects[0].species = 5;
    EXPECT_EQ(tick()->cockpit.cockpit_view, 0);
}

// The cockpit kind depends on the craft's spec and on the resolution. In mode 19 specs 4 and 5
// fall to 0 and spec 8 shares kind 2 with spec 7, while 7, 11 and 15 have the same kind in both
// modes.
TEST_F(HudCapture, CockpitKindByCraftType)
{
    const struct {
        uint8_t spec;
        uint8_t kind_hires, kind_low;
    } cases[] = {{4, 4, 0}, {5, 5, 0}, {7, 2, 2}, {8, 3, 2}, {11, 6, 6}, {15, 1, 1}, {0, 0, 0}, {6, 0, 0}};
    pstate.craft = &crafts[0];
    for (const auto& c : cases) {
        crafts[0].spec = c.spec;
        flightResolution = 257;
        EXPECT_EQ(tick()->cockpit.cockpit_kind, c.kind_hires) << (int)c.spec;
        flightResolution = 19;
        EXPECT_EQ(tick()->cockpit.cockpit_kind, c.kind_low) << (int)c.spec;
    }
}

// The panel's texts as it writes them into the section being built while it draws its
// view (the targeting computer's and the threat display's), then the capture.
void capture_with_panel_texts(void)
{
    // The texts go into the section before the capture runs, as they do when the panel draws. The
    // capture at the end then decides by the view which of them stay; in the other order it would
    // have nothing to clear.
    VekSnapshotHud* h = VekSnapshotBuilder_HudMut();
    VekHudSnapshot_CopyText(h->command_object_text, sizeof h->command_object_text, "component");
    VekHudSnapshot_CopyText(h->command_text, sizeof h->command_text, "cargo");
    char* const threat[] = {h->threat_text_1, h->threat_text_2, h->threat_text_3, h->threat_text_4,
                            h->threat_text_5, h->threat_text_6, h->threat_text_7, h->threat_text_8};
    // Listed beside the pointers because sizeof on a char* would give the size of the pointer and
    // not of the field.
    const size_t sizes[] = {sizeof h->threat_text_1, sizeof h->threat_text_2, sizeof h->threat_text_3,
                            sizeof h->threat_text_4, sizeof h->threat_text_5, sizeof h->threat_text_6,
                            sizeof h->threat_text_7, sizeof h->threat_text_8};
    for (int32_t i = 0; i < 8; ++i) VekHudSnapshot_CopyText(threat[i], sizes[i], "threat");
    VekSnapshotCapture_Hud();
}

// Whether every byte of the targeting computer's texts, and of the threat display's,
// is zero.
bool command_texts_empty(const VekSnapshotHud& h)
{
    // Every byte is looked at, not only the first, so text left behind an early NUL counts as not
    // empty.
    const char* const texts[] = {h.command_object_text, h.command_text};
    const size_t sizes[] = {sizeof h.command_object_text, sizeof h.command_text};
    for (int32_t i = 0; i < 2; ++i)
        for (size_t b = 0; b < sizes[i]; ++b)
            if (texts[i][b]) return false;
    return true;
}
bool threat_texts_empty(const VekSnapshotHud& h)
{
    const char* const texts[] = {h.threat_text_1, h.threat_text_2, h.threat_text_3, h.threat_text_4,
                                 h.threat_text_5, h.threat_text_6, h.threat_text_7, h.threat_text_8};
    const size_t sizes[] = {sizeof h.threat_text_1, sizeof h.threat_text_2, sizeof h.threat_text_3,
                            sizeof h.threat_text_4, sizeof h.threat_text_5, sizeof h.threat_text_6,
                            sizeof h.threat_text_7, sizeof h.threat_text_8};
    for (int32_t i = 0; i < 8; ++i)
        for (size_t b = 0; b < sizes[i]; ++b)
            if (texts[i][b]) return false;
    return true;
}

// The panel's texts are in the record while their display is on screen: the targeting
// computer's in the forward view (0), the threat display's in view 20. In any other
// view, and once the view has moved on (the section is carried from tick to tick), they
// read as nothing, so a flight that passed through a view records what one that never
// did records.
TEST_F(HudCapture, ThePanelsTextsAreRecordedOnlyInTheirOwnView)
{
    const struct {
        uint8_t view;
        bool command, threat;  // shown
    } cases[] = {{0, true, false}, {20, false, true}, {1, false, false}, {19, false, false}, {21, false, false},
                 {18, false, false}};
    // Both groups of texts are written in every view, so an empty one can only have been cleared
    // by the capture. Views 19 and 21 make sure that 20 is matched exactly and not as part of a
    // range.
    for (const auto& c : cases) {
        camera.view = c.view;
        const VekSnapshotHud& h = CaptureWorld_Tick(capture_with_panel_texts)->hud;
        EXPECT_EQ(!command_texts_empty(h), c.command) << "view " << (int)c.view;
        EXPECT_EQ(!threat_texts_empty(h), c.threat) << "view " << (int)c.view;
        EXPECT_STREQ(h.command_text, c.command ? "cargo" : "");
        EXPECT_STREQ(h.threat_text_8, c.threat ? "threat" : "");
    }
    // Written in view 20, then carried into the forward view and back: gone, and not
    // brought back by the capture (the panel draws them again when the view returns).
    camera.view = 20;
    EXPECT_FALSE(threat_texts_empty(CaptureWorld_Tick(capture_with_panel_texts)->hud));
    camera.view = 0;
    EXPECT_TRUE(threat_texts_empty(tick()->hud));
    camera.view = 20;
    EXPECT_TRUE(threat_texts_empty(tick()->hud));
    EXPECT_TRUE(command_texts_empty(tick()->hud));
    camera.view = 0;
}

TEST_F(HudCapture, MessageLineLimits)
{
    msgLineTop = 456, msgLineBottom = 480, msgLineRight = 596;
    const VekSnapshotHud& h = tick()->hud;
    EXPECT_EQ(h.message_line_top, 456);
    EXPECT_EQ(h.message_line_bottom, 480);
    EXPECT_EQ(h.message_line_right, 596);
    EXPECT_EQ(h.message_present, 0) << "the line is empty";
    msgLineTop = 190, msgLineBottom = 200, msgLineRight = 298;
}

// The message on the line is the queue's first record: its kind, the side after it and
// its whole text; with the line empty the message's fields are cleared, so an empty
// line reads the same whatever was shown on it before.
TEST_F(HudCapture, TheMessageOnTheLineIsTheQueuesFirstRecord)
{
    VekRadioMessage& r = messagequeue[0];
    std::memset(&r, 0, sizeof r);
    r.number = 17;
    r.kind = 3;
    r.side = 0x0205;
    r.voice = 9;
    // Fills the text to its last byte without a zero anywhere: 2 first, then 'B' at 1, 'Z' at 25
    // and 'A' at 26. A copy that stopped at a terminator or kept the last place for one would fail
    // the comparison.
    for (int32_t i = 0; i < MSG_TEXT_BYTES; ++i) r.text[i] = (char)(i == 0 ? 2 : 'A' + i % 26);
    const VekSnapshotHud& h = tick()->hud;
    EXPECT_EQ(h.message_present, 1);
    EXPECT_EQ(h.message_kind, 3);
    EXPECT_EQ(h.message_word, 0x0205);
    EXPECT_EQ(std::memcmp(h.message_text, r.text, sizeof(h.message_text)), 0);
    EXPECT_EQ(h.message_end, 0);
    // The number alone marks the line as empty. Kind, side and text are still in the record, so
    // the zeros below have to come from the capture, and restoring the number is enough to bring
    // the message back.
    r.number = MSG_NONE;
    const VekSnapshotHud& later = tick()->hud;
    EXPECT_EQ(later.message_present, 0);
    EXPECT_EQ(later.message_kind, 0);
    EXPECT_EQ(later.message_word, 0);
    EXPECT_EQ(later.message_end, 0);
    for (int32_t i = 0; i < (int32_t)sizeof(later.message_text); ++i) EXPECT_EQ(later.message_text[i], 0) << i;
    // Shown again, the message is back whole.
    r.number = 17;
    EXPECT_EQ(std::memcmp(tick()->hud.message_text, r.text, sizeof(h.message_text)), 0);
    r.number = MSG_NONE;
}

} // namespace

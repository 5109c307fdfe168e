// The map room: the buttons each scene creates and their exits, the mode cycle by
// mission officer in scenes 133 and 134, play, stop and rewind on the briefing state,
// the help line's 12 frames, the talk panel's list (first condition pair, the report
// after a flight) and the training sheet's lines.
#include "game/frontend/map.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/player.h"
#include "game/frontend/shellext.h"
#include "game/frontend/talk.h"
#include "game/frontend/textext.h"
#include "game/frontend/support/film_rig.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/xactor.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xinpattr.h"
#include "ravik/xinput.h"
#include "ravik/xmem.h"
#include "ravik/xpal.h"
#include "ravik/xres.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An entry that is not overridden holds its own number as text, so a line such as "t128" shows
// which entry was used. The overridden ones carry the format marks that the code under test fills
// in; 143 is a plain word.
std::vector<uint8_t> texts(void)
{
    std::vector<std::string> t;
    for (int i = 0; i < 267; i++) t.push_back("t" + std::to_string(i));
    t[123] = " level %d";
    t[124] = "score %d";
    t[125] = "gates %d";
    t[126] = "targets %d";
    t[127] = "bonus %d";
    t[143] = "Report";
    t[153] = "Mention %s";
    return RxaBuilder().add("TEXT", "vektext0", TextResource({t, {"c"}, {"s0"}})).build();
}

using Rgb = std::array<int16_t, 3>;

Rgb entry(RavikPalette* p, int16_t i)
{
    Rgb c{-1, -1, -1};
    xpal_Get_Palette_Index_RGB(p, &c[0], &c[1], &c[2], i);
    return c;
}

// A palette resource over first..last in one 6-bit colour (stored as 8-bit values).
std::vector<uint8_t> pltt(uint8_t first, uint8_t last, Rgb c)
{
    // The layout is first index, last index, three bytes per entry, then one closing zero.
    // pltt(40, 47, c) is 2 + 8 * 3 + 1 = 27 bytes, and a value of 50 is stored as 200.
    std::vector<uint8_t> p = {first, last};
    for (int i = first; i <= last; i++)
        for (int16_t v : c) p.push_back(uint8_t(v << 2));
    p.push_back(0);
    return p;
}

// The fade's colour after a step taking `from` towards `to` by f/256.
Rgb mix(Rgb from, Rgb to, int f)
{
    // The division truncates towards zero, so a fraction is lost on the side of from. Grey 6
    // towards 1 at f = 128 gives 6 + (-640 / 256) = 4, and 6 towards 50 gives 28.
    Rgb out;
    for (int k = 0; k < 3; k++) out[k] = int16_t(from[k] + (to[k] - from[k]) * f / 256);
    return out;
}

// Pilot, campaign, talk, map and mission data are global, so they are reset both before and after
// each test and nothing passes from one test to the next.
class MapRoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        VekPilot_Reset();
        VekCampaign_Reset();
        talk_Reset();
        map_Reset();
        memset(&mission, 0, sizeof mission);
        shellext_Default_Preferences();
        options_gbl.word[VEK_OPT_VOICE_ON] = 0;
        film.data("resource/vektext0.rxa", texts());
        textext_Reset();
        textext_Open_Text_Ext();
        player_Init_Display_Map();
        xerror_Clear_Ravik_Exit();
    }
    void TearDown() override
    {
        map_Reset();
        talk_Reset();
        player_Free_Display_Map();
        textext_Close_Text_Ext();
        textext_Reset();
        VekPilot_Reset();
        VekCampaign_Reset();
        memset(&mission, 0, sizeof mission);
        shellext_Default_Preferences();
        xerror_Clear_Ravik_Exit();
    }
    void question(int16_t slot, const std::string& text)
    {
        // A slot owns its handle and 0 marks an empty one, so the old text is freed before it is
        // replaced. The size includes the closing zero. Fill the slots before map_Set_Scene_Modes,
        // which builds the question list from them.
        if (brief.question[slot]) xmemhdl_Free_Handle(brief.question[slot]);
        brief.question[slot] = xmemhdl_Data_To_Handle(text.c_str(), (uint32_t)text.size() + 1);
    }
    FilmRig film;
};

// Buttons come out in table order, not by number: buttons 3 and 4 follow 5. Button 3 changes the
// mode, so scene 134 leaves it out when officer 1 or 2 leaves just one mode to choose.
TEST(MapTables, ScenesCreateTheirButtonsWithTheTableRectangles)
{
    const struct {
        int16_t scene, officer;
        std::vector<int16_t> buttons;
    } cases[] = {
        {123, 0, {5}},          {181, 0, {0, 1, 2, 5}},       {133, 1, {0, 1, 2, 5, 3, 4}},
        {134, 0, {0, 1, 2, 5, 3, 4}}, {134, 1, {0, 1, 2, 5, 4}}, {134, 2, {0, 1, 2, 5, 4}},
        {135, 0, {0, 1, 2, 5}}, {137, 0, {0, 1, 2, 5}},       {180, 0, {}},
    };
    for (const auto& c : cases) {
        MapButtonSpec spec[MAP_BUTTONS];
        int16_t n = map_Scene_Buttons(c.scene, c.officer, spec);
        std::vector<int16_t> got;
        for (int16_t i = 0; i < n; i++) got.push_back(spec[i].button);
        EXPECT_EQ(got, c.buttons) << c.scene << " officer " << c.officer;
    }
    // The table is (top, left, bottom, right).
    MapButtonSpec spec[MAP_BUTTONS];
    ASSERT_EQ(map_Scene_Buttons(181, 0, spec), 4);
    EXPECT_EQ(spec[2].left, 169);
    EXPECT_EQ(spec[2].top, 175);
    EXPECT_EQ(spec[2].right, 202);
    EXPECT_EQ(spec[2].bottom, 196);
    // The index is the position in the result, not the button number: scene 123 has button 5
    // alone, at index 0, and in scene 133 index 4 is button 3 and index 5 is button 4.
    ASSERT_EQ(map_Scene_Buttons(123, 0, spec), 1);
    EXPECT_EQ(spec[0].left, 260);
    EXPECT_EQ(spec[0].top, 172);
    ASSERT_EQ(map_Scene_Buttons(133, 0, spec), 6);
    EXPECT_EQ(spec[4].left, 144) << "the mode button";
    EXPECT_EQ(spec[5].left, 225) << "the flight button";
}

// An exit of 0 means that the button does not leave the room. The lookup goes by scene and button
// alone and does not ask whether the scene creates the button: 181 answers 180 for button 4, which
// is not among its buttons.
TEST(MapTables, ButtonExitsByScene)
{
    const struct {
        int16_t scene, button, exit;
    } cases[] = {
        {181, 5, 180}, {123, 5, 122}, {133, 5, 132}, {134, 5, 132}, {135, 5, 132}, {136, 5, 132}, {137, 5, 132},
        {133, 4, 3},   {134, 4, 3},   {181, 4, 180}, {135, 4, 0},   {133, 2, 0},   {180, 5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(map_Button_Exit(c.scene, c.button), c.exit) << c.scene << "/" << c.button;
}

// Mode 0 is the map, 1 and 2 are the two speakers, with the letters i, o and p. Officer 1 drops
// mode 2 and officer 2 drops mode 1. Scene 134 has no map mode, so it starts at the first speaker
// present.
TEST_F(MapRoom, TheModeButtonCyclesPastTheAbsentSpeaker)
{
    const struct {
        int16_t scene, officer;
        std::vector<int16_t> modes;  // the start mode, then after each use of the mode button
        std::vector<char> letters;
    } cases[] = {
        {133, 0, {0, 1, 2, 0, 1}, {'i', 'o', 'p', 'i', 'o'}},
        {133, 1, {0, 1, 0, 1}, {'i', 'o', 'i', 'o'}},
        {133, 2, {0, 2, 0, 2}, {'i', 'p', 'i', 'p'}},
        {134, 0, {1, 2, 1, 2}, {'o', 'p', 'o', 'p'}},
        {134, 1, {1}, {'o'}},
        {134, 2, {2}, {'p'}},
    };
    for (const auto& c : cases) {
        // The officer goes first, since map_Set_Scene_Modes picks the start mode from it: scene
        // 134 starts at 2 for officer 2 and at 1 for the others.
        shipext_Set_Mission_Officer(c.officer);
        map_Set_Scene_Modes(c.scene);
        std::vector<int16_t> modes{map_Talk_Mode()};
        std::vector<char> letters{map_Speaker_Letter()};
        for (size_t i = 1; i < c.modes.size(); i++) {
            map_Use_Mode_Button(100);
            modes.push_back(map_Talk_Mode());
            letters.push_back(map_Speaker_Letter());
        }
        EXPECT_EQ(modes, c.modes) << c.scene << " officer " << c.officer;
        EXPECT_EQ(letters, c.letters) << c.scene << " officer " << c.officer;
    }
    // After the flight the talk panel takes the question sets of the debriefing.
    shipext_Set_Mission_Officer(0);
    map_Set_Scene_Modes(134);
    EXPECT_EQ(map_Talk_Person(), 2);
    map_Use_Mode_Button(100);
    EXPECT_EQ(map_Talk_Person(), 3);
    EXPECT_EQ(talk_voice_question, 0);
}

TEST_F(MapRoom, PlayStopAndRewindOnTheBriefing)
{
    shipext_Set_Mission_Officer(0);
    map_Set_Scene_Modes(133);
    // Buttons 0 and 1 drive playback in mode 0; in the talk modes they step through the questions
    // instead.
    ASSERT_EQ(map_Talk_Mode(), 0);
    player_Rewind_Page();
    const int16_t start = brief.page.clock;
    map_state.playing = 0;
    map_Use_Button(1, false, 10);  // play
    EXPECT_EQ(player_Is_Map_Playing(), 1);
    brief.page.clock = (int16_t)(start + 57);
    map_Use_Button(0, false, 11);  // pause: the page stays
    EXPECT_EQ(player_Is_Map_Playing(), 0);
    EXPECT_EQ(brief.page.clock, start + 57);
    map_Use_Button(0, false, 12);  // stop while paused: rewound
    EXPECT_EQ(player_Is_Map_Playing(), 0);
    EXPECT_EQ(brief.page.clock, start);
    map_Use_Button(1, false, 13);
    brief.page.clock = (int16_t)(start + 31);
    map_Use_Button(1, false, 14);  // play while playing: rewound, still playing
    EXPECT_EQ(player_Is_Map_Playing(), 1);
    EXPECT_EQ(brief.page.clock, start);
    map_Use_Button(5, false, 15);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 132);
}

TEST_F(MapRoom, TheHelpLineGoesTwelveFramesAfterThePointerLeaves)
{
    shipext_Set_Mission_Officer(0);
    map_Set_Scene_Modes(133);
    map_state.playing = 0;
    map_Touch_Button(5);
    EXPECT_EQ(map_Help_Current(), 135);
    for (int i = 0; i < 11; i++) map_Help_Frame();
    EXPECT_EQ(map_Help_Current(), 135);
    map_Help_Frame();
    EXPECT_EQ(map_Help_Current(), -1);
    const struct {
        int16_t button, text;
    } help[] = {{0, 141}, {1, 139}, {2, 140}, {3, 132}, {4, 137}, {5, 135}};
    for (const auto& h : help) {
        map_Touch_Button(h.button);
        EXPECT_EQ(map_Help_Current(), h.text) << h.button;
    }
    // One button can have several texts: button 0 gives 141 while paused, 138 while playing and
    // 129 in talk mode, and button 3 goes from 132 to 133 when the next mode changes from 1 to 2.
    map_state.playing = 1;
    map_Touch_Button(0);
    EXPECT_EQ(map_Help_Current(), 138);
    map_Use_Mode_Button(0);  // officer talk: next mode 2
    map_Touch_Button(0);
    EXPECT_EQ(map_Help_Current(), 129);
    map_Touch_Button(3);
    EXPECT_EQ(map_Help_Current(), 133);
}

TEST_F(MapRoom, TheTalkPanelTakesTheFirstPairAndAddsTheReportAfterTheFlight)
{
    shipext_Set_Mission_Officer(0);
    // The literal is split after \x01 because F is a hex digit and would be read as part of the
    // escape.
    question(0, "\x04\x01" "First\x05\x01 pair\nA1\nA2");  // first pair: status 2 (not listed)
    // The bytes \x04\x01, which kept question 0 out, stand here as a later pair and do not matter.
    // Question 2 has no pair and is listed too, so entries 0 and 1 hold questions 1 and 2.
    question(1, "\x05\x02" "Second\x04\x01\nB");            // first pair: status 5 (listed)
    question(2, "Third\n" + std::string(25, 'x'));
    map_Set_Scene_Modes(133);
    EXPECT_EQ(num_talk_questions, 2);
    EXPECT_EQ(talk_win_id[0], 1);
    EXPECT_EQ(talk_win_id[1], 2);
    EXPECT_EQ(cur_talk_question, 0);
    char line[TALK_LINE_SIZE];
    map_Get_VR_Question(line);
    EXPECT_STREQ(line, "Second");
    // Next question wraps; previous on the first wraps to the last.
    map_Use_Mode_Button(50);
    map_Use_Button(0, false, 60);
    EXPECT_EQ(cur_talk_question, 1);
    map_Use_Button(1, false, 61);
    EXPECT_EQ(cur_talk_question, 0);

    // Scene 134: question set 2 and the report as the current entry.
    question(10, "Q\nA");
    // The list is built anew: questions 1 and 2 are gone, and the report is added behind "Q" with
    // an id of its own instead of a slot number.
    map_Set_Scene_Modes(134);
    EXPECT_EQ(num_talk_questions, 2);
    EXPECT_EQ(talk_win_id[1], TALK_REPORT_ID);
    EXPECT_EQ(cur_talk_question, 1);
    EXPECT_EQ(cur_talk_paragraph, 0);
    EXPECT_EQ(num_talk_paragraphs, 2);
    map_Get_VR_Question(line);
    EXPECT_STREQ(line, "Report");
    // Next page, then back from page 0 to the last page.
    map_Use_Button(2, false, 70);
    EXPECT_EQ(cur_talk_paragraph, 1);
    map_Use_Button(2, false, 71);
    EXPECT_EQ(cur_talk_paragraph, 0);
    // The second argument asks for the step back. It also sets the page timer to TALK_NEVER, so
    // the page no longer turns by itself.
    map_Use_Button(2, true, 72);
    EXPECT_EQ(cur_talk_paragraph, 1);
    EXPECT_EQ(talk_paragraph_timer, TALK_NEVER);
}

// The arrays are indexed by button, with -1 for the ones the scene does not create. A lit button
// shows its pressed frame as its normal one: playing in scene 181, button 1 has 5 in both lists,
// and paused, button 0 has 4 in both.
TEST_F(MapRoom, ButtonIconsByModeAndState)
{
    const struct {
        int16_t scene, officer;
        int mode_presses;
        int16_t playing;
        int16_t normal[MAP_BUTTONS], pressed[MAP_BUTTONS];
    } cases[] = {
        // The briefing map: play lit while playing, stop lit while paused.
        {181, 0, 0, 1, {0, 5, 2, -1, -1, 3}, {4, 5, 6, -1, -1, 7}},
        {181, 0, 0, 0, {4, 1, 2, -1, -1, 3}, {4, 5, 6, -1, -1, 7}},
        // The combat map in map mode, then in talk mode with the next mode 2 and 0.
        {133, 0, 0, 0, {6, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}},
        {133, 0, 1, 0, {12, 1, 13, 3, 4, 5}, {15, 7, 16, 9, 10, 11}},
        {133, 0, 2, 0, {12, 1, 13, 14, 4, 5}, {15, 7, 16, 17, 10, 11}},
    };
    // In the map mode of scene 133 the pressed frame is the unlit one plus 6; the talk frames 12
    // to 14 have theirs at plus 3. Button 3 changes to 14 when the next press returns to the map.
    for (const auto& c : cases) {
        shipext_Set_Mission_Officer(c.officer);
        map_Set_Scene_Modes(c.scene);
        for (int i = 0; i < c.mode_presses; i++) map_Use_Mode_Button(10);
        map_state.playing = c.playing;
        for (int16_t b = 0; b < MAP_BUTTONS; b++) {
            EXPECT_EQ(map_Icon_Frame(b, false), c.normal[b]) << c.scene << " presses " << c.mode_presses << " b " << b;
            EXPECT_EQ(map_Icon_Frame(b, true), c.pressed[b]) << c.scene << " presses " << c.mode_presses << " b " << b;
        }
    }
}

TEST_F(MapRoom, TheBriefingButtonsAndPanelSlideInOverFiveFrames)
{
    map_Set_Scene_Modes(181);
    RavikRect r;
    xrect_Set_Rect(&r, 100, 175, 132, 196);
    RavikInput* button = xinput_Alloc_Input(nullptr, &r, 0, 0);
    ASSERT_NE(button, nullptr);
    button->id = 0;
    // Both slides use the same offsets from the resting place: 32, 18, 3, -1, 0. With a rest of
    // 175 that gives 207, 193, 178, 174, 175, one pixel past it at frame 3 and settled from frame
    // 4; the panel does the same around 11.
    const int16_t tops[] = {207, 193, 178, 174, 175, 175};
    RavikActor panel{};
    panel.id = 0;
    const int16_t panel_y[] = {43, 29, 14, 10, 11, 11};
    for (int32_t f = 0; f < 6; f++) {
        map_iuser_Map(button, f);
        EXPECT_EQ(button->frame.top, tops[f]) << f;
        EXPECT_EQ(button->frame.bottom - button->frame.top, 21) << f;
        map_user_Map_Panel(&panel, f);
        EXPECT_EQ(panel.y, panel_y[f]) << f;
    }
    map_user_Map_Panel(&panel, 40);
    EXPECT_EQ(panel.y, 11);
}

TEST_F(MapRoom, AButtonActsOnAReleaseInsideAfterAPress)
{
    shipext_Set_Mission_Officer(0);
    question(10, "Q\nA");
    map_Set_Scene_Modes(134);
    ASSERT_EQ(num_talk_paragraphs, 2);
    RavikRect r;
    // Events use coordinates measured from the button's own corner. It is 32 wide and 22 high, so
    // (5, 5) is inside and (40, 5) is past the right edge.
    xrect_Set_Rect(&r, 99, 172, 131, 194);
    RavikInput* button = xinput_Alloc_Input(nullptr, &r, 0, 0);
    ASSERT_NE(button, nullptr);
    button->id = 2;
    RavikRect frame = r, clip = r;
    // Press, drag out, let go outside: nothing.
    EXPECT_EQ(map_iupdate_Map(button, &frame, &clip, 0, 1, 0, 5, 5), 1);
    // The two arguments before the point are the states of the two mouse buttons: 1 on the press,
    // 2 while held, 3 on the release.
    EXPECT_EQ(map_iupdate_Map(button, &frame, &clip, 0, 2, 0, 40, 5), 1);
    EXPECT_EQ(map_iupdate_Map(button, &frame, &clip, 0, 3, 0, 40, 5), 1);
    EXPECT_FALSE(xinpattr_Is_Input_Selected(button));
    EXPECT_EQ(map_Help_Current(), 131);
    // A key event is not taken.
    EXPECT_EQ(map_iupdate_Map(button, &frame, &clip, 13, 0, 0, 5, 5), 0);
    // Press and let go inside: the next page.
    map_iupdate_Map(button, &frame, &clip, 0, 1, 0, 5, 5);
    map_iupdate_Map(button, &frame, &clip, 0, 3, 0, 5, 5);
    // The effect is checked after map_iuser_Map, the button's per-frame step, and not straight
    // after the release: page 0 becomes 1.
    map_iuser_Map(button, 20);
    EXPECT_EQ(cur_talk_paragraph, 1);
    // The second button: back one page (from page 0 to the last), the timer stopped.
    map_iupdate_Map(button, &frame, &clip, 0, 0, 1, 5, 5);
    map_iupdate_Map(button, &frame, &clip, 0, 0, 3, 5, 5);
    map_iuser_Map(button, 21);
    EXPECT_EQ(cur_talk_paragraph, 0);
    map_iupdate_Map(button, &frame, &clip, 0, 0, 1, 5, 5);
    map_iupdate_Map(button, &frame, &clip, 0, 0, 3, 5, 5);
    map_iuser_Map(button, 22);
    EXPECT_EQ(cur_talk_paragraph, 1);
    EXPECT_EQ(talk_paragraph_timer, TALK_NEVER);
}

// Scene 181 takes the tour battle: 3 + 1 = 4, and its mission 2 + 1 = 3. The other scenes take the
// combat slot: slots 0 and 11 give the negative of slot plus one, -1 and -12, while slot 12 gives
// 1. The mission is combat_mission for that slot plus one, so 6 becomes 7.
TEST_F(MapRoom, VoiceSelectorsByScene)
{
    pilot_record.tour_battle = 3;
    pilot_record.battle_mission[3] = 2;
    pilot_record.combat_mission[11] = 4;
    pilot_record.combat_mission[12] = 6;
    pilot_record.combat_mission[0] = 1;
    const struct {
        int16_t scene;
        uint8_t craft;
        int16_t species, mission_no;
    } cases[] = {{181, 11, 4, 3}, {133, 0, -1, 2}, {134, 11, -12, 5}, {133, 12, 1, 7}, {123, 12, 1, 7}};
    for (const auto& c : cases) {
        pilot_record.combat_slot = c.craft;
        map_Set_Voice_Selectors(c.scene);
        EXPECT_EQ(talk_voice_species, c.species) << c.scene << "/" << (int)c.craft;
        EXPECT_EQ(talk_voice_mission, c.mission_no) << c.scene << "/" << (int)c.craft;
    }
}

TEST_F(MapRoom, TheTrainingSheetListsItsLines)
{
    mission.training_level = 3;
    mission.score = 4567;
    mission.gates_passed = 11;
    mission.targets_hit = 7;
    mission.bonus_points = 250;
    mission.gates_remaining = 1;
    char lines[MAP_SHEET_LINES][80];
    int16_t n = map_Training_Sheet(lines, MAP_SHEET_LINES);
    std::vector<std::string> got(lines, lines + n);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_NE(got[0].find(" level 3"), std::string::npos);
    EXPECT_EQ(got[1], "score 4567");
    EXPECT_EQ(got[2], "gates 11");
    EXPECT_EQ(got[3], "targets 7");
    EXPECT_EQ(got[4], "bonus 250");
    // The rank line goes in at index 2, where the gates line was; the rank's name is text 5 + 1 =
    // 6. With no gates remaining, text 128 is added at the end.
    mission.new_rank = 5;
    mission.gates_remaining = 0;
    n = map_Training_Sheet(lines, MAP_SHEET_LINES);
    got.assign(lines, lines + n);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[2], "Mention t6");
    EXPECT_EQ(got[6], "t128");
}

} // namespace

// The room's colours: the shell palette, "range" and the panel's palette ("combatvr" before
// a flight) go to the destination; before a flight the screen's entries 1 to 255 start
// from grey (6, 6, 6) and blend straight into them over 16 unheld steps; elsewhere the
// screen passes through the fade colour over 16 steps with the view held.
TEST_F(MapRoom, PalettesAndTheOpeningFadeByScene)
{
    const Rgb previous{20, 30, 40}, range{50, 1, 2}, panel{3, 40, 9}, combat{9, 9, 60}, grey{6, 6, 6};
    RavikPalette* shell = xpal_Alloc_Palette(0, 256);
    ASSERT_NE(shell, nullptr);
    // Neighbouring entries differ, so a range that is off by one shows at its edges. Entry 40 is
    // (40, 56, 17), since 120 % 64 = 56.
    for (int16_t i = 0; i < 256; i++) xpal_Set_Palette_Index_RGB(shell, i % 64, (i * 3) % 64, 17, i);
    auto shell_at = [&](int16_t i) { return Rgb{int16_t(i % 64), int16_t((i * 3) % 64), 17}; };
    const struct {
        int16_t scene;
        bool with_range;
        uint8_t colour_type;
        int16_t lock;
    } cases[] = {
        {133, true, XFADE_COLOR_TO_PALETTE, 0}, {134, true, XFADE_COLOR_THROUGH, 1},
        {181, true, XFADE_COLOR_THROUGH, 1},    {123, true, XFADE_COLOR_THROUGH, 1},
        {135, true, XFADE_COLOR_THROUGH, 1},    {133, false, XFADE_COLOR_TO_PALETTE, 0},
        {181, false, XFADE_COLOR_THROUGH, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << (c.with_range ? "" : " without range"));
        RxaBuilder rxa;
        if (c.with_range) rxa.add("PLTT", "range", pltt(40, 47, range));
        rxa.add("PLTT", "brfpnl", pltt(200, 209, panel)).add("PLTT", "combatvr", pltt(100, 120, combat));
        film.data("resource/map.rxa", rxa.build());
        RavikResFile* res = shellext_Open_Empire_Resource("map.rxa");
        ASSERT_NE(res, nullptr);
        // Screen, destination and fade colour get known values before the call, so leftovers from
        // the previous case cannot pass for its result.
        xpal_Set_Screen_RGB(0, 255, previous[0], previous[1], previous[2]);
        xpal_Set_Dest_Pal_Color(0, 255, 63, 63, 63);
        xfade_Set_Fade_Color(0, 0, 0);
        film.head.palette = shell;
        map_Set_Palettes(&film.head, c.scene);
        // shell serves all the cases and is freed once at the end, so the head must not keep it.
        film.head.palette = nullptr;
        xres_Close_Resource(res);
        // The loaded palettes stay listed for the view to free.
        int listed = 0;
        // shell was allocated before the loop and would be counted if it were on this list; the
        // count covers just the loaded ones: "range", if present, and one panel palette.
        for (RavikPalette* p = xpal_Ask_Palette_List(); p; p = p->next) listed++;
        EXPECT_EQ(listed, c.with_range ? 2 : 1);
        xpal_Free_Palettes(xpal_Ask_Palette_List());

        bool before_flight = c.scene == 133;
        RavikPalette* dst = xpal_Get_Dest_Palette();
        RavikPalette* scr = xpal_Get_Screen_Palette();
        RavikPalette* src = xpal_Get_Source_Palette();
        // The destination: the shell palette with the loaded ranges over it, edges included.
        Rgb want_range = c.with_range ? range : shell_at(40);
        EXPECT_EQ(entry(dst, 0), shell_at(0));
        EXPECT_EQ(entry(dst, 39), shell_at(39));
        EXPECT_EQ(entry(dst, 40), want_range);
        EXPECT_EQ(entry(dst, 47), c.with_range ? range : shell_at(47));
        EXPECT_EQ(entry(dst, 48), shell_at(48));
        EXPECT_EQ(entry(dst, 99), shell_at(99));
        EXPECT_EQ(entry(dst, 100), before_flight ? combat : shell_at(100));
        EXPECT_EQ(entry(dst, 120), before_flight ? combat : shell_at(120));
        EXPECT_EQ(entry(dst, 121), shell_at(121));
        EXPECT_EQ(entry(dst, 199), shell_at(199));
        EXPECT_EQ(entry(dst, 200), before_flight ? shell_at(200) : panel);
        EXPECT_EQ(entry(dst, 209), before_flight ? shell_at(209) : panel);
        EXPECT_EQ(entry(dst, 210), shell_at(210));
        EXPECT_EQ(entry(dst, 255), shell_at(255));
        // The screen (and so the fade's source): grey 1 to 255 before a flight, entry 0 kept.
        Rgb start = before_flight ? grey : previous;
        for (RavikPalette* p : {scr, src}) {
            EXPECT_EQ(entry(p, 0), previous);
            EXPECT_EQ(entry(p, 1), start);
            EXPECT_EQ(entry(p, 40), start);
            EXPECT_EQ(entry(p, 255), start);
        }
        // The fade as started: a 16-step full fade from frame 0 on.
        EXPECT_EQ(fade_gbl->full_type, 2);
        EXPECT_EQ(fade_gbl->full_length, 16);
        EXPECT_EQ(fade_gbl->full_step, 0);
        EXPECT_EQ(fade_gbl->full_delay, 0);
        EXPECT_EQ(fade_gbl->full_lock, c.lock);
        EXPECT_EQ(fade_gbl->color_type, c.colour_type);
        EXPECT_EQ(fade_gbl->color_length, 16);
        EXPECT_EQ(fade_gbl->color_step, 0);
        EXPECT_EQ(fade_gbl->color_delay, 0);
        EXPECT_EQ(fade_gbl->color_lock, c.lock);
        // Its course: the middle step (8), the step before the last (15) still short of
        // the destination, the last (16) on it, and then the fade is over.
        const Rgb black{0, 0, 0};
        // Seventeen calls, with s as the step taken. The direct blend moves 16 / 256 a step: 128
        // at step 8, 240 at step 15. The fade through black reaches it at step 8 and has 8 steps
        // left, 32 / 256 each, so step 15 is at 7 * 32 = 224.
        for (int s = 0; s <= 16; s++) {
            xfade_Fade_To_Video_Palette(0, 0);
            if (s == 8) {
                EXPECT_EQ(entry(scr, 40), before_flight ? mix(grey, want_range, 128) : black);
                EXPECT_EQ(entry(scr, 0), before_flight ? mix(previous, shell_at(0), 128) : black);
            }
            if (s == 15) {
                EXPECT_EQ(entry(scr, 40), before_flight ? mix(grey, want_range, 240) : mix(black, want_range, 224));
                EXPECT_NE(fade_gbl->color_type, 0);
            }
        }
        EXPECT_EQ(fade_gbl->color_type, 0);
        for (int16_t i : {0, 1, 40, 100, 200, 255}) EXPECT_EQ(entry(scr, i), entry(dst, i)) << "entry " << i;
        // The colour fade has ended by itself, but full_type is cleared by hand before the next
        // case starts a new fade.
        fade_gbl->full_type = 0;
    }
    xpal_Free_Palette(shell);
}

// The briefing, debriefing and arm-ship rooms on a headless library with synthetic
// rooms: what each room builds by officer value, the launch exits with the pilot and
// temporary pilot files written in the frame of the click, the notice of scene 179,
// the debriefing's choices with their pilot-file effects, its figures, and the arm-ship
// room's buttons, exits and weapon names.
#include "game/frontend/armship.h"
#include "game/frontend/brief.h"
#include "game/frontend/debrief.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/player.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shellext.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/briefing_data.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/support/pilot_builder.h"
#include "ravik/ravik_task.h"
#include "ravik/xactor.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xmem.h"
#include "ravik/xview.h"
#include "services/vek_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Fixture shared by the room tests. The rooms keep their state in globals (pilot_record, mission,
// the options, the actor list), so SetUp builds a known state and TearDown clears it again. A test
// writes a mission file if it needs one, opens a room, drives it with frame, pointer and click,
// then reads the globals and the files in the temporary folder.
class BriefingRooms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(film.ok());
        VekPilot_Reset();
        VekCampaign_Reset();
        memset(&mission, 0, sizeof mission);
        shellext_Default_Preferences();
        film.data("resource/brief.rxa", BriefingData_BriefRxa(false));
        film.data("resource/player.rxa", BriefingData_PlayerRxa());
        film.data("resource/debrief.rxa", BriefingData_DebriefRxa(false));
        film.data("resource/launch.rxa", BriefingData_LaunchRxa());
        film.data("resource/ship1.rxa", BriefingData_CraftRxa(0));
        VekShips_SetGroup(0, VekTestCraftGroup(0));
        shipext_Set_Mission_Name("m1");
        mission_ship = 0;
        pilot_record = VekTestPilot_Distinct(1);
        pilot_record.tour_battle = 0;
        shipext_Set_Pilot_Name("ACE");
        // The name has to be set before the save. The save leaves an ACE.qrd on disk, which later
        // tests compare with or reload from.
        ASSERT_EQ(shipext_Save_Pilot_Data("ACE"), 1);
        // An exit left by an earlier test would make exit_code report it at once and end the wait
        // in click before the room had reacted.
        xerror_Clear_Ravik_Exit();
        xerror_Clear_Ravik_Error();
    }
    void TearDown() override
    {
        // Tasks go first, so that no room is still running when its display and ship groups are
        // taken away. The film member outlives this function, since the fixture is destroyed after
        // TearDown.
        ravik_task_clear_all();
        player_Free_Brief_Display();
        VekShips_SetGroup(0, 0);
        VekShips_SetGroup(VEK_SHIP_SLOTS, 0);
        VekPilot_Reset();
        VekCampaign_Reset();
        memset(&mission, 0, sizeof mission);
        shellext_Default_Preferences();
    }
    // Writes the mission that SetUp named, m1. The two parameters go into the first group: a
    // nonzero warhead or beam makes the launch go through the arm-ship scene 275, while 0 and 0
    // skip it. Call it before open, and again to replace the file.
    void mission_file(int8_t warhead, uint8_t beam)
    {
        BriefingMissionSpec spec;
        spec.groups = {BriefingData_Group(5, 1, 0, 0, true, 1, warhead, beam), BriefingData_Group(6, 2, 300, 0)};
        spec.commands = {0, 4, 0};
        spec.strings = {"Briefing"};
        film.tmp.writeBytes("data/mission/m1.vek", BriefingData_Mission(spec));
    }
    // One view frame: the frontend shows one every 20 timer ticks.
    void frame(int n = 1)
    {
        for (int i = 0; i < 20 * n; i++) film.tick();
    }
    // Returns 0 when no exit is set, so callers can compare with 0 to mean that the room is still
    // running.
    int16_t exit_code(void) { return xerror_Is_Ravik_Exit() ? xerror_Get_Ravik_Exit() : 0; }
    // Starts the room of a scene and runs until its view shows frames.
    void open(void* (*begin)(VekShellHead*), int16_t scene, int16_t last = 110)
    {
        // The previous scene must be in place before begin runs, because the rooms choose the
        // pointer position or their exits by it.
        film.head.last_scene = last;
        film.scene(scene);
        // A fatal assertion in a helper returns from the helper alone; the calling test goes on
        // after it.
        ASSERT_NE(begin(&film.head), nullptr);
        frame(3);
    }
    void pointer(int16_t x, int16_t y)
    {
        xio_Set_Mouse_Position(x, y);
    }
    // A click: press, then release over the same place; ticks until the exit is set.
    int16_t click(int16_t x, int16_t y)
    {
        pointer(x, y);
        // One frame with the button still up lets the room see the pointer at its new place before
        // the press arrives.
        frame();
        film.rig.host().mouse_buttons = 1;
        frame();
        film.rig.host().mouse_buttons = 0;
        // Waits at most 80 ticks, which is four view frames. If no exit comes in that time the
        // result is 0, which the notice test relies on.
        for (int i = 0; i < 80 && exit_code() == 0; i++) film.tick();
        return exit_code();
    }
    std::vector<uint8_t> bytes(const std::string& relative)
    {
        // A missing file reads as empty, so check the size before comparing a fixed number of
        // bytes against the result.
        std::string text = film.tmp.exists(relative) ? film.tmp.read(relative) : std::string();
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    std::vector<uint8_t> user(const char* name) { return bytes(std::string("user/") + name); }
    std::vector<uint8_t> user2(const char* name) { return bytes(std::string("user2/") + name); }
    FilmRig film;
};

bool has_actor(const char* name) { return xactor_Find_Actor(XACTOR_TYPE_DELT, name) != nullptr; }

TEST_F(BriefingRooms, TheBriefingRoomByOfficerValue)
{
    struct Case {
        int16_t officer;
        bool hotspot3, hotspot4;
        bool fig[7];  // codes 1, 3/0, 3/1, 5, 7, 8, 9
    };
    // Officer 0 gets both optional hotspots, officer 1 the third and officer 2 the fourth. Code 3
    // comes in two variants: 3/1 goes with officer 1 and 3/0 with the other two. Codes 8 and 9
    // stay for every officer.
    const Case cases[] = {
        {0, true, true, {true, true, false, true, false, true, true}},
        {1, true, false, {false, false, true, true, false, true, true}},
        {2, false, true, {true, true, false, false, true, true, true}},
    };
    mission_file(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.officer);
        // The officer value is set before open, because it decides what gets built.
        shipext_Set_Mission_Officer(c.officer);
        open(VekBrief_Begin, 180);
        ASSERT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
        for (int16_t n = 0; n < 3; n++) EXPECT_NE(brief_Hotspot(n), nullptr) << n;
        EXPECT_EQ(brief_Hotspot(3) != nullptr, c.hotspot3);
        EXPECT_EQ(brief_Hotspot(4) != nullptr, c.hotspot4);
        for (int i = 0; i < 7; i++) EXPECT_EQ(has_actor(("fig" + std::to_string(i)).c_str()), c.fig[i]) << i;
        // These are fatal checks because the lines below dereference the door and the title actor.
        ASSERT_NE(brief_Door(0), nullptr);
        ASSERT_NE(brief_Door(1), nullptr);
        EXPECT_EQ(brief_Door(1)->id, 1);
        ASSERT_NE(brief_Title_Actor(), nullptr);
        EXPECT_FALSE(xactor_Is_Actor_Refreshable(xactor_Find_Actor(XACTOR_TYPE_DELT, "hall")));
        EXPECT_EQ(brief_Notice(), nullptr);
        EXPECT_EQ(brief_Hotspot(2)->draw, player_idraw_Map);
        EXPECT_EQ(brief_Hotspot(2)->update, brief_iupdate_Brief);
        // The page plays from the map hotspot's user handler, one tick a frame.
        int16_t clock = brief.page.clock;
        frame();
        EXPECT_EQ(brief.page.clock, clock + 1);
        // TearDown runs once for the whole test, so each pass has to end its own room before the
        // next one opens.
        ravik_task_clear_all();
        player_Free_Brief_Display();
    }
}

TEST_F(BriefingRooms, HoverOpensTheDoorAndShowsTheLabel)
{
    mission_file(0, 0);
    open(VekBrief_Begin, 180);
    pointer(100, 150);  // the concourse hotspot: door 0
    frame(3);
    // Three frames of hovering bring the door to state 3, while the other door stays shut at 0.
    EXPECT_EQ(brief_Door(0)->state, 3);
    EXPECT_EQ(brief_Door(1)->state, 0);
    EXPECT_TRUE(xactor_Is_Actor_Visible(brief_Title_Actor()));
    // The title actor carries a label index in user_word2, not the text number itself;
    // brief_Label_Text turns index 0 into text 92.
    EXPECT_EQ(brief_Title_Actor()->user_word2, 0);
    EXPECT_EQ(brief_Label_Text(brief_Title_Actor()->user_word2), 92);
    pointer(300, 190);  // nowhere
    frame(2);
    // Two frames away from the hotspot bring the door from 3 back to 1, so it closes in steps,
    // whereas the label is already hidden.
    EXPECT_EQ(brief_Door(0)->state, 1);
    EXPECT_FALSE(xactor_Is_Actor_Visible(brief_Title_Actor()));
}

TEST_F(BriefingRooms, LaunchExitsSaveThePilotAndTheTemporaryPilotFirst)
{
    struct Case {
        int8_t warhead;
        uint8_t beam;
        int16_t launch_film;
        bool backup;
        int16_t exit;
    };
    // A warhead or a beam leads to 275, whatever the launch film setting: the second case has no
    // film and still goes there. With neither weapon, the film setting decides between 270 and 4.
    const Case cases[] = {
        {2, 0, 1, false, 275}, {0, 1, 0, false, 275}, {0, 0, 1, false, 270}, {0, 0, 0, true, 4},
    };
    for (const Case& c : cases) {
        // The trace packs two values into one number: exit 4 with the backup option reads 41.
        SCOPED_TRACE(c.exit * 10 + c.backup);
        mission_file(c.warhead, c.beam);
        shipext_Set_Mission_Launch(c.launch_film);
        options_gbl.word[VEK_OPT_BACKUP_PILOT] = c.backup ? 1 : 0;
        // A stale temporary pilot and a pilot changed since its last save.
        film.tmp.writeBytes("user2/__temp__.qrd", VekTestPilot_Bytes(VekTestPilot_Distinct(9)));
        // Seed 3 exists in memory and nowhere on disk: ACE.qrd holds an earlier record and the
        // temporary file holds seed 9. Finding seed 3 in both files therefore proves that the
        // click wrote them.
        pilot_record = VekTestPilot_Distinct(3);
        // open does not clear the exit, so the one from the previous case would end the wait in
        // click immediately.
        xerror_Clear_Ravik_Exit();
        open(VekBrief_Begin, 180);
        EXPECT_EQ(click(200, 125), c.exit);
        // Both files were written in the frame that set the exit.
        std::vector<uint8_t> expected = VekTestPilot_Bytes(pilot_record);
        std::vector<uint8_t> file = user("ACE.qrd");
        // Fatal, because the comparisons below read from both halves of the file and would run
        // past the end of a short or missing one.
        ASSERT_EQ(file.size(), (size_t)VEK_PILOT_FILE_BYTES);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
        // The pilot file holds two records one after the other, the second starting at
        // VEK_PILOT_DISK_BYTES. That second half matches the new record just when the backup
        // option is on.
        EXPECT_EQ(std::equal(expected.begin(), expected.end(), file.begin() + VEK_PILOT_DISK_BYTES), c.backup);
        // The temporary pilot file holds a single record, so it is compared whole.
        EXPECT_EQ(user2("__temp__.qrd"), expected);
        ravik_task_clear_all();
        player_Free_Brief_Display();
    }
}

TEST_F(BriefingRooms, TheNoticeComesFirstInSceneOneSeventyNineOnly)
{
    mission_file(0, 0);
    open(VekBrief_Begin, 179);
    ASSERT_NE(brief_Notice(), nullptr);
    EXPECT_EQ(click(200, 125), 0);  // the hotspots wait for the notice
    EXPECT_FALSE(film.tmp.exists("user2/__temp__.qrd"));
    // The notice's button ends it; the pointer goes back over the table and the
    // hotspots work.
    xdialog_Set_Dialog_Exit(1);
    // Setting the dialog exit by hand replaces a click on the notice's button; the room needs
    // frames to act on it.
    frame(3);
    EXPECT_EQ(mouse_cursor_x_gbl, 218);
    EXPECT_EQ(mouse_cursor_y_gbl, 126);
    // The same click that gave 0 under the notice now launches. The mission has no weapon choice,
    // so it skips scene 275.
    EXPECT_EQ(click(200, 125), 4);
    EXPECT_TRUE(film.tmp.exists("user2/__temp__.qrd"));
    ravik_task_clear_all();
    // The exit 4 from the launch must go before the second room opens, or the click on the map
    // would return it instead of 181.
    xerror_Clear_Ravik_Exit();
    player_Free_Brief_Display();
    open(VekBrief_Begin, 180);
    EXPECT_EQ(brief_Notice(), nullptr);
    EXPECT_EQ(click(60, 80), 181);  // the map
}

TEST_F(BriefingRooms, PointerByThePreviousScene)
{
    struct Case {
        int16_t last, officer, x, y;
    };
    // The position depends on the previous scene and the officer together. Coming from 182 puts
    // the pointer at 218,126 for officer 1 but at 282,90 for officer 0, and coming from 181 gives
    // 282,90 for officer 2 but 160,90 for officer 0.
    const Case cases[] = {{182, 1, 218, 126}, {183, 0, 218, 126}, {182, 0, 282, 90},
                          {181, 2, 282, 90},  {181, 0, 160, 90},  {110, 0, 78, 80}};
    mission_file(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last * 10 + c.officer);
        shipext_Set_Mission_Officer(c.officer);
        film.head.last_scene = c.last;
        film.scene(180);
        ASSERT_NE(VekBrief_Begin(&film.head), nullptr);
        // A single frame is enough for the pointer to be placed, so this loop does not go through
        // open, which runs three.
        frame();
        EXPECT_EQ(mouse_cursor_x_gbl, c.x);
        EXPECT_EQ(mouse_cursor_y_gbl, c.y);
        ravik_task_clear_all();
        player_Free_Brief_Display();
    }
}

// ---- Debriefing ----

TEST_F(BriefingRooms, DebriefingChoicesAndThePilotFile)
{
    struct Case {
        bool success;
        int16_t code;
        bool temp;
        int16_t exit;
        uint8_t seed_after;     // the pilot record afterwards: 1 the file's, 7 the temporary one
        bool file_is_temp;      // the pilot file's current half holds the temporary record
        uint8_t mission_after;  // battle 0's mission number (2 before)
    };
    // A success with a temporary pilot takes that record back and keeps mission 2; exit 4 also
    // writes it to the pilot file, while 275 leaves the file alone for now. A success without one
    // keeps the current record and steps the battle back from 2 to 1. A failure changes nothing,
    // even when a temporary pilot exists.
    const Case cases[] = {
        {true, 4, true, 4, 7, true, 2},    {true, 270, false, 270, 1, false, 1}, {false, 4, true, 4, 1, false, 2},
        {true, 275, true, 275, 7, false, 2}, {true, 275, false, 275, 1, false, 1}, {false, 275, false, 275, 1, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code * 100 + c.success * 10 + c.temp);
        PilotRecord start = VekTestPilot_Distinct(1);
        start.tour_battle = 0;
        start.battle_mission[0] = 2;
        // Both records carry the current difficulty option, so a step that copies the option into
        // the record cannot upset the byte comparison.
        start.difficulty = (uint8_t)options_gbl.word[VEK_OPT_DIFFICULTY];
        pilot_record = start;
        ASSERT_EQ(shipext_Save_Pilot_Data("ACE"), 1);
        PilotRecord temp = VekTestPilot_Distinct(7);
        temp.tour_battle = 0;
        temp.battle_mission[0] = 2;
        temp.difficulty = start.difficulty;
        (void)shipext_Delete_Temp_Pilot();
        // The temporary file of the previous case was deleted just above, so a case with temp
        // false really starts without one.
        if (c.temp) film.tmp.writeBytes("user2/__temp__.qrd", VekTestPilot_Bytes(temp));
        // Outcome 3 counts as success and 1 as failure.
        mission.outcome = c.success ? 3 : 1;
        mission.goal_set_state[0] = 1;
        EXPECT_EQ(debrief_Apply_Choice(c.code), c.exit);
        PilotRecord expect = c.seed_after == 7 ? temp : start;
        // The mission number is the one field that may differ from the chosen record: for exit 270
        // without a temporary pilot, seed 1 with mission 2 is expected back with mission 1.
        expect.battle_mission[0] = c.mission_after;
        EXPECT_EQ(VekTestPilot_Bytes(pilot_record), VekTestPilot_Bytes(expect));
        std::vector<uint8_t> file = user("ACE.qrd");
        std::vector<uint8_t> temp_bytes = VekTestPilot_Bytes(temp);
        // The range is one record long, so this looks at the first half of the pilot file and
        // ignores the backup half.
        EXPECT_EQ(std::equal(temp_bytes.begin(), temp_bytes.end(), file.begin()), c.file_is_temp);
    }
    // The briefing hotspot: the next battle's mission when one can be set up.
    EXPECT_EQ(debrief_Apply_Choice(180), 110);
    // With no battle group in this slot, choice 180 fell back to 110 above. The group supplies the
    // mission names the next step needs.
    VekShips_SetGroup(VEK_SHIP_SLOTS, VekTestBattleGroup(0, {"m1", "m2", "m3"}));
    pilot_record.tour_battle = 0;
    pilot_record.battle_status[0] = VEK_BATTLE_IN_PROGRESS;
    // battle_mission works as a zero-based index of the next mission, so 1 selects m2 from m1, m2,
    // m3.
    pilot_record.battle_mission[0] = 1;
    EXPECT_EQ(debrief_Apply_Choice(180), 180);
    EXPECT_STREQ(shipext_Get_Mission_Name(), "m2");
}

TEST_F(BriefingRooms, TheDebriefingRoomByOfficerValue)
{
    struct Case {
        int16_t officer;
        bool officer_hotspot, second_hotspot, label;
        std::set<int16_t> figures;  // second film words of the first-word-3 actors kept
    };
    // Officer 0 has both optional hotspots, officer 1 the first and officer 2 the second. The
    // label goes with the first, so officer 2 has none.
    const Case cases[] = {
        {0, true, true, true, {0, 1, 2, 3, 4, 7, 8}},
        {1, true, false, true, {0, 1, 2, 3, 6, 7}},
        {2, false, true, false, {4, 5, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.officer);
        shipext_Set_Mission_Officer(c.officer);
        film.head.last_scene = 110;
        film.scene(190);
        // Begin is called directly because open would run three frames, and by then the film words
        // read below would be gone.
        ASSERT_NE(VekDebrief_Begin(&film.head), nullptr);
        // The room is built; its view has not shown a frame yet (the figures clear
        // their film words on frame 0).
        for (int i = 0; i < 40 && ravik_task_depth() < 2; i++) film.tick();
        ASSERT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
        // A set ignores order and duplicates, so the comparison shows which film words survive and
        // not how many actors carry them.
        std::set<int16_t> kept;
        for (RavikActor* a = actor_list_gbl; a; a = a->next) {
            // Figures keep their id word (second word 4 becomes id 3); the others their words.
            if (a->user == debrief_user_Officer) kept.insert(a->id == 3 ? 4 : a->id);
            if (a->user == nullptr && a->user_word1 == 3) kept.insert(a->user_word2);
        }
        EXPECT_EQ(kept, c.figures) << ::testing::PrintToString(kept);
        // Hotspots 0 and 3 are expected for every officer.
        EXPECT_NE(debrief_Hotspot(0), nullptr);
        EXPECT_NE(debrief_Hotspot(3), nullptr);
        EXPECT_EQ(debrief_Hotspot(1) != nullptr, c.officer_hotspot);
        EXPECT_EQ(debrief_Hotspot(2) != nullptr, c.second_hotspot);
        EXPECT_EQ(debrief_Title_Actor() != nullptr, c.label);
        ravik_task_clear_all();
    }
}

TEST_F(BriefingRooms, DebriefingLaunchAfterAWeaponChoiceAndTheFigures)
{
    // The beam choice is what sends the launch at the end to 275.
    mission.beam_choice = 1;
    mission.outcome = 1;  // failed: no pilot-file effects
    open(VekDebrief_Begin, 190);
    pointer(100, 100);  // the officer's hotspot (85..133, 35..150)
    frame(2);
    RavikActor* figure = nullptr;
    for (RavikActor* a = actor_list_gbl; a; a = a->next)
        if (a->user == debrief_user_Officer && a->id == 1) figure = a;
    // Fatal, because the figure is dereferenced next.
    ASSERT_NE(figure, nullptr);
    int16_t counter = figure->user_word1;
    EXPECT_GT(counter, 0);
    frame(12);
    // The counter was already above 0, so twelve more steps would take it past 10. Finding exactly
    // 10 shows that it holds there while the pointer stays on the hotspot.
    EXPECT_EQ(figure->user_word1, 10);
    EXPECT_EQ(figure->state, 2);  // frame 3 shows as 2 in this edition
    EXPECT_EQ(click(30, 100), 275);
}

TEST(DebriefingFigures, FramesByCounter)
{
    struct Case {
        int16_t id, counter, frame, z;
    };
    // Figure 0 moves from z 30 to z 15 as it leaves frame 0, between counters 5 and 6. Figure 1
    // stays on frame 2 for counters 9 to 11 and reaches frame 4 at 13.
    const Case cases[] = {{0, 5, 0, 30}, {0, 6, 1, 15}, {0, 10, 3, 15}, {1, 5, 0, 0}, {1, 9, 2, 0},
                          {1, 10, 2, 0}, {1, 11, 2, 0}, {1, 13, 4, 0}, {2, 2, 2, 0}, {2, 7, 3, 0},  {3, 1, 1, 0}};
    for (const Case& c : cases) {
        // No case expects -1, so a call that left z unset would fail the check.
        int16_t z = -1;
        EXPECT_EQ(debrief_Figure_Frame(c.id, c.counter, &z), c.frame) << c.id << " " << c.counter;
        EXPECT_EQ(z, c.z) << c.id << " " << c.counter;
    }
}

TEST(DebriefingLabels, TextsByHotspot)
{
    // This test has no fixture, so it resets the pilot itself; battle_mission[0] must start below
    // 3 for the first label.
    VekPilot_Reset();
    const RavikHandle group = VekTestBattleGroup(0, {"m1", "m2", "m3"});
    VekShips_SetGroup(VEK_SHIP_SLOTS, group);
    EXPECT_EQ(debrief_Label_Text(0), 99);
    // The group has three missions, so 3 lies past the last index and label 0 changes from 99 to
    // 92.
    pilot_record.battle_mission[0] = 3;  // the battle's last mission was flown
    EXPECT_EQ(debrief_Label_Text(0), 92);
    // The slot is emptied before the handle is freed, so the ship table never holds a freed
    // handle. The labels checked after this do not need the group.
    VekShips_SetGroup(VEK_SHIP_SLOTS, 0);
    xmemhdl_Free_Handle(group);
    EXPECT_EQ(debrief_Label_Text(1), 100);
    EXPECT_EQ(debrief_Label_Text(3), 102);
    EXPECT_EQ(debrief_Label_Text(4), -1);
}

// ---- Arm ship ----

std::vector<int16_t> film_words(void)
{
    std::vector<int16_t> words;
    for (RavikActor* a = actor_list_gbl; a; a = a->next)
        if (a->user_word1 >= 1 && a->user_word1 <= 6) words.push_back(a->user_word1);
    // Sorting makes the result independent of the order of the actor list.
    std::sort(words.begin(), words.end());
    return words;
}

TEST_F(BriefingRooms, ArmShipWithoutABeamChoice)
{
    mission.beam_choice = 0;
    // Warhead 2 makes the display actor show state 3, the same value the table test expects from
    // armship_Torp_State(2).
    mission.warhead_choice = 2;
    open(VekArmShip_Begin, 275, 180);
    ASSERT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
    // Buttons 1 and 2 step the beam, so they are not built when the mission offers no beam. Film
    // words 1 and 5 are missing from the list below for the same setup.
    EXPECT_EQ(armship_Button(1), nullptr);
    EXPECT_EQ(armship_Button(2), nullptr);
    for (int16_t id = 3; id <= 6; id++) EXPECT_NE(armship_Button(id), nullptr) << id;
    EXPECT_EQ(film_words(), (std::vector<int16_t>{2, 3, 4, 6}));
    ASSERT_NE(armship_Name_Actor(11), nullptr);
    EXPECT_EQ(armship_Name_Actor(11)->id, 11);
    // The warhead display shows torp_state[1].
    for (RavikActor* a = actor_list_gbl; a; a = a->next)
        if (a->user_word1 == 2) { EXPECT_EQ(a->state, 3); }
}

TEST_F(BriefingRooms, ArmShipPressSlideAndRelease)
{
    mission.beam_choice = 1;
    mission.warhead_choice = 3;
    // The levels set how far the choices may go; both starting choices lie within them.
    weapon_level = 6;
    beam_level = 2;
    open(VekArmShip_Begin, 275, 180);
    RavikInput* b3 = armship_Button(3);
    ASSERT_NE(b3, nullptr);
    RavikRect r = b3->frame;
    // Pressed, slid off, released: nothing.
    EXPECT_EQ(armship_iupdate_ArmShip(b3, &r, &r, 0, 1, 0, 5, 5), 1);
    // Flag1 marks the button as held down under the pointer: the press sets it, sliding off clears
    // it and sliding back sets it again.
    EXPECT_EQ(xinpattr_Is_Input_Flag1(b3), 1);
    armship_iupdate_ArmShip(b3, &r, &r, 0, 2, 0, 40, 5);
    EXPECT_EQ(xinpattr_Is_Input_Flag1(b3), 0);
    armship_iupdate_ArmShip(b3, &r, &r, 0, 3, 0, 40, 5);
    EXPECT_FALSE(xinpattr_Is_Input_Selected(b3));
    // The user handler is called by hand with the input not selected, so the warhead must stay at
    // 3.
    armship_iuser_ArmShip(b3, 0);
    EXPECT_EQ(mission.warhead_choice, 3);
    // Pressed, slid off and back (the last column inside), released: previous warhead.
    armship_iupdate_ArmShip(b3, &r, &r, 0, 1, 0, 5, 5);
    // Column 33 is already outside and column 32, used next, is inside, which pins the right edge
    // of the button.
    armship_iupdate_ArmShip(b3, &r, &r, 0, 2, 0, 33, 5);
    EXPECT_EQ(xinpattr_Is_Input_Flag1(b3), 0);
    // Here the hold comes through the other mouse button argument, which must work in the same
    // way.
    armship_iupdate_ArmShip(b3, &r, &r, 0, 0, 2, 32, 11);
    EXPECT_EQ(xinpattr_Is_Input_Flag1(b3), 1);
    armship_iupdate_ArmShip(b3, &r, &r, 0, 3, 0, 32, 11);
    EXPECT_EQ(xinpattr_Is_Input_Flag1(b3), 0);
    // This release was inside, so the input is selected and the handler steps the warhead from 3
    // down to 2.
    armship_iuser_ArmShip(b3, 0);
    EXPECT_EQ(mission.warhead_choice, 2);
    // A plain key returns 0, unlike the press above, which returned 1.
    EXPECT_EQ(armship_iupdate_ArmShip(b3, &r, &r, 'a', 0, 0, 0, 0), 0);
    // The highlight of buttons 1 to 4 shows the lowest pressed one.
    RavikInput* b2 = armship_Button(2);
    xinpattr_Set_Input_Flag1(b3);
    xinpattr_Set_Input_Flag1(b2);
    // With buttons 3 and 2 both marked, the highlight takes the lower one and shows state 1, which
    // is one less than the button number.
    frame();
    for (RavikActor* a = actor_list_gbl; a; a = a->next) {
        if (a->user_word1 == 3) {
            EXPECT_EQ(a->state, 1);
            EXPECT_TRUE(xactor_Is_Actor_Visible(a));
        }
    }
    // Beam buttons step the beam through the level.
    xinpattr_Selected_Input(b2);
    armship_iuser_ArmShip(b2, 0);
    // Button 2 raises the beam from 1 to 2, the beam level set above.
    EXPECT_EQ(mission.beam_choice, 2);
}

TEST_F(BriefingRooms, ArmShipLaunchAndBack)
{
    struct Case {
        int16_t last;
        int16_t id;
        int16_t launch_film;
        int16_t exit;
        bool file_updated;   // the pilot file holds the changed pilot
        bool reloaded;       // the pilot record came back from the file
    };
    // After the debriefing (190), launching saves the changed pilot and going back reloads the
    // saved one. After the briefing (180), neither button touches the file or the record, and
    // going back returns to the scene the player came from.
    const Case cases[] = {
        {190, 5, 0, 4, true, false}, {180, 5, 1, 270, false, false}, {190, 6, 0, 190, false, true},
        {180, 6, 0, 180, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last * 10 + c.id);
        PilotRecord saved = VekTestPilot_Distinct(1);
        pilot_record = saved;
        ASSERT_EQ(shipext_Save_Pilot_Data("ACE"), 1);
        PilotRecord changed = VekTestPilot_Distinct(5);
        changed.difficulty = (uint8_t)options_gbl.word[VEK_OPT_DIFFICULTY];
        // The changed pilot lives in memory alone while the file keeps seed 1, so a save and a
        // reload leave different traces.
        pilot_record = changed;
        shipext_Set_Mission_Launch(c.launch_film);
        mission.warhead_choice = 1;
        xerror_Clear_Ravik_Exit();
        open(VekArmShip_Begin, 275, c.last);
        RavikInput* b = armship_Button(c.id);
        ASSERT_NE(b, nullptr);
        // Selecting the input and calling its handler directly tests the exit logic without
        // depending on mouse positions.
        xinpattr_Selected_Input(b);
        armship_iuser_ArmShip(b, 0);
        EXPECT_EQ(exit_code(), c.exit);
        std::vector<uint8_t> file = user("ACE.qrd");
        std::vector<uint8_t> changed_bytes = VekTestPilot_Bytes(changed);
        EXPECT_EQ(std::equal(changed_bytes.begin(), changed_bytes.end(), file.begin()), c.file_updated);
        PilotRecord expect = c.reloaded ? saved : changed;
        // Difficulty is copied from the actual record, which leaves that field out of the
        // comparison after a reload.
        if (c.reloaded) expect.difficulty = pilot_record.difficulty;
        EXPECT_EQ(VekTestPilot_Bytes(pilot_record), VekTestPilot_Bytes(expect));
        ravik_task_clear_all();
    }
}

TEST_F(BriefingRooms, ArmShipWithoutItsContainersRunsNoView)
{
    // SetUp wrote this container, so it has to be removed here before the room starts.
    std::remove(film.tmp.at("data/resource/launch.rxa").c_str());
    film.scene(275);
    // Begin still succeeds without the container; the error appears once the task runs.
    ASSERT_NE(VekArmShip_Begin(&film.head), nullptr);
    for (int i = 0; i < 40 && ravik_task_depth() > 0; i++) film.tick();
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
    EXPECT_EQ(ravik_task_depth(), 0);  // no view ran: the task ended
}

TEST(ArmShipTables, WeaponNamesAndWarheadStates)
{
    struct Case {
        int16_t id, choice, first, second;
    };
    // Name 10 covers the beam and name 11 the warhead, each built from up to two texts, with -1
    // for no text. Warhead 3 has one text, 107, and warhead 5 has two, 109 and 107. A choice
    // outside the table or an unknown name gives -1 twice.
    const Case cases[] = {{10, 0, -1, -1}, {10, 1, 111, 113}, {10, 2, 112, 113}, {10, 3, -1, -1},
                          {11, 1, 104, 105}, {11, 2, 104, 106}, {11, 3, 107, -1}, {11, 4, 108, -1},
                          {11, 5, 109, 107}, {11, 6, 109, 108}, {11, 7, 110, 108}, {11, 8, -1, -1},
                          {12, 1, -1, -1}};
    for (const Case& c : cases) {
        // Starting from 0, which no case expects, exposes an output that is never written.
        int16_t first = 0, second = 0;
        armship_Name_Texts(c.id, c.choice, &first, &second);
        EXPECT_EQ(first, c.first) << c.id << " " << c.choice;
        EXPECT_EQ(second, c.second) << c.id << " " << c.choice;
    }
    // Indexed by warhead: 1 to 7 map to the states 0 to 6, each used once but not in order, and 0
    // and 8 fall outside and give -1.
    const int16_t states[] = {-1, 2, 3, 4, 0, 5, 1, 6, -1};
    for (int16_t w = 0; w <= 8; w++) EXPECT_EQ(armship_Torp_State(w), states[w]) << w;
    EXPECT_EQ(armship_Torp_State(-1), -1);
}

} // namespace

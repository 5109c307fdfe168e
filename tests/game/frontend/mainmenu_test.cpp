// The concourse on a live frontend: both door tables, each door's exit (and the film
// room's outcome 16), the hangar door only while the tour is in progress, the door
// animation with its sounds and the plate's texts.
#include "game/frontend/mainmenu.h"

#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/shellext.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/frontend_harness.h"
#include "game/frontend/support/room_walk.h"
#include "ravik/xinpattr.h"
#include "ravik/xstyle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The expected values are written out by hand, so a change to either table fails here. Only doors
// 1 and 3 have their rectangles checked.
TEST(MainMenuLayout, DoorTablesOfBothEditions)
{
    const struct {
        const MainMenuLayout* layout;
        int16_t exit[8];
        int32_t text[8];
        int16_t rect3[4];
        int16_t font, film_door, px, py, w, h;
    } cases[] = {
        {&mainmenu_layout_vek95, {180, 0, 160, 150, 140, 101, 120, 130}, {0, 36, 0, 37, 38, 39, 40, 41},
         {220, 64, 260, 90}, 0, 4, 190, 100, 320, 200},
        {&mainmenu_layout_vek98, {180, 0, 160, 120, 130, 101, 150, 140}, {0, 36, 0, 40, 41, 39, 37, 38},
         {104, 237, 154, 299}, 2, 7, 387, 387, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout->container);
        for (int d = 0; d < MAINMENU_DOORS; d++) {
            EXPECT_EQ(c.layout->exit[d], c.exit[d]) << d;
            EXPECT_EQ(c.layout->text[d], c.text[d]) << d;
        }
        for (int k = 0; k < 4; k++) EXPECT_EQ(c.layout->rect[3][k], c.rect3[k]);
        for (int k = 0; k < 4; k++) EXPECT_EQ(c.layout->rect[1][k], 0) << "door 1 has no hot rectangle";
        EXPECT_EQ(c.layout->font, c.font);
        EXPECT_EQ(c.layout->film_door, c.film_door);
        // Door numbers differ between the editions: exit 140 sits at door 4 in the vek95 table and
        // at door 7 in the vek98 one, so code must go through film_door and not through a fixed
        // number.
        EXPECT_EQ(c.layout->exit[c.film_door], 140);
        EXPECT_EQ(c.layout->pointer_x, c.px);
        EXPECT_EQ(c.layout->pointer_y, c.py);
        EXPECT_EQ(c.layout->width, c.w);
        EXPECT_EQ(c.layout->height, c.h);
    }
    // The training door: door 6 with text 40 on one edition, door 3 with text 40 on the other.
    EXPECT_EQ(mainmenu_layout_vek95.exit[6], 120);
    EXPECT_EQ(mainmenu_layout_vek98.exit[3], 120);
    const int16_t volumes[8] = {92, 64, 64, 64, 72, 80, 68, 68};
    for (int d = 0; d < 8; d++) EXPECT_EQ(door_volume[d], volumes[d]);
}

// Runs the room on a live frontend session. tmp must stay declared above session: the session is
// built from a path inside it, and members are destroyed in reverse order, so the directory
// outlives the session.
struct Concourse {
    VekTempDir tmp;
    FrontendSession session;
    explicit Concourse(bool vek98) : session(vek98, tmp.at("concourse")) {}
    // battle must be a valid index into battle_status. The record is written after the session
    // starts and before the two frames run, so those frames see it.
    bool start(bool tour_in_progress = false, uint8_t battle = 3)
    {
        if (!session.start(110)) return false;
        // The pilot record as the room will find it.
        pilot_record.tour_battle = battle;
        pilot_record.battle_status[battle] = tour_in_progress ? VEK_BATTLE_IN_PROGRESS : VEK_BATTLE_NOT_STARTED;
        return RoomWalk_Frames(session, 2) && mainmenu_Layout() != nullptr;
    }
    // Battle b of the campaign, with one mission "b<b>m0".
    void battle(int32_t b)
    {
        // Call this at most once per Concourse: group and slot remember one handle, and the
        // destructor releases just that one.
        group = VekTestBattleGroup(b, {"b" + std::to_string(b) + "m0"});
        VekShips_SetGroup(VEK_SHIP_SLOTS + b, group);
        slot = VEK_SHIP_SLOTS + b;
    }
    ~Concourse()
    {
        // This body runs while session is still alive, since members go after it. The slot is
        // cleared before the handle is freed, so the ship table does not point at a freed group.
        if (group > 0) {
            VekShips_SetGroup(slot, 0);
            xmemhdl_Free_Handle(group);
        }
        VekPilot_Reset();
    }
    RavikHandle group = 0;
    int32_t slot = 0;
};

// Rectangles are stored as left, top, right, bottom. Door 3 of the vek95 table, {220, 64, 260,
// 90}, has its centre at (240, 77).
int16_t centre_x(const MainMenuLayout* l, int d) { return (int16_t)((l->rect[d][0] + l->rect[d][2]) / 2); }
int16_t centre_y(const MainMenuLayout* l, int d) { return (int16_t)((l->rect[d][1] + l->rect[d][3]) / 2); }

TEST(MainMenuRoom, EveryDoorLeavesForItsSceneAndOnlyTheFilmRoomDoorSetsOutcome16)
{
    for (bool vek98 : {false, true}) {
        // The loop starts at door 2 because door 0 needs a tour in progress and door 1 has no
        // rectangle to click. Each door gets a new Concourse, as a click that works ends the stay
        // in the room.
        for (int door = 2; door < MAINMENU_DOORS; door++) {
            SCOPED_TRACE((vek98 ? "vek98 door " : "vek95 door ") + std::to_string(door));
            Concourse c(vek98);
            ASSERT_TRUE(c.start());
            // The outcome is not part of the Concourse, so it is zeroed for each door; a 16 left
            // by the film door would otherwise be seen at the next one.
            shipext_Set_Mission_Outcome(0);
            const MainMenuLayout* l = mainmenu_Layout();
            // The table holds exit codes, and shellext_Convert_Transition turns one into the scene
            // that is entered, so the raw exit value is not compared.
            int16_t expected = shellext_Convert_Transition(l->exit[door], 0);
            // The right button leaves exactly like the left one (on the odd doors).
            RoomWalk_Click(c.session, centre_x(l, door), centre_y(l, door), door % 2 == 1);
            (void)RoomWalk_Frames(c.session, 2);
            std::vector<std::string> after = RoomWalk_ScenesAfter(c.session, 110);
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after.front(), "scene " + std::to_string(expected));
            EXPECT_EQ(shipext_Get_Mission_Outcome(), door == l->film_door ? 16 : 0);
        }
    }
}

TEST(MainMenuRoom, TheHangarDoorExistsOnlyWhileTheTourIsInProgressAndHidesWhenRefused)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        {
            Concourse c(vek98);
            ASSERT_TRUE(c.start(false));
            EXPECT_EQ(mainmenu_Door_Input(0), nullptr);
            EXPECT_EQ(mainmenu_Door_Input(1), nullptr) << "door 1 is only animated";
            for (int d = 2; d < MAINMENU_DOORS; d++) EXPECT_NE(mainmenu_Door_Input((int16_t)d), nullptr) << d;
        }
        Concourse c(vek98);
        ASSERT_TRUE(c.start(true));
        RavikInput* hangar = mainmenu_Door_Input(0);
        ASSERT_NE(hangar, nullptr);
        EXPECT_EQ(hangar->mode, RAVIK_INPUT_MODE_HOVER);
        // No campaign data: the tour battle cannot be set, so the door hides instead.
        const MainMenuLayout* l = mainmenu_Layout();
        RoomWalk_Click(c.session, centre_x(l, 0), centre_y(l, 0));
        EXPECT_FALSE(xinpattr_Is_Input_Visible(hangar));
        EXPECT_TRUE(RoomWalk_ScenesAfter(c.session, 110).empty()) << "the room stays";
    }
}

// Follows door 4 through states 2, 1 and 0. The hover calls run a view frame themselves, which is
// why the state has already dropped from 2 to 1 at the check straight after the pointer moves
// away.
TEST(MainMenuRoom, ADoorOpensWithItsSoundAndAHalfOpenDoorClosesWithSoundFiveAtFrameZero)
{
    Concourse c(false);
    ASSERT_TRUE(c.start());
    RoomWalk_SpySounds();
    const MainMenuLayout* l = mainmenu_Layout();
    RavikActor* door = mainmenu_Door_Actor(4);
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(door->frame_count, 4);
    RoomWalk_Hover(c.session, centre_x(l, 4), centre_y(l, 4));
    (void)RoomWalk_Frames(c.session, 1);
    EXPECT_EQ(door->state, 2) << "one frame further per view frame";
    // Taking the sounds also empties the list, so each later check sees just what was played since
    // the previous one.
    std::vector<std::string> opened = RoomWalk_TakeSounds();
    ASSERT_EQ(opened.size(), 1u);
    // Entries read as sound name, space, volume. rfind with position 0 tests for a prefix, and
    // substr from the first space keeps the space, hence " 72".
    EXPECT_EQ(opened[0].rfind("door-1", 0), 0u) << "one of the four opening sounds";
    EXPECT_EQ(opened[0].substr(opened[0].find(' ')), " 72") << "door 4's volume";
    EXPECT_TRUE(xactor_Is_Actor_Visible(mainmenu_Title_Actor())) << "the plate shows while over a door";
    EXPECT_EQ(mainmenu_Title_Actor()->user_word2, 4);

    RoomWalk_Hover(c.session, 310, 190);  // over no door
    EXPECT_EQ(door->state, 1);
    EXPECT_TRUE(RoomWalk_TakeSounds().empty()) << "no sound before frame 0";
    EXPECT_FALSE(xactor_Is_Actor_Visible(mainmenu_Title_Actor()));
    (void)RoomWalk_Frames(c.session, 1);
    EXPECT_EQ(door->state, 0);
    EXPECT_EQ(RoomWalk_TakeSounds(), std::vector<std::string>{"dr-cls-1 72"});
    (void)RoomWalk_Frames(c.session, 2);
    EXPECT_EQ(door->state, 0);
    EXPECT_TRUE(RoomWalk_TakeSounds().empty());
}

// The style draws its icons from the frontend's icon actor while the frontend is open;
// the frontend frees that actor when it closes, and the style is left without one, not
// with the freed actor.
TEST(MainMenuRoom, TheStylesIconsCloseWithTheFrontend)
{
    {
        Concourse c(false);
        ASSERT_TRUE(c.start());
        EXPECT_NE(style_actor_gbl, nullptr) << "the frontend's icons";
    }
    EXPECT_EQ(style_actor_gbl, nullptr);
}

// Texts come back as T and their number, so the checks show which entry was picked. Doors 0 and 2
// have text 0 in the table; theirs is worked out from the pilot record and the campaign.
TEST(MainMenuRoom, PlateTextsOfTheDoors)
{
    Concourse c(false);
    ASSERT_TRUE(c.start(true));
    char text[256];
    mainmenu_Plate_Text(0, text, sizeof(text));
    EXPECT_STREQ(text, "T43 T49") << "46 + the tour battle 3";
    mainmenu_Plate_Text(1, text, sizeof(text));
    EXPECT_STREQ(text, "T36");
    mainmenu_Plate_Text(3, text, sizeof(text));
    EXPECT_STREQ(text, "T37");
    mainmenu_Plate_Text(7, text, sizeof(text));
    EXPECT_STREQ(text, "T41");
    // Doors run from 0 to 7, so 8 is the first number out of range and yields an empty text.
    mainmenu_Plate_Text(8, text, sizeof(text));
    EXPECT_STREQ(text, "");
    // Door 2: no battle found (no campaign data) gives 45; a battle found gives 44 while
    // the tour is in progress, else 42.
    mainmenu_Plate_Text(2, text, sizeof(text));
    EXPECT_STREQ(text, "T45");
    c.battle(0);
    pilot_record.tour_battle = 0;
    pilot_record.battle_status[0] = VEK_BATTLE_IN_PROGRESS;
    mainmenu_Plate_Text(2, text, sizeof(text));
    EXPECT_STREQ(text, "T44");
    pilot_record.battle_status[0] = VEK_BATTLE_NOT_STARTED;
    mainmenu_Plate_Text(2, text, sizeof(text));
    EXPECT_STREQ(text, "T42");
    mainmenu_Plate_Text(0, text, sizeof(text));
    EXPECT_STREQ(text, "T43 T46");
}

TEST(MainMenuRoom, TheHangarDoorLeavesForTheBriefingWithTheBattlesMission)
{
    Concourse c(false);
    // Tour battle 0 has to match the battle installed below, whose one mission is named "b0m0".
    // The group is looked up at the click, so installing it after start() is early enough.
    ASSERT_TRUE(c.start(true, 0));
    c.battle(0);
    shipext_Set_Mission_Name("");
    const MainMenuLayout* l = mainmenu_Layout();
    RoomWalk_Click(c.session, centre_x(l, 0), centre_y(l, 0), true);
    EXPECT_EQ(RoomWalk_ScenesAfter(c.session, 110), std::vector<std::string>{"scene 180"});
    EXPECT_STREQ(shipext_Get_Mission_Name(), "b0m0");
}

} // namespace

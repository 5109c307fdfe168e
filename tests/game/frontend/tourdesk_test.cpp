// The tour desk on a headless classic library with synthetic room data: the right
// door's exit by the battle at the moment of the choice, the galaxy panel's stages as
// shaded rectangles, image clips and printed lines (recorded by spies), one image load
// per battle, the doors and their sounds, the buttons of both editions, and a room whose
// data lacks a piece.
#include "game/frontend/tourdesk.h"

#include "game/frontend/campaign.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/room_data.h"
#include "ravik/ravik_task.h"
#include "ravik/support/scene_rig.h"
#include "ravik/xerror.h"
#include "ravik/xsurface.h"
#include "services/vek_profile.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Shade {
    int16_t l, t, r, b;
    bool operator==(const Shade& o) const { return l == o.l && t == o.t && r == o.r && b == o.b; }
};
struct Print {
    int16_t colour;
    Shade rect;
    bool operator==(const Print& o) const { return colour == o.colour && rect == o.rect; }
};
// Lets a failed comparison print the edges instead of raw bytes; the test library finds it because
// it stands in the same namespace as the type.
std::ostream& operator<<(std::ostream& os, const Shade& s)
{
    return os << "(" << s.l << "," << s.t << "," << s.r << "," << s.b << ")";
}
std::ostream& operator<<(std::ostream& os, const Print& p) { return os << "colour " << p.colour << " " << p.rect; }

// The desk's operations are plain function pointers that carry no state, so the spies write to
// this one shared record. The open helper replaces it with an empty one.
struct Spy {
    std::vector<Shade> shades;
    std::vector<Shade> images;  // the clip each image was drawn with
    std::vector<Print> prints;
    std::vector<std::pair<int, int>> sounds;
    std::vector<std::string> texts;
} s_spy;

Shade of(const RavikRect* r) { return {r->left, r->top, r->right, r->bottom}; }
void spy_shade(const RavikRect* r) { s_spy.shades.push_back(of(r)); }
void spy_image(RavikActor*, const RavikRect* clip, int16_t, int16_t) { s_spy.images.push_back(of(clip)); }
// Both lists grow in the same call, so prints[i] and texts[i] belong to the same line.
void spy_print(const char* text, const RavikRect* r, int16_t, int16_t colour)
{
    s_spy.prints.push_back({colour, of(r)});
    s_spy.texts.push_back(text);
}
void spy_sfx(uint8_t n, int16_t v) { s_spy.sounds.push_back({n, v}); }
const TourDeskOps kSpyOps = {spy_shade, spy_image, spy_print, spy_sfx};

// Galaxy rectangle of every battle, and its image of 85 x 45 pixels (so B is the panel's
// left and top plus that).
const char kRect[] = "13 7 71 29";

class TourDeskTest : public ::testing::Test {
protected:
    // Brings up a fresh library, gives each battle a ship group and a container, and runs the
    // room's set-up step. Tests with several cases call it once per case. Leaving out the desk
    // data gives the failing room.
    void open(bool vek98, int battles = 3, bool with_desk_data = true)
    {
        VekTestCampaign_Reset();  // closes the memory handles: before the library comes up
        rig_ = std::make_unique<SceneRig>(RoomData_RigOptions(vek98));
        ASSERT_TRUE(rig_->ok());
        VekProfile_SetFrontend(vek98 ? 1 : 0);
        if (vek98) { ASSERT_TRUE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA)); }
        for (int b = 0; b < battles; b++) {
            VekShips_SetGroup(VEK_SHIP_SLOTS + b, VekTestBattleGroup(b, {"m0", "m1", "m2"}, kRect));
            // Battles count from 0 in the code but from 1 in the file names: battle 0 reads
            // battle1.rxa.
            rig_->host().add_file(0, "resource/battle" + std::to_string(b + 1) + ".rxa",
                                  RoomData_Battle(b, 3, kRect, 85, 45));
        }
        if (with_desk_data) rig_->host().add_file(0, "resource/tourdesk.rxa", RoomData_TourDesk(vek98));
        s_spy = Spy{};
        // The spies go in before the room begins, so nothing it draws or plays can reach the real
        // operations.
        tourdesk_Set_Ops(&kSpyOps);
        ASSERT_NE(VekTourDesk_Begin(&head_), nullptr);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN) << "the set-up step";
    }
    // Some tests call this themselves between cases and the test library then calls it once more,
    // so each step has to work on a state that is already cleared.
    void TearDown() override
    {
        ravik_task_clear_all();
        // A null pointer takes the spies out again, so they do not stay behind for other tests.
        tourdesk_Set_Ops(nullptr);
        tourdesk_Reset();
        rig_.reset();
        VekTestCampaign_Reset();
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
        VekProfile_SetFrontend(0);
    }
    // One hotspot event: hover (0), press (1), hold (2) or release (3).
    void event(int16_t hotspot, int16_t button)
    {
        RavikInput* in = tourdesk_room.hotspot[hotspot];
        ASSERT_NE(in, nullptr);
        RavikRect r = in->frame;
        (void)tourdesk_iupdate_TourDesk(in, &r, &r, 0, button, 0, 1, 1);
    }
    // A choice is made on the release, so a full click needs both events.
    void click(int16_t hotspot)
    {
        event(hotspot, 1);
        event(hotspot, 3);
    }
    void draw_panel(int32_t c)
    {
        // The panel is a function of the clock alone, so a test can set any moment directly
        // without running the frames before it.
        tour_time = c;
        s_spy.shades.clear();
        s_spy.images.clear();
        s_spy.prints.clear();
        s_spy.texts.clear();
        RavikActor* g = tourdesk_room.galaxy;
        RavikRect clip;
        // The clip is larger than the 320 x 200 canvas, so any cut at the canvas edge seen in the
        // results was made by the panel and not by this rectangle.
        xrect_Set_Rect(&clip, 0, 0, 640, 480);
        (void)tourdesk_draw_Battle(g, &clip, &clip, g->x, g->y, 1);
    }
    std::unique_ptr<SceneRig> rig_;
    VekShellHead head_{};
};

TEST_F(TourDeskTest, RightDoorLeavesByTheBattleAtTheMomentOfTheChoice)
{
    // Exit 180 means the chosen battle is the one the pilot was already in, 170 that it is
    // another. Only the place reached counts, not the clicks: three steps through three battles go
    // 1, 2, 0 and end with 180.
    const struct {
        const char* name;
        std::vector<int16_t> steps;  // hotspots clicked before the right door
        int16_t exit;
        uint8_t battle;
    } cases[] = {
        {"no step", {}, 180, 0},
        {"next", {2}, 170, 1},
        {"previous wraps to the last battle", {3}, 170, 2},
        {"away and back", {2, 3}, 180, 0},
        {"twice away, twice back", {2, 2, 3, 3}, 180, 0},
        {"around all three", {2, 2, 2}, 180, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new room, since leaving by the door writes the choice into the pilot's
        // record.
        open(false);
        for (int16_t h : c.steps) click(h);
        click(1);
        RavikInput* door = tourdesk_room.hotspot[1];
        tourdesk_iuser_TourDesk(door, 0);
        EXPECT_EQ(xerror_Get_Ravik_Exit(), c.exit);
        EXPECT_EQ(VekInput_Word2(door), c.exit) << "the stored exit follows";
        EXPECT_EQ(pilot_record.tour_battle, c.battle);
        EXPECT_EQ(pilot_record.battle_status[c.battle], VEK_BATTLE_IN_PROGRESS);
        // The choice goes into the pilot's record; the current battle itself is left alone here.
        EXPECT_EQ(cur_tour_battle, 0);
        TearDown();
    }
}

TEST_F(TourDeskTest, LeftDoorLeavesForTheConcourseAndNothingLeavesWithoutARelease)
{
    open(false);
    // Press and hold are sent without a release, so the update that follows must find nothing to
    // act on.
    event(0, 1);
    event(0, 2);
    tourdesk_iuser_TourDesk(tourdesk_room.hotspot[0], 0);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1) << "held, not released";
    event(0, 3);
    tourdesk_iuser_TourDesk(tourdesk_room.hotspot[0], 0);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 110);
    RavikRect r = tourdesk_room.hotspot[2]->frame;
    EXPECT_EQ(tourdesk_iupdate_TourDesk(tourdesk_room.hotspot[2], &r, &r, 13, 0, 0, 0, 0), 0) << "keys are not taken";
    EXPECT_EQ(pilot_record.tour_battle, 0);
}

// The panel at (72, 45) with 85 x 45 pixels: R = (85, 52, 143, 74), B = (72, 45, 157, 90);
// the name box N = (17, 76, 203, 84).
TEST_F(TourDeskTest, GalaxyPanelStagesByClock)
{
    open(false);
    const Shade N = {17, 76, 203, 84};
    const Shade B = {72, 45, 157, 90};
    // From 0 to 8 each edge moves by (target - start) * c >> 3. At c = 4 the left edge is 114 +
    // (-116 >> 3) = 114 - 15 = 99; rounding towards zero would give 100. The name's colour is 16 +
    // 2c, held at 31, and the name is gone from 24 on.
    const struct {
        int32_t c;
        std::vector<Shade> shades;
        std::vector<Shade> images;
        std::vector<Print> prints;
    } cases[] = {
        // The box grows from (114, 63, 129, 69) towards R, arithmetic shifts rounding down.
        {0, {{114, 63, 129, 69}}, {}, {{16, N}}},
        {4, {{99, 57, 136, 71}}, {}, {{24, N}}},
        {7, {{88, 53, 141, 73}}, {}, {{30, N}}},
        {8, {{85, 52, 143, 74}}, {}, {{31, N}}},
        {23, {{85, 52, 143, 74}}, {}, {{31, N}}},
        {24, {{85, 52, 143, 74}}, {}, {}},
        {28, {{78, 48, 150, 82}}, {}, {}},
        {32, {B}, {}, {}},
        {36, {B}, {{72, 45, 157, 67}}, {}},
        {39, {B}, {{72, 45, 157, 84}}, {}},
        {40, {}, {{0, 0, 320, 200}}, {{16, B}, {16, {157, 73, 256, 83}}, {16, {157, 83, 256, 93}}}},
        {47, {}, {{0, 0, 320, 200}}, {{30, B}, {30, {157, 73, 256, 83}}, {30, {157, 83, 256, 93}}}},
        {48, {}, {{0, 0, 320, 200}}, {{31, B}, {31, {157, 73, 256, 83}}, {31, {157, 83, 256, 93}}}},
    };
    // From 24 to 32 the box grows from R to B the same way: at 28 the left edge is 85 + (-52 >> 3)
    // = 78. From 32 to 40 the image is uncovered from the top: at 36, 45 * 4 >> 3 = 22 rows, down
    // to 67. At 40 the shading stops, the image gets the whole canvas as its clip and the text
    // fades in from 16 again.
    for (const auto& c : cases) {
        SCOPED_TRACE("c = " + std::to_string(c.c));
        draw_panel(c.c);
        EXPECT_EQ(s_spy.shades, c.shades);
        EXPECT_EQ(s_spy.images, c.images);
        EXPECT_EQ(s_spy.prints, c.prints);
    }
    // By 60 the fade is over and all three lines are up: title, battle and mission.
    draw_panel(60);
    ASSERT_EQ(s_spy.texts.size(), 3u);
    EXPECT_EQ(s_spy.texts[0], "Galaxy 0");
    EXPECT_EQ(s_spy.texts[2], "* 1") << "text 81 and the next mission's number";
}

TEST_F(TourDeskTest, CompleteBattleHasItsOwnLabelALowerBattleLineAndNoMissionLine)
{
    open(false);
    EXPECT_EQ(tourdesk_Title_Number(1), 171);
    // The status is read from the pilot's record when asked for, so changing it after the room has
    // opened is enough.
    pilot_record.battle_status[0] = VEK_BATTLE_COMPLETE;
    EXPECT_EQ(tourdesk_Title_Number(1), 172);
    // Index 1 is the label that depends on the status, 171 or 172. Index 4 is past the last label
    // and gives -1.
    const int16_t want[5] = {170, 172, 174, 173, -1};
    for (int16_t i = 0; i < 5; i++) EXPECT_EQ(tourdesk_Title_Number(i), want[i]) << i;
    draw_panel(48);
    // With no mission line below it, the battle line moves down four rows, from 73-83 to 77-87.
    // Clock 48 is past the fade, hence colour 31.
    const std::vector<Print> prints = {{31, {72, 45, 157, 90}}, {31, {157, 77, 256, 87}}};
    EXPECT_EQ(s_spy.prints, prints);
}

TEST_F(TourDeskTest, Vek98DoublesTheGalaxyRectangleAndClipsTheImageBounds)
{
    open(true);
    // R doubled: (26, 14, 142, 58), moved to the panel at (166, 116).
    draw_panel(8);
    // At clock 8 the box has just reached its full size, so the shaded rectangle is R itself.
    EXPECT_EQ(s_spy.shades, (std::vector<Shade>{{192, 130, 308, 174}}));
}

TEST_F(TourDeskTest, PanelRectanglesAreClippedToTheCanvasAndABattleWithoutImageDrawsNothing)
{
    open(false);
    // A rectangle from the battle's data that reaches past the canvas.
    VekShips_SetGroup(VEK_SHIP_SLOTS + 0, VekTestBattleGroup(0, {"m0"}, "-100 -60 400 300"));
    draw_panel(8);
    EXPECT_EQ(s_spy.shades, (std::vector<Shade>{{0, 0, 320, 200}}));
    // A battle whose image is not there loses the whole panel, shading and name included, and not
    // just the picture.
    tourdesk_room.galaxy_art[0] = nullptr;
    draw_panel(8);
    EXPECT_TRUE(s_spy.shades.empty());
    EXPECT_TRUE(s_spy.prints.empty());
    EXPECT_TRUE(s_spy.images.empty());
}

TEST_F(TourDeskTest, EachBattleImageLoadsOnceAndSteppingRestartsThePanel)
{
    open(false);
    // Counts how often the battle's container was asked for, from the rig's record of attempted
    // opens.
    auto loads = [&](int b) {
        int n = 0;
        for (const auto& a : rig_->host().open_attempts) n += a.second == "resource/battle" + std::to_string(b + 1) + ".rxa";
        return n;
    };
    // One load may open the file more than once, so the count is measured on battle 0, which the
    // set-up has loaded, and not assumed to be one.
    const int per_load = loads(0);  // the file opens one load makes
    ASSERT_GT(per_load, 0);
    EXPECT_EQ(loads(1), 0);
    tour_time = 17;
    click(2);
    EXPECT_EQ(tour_time, 0);
    click(3);
    // With the clicks around it the room goes 1, 0, 1, 2, 1. Every battle is shown, two of them
    // more than once, yet the counts stay at one load each.
    click(2);
    click(2);
    click(3);
    for (int b = 0; b < 3; b++) EXPECT_EQ(loads(b), per_load) << b;
    for (int b = 0; b < 3; b++) EXPECT_NE(tourdesk_room.galaxy_art[b], nullptr) << b;
    // Five clicks, five sounds: stepping back to an image already loaded sounds the same.
    EXPECT_EQ(s_spy.sounds, (std::vector<std::pair<int, int>>(5, {11, 80})));
}

TEST_F(TourDeskTest, DoorOpensWhileHoveredAndClosesWithItsSounds)
{
    open(false);
    RavikActor* door = tourdesk_room.door[0];
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(door->frame_count, 5);
    std::vector<int16_t> states;
    for (int f = 0; f < 6; f++) {
        // The hover has to be renewed before every door update. One update uses it up, which is
        // why the door starts to close at the first call of the second loop.
        event(0, 0);
        tourdesk_user_Door(door, f);
        states.push_back(door->state);
    }
    EXPECT_EQ(states, (std::vector<int16_t>{1, 2, 3, 4, 4, 4})) << "opens to its last frame and stays";
    // The sound belongs to the start of the movement and is heard once, not on each frame or while
    // the door stands open.
    EXPECT_EQ(s_spy.sounds, (std::vector<std::pair<int, int>>{{18, 90}}));
    states.clear();
    for (int f = 0; f < 6; f++) {
        tourdesk_user_Door(door, f);
        states.push_back(door->state);
    }
    EXPECT_EQ(states, (std::vector<int16_t>{3, 2, 1, 0, 0, 0}));
    EXPECT_EQ(s_spy.sounds, (std::vector<std::pair<int, int>>{{18, 90}, {7, 90}}));
    EXPECT_EQ(tourdesk_room.door[1]->state, 0) << "the other door stays shut";
}

TEST_F(TourDeskTest, ButtonStatesOfBothEditions)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        open(vek98);
        RavikActor* up = tourdesk_room.buttons;
        // One edition draws both buttons with a single actor, at rest in state 1, with 2 for up
        // held and 0 for down held. The other has an actor for each, and they run opposite ways:
        // up is 0 when held, down is 1.
        RavikActor* down = vek98 ? tourdesk_room.down_button : tourdesk_room.buttons;
        ASSERT_NE(up, nullptr);
        ASSERT_NE(down, nullptr);
        event(2, 1);
        EXPECT_EQ(up->state, vek98 ? 0 : 2) << "up held";
        event(2, 3);
        EXPECT_EQ(up->state, 1) << "up released";
        event(3, 2);
        EXPECT_EQ(down->state, vek98 ? 1 : 0) << "down held";
        event(3, 3);
        EXPECT_EQ(down->state, vek98 ? 0 : 1) << "down released";
        TearDown();
    }
}

TEST_F(TourDeskTest, MissingDeskDataEndsTheRoomWithErrorSixAndItsName)
{
    // The capture must exist before the room opens, because the message is written during the
    // set-up step.
    VekTestLogCapture log;
    open(false, 1, false);
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
    EXPECT_EQ(ravik_task_depth(), 1) << "no view";
    EXPECT_TRUE(log.contains("missing frontend resource: tourdesk.rxa"));
    EXPECT_EQ(tourdesk_room.galaxy, nullptr);
    // The failing set-up step still asks to be called again, as the open helper expects; the room
    // ends on the step after it.
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
}

} // namespace

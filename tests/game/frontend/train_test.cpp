// The training room's rules: the monitor clock, the buttons, the helmet, the lights
// and the high-score table; on a live frontend, the monitor's course briefing.
#include "game/frontend/train.h"

#include "game/frontend/bpflight.h"
#include "game/frontend/pilot.h"
#include "game/frontend/shipext.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/support/frontend_harness.h"
#include "game/frontend/support/room_data.h"
#include "game/frontend/vek_frontend_globals.h"
#include "ravik/xactcust.h"
#include "ravik/xerror.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xrect.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One log for both stubs, so the order of starts and stops is kept: play stores n * 1000 + v and
// stop stores -n. Thus 10080 is sound 10 started with 80, and -10 is sound 10 stopped.
std::vector<int> g_sounds;
void no_print(const char*, const RavikRect*, int16_t, int16_t) {}
void no_print_at(const char*, int16_t, int16_t, int16_t, int16_t) {}
void play(uint8_t n, int16_t v) { g_sounds.push_back(n * 1000 + v); }
void stop(uint8_t n) { g_sounds.push_back(-n); }
const TrainOps kOps = {no_print, no_print_at, play, stop};

class TrainRoomTest : public ::testing::Test {
protected:
    // Each test starts with the flight engine open but its movie engine stopped; a test that needs
    // the flight running starts it itself. The log is cleared here because it is a global that
    // still holds the sounds of the test before.
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        frontResolution = 19;
        film.scene(121);
        train_Reset();
        train_Set_Ops(&kOps);
        g_sounds.clear();
        bpflight_Open_Flight_Engine(VEK_BP_TRAINING);
        bpflight_Stop_Movie_Engine();
    }
    // The ops table, resolution and exit code are globals that outlive the fixture, so they are
    // put back by hand. The close also runs after a test that has already closed the engine
    // itself.
    void TearDown() override
    {
        bpflight_Close_Flight_Engine();
        train_Set_Ops(nullptr);
        train_Reset();
        frontResolution = 0;
        xerror_Clear_Ravik_Exit();
    }
    // The actor covers the whole 320 x 200 screen. Its frame_count is left for the test to set,
    // since the helmet and light rules depend on it.
    RavikActor* custom()
    {
        RavikRect screen;
        xrect_Set_Rect(&screen, 0, 0, 320, 200);
        return xactcust_Alloc_Custom_Actor(0, &screen, 0, 0, 0);
    }
    // All inputs share one 10 x 10 rectangle, because the tests select an input by call and not by
    // pointer position. Only the id tells the room which button it is: 1 and 2 change the course
    // or craft, 5 launches, 6 is the door.
    RavikInput* input(int16_t id)
    {
        RavikRect r;
        xrect_Set_Rect(&r, 0, 0, 10, 10);
        RavikInput* in = xinput_Alloc_Input(nullptr, &r, 0, 0);
        in->id = id;
        return in;
    }
    FilmRig film;
};

// The rows stand on both sides of each switch. A step from 0 to 255 stays in mode 0, one from 256
// to 383 gives mode 1, and one from 384 to 767 gives mode 2, the last of these wrapping the clock
// to 0 and ending the flight.
TEST_F(TrainRoomTest, MonitorClockOverOneCycle)
{
    // (time before the step, mode and time after it, the flight's ship state)
    const struct {
        int32_t before, mode, after, ship;
    } cases[] = {
        {0, 0, 1, 0},     {1, 0, 2, 0},     {255, 0, 256, 0}, {256, 1, 257, 0}, {383, 1, 384, 0},
        {384, 2, 385, 1}, {766, 2, 767, 1}, {767, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        train_time = c.before;
        // This is the mode the previous step would have left, hence > and not >=: at exactly 256
        // it is still 0 and at 384 still 1, so those two rows test the switch itself.
        train_mode = c.before > 384 ? 2 : c.before > 256 ? 1 : 0;
        // At 384 the engine is left stopped, so the ship state of 1 expected in that row has to
        // come from the step.
        if (c.before > 384) bpflight_Start_Movie_Engine();
        train_Step_Monitor(false);
        EXPECT_EQ(train_mode, c.mode);
        EXPECT_EQ(train_time, c.after);
        EXPECT_EQ(bpflight_State()->bpshipstate[0], c.ship);
        bpflight_Stop_Movie_Engine();
    }
    // A whole cycle from 0 comes back to 0 after 768 steps.
    train_time = 0;
    for (int i = 0; i < TRAIN_CYCLE; i++) train_Step_Monitor(false);
    EXPECT_EQ(train_time, 0);
}

// A click moves the clock to the start of the next mode, and the step then still counts one: 1 to
// 256 give 256 + 1 = 257, and 257 to 384 give 385. Past 384 the click ends the cycle at 0 with
// nothing added, and at 0 it has no effect.
TEST_F(TrainRoomTest, AClickSkipsToTheNextMode)
{
    const struct {
        int32_t before, mode, after, ship;
    } cases[] = {
        {0, 0, 1, 0},   // as without a click
        {1, 1, 257, 0}, {256, 1, 257, 0}, {257, 2, 385, 1}, {384, 2, 385, 1}, {385, 2, 0, 0}, {700, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The stop comes first because a row may leave the flight running, as the one from 257
        // does. Without it the ship state of 1 in the next row could be a leftover.
        bpflight_Stop_Movie_Engine();
        if (c.before > 384) bpflight_Start_Movie_Engine();
        train_time = c.before;
        // The rows at 257 and 384 start from mode 0, so the mode 2 they expect cannot come from
        // adding one to the old mode; it has to follow from the clock.
        train_mode = c.before > 384 ? 2 : 0;
        train_Step_Monitor(true);
        EXPECT_EQ(train_mode, c.mode);
        EXPECT_EQ(train_time, c.after);
        EXPECT_EQ(bpflight_State()->bpshipstate[0], c.ship);
    }
}

TEST_F(TrainRoomTest, ACraftChangeDuringTheFlightRestartsTheBriefingAt80)
{
    train_time = 500;
    train_mode = 2;
    bpflight_Start_Movie_Engine();
    RavikInput* next = input(2);
    // The handler is called directly, without the library's input loop, so the test has to mark
    // the input as selected before each call.
    xinpattr_Selected_Input(next);
    train_iuser_Train(next, 1);
    EXPECT_EQ(train_mode, 0);
    EXPECT_EQ(train_time, 80);
    EXPECT_EQ(bpflight_State()->bpshipstate[0], 0);
    // The door leaves for the concourse.
    RavikInput* door = input(6);
    xinpattr_Selected_Input(door);
    train_iuser_Train(door, 2);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 110);
}

// With three frames the helmet shows states 0, 1 and 2 on successive calls. The call that would
// reach state 3, equal to frame_count, sets the exit instead, so the room is left only after the
// last frame has been shown.
TEST_F(TrainRoomTest, HelmetLaunchSavesThePilotAndLeavesForTheFlight)
{
    RavikActor* helmet = custom();
    helmet->frame_count = 3;
    xactor_Hide_Actor(helmet);
    // The button handler receives only the input, so it reaches the helmet through train_room and
    // marks the launch in the actor's user_word2.
    train_room.helmet = helmet;
    RavikInput* button = input(5);
    xinpattr_Selected_Input(button);
    train_iuser_Train(button, 1);
    EXPECT_EQ(helmet->user_word2, 1);
    // A level of 4 is planted for the current training ship, so the medal status checked at the
    // end can be traced to this entry.
    pilot_record.train_max_level[shipext_Get_Train_Ship()] = 4;
    // Cleared after the button press, so that the -1 read below shows that the animation has not
    // yet asked to leave.
    xerror_Clear_Ravik_Exit();
    train_user_Train_Helmet(helmet, 2);  // shown at state 0
    EXPECT_TRUE(xactor_Is_Actor_Visible(helmet));
    EXPECT_EQ(helmet->state, 0);
    train_user_Train_Helmet(helmet, 3);
    train_user_Train_Helmet(helmet, 4);
    EXPECT_EQ(helmet->state, 2);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
    train_user_Train_Helmet(helmet, 5);  // the next state would be F
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 2);
    EXPECT_EQ(train_pilot_medal_status, 4);
    EXPECT_EQ(g_sounds, (std::vector<int>{10080, -10, 16080}));
    // While launched, the arrows do nothing more.
    train_time = 300;
    // An accepted craft change would set the clock to 80, as the restart test shows, so a clock
    // still at 300 means the press was ignored.
    RavikInput* arrow = input(1);
    xinpattr_Selected_Input(arrow);
    train_iuser_Train(arrow, 6);
    EXPECT_EQ(train_time, 300);
}

// No button is pressed here: the scene alone starts the animation. Four frames run from 3 down to
// 0, and the fifth call hides the actor. The sounds are the same as at a launch.
TEST_F(TrainRoomTest, Scene122PlaysTheHelmetBackwardsOnce)
{
    film.scene(122);
    RavikActor* helmet = custom();
    helmet->frame_count = 4;
    xactor_Hide_Actor(helmet);
    std::vector<int16_t> states;
    for (int n = 0; n < 4; n++) {
        train_user_Train_Helmet(helmet, n);
        states.push_back(helmet->state);
    }
    EXPECT_EQ(states, (std::vector<int16_t>{3, 2, 1, 0}));
    train_user_Train_Helmet(helmet, 4);
    EXPECT_FALSE(xactor_Is_Actor_Visible(helmet));
    EXPECT_EQ(g_sounds, (std::vector<int>{10080, -10, 16080}));
}

TEST_F(TrainRoomTest, LightsFlickerAndALightWithoutFramesIsLeftAlone)
{
    // The seed makes a run repeatable, but the checks use ranges because the sequence of rand
    // differs between C libraries.
    srand(7);
    RavikActor* light = custom();
    light->frame_count = 5;
    train_user_Train_Light(light, 0);
    int16_t counter = light->user_word2;
    EXPECT_GE(counter, 2);
    EXPECT_LE(counter, 17);
    train_user_Train_Light(light, 1);
    EXPECT_EQ(light->user_word2, counter - 1);
    EXPECT_LT(light->state, 5);
    RavikActor* empty = custom();
    empty->frame_count = 0;
    train_user_Train_Light(empty, 0);
    int16_t before = empty->user_word2;
    // The counter seen above is at most 17, so 39 further calls would run one out and start
    // another. An unchanged counter shows that the light is skipped altogether.
    for (int n = 1; n < 40; n++) train_user_Train_Light(empty, n);
    EXPECT_EQ(empty->user_word2, before);
    EXPECT_EQ(empty->state, 0);
}

TEST_F(TrainRoomTest, TheBuiltInTableStandsWithoutAScoreFile)
{
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
    VekScoreTables_BuiltInTraining(table);
    for (int i = 0; i < VEK_SCORE_ENTRIES; i++) {
        EXPECT_STREQ(train_score_name[i], table[i].name) << i;
        EXPECT_EQ(train_score_points[i], table[i].score) << i;
        EXPECT_EQ(train_score_level[i], table[i].level) << i;
    }
    // The loop only compares two tables with each other, and two empty ones would agree. These two
    // literals pin down real content: a top score of 100 and a ninth place without a name.
    EXPECT_EQ(train_score_points[0], 100);
    EXPECT_EQ(train_score_name[8][0], '\0');
}

TEST_F(TrainRoomTest, AMissingContainerIsReported)
{
    // SetUp opened the engine, so it is closed first; otherwise the check that it is not open
    // after the failed entry would say nothing about train_Train.
    bpflight_Close_Flight_Engine();
    xerror_Clear_Ravik_Error();
    train_Train(&film.head);
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
    EXPECT_FALSE(bpflight_State()->open);
    xerror_Clear_Ravik_Error();
}

// ---- The course briefing on a live frontend ----

// What the monitor printed, with the monitor clock of the drawing.
struct Printed {
    std::string text;
    int16_t x, y, font, colour;
    int32_t t;
    bool title;
};
std::vector<Printed> g_printed;

void record_centered(const char* text, const RavikRect* rect, int16_t font, int16_t colour)
{
    // Only mode 0, the briefing, is recorded, but the text is printed in every mode, so the pixel
    // checks see a real picture. For a centred print x and y are the rectangle's corner, not the
    // place where the text begins.
    if (train_mode == 0) g_printed.push_back({text, rect->left, rect->top, font, colour, train_time, true});
    (void)xfont_Print_Centered_Text(text, rect, (uint16_t)font, colour);
}
void record_at(const char* text, int16_t x, int16_t y, int16_t font, int16_t colour)
{
    if (train_mode == 0) g_printed.push_back({text, x, y, font, colour, train_time, false});
    (void)xfont_Print_Clipped_Text(text, x, y, (uint16_t)font, colour);
}
const TrainOps kRecording = {record_centered, record_at, play, stop};

// The monitor's prints at clock t (the help panel prints outside the monitor).
std::vector<Printed> printed_at(int32_t t, const RavikRect& monitor)
{
    std::vector<Printed> out;
    for (const Printed& p : g_printed)
        if (p.t == t && p.x >= monitor.left && p.x < monitor.right && p.y >= monitor.top && p.y < monitor.bottom)
            out.push_back(p);
    // One drawing of that clock value: a later redraw of the same frame repeats it.
    const size_t per_drawing = 4;
    // Prints are kept in order, so the first four are the title and three lines of one drawing.
    // The cut would also drop a further line, which is why the test looks for a fourth line in the
    // pixels.
    if (out.size() > per_drawing) out.resize(per_drawing);
    return out;
}

int16_t text_width(const std::string& text, int16_t font)
{
    // Widths depend on the current font, and xfont_Set_Font returns the one it replaces. Putting
    // that back keeps a measurement from changing what the room prints next.
    const int16_t keep = xfont_Set_Font((uint16_t)font);
    const int16_t w = xfont_Get_String_Width(text.c_str());
    xfont_Set_Font((uint16_t)keep);
    return w;
}

// The room entered with the frontend texts' three course lines: the monitor's first
// mode shows the craft and level as its title, then the three lines under it, each
// fading in 8 frames after the one above, left-aligned as one block in the middle of
// the monitor, in the edition's font and line height. Nothing is printed for a fourth.
TEST(TrainingMonitor, TheCourseBriefingShowsTheCourseLinesOfTheFrontendTexts)
{
    const std::vector<std::string> kCourse = {"FLY THROUGH EVERY RING", "KEEP LEVEL", "LAND ON THE PAD"};
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendSession session(vek98, tmp.at("train"));
        ASSERT_TRUE(session.write("data/resource/vektext0.rxa", RoomData_Texts(kCourse)));
        ASSERT_TRUE(session.write(vek98 ? "data/resource/train640.rxa" : "data/resource/train.rxa", RoomData_Train(vek98)));
        ASSERT_TRUE(session.write("data/resource/matrix.rxa", RoomData_Matrix()));
        ASSERT_TRUE(session.write("data/resource/species.rxa", RoomData_Species()));
        ASSERT_TRUE(session.write("data/resource/ship1.rxa", RoomData_Craft()));
        if (vek98) {
            ASSERT_TRUE(session.write("data/Mission/TrainingRoom.inv", std::vector<uint8_t>(65536, 1)));
        }
        // The monitor (left, top, right, bottom) and the edition's font and line height.
        const int16_t left = vek98 ? 144 : 62, top = vek98 ? 56 : 6, right = vek98 ? 500 : 254, bottom = vek98 ? 300 : 116;
        RavikRect monitor;
        xrect_Set_Rect(&monitor, left, top, right, bottom);
        g_printed.clear();
        train_Set_Ops(&kRecording);
        ASSERT_TRUE(session.start(121));
        // The clock counts up one at a time, so once 40 has been printed the drawing for 27 is in
        // the record too. By then all lines have reached colour 31, which the pixel check counts.
        ASSERT_TRUE(session.tick_until([&] { return !printed_at(40, monitor).empty(); }, 20000));

        const int16_t font = vek98 ? 2 : 0;
        const int16_t h = vek98 ? xfont_Get_FontID_Height(2) : 10;
        int16_t widest = 0;
        for (const std::string& line : kCourse) widest = std::max(widest, text_width(line, font));
        ASSERT_GT(widest, 0);
        // For vek95 this is 6 + (110 - 30 - 18) / 2 = 37, which puts the three lines at 57, 67 and
        // 77.
        const int16_t T = (int16_t)(top + (bottom - top - 3 * h - 18) / 2);
        // The widest line sets the left edge for all three. In vek95, where the monitor is 192
        // wide, a widest line of 120 would start at 62 + 2 + 36 = 100.
        const int16_t x = (int16_t)(left + (vek98 ? 4 : 2) + (right - left - widest) / 2);

        // At clock 27 the third line is 3 frames into its fade (16 + 2 x 3).
        const struct {
            int32_t t;
            // Line j starts its fade at clock 8 * j. At 27 the second line is 11 frames in, and 16
            // + 2 x 11 = 38 is held at 31.
            int16_t colours[3];
        } drawings[] = {{27, {31, 31, 22}}, {40, {31, 31, 31}}};
        for (const auto& d : drawings) {
            SCOPED_TRACE(d.t);
            const std::vector<Printed> p = printed_at(d.t, monitor);
            ASSERT_EQ(p.size(), 4u) << "the title and the three course lines";
            EXPECT_TRUE(p[0].title);
            EXPECT_EQ(p[0].text, "Craft 0 T64");
            EXPECT_EQ(p[0].x, left);
            EXPECT_EQ(p[0].y, T);
            EXPECT_EQ(p[0].colour, 31);
            for (int j = 1; j <= 3; ++j) {
                EXPECT_FALSE(p[(size_t)j].title);
                EXPECT_EQ(p[(size_t)j].text, kCourse[(size_t)j - 1]) << j;
                EXPECT_EQ(p[(size_t)j].x, x) << j;
                EXPECT_EQ(p[(size_t)j].y, T + 10 + j * h) << j;
                EXPECT_EQ(p[(size_t)j].font, font) << j;
                EXPECT_EQ(p[(size_t)j].colour, d.colours[j - 1]) << j;
            }
        }

        // On the picture: each line's ink in colour 31 within its own width, none on the
        // row a fourth line would take.
        for (int j = 1; j <= 4; ++j) {
            // The fourth row has no text to measure, so it is searched over the width of the
            // widest line.
            const int16_t w = j <= 3 ? text_width(kCourse[(size_t)j - 1], font) : widest;
            int ink = 0;
            for (int yy = T + 10 + j * h; yy < T + 10 + (j + 1) * h; ++yy)
                for (int xx = x; xx < x + w; ++xx) ink += session.pixel(xx, yy) == 31;
            if (j <= 3) EXPECT_GT(ink, 0) << "line " << j;
            else EXPECT_EQ(ink, 0) << "no fourth line";
        }
        EXPECT_TRUE(session.picture(vek98 ? "train_briefing_vek98" : "train_briefing_vek95"));
        train_Set_Ops(nullptr);
    }
}

} // namespace

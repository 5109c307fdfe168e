// The training room's rules: the monitor clock, the buttons, the helmet, the lights
// and the high-score table.
#include "game/frontend/train.h"

#include "game/frontend/bpflight.h"
#include "game/frontend/pilot.h"
#include "game/frontend/shipext.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/vek_frontend_globals.h"
#include "ravik/xactcust.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xrect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<int> g_sounds;
void no_print(const char*, const RavikRect*, int16_t, int16_t) {}
void no_print_at(const char*, int16_t, int16_t, int16_t, int16_t) {}
void play(uint8_t n, int16_t v) { g_sounds.push_back(n * 1000 + v); }
void stop(uint8_t n) { g_sounds.push_back(-n); }
const TrainOps kOps = {no_print, no_print_at, play, stop};

class TrainRoomTest : public ::testing::Test {
protected:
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
    void TearDown() override
    {
        bpflight_Close_Flight_Engine();
        train_Set_Ops(nullptr);
        train_Reset();
        frontResolution = 0;
        xerror_Clear_Ravik_Exit();
    }
    RavikActor* custom()
    {
        RavikRect screen;
        xrect_Set_Rect(&screen, 0, 0, 320, 200);
        return xactcust_Alloc_Custom_Actor(0, &screen, 0, 0, 0);
    }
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
        train_mode = c.before > 384 ? 2 : c.before > 256 ? 1 : 0;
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
        bpflight_Stop_Movie_Engine();
        if (c.before > 384) bpflight_Start_Movie_Engine();
        train_time = c.before;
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

TEST_F(TrainRoomTest, HelmetLaunchSavesThePilotAndLeavesForTheFlight)
{
    RavikActor* helmet = custom();
    helmet->frame_count = 3;
    xactor_Hide_Actor(helmet);
    train_room.helmet = helmet;
    RavikInput* button = input(5);
    xinpattr_Selected_Input(button);
    train_iuser_Train(button, 1);
    EXPECT_EQ(helmet->user_word2, 1);
    pilot_record.train_max_level[shipext_Get_Train_Ship()] = 4;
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
    RavikInput* arrow = input(1);
    xinpattr_Selected_Input(arrow);
    train_iuser_Train(arrow, 6);
    EXPECT_EQ(train_time, 300);
}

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
    EXPECT_EQ(train_score_points[0], 100);
    EXPECT_EQ(train_score_name[8][0], '\0');
}

TEST_F(TrainRoomTest, AMissingContainerIsReported)
{
    bpflight_Close_Flight_Engine();
    xerror_Clear_Ravik_Error();
    train_Train(&film.head);
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
    EXPECT_FALSE(bpflight_State()->open);
    xerror_Clear_Ravik_Error();
}

} // namespace

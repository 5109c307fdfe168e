// The credits: the stage of a paragraph by its local time, the room's length and exits
// for scenes 90 and 91 (whose next scene is taken from the queue when it starts), the
// frame period, over synthetic data on a headless classic library.
#include "game/frontend/credits.h"

#include "game/frontend/campaign.h"
#include "game/frontend/rooms.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/support/opening_data.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "ravik/xio.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(Credits, ParagraphStagesByLocalTime)
{
    // A paragraph shows for local times 0 to 129. Its top is 140 - o until it reaches 80 at o =
    // 60, holds there to o = 100, then moves on as 180 - o, so o = 129 gives 51. The colour is 96
    // + o up to 90 and 107 + o from 91, a step from 186 to 198.
    const struct {
        int32_t o;
        bool on;
        int16_t top, bottom, colour;
        bool bars;
    } cases[] = {
        {-1, false, 0, 0, 0, false},   {0, true, 140, 150, 96, false},  {44, true, 96, 106, 140, false},
        {45, true, 95, 105, 141, true}, {59, true, 81, 91, 155, true},   {60, true, 80, 90, 156, true},
        {90, true, 80, 90, 186, true},  {91, true, 80, 90, 198, true},   {99, true, 80, 90, 206, true},
        {100, true, 80, 90, 207, true}, {129, true, 51, 61, 236, true},  {130, false, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.o);
        VekCreditsStage s{};
        ASSERT_EQ(VekCredits_Stage(c.o, &s), c.on);
        // The zeros in the rows that are off are fillers, not expected values.
        if (!c.on) continue;
        EXPECT_EQ(s.top, c.top);
        EXPECT_EQ(s.bottom, c.bottom);
        EXPECT_EQ(s.colour, c.colour);
        EXPECT_EQ(s.bars, c.bars);
    }
}

// Runs the credits of a scene over p paragraphs; the view frames shown and the exit.
struct CreditsRun {
    int32_t frames = 0;
    int16_t exit = 0;
    int32_t period_us = 0;
};
// Ticks until the task stack is empty and samples the frame counter and period while it is two
// deep, so the result holds the values of the last such tick. A nonzero key is queued once, when
// frame 5 has been reached.
CreditsRun run_credits(FilmRig& film, int16_t scene, int paragraphs, int32_t key = 0)
{
    CreditsRun r;
    EXPECT_TRUE(OpeningData_Write(film.tmp.at("data"), film.tmp.at("res"), paragraphs));
    film.scene(scene);
    // The exit code outlives a run, so an earlier one must not pass for this one's.
    xerror_Clear_Ravik_Exit();
    EXPECT_NE(VekCredits_Begin(&film.head), nullptr);
    // The tick limit turns a room that never ends into a failed depth check instead of a hang.
    for (int32_t t = 0; t < 20000 && ravik_task_depth() > 0; t++) {
        if (ravik_task_depth() == 2) {
            r.frames = view_gbl->frame_counter;
            r.period_us = xtimer_Frame_Period_Us();
            if (key && r.frames >= 5) {
                film.rig.host().keys.push_back(key);
                key = 0;
            }
        }
        film.tick();
    }
    EXPECT_EQ(ravik_task_depth(), 0);
    r.exit = xerror_Get_Ravik_Exit();
    return r;
}

TEST(Credits, TheRoomRunsNinetyFramesAParagraphPlusFortyNine)
{
    for (int p : {1, 2, 3}) {
        SCOPED_TRACE(p);
        FilmRig film;
        ASSERT_TRUE(film.ok());
        CreditsRun r = run_credits(film, 90, p);
        EXPECT_EQ(VekCredits_State()->film_len, 90 * p + 48);
        // With p = 2 the last frame is 228 and the time stops one past it, at 229.
        EXPECT_EQ(VekCredits_State()->film_time, 90 * p + 49) << "frames 0 to 90 p + 48";
        EXPECT_EQ(r.exit, 100);
        // Sampled while the room ran: 48000 us a frame, against 80000 after its end.
        EXPECT_EQ(r.period_us, 12 * 4000);
        EXPECT_EQ(xtimer_Frame_Period_Us(), 20 * 4000) << "the end restores the period";
        EXPECT_EQ(VekCredits_State()->dirty_rect.left, 40);
        EXPECT_EQ(VekCredits_State()->dirty_rect.right, 280);
    }
}

TEST(Credits, EveryKeyLeavesForTheSameScene)
{
    for (int32_t key : {(int32_t)XIO_KEY_ENTER, (int32_t)' '}) {
        FilmRig film;
        ASSERT_TRUE(film.ok());
        CreditsRun r = run_credits(film, 90, 2, key);
        EXPECT_EQ(r.exit, 100);
        // The key goes in at about frame 5; left alone, two paragraphs run to 229.
        EXPECT_LT(VekCredits_State()->film_time, 20);
    }
}

TEST(Credits, SceneNinetyOneTakesItsNextSceneFromTheQueueAtTheStart)
{
    FilmRig film;
    ASSERT_TRUE(film.ok());
    // Entries left in the shared queue would come out before 500.
    shipext_Clear_Battle_Cutscenes();
    shipext_Add_Battle_Cutscene(500);
    shipext_Add_Battle_Cutscene(510);
    CreditsRun r = run_credits(film, 91, 1);
    EXPECT_EQ(r.exit, 500);
    EXPECT_EQ(VekCredits_State()->next_scene, 500);
    EXPECT_EQ(shipext_Next_Battle_Cutscene(), 510) << "taken once, when the room started";
    shipext_Clear_Battle_Cutscenes();
}

TEST(Credits, MissingTextEndsTheRoomWithErrorSix)
{
    FilmRig film;
    ASSERT_TRUE(film.ok());
    ASSERT_TRUE(OpeningData_Write(film.tmp.at("data"), film.tmp.at("res")));
    std::remove(film.tmp.at("data/resource/vektext0.rxa").c_str());
    film.scene(90);
    // The start itself still succeeds; the error shows at the first tick, when the text is needed.
    ASSERT_NE(VekCredits_Begin(&film.head), nullptr);
    film.tick();
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
    EXPECT_LE(ravik_task_depth(), 1) << "no view";
}

} // namespace

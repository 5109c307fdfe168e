// The logo scene: the fly-in's launches, flights and landings, its sounds and frame
// periods on a headless classic library, and the whole room over synthetic data with
// what it stamps into the logo snapshot.
#include "game/frontend/veklogo.h"

#include "game/frontend/rooms.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/support/opening_data.h"
#include "ravik/ravik_task.h"
#include "ravik/support/scene_rig.h"
#include "ravik/xactor.h"
#include "ravik/xerror.h"
#include "ravik/xio.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One launch as seen from outside: the frame in which a slot left the waiting state -1, and the
// state it held after that call.
struct Launch {
    int32_t frame;
    int32_t slot;
    int16_t flight;  // frames of flight
};

TEST(VekLogo, TheFlyInLaunchesAlternatelyAndLandsEveryFighter)
{
    SceneRig rig;
    ASSERT_TRUE(rig.ok());
    xtimer_Set_Frame_Rate(20);
    RavikActor actor{};
    const VekLogoFlyIn* fly = VekLogo_FlyIn();
    std::vector<Launch> launches;
    int32_t all_landed = -1;
    std::vector<int32_t> period_us(301);
    bool shown_before = false, shown_during = false, shown_after = false;
    for (int32_t n = 0; n <= 300; n++) {
        // The states are copied before each call, because a launch shows only as a change from -1
        // to a positive value within one call.
        std::vector<int16_t> before(fly->state, fly->state + VEKLOGO_SLOTS);
        veklogo_user_Fighter(&actor, n);
        period_us[(size_t)n] = xtimer_Frame_Period_Us();
        bool visible = xactor_Is_Actor_Visible(&actor) != 0;
        if (n < 52) shown_before = shown_before || visible;
        if (n >= 52 && n <= 289) shown_during = shown_during || visible;
        if (n >= 290) shown_after = shown_after || visible;
        // The fly-in state is global, so what was copied before call 0 may come from an earlier
        // run. Comparing starts with frame 1.
        if (n == 0) continue;
        bool flying = false;
        for (int32_t i = 0; i < VEKLOGO_SLOTS; i++) {
            if (before[(size_t)i] == -1 && fly->state[i] > 0) launches.push_back({n, i, fly->state[i]});
            flying = flying || fly->state[i] >= 0;
        }
        // Having nobody in the air counts only once all slots have launched, since the same is
        // true before the first launch. The first such frame is kept.
        if (!flying && launches.size() == VEKLOGO_SLOTS && all_landed < 0) all_landed = n;
    }
    EXPECT_EQ(fly->fight_count, 238);
    ASSERT_EQ(launches.size(), (size_t)VEKLOGO_SLOTS);
    std::vector<int32_t> order;
    for (const Launch& l : launches) order.push_back(l.slot);
    // Launches alternate between the two ends and work inwards: launch k takes slot k / 2 when k
    // is even and 31 - k / 2 when odd. The last, k = 31, is slot 31 - 15 = 16.
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 6), (std::vector<int32_t>{0, 31, 1, 30, 2, 29}));
    EXPECT_EQ(launches.front().frame, 52);
    EXPECT_EQ(launches[1].frame, 55) << "slot 0 is of speed class 3";
    EXPECT_EQ(launches.back().frame, 122);
    EXPECT_EQ(launches.back().slot, 16);
    EXPECT_EQ(all_landed, 135);
    // A flight lasts 180 / (16 - speed class) frames: 13 for class 3, 12 for 2 and 1.
    // The k-th launch happens in the walk over the slots at slot k; a launched slot
    // beyond k takes its first step later in that same walk.
    for (size_t k = 0; k < launches.size(); k++) {
        const Launch& l = launches[k];
        // The division drops the remainder: 180 / 13 gives 13, while 180 / 14 and 180 / 15 both
        // give 12.
        int16_t frames = int16_t(180 / (16 - fight_vel[l.slot]));
        EXPECT_EQ(frames, fight_vel[l.slot] == 3 ? 13 : 12);
        // For k = 1 the slot is 31, still ahead in the walk, so one frame is already used. For k =
        // 2 it is slot 1, already passed, and the full flight remains.
        EXPECT_EQ(l.flight, l.slot > (int32_t)k ? frames - 1 : frames) << l.slot;
    }
    EXPECT_FALSE(shown_before);
    EXPECT_TRUE(shown_during);
    EXPECT_FALSE(shown_after);
    const struct {
        int32_t n;
        int32_t us;
    } periods[] = {{51, 80000}, {52, 16000}, {199, 16000}, {200, 80000}, {289, 80000}, {290, 80000}};
    for (const auto& p : periods) EXPECT_EQ(period_us[(size_t)p.n], p.us) << p.n;
}

TEST(VekLogo, TheFighterSoundPlaysOnItsFrames)
{
    std::vector<int32_t> frames;
    // The scan goes well past the last landing at 135, so the list also proves that no sound
    // follows the one at 133.
    for (int32_t n = 0; n < 400; n++)
        if (veklogo_Is_Fighter_Sound_Frame(n)) frames.push_back(n);
    EXPECT_EQ(frames, (std::vector<int32_t>{66, 74, 84, 92, 97, 104, 111, 119, 127, 133}));
}

TEST(VekLogo, TheRoomBakesWhatStopsMovingAndLeavesOnTheFilmsEnd)
{
    FilmRig film;
    ASSERT_TRUE(film.ok());
    ASSERT_TRUE(OpeningData_Write(film.tmp.at("data"), film.tmp.at("res"), 2, 300));
    film.scene(80);
    ASSERT_NE(VekLogo_Begin(&film.head), nullptr);
    film.tick();
    ASSERT_EQ(ravik_task_depth(), 2) << "the view runs";
    // The film's baked actor is stamped at load; the backdrop is not.
    EXPECT_EQ(VekLogoSnapshot_StampCount(), 1);
    while (ravik_task_depth() == 2 && view_gbl->frame_counter < 290) film.tick();
    // All fighters have landed long before frame 290, so each has been stamped once: 1 + 1 + 32 =
    // 34.
    EXPECT_EQ(VekLogoSnapshot_StampCount(), 34) << "the film's actor, the emblem and 32 fighters";
    ASSERT_TRUE(film.run_to_depth(0, 20000));
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 90);
    EXPECT_EQ(VekLogoSnapshot_StampCount(), 0) << "the end resets the snapshot";
    EXPECT_EQ(xtimer_Frame_Period_Us(), 80000);
}

TEST(VekLogo, EnterSkipsToRegistrationAndSpaceToTheCredits)
{
    const struct {
        int32_t key;
        int16_t exit;
    } keys[] = {{XIO_KEY_ENTER, 100}, {' ', 90}};
    for (const auto& k : keys) {
        FilmRig film;
        ASSERT_TRUE(film.ok());
        ASSERT_TRUE(OpeningData_Write(film.tmp.at("data"), film.tmp.at("res")));
        film.scene(80);
        ASSERT_NE(VekLogo_Begin(&film.head), nullptr);
        while (ravik_task_depth() != 2 || view_gbl->frame_counter < 3) film.tick();
        // The key is queued only when the view is running and has drawn a few frames, so it is the
        // room's own loop that reads it.
        film.rig.host().keys.push_back(k.key);
        // The limit is far below the 20000 ticks allowed for the film's natural end. This matters
        // for the space key, whose exit 90 is the same as that of a film that ran out.
        ASSERT_TRUE(film.run_to_depth(0, 400));
        EXPECT_EQ(xerror_Get_Ravik_Exit(), k.exit);
    }
}

} // namespace

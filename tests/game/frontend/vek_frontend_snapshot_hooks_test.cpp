// What the frontend rooms hand the frontend snapshot: the logo's stamps and fighters,
// and the briefing map's view and section.
#include "game/frontend/vek_frontend_snapshot_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/frontend/player.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/veklogo.h"
#include "ravik/support/scene_rig.h"
#include "ravik/xactor.h"
#include "ravik/xinput.h"
#include "ravik/xrect.h"
#include "ravik/xtimer.h"
#include "services/vek_snapshot.h"

namespace {

RavikActor actor_at(int16_t x, int16_t y)
{
    RavikActor a{};
    a.x = x;
    a.y = y;
    return a;
}

// When the list is full the new stamp is dropped, not the oldest: entry 95 still holds stamp 95
// with y = 190. The buffer of 128 is larger than the list, so the 96 returned is the list's own
// limit.
TEST(LogoSnapshot, The97thStampIsIgnored)
{
    VekLogoSnapshot_Reset();
    for (int16_t i = 0; i < 97; ++i) {
        const RavikActor a = actor_at(i, (int16_t)(2 * i));
        VekLogoSnapshot_Stamp(&a);
    }
    EXPECT_EQ(VekLogoSnapshot_StampCount(), 96);
    RavikRenderActor out[128];
    ASSERT_EQ(VekLogoSnapshot_ReadActors(out, 128), 96) << "no fighter actor";
    EXPECT_EQ(out[95].x, 95);
    EXPECT_EQ(out[95].y, 190);
    EXPECT_TRUE(out[0].flags & VEK_LOGO_STAMPED);
    // A short buffer gets as many entries as fit, and no buffer or no room gives 0 instead of an
    // error.
    EXPECT_EQ(VekLogoSnapshot_ReadActors(out, 10), 10);
    EXPECT_EQ(VekLogoSnapshot_ReadActors(out, 0), 0);
    EXPECT_EQ(VekLogoSnapshot_ReadActors(nullptr, 5), 0);
    VekLogoSnapshot_Reset();
    EXPECT_EQ(VekLogoSnapshot_ReadActors(out, 128), 0);
}

TEST(LogoSnapshot, FightersInFlightFollowTheStampsWhileRoomRemains)
{
    SceneRig rig;
    ASSERT_TRUE(rig.ok());
    xtimer_Set_Frame_Rate(20);
    RavikActor driver{};
    // Frame 100 of the fly-in: some fighters fly, others wait or have landed.
    for (int32_t n = 0; n <= 100; ++n) veklogo_user_Fighter(&driver, n);
    const VekLogoFlyIn* fly = VekLogo_FlyIn();
    int32_t flying = 0, first = -1;
    // A state of 0 or more means in flight. The lowest such slot is kept because the reader
    // appends fighters in slot order, which makes it entry 96, right after the stamps.
    for (int32_t j = 0; j < VEKLOGO_SLOTS; ++j)
        if (fly->state[j] >= 0) {
            ++flying;
            if (first < 0) first = j;
        }
    // More than one must fly, or the capacities 97 and 96 + flying - 1 would cut nothing off.
    // Fewer than 32 must fly, so that the reader has slots to pass over.
    ASSERT_GT(flying, 1);
    ASSERT_LT(flying, 32);
    RavikActor fighter = actor_at(10, 20);
    // The reader works on this actor's own frame while listing the fighters, so both fields get
    // non-zero values whose return can be checked after each read.
    fighter.state = 5;
    fighter.state_fraction = 7;
    VekLogo_SetFighterActor(&fighter);
    VekLogoSnapshot_Reset();
    for (int16_t i = 0; i < 96; ++i) {
        const RavikActor a = actor_at(i, 0);
        VekLogoSnapshot_Stamp(&a);
    }
    const struct {
        int32_t capacity, count;
    } cases[] = {{128, 96 + flying}, {97, 97}, {96, 96}, {96 + flying - 1, 96 + flying - 1}};
    for (const auto& c : cases) {
        RavikRenderActor out[128];
        std::memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(VekLogoSnapshot_ReadActors(out, c.capacity), c.count) << c.capacity;
        EXPECT_EQ(fighter.state, 5) << "the fighter's frame is restored";
        EXPECT_EQ(fighter.state_fraction, 7);
        if (c.count > 96) {
            EXPECT_TRUE(out[96].flags & VEK_LOGO_STAMPED);
            // A fighter's place is the actor's position plus the slot's offset, narrowed to the 16
            // bits of the field.
            EXPECT_EQ(out[96].x, (int16_t)(10 + fly->x[first]));
            EXPECT_EQ(out[96].y, (int16_t)(20 + fly->y[first]));
        }
    }
    // The actor is a local variable, so its pointer is withdrawn before the test returns.
    VekLogo_SetFighterActor(nullptr);
    VekLogoSnapshot_Reset();
}

class MapSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        VekSnapshot_Reset();
        brief_poly_used = 0;
    }
    void TearDown() override
    {
        // The input is a local of the test that set it and is already gone here, so the hook must
        // let go of it before another capture runs.
        VekMapSnapshot_SetInput(nullptr);
        player_Free_Display_Map();
        brief_poly_used = 0;
        VekSnapshot_Reset();
    }
    // One tick with the map capture; the finished snapshot.
    const VekSnapshot* tick()
    {
        // The capture has to run between the begin and the finalize to become part of the snapshot
        // that is then returned as current.
        VekSnapshotBuilder_BeginTick();
        VekMapSnapshot_Capture();
        VekSnapshotBuilder_FinalizeTick();
        return VekSnapshot_Current();
    }
    FilmRig film;
};

TEST_F(MapSnapshot, NoMapShownReadsAllZero)
{
    VekMapSnapshotView view;
    // The view is filled with 0x5A first, so zeros can only come from the reader. The comparison
    // covers the whole struct, including any padding.
    std::memset(&view, 0x5A, sizeof(view));
    ASSERT_TRUE(VekRecoveredMap_ReadSnapshotView(&view));
    VekMapSnapshotView zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&view, &zero, sizeof(view)), 0);
    EXPECT_FALSE(VekRecoveredMap_ReadSnapshotView(nullptr));
}

TEST_F(MapSnapshot, ModeByScene)
{
    // The map is set up once and stays active throughout; only the scene changes. A scene outside
    // the three known ones therefore reads as mode 0 with active still 1.
    player_Init_Display_Map();
    const struct {
        int16_t scene;
        uint8_t mode;
    } cases[] = {{133, 1}, {134, 2}, {123, 3}, {122, 0}, {124, 0}, {135, 0}};
    for (const auto& c : cases) {
        film.scene(c.scene);
        VekMapSnapshotView view;
        ASSERT_TRUE(VekRecoveredMap_ReadSnapshotView(&view));
        EXPECT_EQ(view.active, 1);
        EXPECT_EQ(view.mode, c.mode) << c.scene;
    }
}

TEST_F(MapSnapshot, SectionFromTheInputRectangle)
{
    player_Init_Display_Map();
    film.scene(134);
    // The section's size comes from this rectangle: 310 - 10 = 300 wide and 170 - 20 = 150 high.
    xrect_Set_Rect(&map_state.rect, 10, 20, 310, 170);  // left, top, right, bottom
    brief.page.clock = -3;
    RavikInput input{};
    // The input's frame, stored top, left, bottom, right: inset by 1 it is (31, 41, 199,
    // 299); its first two words, swapped, put the corner at (41, 31).
    input.frame.top = 30;
    input.frame.left = 40;
    input.frame.bottom = 200;
    input.frame.right = 300;
    // Without an input the section stays inactive.
    EXPECT_EQ(tick()->map.active, 0);
    VekMapSnapshot_SetInput(&input);
    const VekSnapshot* s = tick();
    EXPECT_EQ(s->map.active, 1);
    EXPECT_EQ(s->map.mode, 2);
    EXPECT_EQ(s->map.width, 300);
    EXPECT_EQ(s->map.height, 150);
    EXPECT_EQ(s->map.corner_x, 41);
    EXPECT_EQ(s->map.corner_y, 31);
    EXPECT_EQ(s->map.overlay_order, 32766);
    EXPECT_EQ((int32_t)s->view_frame, -3) << "the briefing time, sign-extended";
    EXPECT_EQ(s->frame_progress, 0.0f);
    EXPECT_EQ(s->frame_period_us, 0u);
    // A highlighted polygon replaces the corner.
    brief_poly_used = 1;
    brief_poly = RavikPoly{1, 2, 3, 4, 5, 6, 7, 8};
    s = tick();
    EXPECT_EQ(s->map.polygon_used, 1);
    EXPECT_EQ(s->map.corner_x, 0);
    EXPECT_EQ(s->map.corner_y, 0);
    const int16_t poly[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(s->map.polygon, poly, sizeof(poly)), 0);
}

} // namespace

#include "vek98/vek98_flight_view.h"

#include "game/cockpit/replay.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/logbuf2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/rtsvga2.h"
#include "game/render/xtrans2.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_game_calls.h"
#include "vek98/vek98_scene.h"
#include "vek98/vek98_scene_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

std::vector<int32_t> listed_handles(void)
{
    std::vector<int32_t> out;
    for (const Vek98RenderEntry* e = g_renderListHead; e; e = e->next) out.push_back(e->handle);
    return out;
}

TEST(Vek98RenderList, KeepsTheFirst184)
{
    RenderList_Reset();
    for (int32_t i = 0; i < 190; ++i) RenderList_QueueObject(i, 1000 - i);
    EXPECT_EQ(g_renderObjectListCount, 184);
    const std::vector<int32_t> h = listed_handles();
    ASSERT_EQ(h.size(), 184u);
    EXPECT_EQ(h.front(), 183);  // the newest at the front
    EXPECT_EQ(h.back(), 0);
}

TEST(Vek98RenderList, SortsByDepthKeepingLaterEqualsFirst)
{
    struct Case {
        std::vector<int32_t> depths;  // queued in this order as handles 0, 1, ...
        std::vector<int32_t> order;   // handles after the sort
    } cases[] = {
        {{30, 10, 20}, {1, 2, 0}},
        {{5, 5}, {1, 0}},
        {{7}, {0}},
        {{}, {}},
        {{3, -1, 3, 2, 3, -1, 0}, {5, 1, 6, 3, 4, 2, 0}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {{1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        RenderList_Reset();
        for (size_t i = 0; i < c.depths.size(); ++i) RenderList_QueueObject((int32_t)i, c.depths[i]);
        RenderList_SortDepthAscending();
        EXPECT_EQ(listed_handles(), c.order) << c.depths.size();
    }
    // 184 entries of few distinct depths stay in order and stable.
    RenderList_Reset();
    for (int32_t i = 0; i < 184; ++i) RenderList_QueueObject(i, (i * 37) % 5);
    RenderList_SortDepthAscending();
    const std::vector<int32_t> h = listed_handles();
    ASSERT_EQ(h.size(), 184u);
    for (size_t i = 1; i < h.size(); ++i) {
        const int32_t a = (h[i - 1] * 37) % 5, b = (h[i] * 37) % 5;
        EXPECT_TRUE(a < b || (a == b && h[i - 1] > h[i])) << i;
    }
}

TEST(Vek98Coverage, MaskRunsCoverTheViewAndEverythingElseIsCovered)
{
    // A 40 x 4 surface, the 30 x 2 view at column 5, row 1.
    const uint8_t mask[] = {0xFF, 10, 20, 0x01, 30};
    std::vector<uint8_t> out(40 * 4, 7);
    Vek98FlightView_BuildCoverage(out.data(), 40, 4, 5, 1, 30, 2, mask, sizeof mask);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x) {
            int expect = 255;
            if (y == 1 && x >= 15 && x < 35) expect = 0;
            if (y == 2 && x >= 5 && x < 35) expect = 0;
            EXPECT_EQ(out[(size_t)(y * 40 + x)], expect) << x << "," << y;
        }
    // A zero byte and 5 is a run of 260; a run past the row's end stops at the surface.
    const uint8_t long_runs[] = {0xFF, 0, 5, 20, 0xFF, 0, 0, 90};
    std::vector<uint8_t> wide(300 * 2, 7);
    Vek98FlightView_BuildCoverage(wide.data(), 300, 2, 10, 0, 280, 2, long_runs, sizeof long_runs);
    for (int x = 0; x < 300; ++x) {
        EXPECT_EQ(wide[(size_t)x], x >= 270 && x < 290 ? 0 : 255) << x;
        EXPECT_EQ(wide[300 + (size_t)x], 255) << x;  // 601 covered, cut at the surface
    }
    // No mask: the view shows the Direct3D picture.
    Vek98FlightView_BuildCoverage(out.data(), 40, 4, 5, 1, 30, 2, nullptr, 0);
    EXPECT_EQ(out[1 * 40 + 5], 0);
    EXPECT_EQ(out[1 * 40 + 4], 255);
    EXPECT_EQ(out[0], 255);
}

// The view over a world set up by hand: the player's craft in slot 0 at the origin,
// statics ahead; draws are observed through the model drawing.
class FlightViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        // The model drawing and scene calls, without a display to lock.
        VekGameVek98 calls{};
        Vek98FlightModel_FillGameCalls(&calls);
        Vek98Scene_FillGameCalls(&calls);
        VekSceneServices_FillGameCalls(&calls);
        VekGameVek98_Install(&calls);
        g_useHardware3D = 0;
        pixelswide = 64, pixelsdeep = 48;
        pixelswidemin1 = 63, pixelsdeepmin1 = 47;
        halfpixelswide = 32, halfpixelsdeep = 24;
        perspFactor = 64;
        xtrans2_videobaseptr = nullptr;
        camera = VekCamera{};
        camera.follow = 0;
        objects[0].species = 10, objects[0].genus = 0;
        species_table[10].size = 200;
        pstate.object = &objects[0];
        replayviewmode = 0;
        hyperspaceflag = 0;
        s_draws.clear();
        Vek98FlightModelObserver observer = {record_draw, nullptr};
        Vek98FlightModel_SetObserver(&observer);
    }
    void TearDown() override
    {
        Vek98FlightModel_SetObserver(nullptr);
        Vek98_InstallGameCalls();
        FlightWorld_Reset();
    }
    static void record_draw(const VekObject* o) { s_draws.push_back({o->species, o->pos[0], o->pos[1], o->pos[2]}); }
    static std::vector<std::array<int32_t, 4>> s_draws;
};
std::vector<std::array<int32_t, 4>> FlightViewTest::s_draws;

TEST_F(FlightViewTest, TheOwnCraftIsHiddenInsideAndShownOutside)
{
    Vek98FlightView_Update();
    for (int32_t h : listed_handles()) EXPECT_NE(h, 0);
    EXPECT_EQ(g_flightDrawToOffscreenSurface, 1);
    EXPECT_EQ(deepspacecolor, 251);
    camera.external = 1;
    camera.external_distance = 2000;
    Vek98FlightView_Update();
    const std::vector<int32_t> h = listed_handles();
    EXPECT_NE(std::find(h.begin(), h.end(), 0), h.end());
    ASSERT_FALSE(s_draws.empty());
    EXPECT_EQ(s_draws.back()[0], 10);
}

TEST_F(FlightViewTest, HyperspaceTurnsStaticsIntoStreaks)
{
    hyperspaceflag = 3;
    hyperspacedetail = 3;
    for (int k = 0; k < 4; ++k) staticobjects[k].species = 50, staticobjects[k].type = 9;
    staticobjects[0].pos[0] = 7, staticobjects[0].pos[1] = 3, staticobjects[0].pos[2] = -9;
    Vek98FlightView_Update();
    for (int32_t h : listed_handles()) EXPECT_LT(h, VEK98_STATIC_HANDLE);
    std::vector<std::array<int32_t, 4>> streaks;
    for (const auto& d : s_draws)
        if (d[0] == 137) streaks.push_back(d);
    // Static 0 (below half of 3) gives four, statics 1 and 2 two each; 3 none.
    ASSERT_EQ(streaks.size(), 8u);
    EXPECT_EQ(streaks[0], (std::array<int32_t, 4>{137, 7 * 256, 3 * 256, -9 * 256}));
    EXPECT_EQ(streaks[1], (std::array<int32_t, 4>{137, 7 * 256, 3 * 256, 9 * 256}));
    EXPECT_EQ(streaks[2], (std::array<int32_t, 4>{137, -4 * 256, 3 * 256, 4 * 256}));   // (-7) >> 1, 9 >> 1
    EXPECT_EQ(streaks[3], (std::array<int32_t, 4>{137, -2 * 256, 3 * 256, -2 * 256}));  // -4 >> 1, (-4) >> 1
    EXPECT_EQ(staticobjects[0].pos[0], 7);
    EXPECT_EQ(staticobjects[0].pos[2], -9);
}

TEST_F(FlightViewTest, MinesTurnByTheirIndexAndTheFrameTicks)
{
    struct Case {
        uint16_t ticks;
        int32_t roll, heading, pitch;
    } cases[] = {{16, 1, 3, 1}, {4, 0, 0, 0}, {32, 2, 6, 2}};
    for (const Case& c : cases) {
        bool seen = false;
        for (int z : {1, -1}) {
            if (seen) break;
            VekStaticObject& s = staticobjects[20];
            s = VekStaticObject{};
            s.species = 103, s.type = 9;
            s.pos[2] = (int16_t)(20 * z);
            species_table[103].size = 100;
            frameticks = c.ticks;
            Vek98FlightView_Update();
            const std::vector<int32_t> h = listed_handles();
            if (std::find(h.begin(), h.end(), VEK98_STATIC_HANDLE + 20) == h.end()) continue;  // behind
            seen = true;
            EXPECT_EQ(s.roll, c.roll) << c.ticks;
            EXPECT_EQ(s.heading, c.heading) << c.ticks;
            EXPECT_EQ(s.pitch, c.pitch) << c.ticks;
        }
        EXPECT_TRUE(seen) << c.ticks;
    }
}

}  // namespace

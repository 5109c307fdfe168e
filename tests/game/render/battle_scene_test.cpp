// The classic picture of a busy battle made by code (every object slot filled,
// backdrops and stars) over three frames in both picture modes, from three cameras: the
// overview, the eye inside a craft and objects across every window edge. Each frame is
// pinned by the hash of its pixels, written as PNG, and reports what it used and
// dropped; the pictures are exact-size blocks, so a write outside one fails under the
// address sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/flight/support/flight_world.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_battle_scene.h"
#include "game/render/vek_classic_picture.h"

namespace {

struct Case {
    uint16_t mode;
    VekBattleCamera camera;
    const char* name;
    uint64_t hash[3];
};

uint64_t fnv(const std::vector<uint8_t>& p)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : p) h = (h ^ b) * 1099511628211ull;
    return h;
}

class BattleSceneTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        RenderRigReset();
        FlightWorld_Reset();
    }
    void TearDown() override
    {
        VekBattleScene_Close();
        RenderRigReset();
        FlightWorld_Reset();
    }
};

TEST_P(BattleSceneTest, FramesMatchTheirGoldens)
{
    const Case& c = GetParam();
    char why[128] = "";
    ASSERT_TRUE(VekBattleScene_Open(c.mode, c.camera, why, sizeof why)) << why;
    std::vector<uint8_t> palette = VekBattleScene_Palette();
    for (int n = 0; n < 3; n++) {
        VekBattleScene_Frame(n);
        int32_t w = 0, h = 0;
        const std::vector<uint8_t>& pixels = VekBattleScene_Pixels(&w, &h);
        ASSERT_EQ(pixels.size(), (size_t)w * h);
        std::string name = std::string("battle_") + c.name + "_" + std::to_string(c.mode) + "_" + std::to_string(n);
        RasterWritePng(name, pixels.data(), w, h, w, palette.data());
        printf("%s: %s\n", name.c_str(), VekBattleScene_Report().c_str());
        EXPECT_EQ(vek_picturestats.bad_shapes, 0u) << name;
        EXPECT_EQ(vek_picturestats.dropped_bitmaps, 0u) << name;
        EXPECT_GT(vek_picturestats.craft + vek_picturestats.projectiles + vek_picturestats.simple, 0) << name;
        EXPECT_EQ(fnv(pixels), c.hash[n]) << name << " 0x" << std::hex << fnv(pixels);
    }
}

const Case kCases[] = {
#include "battle_scene_goldens.inc"
};

INSTANTIATE_TEST_SUITE_P(Battle, BattleSceneTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.name) + "_" + std::to_string(i.param.mode);
                         });

TEST(BattleSceneOpen, RefusesAnUnknownMode)
{
    char why[128] = "";
    EXPECT_FALSE(VekBattleScene_Open(273, VEK_BATTLE_OVERVIEW, why, sizeof why));
    EXPECT_STREQ(why, "mode must be 19 or 257");
}

}  // namespace

#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"

namespace {

class ClassicPictureTest : public BattleSceneTest {
protected:
    void SetUp() override
    {
        BattleSceneTest::SetUp();
        // The flight clock lives as long as the program: each case starts it afresh, with
        // no sub-tick remainder and no ticks due from an earlier case.
        VekFlightClock_Rebase();
        tickcounter = 0;
        char why[128] = "";
        ASSERT_TRUE(VekBattleScene_Open(19, VEK_BATTLE_OVERVIEW, why, sizeof why)) << why;
    }
    void TearDown() override
    {
        tickcounter = 0;
        VekFlightClock_Rebase();
        BattleSceneTest::TearDown();
    }
    static void draw()
    {
        fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
        VekClassicPicture_Draw();
    }
};

TEST_F(ClassicPictureTest, DebrisSwitchAndFollowedObject)
{
    draw();
    int32_t simple = vek_picturestats.simple, craft = vek_picturestats.craft;
    drawdebrisflag = 0;  // slots from 112 on are not looked at
    draw();
    int32_t visible_debris = 0;
    for (uint16_t slot = 112; slot < VEK_OBJECT_SLOTS; slot++) visible_debris++;
    EXPECT_LT(vek_picturestats.simple, simple);
    EXPECT_GE(vek_picturestats.simple, simple - visible_debris);
    drawdebrisflag = 1;
    camera.follow = 5;  // the cockpit view's own craft is not drawn
    draw();
    EXPECT_EQ(vek_picturestats.craft, craft - 1);
    camera.external = 1;
    draw();
    EXPECT_EQ(vek_picturestats.craft, craft);
}

TEST_F(ClassicPictureTest, StreaksInTheTunnelAndNoStars)
{
    for (int k = 0; k < VEK_STATIC_SLOTS; k++) {
        staticobjects[k].pos[0] = (int16_t)(k * 3 - 90), staticobjects[k].pos[1] = 0x110;
        staticobjects[k].pos[2] = (int16_t)(50 - k);
    }
    hyperspacedetail = 25;
    for (uint8_t state : {3, 5}) {
        hyperspaceflag = state;
        rtsvga2_starsdrawn = -1;
        draw();
        EXPECT_EQ(vek_picturestats.streaks, 25 * 2 + 12 * 2) << (int)state;
        EXPECT_EQ(rtsvga2_starsdrawn, -1);  // the stars were not drawn
    }
    hyperspacedetail = 50;
    hyperspaceflag = 3;
    draw();
    EXPECT_EQ(vek_picturestats.streaks, 50 * 2 + 25 * 2);
    hyperspaceflag = 4;
    draw();
    EXPECT_EQ(vek_picturestats.streaks, 0);
    EXPECT_GE(rtsvga2_starsdrawn, 0);
    hyperspaceflag = 0;
}

TEST_F(ClassicPictureTest, MinesTurnAsTheyAreDrawn)
{
    struct Mine {
        uint16_t index;
        uint8_t species;
    } mines[] = {{3, 100}, {40, 105}, {20, 106}};
    for (const Mine& m : mines) {
        VekStaticObject& s = staticobjects[m.index];
        s.species = m.species, s.type = 10;
        s.pos[0] = 0, s.pos[1] = 20, s.pos[2] = 0;  // ahead of the eye at the origin
        s.roll = s.heading = s.pitch = 0;
        species_table[m.species].size = 300;
    }
    frameticks = 32;
    draw();
    EXPECT_EQ(vek_picturestats.statics, 3);
    const VekStaticObject& a = staticobjects[3];
    EXPECT_EQ(a.roll, 0);
    EXPECT_EQ(a.heading, 4 * 32 / 16);
    EXPECT_EQ(a.pitch, 0);
    const VekStaticObject& b = staticobjects[40];
    EXPECT_EQ(b.roll, 2 * 32 / 16);
    EXPECT_EQ(b.heading, 2 * 32 / 16);
    EXPECT_EQ(b.pitch, 5 * 32 / 32);
    EXPECT_EQ(staticobjects[20].heading, 0);  // not a mine
}

}  // namespace

#include "game/flight/vek_flight_frame.h"
#include "game/render/anim.h"
#include "game/render/vek_classic_picture.h"
#include "services/vek_sim_clock.h"

void vek_updatescreen(void);

namespace {

// The ticks that pass before the scan conversion, and during it, go to tickcounter (a
// 16-bit count); the sub-tick remainder waits for the next frame.
TEST_F(ClassicPictureTest, TicksAroundTheScanConversion)
{
    struct Case {
        int32_t us;
        uint16_t from, to;
    } cases[] = {{3 * 4000 + 1000, 10, 13}, {2500, 0, 0}, {1000, 5, 6}, {8000, 65534, 0}};
    for (const Case& c : cases) {
        VekSimClock_Advance(c.us);
        tickcounter = c.from;
        draw();
        EXPECT_EQ(tickcounter, c.to) << c.us;
        EXPECT_EQ(dxtticks, 0) << c.us;
    }
}

// The cockpit eye of the player's craft is moved by the pilot's head offset, except in
// the tunnel of a jump (states 3 and 5); another followed craft's eye is its position.
TEST_F(ClassicPictureTest, PlayerHeadOffsetMovesTheCockpitEye)
{
    VekObject* keep = pstate.object;
    pstate.object = &objects[5];
    pstate.head[0] = 37, pstate.head[1] = -1200, pstate.head[2] = 5;
    camera.external = 0;
    struct Case {
        uint16_t follow;
        uint8_t hyper;
        bool moved;
    } cases[] = {{5, 0, true}, {5, 3, false}, {5, 5, false}, {5, 4, true}, {6, 0, false}};
    for (const Case& c : cases) {
        camera.follow = c.follow;
        hyperspaceflag = c.hyper;
        vek_updatescreen();
        const VekObject& o = objects[c.follow];
        EXPECT_EQ(camera.eye[0], o.pos[0] + (c.moved ? 37 : 0)) << c.follow << " " << (int)c.hyper;
        EXPECT_EQ(camera.eye[1], o.pos[1] + (c.moved ? -1200 : 0)) << c.follow << " " << (int)c.hyper;
        EXPECT_EQ(camera.eye[2], o.pos[2] + (c.moved ? 5 : 0)) << c.follow << " " << (int)c.hyper;
    }
    hyperspaceflag = 0;
    pstate.head[0] = pstate.head[1] = pstate.head[2] = 0;
    pstate.object = keep;
}

}  // namespace

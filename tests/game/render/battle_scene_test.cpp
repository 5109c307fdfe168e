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

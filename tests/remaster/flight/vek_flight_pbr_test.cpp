/*
 * Tests the flight PBR module: the byte layout of its pass uniform block, the choice of an ambient
 * per battle, and what its setters do before, during and after initialisation. The module keeps
 * its state between calls, so a test runs Init, then the setters or a battle refresh, then reads
 * back through the getters or the built block. Init counts only when the module is not already
 * initialised, which is why the fixture shuts it down around each test and why tests that need
 * other globals call Shutdown first.
 */
#include "remaster/flight/vek_flight_pbr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/vek_app_config.h"
#include "platform/nimbra_vfs.h"
#include "scene/scene3d.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// The ambient formula gives 21 different non-zero values: vector 0 is 0.05, 0.06, 0.07 and vector
// 6 is 0.35, 0.36, 0.37. A swapped vector or channel, or one never copied, therefore fails a
// comparison.
VekPbrGlobals globals()
{
    VekPbrGlobals g = {};
    g.light_intensity = 1.25f;
    g.global_specular_multiplier = 0.75f;
    g.light_wrap = 0.1f;
    g.geometric_specular_adaptation = 1;
    for (int k = 0; k < 7; ++k)
        for (int c = 0; c < 3; ++c) g.ambient[k][c] = 0.05f * (float)(k + 1) + 0.01f * (float)c;
    return g;
}

// common_values repeats these four numbers as literals at offsets 288 to 300, so a change here
// needs the same change there.
VekPointLightSettings point_lights()
{
    VekPointLightSettings p = {};
    p.min_distance = 0.5f;
    p.spec_weight = 1.5f;
    p.diffuse_wrap = 0.25f;
    p.contrib_cap = 8.0f;
    return p;
}

// The widening to uint32_t comes before the shifts, since a byte promoted to int and shifted by 24
// could reach the sign bit. memcpy then reinterprets the bits without an aliasing or alignment
// problem.
float f32_at(const uint8_t* b, uint32_t offset)
{
    // Little-endian, byte by byte.
    const uint32_t bits = (uint32_t)b[offset] | ((uint32_t)b[offset + 1] << 8) | ((uint32_t)b[offset + 2] << 16) |
                          ((uint32_t)b[offset + 3] << 24);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

class FlightPbr : public ::testing::Test {
protected:
    // Shutting down first matters because Init is ignored while the module is initialised: state
    // left by an earlier test would keep its old globals.
    void SetUp() override { VekFlightPbr_Shutdown(); }
    void TearDown() override { VekFlightPbr_Shutdown(); }
};

// The expected block: offset -> value; every other byte 0.
void expect_block(const uint8_t* block, const std::vector<std::pair<uint32_t, float>>& values, const char* name)
{
    // Each listed float marks its four bytes; what remains unmarked must be 0. As the caller fills
    // the block with 0xCD beforehand, gaps such as bytes 44 to 47 pass only if the builder clears
    // them.
    std::vector<bool> listed(VEK_FLIGHT_PBR_BLOCK_SIZE, false);
    for (const auto& v : values) {
        EXPECT_EQ(f32_at(block, v.first), v.second) << name << " offset " << v.first;
        for (uint32_t i = 0; i < 4; ++i) listed[v.first + i] = true;
    }
    for (uint32_t i = 0; i < VEK_FLIGHT_PBR_BLOCK_SIZE; ++i)
        if (!listed[i]) { EXPECT_EQ(block[i], 0) << name << " byte " << i; }
}

// Holds the values that do not depend on SSAO. Offsets 16 to 36 are left out, so the caller must
// add them before expect_block, or a non-zero value there counts as a stray byte.
std::vector<std::pair<uint32_t, float>> common_values(const VekPbrGlobals& g, const float eye[3], const float light[3])
{
    std::vector<std::pair<uint32_t, float>> v = {
        {0, g.light_intensity}, {4, g.global_specular_multiplier}, {8, 0.0f}, {12, g.light_wrap},
        {40, 1.0f},
        {48, eye[0]}, {52, eye[1]}, {56, eye[2]},
        {64, light[0]}, {68, light[1]}, {72, light[2]},
        {80, g.ambient[6][0]}, {84, g.ambient[6][1]}, {88, g.ambient[6][2]},
        {288, 0.5f}, {292, 1.5f}, {296, 0.25f}, {300, 8.0f},
    };
    // Vectors 0 to 5 follow vector 6 in the block, one per 16 bytes with the fourth float left at
    // 0. Vector 5, channel 2 lands at 96 + 80 + 8 = 184.
    for (uint32_t k = 0; k < 6; ++k)
        for (uint32_t c = 0; c < 3; ++c) v.push_back({96 + 16 * k + 4 * c, g.ambient[k][c]});
    return v;
}

TEST_F(FlightPbr, PassBlockWithoutAndWithSsao)
{
    const VekPbrGlobals g = globals();
    VekFlightPbr_Init("", &g);
    NimbraSceneCamera camera = {};
    camera.eye[0] = 1.5f;
    camera.eye[1] = -2.25f;
    camera.eye[2] = 3.125f;
    const float light[3] = {0.0f, -0.6f, 0.8f};
    const VekPointLightSettings p = point_lights();

    uint8_t block[VEK_FLIGHT_PBR_BLOCK_SIZE];
    std::memset(block, 0xCD, sizeof(block));
    VekFlightPbr_BuildPassUniforms(block, &camera, light, 0, nullptr, &p);
    auto values = common_values(g, camera.eye, light);
    auto without = values;
    // Without SSAO the float at 24 is 1 and not 0, the one non-zero value in this group.
    without.insert(without.end(), {{16, 0.0f}, {20, 0.0f}, {24, 1.0f}, {28, 0.0f}, {32, 0.0f}, {36, 0.0f}});
    expect_block(block, without, "without SSAO");

    const VekFlightPbrSsao ssao = {0.75f, 2.5f, 1280.0f, 720.0f, 0.3f};
    // The block is reused without a new fill, so the zero check now also covers leftovers from the
    // first build.
    VekFlightPbr_BuildPassUniforms(block, &camera, light, 1, &ssao, &p);
    auto with = values;
    with.insert(with.end(), {{16, 1.0f}, {20, 0.75f}, {24, 2.5f}, {28, 1280.0f}, {32, 720.0f}, {36, 0.3f}});
    expect_block(block, with, "with SSAO");

    // Geometric specular adaptation off gives 0.0 at 40.
    VekFlightPbr_Shutdown();
    VekPbrGlobals off = g;
    off.geometric_specular_adaptation = 0;
    VekFlightPbr_Init("", &off);
    VekFlightPbr_BuildPassUniforms(block, &camera, light, 0, nullptr, &p);
    EXPECT_EQ(f32_at(block, 40), 0.0f);
}

TEST_F(FlightPbr, PassBlockNeedsItsInputs)
{
    const VekPbrGlobals g = globals();
    VekFlightPbr_Init("", &g);
    NimbraSceneCamera camera = {};
    const float light[3] = {0, -1, 0};
    const VekPointLightSettings p = point_lights();
    uint8_t block[VEK_FLIGHT_PBR_BLOCK_SIZE];
    std::memset(block, 0xCD, sizeof(block));
    // Camera, light direction and point light settings are each left out once, then the block
    // itself. A builder that wrote some values before noticing the gap would disturb the 0xCD
    // fill; the null SSAO pointer is allowed since the flag is 0.
    VekFlightPbr_BuildPassUniforms(block, nullptr, light, 0, nullptr, &p);
    VekFlightPbr_BuildPassUniforms(block, &camera, nullptr, 0, nullptr, &p);
    VekFlightPbr_BuildPassUniforms(block, &camera, light, 0, nullptr, nullptr);
    VekFlightPbr_BuildPassUniforms(nullptr, &camera, light, 0, nullptr, &p);
    for (uint8_t b : block) EXPECT_EQ(b, 0xCD);
}

TEST_F(FlightPbr, BattleSelection)
{
    const VekPbrGlobals g = globals();
    VekFlightPbr_Init("", &g);
    VekWorldAmbient def;
    VekFlightPbr_GetWorldAmbientDefault(&def);
    EXPECT_EQ(def.vectors[VEK_AMBIENT_SUN][1], g.ambient[VEK_AMBIENT_SUN][1]);
    EXPECT_EQ(VekFlightPbr_GetActiveBattle(), -1);

    VekWorldAmbientLibrary lib;
    VekFlightPbr_GetWorldAmbientLibrary(&lib);
    EXPECT_EQ(lib.present, 0u);
    // With no library loaded, every entry already holds the default, so an entry edited in part
    // keeps sensible values elsewhere.
    for (int e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e) EXPECT_EQ(std::memcmp(&lib.entries[e], &def, sizeof(def)), 0);
    // Battles 3 and 31 have their own ambient; battle 0's entry exists but is not present.
    lib.entries[4].vectors[0][0] = 4.0f;
    lib.entries[32].vectors[0][0] = 32.0f;
    lib.entries[1].vectors[0][0] = 1.0f;
    // A battle uses entry battle + 1, and the presence bit has the same index: battle 3 is bit 4,
    // battle 31 is bit 32, hence the 64-bit constants. Battle 0 maps to entry 1, whose bit is
    // clear, so its 1.0 must not be picked.
    lib.present = (1ull << 4) | (1ull << 32) | 1ull;
    VekFlightPbr_SetWorldAmbientLibrary(&lib);

    const struct {
        uint8_t battle;
        float expected;
    } cases[] = {
        {3, 4.0f}, {31, 32.0f}, {0, def.vectors[0][0]}, {2, def.vectors[0][0]}, {32, def.vectors[0][0]},
        {200, def.vectors[0][0]}, {255, def.vectors[0][0]},
    };
    for (const auto& c : cases) {
        VekFlightPbr_RefreshForBattle(c.battle);
        // The requested battle becomes active even when it falls back to the default. 255 must
        // read back as 255, distinct from the -1 that means no battle.
        EXPECT_EQ(VekFlightPbr_GetActiveBattle(), c.battle);
        VekWorldAmbient active;
        VekFlightPbr_GetWorldAmbient(&active);
        EXPECT_EQ(active.vectors[0][0], c.expected) << (int)c.battle;
    }

    // The same battle again selects nothing: a set ambient stays.
    VekWorldAmbient custom = def;
    custom.vectors[2][2] = 9.0f;
    VekFlightPbr_SetWorldAmbient(&custom);
    // 255 is still active from the last row of the table, so this refresh must leave the custom
    // 9.0 alone.
    VekFlightPbr_RefreshForBattle(255);
    VekWorldAmbient active;
    VekFlightPbr_GetWorldAmbient(&active);
    EXPECT_EQ(active.vectors[2][2], 9.0f);
    // A new library makes the same battle select again.
    VekFlightPbr_SetWorldAmbientLibrary(&lib);
    EXPECT_EQ(VekFlightPbr_GetActiveBattle(), -1);
    VekFlightPbr_RefreshForBattle(255);
    VekFlightPbr_GetWorldAmbient(&active);
    EXPECT_EQ(active.vectors[2][2], def.vectors[2][2]);
    EXPECT_EQ(VekFlightPbr_GetActiveBattle(), 255);
}

TEST_F(FlightPbr, SettersWorkOnlyWhileInitialised)
{
    const VekPbrGlobals g = globals();
    VekFlightPbr_Init("", &g);
    VekFlightPbrUniforms u;
    VekFlightPbr_GetUniforms(&u);
    EXPECT_EQ(u.light_intensity, 1.25f);
    EXPECT_EQ(u.global_specular_multiplier, 0.75f);
    EXPECT_EQ(u.third, 0.0f);
    EXPECT_EQ(u.light_wrap, 0.1f);
    EXPECT_EQ(u.geometric_specular_adaptation, 1.0f);
    for (float v : u.unused) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(u.last, 0.0f);

    // A second Init while initialised changes nothing.
    VekPbrGlobals other = g;
    other.light_intensity = 9.0f;
    VekFlightPbr_Init("", &other);
    VekFlightPbr_GetUniforms(&u);
    EXPECT_EQ(u.light_intensity, 1.25f);

    // Stored while initialised; the check after Shutdown expects exactly this 0.5, which shows
    // that the getter still answers and that the later 2.0 was ignored.
    u.third = 0.5f;
    VekFlightPbr_SetUniforms(&u);
    // Makes a battle active so that the -1 after Shutdown proves a reset.
    VekFlightPbr_RefreshForBattle(7);
    VekFlightPbr_Shutdown();
    EXPECT_EQ(VekFlightPbr_GetActiveBattle(), -1);
    VekFlightPbrUniforms ignored = u;
    ignored.third = 2.0f;
    VekFlightPbr_SetUniforms(&ignored);
    VekFlightPbr_GetUniforms(&u);
    EXPECT_EQ(u.third, 0.5f);
    VekWorldAmbient a = {};
    VekFlightPbr_SetWorldAmbient(&a);
    VekWorldAmbient active;
    VekFlightPbr_GetWorldAmbient(&active);
    EXPECT_NE(active.vectors[0][0], 0.0f);
    VekWorldAmbientLibrary lib;
    std::memset(&lib, 0, sizeof(lib));
    lib.present = 2;
    VekFlightPbr_SetWorldAmbientLibrary(&lib);
    // Overwrites the local library, so present goes from the refused 2 back to 0 and entry 20
    // shows the ambient from the globals.
    VekFlightPbr_GetWorldAmbientLibrary(&lib);
    EXPECT_EQ(lib.present, 0u);
    EXPECT_EQ(lib.entries[20].vectors[0][0], g.ambient[0][0]);
    // Without globals Init does nothing.
    VekFlightPbr_Init("", nullptr);
    EXPECT_EQ(VekFlightPbr_GetActiveBattle(), -1);
    VekFlightPbr_RefreshForBattle(3);
    EXPECT_EQ(VekFlightPbr_GetActiveBattle(), -1);
}

TEST_F(FlightPbr, InitLoadsTheLibraryOnlyWithAResourceRoot)
{
    VekTempDir tmp;
    tmp.write("res/flight/world_ambient.yaml", "battles:\n  - id: 3\n    sun_color: [1, 0.9, 0.8]\n");
    NimbraVfs* vfs = Nimbra_GetVfs();
    // The root belongs to the shared VFS, so its path is copied here and put back at the end of
    // the test.
    const std::string before = NimbraVfs_RootPath(vfs, 3) ? NimbraVfs_RootPath(vfs, 3) : "";
    ASSERT_TRUE(NimbraVfs_SetRoot(vfs, 3, tmp.at("res").c_str()));
    const VekPbrGlobals g = globals();

    VekTestLogCapture log;
    // The file can already be reached through the VFS, so the empty resource root alone must keep
    // Init from loading it.
    VekFlightPbr_Init("", &g);
    VekWorldAmbientLibrary lib;
    VekFlightPbr_GetWorldAmbientLibrary(&lib);
    EXPECT_EQ(lib.present, 0u);
    EXPECT_EQ(log.count("world ambient loaded"), 0u);
    VekFlightPbr_Shutdown();

    VekFlightPbr_Init("resources", &g);
    VekFlightPbr_GetWorldAmbientLibrary(&lib);
    EXPECT_EQ(lib.present, 1ull << 4);
    EXPECT_EQ(lib.entries[4].vectors[VEK_AMBIENT_SUN][1], 0.9f);
    // The YAML sets only the sun colour of battle 3; the other vectors of entry 4 must come from
    // the globals.
    EXPECT_EQ(lib.entries[4].vectors[VEK_AMBIENT_POS_X][0], g.ambient[VEK_AMBIENT_POS_X][0]);
    EXPECT_EQ(log.count("vek.flight: world ambient loaded: flight/world_ambient.yaml"), 1u);
    VekFlightPbr_RefreshForBattle(3);
    VekWorldAmbient active;
    VekFlightPbr_GetWorldAmbient(&active);
    EXPECT_EQ(active.vectors[VEK_AMBIENT_SUN][2], 0.8f);
    EXPECT_EQ(active.vectors[VEK_AMBIENT_NEG_Y][0], g.ambient[VEK_AMBIENT_NEG_Y][0]);

    if (!before.empty()) NimbraVfs_SetRoot(vfs, 3, before.c_str());
}

} // namespace

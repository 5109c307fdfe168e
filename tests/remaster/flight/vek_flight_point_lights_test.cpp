/*
 * Tests how point lights are collected from a flight snapshot and handed to a scene. Derivation
 * walks the snapshot and appends explosions and projectiles, plus a training headlight in the
 * primary view, to a list of at most 256 lights placed relative to an origin. Submit then scales
 * and filters that list, compacts it in place and queues the survivors in the scene. Parameters
 * and statistics live in the module between calls, so the fixture runs Init before each test and
 * tests change settings through SetParams.
 */
#include "remaster/flight/vek_flight_point_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "app/vek_app_config.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/scene3d_internal.h"
#include "services/vek_snapshot.h"

namespace {

// Both scales are 1 and the lights are on, so a test sees derived values unchanged unless it
// overrides a field. The headlight values are the ones the primary view test works its numbers
// from.
VekPointLightSettings settings()
{
    VekPointLightSettings p = {};
    p.enabled = 1;
    p.clustered = 1;
    p.cluster_depth_slices = 24;
    p.scale = 1.0f;
    p.range_scale = 1.0f;
    p.min_distance = 0.5f;
    p.spec_weight = 1.0f;
    p.diffuse_wrap = 0.0f;
    p.contrib_cap = 8.0f;
    p.headlight_enabled = 1;
    p.headlight_color[0] = 1.0f;
    p.headlight_color[1] = 0.96f;
    p.headlight_color[2] = 0.9f;
    p.headlight_intensity = 4.0f;
    p.headlight_range_m = 200.0f;
    p.headlight_nose_offset_m = 2.0f;
    return p;
}

// Standard sRGB to linear conversion, with the straight segment for dark values. The source tables
// give sRGB colours while the list stores linear ones: 0.5 becomes about 0.214 before the
// intensity is applied.
float lin(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

struct SnapshotDeleter {
    void operator()(VekSnapshot* s) const { VekTestSnapshot_Destroy(s); }
};
using Snapshot = std::unique_ptr<VekSnapshot, SnapshotDeleter>;

// A scene record without GPU objects: enough for lights and clustered settings.
struct SceneDeleter {
    // The record comes from calloc, so it must go back through free and not delete.
    void operator()(NimbraScene* s) const { std::free(s); }
};
using Scene = std::unique_ptr<NimbraScene, SceneDeleter>;
// calloc leaves light_count at 0 and runs no constructor; tests then set just the fields they
// need.
Scene bare_scene()
{
    return Scene((NimbraScene*)std::calloc(1, sizeof(NimbraScene)));
}

class PointLights : public ::testing::Test {
protected:
    void SetUp() override
    {
        const VekPointLightSettings p = settings();
        VekFlightPointLights_Init(&p);
        snap.reset(VekTestSnapshot_Create());
        // The list is reused across the cases of a test, so a test that appends must reset count
        // itself.
        list = std::make_unique<VekPointLightList>();
    }
    void TearDown() override { VekFlightPointLights_Init(nullptr); }
    Snapshot snap;
    std::unique_ptr<VekPointLightList> list;
    // The three components differ and one is negative, so a mixed-up axis or a lost sign shows in
    // the relative positions.
    const int32_t origin[3] = {1000, 2000, -3000};
};

// The result is a base value chosen by species and stage, times a size factor for species 127 to
// 130. Species 128 at stage 4 and size 8 gives 480 * ((8 + 4) / 4) = 1440. Species 131 has its own
// stages and ignores size: 32 at size 9, not 96. Species 126 and 133, just outside the tables,
// give a plain 16 even at size 8.
TEST(PointLightIntensity, ExplosionBaseTable)
{
    const struct {
        uint8_t species, stage, size;
        int32_t expected;
    } cases[] = {
        {128, 4, 8, 480 * 3},
        // Stage bytes 0 and 1 lie before the table: as past its end.
        {128, 0, 0, 16}, {128, 1, 0, 16}, {128, 2, 0, 192}, {128, 3, 0, 320}, {128, 11, 0, 48}, {128, 12, 0, 16},
        {128, 255, 0, 16},
        // The size factor: (size + 4) / 4 rounded down, above size 3.
        {127, 4, 3, 480}, {127, 4, 4, 960}, {127, 4, 5, 960}, {127, 4, 7, 960}, {130, 4, 8, 1440},
        {130, 4, 255, 480 * 64}, {128, 0, 9, 16 * 3},
        {126, 4, 8, 16}, {133, 4, 8, 16},
        {131, 2, 0, 24}, {131, 3, 0, 48}, {131, 4, 9, 32}, {131, 5, 0, 16}, {131, 0, 0, 16}, {131, 1, 0, 16},
        {132, 4, 0, 32}, {0, 4, 0, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VekFlightPointLights_SourceexplosionIntensity(c.species, c.stage, c.size), c.expected)
            << (int)c.species << " stage " << (int)c.stage << " size " << (int)c.size;
}

// A light is seven floats: position, range, then linear colour times intensity. Position and range
// must match exactly; colour gets a small tolerance because it passes through pow.
void expect_light(const float* light, const float pos[3], float range, const float srgb[3], float intensity,
                  const char* name)
{
    for (int i = 0; i < 3; ++i) EXPECT_EQ(light[i], pos[i]) << name;
    EXPECT_EQ(light[3], range) << name;
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(light[4 + c], lin(srgb[c]) * intensity) << name << " channel " << c;
}

// An explosion's light has 8 times its table intensity, and its range is 50 times that result.
// Species 129 at stage 5 and size 5 gives 320 * 2 * 8 = 5120. Species 132 is the one here with the
// blue colour.
TEST_F(PointLights, ExplosionAndProjectileSources)
{
    const float explosion[3] = {0.9f, 0.5f, 0.2f}, ion[3] = {0.2f, 0.2f, 1.0f};
    const struct {
        uint8_t type, species, stage, size;
        float intensity;  // 0: no light
        const float* srgb;
        const char* name;
    } cases[] = {
        {13, 128, 4, 8, 11520.0f, explosion, "large explosion"},
        {13, 128, 0, 0, 128.0f, explosion, "stage byte 0"},
        {13, 128, 1, 0, 128.0f, explosion, "stage byte 1"},
        {13, 128, 2, 0, 1536.0f, explosion, "stage byte 2"},
        {13, 128, 11, 0, 384.0f, explosion, "stage byte 11"},
        {13, 128, 12, 0, 128.0f, explosion, "stage byte 12"},
        {13, 129, 5, 5, 8.0f * 320.0f * 2.0f, explosion, "size 5"},
        {13, 131, 3, 8, 384.0f, explosion, "small explosion"},
        {13, 131, 0, 0, 128.0f, explosion, "small, stage byte 0"},
        {13, 132, 4, 0, 256.0f, ion, "ion explosion"},
        {13, 100, 4, 8, 128.0f, explosion, "other species"},
    };
    float expected_pos[3];
    const int32_t at[3] = {1500, 1900, -2000};
    NimbraWorld_LocalI32(origin, at, expected_pos);
    for (const auto& c : cases) {
        // Setting the count to 0 empties the snapshot's flights, so the next explosion is the only
        // source in its case.
        snap->counts[VEK_SNAPSHOT_FLIGHTS] = 0;
        VekTestSnapshot_AddExplosion(snap.get(), 7, c.species, c.stage, c.size, at[0], at[1], at[2]);
        // AppendDynamicSources adds behind what the list holds, so without this reset the second
        // case would find two lights.
        list->count = list->rejected = list->dropped = 0;
        VekFlightPointLights_AppendDynamicSources(list.get(), snap.get(), origin);
        ASSERT_EQ(list->count, 1u) << c.name;
        expect_light(list->lights[0], expected_pos, 50.0f * c.intensity, c.srgb, c.intensity, c.name);
    }
    // The example: 11520 and a range of 576000.
    snap->counts[VEK_SNAPSHOT_FLIGHTS] = 0;
    VekTestSnapshot_AddExplosion(snap.get(), 7, 128, 4, 8, 0, 0, 0);
    list->count = 0;
    VekFlightPointLights_AppendDynamicSources(list.get(), snap.get(), origin);
    EXPECT_EQ(list->lights[0][3], 576000.0f);
}

// Both the type and the species must match: types 6 and 7 give light for the species with a row,
// while species 150 as type 2 or 11 gives none. Species 136 and 155 lie just outside the rows. An
// intensity of 0 marks a case that expects no light.
TEST_F(PointLights, ProjectilesByTable)
{
    const struct {
        uint8_t type, species;
        float srgb[3];
        float intensity;  // 0: no light
    } cases[] = {
        {6, 150, {1.0f, 0.4f, 0.2f}, 250.0f}, {7, 150, {1.0f, 0.4f, 0.2f}, 250.0f},
        {6, 137, {1.0f, 0.2f, 0.0f}, 200.0f}, {7, 145, {1.0f, 0.2f, 0.0f}, 200.0f},
        {6, 146, {0.0f, 1.0f, 0.2f}, 200.0f}, {6, 142, {0.2f, 0.2f, 1.0f}, 200.0f},
        {6, 143, {0.4f, 0.2f, 1.0f}, 250.0f}, {6, 151, {1.0f, 0.8f, 0.1f}, 250.0f},
        {6, 154, {1.0f, 0.2f, 1.0f}, 250.0f},
        {6, 136, {0, 0, 0}, 0.0f}, {6, 155, {0, 0, 0}, 0.0f},  // no row
        {2, 150, {0, 0, 0}, 0.0f}, {11, 150, {0, 0, 0}, 0.0f}, {5, 137, {0, 0, 0}, 0.0f},  // not projectiles
    };
    for (const auto& c : cases) {
        snap->counts[VEK_SNAPSHOT_FLIGHTS] = 0;
        VekTestSnapshot_AddFlight(snap.get(), 3, c.type, c.species, 1000, 2000, -2990);
        list->count = 0;
        VekFlightPointLights_AppendDynamicSources(list.get(), snap.get(), origin);
        if (c.intensity == 0.0f) {
            EXPECT_EQ(list->count, 0u) << (int)c.type << " " << (int)c.species;
            continue;
        }
        ASSERT_EQ(list->count, 1u) << (int)c.species;
        // World position minus origin: (1000, 2000, -2990) - (1000, 2000, -3000) = (0, 0, 10).
        const float pos[3] = {0.0f, 0.0f, 10.0f};
        expect_light(list->lights[0], pos, 50.0f * c.intensity, c.srgb, c.intensity, "projectile");
    }
    EXPECT_EQ(50.0f * 250.0f, 12500.0f);
}

TEST_F(PointLights, AFullListOnlyCountsDrops)
{
    for (int i = 0; i < 100; ++i) VekTestSnapshot_AddFlight(snap.get(), (uint16_t)i, 6, 137, i, 0, 0);
    list->count = 0;
    list->dropped = 0;
    // Two passes over the same 100 objects give 200 lights, as appending neither clears the list
    // nor looks for duplicates.
    for (int pass = 0; pass < 2; ++pass) VekFlightPointLights_AppendDynamicSources(list.get(), snap.get(), origin);
    EXPECT_EQ(list->count, 200u);
    VekFlightPointLights_AppendDynamicSources(list.get(), snap.get(), origin);
    // The third pass has room for 56 lights; the other 44 are counted in dropped and overwrite
    // nothing.
    EXPECT_EQ(list->count, 256u);
    EXPECT_EQ(list->dropped, 44u);
    // The 256th light is object 55 of the third pass.
    EXPECT_EQ(list->lights[255][0], (float)(55 - origin[0]));
}

TEST_F(PointLights, PrimaryViewHeadlightInTraining)
{
    VekSnapshotCamera c = {};
    c.orientation[0] = 1.0f;
    // The eye sits at the fixture's origin, and lights are placed relative to it: the craft at x
    // 1100 appears at 100.
    c.eye_x = origin[0];
    c.eye_y = origin[1];
    c.eye_z = origin[2];
    VekFlightRenderCamera cam;
    VekRenderMath_BuildCamera(&cam, &c, 640, 480);

    // The player's craft (slot 5) turned a quarter about z, a projectile, a second
    // object in slot 5 that must not get a second headlight.
    const float h = std::sqrt(0.5f);
    VekSnapshotFlight* player = VekTestSnapshot_AddFlight(snap.get(), 5, 0, 1, 1100, 2000, -3000);
    player->orientation[0] = h;
    player->orientation[3] = h;
    VekTestSnapshot_AddFlight(snap.get(), 6, 6, 150, 1000, 2000, -3000);
    VekTestSnapshot_AddFlight(snap.get(), 5, 0, 1, 0, 0, 0);
    snap->hud.training = 1;
    snap->hud.player_slot = 5;

    VekFlightPointLights_DerivePrimaryView(list.get(), snap.get(), &cam);
    // One headlight and one projectile. The craft themselves, type 0, give no light, and the
    // search for the player stops at the first object in slot 5.
    ASSERT_EQ(list->count, 2u);
    float r[9];
    VekRenderMath_QuaternionToMat3(player->orientation, r);
    // The settings are in metres and the world has 40.96 units to the metre, so the 2 m offset is
    // 81.92 units and the 200 m range is 8192.
    const float nose = 2.0f * 40.96f;
    // The nose points along the craft's local y axis, which is the middle column of the row-major
    // matrix: elements 1, 4 and 7. This quarter turn maps it to -x, so the headlight ends at 100 -
    // 81.92 = 18.08.
    const float pos[3] = {100.0f + nose * r[1], nose * r[4], nose * r[7]};
    const VekPointLightSettings p = settings();
    expect_light(list->lights[0], pos, 40.96f * 200.0f, p.headlight_color, 4.0f, "headlight");
    EXPECT_NEAR(list->lights[0][0], 100.0f - nose, 1e-3f);  // R01 = -1 for this turn
    EXPECT_EQ(list->lights[1][3], 12500.0f);

    // Outside training, with the headlight off, or with the lights off.
    const struct {
        uint8_t training, headlight, enabled;
        uint32_t count;
    } cases[] = {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 0}};
    // The projectile accounts for the 1 in the first two cases; turning the lights off removes it
    // as well.
    for (const auto& k : cases) {
        VekPointLightSettings s = settings();
        s.headlight_enabled = k.headlight;
        s.enabled = k.enabled;
        VekFlightPointLights_SetParams(&s);
        snap->hud.training = k.training;
        // A stale 99 shows that deriving starts the list afresh, even when the lights are off and
        // nothing is added.
        list->count = 99;
        VekFlightPointLights_DerivePrimaryView(list.get(), snap.get(), &cam);
        EXPECT_EQ(list->count, k.count) << (int)k.training << (int)k.headlight << (int)k.enabled;
    }
}

TEST_F(PointLights, TargetDisplayDerivation)
{
    VekTestSnapshot_AddExplosion(snap.get(), 1, 128, 4, 0, 10, 20, 30);
    // Training is on and slot 1 is the player's, as the primary view would need for a headlight,
    // yet the list must hold just the explosion.
    snap->hud.training = 1;
    snap->hud.player_slot = 1;
    const int32_t target[3] = {0, 0, 0};
    // Derive must clear this old drop count along with the lights.
    list->dropped = 5;
    VekFlightPointLights_Derive(list.get(), snap.get(), target);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(list->dropped, 0u);
    EXPECT_EQ(list->lights[0][2], 30.0f);
    VekPointLightSettings s = settings();
    s.enabled = 0;
    VekFlightPointLights_SetParams(&s);
    VekFlightPointLights_Derive(list.get(), snap.get(), target);
    EXPECT_EQ(list->count, 0u);
}

// A list of hand-made lights.
void put(VekPointLightList* l, float x, float range, float r, float g, float b)
{
    float* light = l->lights[l->count++];
    light[0] = x;
    light[1] = 1.0f;
    light[2] = 2.0f;
    light[3] = range;
    light[4] = r;
    light[5] = g;
    light[6] = b;
}

// Covers the filter's limits: range and luminance must be above 0 and the values finite, however
// small they are. Ten lights go in, seven fail, and the three survivors move to the front in their
// old order, labelled 1, 9 and 10.
TEST_F(PointLights, SubmitScalesRejectsAndCompacts)
{
    VekPointLightSettings s = settings();
    s.range_scale = 0.5f;
    s.scale = 2.0f;
    VekFlightPointLights_SetParams(&s);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    list->count = 0;
    list->dropped = 3;
    put(list.get(), 1.0f, 100.0f, 1.0f, 0.0f, 0.0f);
    put(list.get(), 2.0f, 0.0f, 1.0f, 1.0f, 1.0f);       // range 0
    put(list.get(), 3.0f, -5.0f, 1.0f, 1.0f, 1.0f);      // negative range
    put(list.get(), 4.0f, 10.0f, 0.0f, 0.0f, 0.0f);      // black
    put(list.get(), 5.0f, 10.0f, 1.0f, -1.0f, 0.0f);     // luminance 0.2126 - 0.7152 < 0
    put(list.get(), nan, 10.0f, 1.0f, 1.0f, 1.0f);       // position
    put(list.get(), 7.0f, inf, 1.0f, 1.0f, 1.0f);        // range
    put(list.get(), 8.0f, 10.0f, 0.0f, inf, 0.0f);       // colour
    put(list.get(), 9.0f, 10.0f, 0.0f, 0.0f, 1e-30f);    // tiny but above 0
    put(list.get(), 10.0f, 1e-30f, 0.0f, 1.0f, 0.0f);    // tiny range, above 0 after scaling? 5e-31
    Scene scene = bare_scene();
    const uint32_t accepted = VekFlightPointLights_Submit(scene.get(), list.get(), true);
    EXPECT_EQ(accepted, 3u);
    EXPECT_EQ(list->count, 3u);
    EXPECT_EQ(list->rejected, 7u);
    EXPECT_EQ(scene->light_count, 3);
    const float xs[3] = {1.0f, 9.0f, 10.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->lights[i][0], xs[i]);
        EXPECT_EQ(scene->lights[i].position[0], xs[i]);
    }
    // Range 100 * 0.5 = 50 and red 1 * 2 = 2: the two scales act separately, one on range and one
    // on colour.
    EXPECT_EQ(scene->lights[0].radius, 50.0f);
    EXPECT_EQ(scene->lights[0].color[0], 2.0f);
    EXPECT_EQ(scene->lights[0].position[2], 2.0f);

    VekFlightPointLightStats stats;
    VekFlightPointLights_GetStats(&stats);
    // Candidates include lights that never fitted into the list: 3 passed + 7 rejected + 3 dropped
    // = 13.
    EXPECT_EQ(stats.candidates, 13u);
    EXPECT_EQ(stats.passed, 3u);
    EXPECT_EQ(stats.rejected, 7u);
    EXPECT_EQ(stats.dropped, 3u);
    EXPECT_EQ(stats.scene.lights_queued, 3u);

    // A view that is not primary leaves the statistics.
    list->count = 0;
    put(list.get(), 1.0f, 100.0f, 1.0f, 1.0f, 1.0f);
    // The light is still accepted by the scene; the flag decides just whether the statistics are
    // replaced.
    EXPECT_EQ(VekFlightPointLights_Submit(scene.get(), list.get(), false), 1u);
    VekFlightPointLights_GetStats(&stats);
    EXPECT_EQ(stats.passed, 3u);
}

TEST_F(PointLights, RangeScaleZeroRejectsEverything)
{
    VekPointLightSettings s = settings();
    s.range_scale = 0.0f;
    VekFlightPointLights_SetParams(&s);
    for (int i = 0; i < 5; ++i) VekTestSnapshot_AddExplosion(snap.get(), (uint16_t)i, 128, 4, 8, i, 0, 0);
    VekFlightPointLights_Derive(list.get(), snap.get(), origin);
    // The range scale plays no part in deriving, so five lights arrive here and are turned away by
    // Submit, where the scaled range becomes 0.
    ASSERT_EQ(list->count, 5u);
    Scene scene = bare_scene();
    EXPECT_EQ(VekFlightPointLights_Submit(scene.get(), list.get(), true), 0u);
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(list->rejected, 5u);
    EXPECT_EQ(scene->light_count, 0);
}

TEST_F(PointLights, TheSceneTakesAtMost256)
{
    Scene scene = bare_scene();
    // Pretends that 250 lights are already queued, which leaves room for 6 of the 10 below.
    scene->light_count = 250;
    list->count = 0;
    for (int i = 0; i < 10; ++i) put(list.get(), (float)i, 10.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(VekFlightPointLights_Submit(scene.get(), list.get(), true), 6u);
    VekFlightPointLightStats stats;
    VekFlightPointLights_GetStats(&stats);
    // passed counts lights that survive the filter, while the return value counts those the scene
    // took: 10 against 6, with the other 4 in lights_dropped.
    EXPECT_EQ(stats.passed, 10u);
    EXPECT_EQ(stats.scene.lights_dropped, 4u);
    // Without a scene nothing is accepted, the list is still filtered.
    EXPECT_EQ(VekFlightPointLights_Submit(nullptr, list.get(), false), 0u);
}

// Depth slices from 4 to 64 are valid, shown on both sides of each limit, and a negative minimum
// distance is refused. ConfigureScene reports this through its result; SetParams stores the values
// without judging them.
TEST_F(PointLights, ClusteredSettingsAndParams)
{
    Scene scene = bare_scene();
    const struct {
        int32_t slices;
        float min_distance;
        bool ok;
    } cases[] = {{3, 0.5f, false}, {4, 0.5f, true}, {64, 0.5f, true}, {65, 0.5f, false}, {24, -0.1f, false}};
    for (const auto& c : cases) {
        VekPointLightSettings s = settings();
        s.cluster_depth_slices = c.slices;
        s.min_distance = c.min_distance;
        s.cluster_debug = 1;
        s.contrib_cap = 3.5f;
        VekFlightPointLights_SetParams(&s);
        EXPECT_EQ(VekFlightPointLights_ConfigureScene(scene.get()), c.ok) << c.slices;
        if (c.ok) {
            EXPECT_EQ(scene->clustered.depth_slices, c.slices);
            EXPECT_EQ(scene->clustered.enabled, 1);
            EXPECT_EQ(scene->clustered.cluster_debug, 1);
            EXPECT_EQ(scene->clustered.min_distance, 0.5f);
            EXPECT_EQ(scene->clustered.contribution_cap, 3.5f);
        }
    }
    EXPECT_FALSE(VekFlightPointLights_ConfigureScene(nullptr));

    VekPointLightSettings current, defaults;
    VekFlightPointLights_GetParams(&current);
    VekFlightPointLights_GetDefaultParams(&defaults);
    // The last row was refused by ConfigureScene, yet its parameters stay current. The defaults
    // still hold the 8.0 given to Init, untouched by SetParams.
    EXPECT_EQ(current.contrib_cap, 3.5f);
    EXPECT_EQ(defaults.contrib_cap, 8.0f);
    EXPECT_EQ(defaults.cluster_depth_slices, 24);

    scene->clustered_stats.tiles_x = 12;
    VekFlightPointLights_CaptureSceneStats(scene.get());
    VekFlightPointLightStats stats;
    VekFlightPointLights_GetStats(&stats);
    EXPECT_EQ(stats.scene.tiles_x, 12u);
}

} // namespace

/*
 * Checks clustered lighting in layers, from pure arithmetic up to the compute pass. The CPU tests
 * build a bare scene record, write the light elements, classify them into a direct list and a
 * cluster list, and test the tile grid, the far distance and the parameter block on their own. The
 * GPU tests run the same two steps on a real scene, then ensure resources, upload the cluster
 * list, build the grid and read the buffers back. The crowded and the twenty-light tests compare
 * those buffers with a double-precision reference that reads its geometry from the parameter block
 * the build used. Elements must be written before classification, and the list uploaded before the
 * build.
 */
#include "scene/clustered_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/support/buffer_readback.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

const float kQuarterPi = 0.78539816f;

// --- Classification (no GPU) ---------------------------------------------------------------

// A zeroed scene record with the defaults the classification reads; the camera looks
// down +z with tan(half angle) 1 on both axes.
struct RecordScene {
    // Owned by this struct and freed in its destructor, so a RecordScene must not be copied.
    NimbraScene* s;
    RecordScene()
    {
        // Zeroed memory matters: fields left unset below, such as the eye, the light count and
        // cluster_debug, have to start at 0.
        s = (NimbraScene*)std::calloc(1, sizeof(NimbraScene));
        s->clustered.enabled = 1;
        s->clustered.depth_slices = 24;
        s->clustered.min_distance = 1.0f;
        // The quaternion is stored w first, so 1 here with zeros after it is the identity and view
        // space equals world space.
        s->camera.orientation[0] = 1.0f;
        s->camera.half_angle_x = kQuarterPi;
        s->camera.half_angle_y = kQuarterPi;
        // 0.25 has an exact binary form, which lets the touching cases in DirectListRules land on
        // the plane without rounding.
        s->camera.near_plane = 0.25f;
    }
    ~RecordScene() { std::free(s); }
    void add(float x, float y, float z, float r)
    {
        NimbraScenePointLight l = {{x, y, z}, r, {1, 1, 1}};
        NimbraScene_AddLight(s, &l);
    }
    void classify()
    {
        // Classification works on the elements written here and takes the direct lights out of
        // that list, so the two calls cannot be swapped.
        NimbraSceneClusteredLights_WriteElements(s);
        NimbraSceneClusteredLights_Classify(s);
    }
};

TEST(ClusterClassify, SixteenLightsStayInThePlainList)
{
    RecordScene rs;
    // Depth 0.3 with radius 1 spans -0.7 to 1.3, across the near plane at 0.25, so position alone
    // would qualify these lights for the direct list.
    for (int i = 0; i < 16; ++i) rs.add(0, 0, 0.3f, 1.0f); // all cross the near plane
    rs.classify();
    const NimbraSceneClusterState& c = rs.s->clusters;
    // Sixteen is the last count that stays unclustered; the next test adds one more light. Without
    // clustering nothing goes direct and the list keeps its full length and order.
    EXPECT_EQ(c.clustered, 0);
    EXPECT_EQ(c.direct_count, 0u);
    ASSERT_EQ(c.light_count, 16u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(c.lights[i].index, i);
}

TEST(ClusterClassify, SeventeenClusterAndFourNearLightsGoDirect)
{
    RecordScene rs;
    // Lights 2, 5, 6, 9 and 12 reach the near plane; the others are small and far.
    for (int i = 0; i < 17; ++i) {
        // Five lights qualify for four direct places, so one of them has to be turned away.
        const bool near_light = i == 2 || i == 5 || i == 6 || i == 9 || i == 12;
        // The nearest depth is 0.5 - 0.4 = 0.1, short of the near plane at 0.25. The other lights
        // start at depth 49 and cover very little of the screen.
        if (near_light)
            rs.add(0.1f * i, 0, 0.5f, 0.4f);
        else
            rs.add(0, 0, 50.0f + i, 1.0f);
    }
    rs.classify();
    const NimbraSceneClusterState& c = rs.s->clusters;
    EXPECT_EQ(c.clustered, 1);
    // The places are filled in light order: 2, 5, 6 and 9 take them, and 12 stays in the cluster
    // list although it qualifies too.
    ASSERT_EQ(c.direct_count, 4u);
    EXPECT_EQ(c.direct[0], 2u);
    EXPECT_EQ(c.direct[1], 5u);
    EXPECT_EQ(c.direct[2], 6u);
    EXPECT_EQ(c.direct[3], 9u);
    ASSERT_EQ(c.light_count, 13u);
    // The 17 - 4 = 13 remaining lights close up without changing order, and each keeps its scene
    // index. Light 12 therefore sits at list position 8, which is the element examined below.
    const uint32_t expected[13] = {0, 1, 3, 4, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(c.lights[i].index, expected[i]) << i;
    // The element carries the view position, radius and luminance of its light.
    EXPECT_FLOAT_EQ(c.lights[8].position[0], 1.2f);
    // The camera sits at the origin without rotation, so view depth is the world z that was added.
    // The light is white, hence a luminance of 1 up to rounding.
    EXPECT_FLOAT_EQ(c.lights[8].position[2], 0.5f);
    EXPECT_FLOAT_EQ(c.lights[8].radius, 0.4f);
    EXPECT_NEAR(c.lights[8].luminance, 1.0f, 1e-6f);
}

// One light under forced clustering (cluster debug): does it join the direct list?
TEST(ClusterClassify, DirectListRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Touching counts as reaching: 0.3125 - 0.0625 is exactly 0.25, while 0.313 - 0.0625 = 0.2505
    // misses. The screen share works out at the sphere's nearest depth: for z 12 and radius 4 that
    // is 8, so the half size is 4 / 8 = 0.5 on both axes and the area 0.25. Radius 3.9 gives (3.9
    // / 8.1) squared, about 0.232. At x 8 the box spans 0.5 to 1.5 and is cut at the screen edge
    // 1, which halves its area. View y grows downwards, so y = 5 is below the frustum.
    struct Case {
        const char* what;
        float x, y, z, r;
        bool direct;
    } cases[] = {
        {"crosses the near plane", 0, 0, 0.5f, 0.3f, true},
        {"touches the near plane from beyond", 0, 0, 0.3125f, 0.0625f, true},
        {"just beyond the near plane, small", 0, 0, 0.313f, 0.0625f, false},
        {"radius 0 at the near plane", 0, 0, 0.25f, 0.0f, false},
        {"NaN coordinate at the near plane", nan, 0, 0.25f, 1.0f, false},
        {"wholly behind the near plane", 0, 0, -2.0f, 1.0f, false},
        {"at the near plane but left of the frustum", -5, 0, 0.2f, 0.3f, false},
        {"at the near plane but below the frustum", 0, 5, 0.2f, 0.3f, false},
        {"covers exactly a quarter of the screen", 0, 0, 12.0f, 4.0f, true},
        {"covers a little less than a quarter", 0, 0, 12.0f, 3.9f, false},
        {"off-centre: half its width is off screen", 8, 0, 12.0f, 4.0f, false},
    };
    for (const auto& c : cases) {
        RecordScene rs;
        // A single light is far under the 17 that start clustering, so the debug switch has to
        // force it.
        rs.s->clustered.cluster_debug = 1;
        rs.add(c.x, c.y, c.z, c.r);
        rs.classify();
        EXPECT_EQ(rs.s->clusters.clustered, 1) << c.what;
        // The light ends up in exactly one of the two lists, so the two counts add up to 1 in
        // every case.
        EXPECT_EQ(rs.s->clusters.direct_count, c.direct ? 1u : 0u) << c.what;
        EXPECT_EQ(rs.s->clusters.light_count, c.direct ? 0u : 1u) << c.what;
    }
}

TEST(ClusterClassify, DisabledOrDebugWithoutLights)
{
    RecordScene off;
    // Twenty lights would be enough to cluster; the switch alone keeps them in the plain list.
    off.s->clustered.enabled = 0;
    for (int i = 0; i < 20; ++i) off.add(0, 0, 0.3f, 1.0f);
    off.classify();
    EXPECT_EQ(off.s->clusters.clustered, 0);
    EXPECT_EQ(off.s->clusters.direct_count, 0u);
    EXPECT_EQ(off.s->clusters.light_count, 20u);

    RecordScene debug;
    // Forcing works even with an empty light list, a state the GPU test
    // ForcedClusteringWithoutLightsBuilds goes on to build.
    debug.s->clustered.cluster_debug = 1;
    debug.classify();
    EXPECT_EQ(debug.s->clusters.clustered, 1);
    EXPECT_EQ(debug.s->clusters.light_count, 0u);

    // Every light direct: the empty cluster list's first element is zeroed.
    RecordScene all;
    // The light at depth 0.3 crosses the near plane and goes direct, which empties the cluster
    // list. prepare_lights still uploads one record for an empty list, so the first element must
    // not keep stale data.
    all.s->clustered.cluster_debug = 1;
    all.add(0, 0, 0.3f, 1.0f);
    all.s->clusters.lights[0].luminance = 7.0f;
    NimbraSceneClusteredLights_WriteElements(all.s);
    NimbraSceneClusteredLights_Classify(all.s);
    EXPECT_EQ(all.s->clusters.light_count, 0u);
    NimbraClusterLight zero = {};
    // Compares the whole element and not just the luminance: position, radius and index have to be
    // cleared as well.
    EXPECT_EQ(std::memcmp(&all.s->clusters.lights[0], &zero, sizeof(zero)), 0);
}

// --- Grid and far distance --------------------------------------------------------------------

TEST(ClusterGrid, TileSizeFollowsTheHeight)
{
    // The sizes fit 32 pixels per 1080 lines, rounded to the nearest multiple of 8 and held within
    // 32 to 64. Height 1214 gives 35.97 and rounds to 32, 1215 gives 36 and rounds up to 40; 2024
    // gives 59.97 and so 56, 2025 gives 60 and so 64. Height 720 would give 24 and 4320 would give
    // 128, but the limits hold them at 32 and 64.
    const struct {
        int32_t height;
        uint32_t tile;
    } cases[] = {{720, 32}, {1080, 32}, {1214, 32}, {1215, 40}, {2024, 56}, {2025, 64}, {2160, 64}, {4320, 64},
                 {0, 32}};
    for (const auto& c : cases) EXPECT_EQ(NimbraClusteredLights_TileSize(c.height), c.tile) << c.height;
}

TEST(ClusterGrid, TilesRoundUp)
{
    // 1920 / 32 is exactly 60, while 1080 / 32 = 33.75 needs a 34th, partly filled row.
    NimbraClusterGrid g = NimbraClusteredLights_Grid(1920, 1080, 24);
    EXPECT_EQ(g.tile_size, 32u);
    EXPECT_EQ(g.tiles_x, 60u);
    EXPECT_EQ(g.tiles_y, 34u);
    EXPECT_EQ(g.clusters, 60ull * 34 * 24);
    g = NimbraClusteredLights_Grid(3840, 2160, 4);
    EXPECT_EQ(g.tiles_x, 60u);
    EXPECT_EQ(g.tiles_y, 34u); // 2160 / 64 = 33.75
    // One pixel past a tile border is enough for another column, and a single line still needs a
    // whole row.
    g = NimbraClusteredLights_Grid(33, 1, 8);
    EXPECT_EQ(g.tiles_x, 2u);
    EXPECT_EQ(g.tiles_y, 1u);
    // A zero width yields no clusters at all, whatever the height and slice count.
    EXPECT_EQ(NimbraClusteredLights_Grid(0, 1080, 24).clusters, 0u);
}

TEST(ClusterGrid, BuffersGrowByDoubling)
{
    // Sizes start at 256 and double until the need fits: 257 bytes take 512, and a buffer of 512
    // stays as it is for 300.
    EXPECT_EQ(NimbraClusteredLights_GrowSize(0, 8), 256u);
    EXPECT_EQ(NimbraClusteredLights_GrowSize(0, 257), 512u);
    EXPECT_EQ(NimbraClusteredLights_GrowSize(512, 300), 512u);
    // A full HD grid has 48960 clusters of 128 index bytes, 6266880 in all, and the next power of
    // two is 8388608.
    EXPECT_EQ(NimbraClusteredLights_GrowSize(256, 60u * 34 * 24 * 128), 8388608u);
    // Doubling 0x80000000 would overflow 32 bits and wrap to 0, so past that point the result is
    // the exact need.
    EXPECT_EQ(NimbraClusteredLights_GrowSize(0x80000000u, 0x80000001u), 0x80000001u);
}

NimbraClusterLight reach_light(float reach)
{
    // Depth plus radius equals the wanted reach: for 100 the centre lies at 99 with radius 1.
    // Reach is what the far distance has to cover.
    NimbraClusterLight l = {};
    l.position[2] = reach - 1.0f;
    l.radius = 1.0f;
    return l;
}

TEST(ClusterFar, GrowsAtOnceAndShrinksAfter120Frames)
{
    // A zeroed state has no earlier far distance to hold on to, so the first call takes its
    // candidate directly. The candidate is the near distance times the smallest power of two that
    // covers the reach: 100 gives 128 and 300 gives 512.
    NimbraClusterFar far = {};
    NimbraClusterLight l = reach_light(100.0f);
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 128.0f);
    l = reach_light(300.0f);
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 512.0f); // grows at once
    l = reach_light(10.0f); // 16 would do
    // Runs 119 frames that must all hold 512; the call after the loop is the 120th in a row for
    // which 16 would do, and only that one shrinks.
    for (int frame = 1; frame < 120; ++frame)
        ASSERT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 512.0f) << frame;
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 16.0f); // the 120th frame

    // A frame needing more than half the far restarts the count.
    l = reach_light(200.0f);
    // The state now holds 16, so a reach of 200 grows it to 256 in one call.
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 256.0f);
    l = reach_light(3.0f);
    // Counts 59 small frames, about half of what a shrink needs, before the interruption.
    for (int frame = 1; frame < 60; ++frame) NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1);
    l = reach_light(129.0f); // candidate 256, not at most half
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 256.0f);
    l = reach_light(3.0f);
    // Had the 59 earlier frames still counted, the far distance would drop about halfway through
    // this loop and the assertion would stop it.
    for (int frame = 1; frame < 120; ++frame)
        ASSERT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 256.0f) << frame;
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 1.0f, &l, 1), 4.0f);

    // Another near distance takes the candidate at once; no light: 2 near.
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 0.5f, nullptr, 0), 1.0f);
    // Infinite reach is passed over; the power stops at 30.
    NimbraClusterLight big[2] = {reach_light(INFINITY), reach_light(1e12f)};
    // The reach of 1e12 would need 0.5 times 2 to the 41st. The exponent is capped at 30, so the
    // result is 0.5 * 1073741824. Taking the infinite reach into account would leave no finite
    // power to choose.
    EXPECT_FLOAT_EQ(NimbraClusteredLights_UpdateFar(&far, 0.5f, big, 2), 0.5f * 1073741824.0f);
}

// --- The parameter block -------------------------------------------------------------------------

float f32_at(const uint8_t* b, int offset)
{
    // Copying the bytes avoids a float read through a byte pointer, which would break the aliasing
    // rules and could be misaligned.
    float v;
    std::memcpy(&v, b + offset, 4);
    return v;
}
uint32_t u32_at(const uint8_t* b, int offset)
{
    uint32_t v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

TEST(ClusterParams, BlockGolden)
{
    RecordScene rs;
    NimbraScene* s = rs.s;
    s->clustered.depth_slices = 24;
    s->clustered.min_distance = 1.5f;
    s->clustered.contribution_cap = 0.75f;
    s->camera.eye[0] = 3.0f;
    s->camera.eye[1] = -2.0f;
    s->camera.eye[2] = 7.0f;
    // A quarter turn about y.
    s->camera.orientation[0] = std::sqrt(0.5f);
    // The components are w, x, y, z, so index 2 is y; equal w and y of sqrt(0.5) make 90 degrees
    // about that axis.
    s->camera.orientation[2] = std::sqrt(0.5f);
    s->camera.near_plane = 0.5f;
    s->camera.offset_x = 0.125f;
    s->camera.offset_y = -0.25f;
    s->render_viewport[0] = 10;
    s->render_viewport[1] = 20;
    s->render_viewport[2] = 1920;
    s->render_viewport[3] = 1080;
    s->jitter_x = 0.3f;
    s->jitter_y = -0.2f;
    // After the turn, view depth is minus the world x offset, which is 0 for these lights,
    // whatever their y and z. With radius 0.5 they just touch the near plane at 0.5. Seventeen are
    // needed to start clustering, and the first four fill the direct list.
    for (int i = 0; i < 17; ++i) rs.add(3.0f, -2.0f + 0.1f * i, 7.0f + 0.1f, 0.5f); // at the eye: direct
    rs.classify();
    ASSERT_EQ(s->clusters.direct_count, 4u);
    NimbraSceneClusteredLights_WriteParams(s);
    // The second WriteParams below fills the same bytes, so this pointer is used for both rounds
    // of checks.
    const uint8_t* b = s->clusters.params;
    EXPECT_FLOAT_EQ(f32_at(b, 0), 3.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 4), -2.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 8), 7.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 12), 0.5f);
    // The tolerance absorbs the rounding of the two square roots in the rotation.
    EXPECT_NEAR(f32_at(b, 16), -1.0f, 1e-6f); // third row of R: world -x is view +z
    EXPECT_NEAR(f32_at(b, 20), 0.0f, 1e-6f);
    EXPECT_NEAR(f32_at(b, 24), 0.0f, 1e-6f);
    // The cluster list reaches view depth 0.5 (z 0, radius 0.5): far = 2 near.
    EXPECT_FLOAT_EQ(s->clusters.far.far_distance, 1.0f);
    // The depth scale is (24 - 1) / log2(far / near) = 23 / log2(1.0 / 0.5) = 23. By the formula
    // in reference(), slice k starts at near * 2^(k / 23), so the last slice, 23, begins at the
    // far distance.
    EXPECT_FLOAT_EQ(f32_at(b, 28), 23.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 32), std::tan(kQuarterPi));
    EXPECT_FLOAT_EQ(f32_at(b, 36), std::tan(kQuarterPi));
    // Jitter is in pixels and the offsets in units of half the screen, hence the factor 2 / size:
    // 0.6 / 1920 = 0.0003125 is added to 0.125.
    EXPECT_FLOAT_EQ(f32_at(b, 40), 0.125f + 2.0f * 0.3f / 1920.0f);
    // The vertical jitter enters with its sign turned: -0.2 pixels raise the offset by 0.4 / 1080.
    EXPECT_FLOAT_EQ(f32_at(b, 44), -0.25f + 2.0f * 0.2f / 1080.0f);
    EXPECT_EQ(u32_at(b, 48), 10u);
    EXPECT_EQ(u32_at(b, 52), 20u);
    EXPECT_EQ(u32_at(b, 56), 1920u);
    EXPECT_EQ(u32_at(b, 60), 1080u);
    EXPECT_EQ(u32_at(b, 64), 60u);
    EXPECT_EQ(u32_at(b, 68), 34u);
    EXPECT_EQ(u32_at(b, 72), 24u);
    // Counts the direct lights too: 4 direct and 13 in the cluster list.
    EXPECT_EQ(u32_at(b, 76), 17u);
    EXPECT_FLOAT_EQ(f32_at(b, 80), 1.5f);
    EXPECT_FLOAT_EQ(f32_at(b, 84), 0.75f);
    EXPECT_EQ(u32_at(b, 88), 32u);
    // Packed word: bit 0 says clustered, the bits from 8 hold the direct count and those from 16
    // the cluster list length. Here that is 0x000D0401.
    EXPECT_EQ(u32_at(b, 92), 1u | (4u << 8) | (13u << 16));
    // The four direct indices fill bytes 96 to 111 and close the block at 112 bytes, the size
    // BindOnlyOnceBuilt expects.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u32_at(b, 96 + 4 * i), (uint32_t)i);
    // Without a render viewport the plain offsets stay; unused direct entries are 0.
    s->render_viewport[2] = 0;
    // With the light count cut to 1, only the debug switch keeps clustering on. It also shows up
    // as bit 1 of the packed word below.
    s->clustered.cluster_debug = 1;
    s->light_count = 1;
    rs.classify();
    NimbraSceneClusteredLights_WriteParams(s);
    EXPECT_FLOAT_EQ(f32_at(b, 40), 0.125f);
    EXPECT_FLOAT_EQ(f32_at(b, 44), -0.25f);
    EXPECT_EQ(u32_at(b, 92), 1u | 2u | (1u << 8));
    // This entry held index 1 after the first write, so a 0 here shows that unused entries are
    // cleared and not merely left alone.
    EXPECT_EQ(u32_at(b, 100), 0u);
}

// --- On the GPU -----------------------------------------------------------------------------------

class ClusterGpu : public ::testing::Test {
protected:
    // The device is shared by the whole suite. A failed start is only remembered here and reported
    // by SetUp in each test.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The white textures are released once per suite and not with a scene, and this has to
        // happen while the device still exists.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraSceneDesc d = {};
        // 256 x 160 with 32-pixel tiles makes 8 x 5 tiles. With the 8 slices set below that is 320
        // clusters, the number the tests size their readbacks by.
        d.output_width = 256;
        d.output_height = 160;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
        NimbraSceneClusteredLights settings = {1, 8, 1.0f, 0.0f, 0};
        ASSERT_EQ(NimbraScene_SetClusteredLights(scene, &settings), 1);
        NimbraSceneCamera cam = {};
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    }
    void TearDown() override
    {
        NimbraScene_Destroy(scene);
        // Read after the scene is gone, so validation messages caused by its destruction fail the
        // test as well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // What the storage preparation does for the grid: elements, classification and
    // the upload of the cluster list.
    void prepare_lights()
    {
        NimbraSceneClusteredLights_WriteElements(scene);
        NimbraSceneClusteredLights_Classify(scene);
        // Has to run before the size check, which needs an existing light buffer. An ASSERT that
        // fails in this helper leaves only the helper; the calling test carries on.
        ASSERT_EQ(NimbraSceneClusteredLights_Ensure(scene), 1);
        NimbraSceneClusterState& c = scene->clusters;
        // A record takes 32 bytes. An empty list still counts as one record, so the buffer and the
        // upload never have size 0; 60 lights need 1920 bytes.
        const uint32_t bytes = (c.light_count ? c.light_count : 1u) * 32u;
        if (Nimbra_BufferSize(c.light_buffer) < bytes) {
            Nimbra_DestroyBuffer(c.light_buffer);
            NimbraBufferDesc d = {bytes, NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ, 1};
            c.light_buffer = Nimbra_CreateBuffer(&d);
            ASSERT_NE(c.light_buffer, nullptr);
        }
        ASSERT_EQ(Nimbra_UploadBufferData(c.light_buffer, 0, c.lights, bytes), 1);
    }
    bool build()
    {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        const int built = NimbraSceneClusteredLights_Build(scene, cmd);
        // The submit stands first in the condition so that the command buffer is submitted even
        // when the build has failed.
        return VekTest_SubmitAndWait(cmd) && built == 1;
    }
    void add(float x, float y, float z, float r)
    {
        NimbraScenePointLight l = {{x, y, z}, r, {1, 0.5f, 0.25f}};
        NimbraScene_AddLight(scene, &l);
    }

    // The lights of the cluster list whose spheres reach the cluster's box, by the
    // shader's geometry in double precision; *ambiguous when a sphere lies within a
    // hair of the box, so float rounding could decide either way.
    std::vector<uint32_t> reference(uint32_t tx, uint32_t ty, uint32_t slice, bool* ambiguous) const
    {
        // The geometry comes from the parameter block, at the offsets BlockGolden checks, so the
        // reference follows the same far distance and offsets as the shader. The build must
        // therefore have run first.
        const uint8_t* b = scene->clusters.params;
        const double near_d = f32_at(b, 12), scale = f32_at(b, 28), tan_x = f32_at(b, 32), tan_y = f32_at(b, 36);
        const double ox = f32_at(b, 40), oy = f32_at(b, 44);
        const double vw = (double)u32_at(b, 56), vh = (double)u32_at(b, 60), tile = (double)u32_at(b, 88);
        // The last tile ends at the viewport edge instead of at a full tile: at height 1080, row
        // 33 covers 1056 to 1080.
        const double px0 = tx * tile, px1 = std::fmin((tx + 1) * tile, vw);
        const double py0 = ty * tile, py1 = std::fmin((ty + 1) * tile, vh);
        // Turns pixel borders into slopes, side distance per unit of depth. At width 256 and
        // without offset, column 4 runs from 128 / 256 * 2 - 1 = 0 to 0.25, times tan_x.
        const double sx[2] = {(px0 / vw * 2 - 1 - ox) * tan_x, (px1 / vw * 2 - 1 - ox) * tan_x};
        // Image rows count downwards, and so does view y, so row 0 gives the most negative slope.
        const double sy[2] = {(oy - (1 - py0 / vh * 2)) * tan_y, (oy - (1 - py1 / vh * 2)) * tan_y};
        const double z[2] = {near_d * std::exp2(slice / scale), near_d * std::exp2((slice + 1) / scale)};
        // Sides start inverted so that the first corner sets them; depth is known at once from the
        // slice borders.
        double lo[3] = {1e30, 1e30, z[0]}, hi[3] = {-1e30, -1e30, z[1]};
        for (double zz : z) {
            for (int k = 0; k < 2; ++k) {
                // A side slope moves outwards with depth, so whether the near or the far border
                // gives the extreme depends on its sign. Trying both covers tiles on either side
                // of the axis. The resulting box encloses the cluster and is a little larger than
                // it.
                lo[0] = std::fmin(lo[0], sx[k] * zz), hi[0] = std::fmax(hi[0], sx[k] * zz);
                lo[1] = std::fmin(lo[1], sy[k] * zz), hi[1] = std::fmax(hi[1], sy[k] * zz);
            }
        }
        std::vector<uint32_t> hits;
        *ambiguous = false;
        const NimbraSceneClusterState& c = scene->clusters;
        for (uint32_t i = 0; i < c.light_count; ++i) {
            const NimbraClusterLight& l = c.lights[i];
            double d2 = 0;
            for (int a = 0; a < 3; ++a) {
                const double p = l.position[a];
                // Clamping the centre to the box gives the box point closest to it. A centre
                // inside the box is its own closest point, so the distance is 0.
                const double q = std::fmin(std::fmax(p, lo[a]), hi[a]);
                d2 += (q - p) * (q - p);
            }
            const double d = std::sqrt(d2);
            if (std::fabs(d - l.radius) < 1e-3) *ambiguous = true;
            // Touching counts as a hit, and hits past the 32nd are dropped in list order. The
            // stored value is the scene index, which differs from the list position as soon as a
            // direct light has been taken out.
            if (d <= l.radius && hits.size() < 32) hits.push_back(l.index);
        }
        return hits;
    }

    static bool s_gpu;
    NimbraScene* scene = nullptr;
};
bool ClusterGpu::s_gpu = false;

TEST_F(ClusterGpu, SixteenLightsBuildWithoutComputePass)
{
    for (int i = 0; i < 16; ++i) add(0.5f * i - 4, 0, 5.0f + i, 1.0f);
    prepare_lights();
    // Created after the preparation, so the commands examined below come from the build alone.
    VekGpuRecorder rec;
    ASSERT_TRUE(build());
    // The build counts as done although no compute pass ran: the plain list needs no grid.
    EXPECT_EQ(scene->clusters.built, 1);
    EXPECT_EQ(scene->clusters.clustered, 0);
    EXPECT_EQ(scene->clusters.light_count, 16u);
    EXPECT_TRUE(rec.commands_starting("compute").empty());
    NimbraSceneClusteredLightStats st = {};
    NimbraScene_GetClusteredLightStats(scene, &st);
    EXPECT_EQ(st.clustered_ran, 0u);
    // The grid dimensions are reported even when clustering did not run; 8 x 5 x 8 gives 320.
    EXPECT_EQ(st.tiles_x, 8u);
    EXPECT_EQ(st.tiles_y, 5u);
    EXPECT_EQ(st.cluster_count, 320u);
}

// Forced clustering with no light at all: the ensure step made a light buffer of one
// record, so the grid builds and the frame can bind it.
TEST_F(ClusterGpu, ForcedClusteringWithoutLightsBuilds)
{
    NimbraSceneClusteredLights settings = {1, 8, 1.0f, 0.0f, 1};
    ASSERT_EQ(NimbraScene_SetClusteredLights(scene, &settings), 1);
    // prepare_lights is left out on purpose here, so nothing in the test itself creates or uploads
    // a light buffer.
    NimbraSceneClusteredLights_WriteElements(scene);
    NimbraSceneClusteredLights_Classify(scene);
    VekGpuRecorder rec;
    // The second round shows that building again records the pass and the dispatch once more.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(build()) << frame;
        EXPECT_EQ(scene->clusters.built, 1);
    }
    EXPECT_EQ(rec.commands_starting("compute Clustered lights build").size(), 2u);
    EXPECT_EQ(rec.commands_starting("dispatch 8 5 8").size(), 2u);
    // A cluster's header is two words, its light count and the position of its first index, so the
    // even words are the counts.
    const std::vector<uint32_t> headers = VekTest_ReadBufferWords(scene->clusters.headers, 2 * 320);
    ASSERT_EQ(headers.size(), 640u);
    for (uint32_t i = 0; i < 320; ++i) ASSERT_EQ(headers[2 * i], 0u) << i;
}

TEST_F(ClusterGpu, FullHdGridSizesTheBuffers)
{
    // Replaces the fixture's small scene; TearDown then destroys the new one. No clustered
    // settings are applied to it, so the 24 slices in the dispatch are the scene's defaults.
    NimbraScene_Destroy(scene);
    NimbraSceneDesc d = {};
    d.output_width = 1920;
    d.output_height = 1080;
    scene = NimbraScene_Create(&d);
    ASSERT_NE(scene, nullptr);
    NimbraSceneCamera cam = {};
    cam.orientation[0] = 1.0f;
    cam.half_angle_x = 0.6f;
    cam.half_angle_y = 0.45f;
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    // One light more than the plain list holds; with 16 no dispatch would be recorded.
    for (int i = 0; i < 17; ++i) add(0.3f * i - 2, 0, 8.0f + i, 0.5f);
    prepare_lights();
    VekGpuRecorder rec;
    ASSERT_TRUE(build());
    EXPECT_EQ(rec.commands_starting("dispatch 60 34 24").size(), 1u);
    // A header takes 8 bytes per cluster and the index list 128, room for 32 indices of 4 bytes.
    // Both sizes then round up by the doubling rule.
    EXPECT_EQ(Nimbra_BufferSize(scene->clusters.headers), 524288u);   // 48960 x 8 = 391680
    EXPECT_EQ(Nimbra_BufferSize(scene->clusters.indices), 8388608u);  // 48960 x 128 = 6266880
    NimbraSceneClusteredLightStats st = {};
    NimbraScene_GetClusteredLightStats(scene, &st);
    EXPECT_EQ(st.cluster_count, 48960u);
    EXPECT_EQ(st.tile_size, 32u);
    EXPECT_EQ(st.clustered_ran, 1u);
    EXPECT_EQ(st.lights_queued, 17u);
    EXPECT_EQ(st.buffer_bytes, 524288u + 8388608u + Nimbra_BufferSize(scene->clusters.light_buffer));
}

// The compute pipeline is tried once: after a failed load every build fails at once.
TEST_F(ClusterGpu, PipelineFailureIsFinal)
{
    for (int i = 0; i < 17; ++i) add(0.2f * i - 2, 0, 6.0f + i, 0.5f);
    NimbraSceneClusteredLights_WriteElements(scene);
    NimbraSceneClusteredLights_Classify(scene);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    EXPECT_EQ(NimbraSceneClusteredLights_Ensure(scene), 0);
    // The injected fault is lifted before the build, so the failure below can only come from the
    // remembered result and not from a new fault.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_FALSE(build());
    EXPECT_EQ(scene->clusters.built, 0);
    // The buffers are not created either once the pipeline has failed.
    EXPECT_EQ(scene->clusters.headers, nullptr);
}

TEST_F(ClusterGpu, BindOnlyOnceBuilt)
{
    for (int i = 0; i < 17; ++i) add(0.2f * i - 2, 0, 6.0f + i, 0.5f);
    prepare_lights();
    VekTestTarget target = VekTestTarget_Create(16, 16);
    ASSERT_NE(target.target, nullptr);
    // Returns what Bind did as one list of strings: the recorded commands, then the number of
    // uniform blocks, then the raw bytes of the first block.
    auto bind = [&]() {
        VekGpuRecorder rec;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraRenderPassDesc pd = {};
        pd.color_target = target.target;
        pd.clear_color = 1;
        pd.command_buffer = cmd;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        // Drops the line for beginning the pass, leaving only the commands of Bind and the pass
        // end, which is filtered out below.
        rec.clear();
        NimbraSceneClusteredLights_Bind(scene, pass);
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<std::vector<uint8_t>> blocks = rec.uniforms();
        std::vector<std::string> lines;
        for (const auto& l : rec.commands())
            if (l != "end") lines.push_back(l);
        lines.push_back(std::to_string(blocks.size()));
        // Built from a byte range because the block contains zero bytes, which would cut a plain C
        // string short.
        if (!blocks.empty()) lines.push_back(std::string(blocks[0].begin(), blocks[0].end()));
        return lines;
    };
    EXPECT_EQ(bind(), std::vector<std::string>{"0"}); // not built yet
    ASSERT_TRUE(build());
    const std::vector<std::string> lines = bind();
    // Two storage buffers, one uniform line, the block count at position 3 and the block's bytes
    // at position 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("storage frag 3 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("storage frag 4 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "uniform frag 2 112");
    EXPECT_EQ(lines[4], std::string(scene->clusters.params, scene->clusters.params + 112));
    VekTestTarget_Destroy(&target);
}

// More hits than a cluster keeps: the first 32 in list order, also where the 32nd
// falls among lights tested together and lights that miss sit between the hits.
TEST_F(ClusterGpu, CrowdedClustersKeepTheFirstThirtyTwoHitsInListOrder)
{
    // Three of every four lights sit straight ahead, the second off to the right: a
    // cluster ahead keeps them up to list position 42, while 43 reaches it too.
    for (int i = 0; i < 60; ++i) {
        // Positions 0 to 42 hold 11 of these side lights (1, 5, ... 41), which leaves exactly 32
        // straight ahead.
        const bool aside = i % 4 == 1;
        const float z = 6.0f + 0.03f * (float)i;
        add(aside ? 2.5f : 0.01f * (float)(i % 7), 0.01f * (float)(i % 5), z, 0.9f);
    }
    prepare_lights();
    // The closest sphere starts at depth 6 - 0.9 = 5.1, far beyond the near plane, so the list
    // under test keeps its 60 lights.
    ASSERT_EQ(scene->clusters.direct_count, 0u);
    ASSERT_EQ(scene->clusters.light_count, 60u);
    ASSERT_TRUE(build());
    const uint32_t clusters = 8 * 5 * 8;
    const std::vector<uint32_t> headers = VekTest_ReadBufferWords(scene->clusters.headers, 2 * clusters);
    const std::vector<uint32_t> indices = VekTest_ReadBufferWords(scene->clusters.indices, 32 * clusters);
    ASSERT_EQ(headers.size(), 2u * clusters);
    ASSERT_EQ(indices.size(), 32u * clusters);
    uint32_t checked = 0, full = 0, cut_within_eight = 0;
    for (uint32_t slice = 0; slice < 8; ++slice) {
        for (uint32_t ty = 0; ty < 5; ++ty) {
            for (uint32_t tx = 0; tx < 8; ++tx) {
                bool ambiguous = false;
                const std::vector<uint32_t> want = reference(tx, ty, slice, &ambiguous);
                if (ambiguous) continue;
                // The cluster number runs along x first, then y, then depth; the index list of a
                // cluster starts at 32 times that number.
                const uint32_t cluster = (slice * 5 + ty) * 8 + tx;
                ++checked;
                // Asserted, not just expected: a wrong count would make the index comparison below
                // meaningless.
                ASSERT_EQ(headers[2 * cluster], want.size()) << tx << " " << ty << " " << slice;
                EXPECT_EQ(headers[2 * cluster + 1], cluster * 32);
                for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(indices[cluster * 32 + k], want[k]) << cluster;
                if (want.size() == 32) {
                    ++full;
                    // The list position of the last kept light, in the order of the cluster list.
                    uint32_t position = 0;
                    while (scene->clusters.lights[position].index != want.back()) ++position;
                    // A last hit at position 42 gives 42 % 8 = 2, so the limit is met inside a
                    // group of eight. A remainder of 7 would mean that it fell on the end of a
                    // group.
                    cut_within_eight += position % 8 != 7 ? 1 : 0;
                }
            }
        }
    }
    // Of 320 clusters fewer than 70 may be skipped as ambiguous, so the test cannot pass by
    // comparing next to nothing.
    EXPECT_GT(checked, 250u);
    EXPECT_GT(full, 0u) << "some clusters see more than 32 lights";
    EXPECT_GT(cut_within_eight, 0u);
}

TEST_F(ClusterGpu, TwentyLightsMatchTheCpuReference)
{
    // Lights spread over the view at depths 2..40; none reaches the near plane or
    // covers a quarter of the screen.
    for (int i = 0; i < 20; ++i) {
        // Depth runs from 2 to 38.1. The sideways factors 0.5 and 0.35 stay below the tangents of
        // the half angles, about 0.68 and 0.48, so the centres are in view.
        const float z = 2.0f + 1.9f * i;
        const float x = std::sin(1.7f * i) * 0.5f * z;
        const float y = std::cos(2.3f * i) * 0.35f * z;
        add(x, y, z, 0.3f + 0.07f * z);
    }
    prepare_lights();
    // The closest light has depth 2 and radius 0.44, so it begins at 1.56, past the near plane at
    // 0.5.
    ASSERT_EQ(scene->clusters.direct_count, 0u);
    ASSERT_EQ(scene->clusters.light_count, 20u);
    VekGpuRecorder rec;
    ASSERT_TRUE(build());
    EXPECT_EQ(rec.commands_starting("dispatch 8 5 8").size(), 1u);
    const uint32_t clusters = 8 * 5 * 8;
    const std::vector<uint32_t> headers = VekTest_ReadBufferWords(scene->clusters.headers, 2 * clusters);
    const std::vector<uint32_t> indices = VekTest_ReadBufferWords(scene->clusters.indices, 32 * clusters);
    ASSERT_EQ(headers.size(), 2u * clusters);
    ASSERT_EQ(indices.size(), 32u * clusters);
    uint32_t checked = 0, lit = 0;
    for (uint32_t slice = 0; slice < 8; ++slice) {
        for (uint32_t ty = 0; ty < 5; ++ty) {
            for (uint32_t tx = 0; tx < 8; ++tx) {
                bool ambiguous = false;
                const std::vector<uint32_t> want = reference(tx, ty, slice, &ambiguous);
                if (ambiguous) continue;
                const uint32_t cluster = (slice * 5 + ty) * 8 + tx;
                ++checked;
                lit += want.empty() ? 0 : 1;
                ASSERT_EQ(headers[2 * cluster], want.size()) << tx << " " << ty << " " << slice;
                EXPECT_EQ(headers[2 * cluster + 1], cluster * 32);
                for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(indices[cluster * 32 + k], want[k]) << cluster;
            }
        }
    }
    EXPECT_GT(checked, 300u);
    // Empty clusters agree easily, so a minimum of lit ones is needed to give the comparison
    // weight.
    EXPECT_GT(lit, 30u);
}

TEST_F(ClusterGpu, FortyLightsInOneClusterKeepTheFirstThirtyTwo)
{
    // Forty small lights around one point; the first two reach the near plane and
    // go direct, so the cluster list starts at light 2.
    add(0, 0, 0.6f, 0.2f);
    // 0.6 - 0.2 = 0.4 lies short of the near plane at 0.5, so this pair goes direct.
    add(0, 0, 0.6f, 0.2f);
    // The centres lie within 0.02 of x = 0 and the radius is 0.05, so each sphere crosses the
    // border between tile columns 3 and 4. A cluster touched by one of them is touched by the
    // whole group.
    for (int i = 2; i < 40; ++i) add(0.005f * (i % 5), 0.005f * (i % 3), 6.0f + 0.001f * i, 0.05f);
    prepare_lights();
    ASSERT_EQ(scene->clusters.direct_count, 2u);
    ASSERT_EQ(scene->clusters.light_count, 38u);
    ASSERT_TRUE(build());
    const uint32_t clusters = 320;
    const std::vector<uint32_t> headers = VekTest_ReadBufferWords(scene->clusters.headers, 2 * clusters);
    const std::vector<uint32_t> indices = VekTest_ReadBufferWords(scene->clusters.indices, 32 * clusters);
    ASSERT_EQ(headers.size(), 2u * clusters);
    uint32_t full = 0;
    for (uint32_t cluster = 0; cluster < clusters; ++cluster) {
        if (headers[2 * cluster] == 0) continue;
        ASSERT_EQ(headers[2 * cluster], 32u) << cluster;
        // List position k holds scene light k + 2, so a full cluster keeps lights 2 to 33 and
        // drops 34 to 39.
        for (uint32_t k = 0; k < 32; ++k) ASSERT_EQ(indices[cluster * 32 + k], k + 2) << cluster;
        ++full;
    }
    EXPECT_GE(full, 1u);
}

} // namespace

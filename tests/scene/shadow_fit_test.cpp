#include "scene/shadow_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The camera of most cases: at the origin, looking down +z (view = world), tan of
// both half angles 0.5, near 1. With shadow distance 60 the one-cascade slice has
// corners x, y = +-0.5 at z = 1 and +-30 at z = 60: bounding sphere centre
// (0, 0, 30.5), largest corner distance 51.67, radius 52.
NimbraShadowFitCamera base_camera()
{
    NimbraShadowFitCamera c{};
    c.rotation[0] = c.rotation[4] = c.rotation[8] = 1.0f;
    c.half_angle_x = c.half_angle_y = std::atan(0.5f);
    c.near_plane = 1.0f;
    return c;
}

// The light straight along +z: right = +x, up = +y, so light space is world space.
NimbraSceneDirectionalShadow base_shadow()
{
    NimbraSceneDirectionalShadow s{};
    s.enabled = 1;
    s.light_direction[2] = 1.0f;
    s.origin[0] = 1000.3;
    s.origin[1] = -77.7;
    s.origin[2] = 5.0;
    s.atlas_size = 2048;
    s.cascade_count = 1;
    s.max_distance = 60.0f;
    s.split_lambda = 0.5f;
    s.filter_radius = 1.0f;
    s.normal_bias = 1.0f;
    return s;
}

NimbraShadowCandidate sphere(float x, float y, float z, float r, uint16_t entry, uint8_t flags, uint8_t indices)
{
    NimbraShadowCandidate c{};
    c.center[0] = x;
    c.center[1] = y;
    c.center[2] = z;
    c.radius = r;
    c.entry = entry;
    c.flags = flags;
    c.has_indices = indices;
    return c;
}

struct Fit {
    NimbraShadowFitCamera camera = base_camera();
    NimbraSceneDirectionalShadow shadow = base_shadow();
    std::vector<NimbraShadowCandidate> candidates;
    NimbraShadowCascadeCache caches[NIMBRA_SHADOW_MAX_CASCADES] = {};
    std::unique_ptr<NimbraShadowFitOutput> out = std::make_unique<NimbraShadowFitOutput>();
    int32_t reset = 0;

    bool run()
    {
        NimbraShadowFitInput in{};
        in.camera = &camera;
        in.candidates = candidates.data();
        in.candidate_count = (int32_t)candidates.size();
        in.reset_history = reset;
        return NimbraShadowFit_Prepare(&shadow, &in, caches, out.get());
    }
    float block(uint32_t offset) const
    {
        float v;
        std::memcpy(&v, out->atlas_block + offset, 4);
        return v;
    }
    float local(uint32_t offset) const
    {
        float v;
        std::memcpy(&v, out->local_block + offset, 4);
        return v;
    }
};

// --- Clamps --------------------------------------------------------------------------------

TEST(ShadowFitClamp, CountsAtlasFitModeAndSplits)
{
    struct Case {
        int32_t count, atlas, fit;
        int32_t want_count, want_atlas, want_fit;
    } cases[] = {
        {0, 3000, 3, 1, 4096, 0},    {7, 500, 2, 4, 1024, 2},   {4, 20000, 1, 4, 8192, 1},
        {1, 1024, 0, 1, 1024, 0},    {2, 1025, -1, 2, 2048, 0}, {3, 8192, 2, 3, 8192, 2},
        {5, 4096, 4, 4, 4096, 0},    {-3, 4097, 1, 1, 8192, 1},
    };
    for (const Case& c : cases) {
        NimbraSceneDirectionalShadow s = base_shadow();
        s.cascade_count = c.count;
        s.atlas_size = c.atlas;
        s.fit_mode = c.fit;
        NimbraShadowFit_Clamp(&s);
        EXPECT_EQ(s.cascade_count, c.want_count) << c.count;
        EXPECT_EQ(s.atlas_size, c.want_atlas) << c.atlas;
        EXPECT_EQ(s.fit_mode, c.want_fit) << c.fit;
    }

    struct Splits {
        float in[3];
        float want[3];
    } splits[] = {
        {{0.5f, 0.2f, 0.1f}, {0.5f, 0.5f + 0.001f, 0.5f + 0.001f + 0.001f}},
        {{0.0f, 0.9985f, 2.0f}, {0.001f, 0.998f, 0.999f}},
        {{0.999f, 0.999f, 0.999f}, {0.997f, 0.998f, 0.999f}},
        {{0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}},
    };
    for (const Splits& c : splits) {
        NimbraSceneDirectionalShadow s = base_shadow();
        std::memcpy(s.splits, c.in, sizeof c.in);
        NimbraShadowFit_Clamp(&s);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(s.splits[k], c.want[k]) << c.in[0] << " split " << k;
    }
}

TEST(ShadowFitClamp, FilterValuesOriginAndAtlasViewCascade)
{
    NimbraSceneDirectionalShadow s = base_shadow();
    s.cascade_count = 3;
    s.filter_quality = 9;
    s.filter_radius = 3.5f;
    s.light_angular_radius = 7.0f;
    s.normal_bias = -1.0f;
    s.depth_bias = 4.5f;
    s.transition_fraction = 0.75f;
    s.distance_fade_fraction = -0.1f;
    s.max_filter_radius = 20.0f;
    s.min_filter_radius = 0.25f;
    s.origin[1] = NAN;
    s.atlas_view_cascade = 3;
    NimbraShadowFit_Clamp(&s);
    EXPECT_EQ(s.filter_quality, 3);
    EXPECT_FLOAT_EQ(s.filter_radius, 3.0f);
    EXPECT_FLOAT_EQ(s.light_angular_radius, 5.0f);
    EXPECT_FLOAT_EQ(s.normal_bias, 0.0f);
    EXPECT_FLOAT_EQ(s.depth_bias, 4.0f);
    EXPECT_FLOAT_EQ(s.transition_fraction, 0.5f);
    EXPECT_FLOAT_EQ(s.distance_fade_fraction, 0.0f);
    EXPECT_FLOAT_EQ(s.max_filter_radius, 16.0f);
    EXPECT_FLOAT_EQ(s.min_filter_radius, 0.5f);
    EXPECT_EQ(s.origin[1], 0.0);
    EXPECT_EQ(s.origin[0], 1000.3);
    EXPECT_EQ(s.atlas_view_cascade, 2);

    s.atlas_view_cascade = -4;
    s.max_filter_radius = 1.0f; // below the filter radius: raised to it
    s.min_filter_radius = 2.0f;
    s.filter_radius = 1.5f;
    NimbraShadowFit_Clamp(&s);
    EXPECT_EQ(s.atlas_view_cascade, -1);
    EXPECT_FLOAT_EQ(s.max_filter_radius, 1.5f);
    EXPECT_FLOAT_EQ(s.min_filter_radius, 1.5f);
}

TEST(ShadowFitLayout, OneCascadeTakesTheAtlasAndSevenMakeAGrid)
{
    Fit f;
    f.shadow.cascade_count = 0;
    f.shadow.atlas_size = 3000;
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.shadow.cascade_count, 1);
    EXPECT_EQ(f.shadow.atlas_size, 4096);
    EXPECT_EQ(f.out->tile_size, 4096);
    EXPECT_EQ(f.out->inner_size, 4088);
    EXPECT_FLOAT_EQ(f.block(256), 4088.0f / 4096.0f);
    EXPECT_FLOAT_EQ(f.block(264), 4.0f / 4096.0f);
    EXPECT_FLOAT_EQ(f.block(516), 1.0f);

    Fit g;
    g.shadow.cascade_count = 7;
    g.shadow.atlas_size = 500;
    ASSERT_TRUE(g.run());
    EXPECT_EQ(g.out->cascade_count, 4);
    EXPECT_EQ(g.out->tile_size, 512);
    EXPECT_EQ(g.out->inner_size, 504);
    const float a = 1024.0f;
    const float want_offset[4][2] = {{4 / a, 4 / a}, {516 / a, 4 / a}, {4 / a, 516 / a}, {516 / a, 516 / a}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(g.block(256 + 16 * i), 504 / a);
        EXPECT_FLOAT_EQ(g.block(264 + 16 * i), want_offset[i][0]) << i;
        EXPECT_FLOAT_EQ(g.block(268 + 16 * i), want_offset[i][1]) << i;
        EXPECT_FLOAT_EQ(g.block(320 + 16 * i), want_offset[i][0] + 0.5f / a);
        EXPECT_FLOAT_EQ(g.block(332 + 16 * i), want_offset[i][1] + 504 / a - 0.5f / a);
    }
    EXPECT_FLOAT_EQ(g.block(516), 4.0f);
    EXPECT_FLOAT_EQ(g.block(584), 1.0f / 1024.0f);
}

// --- Basis and splits ----------------------------------------------------------------------

TEST(ShadowFitBasis, ReferenceAxisFollowsTheLight)
{
    struct Case {
        float light[3];
        float right[3];
        float up[3];
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   // +Y reference
        {{0, 0, -2}, {-1, 0, 0}, {0, 1, 0}}, // +Y reference, normalised
        {{0, 0.6f, 0.8f}, {-1, 0, 0}, {0, -0.8f, 0.6f}}, // |z| below 0.9: +Z reference
        // Length exactly 1 in f32, so |z| is exactly 0.9: +Y.
        {{0.0f, 0.43588993f, 0.9f}, {1, 0, 0}, {0, 0.9f, -0.43588993f}},
    };
    for (const Case& c : cases) {
        float L[3], right[3], up[3];
        ASSERT_TRUE(NimbraShadowFit_Basis(c.light, L, right, up));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(right[k], c.right[k], 1e-6f) << c.light[2] << " right " << k;
            EXPECT_NEAR(up[k], c.up[k], 1e-6f) << c.light[2] << " up " << k;
        }
    }
    const float zero[3] = {0, 0, 0.000005f};
    float L[3], right[3], up[3];
    EXPECT_FALSE(NimbraShadowFit_Basis(zero, L, right, up));
}

TEST(ShadowFitSplits, LambdaBlendAndExplicitFractions)
{
    struct Case {
        float lambda;
        uint32_t explicit_splits;
        float want1, want2;
    } cases[] = {
        {1.0f, 0, 10.0f, 100.0f},   // logarithmic: 1 x 1000^(1/3), 1000^(2/3)
        {0.0f, 0, 334.0f, 667.0f},  // linear: 1 + 999 / 3, 1 + 2 x 999 / 3
        {0.5f, 0, 172.0f, 383.5f},  // the mean of the two
        {1.5f, 0, 10.0f, 100.0f},   // lambda clamped to 1
        {0.5f, 1, 250.75f, 667.0f}, // 1 + 999 x 0.25, 1 + 999 x 0.6667
    };
    for (const Case& c : cases) {
        Fit f;
        f.shadow.cascade_count = 3;
        f.shadow.max_distance = 1000.0f;
        f.shadow.split_lambda = c.lambda;
        f.shadow.explicit_splits = c.explicit_splits;
        f.shadow.splits[0] = 0.25f;
        f.shadow.splits[1] = 2.0f / 3.0f;
        f.shadow.splits[2] = 0.9f;
        ASSERT_TRUE(f.run());
        EXPECT_NEAR(f.out->stats.split_far[0], c.want1, 1e-3f) << c.lambda;
        EXPECT_NEAR(f.out->stats.split_near[1], c.want1, 1e-3f) << c.lambda;
        EXPECT_NEAR(f.out->stats.split_far[1], c.want2, 1e-3f) << c.lambda;
        EXPECT_FLOAT_EQ(f.out->stats.split_near[0], 1.0f);
        EXPECT_FLOAT_EQ(f.out->stats.split_far[2], 1000.0f);
    }

    Fit f; // shadow distance is at least near + 1
    f.shadow.max_distance = 0.5f;
    f.camera.near_plane = 2.5f;
    ASSERT_TRUE(f.run());
    EXPECT_FLOAT_EQ(f.out->stats.split_far[0], 3.5f);
    EXPECT_FLOAT_EQ(f.block(572), 3.5f);
}

// --- Stable fit ------------------------------------------------------------------------------

TEST(ShadowFitStable, CentreSnapsToTheAbsoluteGridAndDepthToWholeSteps)
{
    Fit f;
    ASSERT_TRUE(f.run());
    const double texel = 104.0 / 2040.0; // 2 x 52 / inner
    EXPECT_EQ(f.out->half_extent[0][0], 52.0);
    EXPECT_NEAR(f.out->stats.texel_x[0], texel, 1e-7);
    // 1000.3 / texel = 19621.27: grid line 19621.
    EXPECT_NEAR(f.out->center[0][0], 19621.0 * texel - 1000.3, 1e-9);
    EXPECT_NEAR(f.out->center[0][1], std::floor(-77.7 / texel + 0.5) * texel + 77.7, 1e-9);
    // z min = 30.5 - 52 = -21.5; floor(-21.5 + 5 - 1) - 5 = -23; 104 + 60 + 2 = 166 steps, + 1.
    EXPECT_EQ(f.out->z_min[0], -23.0);
    EXPECT_EQ(f.out->z_range[0], 167.0);
    const float* m = f.out->light_view_proj[0];
    EXPECT_FLOAT_EQ(m[0], 1.0f / 52.0f);
    EXPECT_FLOAT_EQ(m[5], 1.0f / 52.0f);
    EXPECT_FLOAT_EQ(m[10], 1.0f / 167.0f);
    EXPECT_FLOAT_EQ(m[11], 23.0f / 167.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
}

TEST(ShadowFitStable, SubTexelMovesKeepTheMatrixAndOneTexelShiftsItByOne)
{
    const double texel = 104.0 / 2040.0;
    Fit f;
    ASSERT_TRUE(f.run());
    float before[16];
    std::memcpy(before, f.out->light_view_proj[0], sizeof before);
    const double centre = f.out->center[0][0];

    // 0.27 texels above the grid line: a move of -0.4 texel stays on it.
    f.camera.position[0] = (float)(-0.4 * texel);
    ASSERT_TRUE(f.run());
    EXPECT_EQ(std::memcmp(before, f.out->light_view_proj[0], sizeof before), 0);
    // +0.3 texel crosses to the next line.
    f.camera.position[0] = (float)(0.3 * texel);
    ASSERT_TRUE(f.run());
    EXPECT_NEAR(f.out->center[0][0] - centre, texel, 1e-9);

    f.camera.position[0] = (float)texel;
    ASSERT_TRUE(f.run());
    EXPECT_NEAR(f.out->center[0][0] - centre, texel, 1e-9);
    EXPECT_NEAR(f.out->light_view_proj[0][3] - before[3], -2.0f / 2040.0f, 1e-6f);
    for (int k = 0; k < 16; ++k) {
        if (k != 3) { EXPECT_EQ(f.out->light_view_proj[0][k], before[k]) << k; }
    }

    // The same absolute camera with the origin moved instead lands on the same grid.
    Fit g;
    g.shadow.origin[0] = 1000.3 + texel;
    ASSERT_TRUE(g.run());
    EXPECT_NEAR(g.out->center[0][0] + 1000.3 + texel, f.out->center[0][0] + 1000.3, 1e-9);
}

// --- Frustum and scene-dependent fits ----------------------------------------------------------

// Frustum box x, y = +-30; step 52 / 32 = 1.625; provisional texel 2 x 19 x 1.625 / 2040;
// margin 3 texels + 4 texels of normal bias: half range 30.21 -> 19 steps = 30.875.
TEST(ShadowFitFrustum, WholeStepExtentsWithTheFilterMarginAndCasterSelection)
{
    Fit f;
    f.shadow.fit_mode = 1;
    f.shadow.normal_bias = 4.0f;
    // Entries: overlapping x at the boundary (32.8 - 2 <= 30.875), just outside (32.9),
    // raising the top (z 70), beyond z max + D (122.1 - 2 > 60 + 60), exactly at it
    // (122 - 2 = 120), never casting (flag bit 0), no indices, invalid radius.
    f.candidates = {
        sphere(32.8f, 0, 30, 2, 0, 0, 1),  sphere(32.9f, 0, 30, 2, 1, 0, 1),
        sphere(0, 0, 70, 2, 2, 0, 1),      sphere(0, 0, 122.1f, 2, 3, 0, 1),
        sphere(0, 0, 122.0f, 2, 4, 0, 1),  sphere(0, 0, 30, 2, 5, 1, 1),
        sphere(0, 0, 30, 2, 6, 0, 0),      sphere(0, 0, 30, 0, 7, 0, 1),
        sphere(0, 31, 30, 2, 2048, 0, 1),
    };
    ASSERT_TRUE(f.run());
    EXPECT_DOUBLE_EQ(f.out->half_extent[0][0], 30.875);
    EXPECT_DOUBLE_EQ(f.out->half_extent[0][1], 30.875);
    EXPECT_NEAR(f.out->stats.texel_x[0], 61.75 / 2040.0, 1e-7);
    // The box centre 0 snapped on that texel against the origin (1000.3, -77.7).
    EXPECT_NEAR(f.out->center[0][0], 33046.0 * 61.75 / 2040.0 - 1000.3, 1e-9);
    EXPECT_NEAR(f.out->center[0][1], -2567.0 * 61.75 / 2040.0 + 77.7, 1e-9);
    ASSERT_EQ(f.out->list_counts[0], 4u);
    const uint16_t want[] = {0, 2, 4, 2048};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.out->lists[0][k], want[k]);
    EXPECT_EQ(f.out->stats.caster_candidates, 6u);
    EXPECT_EQ(f.out->stats.casters[0], 4u);
    // z 1 .. 60, top 122 + 2: z min floor(1 + 5 - 1) - 5 = 0, extent 124 + 1 -> 125.
    EXPECT_EQ(f.out->z_min[0], 0.0);
    EXPECT_EQ(f.out->z_range[0], 125.0);
}

// Cascades after the first reach back into the previous slice by the transition
// fraction; the split row carries the blend start.
TEST(ShadowFitFrustum, TransitionPullsTheSliceBack)
{
    Fit f;
    f.shadow.fit_mode = 1;
    f.shadow.cascade_count = 2;
    f.shadow.max_distance = 61.0f;
    f.shadow.explicit_splits = 1;
    f.shadow.splits[0] = 0.5f; // split at 1 + 60 x 0.5 = 31
    f.shadow.transition_fraction = 0.25f;
    ASSERT_TRUE(f.run());
    // Slice 1 starts at 31 - 0.25 x 30 = 23.5: z min floor(23.5 + 5 - 1) - 5 = 22.
    EXPECT_EQ(f.out->z_min[1], 22.0);
    EXPECT_EQ(f.out->z_min[0], 0.0);
    EXPECT_FLOAT_EQ(f.block(384 + 16), 31.0f);
    EXPECT_FLOAT_EQ(f.block(388 + 16), 61.0f);
    EXPECT_FLOAT_EQ(f.block(392 + 16), 53.5f);
    EXPECT_FLOAT_EQ(f.block(392), 31.0f - 30.0f * 0.25f);
    EXPECT_FLOAT_EQ(f.block(396 + 16), (float)(f.out->stats.largest_texel[1] / f.out->z_range[1]));
}

// A receiver of radius 10 holds 7 steps (11.375); radius 5 needs 4 (6.5).
TEST(ShadowFitFrustum, ShrinkWaitsThirtyFramesAndGrowthIsImmediate)
{
    Fit f;
    f.shadow.fit_mode = 2;
    f.candidates = {sphere(0, 0, 30, 10, 0, 0, 0)};
    auto frame = [&](float r) {
        f.candidates[0].radius = r;
        EXPECT_TRUE(f.run());
        return f.out->half_extent[0][0];
    };
    EXPECT_DOUBLE_EQ(frame(10), 11.375);
    EXPECT_EQ(f.out->stats.receivers[0], 1u);
    for (int k = 1; k <= 29; ++k) EXPECT_DOUBLE_EQ(frame(5), 11.375) << "frame " << k;
    EXPECT_DOUBLE_EQ(frame(5), 6.5);
    EXPECT_DOUBLE_EQ(frame(10), 11.375);

    // A frame without the shrink starts the count again.
    for (int k = 1; k <= 29; ++k) frame(5);
    EXPECT_DOUBLE_EQ(frame(10), 11.375);
    for (int k = 1; k <= 29; ++k) EXPECT_DOUBLE_EQ(frame(5), 11.375) << "frame " << k;
    // A shrink of exactly one step (radius 9: 6 steps, 9.75) also waits 30 frames.
    frame(10);
    for (int k = 1; k <= 29; ++k) EXPECT_DOUBLE_EQ(frame(9), 11.375) << "frame " << k;
    EXPECT_DOUBLE_EQ(frame(9), 9.75);
    // The scene's history reset drops the held extent.
    f.reset = 1;
    EXPECT_DOUBLE_EQ(frame(5), 6.5);
    // The receiver's z range replaces the frustum's: 25 .. 35 -> floor(25 + 5 - 1) - 5 = 24.
    EXPECT_EQ(f.out->z_min[0], 24.0);
}

TEST(ShadowFitSceneDependent, ReceiversMustReachTheSliceAndTheFrustum)
{
    struct Case {
        NimbraShadowCandidate c;
        uint32_t receivers;
    } cases[] = {
        {sphere(16.0f, 0, 30, 1, 0, 0, 0), 1},   // right plane x = z / 2: 0.89 beyond, r 1
        {sphere(16.2f, 0, 30, 1, 0, 0, 0), 0},   // 1.07 beyond
        {sphere(-16.0f, 0, 30, 1, 0, 0, 0), 1},  // left plane
        {sphere(0, -16.2f, 30, 1, 0, 0, 0), 0},  // top plane
        {sphere(0, 0, -0.1f, 1, 0, 0, 0), 0},    // in front of the near plane
        {sphere(0, 0, 0.1f, 1, 0, 0, 0), 1},     // reaches it
        {sphere(0, 0, 30, 1, 0, 2, 0), 0},       // flag bit 1: receives no shadow
        {sphere(0, 0, 30, 1, 2048, 0, 0), 0},    // a shadow-only caster
        {sphere(0, 0, 30, NAN, 0, 0, 0), 0},     // no valid sphere
    };
    for (const Case& c : cases) {
        Fit f;
        f.shadow.fit_mode = 2;
        f.candidates = {c.c};
        ASSERT_TRUE(f.run());
        EXPECT_EQ(f.out->stats.receivers[0], c.receivers) << c.c.center[0] << " " << c.c.center[1] << " "
                                                          << c.c.center[2];
        if (c.receivers == 0) {
            // The frustum box, as the frustum fit.
            EXPECT_DOUBLE_EQ(f.out->half_extent[0][0], 30.875);
            EXPECT_EQ(f.out->z_min[0], 0.0);
        }
    }
}

TEST(ShadowFitSceneDependent, CastersCutTheReceiverBox)
{
    Fit f;
    f.shadow.fit_mode = 2;
    // Receiver x -20 .. 20; the caster covers x 8 .. 12 above it: the fit keeps 8 .. 12.
    f.candidates = {sphere(0, 0, 30, 20, 0, 0, 0), sphere(10, 0, 45, 2, 1, 0, 1)};
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.out->stats.receivers[0], 2u); // the caster is a mesh instance in view too
    // Half range 2 -> provisional 2 x 2 x 1.625 / 2040; + 4 texels -> 2.0128 -> 2 steps.
    EXPECT_DOUBLE_EQ(f.out->half_extent[0][0], 3.25);
    EXPECT_NEAR(f.out->center[0][0], 10.0, 3.25 / 2040.0 + 1e-9);
}

// --- Receiver-local map -----------------------------------------------------------------------

TEST(ShadowFitLocal, MapExistsOnlyWithAnOverlappingAtlasOnlyCaster)
{
    const NimbraShadowCandidate receiver = sphere(0, 0, 30, 2, 0, 8, 1);
    const NimbraShadowCandidate other = sphere(1, 0, 33, 1, 1, 0, 1);
    const NimbraShadowCandidate atlas_only = sphere(0, 1, 34, 1, 2, 4, 1);
    const NimbraShadowCandidate far_atlas_only = sphere(40, 0, 34, 1, 3, 4, 1);
    const NimbraShadowCandidate no_receive = sphere(0, 0, 30, 2, 0, 8 | 2, 1);

    Fit a;
    a.candidates = {receiver, other, far_atlas_only};
    ASSERT_TRUE(a.run());
    EXPECT_EQ(a.out->local_active, 0);
    EXPECT_EQ(a.out->stats.local_map_active, 0u);
    EXPECT_EQ(a.out->stats.local_casters, 0u);
    EXPECT_EQ(a.out->local_count, 0u);
    for (uint8_t byte : a.out->local_block) ASSERT_EQ(byte, 0);

    Fit b;
    b.candidates = {receiver, other, atlas_only, far_atlas_only};
    ASSERT_TRUE(b.run());
    ASSERT_EQ(b.out->local_active, 1);
    EXPECT_EQ(b.out->stats.local_map_size, 1024u);
    ASSERT_EQ(b.out->local_count, 2u); // the receiver and the other caster, not the atlas-only one
    EXPECT_EQ(b.out->local_list[0], 0);
    EXPECT_EQ(b.out->local_list[1], 1);
    EXPECT_EQ(b.out->stats.local_casters, 2u);
    // Receiver x -2 .. 2: h 2, margin 1 + 1 + 2 texels -> h = 2 + 4 x 4 / 1016.
    const float h = 2.0f + 16.0f / 1016.0f;
    EXPECT_FLOAT_EQ(b.out->local_view_proj[0], 1.0f / h);
    EXPECT_FLOAT_EQ(b.local(256), 0.9921875f);
    EXPECT_FLOAT_EQ(b.local(264), 0.00390625f);
    EXPECT_FLOAT_EQ(b.local(320), 0.00439453125f);
    EXPECT_FLOAT_EQ(b.local(332), 0.99560546875f);
    EXPECT_FLOAT_EQ(b.local(388), 60.0f);
    EXPECT_FLOAT_EQ(b.local(448), 2.0f * h / 1016.0f);
    EXPECT_FLOAT_EQ(b.local(516), 1.0f);
    EXPECT_FLOAT_EQ(b.local(576), 60.0f);
    EXPECT_FLOAT_EQ(b.local(584), 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(b.local(556), b.block(556));
    EXPECT_FLOAT_EQ(b.local(632), 1.0f);

    Fit c; // flag bit 1 takes the only receiver away: no map
    c.candidates = {no_receive, other, atlas_only};
    ASSERT_TRUE(c.run());
    EXPECT_EQ(c.out->local_active, 0);
}

// --- Frame-wide block and the inactive frame --------------------------------------------------

TEST(ShadowFitBlock, FrameFieldsAndEffectiveSettings)
{
    Fit f;
    f.camera.position[1] = 2.5f;
    f.shadow.light_direction[0] = 3.0f;
    f.shadow.light_direction[2] = 4.0f;
    f.shadow.filter_quality = 2;
    f.shadow.filter_radius = 1.5f;
    f.shadow.contact_hardening = 1;
    f.shadow.light_angular_radius = 0.5f;
    f.shadow.max_filter_radius = 6.0f;
    f.shadow.min_filter_radius = 0.75f;
    f.shadow.depth_bias = 2.0f;
    f.shadow.distance_fade_fraction = 0.25f;
    f.shadow.debug_cascades = 1;
    ASSERT_TRUE(f.run());
    EXPECT_FLOAT_EQ(f.block(512), 1.0f);
    EXPECT_FLOAT_EQ(f.block(520), 2.0f);
    EXPECT_FLOAT_EQ(f.block(524), 1.0f);
    EXPECT_FLOAT_EQ(f.block(532), 2.5f);
    EXPECT_FLOAT_EQ(f.block(552), 1.0f);
    EXPECT_FLOAT_EQ(f.block(556), 1.5f);
    EXPECT_FLOAT_EQ(f.block(564), 2.0f);
    EXPECT_FLOAT_EQ(f.block(572), 60.0f);
    EXPECT_FLOAT_EQ(f.block(576), 45.0f);
    EXPECT_FLOAT_EQ(f.block(584), 1.0f / 2048.0f);
    EXPECT_FLOAT_EQ(f.block(592), 1.0f);
    EXPECT_NEAR(f.block(596), 0.0087268677f, 1e-8f);
    EXPECT_FLOAT_EQ(f.block(600), 6.0f);
    EXPECT_FLOAT_EQ(f.block(604), 0.75f);
    EXPECT_FLOAT_EQ(f.block(624), 0.6f);
    EXPECT_FLOAT_EQ(f.block(632), 0.8f);
    EXPECT_FLOAT_EQ(f.shadow.light_direction[0], 0.6f); // written back normalised
    EXPECT_EQ(f.out->stats.active, 1u);
    EXPECT_EQ(f.out->stats.atlas_size, 2048u);

    f.shadow.light_angular_radius = 0.0f; // no penumbra without an angular size
    ASSERT_TRUE(f.run());
    EXPECT_FLOAT_EQ(f.block(592), 0.0f);
}

TEST(ShadowFitBlock, DisabledShadowsGiveTheZeroBlockAndClearTheFitState)
{
    const float lights[][3] = {{0, 0, 1}, {0, 0, 0}, {NAN, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        Fit f;
        f.shadow.fit_mode = 1;
        ASSERT_TRUE(f.run());
        ASSERT_EQ(f.caches[0].valid, 1);
        f.shadow.enabled = k == 0 ? 0 : 1;
        std::memcpy(f.shadow.light_direction, lights[k], sizeof lights[k]);
        ASSERT_TRUE(f.run());
        EXPECT_EQ(f.out->active, 0);
        EXPECT_EQ(f.out->stats.active, 0u);
        EXPECT_EQ(f.caches[0].valid, 0);
        for (uint8_t byte : f.out->atlas_block) ASSERT_EQ(byte, 0);
    }
}

} // namespace

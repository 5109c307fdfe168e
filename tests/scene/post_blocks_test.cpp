/*
 * Checks the processor-side half of the SSAO and motion blur passes: target sizes, the bytes of
 * the uniform blocks, and the flags that decide which motion blur passes run. The block tests fill
 * a scene description and a view, let a function write a byte array, and read it back at fixed
 * offsets. The plan tests hand a frame state to the planner, which records there what a later call
 * in the same frame may skip. No device is created here.
 */
#include "scene/post_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/scene3d.h"

namespace {

// Copying the four bytes puts no demand on the alignment of b + offset and does not alias the byte
// array as a float.
float f32_at(const uint8_t* b, uint32_t offset)
{
    float v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

// Integer fields need this reader: the bits of 1u taken as a float would be a tiny number, not 1.
uint32_t u32_at(const uint8_t* b, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

TEST(PostSizes, VisibilityIsHalfTheRenderSizeRoundedUp)
{
    // Each axis is (n + 1) / 2 in whole numbers: 1919 gives 960 and 3 gives 2. A size of 1 stays
    // 1, so the target never shrinks to nothing.
    struct Case {
        int32_t w, h, want_w, want_h;
    } cases[] = {{1919, 1079, 960, 540}, {1920, 1080, 960, 540}, {1, 1, 1, 1}, {1921, 3, 961, 2}};
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        NimbraPost_VisibilitySize(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w;
        EXPECT_EQ(h, c.want_h) << c.h;
    }
}

TEST(PostSizes, MotionBlurTilesScaleWithTheOutputHeight)
{
    // The tile edge is 32 x height / 2160 rounded up: 720 gives 10.67, so 11, and 68 gives 1.007,
    // so 2, while 67 still gives 1. Tile counts round up as well, so a partial tile at the border
    // is covered: 1280 / 11 = 116.4 becomes 117.
    struct Case {
        int32_t w, h, tile, tx, ty;
    } cases[] = {
        {3840, 2160, 32, 120, 68}, {1920, 1080, 16, 120, 68}, {1280, 720, 11, 117, 66},
        {1, 1, 1, 1, 1},           {100, 67, 1, 100, 67},     {100, 68, 2, 50, 34},
    };
    for (const Case& c : cases) {
        NimbraMbTiles t;
        ASSERT_TRUE(NimbraPost_MbTiles(c.w, c.h, &t));
        EXPECT_EQ(t.tile_size, c.tile) << c.h;
        EXPECT_EQ(t.tiles_x, c.tx) << c.w;
        EXPECT_EQ(t.tiles_y, c.ty) << c.h;
    }
    NimbraMbTiles t;
    // A zero or negative size is refused through the return value, which callers have to check
    // before they use the tile counts.
    EXPECT_FALSE(NimbraPost_MbTiles(0, 1080, &t));
    EXPECT_FALSE(NimbraPost_MbTiles(1920, -1, &t));
}

TEST(PostNoise, SixteenPairsRowByRow)
{
    EXPECT_FLOAT_EQ(kNimbraSsaoNoise[0][0], 0.5436872f);
    EXPECT_FLOAT_EQ(kNimbraSsaoNoise[0][1], 0.2641988f);
    EXPECT_FLOAT_EQ(kNimbraSsaoNoise[5][0], -0.8834803f);
    EXPECT_FLOAT_EQ(kNimbraSsaoNoise[10][1], -0.9870601f);
    // Taken as a 4 x 4 grid, pairs 0, 5, 10 and 15 lie on the diagonal and would survive a swap of
    // rows and columns; pair 11 is the one that would not.
    EXPECT_FLOAT_EQ(kNimbraSsaoNoise[11][0], 0.0148015f);
    EXPECT_FLOAT_EQ(kNimbraSsaoNoise[15][0], -0.4193549f);
    EXPECT_FLOAT_EQ(kNimbraSsaoNoise[15][1], 0.09183025f);
}

NimbraScenePost post_of(int32_t ssao_mode, int32_t mb_mode)
{
    // The SSAO parameters all differ from each other, so a value written to another one's offset
    // changes a result.
    NimbraScenePost p{};
    p.ssao_mode = ssao_mode;
    p.ssao_intensity = 1.0f;
    p.ssao_params[0] = 1.5f;  // power: no block field
    p.ssao_params[1] = 0.75f; // radius_view
    p.ssao_params[2] = 0.05f; // bias_view
    p.ssao_params[3] = 0.6f;  // direct: no block field
    p.ssao_params2[0] = 0.01f;
    p.ssao_params2[1] = 0.2f;
    p.ssao_params2[2] = 0.5f;
    p.motion_blur_mode = mb_mode;
    p.motion_blur_strength = 0.8f;
    return p;
}

NimbraPostView view_of()
{
    NimbraPostView v{};
    v.half_angle_x = 0.6f;
    v.half_angle_y = 0.4f;
    v.near_plane = 0.0f;
    v.offset_x = 0.1f;
    v.offset_y = -0.2f;
    // Nine different entries, 1 to 9 by rows, make a transposed matrix show up in the block.
    for (int k = 0; k < 9; ++k) v.rotation[k] = (float)(k + 1);
    v.jitter_x = 0.25f;
    v.jitter_y = -0.5f;
    v.viewport_width = 1000;
    v.viewport_height = 500;
    return v;
}

TEST(PostBlocks, SsaoEvaluateGolden)
{
    const NimbraScenePost p = post_of(1, 0);
    NimbraPostView v = view_of();
    uint8_t b[NIMBRA_SSAO_EVALUATE_BLOCK];
    NimbraPost_SsaoEvaluateBlock(&p, &v, b);
    EXPECT_FLOAT_EQ(f32_at(b, 0), std::tan(0.6f));
    EXPECT_FLOAT_EQ(f32_at(b, 4), std::tan(0.4f));
    // The view has a near plane of 0, and the block holds 0.001 in its place.
    EXPECT_FLOAT_EQ(f32_at(b, 8), 0.001f);
    EXPECT_FLOAT_EQ(f32_at(b, 12), -0.2f + 1.0f / 500.0f); // minus 2 x (-0.5) / 500
    EXPECT_FLOAT_EQ(f32_at(b, 16), 0.75f);
    EXPECT_FLOAT_EQ(f32_at(b, 20), 0.05f);
    EXPECT_FLOAT_EQ(f32_at(b, 24), 1.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 28), 1.0f); // low quality
    // Jitter is in pixels and the two axes take opposite signs: x adds 2 x 0.25 / 1000, y
    // subtracts 2 x (-0.5) / 500.
    EXPECT_FLOAT_EQ(f32_at(b, 32), 0.1f + 0.5f / 1000.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 36), 0.01f);
    EXPECT_FLOAT_EQ(f32_at(b, 40), 0.2f);
    EXPECT_FLOAT_EQ(f32_at(b, 44), 0.5f);
    // The 3 x 3 rotation is stored as three rows of four floats with a zero at the end of each,
    // filling bytes 48 to 95.
    const float rows[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(f32_at(b, 48 + 4 * k), rows[k]) << k;

    const NimbraScenePost high = post_of(2, 0);
    // The height stays 500, so a zero width alone must switch the jitter off on both axes, as the
    // checks at offsets 12 and 32 show.
    v.viewport_width = 0; // no render viewport: no jitter
    v.near_plane = 0.25f;
    NimbraPost_SsaoEvaluateBlock(&high, &v, b);
    EXPECT_FLOAT_EQ(f32_at(b, 28), 0.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 12), -0.2f);
    EXPECT_FLOAT_EQ(f32_at(b, 32), 0.1f);
    EXPECT_FLOAT_EQ(f32_at(b, 8), 0.25f);
}

TEST(PostBlocks, SsaoBlurGoldenAndQualityChoice)
{
    const NimbraPostView v = view_of();
    uint8_t h[NIMBRA_SSAO_BLUR_BLOCK], w[NIMBRA_SSAO_BLUR_BLOCK];
    // The fourth argument picks the blur axis: 1 puts one texel of width at offset 0, and 0 puts
    // one texel of height at offset 4, with the other component zero.
    NimbraPost_SsaoBlurBlock(&v, 960, 540, 1, h);
    NimbraPost_SsaoBlurBlock(&v, 960, 540, 0, w);
    EXPECT_FLOAT_EQ(f32_at(h, 0), 1.0f / 960.0f);
    EXPECT_FLOAT_EQ(f32_at(h, 4), 0.0f);
    EXPECT_FLOAT_EQ(f32_at(w, 0), 0.0f);
    EXPECT_FLOAT_EQ(f32_at(w, 4), 1.0f / 540.0f);
    EXPECT_FLOAT_EQ(f32_at(h, 8), 0.001f);
    // This is the view-space size of one pixel at depth 1: the full extent, 2 x tan(half angle),
    // divided by the pixel count.
    EXPECT_FLOAT_EQ(f32_at(h, 16), 2.0f * std::tan(0.6f) / 960.0f);
    EXPECT_FLOAT_EQ(f32_at(h, 20), 2.0f * std::tan(0.4f) / 540.0f);
    // The arrays are not initialised, so these unused words are zero only if the function writes
    // them itself.
    for (uint32_t off : {12u, 24u, 28u}) EXPECT_EQ(u32_at(h, off), 0u);

    const NimbraScenePost low = post_of(1, 0), high = post_of(2, 0);
    EXPECT_TRUE(NimbraPost_SsaoLowBlur(&low));
    EXPECT_FALSE(NimbraPost_SsaoLowBlur(&high));
    NimbraScenePost off = post_of(1, 0);
    // SSAO counts as active only with a mode other than 0 and an intensity above 0; each condition
    // is broken in turn.
    off.ssao_intensity = 0.0f;
    EXPECT_FALSE(NimbraPost_SsaoActive(&off));
    EXPECT_TRUE(NimbraPost_SsaoActive(&low));
    off = post_of(0, 0);
    EXPECT_FALSE(NimbraPost_SsaoActive(&off));
}

TEST(PostBlocks, ReconstructGoldenPerMode)
{
    // Mode 1 scales its radii 8 and 16 by height / 1080, so 720 gives 5.33 and 10.67. Mode 2
    // scales 32 and 96 by height / 2160 and keeps the tile radius at 24 or more; mode 1 has no
    // such floor.
    struct Case {
        int32_t mode, h;
        int retained;
        float tile_radius, max_blur;
        uint32_t low, low_retained;
    } cases[] = {
        {1, 1080, 0, 8.0f, 16.0f, 1, 0},
        {2, 1080, 0, 24.0f, 48.0f, 0, 0},  // 32 x 0.5 = 16 raised to 24
        {2, 2160, 1, 32.0f, 96.0f, 0, 0},
        {1, 720, 1, 16.0f / 3.0f, 32.0f / 3.0f, 1, 1},
        {2, 1800, 0, 26.666666f, 80.0f, 0, 0}, // 32 x 0.8333 just above 24
    };
    for (const Case& c : cases) {
        const NimbraScenePost p = post_of(0, c.mode);
        uint8_t b[NIMBRA_MB_RECONSTRUCT_BLOCK];
        NimbraPost_MbReconstructBlock(&p, 1919, c.h, 960, 540, c.retained, b);
        EXPECT_FLOAT_EQ(f32_at(b, 0), 0.8f);
        EXPECT_FLOAT_EQ(f32_at(b, 4), c.tile_radius) << c.mode << " " << c.h;
        EXPECT_FLOAT_EQ(f32_at(b, 8), c.max_blur) << c.mode << " " << c.h;
        EXPECT_EQ(u32_at(b, 12), c.low);
        EXPECT_FLOAT_EQ(f32_at(b, 16), 1919.0f);
        EXPECT_FLOAT_EQ(f32_at(b, 20), (float)c.h);
        EXPECT_EQ(u32_at(b, 24), 0u);
        EXPECT_EQ(u32_at(b, 32), 960u);
        EXPECT_EQ(u32_at(b, 36), 540u);
        EXPECT_EQ(u32_at(b, 40), (uint32_t)c.retained);
        // This flag needs both conditions: mode 1 with retained vectors. Mode 2 with retained
        // vectors leaves it 0.
        EXPECT_EQ(u32_at(b, 44), c.low_retained);
    }
}

TEST(PostBlocks, TileNeighbourVelocityAndViewGoldens)
{
    NimbraMbTiles t;
    ASSERT_TRUE(NimbraPost_MbTiles(1280, 720, &t));
    uint8_t n[32], tm[16], tv[16], tt[32], rt[32], vv[16];
    NimbraPost_MbNeighborBlock(&t, 1280, 720, n);
    EXPECT_FLOAT_EQ(f32_at(n, 0), 1.0f / 117.0f);
    EXPECT_FLOAT_EQ(f32_at(n, 4), 1.0f / 66.0f);
    EXPECT_FLOAT_EQ(f32_at(n, 8), 1280.0f);
    EXPECT_FLOAT_EQ(f32_at(n, 12), 720.0f);
    NimbraPost_MbTileMaxBlock(&t, 1280, 720, tm);
    EXPECT_EQ(u32_at(tm, 0), 1280u);
    EXPECT_EQ(u32_at(tm, 4), 720u);
    EXPECT_EQ(u32_at(tm, 8), 11u);
    // The third float tells whether the vectors already have the output size: 853 x 480 against
    // 1280 x 720 gives 0, equal sizes give 1.
    NimbraPost_MbTemporalVelocityBlock(853, 480, 1280, 720, tv);
    EXPECT_FLOAT_EQ(f32_at(tv, 0), 1.0f / 853.0f);
    EXPECT_FLOAT_EQ(f32_at(tv, 4), 1.0f / 480.0f);
    EXPECT_FLOAT_EQ(f32_at(tv, 8), 0.0f);
    NimbraPost_MbTemporalVelocityBlock(1280, 720, 1280, 720, tv);
    EXPECT_FLOAT_EQ(f32_at(tv, 8), 1.0f);
    NimbraPost_MbTemporalTileMaxBlock(&t, 853, 480, 1280, 720, tt);
    EXPECT_FLOAT_EQ(f32_at(tt, 0), 1.0f / 853.0f);
    EXPECT_EQ(u32_at(tt, 8), 1280u);
    EXPECT_EQ(u32_at(tt, 16), 0u);
    EXPECT_EQ(u32_at(tt, 20), 11u);
    NimbraPost_MbRetainedTileMaxBlock(&t, 853, 480, 1280, 720, rt);
    EXPECT_EQ(u32_at(rt, 0), 853u);
    EXPECT_EQ(u32_at(rt, 4), 480u);
    EXPECT_EQ(u32_at(rt, 12), 720u);
    EXPECT_EQ(u32_at(rt, 16), 11u);
    NimbraPost_MbVelocityViewBlock(20.0f, 1, 853, 480, vv);
    EXPECT_FLOAT_EQ(f32_at(vv, 0), 20.0f);
    EXPECT_EQ(u32_at(vv, 4), 1u);
    EXPECT_EQ(u32_at(vv, 8), 853u);
    EXPECT_EQ(u32_at(vv, 12), 480u);
}

TEST(PostMotion, ResolveTwiceComputesTheMaximaOnce)
{
    NimbraMbFrameState st{};
    NimbraMbResolvePlan plan;
    NimbraPost_MbPlanResolve(2, 1, 0, &st, &plan);
    EXPECT_EQ(plan.tile_max, 1);
    EXPECT_EQ(plan.neighbor_max, 1);
    EXPECT_EQ(plan.neighbor_texture, 1);
    // Same state, second call: the maxima are marked done, yet the neighbour texture must still be
    // bound for the reconstruction.
    NimbraPost_MbPlanResolve(2, 1, 0, &st, &plan);
    EXPECT_EQ(plan.tile_max, 0);
    EXPECT_EQ(plan.neighbor_max, 0);
    EXPECT_EQ(plan.neighbor_texture, 1);

    // A tile maximum made by the temporal preparation: only the neighbour pass runs.
    NimbraMbFrameState prepared{};
    prepared.tile_ready = 1;
    NimbraPost_MbPlanResolve(2, 1, 1, &prepared, &plan);
    EXPECT_EQ(plan.tile_max + plan.retained_tile_max, 0);
    EXPECT_EQ(plan.neighbor_max, 1);

    NimbraMbFrameState retained{};
    NimbraPost_MbPlanResolve(2, 1, 1, &retained, &plan);
    EXPECT_EQ(plan.retained_tile_max, 1);
    EXPECT_EQ(plan.tile_max, 0);
}

TEST(PostMotion, WithoutTileResourcesOrInModeOneTheVelocityIsTheThirdTexture)
{
    for (int32_t mode : {1, 2}) {
        NimbraMbFrameState st{};
        NimbraMbResolvePlan plan;
        // Mode 1 is given tile resources and mode 2 is not, so each case has exactly one reason to
        // skip the tiles.
        NimbraPost_MbPlanResolve(mode, mode == 1 ? 1 : 0, 0, &st, &plan);
        EXPECT_EQ(plan.tile_max + plan.neighbor_max + plan.neighbor_texture, 0) << mode;
        EXPECT_EQ(st.tile_ready, 0);
    }
}

TEST(PostMotion, RetainedVectorsOnlyWhenAskedForAndAvailable)
{
    struct Case {
        int requested, available;
        NimbraMbMotionSource want;
    } cases[] = {
        {1, 1, NIMBRA_MB_MOTION_RETAINED},
        {1, 0, NIMBRA_MB_MOTION_REBUILD},
        {0, 1, NIMBRA_MB_MOTION_REBUILD},
    };
    for (const Case& c : cases) {
        // All flags start at 1, so that the ones the choice resets can be told from the one it
        // leaves alone.
        NimbraMbFrameState st{1, 1, 1, 1};
        EXPECT_EQ(NimbraPost_MbChooseMotion(c.requested, c.available, &st), c.want);
        EXPECT_EQ(st.temporal_prepared, 1); // stored by the frame, not cleared here
        EXPECT_EQ(st.retained_used, c.want == NIMBRA_MB_MOTION_RETAINED ? 1 : 0);
        EXPECT_EQ(st.tile_ready, 0);
        EXPECT_EQ(st.neighbor_done, 0);
    }
}

} // namespace

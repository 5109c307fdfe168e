#include "vek98/vek98_span_raster.h"

#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_vek98.h"
#include "vek98/vek98_span_buffer.h"
#include "game/render/fview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A face of one mesh with a texture whose texel at (u, v) is (v * width + u) & 255 and
// a shade table whose entry is its index >> 8 (the level) or its low byte (the colour),
// drawn with u = x / 64 and v = y / 64 (texture widths) at w = 1 (affine).
class SpanRasterTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        pixelswide = 64, pixelsdeep = 8;
        halfpixelswide = 32, halfpixelsdeep = 4;
        perspFactor = 256;
        g_invProjScale = 1.0f / 256;
        transfm2_screenyoffset = 0;
        displaycorner_columns = displaycorner_lines = 0;
        bpp_ = GetParam();
        g_flight16bppBytesPerPixel = bpp_;
        g_surfacePitch = 64 * bpp_;
        surface_.assign((size_t)(64 * 64 * bpp_), 0xEE);  // 64 rows for the light blocks
        xtrans2_videobaseptr = surface_.data();
        g_flightSurfaceAlreadyLocked = 1;
        Vek98Spans_ResetFrame(nullptr, 0);
        g_visFaceCount = g_visFaceDrawStartIndex = 0;
        table_.assign(4096 + 8192, 0);
        level_table(true);
    }
    void TearDown() override
    {
        xtrans2_videobaseptr = nullptr;
        g_flightSurfaceAlreadyLocked = 0;
        g_flight16bppBytesPerPixel = 1;
    }
    // Entries give the level (true) or the colour index's low byte (false).
    void level_table(bool by_level)
    {
        for (int32_t i = 0; i < 4096; ++i) {
            const int32_t v = by_level ? i >> 8 : i & 255;
            table_[(size_t)i] = (uint8_t)v;
            table_[4096 + 2 * (size_t)i] = (uint8_t)(v + 1);  // 16-bit entries differ from the 8-bit ones
            table_[4096 + 2 * (size_t)i + 1] = 0x80;
        }
    }
    Vek98VisibleFace* add_face(int32_t w, int32_t h, int32_t total, uint8_t fill_texel = 0, bool pattern = false)
    {
        texels_.emplace_back((size_t)total, fill_texel);
        if (pattern)
            for (int32_t i = 0; i < total; ++i) texels_.back()[(size_t)i] = (uint8_t)i;
        Vek98MeshEntry* e = &g_meshQueue[g_meshQueueIndex++];
        memset(e, 0, sizeof *e);
        e->state.texture = Vek98Texture{w, h, w * h, total, texels_.back().data(), table_.data()};
        e->state.texels = texels_.back().data();
        e->state.shade_table = table_.data();
        Vek98VisibleFace* f = &g_visFaceList[g_visFaceCount++];
        memset(f, 0, sizeof *f);
        f->entry = e;
        f->gradient[0] = 1.0f / 64, f->gradient[4] = 1.0f / 64, f->gradient[8] = 1;
        return f;
    }
    Vek98RasterFace raster(Vek98VisibleFace* f, int32_t row, float shade, float slope = 0)
    {
        Vek98RasterFace r;
        Vek98Raster_BeginFace(&r, f);
        r.row = row;
        r.line = surface_.data() + (size_t)row * g_surfacePitch;
        f->source_x = 0, f->source_shade = shade, f->shade_slope = slope;
        return r;
    }
    // The value written at (x, row), as the table entry it came from.
    int32_t at(int32_t x, int32_t row) const
    {
        const size_t i = ((size_t)row * 64 + (size_t)x) * bpp_;
        return bpp_ == 2 ? surface_[i] - 1 : surface_[i];
    }
    int32_t bpp_ = 1;
    std::vector<uint8_t> surface_, table_;
    std::vector<std::vector<uint8_t>> texels_;
};

TEST_P(SpanRasterTest, APixelSpanInsideABlockStepsToTheBlockBoundary)
{
    level_table(false);
    Vek98VisibleFace* f = add_face(64, 64, 64 * 64, 0, true);
    // Gouraud shade 0.9 at column 5, rising 0.01 a column.
    Vek98RasterFace r = raster(f, 2, 0.85f, 0.01f);
    sw3d_DrawTexturedShadeSpan(&r, 5, 6, 1.0f);
    EXPECT_EQ(at(5, 2), (2 * 64 + 5) & 255);
    EXPECT_EQ(surface_[(size_t)(2 * 64 + 6) * bpp_], 0xEE);  // nothing past the span
    EXPECT_EQ(surface_[(size_t)(2 * 64 + 4) * bpp_], 0xEE);
    // Texture steps over the 11 columns to the boundary at 16 (one texel a column); the
    // shade step over the 1 pixel (0.9 -> 0.91; over 11 it would be clamped at 0xEFF).
    EXPECT_EQ(g_sw3dSpanUQ8, 5u << 8);
    EXPECT_EQ(g_sw3dSpanStepUQ8, 256);
    EXPECT_EQ(g_sw3dSpanShadeQ8, 3456);
    EXPECT_EQ(g_sw3dSpanShadeStepQ8, 38);
    // A span of 2 in the same block: shade step over 2 pixels (0.9 -> 0.92: 77 / 2).
    sw3d_DrawTexturedShadeSpan(&r, 5, 7, 1.0f);
    EXPECT_EQ(g_sw3dSpanShadeStepQ8, 39);
    EXPECT_EQ(at(6, 2), (2 * 64 + 6) & 255);
}

TEST_P(SpanRasterTest, AShadeAboveTheTopIsClampedAndDitherCarriesSinglePixels)
{
    Vek98VisibleFace* f = add_face(8, 8, 64);
    Vek98RasterFace r = raster(f, 0, 2.0f);
    sw3d_DrawTexturedShadeSpan(&r, 0, 4, 1.0f);
    EXPECT_EQ(at(0, 0), 14);
    EXPECT_EQ(at(1, 0), 15);  // 0xEFF + the carried 0xFF
    EXPECT_EQ(g_sw3dSpanShadeStepQ8, 0);
    // Negative shade starts at 0.
    Vek98RasterFace n = raster(f, 2, -1.0f);
    sw3d_DrawTexturedShadeSpan(&n, 0, 4, 1.0f);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, 2), 0) << x;
}

TEST_P(SpanRasterTest, SmallSidesKeepTheBaseLevel)
{
    struct Case {
        int32_t w, h, metric;
        int32_t offset;
    } cases[] = {
        {8, 8, 100000, 0},           // a side of 8
        {64, 8, 100000, 0},          // a side of 8
        {64, 64, 256, 0},            // metric not above 256
        {64, 64, 257, 64 * 64},      // one level down
        {64, 64, 100000, 64 * 64 + 32 * 32 + 16 * 16},  // down to 8 x 8
    };
    for (const Case& c : cases) {
        const int32_t total = c.w * c.h * 2;
        Vek98VisibleFace* f = add_face(c.w, c.h, total);
        f->level_metric = c.metric;
        Vek98RasterFace r;
        Vek98Raster_BeginFace(&r, f);
        EXPECT_EQ(r.texels - f->entry->state.texels, c.offset) << c.w << "x" << c.h << " " << c.metric;
    }
}

TEST_P(SpanRasterTest, AFaceSpanIsDrawnAroundALaterOverlappingSpan)
{
    Vek98VisibleFace* a = add_face(8, 8, 64, 1);
    Vek98VisibleFace* b = add_face(8, 8, 64, 2);
    level_table(false);
    for (Vek98VisibleFace* f : {a, b}) f->q_max = f->q_min = 10;
    // b nearer in the middle of a's row: [0, 32) then [10, 20) after it.
    Vek98Span* rows_a[1] = {};
    Vek98Span* rows_b[1] = {};
    a->row_spans = rows_a, a->top_row = 3, a->bottom_row = 4;
    b->row_spans = rows_b, b->top_row = 3, b->bottom_row = 4;
    a->gradient[8] = 0.1f, b->gradient[8] = 0.2f;
    Vek98Spans_Insert(a, 3, 0, 32);
    b->q_max = b->q_min = 20;
    Vek98Spans_Insert(b, 3, 10, 20);
    Vek98Raster_DrawVisibleFaces();
    for (int x = 0; x < 40; ++x) EXPECT_EQ(at(x, 3), x < 10 || (x >= 20 && x < 32) ? 1 : x < 20 ? 2 : 0xEE - (bpp_ == 2)) << x;
}

TEST_P(SpanRasterTest, AHalfLevelShadeAlternatesByRow)
{
    Vek98VisibleFace* f = add_face(8, 8, 64);
    const float shade = 896.0f / 3840.0f;  // level 3 and a half
    for (int row = 0; row < 2; ++row) {
        Vek98RasterFace r = raster(f, row, shade);
        sw3d_DrawTexturedShadeSpan(&r, 0, 8, 1.0f);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, row), ((x + row) & 1) ? 4 : 3) << x << " " << row;
    }
}

TEST_P(SpanRasterTest, PerspectiveIsCorrectedEveryBlock)
{
    level_table(false);
    Vek98VisibleFace* f = add_face(64, 64, 64 * 64, 0, true);
    // u w = x / 64, w = 1 + x / 32: texel x / (1 + x / 32) at the block ends, straight
    // between them.
    f->gradient[4] = 0, f->gradient[6] = 1.0f / 32;
    Vek98RasterFace r = raster(f, 0, 0);
    sw3d_DrawTexturedShadeSpan(&r, 0, 48, 1.0f);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(16, 0), (int32_t)(16.0f / 1.5f));  // 10
    EXPECT_EQ(at(32, 0), 16);
    EXPECT_EQ(at(15, 0), 10);  // 15 x 171 / 256
    EXPECT_EQ(at(47, 0), 18);  // 4096 + 15 x ((4915 - 4096) >> 4), not the exact 19.04
}

// Light samples are taken once per 16 x 16 block boundary and kept for the rows of the
// block; the next block takes the bottom sample as its top; another scene samples again.
TEST_P(SpanRasterTest, LightSamplesAreCachedPerBlockOfRows)
{
    Vek98VisibleFace* f = add_face(8, 8, 64);
    uint8_t normal[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0xBF};  // (0, 0, -1)
    f->entry->state.face_normals = normal;
    f->entry->state.face_count = 1;
    f->entry->state.model_to_eye[0] = f->entry->state.model_to_eye[4] = f->entry->state.model_to_eye[8] = 1;
    f->gradient[8] = 1.0f / 500, f->gradient[6] = 0.00001f, f->gradient[7] = 0.00002f;
    rotlightX = 0, rotlightY = 14221, rotlightZ = -29524;
    static Vek98LightSample slot[VEK98_PHONG_ENTRIES];
    memset(slot, 0, sizeof slot);
    f->light_slot = slot;
    Vek98Raster_ClearLightCaches();
    // A scene begins, as each does: its rows' stamps lie past the earlier scenes' and
    // past the zeroed slots', also when this is the first case of the process.
    g_sw3dLightSampleCacheSceneStampBase += pixelsdeep;
    auto sample = [&](int32_t col, int32_t row) {
        return FlightLight_ComputeSoftwareFaceSampleIntensity(f, col, row, Vek98Spans_Plane(f, (float)col, (float)row));
    };
    const int32_t base = g_sw3dLightSampleCacheSceneStampBase;
    Vek98RasterFace r = raster(f, 0, 0.2f);
    sw3d_DrawTexturedShadeSpan(&r, 3, 20, 1.0f / 500);
    EXPECT_GT(sample(16, 0), 0.0f);
    EXPECT_NE(sample(16, 0), sample(16, 16));
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(slot[b].stamp, base) << b;
        EXPECT_FLOAT_EQ(slot[b].top, sample(16 * b, 0)) << b;
        EXPECT_FLOAT_EQ(slot[b].change, sample(16 * b, 16) - sample(16 * b, 0)) << b;
    }
    EXPECT_EQ(slot[3].stamp, 0);  // boundary 48 is not needed
    // Row 5 of the same block: nothing is sampled again.
    const Vek98LightSample kept = slot[1];
    slot[1].top += 1000.0f;
    r = raster(f, 5, 0.2f);
    sw3d_DrawTexturedShadeSpan(&r, 3, 20, 1.0f / 500);
    EXPECT_EQ(slot[1].top, kept.top + 1000.0f);
    slot[1].top = kept.top;
    // Row 17: the next block; its top is the old bottom.
    r = raster(f, 17, 0.2f);
    sw3d_DrawTexturedShadeSpan(&r, 3, 20, 1.0f / 500);
    EXPECT_EQ(slot[1].stamp, base + 1);
    EXPECT_FLOAT_EQ(slot[1].top, kept.top + kept.change);
    EXPECT_FLOAT_EQ(slot[1].change, sample(16, 32) - (kept.top + kept.change));
    // Row 56, two blocks on: sampled afresh at row 48.
    slot[1].top = -5.0f;
    r = raster(f, 56, 0.2f);
    sw3d_DrawTexturedShadeSpan(&r, 3, 20, 1.0f / 500);
    EXPECT_EQ(slot[1].stamp, base + 3);
    EXPECT_FLOAT_EQ(slot[1].top, sample(16, 48));
    rotlightX = rotlightY = rotlightZ = 0;
}

INSTANTIATE_TEST_SUITE_P(BytesPerPixel, SpanRasterTest, ::testing::Values(1, 2));

}  // namespace

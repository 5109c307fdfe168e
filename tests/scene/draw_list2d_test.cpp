/*
 * Checks the 2D draw list from two sides: some tests call the Add functions and inspect
 * list->records directly, others draw into an offscreen target and compare pixels read back from
 * the GPU. Data takes one path throughout: Begin empties the list and sets its size, Add calls
 * append records, Prepare uploads per-instance data, and Render or RenderIntoPass encodes the
 * draws into a command buffer. Failures surface as a sentence on the command buffer and as
 * captured log lines. The GPU is started once for the suite, while shared pipelines and shader
 * objects live as long as at least one list does, so destroying the fixture's list after a test
 * leaves the next one an empty pipeline cache.
 */
#include "scene/draw_list2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

const float kRed[4] = {1, 0, 0, 1};
// Half-strength green with its colour already multiplied by alpha, so drawing it with blend 1 adds
// 0.5 green and keeps half of what lies underneath.
const float kHalfGreen[4] = {0, 0.5f, 0, 0.5f}; // premultiplied
const float kWhite[4] = {1, 1, 1, 1};

class DrawList2d : public ::testing::Test {
protected:
    // The result is stored instead of asserted, so a failed start is reported by SetUp in each
    // test along with the GPU's error text.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The white textures are GPU objects shared by fills and lines and outlive the individual
        // lists, so they have to go before the GPU is shut down.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, with list still null.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        // Capacity 0 asks for the default, which the first test pins at 4096 records.
        list = NimbraDrawList_Create(0);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override
    {
        // Disarms every kind of fault first, so a test that stopped early with a fault armed
        // cannot make the next one fail.
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        NimbraDrawList_Destroy(list);
        // Read after the list is destroyed, so validation messages raised while its GPU objects
        // are released count against this test too.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }

    // Draws `list` into a fresh target of the given size cleared to transparent black.
    std::vector<uint8_t> render(VekTestTarget* t, int32_t width, int32_t height, const char* png)
    {
        *t = VekTestTarget_Create(width, height);
        // The checks in this helper are EXPECT, because ASSERT needs a function returning void.
        // Callers test the returned pixels for emptiness instead.
        EXPECT_NE(t->target, nullptr);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_NE(cmd, nullptr);
        // Replaces the target given to Begin, which is why callers can pass null there. They give
        // Begin the same width and height as this target.
        list->target = t->target;
        NimbraDrawList_Render(list, cmd);
        EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        // Reading has to wait for the submit above to finish. The target stays with the caller,
        // who destroys it after looking at the pixels.
        std::vector<uint8_t> pixels = VekTestTarget_Read(*t);
        EXPECT_FALSE(pixels.empty());
        if (png) VekTestTarget_WritePng(*t, pixels, png);
        return pixels;
    }

    static bool s_gpu;
    // A test may destroy this list and put another in its place; TearDown destroys whichever one
    // is current.
    NimbraDrawList* list = nullptr;
};
bool DrawList2d::s_gpu;

void expect_rect(const NimbraDrawListRecord& r, float x, float y, float w, float h, const char* label)
{
    // Fills and the sides of frames are recorded as sprites, so this one check serves both.
    EXPECT_EQ(r.kind, NIMBRA_DRAW_SPRITE) << label;
    EXPECT_FLOAT_EQ(r.payload.sprite.dest[0], x) << label;
    EXPECT_FLOAT_EQ(r.payload.sprite.dest[1], y) << label;
    EXPECT_FLOAT_EQ(r.payload.sprite.dest[2], w) << label;
    EXPECT_FLOAT_EQ(r.payload.sprite.dest[3], h) << label;
}

void expect_pixel(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y, VekTestPixel want,
                  const char* label)
{
    const VekTestPixel got = VekTest_PixelAt(pixels, width, x, y);
    // One step of tolerance covers rounding of values such as 0.5, which is 127.5 out of 255 and
    // may be stored as 127 or 128.
    EXPECT_NEAR(got.r, want.r, 1) << label << " at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 1) << label << " at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 1) << label << " at " << x << "," << y;
    EXPECT_NEAR(got.a, want.a, 1) << label << " at " << x << "," << y;
}

// --- Records ---------------------------------------------------------------------------

TEST_F(DrawList2d, CapacityDefaultAndOneDropWarningPerBegin)
{
    EXPECT_EQ(list->capacity, 4096);
    VekTestLogCapture log;
    // The second round shows that Begin resets the record count and the drop count and lets the
    // warning be logged again.
    for (int frame = 0; frame < 2; ++frame) {
        NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
        EXPECT_EQ(list->dropped_count, 0);
        for (int i = 0; i < 4096; ++i) NimbraDrawList_AddFill(list, 0, 0, 1, 1, kRed, 1, nullptr);
        EXPECT_EQ(list->record_count, 4096);
        // Filling the list exactly to its cap logs nothing new: the count is 0 in the first round
        // and 1, left from the first, in the second.
        EXPECT_EQ(log.count("drawlist2d record cap (4096) hit; dropping"), (size_t)frame);
        // Two records past the cap, of different kinds, share one drop counter and one warning.
        NimbraDrawList_AddFill(list, 0, 0, 1, 1, kRed, 1, nullptr);
        NimbraDrawList_AddLine(list, 0, 0, 1, 1, 1, kRed, 1, nullptr);
        EXPECT_EQ(list->record_count, 4096);
        EXPECT_EQ(list->dropped_count, 2);
        EXPECT_EQ(log.count("drawlist2d record cap (4096) hit; dropping"), (size_t)frame + 1);
    }
    // An explicit capacity is taken as given. This list lives beside the fixture's, so destroying
    // it does not release the shared objects.
    NimbraDrawList* small = NimbraDrawList_Create(3);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->capacity, 3);
    NimbraDrawList_Destroy(small);
}

TEST_F(DrawList2d, FillRecordAndGuards)
{
    // Before the first Begin nothing is recorded.
    NimbraDrawList_AddFill(list, 1, 2, 3, 4, kRed, 1, nullptr);
    EXPECT_EQ(list->record_count, 0);

    // Width 0 and height -5 are both raised to 1, so a list never has an empty or negative size
    // after Begin.
    NimbraDrawList_Begin(list, nullptr, 0, -5, 0, nullptr);
    EXPECT_EQ(list->width, 1);
    EXPECT_EQ(list->height, 1);
    // The four ignored calls have, in turn, zero width, negative height, no colour and no list.
    NimbraDrawList_AddFill(list, 1, 2, 0, 4, kRed, 1, nullptr);
    NimbraDrawList_AddFill(list, 1, 2, 3, -1, kRed, 1, nullptr);
    NimbraDrawList_AddFill(list, 1, 2, 3, 4, nullptr, 1, nullptr);
    NimbraDrawList_AddFill(nullptr, 1, 2, 3, 4, kRed, 1, nullptr);
    EXPECT_EQ(list->record_count, 0);

    const NimbraRect scissor = {5, 6, 7, 8};
    NimbraDrawList_AddFill(list, 1, 2, 3, 4, kHalfGreen, 0, &scissor);
    ASSERT_EQ(list->record_count, 1);
    const NimbraDrawListRecord& r = list->records[0];
    expect_rect(r, 1, 2, 3, 4, "fill");
    // A fill is a sprite stretched over the shared white texture: white times the tint gives the
    // fill colour, with no separate pipeline kind needed.
    EXPECT_EQ(r.texture, NimbraSceneInternal_WhiteTexture());
    EXPECT_EQ(r.filter, 0);
    EXPECT_EQ(r.blend, 0);
    EXPECT_EQ(r.scissor.x, 5);
    EXPECT_EQ(r.scissor.h, 8);
    const float uv[4] = {0, 0, 1, 1};
    EXPECT_EQ(memcmp(r.payload.sprite.uv, uv, sizeof(uv)), 0);
    // The tint is stored byte for byte, so premultiplying is the caller's job; the list does not
    // do it.
    EXPECT_EQ(memcmp(r.payload.sprite.tint, kHalfGreen, sizeof(kHalfGreen)), 0);
    const float zero[4] = {};
    EXPECT_EQ(memcmp(r.payload.sprite.add, zero, sizeof(zero)), 0);
    EXPECT_EQ(r.payload.sprite.ratio, 0.0f);
}

TEST_F(DrawList2d, FrameThicknessClamps)
{
    // Thickness is limited to half the shorter side. For 10x4 with thickness 5 it becomes 2, so
    // the top and bottom bands cover the full height and the sides, 4 - 2 * 2 = 0 high, are left
    // out.
    struct Case {
        const char* label;
        float w, h, thickness;
        // The order is top, bottom, left, right. The sides run between the two bands: at 20x10
        // with thickness 3 they start at y 3 and are 10 - 2 * 3 = 4 high. No pixel is covered
        // twice, so a translucent frame has no darker corners.
        std::vector<std::vector<float>> fills; // x, y, w, h relative to (10, 20)
    } cases[] = {
        {"10x4 thickness 5", 10, 4, 5, {{0, 0, 10, 2}, {0, 2, 10, 2}}},
        {"20x10 thickness 3", 20, 10, 3, {{0, 0, 20, 3}, {0, 7, 20, 3}, {0, 3, 3, 4}, {17, 3, 3, 4}}},
        {"4x10 thickness 5", 4, 10, 5, {{0, 0, 4, 2}, {0, 8, 4, 2}, {0, 2, 2, 6}, {2, 2, 2, 6}}},
        {"thickness 0", 10, 10, 0, {}},
        {"width 0", 0, 10, 2, {}},
    };
    for (const Case& c : cases) {
        NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
        NimbraDrawList_AddFrame(list, 10, 20, c.w, c.h, c.thickness, kRed, 1, nullptr);
        // Fatal, because the loop below indexes that many records.
        ASSERT_EQ(list->record_count, (int32_t)c.fills.size()) << c.label;
        for (size_t i = 0; i < c.fills.size(); ++i) {
            const auto& f = c.fills[i];
            expect_rect(list->records[i], 10 + f[0], 20 + f[1], f[2], f[3], c.label);
        }
    }
}

TEST_F(DrawList2d, LineCornersAndZeroLengthSquare)
{
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    // A line is widened by half its thickness and also lengthened by that much at both ends:
    // 10..20 with thickness 2 becomes x 9..21, y 9..11.
    NimbraDrawList_AddLine(list, 10, 10, 20, 10, 2, kRed, 1, nullptr);
    // With practically no length the end caps still remain, so thickness 4 gives a square reaching
    // 2 to each side of (5, 5).
    NimbraDrawList_AddLine(list, 5, 5, 5.00001f, 5, 4, kRed, 1, nullptr);
    NimbraDrawList_AddLine(list, 0, 0, 10, 10, 0, kRed, 1, nullptr); // no thickness
    NimbraDrawList_AddLine(list, 0, 0, 10, 10, 1, nullptr, 1, nullptr);
    ASSERT_EQ(list->record_count, 2);

    // Corners come as start and end on one side of the line, then start and end on the other.
    const float want[2][4][2] = {
        {{9, 11}, {21, 11}, {9, 9}, {21, 9}},
        {{3, 7}, {7.00001f, 7}, {3, 3}, {7.00001f, 3}},
    };
    for (int l = 0; l < 2; ++l) {
        const NimbraDrawListRecord& r = list->records[l];
        EXPECT_EQ(r.kind, NIMBRA_DRAW_QUAD);
        EXPECT_EQ(r.depth_test, 0);
        EXPECT_EQ(r.texture, NimbraSceneInternal_WhiteTexture());
        for (int c = 0; c < 4; ++c) {
            // The tolerance is wider than the 0.00001 length of the second line, so float rounding
            // at its far end does not matter.
            EXPECT_NEAR(r.payload.quad.corners[c][0], want[l][c][0], 1e-4) << l << " corner " << c;
            EXPECT_NEAR(r.payload.quad.corners[c][1], want[l][c][1], 1e-4) << l << " corner " << c;
            // All corners sample the middle of the white texture, and equal weights of 1 mean no
            // perspective. Depth stays 0 and goes unused, since a plain line is not depth-tested.
            EXPECT_EQ(r.payload.quad.corners[c][2], 0.5f);
            EXPECT_EQ(r.payload.quad.corners[c][3], 0.5f);
            EXPECT_EQ(r.payload.quad.q[c], 1.0f);
            EXPECT_EQ(r.payload.quad.depth[c], 0.0f);
        }
    }
}

TEST_F(DrawList2d, ProjectedLineWeightsAndDepths)
{
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    // Each end carries its own w, here 2 and 4, followed by the depth scale 0.5 and the thickness
    // 1. An end's depth is scale / w: 0.5 / 2 = 0.25 at the start and 0.5 / 4 = 0.125 at the end.
    NimbraDrawList_AddProjectedLine(list, 0, 0, 2, 10, 0, 4, 0.5f, 1, kRed, 1, nullptr);
    // Guards: non-positive w, negative depth scale, no thickness, no colour.
    NimbraDrawList_AddProjectedLine(list, 0, 0, 0, 10, 0, 4, 0.5f, 1, kRed, 1, nullptr);
    NimbraDrawList_AddProjectedLine(list, 0, 0, 2, 10, 0, -1, 0.5f, 1, kRed, 1, nullptr);
    NimbraDrawList_AddProjectedLine(list, 0, 0, 2, 10, 0, 4, -0.5f, 1, kRed, 1, nullptr);
    NimbraDrawList_AddProjectedLine(list, 0, 0, 2, 10, 0, 4, 0.5f, 0, kRed, 1, nullptr);
    NimbraDrawList_AddProjectedLine(list, 0, 0, 2, 10, 0, 4, 0.5f, 1, nullptr, 1, nullptr);
    ASSERT_EQ(list->record_count, 1);
    const NimbraDrawListRecord& r = list->records[0];
    EXPECT_EQ(r.kind, NIMBRA_DRAW_QUAD);
    EXPECT_EQ(r.depth_test, 1);
    // Values alternate because the corners run start, end, start, end. The weight of a corner is
    // the w of its end.
    const float q[4] = {2, 4, 2, 4};
    const float depth[4] = {0.25f, 0.125f, 0.25f, 0.125f};
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(r.payload.quad.q[c], q[c]);
        EXPECT_FLOAT_EQ(r.payload.quad.depth[c], depth[c]);
    }
}

TEST_F(DrawList2d, QuadWeightZeroAndRoundedRectangleClamps)
{
    int fake_texture = 0;
    // The address merely serves as a non-null handle. This test must stop at recording, since
    // preparing or drawing would hand the GPU something that is no texture.
    NimbraTexture* texture = (NimbraTexture*)&fake_texture; // never drawn
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawListQuad4 quad = {};
    quad.texture = texture;
    // A weight of exactly 0 is replaced by 1, while other values are kept, even the negative one.
    quad.q[0] = 0;
    quad.q[1] = 2;
    quad.q[2] = -3;
    quad.q[3] = 0;
    // Any non-zero flag is stored as 1, so records can be compared by value.
    quad.depth_test = 7;
    NimbraDrawList_AddQuad4(list, &quad);
    // A quad without a texture is dropped; unlike a fill, it gets no white texture in its place.
    quad.texture = nullptr;
    NimbraDrawList_AddQuad4(list, &quad);
    ASSERT_EQ(list->record_count, 1);
    EXPECT_EQ(list->records[0].payload.quad.q[0], 1.0f);
    EXPECT_EQ(list->records[0].payload.quad.q[1], 2.0f);
    EXPECT_EQ(list->records[0].payload.quad.q[2], -3.0f);
    EXPECT_EQ(list->records[0].payload.quad.q[3], 1.0f);
    EXPECT_EQ(list->records[0].depth_test, 1);

    NimbraDrawListRRect rr = {};
    rr.rect[2] = 10;
    rr.rect[3] = 0; // no height: ignored
    NimbraDrawList_AddRRect(list, &rr);
    EXPECT_EQ(list->record_count, 1);
    rr.rect[3] = 5;
    // Negative radius, border and bevel widths are raised to 0, and softness has a floor of 1, so
    // 0.5 becomes 1.
    rr.radius = -2;
    rr.border_width = -1;
    rr.bevel_width = -1;
    rr.softness = 0.5f;
    NimbraDrawList_AddRRect(list, &rr);
    ASSERT_EQ(list->record_count, 2);
    const NimbraDrawListRecord& r = list->records[1];
    EXPECT_EQ(r.kind, NIMBRA_DRAW_RRECT);
    // A rounded rectangle takes neither blend nor texture from its caller's data here: it is
    // recorded as blended and untextured.
    EXPECT_EQ(r.blend, 1);
    EXPECT_EQ(r.texture, nullptr);
    EXPECT_EQ(r.payload.rrect.radius, 0.0f);
    EXPECT_EQ(r.payload.rrect.border_width, 0.0f);
    EXPECT_EQ(r.payload.rrect.bevel_width, 0.0f);
    EXPECT_EQ(r.payload.rrect.softness, 1.0f);
}

TEST_F(DrawList2d, RunsSplitOnScissorTextureBlendFilterAndKind)
{
    // Two distinct addresses are enough to stand for two textures, because run lengths are found
    // by comparing handles. Nothing here may be drawn.
    int a = 0, b = 0;
    NimbraDrawListSprite s = {};
    s.texture = (NimbraTexture*)&a;
    NimbraDrawListQuad4 quad = {};
    quad.texture = (NimbraTexture*)&a;
    NimbraDrawListRRect rr = {};
    rr.rect[2] = rr.rect[3] = 4;

    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawList_AddSprite(list, &s); // 0: run of 2
    NimbraDrawList_AddSprite(list, &s); // 1
    s.scissor = NimbraRect{0, 0, 8, 8};
    NimbraDrawList_AddSprite(list, &s); // 2: other scissor
    NimbraDrawList_AddQuad4(list, &quad); // 3: a quad is alone
    NimbraDrawList_AddSprite(list, &s); // 4: split from 2 by the quad
    s.texture = (NimbraTexture*)&b;
    NimbraDrawList_AddSprite(list, &s); // 5: other texture
    s.blend = 1;
    NimbraDrawList_AddSprite(list, &s); // 6: other blend
    s.filter = 1;
    NimbraDrawList_AddSprite(list, &s); // 7: other filter
    NimbraDrawList_AddRRect(list, &rr); // 8: run of 2
    NimbraDrawList_AddRRect(list, &rr); // 9
    rr.scissor = NimbraRect{1, 1, 2, 2};
    NimbraDrawList_AddRRect(list, &rr); // 10
    ASSERT_EQ(list->record_count, 11);
    // A run length counts forward from the given index, not over the whole run: record 0 gives 2
    // and record 1, in the same run, gives 1. Records 2 and 4 match in every respect but cannot
    // join, since the quad between them has to be drawn in order.
    const int32_t runs[11] = {2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1};
    for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(NimbraDrawList_RunLength(list, i), runs[i]) << i;
    // An index past the end or below zero gives 0 and reads no record.
    EXPECT_EQ(NimbraDrawList_RunLength(list, 11), 0);
    EXPECT_EQ(NimbraDrawList_RunLength(list, -1), 0);
}

// --- Drawing -----------------------------------------------------------------------------

TEST_F(DrawList2d, FillsFramesAndLinesPremultiplied)
{
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    const float blue[4] = {0, 0, 1, 1};
    NimbraDrawList_AddFill(list, 0, 0, 32, 64, blue, 1, nullptr);
    // With blend 1 the result is source + destination * (1 - source alpha). Over opaque blue that
    // is (0, 0.5, 0.5, 1), over the clear background (0, 0.5, 0, 0.5).
    NimbraDrawList_AddFill(list, 16, 0, 32, 16, kHalfGreen, 1, nullptr); // over blue and over nothing
    // The bands are 4 thick, so the left one covers x 8..11 and the top one y 24..27; the interior
    // starts at (12, 28) and must keep what was there before.
    NimbraDrawList_AddFrame(list, 8, 24, 48, 32, 4, kRed, 1, nullptr);
    // Thickness 2 around y 40 covers rows 39 and 40, which is why row 39 is white and row 42 is
    // not.
    NimbraDrawList_AddLine(list, 20, 40, 44, 40, 2, kWhite, 1, nullptr);
    const NimbraRect clip = {40, 0, 8, 64};
    NimbraDrawList_AddFill(list, 0, 60, 64, 4, kWhite, 1, &clip); // scissored to x 40..47
    VekTestTarget t;
    const auto px = render(&t, 64, 64, "draw_list2d_fills");
    // Stops the test here, before pixel lookups would index an empty buffer.
    ASSERT_FALSE(px.empty());
    expect_pixel(px, 64, 2, 20, {0, 0, 255, 255}, "blue fill");
    expect_pixel(px, 64, 20, 8, {0, 128, 128, 255}, "half green over blue");
    expect_pixel(px, 64, 40, 8, {0, 128, 0, 128}, "half green over nothing");
    expect_pixel(px, 64, 9, 40, {255, 0, 0, 255}, "frame left side");
    expect_pixel(px, 64, 30, 25, {255, 0, 0, 255}, "frame top");
    expect_pixel(px, 64, 30, 30, {0, 0, 255, 255}, "inside the frame, over blue");
    expect_pixel(px, 64, 40, 30, {0, 0, 0, 0}, "inside the frame, nothing");
    expect_pixel(px, 64, 30, 39, {255, 255, 255, 255}, "line");
    expect_pixel(px, 64, 30, 42, {0, 0, 255, 255}, "below the line");
    expect_pixel(px, 64, 44, 62, {255, 255, 255, 255}, "scissored fill inside");
    // This pixel lies right of the blue fill and below the frame, so a scissor that failed to cut
    // the white fill is the one thing that could colour it.
    expect_pixel(px, 64, 38, 62, {0, 0, 0, 0}, "scissored fill outside");
    VekTestTarget_Destroy(&t);
}

TEST_F(DrawList2d, SpritesWithNearestAndTintAdd)
{
    // A 2 x 2 texture: red, green / blue, half-transparent white (premultiplied).
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 128, 128, 128, 128};
    NimbraTextureDesc desc = {};
    desc.width = 2;
    desc.height = 2;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    ASSERT_NE(texture, nullptr);
    NimbraTextureUpload up = {};
    up.texture = texture;
    up.width = 2;
    up.height = 2;
    up.pixels = texels;
    // Bytes per row: 2 texels of 4 bytes.
    up.pitch = 8;
    up.pixel_format = 6;
    up.color_space = 1;
    ASSERT_TRUE(Nimbra_UploadTextureData(&up));

    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawListSprite s = {};
    s.texture = texture;
    s.uv[2] = s.uv[3] = 1;
    // Each texel covers 16 x 16 pixels. Pixel 20 falls at 20.5 / 16 = 1.28 texels, where linear
    // filtering would mix two neighbours, so the pure colours checked there prove that filter 0
    // samples the nearest texel.
    s.dest[2] = s.dest[3] = 32;
    memcpy(s.tint, kWhite, sizeof(kWhite));
    s.blend = 1;
    NimbraDrawList_AddSprite(list, &s);
    s.dest[0] = 32;
    s.tint[0] = s.tint[1] = s.tint[2] = s.tint[3] = 0.5f; // half strength
    // The output is texel * tint + add. For the red texel that is (0.5, 0, 0, 0.5) + (0, 0, 0.25,
    // 0), or about (128, 0, 64, 128).
    s.add[2] = 0.25f;
    NimbraDrawList_AddSprite(list, &s);
    VekTestTarget t;
    const auto px = render(&t, 64, 64, "draw_list2d_sprites");
    ASSERT_FALSE(px.empty());
    expect_pixel(px, 64, 4, 4, {255, 0, 0, 255}, "red texel");
    expect_pixel(px, 64, 20, 4, {0, 255, 0, 255}, "green texel");
    expect_pixel(px, 64, 4, 20, {0, 0, 255, 255}, "blue texel");
    expect_pixel(px, 64, 20, 20, {128, 128, 128, 128}, "half white texel");
    expect_pixel(px, 64, 36, 4, {128, 0, 64, 128}, "tinted and added");
    expect_pixel(px, 64, 4, 40, {0, 0, 0, 0}, "outside");
    VekTestTarget_Destroy(&t);
    // The submit has completed inside render, so the GPU no longer reads the texture. The list
    // still holds its handle and must not be rendered again without a new Begin.
    Nimbra_DestroyTexture(texture);
}

TEST_F(DrawList2d, RoundedRectangleFillBorderAndCorners)
{
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawListRRect rr = {};
    rr.rect[0] = 8;
    rr.rect[1] = 8;
    rr.rect[2] = 48;
    rr.rect[3] = 48;
    rr.radius = 12;
    rr.border_width = 3;
    rr.softness = 1;
    // Top and bottom are the same blue, which makes the gradient flat and lets the fill be checked
    // for an exact colour.
    const float top[4] = {0, 0, 1, 1};
    const float bottom[4] = {0, 0, 1, 1};
    const float border[4] = {1, 1, 0, 1};
    memcpy(rr.fill_top, top, sizeof(top));
    memcpy(rr.fill_bottom, bottom, sizeof(bottom));
    memcpy(rr.border_color, border, sizeof(border));
    NimbraDrawList_AddRRect(list, &rr);
    VekTestTarget t;
    const auto px = render(&t, 64, 64, "draw_list2d_rrect");
    ASSERT_FALSE(px.empty());
    expect_pixel(px, 64, 32, 32, {0, 0, 255, 255}, "fill");
    // The border lies inside the rectangle: with the edge at 8 and a width of 3 it covers rows
    // 8..10.
    expect_pixel(px, 64, 32, 9, {255, 255, 0, 255}, "top border");
    expect_pixel(px, 64, 9, 32, {255, 255, 0, 255}, "left border");
    // The corner's circle is centred at (20, 20) with radius 12. This pixel's centre is 10.5 away
    // on both axes, about 14.8 in all, so it lies outside although it is within the bounding
    // rectangle.
    expect_pixel(px, 64, 9, 9, {0, 0, 0, 0}, "rounded corner left open");
    expect_pixel(px, 64, 4, 32, {0, 0, 0, 0}, "outside");
    VekTestTarget_Destroy(&t);
}

TEST_F(DrawList2d, RoundedRectangleGradientAndBevel)
{
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawListRRect rr = {};
    rr.rect[2] = 64;
    rr.rect[3] = 64;
    // The highlight colours the top and left bands and the shadow the bottom and right ones. The
    // sampled pixels are 1.5 in from the edge, inside the 4-wide bands.
    rr.bevel_width = 4;
    rr.softness = 1;
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    const float black[4] = {0, 0, 0, 1};
    memcpy(rr.fill_top, red, sizeof(red));
    memcpy(rr.fill_bottom, blue, sizeof(blue));
    memcpy(rr.bevel_highlight, kWhite, sizeof(kWhite));
    memcpy(rr.bevel_shadow, black, sizeof(black));
    NimbraDrawList_AddRRect(list, &rr);
    VekTestTarget t;
    const auto px = render(&t, 64, 64, "draw_list2d_rrect_bevel");
    ASSERT_FALSE(px.empty());
    expect_pixel(px, 64, 32, 1, {255, 255, 255, 255}, "highlight along the top");
    expect_pixel(px, 64, 1, 32, {255, 255, 255, 255}, "highlight along the left");
    expect_pixel(px, 64, 32, 62, {0, 0, 0, 255}, "shadow along the bottom");
    expect_pixel(px, 64, 62, 32, {0, 0, 0, 255}, "shadow along the right");
    // The gradient samples keep clear of the bevel. At row 8 the mix is 8.5 / 64 = 13% blue, so
    // red is about 221 and blue about 34; row 55 mirrors this. The loose limits leave room for
    // rounding.
    const VekTestPixel upper = VekTest_PixelAt(px, 64, 32, 8);
    const VekTestPixel lower = VekTest_PixelAt(px, 64, 32, 55);
    EXPECT_GT(upper.r, 200);
    EXPECT_LT(upper.b, 55);
    EXPECT_LT(lower.r, 55);
    EXPECT_GT(lower.b, 200);
    VekTestTarget_Destroy(&t);
}

// A wide, flat button: each bevel band takes the colour of its own edge along its
// whole length, right up to the corners.
TEST_F(DrawList2d, WideBevelBandsFollowTheirEdge)
{
    // The size must follow the flat 64 x 8 target, not the 64 x 64 used elsewhere.
    NimbraDrawList_Begin(list, nullptr, 64, 8, 0, nullptr);
    NimbraDrawListRRect rr = {};
    rr.rect[2] = 64;
    rr.rect[3] = 8;
    rr.bevel_width = 2;
    rr.softness = 1;
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    const float black[4] = {0, 0, 0, 1};
    memcpy(rr.fill_top, grey, sizeof(grey));
    memcpy(rr.fill_bottom, grey, sizeof(grey));
    memcpy(rr.bevel_highlight, kWhite, sizeof(kWhite));
    memcpy(rr.bevel_shadow, black, sizeof(black));
    NimbraDrawList_AddRRect(list, &rr);
    VekTestTarget t;
    const auto px = render(&t, 64, 8, "draw_list2d_rrect_bevel_wide");
    ASSERT_FALSE(px.empty());
    // Pixels nearer the top or bottom edge than the side edges belong to that edge.
    for (int x : {2, 3, 5, 32, 58, 60, 61}) {
        expect_pixel(px, 64, x, 0, {255, 255, 255, 255}, "highlight along the top");
        // Distances have to be compared in pixels, not as fractions of the size. At (2, 7) the
        // bottom is 0.5 away and the left side 2.5, so shadow wins; as fractions, 0.5 / 8 is more
        // than 2.5 / 64 and the pixel would wrongly turn white.
        expect_pixel(px, 64, x, 7, {0, 0, 0, 255}, "shadow along the bottom");
    }
    expect_pixel(px, 64, 0, 4, {255, 255, 255, 255}, "highlight along the left");
    expect_pixel(px, 64, 63, 3, {0, 0, 0, 255}, "shadow along the right");
    VekTestTarget_Destroy(&t);
}

// A trapezoid (top edge half as wide as the bottom) with the matching perspective
// ratio: the texture's halfway line moves up to a third of the height.
TEST_F(DrawList2d, TrapezoidSpriteWithPerspectiveRatio)
{
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255}; // 1 x 2: red over green
    NimbraTextureDesc desc = {};
    desc.width = 1;
    desc.height = 2;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    ASSERT_NE(texture, nullptr);
    NimbraTextureUpload up = {};
    up.texture = texture;
    up.width = 1;
    up.height = 2;
    up.pixels = texels;
    up.pitch = 4;
    up.pixel_format = 6;
    up.color_space = 1;
    ASSERT_TRUE(Nimbra_UploadTextureData(&up));

    // Ratio 0 means no perspective; 2 is the bottom width divided by the top width, 64 / 32.
    for (float ratio : {0.0f, 2.0f}) {
        NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
        NimbraDrawListSprite s = {};
        s.texture = texture;
        s.uv[2] = s.uv[3] = 1;
        s.dest[2] = s.dest[3] = 64;
        memcpy(s.tint, kWhite, sizeof(kWhite));
        s.blend = 1;
        // The offsets move the top corners inward by 16 each, so the top edge spans x 16..48 while
        // the bottom keeps 0..64.
        s.top_offset[0] = 16;
        s.top_offset[1] = -16;
        s.ratio = ratio;
        NimbraDrawList_AddSprite(list, &s);
        VekTestTarget t;
        const auto px = render(&t, 64, 64, ratio == 0 ? "draw_list2d_trapezoid" : "draw_list2d_trapezoid_ratio");
        ASSERT_FALSE(px.empty());
        expect_pixel(px, 64, 4, 1, {0, 0, 0, 0}, "outside the narrow top");
        expect_pixel(px, 64, 4, 62, {0, 255, 0, 255}, "inside the wide bottom");
        expect_pixel(px, 64, 32, 18, {255, 0, 0, 255}, "upper part");
        // At 40% of the height: still red without perspective, green with it.
        const VekTestPixel p = VekTest_PixelAt(px, 64, 32, 25);
        if (ratio == 0) {
            EXPECT_EQ(p.r, 255) << "plain";
        } else {
            // Row 25 lies at t = 25.5 / 64 = 0.40. Without perspective v is 0.40, still in the red
            // half; with ratio 2 it is 2t / (1 + t) = 0.57, in the green half. The change from red
            // to green moves from row 32 up to about row 21, so row 18 is red in both cases.
            EXPECT_EQ(p.g, 255) << "perspective";
        }
        VekTestTarget_Destroy(&t);
    }
    Nimbra_DestroyTexture(texture);
}

TEST_F(DrawList2d, OutputScaleAndRenderIntoPass)
{
    VekTestTarget t = VekTestTarget_Create(64, 64);
    ASSERT_NE(t.target, nullptr);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 64, 64, kWhite, 1, nullptr);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    // Prepare has to come before the pass is opened: it uploads buffer data, and Vulkan does not
    // allow copy commands inside a render pass.
    ASSERT_EQ(NimbraDrawList_Prepare(list, cmd), 1);
    NimbraRenderPassDesc desc = {};
    desc.color_target = t.target;
    desc.clear_color = 1;
    desc.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    ASSERT_NE(pass, nullptr);
    // The scale applies to colour alone, so white becomes (128, 128, 128) while alpha stays 255.
    Nimbra_RenderPassSetOutputRgbScale(pass, 0.5f);
    NimbraDrawList_RenderIntoPass(list, cmd, pass, t.target);
    // RenderIntoPass leaves the pass open; whoever began it ends it.
    Nimbra_EndRenderPass(pass);
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const auto px = VekTestTarget_Read(t);
    expect_pixel(px, 64, 10, 10, {128, 128, 128, 255}, "white at half output scale");
    VekTestTarget_Destroy(&t);
}

TEST_F(DrawList2d, RenderIntoPassFailureSentences)
{
    VekTestTarget t = VekTestTarget_Create(64, 64);
    ASSERT_NE(t.target, nullptr);
    struct Case {
        const char* label;
        int32_t begin_size;
        bool add_after_prepare;
        const char* sentence;
    } cases[] = {
        {"add after prepare", 64, true, "2D draw list was not prepared before rendering"},
        {"size differs from begin", 32, false, "2D draw-list pass preparation failed"},
    };
    for (const Case& c : cases) {
        // Begin also clears what the previous case left behind. In the second case it announces 32
        // x 32 for a 64 x 64 target, and the mismatch is caught when rendering, not by Prepare.
        NimbraDrawList_Begin(list, t.target, c.begin_size, c.begin_size, 0, nullptr);
        NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 1, nullptr);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        ASSERT_EQ(NimbraDrawList_Prepare(list, cmd), 1);
        EXPECT_EQ(list->prepared, 1);
        if (c.add_after_prepare) {
            NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 1, nullptr);
            // Adding a record cancels the prepared state, because the new record has no instance
            // data on the GPU yet.
            EXPECT_EQ(list->prepared, 0);
        }
        NimbraRenderPassDesc desc = {};
        desc.color_target = t.target;
        desc.clear_color = 1;
        desc.command_buffer = cmd;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
        ASSERT_NE(pass, nullptr);
        NimbraDrawList_RenderIntoPass(list, cmd, pass, t.target);
        // The pass is ended even after the failure. RenderIntoPass returns nothing, so the command
        // buffer is the place to learn what went wrong.
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(Nimbra_CommandBufferFailed(cmd)) << c.label;
        EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), c.sentence) << c.label;
        // A failed command buffer is cancelled rather than submitted, which also lets the next
        // case start with a new one.
        Nimbra_CancelCommandBuffer(cmd);
    }
    VekTestTarget_Destroy(&t);
}

// Renders the list into a fresh 64 x 64 target in a pass of its own and returns the
// command buffer's failure sentence ("" when it did not fail).
std::string render_failure(NimbraDrawList* list, VekTestTarget* t)
{
    *t = VekTestTarget_Create(64, 64);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_NE(cmd, nullptr);
    list->target = t->target;
    NimbraDrawList_Render(list, cmd);
    // The sentence is copied into a string before the command buffer is cancelled, since the text
    // belongs to it.
    std::string failure = Nimbra_CommandBufferFailed(cmd) ? Nimbra_CommandBufferFailureText(cmd) : "";
    // Cancelled on success as well: the tests using this helper care whether encoding works, not
    // about pixels.
    Nimbra_CancelCommandBuffer(cmd);
    return failure;
}

// A depth-tested line in a pass without depth fails the whole encoding: nothing is
// skipped quietly behind a success.
TEST_F(DrawList2d, DepthTestedLineWithoutDepthFailsTheList)
{
    VekTestLogCapture log;
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 64, 32, kRed, 1, nullptr);
    // A projected line is always recorded with depth testing on, and the pass that Render opens
    // has no depth attachment. It sits between two ordinary fills to show that one such record
    // fails the whole list.
    NimbraDrawList_AddProjectedLine(list, 0, 48, 1, 64, 48, 1, 1, 4, kWhite, 1, nullptr);
    NimbraDrawList_AddFill(list, 0, 32, 16, 32, kWhite, 1, nullptr);
    VekTestTarget t;
    EXPECT_EQ(render_failure(list, &t), "2D draw-list encoding failed");
    EXPECT_EQ(log.count("nimbra.scene:"), 0u) << "no pipeline is asked for, so nothing is logged";
    // The helper overwrites t with a new target, so the old one must be destroyed before the next
    // call.
    VekTestTarget_Destroy(&t);

    // The same list without the projected line draws.
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 64, 32, kRed, 1, nullptr);
    // A plain line has depth testing off and covers the same pixels, so it encodes in the same
    // kind of pass.
    NimbraDrawList_AddLine(list, 0, 48, 64, 48, 4, kWhite, 1, nullptr);
    EXPECT_EQ(render_failure(list, &t), "");
    VekTestTarget_Destroy(&t);
}

// With a depth attachment the projected line is tested against it.
TEST_F(DrawList2d, ProjectedLineTestsAgainstDepth)
{
    VekTestTarget t = VekTestTarget_Create(64, 64);
    NimbraRenderTargetDesc dd = {};
    dd.width = 64;
    dd.height = 64;
    dd.format = NIMBRA_TEXTURE_FORMAT_D32F;
    NimbraDepthTarget* depth = Nimbra_CreateDepthTarget(&dd);
    ASSERT_NE(depth, nullptr);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    // Depth is reversed: the pass clears to 0.5; depth 0.9 / 1 passes, 0.9 / 4 fails.
    NimbraDrawList_AddProjectedLine(list, 0, 16, 1, 64, 16, 1, 0.9f, 4, kWhite, 1, nullptr);
    // Here 0.9 / 4 = 0.225 is below the cleared 0.5, and with reversed depth the smaller value is
    // farther away, so the line is rejected.
    NimbraDrawList_AddProjectedLine(list, 0, 48, 4, 64, 48, 4, 0.9f, 4, kWhite, 1, nullptr);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(NimbraDrawList_Prepare(list, cmd), 1);
    NimbraRenderPassDesc desc = {};
    desc.color_target = t.target;
    // The depth attachment is supplied here by opening the pass by hand and using RenderIntoPass;
    // Render alone would draw without one.
    desc.depth_target = depth;
    desc.clear_color = 1;
    desc.clear_depth = 1;
    desc.depth_clear_value = 0.5f;
    desc.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    ASSERT_NE(pass, nullptr);
    NimbraDrawList_RenderIntoPass(list, cmd, pass, t.target);
    Nimbra_EndRenderPass(pass);
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const auto px = VekTestTarget_Read(t);
    VekTestTarget_WritePng(t, px, "draw_list2d_projected_depth");
    expect_pixel(px, 64, 32, 16, {255, 255, 255, 255}, "nearer than the depth");
    expect_pixel(px, 64, 32, 48, {0, 0, 0, 0}, "behind the depth");
    Nimbra_DestroyDepthTarget(depth);
    VekTestTarget_Destroy(&t);
}

// The 24th key of a cache still draws; the 25th fails the whole list with the
// cache's warning, on every list that asks for it.
TEST_F(DrawList2d, PipelineKeyBeyondTheCacheFailsTheList)
{
    VekTestLogCapture log;
    // Blend values other than 1 all draw unblended but are distinct cache keys.
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    // Blend values 2..25 make 24 keys, and each fill is 2 wide, so the last covers x 46..47. This
    // counts on an empty cache at the start: a pipeline left by another list would already take
    // one of the places.
    for (int32_t blend = 2; blend < 2 + 24; ++blend) {
        NimbraDrawList_AddFill(list, (float)(blend - 2) * 2.0f, 0, 2, 8, kWhite, blend, nullptr);
    }
    VekTestTarget t;
    const auto px = render(&t, 64, 64, "draw_list2d_cache_full");
    ASSERT_FALSE(px.empty());
    expect_pixel(px, 64, 0, 4, {255, 255, 255, 255}, "first key");
    expect_pixel(px, 64, 47, 4, {255, 255, 255, 255}, "24th key");
    EXPECT_EQ(log.count("blit pipeline cache full"), 0u);
    VekTestTarget_Destroy(&t);

    // The second attempt shows that the refused key is neither stored nor remembered as failed: it
    // is asked for again and logs its warning again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
        NimbraDrawList_AddFill(list, 0, 0, 2, 8, kWhite, 2, nullptr);  // cached
        NimbraDrawList_AddFill(list, 2, 0, 2, 8, kWhite, 26, nullptr); // the 25th key
        EXPECT_EQ(render_failure(list, &t), "2D draw-list encoding failed") << attempt;
        EXPECT_EQ(log.count("blit pipeline cache full"), (size_t)attempt);
        VekTestTarget_Destroy(&t);
    }
    NimbraDrawListSharedInfo info;
    NimbraDrawList_GetSharedInfo(&info);
    // A full cache evicts nothing to make room, so the count stays at 24.
    EXPECT_EQ(info.sprite_pipelines, 24);
}

TEST_F(DrawList2d, StorageGrowsByDoublingAndIsReused)
{
    // One command buffer serves all the Prepare calls and is cancelled at the end, as no pixels
    // are needed.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    // A sprite takes 80 bytes and storage starts at 4096. 60 fills need 4800 bytes and double it
    // to 8192, 200 need 16000 and reach 16384; going back to 10 fills keeps the large buffer
    // instead of shrinking it.
    const struct {
        int fills;
        uint32_t size;
    } steps[] = {{1, 4096}, {60, 8192}, {200, 16384}, {10, 16384}};
    for (const auto& s : steps) {
        NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
        for (int i = 0; i < s.fills; ++i) NimbraDrawList_AddFill(list, 0, 0, 1, 1, kRed, 1, nullptr);
        ASSERT_EQ(NimbraDrawList_Prepare(list, cmd), 1);
        EXPECT_EQ(list->sprite_count, s.fills);
        EXPECT_EQ(list->sprite_buffer_size, s.size) << s.fills;
        EXPECT_EQ(Nimbra_BufferSize(list->sprite_buffer), s.size) << s.fills;
    }
    // Rounded rectangles have a buffer of their own, which does not exist until a list that
    // contains one is prepared.
    EXPECT_EQ(list->rrect_buffer, nullptr);
    NimbraDrawListRRect rr = {};
    rr.rect[2] = rr.rect[3] = 4;
    NimbraDrawList_AddRRect(list, &rr);
    ASSERT_EQ(NimbraDrawList_Prepare(list, cmd), 1);
    EXPECT_EQ(list->rrect_count, 1);
    // Instance numbers count within their own kind: this is the eleventh record, after ten fills,
    // yet it is instance 0 of the rounded rectangles.
    EXPECT_EQ(list->records[list->record_count - 1].instance, 0);
    EXPECT_EQ(list->rrect_buffer_size, 4096u);
    Nimbra_CancelCommandBuffer(cmd);
}

TEST_F(DrawList2d, LastListTakesTheSharedObjectsAndTheNextRebuildsThem)
{
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 64, 64, kRed, 1, nullptr);
    VekTestTarget t;
    render(&t, 64, 64, nullptr);
    NimbraDrawListSharedInfo info;
    NimbraDrawList_GetSharedInfo(&info);
    // The exact counts here depend on no other list being alive, which holds because each test
    // destroys its own.
    EXPECT_EQ(info.live_lists, 1);
    EXPECT_EQ(info.blit_ready, 1);
    EXPECT_EQ(info.sprite_pipelines, 1);

    NimbraDrawList_Destroy(list);
    // Cleared at once, so that TearDown cannot destroy the same list a second time.
    list = nullptr;
    NimbraDrawList_GetSharedInfo(&info);
    EXPECT_EQ(info.live_lists, 0);
    EXPECT_EQ(info.blit_ready, 0);
    EXPECT_EQ(info.sprite_pipelines, 0);

    list = NimbraDrawList_Create(16);
    ASSERT_NE(list, nullptr);
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 64, 64, kWhite, 1, nullptr);
    // Released before render stores a new target in the same variable; otherwise the first one
    // would leak.
    VekTestTarget_Destroy(&t);
    const auto px = render(&t, 64, 64, nullptr);
    expect_pixel(px, 64, 5, 5, {255, 255, 255, 255}, "drawn after the rebuild");
    NimbraDrawList_GetSharedInfo(&info);
    EXPECT_EQ(info.blit_ready, 1);
    EXPECT_EQ(info.sprite_pipelines, 1);
    VekTestTarget_Destroy(&t);
}

TEST_F(DrawList2d, MissingShadersFailUntilTheLastListGoes)
{
    VekTestLogCapture log;
    const std::string folder = Nimbra_ShaderFolder();
    // The bad folder has an effect because the shared objects are not built yet. No check before
    // the folder is restored can leave the test early, so later tests still find their shaders.
    Nimbra_SetShaderFolder("/nonexistent-shader-folder");
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 1, nullptr);
    VekTestTarget t = VekTestTarget_Create(64, 64);
    list->target = t.target;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd);
    // The ordinary blit shaders are loaded during preparation, so the failure is reported for that
    // stage and not for the encoding.
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "2D draw-list preparation failed");
    Nimbra_CancelCommandBuffer(cmd);
    EXPECT_TRUE(log.contains("nimbra.scene: shader load failed: scene_blit.vert"));
    EXPECT_TRUE(log.contains("nimbra.scene: blit shader load failed"));

    // The failure stands, even with the shaders back...
    Nimbra_SetShaderFolder(folder.c_str());
    // The failed load is remembered in the shared state and not tried again, even for a new
    // command buffer.
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "2D draw-list preparation failed");
    Nimbra_CancelCommandBuffer(cmd);

    // ...until the last list is destroyed.
    NimbraDrawList_Destroy(list);
    list = NimbraDrawList_Create(0);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 1, nullptr);
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd);
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    VekTestTarget_Destroy(&t);
}

TEST_F(DrawList2d, MissingRoundedRectangleShadersFailTheEncoding)
{
    VekTestLogCapture log;
    VekTestTarget t = VekTestTarget_Create(64, 64);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 1, nullptr);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd); // the blit objects are ready from here on
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));

    const std::string folder = Nimbra_ShaderFolder();
    Nimbra_SetShaderFolder("/nonexistent-shader-folder");
    NimbraDrawListRRect rr = {};
    rr.rect[2] = rr.rect[3] = 8;
    // Added without a new Begin, so the list now holds the earlier fill and this rectangle, and
    // Render has to prepare it again.
    NimbraDrawList_AddRRect(list, &rr);
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd);
    // Rounded-rectangle shaders are loaded when such a record is first encoded. Preparation
    // therefore succeeds, and the message names the encoding.
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "2D draw-list encoding failed");
    Nimbra_CancelCommandBuffer(cmd);
    Nimbra_SetShaderFolder(folder.c_str());
    EXPECT_TRUE(log.contains("nimbra.scene: rrect shader load failed"));
    NimbraDrawListSharedInfo info;
    NimbraDrawList_GetSharedInfo(&info);
    EXPECT_EQ(info.rrect_failed, 1);
    VekTestTarget_Destroy(&t);
}

// Scissors reaching past the target are clipped to it; one wholly outside leaves
// its run out (the GPU is never handed an out-of-range scissor).
TEST_F(DrawList2d, ScissorIsClippedToTheTarget)
{
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    // Clipping has to shorten the width as well as move x: -10..9 becomes 0..9. Moving x to 0
    // while keeping the width of 20 would also paint pixel 10, which the test checks for.
    const NimbraRect left = {-10, 0, 20, 32}; // x 0..9 visible
    const NimbraRect outside = {100, 100, 10, 10};
    const NimbraRect bottom = {0, 48, 200, 200}; // y 48..63 visible
    NimbraDrawList_AddFill(list, 0, 0, 64, 64, kRed, 1, &left);
    NimbraDrawList_AddFill(list, 0, 0, 64, 64, kWhite, 1, &outside);
    NimbraDrawList_AddFill(list, 0, 0, 64, 64, kHalfGreen, 1, &bottom);
    VekTestTarget t;
    const auto px = render(&t, 64, 64, "draw_list2d_scissor");
    ASSERT_FALSE(px.empty());
    expect_pixel(px, 64, 9, 10, {255, 0, 0, 255}, "inside the clipped scissor");
    expect_pixel(px, 64, 10, 10, {0, 0, 0, 0}, "right of it");
    expect_pixel(px, 64, 40, 40, {0, 0, 0, 0}, "the outside scissor drew nothing");
    expect_pixel(px, 64, 40, 50, {0, 128, 0, 128}, "bottom band");
    VekTestTarget_Destroy(&t);
}

TEST_F(DrawList2d, EmptyClearingListClearsItsTarget)
{
    const float clear[4] = {0, 0.5f, 0, 0.5f};
    VekTestTarget t = VekTestTarget_Create(64, 64);
    // The last argument is the clear colour, premultiplied like any other.
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, clear);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // With no records there is nothing to draw, but the pass must still be opened for its clear to
    // take place.
    NimbraDrawList_Render(list, cmd);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const auto px = VekTestTarget_Read(t);
    expect_pixel(px, 64, 30, 30, {0, 128, 0, 128}, "cleared");
    VekTestTarget_Destroy(&t);
}

} // namespace

// A storage buffer the GPU refuses fails the prepare and the command buffer; the
// reason is logged once until a prepare succeeds again. A refused upload fails the
// prepare under the same once-rule.
TEST_F(DrawList2d, StorageFailuresAreLoggedOnceUntilAPrepareSucceeds)
{
    VekTestLogCapture log;
    NimbraDrawList_Begin(list, nullptr, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 1, nullptr);
    // The reason reported by the GPU follows the colon, so the count matches on this fixed
    // beginning.
    const char* const kAllocLine = "nimbra.scene: drawlist2d storage allocation failed (4096 bytes): ";
    // Arms two failures, one for each attempt below, so the third Prepare finds none left.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 2);
    for (int attempt = 0; attempt < 2; ++attempt) {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        EXPECT_EQ(NimbraDrawList_Prepare(list, cmd), 0) << attempt;
        EXPECT_EQ(list->prepared, 0) << attempt;
        EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "2D draw-list storage allocation failed") << attempt;
        Nimbra_CancelCommandBuffer(cmd);
    }
    // Both attempts fail their command buffer, but the log gets one line; the flag on the list
    // holds back the second.
    EXPECT_EQ(log.count(kAllocLine), 1u);
    EXPECT_EQ(list->storage_error_logged, 1);

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(NimbraDrawList_Prepare(list, cmd), 1);
    // Success resets the flag, so the upload failure that comes next is logged again.
    EXPECT_EQ(list->storage_error_logged, 0);
    Nimbra_CancelCommandBuffer(cmd);

    // The buffer exists now: a refused upload is the next failure, logged once.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_TRANSFER_BUFFER, 2);
    for (int attempt = 0; attempt < 2; ++attempt) {
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        EXPECT_EQ(NimbraDrawList_Prepare(list, cmd), 0) << attempt;
        Nimbra_CancelCommandBuffer(cmd);
    }
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_TRANSFER_BUFFER, 0);
    // 80 bytes is the size of the single sprite being uploaded, not of the buffer.
    EXPECT_EQ(log.count("nimbra.scene: drawlist2d storage upload failed (80 bytes): "), 1u);
    EXPECT_EQ(log.count(kAllocLine), 1u);
}

// A pipeline the GPU refuses fails the encoding with its cache's name and key.
TEST_F(DrawList2d, RefusedPipelineFailsTheEncoding)
{
    VekTestLogCapture log;
    VekTestTarget t = VekTestTarget_Create(64, 64);
    ASSERT_NE(t.target, nullptr);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 1, nullptr);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd); // shared objects and the storage buffer exist from here on
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));

    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    NimbraDrawList_AddFill(list, 0, 0, 8, 8, kRed, 0, nullptr); // a new key: unblended
    // Everything else this render needs exists from the first one, so the single armed failure
    // falls on the creation of the new pipeline.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "2D draw-list encoding failed");
    Nimbra_CancelCommandBuffer(cmd);
    // The format number is taken from the target, so the expected line holds whatever format the
    // test targets use. Blend and depth complete the key: the fill asked for blend 0 and the pass
    // has no depth.
    const std::string line = "nimbra.scene: blit pipeline creation failed (fmt=" +
                             std::to_string((int)Nimbra_TextureGetFormat(Nimbra_RenderTargetGetTexture(t.target))) +
                             " blend=0 depth=0)";
    EXPECT_EQ(log.count(line), 1u);
    VekTestTarget_Destroy(&t);
}

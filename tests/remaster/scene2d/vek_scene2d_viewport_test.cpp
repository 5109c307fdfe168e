/*
 * Checks the arithmetic that fits a classic source picture into an output, and the canvas that
 * carries sprites, quads and fills into a draw list. The viewport tests are tables of pure
 * calculations, with the rounding of halves, the int32 limits and the result left behind on
 * failure. The canvas tests set an output transform and a scissor, add shapes and read the records
 * back, so a transform or scissor has to be set before the shapes it should affect. Fills run in a
 * fixture of their own with a GPU, since they draw with the scene's white texture.
 */
#include "remaster/scene2d/vek_scene2d_viewport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/support/gpu_env.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"

namespace {

// ---- Viewport ----------------------------------------------------------------------------

TEST(Scene2dViewport, ContentRectangleTable)
{
    struct Case {
        int32_t w, h;
        int ok;
        int32_t x, width;
        const char* label;
    };
    // The width is the height times 4 / 3, rounded to nearest, and x is half the remaining space
    // cut toward zero. For height 1081 that is 1441.33, so 1441, and -441 / 2 = -220.5 becomes
    // -220. Height 1610612735 gives 2147483646.67, which rounds to the largest int32; one row more
    // gives 2147483648 and is refused.
    const Case cases[] = {
        {1920, 1080, 1, 240, 1440, "16:9 pillarbox"},
        {1440, 1080, 1, 0, 1440, "exactly 4:3"},
        {1000, 1080, 1, -220, 1440, "narrower than 4:3"},
        {1000, 1081, 1, -220, 1441, "1081 rounds down; -220.5 truncates toward zero"},
        {1000, 1082, 1, -221, 1443, "1082 rounds up; -221.5 truncates toward zero"},
        {1, 1610612735, 1, -1073741823, 2147483647, "the widest content that fits"},
        {1, 1610612736, 0, 0, 0, "one row more overflows"},
        {0, 1080, 0, 0, 0, "no width"},
        {1920, 0, 0, 0, 0, "no height"},
        {-5, 1080, 0, 0, 0, "negative width"},
    };
    for (const Case& c : cases) {
        VekScene2dViewportXform xf;
        // Fills the struct with junk, so the zeros expected of a refused size must have been
        // written by the call.
        std::memset(&xf, 0x5A, sizeof(xf));
        EXPECT_EQ(VekScene2dViewport_ComputeXform(c.w, c.h, &xf), c.ok) << c.label;
        EXPECT_EQ(xf.content_x, c.x) << c.label;
        EXPECT_EQ(xf.content_width, c.width) << c.label;
        EXPECT_EQ(xf.content_y, 0) << c.label;
        EXPECT_EQ(xf.content_height, c.ok ? c.h : 0) << c.label;
        EXPECT_EQ(xf.output_width, c.ok ? c.w : 0) << c.label;
        EXPECT_EQ(xf.pixel_aspect, c.ok ? 1 : 0) << c.label;
    }
}

TEST(Scene2dViewport, ClassicScalesAndSourceAspect)
{
    VekScene2dViewportXform xf;
    ASSERT_EQ(VekScene2dViewport_ComputeXform(1920, 1080, &xf), 1);
    EXPECT_EQ(xf.source_width, 320);
    EXPECT_EQ(xf.source_height, 200);
    // 1440 / 320 = 4.5 across and 1080 / 200 = 5.4 down. The factors differ because 320 x 200
    // pixels are taller than wide on a 4:3 screen.
    EXPECT_FLOAT_EQ(xf.scale_x, 4.5f);
    EXPECT_FLOAT_EQ(xf.scale_y, 5.4f);

    // A 640x480 source is stretched into the same 4:3 rectangle; only 320x200 has VGA pixels.
    ASSERT_EQ(VekScene2dViewport_ComputeXformForSource(1920, 1080, 640, 480, &xf), 1);
    EXPECT_EQ(xf.pixel_aspect, 0);
    EXPECT_EQ(xf.content_width, 1440);
    EXPECT_FLOAT_EQ(xf.scale_x, 2.25f);
    EXPECT_FLOAT_EQ(xf.scale_y, 2.25f);
    ASSERT_EQ(VekScene2dViewport_ComputeXformForSource(1920, 1080, 320, 200, &xf), 1);
    EXPECT_EQ(xf.pixel_aspect, 1);
    ASSERT_EQ(VekScene2dViewport_ComputeXformForSource(1920, 1080, 320, 240, &xf), 1);
    EXPECT_EQ(xf.pixel_aspect, 0);
    // Here the caller states the pixel aspect, so 640 x 400 can have the tall pixels that
    // ComputeXformForSource grants to 320 x 200 only. The row scale is 1080 / 400 = 2.7.
    ASSERT_EQ(VekScene2dViewport_ComputeXformForSourceAspect(1920, 1080, 640, 400, 1, &xf), 1);
    EXPECT_EQ(xf.pixel_aspect, 1);
    EXPECT_FLOAT_EQ(xf.scale_y, 2.7f);

    EXPECT_EQ(VekScene2dViewport_ComputeXformForSource(1920, 1080, 0, 200, &xf), 0);
    // The struct still held 1440 from the call before, so a zero shows that failure clears it.
    EXPECT_EQ(xf.content_width, 0);
    EXPECT_EQ(VekScene2dViewport_ComputeXformForSourceAspect(1920, 1080, 320, -1, 1, &xf), 0);
    EXPECT_EQ(VekScene2dViewport_ComputeXform(1920, 1080, nullptr), 0);
}

TEST(Scene2dViewport, FullHeightRectRoundsHalvesUp)
{
    struct Case {
        int32_t w, h, num, den;
        int ok;
        int32_t x, width;
        const char* label;
    };
    // The width is h * num / den with halves going up, and x is half of what is left, cut toward
    // zero. For 10 x 2 at 4:3 the width is 2.67, so 3, and x is 7 / 2 = 3.5, so 3. The failure
    // test looks at the rounded width: 0.5 becomes 1 and passes, 0.33 becomes 0 and fails.
    const Case cases[] = {
        {1920, 1080, 4, 3, 1, 240, 1440, "4:3 in 16:9"},
        {1920, 1080, 16, 9, 1, 0, 1920, "16:9 fills"},
        {10, 1, 3, 2, 1, 4, 2, "1.5 goes up to 2"},
        {10, 2, 4, 3, 1, 3, 3, "2.67 goes to 3; x 3.5 truncates"},
        {10, 1, 1, 2, 1, 4, 1, "0.5 goes up to 1"},
        {10, 1, 1, 3, 0, 0, 0, "a width of 0 fails"},
        {10, 1, 0, 3, 0, 0, 0, "no numerator"},
        {10, 1, 4, 0, 0, 0, 0, "no denominator"},
        {10, 2147483647, 2, 1, 0, 0, 0, "too wide"},
    };
    for (const Case& c : cases) {
        // The nines show that a refused call zeroes all four values.
        int32_t rect[4] = {9, 9, 9, 9};
        EXPECT_EQ(VekScene2dViewport_ComputeFullHeightRect(c.w, c.h, c.num, c.den, rect), c.ok) << c.label;
        EXPECT_EQ(rect[0], c.x) << c.label;
        EXPECT_EQ(rect[1], 0) << c.label;
        EXPECT_EQ(rect[2], c.width) << c.label;
        EXPECT_EQ(rect[3], c.ok ? c.h : 0) << c.label;
    }
}

TEST(Scene2dViewport, MapEdgeTable)
{
    struct Case {
        int32_t origin, output, source, coordinate;
        int ok;
        int32_t edge;
        const char* label;
    };
    // An edge is the origin plus coordinate * output / source, with halves going away from zero;
    // the fractions in the labels are distances before the origin is added. Column 319 is 1435.5,
    // so 1436, and 240 + 1436 = 1676. An odd source such as 3 has no whole half, which is why
    // thirds are tried on both sides of it. The int32 limit applies to the sum: 2147483640 + 5
    // still fits, 2147483647 + 5 does not.
    const Case cases[] = {
        {240, 1440, 320, 319, 1, 1676, "1435.5 goes up"},
        {0, 1440, 320, -1, 1, -5, "-4.5 goes away from zero"},
        {0, 1440, 320, 1, 1, 5, "4.5 goes away from zero"},
        {0, 1440, 320, 3, 1, 14, "13.5 goes up"},
        {0, 1440, 320, -3, 1, -14, "-13.5 goes down"},
        {240, 1440, 320, 0, 1, 240, "left edge"},
        {240, 1440, 320, 320, 1, 1680, "right edge"},
        {0, 1080, 200, 1, 1, 5, "5.4 goes down"},
        {0, 1080, 200, -1, 1, -5, "-5.4 goes up"},
        {0, 1080, 200, 3, 1, 16, "16.2"},
        {0, 1, 3, 2, 1, 1, "0.67 with an odd source"},
        {0, 1, 3, -2, 1, -1, "-0.67 with an odd source"},
        {0, 1, 3, 1, 1, 0, "0.33 with an odd source"},
        {-220, 1440, 320, 10, 1, -175, "negative origin"},
        {2147483640, 1440, 320, 1, 1, 2147483645, "near the top of int32"},
        {2147483647, 1440, 320, 1, 0, 0, "past the top of int32"},
        {-2147483647 - 1, 1440, 320, -1, 0, 0, "past the bottom of int32"},
        {0, 0, 320, 1, 0, 0, "no output extent"},
        {0, 1440, 0, 1, 0, 0, "no source extent"},
        {0, 1440, -320, 1, 0, 0, "negative source extent"},
    };
    for (const Case& c : cases) {
        int32_t edge = 12345;
        EXPECT_EQ(VekScene2dViewport_MapEdge(c.origin, c.output, c.source, c.coordinate, &edge), c.ok) << c.label;
        if (c.ok) {
            EXPECT_EQ(edge, c.edge) << c.label;
        } else {
            // Unlike the rectangle functions, a failed mapping leaves the caller's value
            // untouched, so the return value has to be checked.
            EXPECT_EQ(edge, 12345) << c.label;
        }
    }
    EXPECT_EQ(VekScene2dViewport_MapEdge(0, 1440, 320, 1, nullptr), 0);
}

// ---- Canvas ------------------------------------------------------------------------------

class Scene2dCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = NimbraDrawList_Create(64);
        ASSERT_NE(list, nullptr);
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dCanvas_Begin(&canvas, list, 1920, 1080);
    }
    void TearDown() override { NimbraDrawList_Destroy(list); }

    NimbraDrawListSprite sprite(float x, float y, float w, float h)
    {
        // Zeroing first gives the fields not set below, such as the top offset, a known value.
        NimbraDrawListSprite s;
        std::memset(&s, 0, sizeof(s));
        s.texture = VekScene2dTest_FakeTexture();
        s.dest[0] = x;
        s.dest[1] = y;
        s.dest[2] = w;
        s.dest[3] = h;
        s.uv[2] = 0.5f;
        s.uv[3] = 0.25f;
        s.tint[0] = s.tint[3] = 1.0f;
        s.blend = 1;
        s.filter = 1;
        // A scissor that is not empty, so the tests can tell whether the canvas replaces it or
        // lets it through.
        s.scissor = NimbraRect{1, 2, 3, 4};
        return s;
    }

    NimbraDrawList* list = nullptr;
    VekScene2dCanvas canvas;
};

TEST_F(Scene2dCanvas, BeginSetsDefaults)
{
    EXPECT_EQ(canvas.draw_list, list);
    EXPECT_EQ(canvas.source_width, 320);
    EXPECT_EQ(canvas.source_height, 200);
    EXPECT_EQ(canvas.source_aspect, 1);
    EXPECT_EQ(canvas.scissor.w, 0);
    EXPECT_EQ(canvas.scale_x, 1.0f);
    EXPECT_EQ(canvas.offset_y, 0.0f);
    EXPECT_EQ(canvas.clip_width, 1920);
    EXPECT_EQ(canvas.clip_height, 1080);

    VekScene2dCanvas_SetSourceAspect(&canvas, 640, 480, 0);
    EXPECT_EQ(canvas.source_width, 640);
    EXPECT_EQ(canvas.source_aspect, 0);
    // Both refused calls pass a pixel aspect of 1 and one bad extent. The aspect staying 0 shows
    // that a refused call changes nothing, not even its valid arguments.
    VekScene2dCanvas_SetSourceAspect(&canvas, 0, 480, 1);
    VekScene2dCanvas_SetSourceAspect(&canvas, 320, -1, 1);
    EXPECT_EQ(canvas.source_width, 640);
    EXPECT_EQ(canvas.source_height, 480);
    EXPECT_EQ(canvas.source_aspect, 0);
}

TEST_F(Scene2dCanvas, OutputTransformNeedsPositiveScalesAndClip)
{
    VekScene2dCanvas_SetOutputTransform(&canvas, 10, 20, 2, 3, 800, 600);
    const struct {
        float sx, sy;
        int32_t cw, ch;
    } refused[] = {{0, 3, 800, 600}, {2, 0, 800, 600}, {-1, 3, 800, 600}, {2, 3, 0, 600}, {2, 3, 800, -1}};
    for (const auto& r : refused) VekScene2dCanvas_SetOutputTransform(&canvas, 99, 99, r.sx, r.sy, r.cw, r.ch);
    EXPECT_EQ(canvas.offset_x, 10.0f);
    EXPECT_EQ(canvas.offset_y, 20.0f);
    EXPECT_EQ(canvas.scale_x, 2.0f);
    EXPECT_EQ(canvas.scale_y, 3.0f);
    EXPECT_EQ(canvas.clip_width, 800);
    EXPECT_EQ(canvas.clip_height, 600);
}

TEST_F(Scene2dCanvas, ScissorTransformTable)
{
    struct Case {
        NimbraRect in;
        float ox, oy, sx, sy;
        int32_t cw, ch;
        NimbraRect out;
        const char* label;
    };
    // The left and top edges are rounded down and the right and bottom up, so no partly covered
    // pixel is lost. In the fourth row left is 0.25 + 10 * 1.5 = 15.25, so 15, and right is 0.25 +
    // 40 * 1.5 = 60.25, so 61: a width of 46. Width 0 means no scissor, so an area wholly outside
    // the clip box needs a value of its own, -1; with 0 it would let everything draw. In the last
    // row the edge reaches 8000000000 and has to be clamped before it becomes an int32.
    const Case cases[] = {
        {{10, 10, 0, 5}, 0, 0, 1, 1, 1920, 1080, {0, 0, 0, 0}, "zero width is no scissor"},
        {{10, 10, 5, 0}, 0, 0, 1, 1, 1920, 1080, {0, 0, 0, 0}, "zero height is no scissor"},
        {{10, 20, 30, 40}, 0, 0, 1, 1, 1920, 1080, {10, 20, 30, 40}, "identity"},
        {{10, 20, 30, 40}, 0.25f, 0.5f, 1.5f, 2, 1920, 1080, {15, 40, 46, 81}, "floor left, ceiling right"},
        {{-5, -5, 10, 10}, 0, 0, 1, 1, 1920, 1080, {0, 0, 5, 5}, "clipped at 0"},
        {{1900, 1070, 50, 50}, 0, 0, 1, 1, 1920, 1080, {1900, 1070, 20, 10}, "clipped at the clip box"},
        {{2000, 10, 50, 50}, 0, 0, 1, 1, 1920, 1080, {0, 0, -1, 0}, "wholly right of the clip"},
        {{-60, 10, 50, 50}, 0, 0, 1, 1, 1920, 1080, {0, 0, -1, 0}, "wholly left"},
        {{0, 0, 2000000000, 2000000000}, 0, 0, 4, 4, 1920, 1080, {0, 0, 1920, 1080}, "far past int32"},
    };
    for (const Case& c : cases) {
        // Starts each row from a fresh canvas, so no transform carries over from the row before.
        VekScene2dCanvas_Begin(&canvas, list, 1920, 1080);
        VekScene2dCanvas_SetOutputTransform(&canvas, c.ox, c.oy, c.sx, c.sy, c.cw, c.ch);
        NimbraRect out = {7, 7, 7, 7};
        VekScene2dCanvas_TransformScissor(&out, &canvas, &c.in);
        EXPECT_EQ(out.x, c.out.x) << c.label;
        EXPECT_EQ(out.y, c.out.y) << c.label;
        EXPECT_EQ(out.w, c.out.w) << c.label;
        EXPECT_EQ(out.h, c.out.h) << c.label;
    }
    // Without a rect the canvas scissor is transformed.
    VekScene2dCanvas_Begin(&canvas, list, 1920, 1080);
    const NimbraRect s = {3, 4, 5, 6};
    VekScene2dCanvas_SetScissor(&canvas, &s);
    NimbraRect out;
    VekScene2dCanvas_TransformScissor(&out, &canvas, nullptr);
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.h, 6);
}

TEST_F(Scene2dCanvas, SpritesAreTransformedAndScissored)
{
    // Different scales for x and y expose a mix-up of the axes: x is 100 + 10 * 2 = 120 and y is
    // 50 + 20 * 3 = 110.
    VekScene2dCanvas_SetOutputTransform(&canvas, 100, 50, 2, 3, 1920, 1080);
    NimbraDrawListSprite s = sprite(10, 20, 30, 40);
    s.top_offset[0] = 1.5f;
    s.top_offset[1] = -2.0f;
    VekScene2dCanvas_AddSprite(&canvas, &s);
    const NimbraRect scissor = {0, 0, 50, 50};
    VekScene2dCanvas_SetScissor(&canvas, &scissor);
    VekScene2dCanvas_AddSprite(&canvas, &s);
    // Width or height 0: nothing.
    NimbraDrawListSprite empty = sprite(10, 20, 0, 40);
    VekScene2dCanvas_AddSprite(&canvas, &empty);
    empty = sprite(10, 20, 30, 0);
    VekScene2dCanvas_AddSprite(&canvas, &empty);
    // A scissor outside the clip box drops the sprite.
    const NimbraRect outside = {2000, 0, 10, 10};
    VekScene2dCanvas_SetScissor(&canvas, &outside);
    VekScene2dCanvas_AddSprite(&canvas, &s);

    const std::vector<NimbraDrawListRecord> records = VekScene2dTest_Records(list);
    ASSERT_EQ(records.size(), 2u);
    const NimbraDrawListSpriteInstance& a = records[0].payload.sprite;
    EXPECT_FLOAT_EQ(a.dest[0], 120.0f);
    EXPECT_FLOAT_EQ(a.dest[1], 110.0f);
    EXPECT_FLOAT_EQ(a.dest[2], 60.0f);
    EXPECT_FLOAT_EQ(a.dest[3], 120.0f);
    EXPECT_FLOAT_EQ(a.top_offset[0], 3.0f);
    // Both top offsets are scaled by the horizontal factor of 2: -2 becomes -4, not the -6 that
    // the vertical factor would give.
    EXPECT_FLOAT_EQ(a.top_offset[1], -4.0f);
    EXPECT_FLOAT_EQ(a.uv[2], 0.5f);
    EXPECT_FLOAT_EQ(a.uv[3], 0.25f);
    EXPECT_EQ(records[0].filter, 1);
    // The sprite's own scissor is replaced: none, then the transformed canvas scissor.
    EXPECT_EQ(records[0].scissor.w, 0);
    // The scissor goes through the same transform as the sprite: 50 units become 100 columns and
    // 150 rows, starting at the offset.
    EXPECT_EQ(records[1].scissor.x, 100);
    EXPECT_EQ(records[1].scissor.y, 50);
    EXPECT_EQ(records[1].scissor.w, 100);
    EXPECT_EQ(records[1].scissor.h, 150);
}

TEST_F(Scene2dCanvas, QuadCornersAreTransformed)
{
    VekScene2dCanvas_SetOutputTransform(&canvas, 10, 20, 2, 4, 1920, 1080);
    NimbraDrawListQuad4 q;
    std::memset(&q, 0, sizeof(q));
    q.texture = VekScene2dTest_FakeTexture();
    // Four distinct corners along a line. The first two components are positions and get
    // transformed: corner 3 at (30, 15) goes to (70, 80). The last two have to come through
    // unchanged.
    for (int i = 0; i < 4; ++i) {
        q.corners[i][0] = (float)(i * 10);
        q.corners[i][1] = (float)(i * 5);
        q.corners[i][2] = 0.25f * (float)i;
        q.corners[i][3] = 0.125f;
    }
    VekScene2dCanvas_AddQuad4(&canvas, &q);
    NimbraDrawListQuad4 untextured = q;
    // A quad without a texture is dropped, and so is the one under a scissor below the clip box,
    // which leaves a single record.
    untextured.texture = nullptr;
    VekScene2dCanvas_AddQuad4(&canvas, &untextured);
    const NimbraRect outside = {0, 5000, 10, 10};
    VekScene2dCanvas_SetScissor(&canvas, &outside);
    VekScene2dCanvas_AddQuad4(&canvas, &q);

    const std::vector<NimbraDrawListRecord> records = VekScene2dTest_Records(list);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].kind, NIMBRA_DRAW_QUAD);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(records[0].payload.quad.corners[i][0], 10.0f + 20.0f * (float)i);
        EXPECT_FLOAT_EQ(records[0].payload.quad.corners[i][1], 20.0f + 20.0f * (float)i);
        EXPECT_FLOAT_EQ(records[0].payload.quad.corners[i][2], 0.25f * (float)i);
        EXPECT_FLOAT_EQ(records[0].payload.quad.corners[i][3], 0.125f);
    }
}

// Fills draw with the scene's white texture, which needs the GPU.
class Scene2dCanvasFill : public Scene2dCanvas {
protected:
    // The GPU is started once for the whole suite. The outcome is kept in a flag and asserted in
    // each SetUp, so every test reports the reason when it is missing.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The white textures live on the device, so they have to be released before it is shut
        // down.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        Scene2dCanvas::SetUp();
    }
    void TearDown() override
    {
        Scene2dCanvas::TearDown();
        // Read after the list is destroyed, so validation messages raised by that step count too.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    static bool s_gpu;
};
bool Scene2dCanvasFill::s_gpu;

TEST_F(Scene2dCanvasFill, FillsAreTransformedClippedOrDropped)
{
    const float red[4] = {1, 0, 0, 1};
    VekScene2dCanvas_SetOutputTransform(&canvas, 100, 50, 2, 3, 1920, 1080);
    VekScene2dCanvas_AddFill(&canvas, 10, 20, 30, 40, red, 1);
    const NimbraRect scissor = {5, 5, 10, 10};
    VekScene2dCanvas_SetScissor(&canvas, &scissor);
    VekScene2dCanvas_AddFill(&canvas, 10, 20, 30, 40, red, 0);
    // The scissor is still a valid one here, so this fill can only be dropped for its zero width,
    // and the next only for its missing colour.
    VekScene2dCanvas_AddFill(&canvas, 10, 20, 0, 40, red, 1);
    VekScene2dCanvas_AddFill(&canvas, 10, 20, 30, 40, nullptr, 1);
    // Maps to columns -900 to -880, wholly left of the clip box, so the fill after it leaves no
    // record.
    const NimbraRect outside = {-500, 5, 10, 10};
    VekScene2dCanvas_SetScissor(&canvas, &outside);
    VekScene2dCanvas_AddFill(&canvas, 10, 20, 30, 40, red, 1);

    const std::vector<NimbraDrawListRecord> records = VekScene2dTest_Records(list);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[0], 120.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[1], 110.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[2], 60.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[3], 120.0f);
    EXPECT_EQ(records[0].scissor.w, 0);
    // The last argument of AddFill goes into the record as its blend mode: 1 for the first fill, 0
    // for the second.
    EXPECT_EQ(records[0].blend, 1);
    EXPECT_EQ(records[1].blend, 0);
    // 100 + 5 * 2 = 110 and 50 + 5 * 3 = 65. The 10 x 10 scissor becomes 20 x 30, and the fill's
    // own rectangle is not cut to it; the record carries both.
    EXPECT_EQ(records[1].scissor.x, 110);
    EXPECT_EQ(records[1].scissor.y, 65);
    EXPECT_EQ(records[1].scissor.w, 20);
    EXPECT_EQ(records[1].scissor.h, 30);
    EXPECT_FLOAT_EQ(records[1].payload.sprite.tint[0], 1.0f);
}

} // namespace

/*
 * Checks how an actor's view, its manifest entry and its image become a destination rectangle,
 * texture coordinates and colours, and then draw list records. Small builders give plain inputs,
 * and each test changes just the fields it is about. The first tests resolve a layout and compare
 * it with values worked out by hand; the later ones record through a canvas and read the list
 * back. Positions start in the 320 x 200 source picture, which fills the 1440 x 1080 middle of a
 * 1920 x 1080 output.
 */
#include "remaster/scene2d/vek_scene2d_actors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_manifest.h"
#include "scene/draw_list2d.h"

namespace {

// A visible view at (100, 50), 32 x 16, unscaled, with a frame rectangle that shows
// the whole picture.
VekScene2dActorView view_at(int16_t x, int16_t y, int16_t w, int16_t h)
{
    VekScene2dActorView v;
    std::memset(&v, 0, sizeof(v));
    // Five bytes without a terminator; the cleared struct supplies it.
    std::memcpy(v.name, "PILOT", 5);
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    // Scales are fixed point with 256 as 1.0, so 512 doubles and 128 halves.
    v.scale_x = v.scale_y = 256;
    // The previous state equals the current one, so interpolation changes nothing until a test
    // sets them apart.
    v.prev_x = x;
    v.prev_y = y;
    v.prev_scale_x = v.prev_scale_y = 256;
    v.flags = VEK_SCENE2D_ACTOR_VISIBLE;
    v.frame_x1 = 0;
    v.frame_y1 = 0;
    v.frame_x2 = 320;
    v.frame_y2 = 200;
    return v;
}

VekScene2dManifestActor actor(void)
{
    // Clearing leaves the actor shown, without a fade or expressions, so a test that sets nothing
    // more gets the default placement.
    VekScene2dManifestActor a;
    std::memset(&a, 0, sizeof(a));
    a.entry = -1;
    a.asset_kind = VEK_SCENE2D_ASSET_SPRITE;
    a.interpolate = VEK_SCENE2D_OFF;
    return a;
}

VekScene2dActorAsset texture(int32_t w, int32_t h)
{
    VekScene2dActorAsset t;
    std::memset(&t, 0, sizeof(t));
    t.texture = VekScene2dTest_FakeTexture();
    t.texture_width = w;
    t.texture_height = h;
    return t;
}

// With the default output the 4:3 picture is 1440 wide with 240 free on each side. A source x
// becomes 240 + x * 1440 / 320 = 240 + 4.5x, and a source y becomes 1080 / 200 = 5.4y. The
// expected values below are written with these factors.
bool layout(const VekScene2dActorView& v, const VekScene2dManifestActor& a, const VekScene2dActorAsset& t, int32_t cel,
            VekScene2dActorLayout* out, int32_t ow = 1920, int32_t oh = 1080)
{
    return VekScene2dActors_ResolveInSourceAspect(&v, &a, &t, ow, oh, 320, 200, 1, cel, out);
}

TEST(Scene2dActors, ScaledAboutTheCentre)
{
    VekScene2dActorView v = view_at(100, 50, 32, 16);
    v.scale_x = v.scale_y = 512;
    VekScene2dManifestActor a = actor();
    // The expressions see the classic rectangle in source units.
    std::strcpy(a.dst[0], "classic_x");
    std::strcpy(a.dst[1], "classic_y");
    std::strcpy(a.dst[2], "classic_w");
    std::strcpy(a.dst[3], "classic_h");
    VekScene2dActorLayout l;
    ASSERT_TRUE(layout(v, a, texture(4, 4), 0, &l));
    // The centre of the 32 x 16 rectangle at (100, 50) is (116, 58). Doubled to 64 x 32 about that
    // point, it starts at 116 - 32 = 84 and 58 - 16 = 42.
    EXPECT_FLOAT_EQ(l.dest[0], 84.0f);
    EXPECT_FLOAT_EQ(l.dest[1], 42.0f);
    EXPECT_FLOAT_EQ(l.dest[2], 64.0f);
    EXPECT_FLOAT_EQ(l.dest[3], 32.0f);

    // Without expressions the same rectangle in output pixels, the whole image.
    VekScene2dManifestActor plain = actor();
    ASSERT_TRUE(layout(v, plain, texture(4, 4), 0, &l));
    // An expression's result is taken as output pixels without conversion, which is why the values
    // above came back in source units. The default path converts the same rectangle: x = 240 + 378
    // = 618 and width 64 * 4.5 = 288.
    EXPECT_FLOAT_EQ(l.dest[0], 240.0f + 84.0f * 4.5f);
    EXPECT_FLOAT_EQ(l.dest[1], 42.0f * 5.4f);
    EXPECT_FLOAT_EQ(l.dest[2], 64.0f * 4.5f);
    EXPECT_FLOAT_EQ(l.dest[3], 32.0f * 5.4f);
    EXPECT_FLOAT_EQ(l.uv[0], 0.0f);
    EXPECT_FLOAT_EQ(l.uv[3], 1.0f);
    EXPECT_FLOAT_EQ(l.colour[0], 1.0f);
    EXPECT_EQ(l.blend, 1);
    EXPECT_STREQ(l.name, "PILOT");

    // A scale of 0 or less counts as 1.0.
    v.scale_x = 0;
    v.scale_y = -3;
    ASSERT_TRUE(layout(v, plain, texture(4, 4), 0, &l));
    // At scale 1.0 the width is 32 * 4.5 = 144 and the height 16 * 5.4 = 86.4.
    EXPECT_FLOAT_EQ(l.dest[2], 32.0f * 4.5f);
    EXPECT_FLOAT_EQ(l.dest[3], 16.0f * 5.4f);
}

TEST(Scene2dActors, InterpolationTable)
{
    VekScene2dManifestActor a = actor();
    a.interpolate = VEK_SCENE2D_ON;
    // Only x and width get expressions, so these two come back in source units and the table can
    // state them without the output's factors.
    std::strcpy(a.dst[0], "classic_x");
    std::strcpy(a.dst[2], "classic_w");
    struct Case {
        int16_t prev_x, x, prev_speed;
        float progress;
        uint32_t period;
        int32_t rate;
        int16_t prev_scale, scale;
        float want_x, want_w;
        const char* label;
    };
    // With a rate and a period, progress is held to 0..1 and cut down to whole steps: 50000
    // microseconds at 60 per second are 3 steps, so 0.5 is 1.5 steps, cut to 1, and x = 90 + 9 / 3
    // = 93. A move longer than the previous speed's size plus 1 is a jump and takes the current
    // position at once: at speed 2 a move of 3 is interpolated, one of 4 is not. Scale has no such
    // limit: halfway from 256 to 512 is 384, a width of 48, which about the centre 116 starts at
    // 92.
    const Case cases[] = {
        {90, 99, 9, 0.5f, 50000, 60, 256, 256, 93.0f, 32.0f, "three steps: 0.5 becomes 1/3"},
        {90, 99, 9, 0.5f, 50000, 0, 256, 256, 94.5f, 32.0f, "rate 0 keeps 0.5"},
        {90, 99, 9, 0.5f, 0, 60, 256, 256, 94.5f, 32.0f, "no period keeps 0.5"},
        {90, 99, 9, 0.99f, 50000, 60, 256, 256, 96.0f, 32.0f, "0.99 becomes 2/3"},
        {90, 99, 9, 1.5f, 50000, 60, 256, 256, 99.0f, 32.0f, "progress held at 1"},
        {90, 99, 9, -1.0f, 50000, 60, 256, 256, 90.0f, 32.0f, "progress held at 0"},
        {60, 100, 2, 0.5f, 50000, 0, 256, 256, 100.0f, 32.0f, "a move of 40 at speed 2 is a jump"},
        {97, 100, 2, 0.5f, 50000, 0, 256, 256, 98.5f, 32.0f, "speed + 1 still moves"},
        {96, 100, 2, 0.5f, 50000, 0, 256, 256, 100.0f, 32.0f, "speed + 2 jumps"},
        {103, 100, -2, 0.5f, 50000, 0, 256, 256, 101.5f, 32.0f, "the speed's sign does not matter"},
        {100, 100, 0, 0.5f, 50000, 0, 256, 512, 100.0f - 8.0f, 48.0f, "the scale always interpolates"},
        {100, 100, 0, 0.5f, 50000, 0, 0, 512, 100.0f - 8.0f, 48.0f, "a previous scale of 0 is 256"},
    };
    for (const Case& c : cases) {
        // A fresh view for each case keeps one case's previous values from reaching the next. The
        // manifest actor is shared, and of it only the rate changes.
        VekScene2dActorView v = view_at(c.x, 50, 32, 16);
        v.prev_x = c.prev_x;
        v.prev_speed_x = c.prev_speed;
        v.frame_progress = c.progress;
        v.frame_period_us = c.period;
        v.prev_scale_x = c.prev_scale;
        v.scale_x = c.scale;
        a.interp_rate = c.rate;
        VekScene2dActorLayout l;
        ASSERT_TRUE(layout(v, a, texture(4, 4), 0, &l)) << c.label;
        EXPECT_FLOAT_EQ(l.dest[0], c.want_x) << c.label;
        EXPECT_FLOAT_EQ(l.dest[2], c.want_w) << c.label;
    }
    // Without interpolation the current values stand.
    a.interpolate = VEK_SCENE2D_OFF;
    VekScene2dActorView v = view_at(99, 50, 32, 16);
    v.prev_x = 90;
    v.prev_speed_x = 9;
    v.frame_progress = 0.5f;
    // If this were interpolated at 0.5, the scale would be 192 and the width 24, so a width of 32
    // proves that the previous scale is ignored.
    v.prev_scale_x = 128;
    VekScene2dActorLayout l;
    ASSERT_TRUE(layout(v, a, texture(4, 4), 0, &l));
    EXPECT_FLOAT_EQ(l.dest[0], 99.0f);
    EXPECT_FLOAT_EQ(l.dest[2], 32.0f);
}

TEST(Scene2dActors, FadeAndOneColour)
{
    VekScene2dManifestActor a = actor();
    a.fade = true;
    a.fade_from_cel = 10;
    a.fade_to_cel = 20;
    a.fade_colour[0] = 255;
    a.fade_colour[1] = 51;
    a.fade_colour[2] = 0;
    const VekScene2dActorView v = view_at(10, 10, 8, 8);
    struct Case {
        int32_t cel;
        float m;
    };
    for (const Case& c : {Case{5, 0.0f}, Case{10, 0.0f}, Case{15, 0.5f}, Case{18, 0.8f}, Case{20, 1.0f}, Case{25, 1.0f}}) {
        VekScene2dActorLayout l;
        ASSERT_TRUE(layout(v, a, texture(4, 4), c.cel, &l));
        // The fade amount is (cel - 10) / 10 held to 0..1, so cel 18 gives 0.8. The image is
        // multiplied by what remains and the fade colour is added by that amount.
        EXPECT_FLOAT_EQ(l.colour[0], 1.0f - c.m) << c.cel;
        EXPECT_FLOAT_EQ(l.colour[2], 1.0f - c.m) << c.cel;
        // Alpha is multiplied by 1 and gets nothing added, so the image keeps its outline
        // throughout the fade.
        EXPECT_FLOAT_EQ(l.colour[3], 1.0f) << c.cel;
        EXPECT_FLOAT_EQ(l.add[0], c.m) << c.cel;
        // Fade bytes are divided by 255 with no colour space conversion: 51 / 255 = 0.2.
        EXPECT_FLOAT_EQ(l.add[1], 0.2f * c.m) << c.cel;
        EXPECT_FLOAT_EQ(l.add[2], 0.0f) << c.cel;
        EXPECT_FLOAT_EQ(l.add[3], 0.0f) << c.cel;
    }
    // A fade running backwards does nothing.
    a.fade_from_cel = 20;
    a.fade_to_cel = 10;
    VekScene2dActorLayout l;
    ASSERT_TRUE(layout(v, a, texture(4, 4), 30, &l));
    EXPECT_FLOAT_EQ(l.colour[0], 1.0f);
    // The one-colour look wins over a fade.
    a.fade_from_cel = 10;
    a.fade_to_cel = 20;
    VekScene2dActorView one = v;
    one.flags |= VEK_SCENE2D_ACTOR_ONE_COLOUR;
    one.remap_colour[0] = 0.25f;
    one.remap_colour[1] = 0.5f;
    one.remap_colour[2] = 0.75f;
    ASSERT_TRUE(layout(one, a, texture(4, 4), 15, &l));
    // The image's own colour is multiplied away and the remap colour added whole, leaving just the
    // image's alpha as a shape. The fade at cel 15 would have left 0.5 here.
    EXPECT_EQ(l.colour[0], 0.0f);
    EXPECT_EQ(l.colour[1], 0.0f);
    EXPECT_EQ(l.colour[3], 1.0f);
    EXPECT_EQ(l.add[0], 0.25f);
    EXPECT_EQ(l.add[2], 0.75f);
    EXPECT_EQ(l.add[3], 0.0f);
}

TEST(Scene2dActors, AtlasCellsScaleToTheTexture)
{
    VekScene2dManifestActor a = actor();
    a.asset_kind = VEK_SCENE2D_ASSET_ATLAS;
    std::strcpy(a.dst[2], "sprite_w");
    std::strcpy(a.dst[3], "sprite_h");
    VekScene2dActorAsset t = texture(2048, 2048);
    t.atlas = true;
    t.atlas_page_width = 1024;
    t.atlas_page_height = 1024;
    const float cell[4] = {10, 20, 30, 40};
    std::memcpy(t.cell, cell, sizeof(cell));
    VekScene2dActorLayout l;
    ASSERT_TRUE(layout(view_at(0, 0, 10, 10), a, t, 0, &l));
    // The cell is x, y, width and height on a 1024 page while the texture is 2048, so each value
    // doubles: 30 x 40 becomes 60 x 80. The sprite size that expressions see is the doubled one.
    EXPECT_FLOAT_EQ(l.dest[2], 60.0f);
    EXPECT_FLOAT_EQ(l.dest[3], 80.0f);
    // Texture coordinates are edges, not a size: left 10 * 2 = 20, right (10 + 30) * 2 = 80, top
    // 20 * 2 = 40 and bottom (20 + 40) * 2 = 120, each over 2048.
    EXPECT_FLOAT_EQ(l.uv[0], 20.0f / 2048.0f);
    EXPECT_FLOAT_EQ(l.uv[1], 40.0f / 2048.0f);
    EXPECT_FLOAT_EQ(l.uv[2], 80.0f / 2048.0f);
    EXPECT_FLOAT_EQ(l.uv[3], 120.0f / 2048.0f);
    // A page of the texture's size, or of unknown size, takes the cell as it is.
    t.atlas_page_width = 2048;
    t.atlas_page_height = 2048;
    ASSERT_TRUE(layout(view_at(0, 0, 10, 10), a, t, 0, &l));
    EXPECT_FLOAT_EQ(l.dest[2], 30.0f);
    // Only the page's width is unknown here. Its height still equals the texture's, so the cell
    // stays unscaled in both directions.
    t.atlas_page_width = 0;
    ASSERT_TRUE(layout(view_at(0, 0, 10, 10), a, t, 0, &l));
    EXPECT_FLOAT_EQ(l.uv[0], 10.0f / 2048.0f);
    EXPECT_FLOAT_EQ(l.dest[3], 40.0f);
}

TEST(Scene2dActors, ExtendFitTakesTheImageSizeAtItsAnchor)
{
    VekScene2dManifestActor a = actor();
    a.fit = VEK_SCENE2D_FIT_EXTEND;
    // 64 x 54 texels in the 2880 x 2160 canvas are 32 x 27 pixels at 1080 rows.
    const VekScene2dActorView v = view_at(100, 50, 20, 10);
    // The classic rectangle in output pixels is 90 x 54 at (690, 270). The 32 x 27 image leaves 58
    // free across and 27 down.
    const float cx = 240.0f + 100.0f * 4.5f, cy = 50.0f * 5.4f, cw = 90.0f, ch = 54.0f;
    struct Case {
        int32_t anchor;
        float x, y;
    };
    // The anchor shares out that free space: none of it before the image at left or top, half (29
    // and 13.5) at the centre, all of it at right or bottom.
    const Case cases[] = {
        {VEK_SCENE2D_ANCHOR_CENTER, cx + 29.0f, cy + 13.5f},
        {VEK_SCENE2D_ANCHOR_TOP_LEFT, cx, cy},
        {VEK_SCENE2D_ANCHOR_TOP_RIGHT, cx + 58.0f, cy},
        {VEK_SCENE2D_ANCHOR_CENTER_LEFT, cx, cy + 13.5f},
        {VEK_SCENE2D_ANCHOR_BOTTOM_CENTER, cx + 29.0f, cy + 27.0f},
        {VEK_SCENE2D_ANCHOR_BOTTOM_RIGHT, cx + 58.0f, cy + 27.0f},
    };
    for (const Case& c : cases) {
        a.anchor = c.anchor;
        VekScene2dActorLayout l;
        ASSERT_TRUE(layout(v, a, texture(64, 54), 0, &l));
        EXPECT_FLOAT_EQ(l.dest[0], c.x) << c.anchor;
        EXPECT_FLOAT_EQ(l.dest[1], c.y) << c.anchor;
        EXPECT_FLOAT_EQ(l.dest[2], cw - 58.0f) << c.anchor;
        EXPECT_FLOAT_EQ(l.dest[3], ch - 27.0f) << c.anchor;
    }
    // The actor's scale scales the image; an expression still has the last word.
    VekScene2dActorView big = v;
    // Scale 2.0 turns the 32 x 27 image into 64 x 54.
    big.scale_x = big.scale_y = 512;
    a.anchor = VEK_SCENE2D_ANCHOR_TOP_LEFT;
    // Only the top is replaced; the size still comes from the fit, which shows that each
    // expression overrides its own value alone.
    std::strcpy(a.dst[1], "7");
    VekScene2dActorLayout l;
    ASSERT_TRUE(layout(big, a, texture(64, 54), 0, &l));
    EXPECT_FLOAT_EQ(l.dest[2], 64.0f);
    EXPECT_FLOAT_EQ(l.dest[3], 54.0f);
    EXPECT_FLOAT_EQ(l.dest[1], 7.0f);
}

TEST(Scene2dActors, DefaultFitClipsToTheFrameRectangle)
{
    VekScene2dManifestActor a = actor();
    VekScene2dActorView v = view_at(100, 50, 40, 20);
    v.frame_x1 = 110;  // a quarter cut on the left
    v.frame_y2 = 60;   // half cut at the bottom
    VekScene2dActorLayout l;
    ASSERT_TRUE(layout(v, a, texture(8, 8), 0, &l));
    EXPECT_FLOAT_EQ(l.dest[0], 240.0f + 110.0f * 4.5f);
    EXPECT_FLOAT_EQ(l.dest[2], 30.0f * 4.5f);
    EXPECT_FLOAT_EQ(l.dest[3], 10.0f * 5.4f);
    // The image spans 100 to 140 and the frame starts at 110, so 10 of 40 columns go and the left
    // edge moves to 0.25. Cutting the coordinates in step with the rectangle keeps the remaining
    // part from being squeezed.
    EXPECT_FLOAT_EQ(l.uv[0], 0.25f);
    EXPECT_FLOAT_EQ(l.uv[2], 1.0f);
    EXPECT_FLOAT_EQ(l.uv[1], 0.0f);
    EXPECT_FLOAT_EQ(l.uv[3], 0.5f);
    // Clipped away, nothing; the same with the frame's edge exactly on the image's.
    v.frame_x1 = 140;
    EXPECT_FALSE(layout(v, a, texture(8, 8), 0, &l));
    // The image ends at 140, so one source column is left, and that is enough to draw.
    v.frame_x1 = 139;
    EXPECT_TRUE(layout(v, a, texture(8, 8), 0, &l));
    // A hidden actor or an empty texture draws nothing.
    a.hidden = true;
    EXPECT_FALSE(layout(view_at(0, 0, 4, 4), a, texture(8, 8), 0, &l));
    a.hidden = false;
    EXPECT_FALSE(layout(view_at(0, 0, 4, 4), a, texture(0, 8), 0, &l));
    // An output without width also yields nothing.
    EXPECT_FALSE(layout(view_at(0, 0, 4, 4), a, texture(8, 8), 0, &l, 0, 1080));
}

// Gives each test a started list with a canvas recording into it. A test may start the list again
// to drop earlier records and go on with the same canvas.
class Scene2dActorsRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = NimbraDrawList_Create(128);
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dCanvas_Begin(&canvas, list, 1920, 1080);
    }
    void TearDown() override { NimbraDrawList_Destroy(list); }
    NimbraDrawList* list = nullptr;
    VekScene2dCanvas canvas;
};

TEST_F(Scene2dActorsRecord, TilesCoverTheDestinationFromANonNegativeOffset)
{
    VekScene2dManifestActor a = actor();
    std::strcpy(a.dst[0], "100.5");
    std::strcpy(a.dst[1], "50");
    std::strcpy(a.dst[2], "100");
    std::strcpy(a.dst[3], "20");
    std::strcpy(a.tile[2], "30");
    const VekScene2dActorView v = view_at(0, 0, 8, 8);
    const VekScene2dActorAsset square = texture(4, 4), tall = texture(4, 8);
    // All three offsets are 10 modulo the tile width of 30, so they must give the same tiles. The
    // first starts at 100.5 - 10 = 90.5, never right of the destination, which would leave a gap
    // there. Starts at 90.5, 120.5, 150.5 and 180.5 cover it up to 200.5.
    for (const char* offset : {"10", "-20", "70"}) {
        std::strcpy(a.tile[0], offset);
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dActors_Record(&canvas, &v, &a, &square, 0);
        const std::vector<NimbraDrawListRecord> out = VekScene2dTest_Records(list);
        ASSERT_EQ(out.size(), 4u) << offset;
        const float xs[4] = {90.5f, 120.5f, 150.5f, 180.5f};
        for (int c = 0; c < 4; ++c) {
            const NimbraDrawListSpriteInstance& s = out[c].payload.sprite;
            EXPECT_FLOAT_EQ(s.dest[0], xs[c]) << offset;
            EXPECT_FLOAT_EQ(s.dest[2], 30.0f) << offset;
            EXPECT_FLOAT_EQ(s.dest[1], 50.0f) << offset;
            EXPECT_FLOAT_EQ(s.dest[3], 20.0f) << offset;
            // Edge tiles keep the whole image and its full width. The scissor, in whole pixels,
            // cuts off what sticks out of the destination on either side.
            EXPECT_FLOAT_EQ(s.uv[2], 1.0f) << offset;
            EXPECT_EQ(out[c].scissor.x, 100) << offset;
            EXPECT_EQ(out[c].scissor.y, 50) << offset;
            EXPECT_EQ(out[c].scissor.w, 100) << offset;
            EXPECT_EQ(out[c].scissor.h, 20) << offset;
        }
    }
    // Rows in y with the sprite's own height when no tile height is given.
    std::strcpy(a.tile[0], "");
    std::strcpy(a.tile[2], "");
    // Rows start at 50 - 2 = 48 and step by the texture's height of 8: 48, 56 and 64. The next, at
    // 72, would lie below the destination's end at 70.
    std::strcpy(a.tile[1], "2");
    NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
    VekScene2dActors_Record(&canvas, &v, &a, &tall, 0);
    const std::vector<NimbraDrawListRecord> rows = VekScene2dTest_Records(list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FLOAT_EQ(rows[0].payload.sprite.dest[1], 48.0f);
    EXPECT_FLOAT_EQ(rows[2].payload.sprite.dest[1], 64.0f);
    EXPECT_FLOAT_EQ(rows[2].payload.sprite.dest[3], 8.0f);
    // Nothing repeats across here, so each row takes the destination's x and full width.
    EXPECT_FLOAT_EQ(rows[2].payload.sprite.dest[0], 100.5f);
    EXPECT_FLOAT_EQ(rows[2].payload.sprite.dest[2], 100.0f);
    // The scissor ends with the actor.
    EXPECT_EQ(canvas.scissor.w, 0);
}

TEST_F(Scene2dActorsRecord, FlipsSwapTheTextureCoordinates)
{
    VekScene2dManifestActor a = actor();
    a.linear_filter = true;
    const struct {
        uint16_t flags;
        float uv[4];
    } cases[] = {
        {0, {0, 0, 1, 1}},
        {VEK_SCENE2D_ACTOR_FLIP_X, {1, 0, 0, 1}},
        {VEK_SCENE2D_ACTOR_FLIP_Y, {0, 1, 1, 0}},
        {VEK_SCENE2D_ACTOR_FLIP_X | VEK_SCENE2D_ACTOR_FLIP_Y, {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        VekScene2dActorView v = view_at(10, 10, 8, 8);
        // Added to the flags rather than assigned, so the actor stays visible.
        v.flags |= c.flags;
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dActorAsset t = texture(4, 4);
        VekScene2dActors_Record(&canvas, &v, &a, &t, 0);
        const std::vector<NimbraDrawListRecord> out = VekScene2dTest_Records(list);
        ASSERT_EQ(out.size(), 1u);
        // A flip across exchanges left and right, a flip down exchanges top and bottom, and with
        // both the image is turned by half a circle.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[0].payload.sprite.uv[i], c.uv[i]) << c.flags << " " << i;
        EXPECT_EQ(out[0].filter, 1);
        EXPECT_EQ(out[0].blend, 1);
        // A sprite that is not tiled carries no scissor, which a width of 0 stands for.
        EXPECT_EQ(out[0].scissor.w, 0);
    }
}

} // namespace

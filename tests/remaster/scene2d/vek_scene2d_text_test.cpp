/*
 * Checks the draw list records that text produces, against positions, colours and scissors worked
 * out by hand for a 1920 x 1080 output. The first fixture needs no GPU: it lays out a small
 * made-up font with the classic layout, and its helpers restart the list, record a batch of texts
 * and hand back the resulting records. The second fixture starts the GPU and a text renderer and
 * follows fonts through their slots: loaded at once, or left pending, decoded, uploaded and then
 * shown as loaded in the composed table. There the open command buffer has to be submitted and
 * finished before the renderer is shut down.
 */
#include "remaster/scene2d/vek_scene2d_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/support/gpu_env.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/support/scene2d_gpu_test.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// 'A' and 'B' with distinct rectangles, a space that only advances, and 'M' and 'N'
// with the advances of the measuring example.
const std::vector<VekScene2dTestGlyph> kGlyphs = {
    {'A', 10, 20, 16, 24, 18}, {'B', 30, 20, 20, 24, 22}, {' ', 0, 0, 0, 0, 9},
    {'M', 60, 0, 10, 10, 72},  {'N', 80, 0, 10, 10, 81},
};

// The sRGB transfer function from an encoded byte to linear light. Working in double and narrowing
// to float only at the end keeps the result close enough for EXPECT_FLOAT_EQ, which allows a few
// units in the last place.
double linear(uint32_t byte)
{
    const double c = byte / 255.0;
    // Dark values take the straight segment, the rest the power curve: byte 10 is 0.0392 and is
    // divided by 12.92, byte 11 is 0.0431 and goes through the exponent.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The palette entry's red channel as the renderer converts it.
float red_of(const std::vector<uint32_t>& palette, int index) { return (float)linear((palette[index] >> 16) & 0xFF); }

// Runs the layout and recording functions on the CPU alone. The font's texture is a fake handle
// that the tests compare but do not draw with, so no device has to be started.
class Scene2dTextLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekScene2dTest_MakeFont(&font, kGlyphs, 40);
        // Only slot 0 is filled. The other slots stay zeroed by their initialiser and so count as
        // not loaded, which is what makes the fallback to slot 0 testable.
        fonts[0] = font.font;
        list = NimbraDrawList_Create(256);
        // A fatal failure here skips the test body, but gtest still calls TearDown, so the list
        // pointer has to start as null rather than uninitialised.
        ASSERT_NE(list, nullptr);
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dCanvas_Begin(&canvas, list, 1920, 1080);
        // A null space selects the classic 320 x 200 one, from which the factors 4.5 and 5.4 used
        // throughout these tests follow.
        VekScene2dText_LayoutInit(&layout, 1920, 1080, nullptr);
        palette = VekScene2dTest_Palette();
    }
    void TearDown() override { NimbraDrawList_Destroy(list); }

    // Records through the game string path, which understands 254 colour escapes and the brackets.
    // Restarting the list first means the returned records belong to this call alone. The canvas
    // is not restarted, so an output transform that a test sets beforehand stays in force.
    std::vector<NimbraDrawListRecord> festring(const std::vector<VekSnapshotUiText>& records)
    {
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dText_RecordFestringUiText(&canvas, &layout, fonts, VEK_SCENE2D_FONT_SLOTS, records.data(),
                                            (int32_t)records.size(), palette.data());
        return VekScene2dTest_Records(list);
    }
    // The same steps through the UI text path, where bytes 1 and 2 switch between the normal and
    // the bold colour.
    std::vector<NimbraDrawListRecord> ui(const std::vector<VekSnapshotUiText>& records)
    {
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dText_RecordUiText(&canvas, &layout, fonts, VEK_SCENE2D_FONT_SLOTS, records.data(),
                                    (int32_t)records.size(), palette.data());
        return VekScene2dTest_Records(list);
    }

    VekScene2dTestFont font;
    // Indexed by slot number, not by the font id of a record: style and font id together choose
    // the slot.
    VekScene2dFont fonts[VEK_SCENE2D_FONT_SLOTS] = {};
    NimbraDrawList* list = nullptr;
    VekScene2dCanvas canvas;
    VekScene2dTextLayout layout;
    std::vector<uint32_t> palette;
};

// The 4:3 picture is 1080 * 4 / 3 = 1440 wide and centred, which leaves 240 on the left. One
// source column is 1440 / 320 = 4.5 pixels and one source row 1080 / 200 = 5.4.
TEST_F(Scene2dTextLayout, ClassicLayoutAt1080)
{
    EXPECT_EQ(layout.content_x, 240);
    EXPECT_EQ(layout.content_width, 1440);
    EXPECT_FLOAT_EQ(layout.position_scale_x, 4.5f);
    EXPECT_FLOAT_EQ(layout.position_scale_y, 5.4f);
    // Glyph scale is pixels per source unit over font texels per source unit: 4.5 / 9 across and
    // 5.4 / 10.8 down. Both give 0.5, so glyphs keep their shape although the source pixels are
    // not square.
    EXPECT_FLOAT_EQ(layout.glyph_scale_x, 0.5f);
    EXPECT_FLOAT_EQ(layout.glyph_scale_y, 0.5f);
    EXPECT_FLOAT_EQ(layout.letter_spacing, 4.5f);
    // Shadow offsets are whole pixels: 4.5 rounds up to 5 and 5.4 rounds down to 5. They are
    // compared exactly because nothing fractional may remain.
    EXPECT_EQ(layout.shadow_x, 5.0f);
    EXPECT_EQ(layout.shadow_y, 5.0f);
    EXPECT_EQ(layout.origin_x, 240.0f);
    EXPECT_EQ(layout.origin_y, 0.0f);
}

TEST_F(Scene2dTextLayout, LayoutTable)
{
    // The fields are source width and height, texels per source unit across and down, letter
    // spacing in source units, and a flag that spreads the text over the full output instead of
    // the 4:3 rectangle.
    const VekScene2dTextSpace vga640 = {640, 480, 4.5f, 4.5f, 1.0f, 0};
    const VekScene2dTextSpace full = {320, 200, 9.0f, 10.8f, 1.0f, 1};
    // A zero source width would be a division by zero in the horizontal scale. The layout answers
    // with a horizontal scale of 0 while the vertical shadow is still worked out, 5.4 to 5.
    const VekScene2dTextSpace no_source = {0, 200, 9.0f, 10.8f, 1.0f, 0};
    struct Case {
        int32_t w, h;
        const VekScene2dTextSpace* space;
        int32_t cx, cw;
        float px, gx, spacing, sx, sy;
        const char* label;
    };
    // In the 1600 x 900 row the content is 1200 wide, so a column is 1200 / 320 = 3.75 pixels and
    // the shadow goes to 4; a row is 900 / 200 = 4.5 pixels and goes to 5. In the 640 x 480 row
    // both scales are 2.25, so the shadow is 2 each way. The narrow target keeps its full 1440
    // width and starts at (1000 - 1440) / 2 = -220, off the left edge.
    const Case cases[] = {
        {1000, 1080, nullptr, -220, 1440, 4.5f, 0.5f, 4.5f, 5, 5, "narrow target"},
        {1600, 900, nullptr, 200, 1200, 3.75f, 3.75f / 9.0f, 3.75f, 4, 5, "4.5 rows per unit: shadow halves up"},
        {1920, 1080, &vga640, 240, 1440, 2.25f, 0.5f, 2.25f, 2, 2, "a 640x480 space"},
        {1920, 1080, &full, 0, 1920, 6.0f, 6.0f / 9.0f, 6.0f, 6, 5, "full frame"},
        {1920, 1080, &no_source, 0, 1920, 0.0f, 0.0f, 0.0f, 0, 5, "no source width: whole output, no scale"},
        {0, 1080, nullptr, 0, 0, 0, 0, 0, 0, 0, "no output"},
    };
    for (const Case& c : cases) {
        // Left uninitialised on purpose of the check: the case without an output expects zeros, so
        // the initialiser has to write the fields even when there is nothing to lay out.
        VekScene2dTextLayout l;
        VekScene2dText_LayoutInit(&l, c.w, c.h, c.space);
        EXPECT_EQ(l.content_x, c.cx) << c.label;
        EXPECT_EQ(l.content_width, c.cw) << c.label;
        EXPECT_FLOAT_EQ(l.position_scale_x, c.px) << c.label;
        EXPECT_FLOAT_EQ(l.glyph_scale_x, c.gx) << c.label;
        EXPECT_FLOAT_EQ(l.letter_spacing, c.spacing) << c.label;
        EXPECT_EQ(l.shadow_x, c.sx) << c.label;
        EXPECT_EQ(l.shadow_y, c.sy) << c.label;
    }
}

TEST_F(Scene2dTextLayout, UiTextPlacesGlyphsOnWholeRows)
{
    // Column 10 lands at 240 + 10 * 4.5 = 285 and row 100 at 100 * 5.4 = 540. The 16 x 24 texel
    // glyph is halved to 8 x 12 pixels.
    VekSnapshotUiText r = VekScene2dTest_Text("AB", 10, 100, 5);
    const std::vector<NimbraDrawListRecord> out = ui({r});
    ASSERT_EQ(out.size(), 2u);
    const NimbraDrawListSpriteInstance& a = out[0].payload.sprite;
    EXPECT_FLOAT_EQ(a.dest[0], 285.0f);
    EXPECT_FLOAT_EQ(a.dest[1], 540.0f);
    EXPECT_FLOAT_EQ(a.dest[2], 8.0f);
    EXPECT_FLOAT_EQ(a.dest[3], 12.0f);
    // Texture coordinates are the glyph's rectangle over the 256 x 128 page, given as two corners:
    // the right edge is 10 + 16 = 26 and the bottom edge 20 + 24 = 44.
    EXPECT_FLOAT_EQ(a.uv[0], 10.0f / 256.0f);
    EXPECT_FLOAT_EQ(a.uv[1], 20.0f / 128.0f);
    EXPECT_FLOAT_EQ(a.uv[2], 26.0f / 256.0f);
    EXPECT_FLOAT_EQ(a.uv[3], 44.0f / 128.0f);
    EXPECT_FLOAT_EQ(a.tint[0], red_of(palette, 5));
    EXPECT_FLOAT_EQ(a.tint[3], 1.0f);
    EXPECT_EQ(out[0].blend, 1);
    EXPECT_EQ(out[0].filter, 1);
    // The pen moves by the advance times the glyph scale plus the letter spacing.
    EXPECT_FLOAT_EQ(out[1].payload.sprite.dest[0], 285.0f + 9.0f + 4.5f);

    // Rows are whole pixels: 5.4 -> 5, 16.2 -> 16; columns are not.
    struct Case {
        int16_t x, y;
        float px, py;
    };
    // The third case goes left of and above the picture: -1 gives 240 - 4.5 = 235.5 across and
    // -5.4, hence -5, down. Negative positions are neither clamped nor dropped.
    for (const Case& c : {Case{1, 1, 244.5f, 5.0f}, Case{0, 3, 240.0f, 16.0f}, Case{-1, -1, 235.5f, -5.0f}}) {
        const std::vector<NimbraDrawListRecord> o = ui({VekScene2dTest_Text("A", c.x, c.y, 5)});
        ASSERT_EQ(o.size(), 1u);
        EXPECT_FLOAT_EQ(o[0].payload.sprite.dest[0], c.px) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(o[0].payload.sprite.dest[1], c.py) << c.x << "," << c.y;
    }
}

TEST_F(Scene2dTextLayout, UiTextColourSwitchesShadowAndEmptyGlyphs)
{
    // The literal is split after its hex escapes because C++ takes as many hex digits as follow:
    // written in one piece, \x02B would be the single byte 0x2B. The pieces give A, 2, B, 1, A,
    // space, 0xC8, A.
    VekSnapshotUiText r = VekScene2dTest_Text("A\x02" "B\x01" "A \xC8" "A", 0, 0, 5);
    r.bold_colour = 9;
    r.shadow_colour = 20;
    const std::vector<NimbraDrawListRecord> plain = ui({r});
    // Eight bytes give four sprites: the two colour bytes, the space and the byte outside the font
    // leave no record.
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_FLOAT_EQ(plain[0].payload.sprite.tint[0], red_of(palette, 5));
    EXPECT_FLOAT_EQ(plain[1].payload.sprite.tint[0], red_of(palette, 9));
    EXPECT_FLOAT_EQ(plain[2].payload.sprite.tint[0], red_of(palette, 5));
    // A space advances by its advance alone, no letter spacing; a byte outside the
    // font does not advance.
    const float third = plain[2].payload.sprite.dest[0];
    // From the third glyph the pen moves 18 * 0.5 = 9 for the A, 4.5 for its letter spacing and 9
    // * 0.5 = 4.5 for the space, 18 pixels in all.
    EXPECT_FLOAT_EQ(plain[3].payload.sprite.dest[0], third + 9.0f + 4.5f + 4.5f);

    r.shadow = 1;
    const std::vector<NimbraDrawListRecord> shadowed = ui({r});
    // Each of the four glyphs now makes three records: a copy moved right, a copy moved down, then
    // the glyph itself. In a list drawn in order, putting the glyph last keeps its own shadow from
    // covering it.
    ASSERT_EQ(shadowed.size(), 12u);
    const NimbraDrawListSpriteInstance& right = shadowed[0].payload.sprite;
    const NimbraDrawListSpriteInstance& down = shadowed[1].payload.sprite;
    const NimbraDrawListSpriteInstance& glyph = shadowed[2].payload.sprite;
    EXPECT_FLOAT_EQ(right.dest[0], glyph.dest[0] + 5.0f);
    EXPECT_FLOAT_EQ(right.dest[1], glyph.dest[1]);
    EXPECT_FLOAT_EQ(down.dest[0], glyph.dest[0]);
    EXPECT_FLOAT_EQ(down.dest[1], glyph.dest[1] + 5.0f);
    EXPECT_FLOAT_EQ(right.tint[0], red_of(palette, 20));
    EXPECT_FLOAT_EQ(down.tint[0], red_of(palette, 20));
    EXPECT_FLOAT_EQ(glyph.tint[0], red_of(palette, 5));
    // Index 5 is the third record of the second glyph, so the bold colour reaches the glyph while
    // the shadow copies use the shadow colour.
    EXPECT_FLOAT_EQ(shadowed[5].payload.sprite.tint[0], red_of(palette, 9));
}

TEST_F(Scene2dTextLayout, ClipBecomesMappedScissor)
{
    // The clip edges are mapped one by one and the size is their difference, so neighbouring clips
    // share an edge. Left is 240 + 4.5 = 244.5, rounded to 245; top is 5.4, rounded to 5; right is
    // 240 + 160 * 4.5 = 960 and bottom is 100 * 5.4 = 540.
    VekSnapshotUiText clipped = VekScene2dTest_Text("A", 10, 10, 5);
    clipped.clip_left = 1;
    clipped.clip_top = 1;
    clipped.clip_right = 160;
    clipped.clip_bottom = 100;
    VekSnapshotUiText empty_clip = VekScene2dTest_Text("A", 10, 10, 5);
    // Left equals right, so this clip encloses no column although it has height. The glyph must
    // still be recorded, with a scissor width of 0, which a draw list record uses for no scissor.
    empty_clip.clip_left = 50;
    empty_clip.clip_right = 50;
    empty_clip.clip_bottom = 100;
    const std::vector<NimbraDrawListRecord> out = ui({clipped, empty_clip});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].scissor.x, 245);
    EXPECT_EQ(out[0].scissor.y, 5);
    EXPECT_EQ(out[0].scissor.w, 960 - 245);
    EXPECT_EQ(out[0].scissor.h, 540 - 5);
    // For text an empty clip means no clip.
    EXPECT_EQ(out[1].scissor.w, 0);

    NimbraRect rect;
    // A clip over the whole source picture is a real scissor, not the absence of one: it covers
    // the 4:3 rectangle and keeps text out of the side bars.
    EXPECT_TRUE(VekScene2dText_ScissorFromClip(&layout, 0, 0, 320, 200, &rect));
    EXPECT_EQ(rect.x, 240);
    EXPECT_EQ(rect.w, 1440);
    EXPECT_EQ(rect.h, 1080);
}

TEST_F(Scene2dTextLayout, FontSlotTable)
{
    // Every slot but 3 is loaded, so a result of 0 for font id 3 can only come from the fallback.
    for (int i = 0; i < VEK_SCENE2D_FONT_SLOTS; ++i) fonts[i] = font.font;
    fonts[3].loaded = 0;
    struct Case {
        uint8_t style, font_id;
        int32_t slot;
    };
    // Style 1 takes slot 4 whatever the font id. Style 2 takes slot 6 for font id 4 and slot 5 for
    // the other ids here. The remaining styles use the font id as the slot, as 3/6 shows. An id
    // past the last slot, such as 7 or 255, or a slot that is not loaded gives slot 0.
    const Case cases[] = {
        {1, 0, 4}, {1, 4, 4}, {2, 4, 6}, {2, 3, 5}, {2, 0, 5}, {0, 2, 2}, {0, 3, 0}, {0, 7, 0}, {0, 255, 0}, {3, 6, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VekScene2dText_FontSlot(fonts, VEK_SCENE2D_FONT_SLOTS, c.style, c.font_id), c.slot)
            << (int)c.style << "/" << (int)c.font_id;
    // Without slot 0 a record whose slot is missing is skipped; a loaded slot still draws.
    fonts[0].loaded = 0;
    // -1 tells the caller there is no font to draw with, so it must be checked before the result
    // is used as an index.
    EXPECT_EQ(VekScene2dText_FontSlot(fonts, VEK_SCENE2D_FONT_SLOTS, 0, 3), -1);
    EXPECT_EQ(VekScene2dText_FontSlot(fonts, VEK_SCENE2D_FONT_SLOTS, 2, 1), 5);
}

TEST_F(Scene2dTextLayout, StyleTwoFontFourDrawsWithSlotSix)
{
    VekScene2dTestFont other;
    VekScene2dTest_MakeFont(&other, {{'A', 100, 100, 4, 4, 4}}, 10);
    // A texture handle different from slot 0's is what lets the records reveal which font drew
    // them, since both fonts contain an A.
    other.font.texture = VekScene2dTest_FakeTexture(6);
    fonts[6] = other.font;
    VekSnapshotUiText r = VekScene2dTest_Text("A", 0, 0, 5);
    // The record's kind is the style of the slot rule, so kind 2 with font id 4 leads to slot 6.
    r.kind = 2;
    r.font_id = 4;
    std::vector<NimbraDrawListRecord> out = ui({r});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].texture, VekScene2dTest_FakeTexture(6));
    r.font_id = 3;  // slot 5 is not loaded: slot 0
    out = ui({r});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].texture, VekScene2dTest_FakeTexture(1));
}

TEST_F(Scene2dTextLayout, GameStringEscapes)
{
    // 254 and its colour byte draw nothing; the byte after 254 is a colour even when
    // it would be a glyph.
    const std::vector<NimbraDrawListRecord> out = festring({VekScene2dTest_Text("A\xFE" "AB", 0, 0, 5)});
    // The first A keeps the record's colour. The second A is swallowed as palette index 65, and B
    // is drawn in that colour directly after the first glyph, as if the escape were not there.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.tint[0], red_of(palette, 5));
    EXPECT_FLOAT_EQ(out[1].payload.sprite.tint[0], red_of(palette, 'A'));
    EXPECT_FLOAT_EQ(out[1].payload.sprite.dest[0], 240.0f + 9.0f + 4.5f);

    struct Case {
        const char* text;
        uint8_t colour;
        std::vector<int> tints;
        const char* label;
    };
    // An opening bracket steps the colour up and a closing one steps it down, except that 211 and
    // 212 trade places in both directions. From 210 two steps therefore go 211, then 212; from 212
    // one step up gives 211 and the step back restores 212. Brackets draw nothing, so each row
    // lists one palette index per letter. At 0 and 255 the step is held instead of wrapping round.
    const Case cases[] = {
        {"[A]B", 211, {212, 211}, "211 and 212 swap up and back"},
        {"[A]B", 212, {211, 212}, "212 goes to 211 and back"},
        {"[A]B", 5, {6, 5}, "one step elsewhere"},
        {"[[A", 210, {212}, "two steps up reach 212"},
        {"[A", 255, {255}, "held at the top of the palette"},
        {"]A", 0, {0}, "held at the bottom of the palette"},
    };
    for (const Case& c : cases) {
        const std::vector<NimbraDrawListRecord> o = festring({VekScene2dTest_Text(c.text, 0, 0, c.colour)});
        ASSERT_EQ(o.size(), c.tints.size()) << c.label;
        for (size_t i = 0; i < o.size(); ++i)
            EXPECT_FLOAT_EQ(o[i].payload.sprite.tint[0], red_of(palette, c.tints[i])) << c.label << " glyph " << i;
    }
}

TEST_F(Scene2dTextLayout, GameStringStopsAtAFinalEscape)
{
    // A 254 with nothing after it: the terminator is not taken as a colour, and what
    // lies past the terminator in the record is never read as text.
    const std::string bytes("A\xFE\0BBBB", 7);
    const std::vector<NimbraDrawListRecord> out = festring({VekScene2dTest_TextBytes(bytes, 0, 0, 5)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.tint[0], red_of(palette, 5));
    // One A of 18 texels at 9 texels per unit is 2 units: the dangling escape adds no width, and
    // the last glyph adds no letter spacing.
    EXPECT_FLOAT_EQ(VekScene2dText_MeasureFestringClassic(&fonts[0], nullptr, "A\xFE"), 2.0f);
    // A record filling its whole field without a terminator ends at the field.
    VekSnapshotUiText full = VekScene2dTest_TextBytes(std::string(80, 'A'), 0, 0, 5);
    // All 80 bytes are letters, so reading has to be bounded by the field size and not only by a
    // terminator.
    EXPECT_EQ(festring({full}).size(), 80u);
}

// A width is the advances plus letter spacing between glyphs, divided by the texels per source
// unit. MN is (72 + 9 + 81) / 9 = 18 in the classic space and (72 + 4.5 + 81) / 4.5 = 35 in the
// 640 x 480 one. The output size plays no part.
TEST_F(Scene2dTextLayout, MeasureInSourceUnits)
{
    EXPECT_FLOAT_EQ(VekScene2dText_MeasureFestringClassic(&fonts[0], nullptr, "MN"), 18.0f);
    EXPECT_FLOAT_EQ(VekScene2dText_MeasureFestringClassic(&fonts[0], &VEK_SCENE2D_TEXT_SPACE_CLASSIC_VGA, "MN"), 18.0f);
    const VekScene2dTextSpace vga640 = {640, 480, 4.5f, 4.5f, 1.0f, 0};
    EXPECT_FLOAT_EQ(VekScene2dText_MeasureFestringClassic(&fonts[0], &vga640, "MN"), (72 + 4.5f + 81) / 4.5f);
    // Escapes, brackets and bytes outside the font are not measured.
    EXPECT_FLOAT_EQ(VekScene2dText_MeasureFestringClassic(&fonts[0], nullptr, "[M\xFE" "A]\x05N"), 18.0f);
    // With no texels per horizontal unit there is nothing to divide by; the width is 0 rather than
    // infinite.
    const VekScene2dTextSpace no_units = {320, 200, 0.0f, 10.8f, 1.0f, 0};
    EXPECT_EQ(VekScene2dText_MeasureFestringClassic(&fonts[0], &no_units, "MN"), 0.0f);
    EXPECT_EQ(VekScene2dText_MeasureFestringClassic(&fonts[0], nullptr, ""), 0.0f);
}

TEST_F(Scene2dTextLayout, ScaledGameStringsGoThroughTheOutputTransform)
{
    // Text is first laid out as usual and then scaled and shifted by the canvas: 285 becomes 670,
    // 540 becomes 1130 and the width of 8 becomes 16. Row 1130 lies below the 1080 clip height,
    // and the sprite is still recorded because no scissor is set.
    VekScene2dCanvas_SetOutputTransform(&canvas, 100, 50, 2, 2, 1920, 1080);
    const std::vector<NimbraDrawListRecord> out = festring({VekScene2dTest_Text("A", 10, 100, 5)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[0], 100.0f + 285.0f * 2.0f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[1], 50.0f + 540.0f * 2.0f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[2], 16.0f);
}

// ---- With the GPU: fonts loaded as the presentation loads them, backgrounds -----------

class Scene2dTextRenderer : public VekScene2dGpuTest {
protected:
    void SetUp() override
    {
        VekScene2dGpuTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this one has to
        // look for it before it uses the GPU.
        if (HasFatalFailure()) return;
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        // With no font path every slot starts empty, and each test loads just the slots it needs.
        renderer = VekScene2dTextRenderer_Init(cmd, 2, nullptr);
        ASSERT_NE(renderer, nullptr);
        VekScene2dTest_MakeFontPage(&page, kGlyphs, 40);
        list = NimbraDrawList_Create(256);
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        palette = VekScene2dTest_Palette();
    }
    void TearDown() override
    {
        // The font uploads are recorded in this command buffer, so it has to finish before the
        // renderer releases what they use. The check covers a SetUp that stopped before acquiring
        // it.
        if (cmd) VekTest_SubmitAndWait(cmd);
        NimbraDrawList_Destroy(list);
        VekScene2dTextRenderer_Shutdown(renderer);
        VekScene2dGpuTest::TearDown();
    }
    NimbraCommandBuffer* cmd = nullptr;
    VekScene2dTextRenderer* renderer = nullptr;
    VekScene2dTestFontPage page;
    NimbraDrawList* list = nullptr;
    std::vector<uint32_t> palette;
};

TEST_F(Scene2dTextRenderer, SlotsLoadAndCompose)
{
    // Slots run from 0 to 6. The indices 7 and -1 sit just outside at either end and are refused
    // with 0.
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontRgba8(renderer, cmd, 2, &page.desc), 1);
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontRgba8(renderer, cmd, 7, &page.desc), 0);
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontRgba8(renderer, cmd, -1, &page.desc), 0);
    int32_t count = 0;
    const VekScene2dFont* fonts = VekScene2dTextRenderer_ComposeFonts(renderer, &count);
    ASSERT_EQ(count, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(fonts[i].loaded, i == 2 ? 1 : 0) << i;
    EXPECT_NE(fonts[2].texture, nullptr);
    EXPECT_EQ(fonts[2].line_height, 40);
    // The lowest code among the test glyphs is the space, 32, and glyph lookup counts from there.
    EXPECT_EQ(fonts[2].first_code, 32);
    EXPECT_EQ(fonts[2].page_width, 256);

    // Measuring picks the slot as recording does; without slot 0 a missing slot measures 0.
    EXPECT_FLOAT_EQ(VekScene2dTextRenderer_MeasureFestringClassic(renderer, 0, 2, nullptr, "MN"), 18.0f);
    EXPECT_EQ(VekScene2dTextRenderer_MeasureFestringClassic(renderer, 0, 3, nullptr, "MN"), 0.0f);
    EXPECT_EQ(VekScene2dTextRenderer_MeasureFestringClassic(renderer, 0, 7, nullptr, "MN"), 0.0f);
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontRgba8(renderer, cmd, 6, &page.desc), 1);
    // Style 2 with font id 4 resolves to slot 6, which was loaded just above, so the width is the
    // same 18 units.
    EXPECT_FLOAT_EQ(VekScene2dTextRenderer_MeasureFestringClassic(renderer, 2, 4, nullptr, "MN"), 18.0f);
    // A failed reload leaves the slot empty.
    NimbraFontAtlasRgba8Desc bad = page.desc;
    // An atlas without glyphs is refused, and the font that was in slot 2 is gone as well: a
    // caller cannot count on the old one surviving a failed reload.
    bad.glyph_count = 0;
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontRgba8(renderer, cmd, 2, &bad), 0);
    EXPECT_EQ(VekScene2dTextRenderer_ComposeFonts(renderer, &count)[2].loaded, 0);
}

TEST_F(Scene2dTextRenderer, ShippedFontsFitTheTextCanvas)
{
    // Each font's line is its classic height in the 2880 x 2160 text canvas: 10.8
    // texels per row of the 320 x 200 picture, 4.5 per row of the 640 x 480 cockpit.
    char resources[1024];
    ASSERT_TRUE(Nimbra_ApplicationPath("resources", resources, sizeof(resources)));
    // The heights are rounded to whole texels: 12 rows of 10.8 are 129.6, so font12 has 130, and
    // 18 rows are 194.4, so font18 has 194.
    const struct {
        const char* name;
        int32_t line;
    } slots[VEK_SCENE2D_FONT_SLOTS] = {{"subtitle/font8", 86},  {"subtitle/font6", 65},    {"subtitle/font18", 194},
                                       {"subtitle/font12", 130}, {"title/helv20", 216},     {"cockpit/micro64", 41},
                                       {"cockpit/tiny64", 95}};
    for (int32_t i = 0; i < VEK_SCENE2D_FONT_SLOTS; ++i) {
        const std::string base = std::string(resources) + "/assets/fonts/" + slots[i].name;
        ASSERT_EQ(VekScene2dTextRenderer_LoadFont(renderer, cmd, i, base.c_str()), 1) << base;
        int32_t count = 0;
        EXPECT_EQ(VekScene2dTextRenderer_ComposeFonts(renderer, &count)[i].line_height, slots[i].line) << base;
    }
    // The shell turns the 2D presentation on when the subtitle font is among the
    // format fonts; the cockpit's fonts are there too.
    for (const char* name : {"subtitle/font8", "cockpit/micro64", "cockpit/tiny64"}) {
        const std::string base = std::string(resources) + "/vek_formats/fonts/" + name;
        // All three go through slot 1 in turn, each replacing the one before. Slot 0 keeps the
        // font from the first loop, and the measurement below depends on it.
        EXPECT_EQ(VekScene2dTextRenderer_LoadFont(renderer, cmd, 1, base.c_str()), 1) << base;
    }
    EXPECT_GT(VekScene2dTextRenderer_MeasureFestringClassic(renderer, 0, 0, nullptr, "Vek"), 10.0f);
}

// A shipped font of the resources beside the tests.
std::string shipped_font(const char* name)
{
    char resources[1024];
    if (!Nimbra_ApplicationPath("resources", resources, sizeof(resources))) return "";
    return std::string(resources) + "/assets/fonts/" + name;
}

// Until its page is decoded and uploaded the slot is empty; the page of the slot a
// recording asks for is decoded and uploaded at once, the others on their threads and
// uploaded one at a time once decoded.
TEST_F(Scene2dTextRenderer, FontsLeftForLaterComeWhenDecodedOrWhenNeeded)
{
    const std::string micro = shipped_font("cockpit/micro64"), tiny = shipped_font("cockpit/tiny64");
    // Captures log output, so the test also shows that neither the refused calls nor the later
    // uploads write a line.
    VekTestLogCapture log;
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 5, micro.c_str()), 1);
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 6, tiny.c_str()), 1);
    // The missing file is noticed in this call and not when decoding starts, so the caller learns
    // at once that the slot will stay empty. A bad slot or a null renderer is refused the same
    // way, and none of them leaves a pending bit.
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 3, "/nonexistent/fonts/font12"), 0);
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 7, micro.c_str()), 0);
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, -1, micro.c_str()), 0);
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontLater(nullptr, 5, micro.c_str()), 0);
    EXPECT_TRUE(log.lines().empty());
    // One bit per waiting slot: 32 for slot 5 and 64 for slot 6.
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(renderer), (1u << 5) | (1u << 6));
    int32_t count = 0;
    const VekScene2dFont* fonts = VekScene2dTextRenderer_ComposeFonts(renderer, &count);
    EXPECT_EQ(fonts[5].loaded, 0);
    EXPECT_EQ(fonts[6].loaded, 0);
    // Nothing decodes before it is asked to.
    EXPECT_FALSE(VekScene2dTextRenderer_PageDecoded(renderer));
    EXPECT_FALSE(VekScene2dTextRenderer_UploadDecoded(renderer, cmd));
    EXPECT_EQ(renderer->pending[5].thread, nullptr);

    // Needed before its decoding started: decoded and uploaded now, only what was asked.
    VekScene2dTextRenderer_PrepareFonts(renderer, cmd, 1u << 6);
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(renderer), 1u << 5);
    fonts = VekScene2dTextRenderer_ComposeFonts(renderer, &count);
    EXPECT_EQ(fonts[5].loaded, 0);
    ASSERT_EQ(fonts[6].loaded, 1);
    EXPECT_EQ(fonts[6].page_width, 2048);
    EXPECT_EQ(fonts[6].page_height, 512);
    EXPECT_EQ(fonts[6].line_height, 95);

    // Decoded on its own thread, then uploaded.
    VekScene2dTextRenderer_StartDecoding(renderer);
    EXPECT_NE(renderer->pending[5].thread, nullptr);
    EXPECT_EQ(renderer->pending[6].thread, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline turns a decode that does not finish into a failed assertion below instead of a
    // test that hangs.
    while (!VekScene2dTextRenderer_PageDecoded(renderer) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(VekScene2dTextRenderer_PageDecoded(renderer));
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(renderer), 1u << 5) << "decoded, not yet uploaded";
    // Uploading ends the wait for the slot: its pending bit clears and its thread handle returns
    // to null. With nothing left, the next call returns false.
    EXPECT_TRUE(VekScene2dTextRenderer_UploadDecoded(renderer, cmd));
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(renderer), 0u);
    EXPECT_EQ(renderer->pending[5].thread, nullptr);
    fonts = VekScene2dTextRenderer_ComposeFonts(renderer, &count);
    ASSERT_EQ(fonts[5].loaded, 1);
    EXPECT_EQ(fonts[5].page_width, 1024);
    EXPECT_EQ(fonts[5].page_height, 256);
    EXPECT_EQ(fonts[5].line_height, 41);
    EXPECT_FALSE(VekScene2dTextRenderer_PageDecoded(renderer));
    EXPECT_FALSE(VekScene2dTextRenderer_UploadDecoded(renderer, cmd));
    EXPECT_TRUE(log.lines().empty());
}

// Loading a slot again, or shutting down, forgets the page it waited for, decoding or
// not; a failed later load leaves the slot empty.
TEST_F(Scene2dTextRenderer, ALaterFontIsForgottenWhenItsSlotIsLoadedAgain)
{
    const std::string micro = shipped_font("cockpit/micro64");
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 2, micro.c_str()), 1);
    VekScene2dTextRenderer_StartDecoding(renderer);
    // The direct load arrives while the slot's page may still be decoding. The line height of 40
    // below belongs to the made-up font; the shipped one would give 41 and so betray a late page
    // overwriting the newer load.
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontRgba8(renderer, cmd, 2, &page.desc), 1);
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(renderer), 0u);
    int32_t count = 0;
    EXPECT_EQ(VekScene2dTextRenderer_ComposeFonts(renderer, &count)[2].line_height, 40);
    // Over a loaded slot: the atlas goes at once.
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 2, micro.c_str()), 1);
    EXPECT_EQ(VekScene2dTextRenderer_ComposeFonts(renderer, &count)[2].loaded, 0);
    // A null path fails, and it also drops the page that the slot was already waiting for.
    EXPECT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 2, nullptr), 0);
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(renderer), 0u);
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 1, micro.c_str()), 1);
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontLater(renderer, 4, micro.c_str()), 1);
    // Two decodes are left under way on purpose, with bits 2 and 16 set, so shutting down has to
    // cope with threads that may still be running.
    VekScene2dTextRenderer_StartDecoding(renderer);
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(renderer), (1u << 1) | (1u << 4));
    // The fixture's shut-down waits for both threads and frees both pages.
}

// The slots records ask for, by the style and font id rule, and slot 0 for any record.
TEST_F(Scene2dTextLayout, SlotsRecordsAskFor)
{
    // Builds a record that differs only in the two fields the slot rule reads.
    auto text = [](uint8_t kind, uint8_t font_id) {
        VekSnapshotUiText r = VekScene2dTest_Text("A", 0, 0, 1);
        r.kind = kind;
        r.font_id = font_id;
        return r;
    };
    // The function takes no font table, so the mask says what is wanted and not what is loaded.
    // Bit 0 joins any non-empty batch because slot 0 is the fallback. Kind 1 with font id 3 gives
    // bits 0 and 4, while font id 7 names no slot and adds nothing.
    const struct {
        std::vector<VekSnapshotUiText> records;
        uint32_t mask;
    } cases[] = {
        {{}, 0u},
        {{text(0, 3)}, (1u << 0) | (1u << 3)},
        {{text(1, 3)}, (1u << 0) | (1u << 4)},
        {{text(2, 4)}, (1u << 0) | (1u << 6)},
        {{text(2, 3)}, (1u << 0) | (1u << 5)},
        {{text(0, 6), text(0, 2)}, (1u << 0) | (1u << 2) | (1u << 6)},
        {{text(0, 7)}, 1u << 0},
        {{text(0, 0)}, 1u << 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VekScene2dText_SlotsOf(c.records.data(), (int32_t)c.records.size()), c.mask) << c.records.size();
    const VekSnapshotUiText one = text(0, 3);
    EXPECT_EQ(VekScene2dText_SlotsOf(nullptr, 1), 0u);
    EXPECT_EQ(VekScene2dText_SlotsOf(&one, 0), 0u);
    // Seven slots make seven bits, 0 to 6. The constant has to grow with the number of slots.
    EXPECT_EQ(VEK_SCENE2D_ALL_FONTS, 0x7Fu);
}

TEST_F(Scene2dTextRenderer, MissingSubtitleFontGivesNoRendererAndNoFatalError)
{
    // A missing font file is reported by the null result alone, so the caller can go on without a
    // text renderer.
    EXPECT_EQ(VekScene2dTextRenderer_Init(cmd, 2, "/nonexistent/fonts/font8"), nullptr);
    EXPECT_EQ(Nimbra_FatalErrorRequested(), 0);
}

TEST_F(Scene2dTextRenderer, BackgroundsFillTheMeasuredRun)
{
    // Slot 0 is needed both to measure the background and to draw the letters over it.
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontRgba8(renderer, cmd, 0, &page.desc), 1);
    VekSnapshotUiText r = VekScene2dTest_Text("AB", 10, 100, 5);
    r.background = 1;
    r.background_colour = 30;
    VekScene2dTextRenderer_Record(renderer, list, 1920, 1080, &r, 1, palette.data());
    std::vector<NimbraDrawListRecord> out = VekScene2dTest_Records(list);
    ASSERT_EQ(out.size(), 3u);
    // 18 + 9 (the letter spacing in texels) + 22 texels at half a pixel each, one line high.
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[0], 285.0f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[1], 540.0f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[2], 24.5f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[3], 20.0f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.tint[0], red_of(palette, 30));

    // Game strings: every background before any text; escapes are not measured.
    VekSnapshotUiText g1 = VekScene2dTest_Text("A\xFE" "7[B]", 0, 0, 5);
    g1.background = 1;
    VekSnapshotUiText g2 = VekScene2dTest_Text("B", 0, 20, 5);
    g2.background = 1;
    const VekSnapshotUiText records[2] = {g1, g2};
    NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
    VekScene2dTextRenderer_RecordFestringInSpace(renderer, list, 1920, 1080, nullptr, records, 2, palette.data());
    out = VekScene2dTest_Records(list);
    // Two backgrounds, then A and B of the first string and B of the second. The lone B is 22 *
    // 0.5 = 11 wide.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[2], 24.5f);
    EXPECT_FLOAT_EQ(out[1].payload.sprite.dest[2], 11.0f);
    // Backgrounds are fills and letters come from the font page, so differing textures show that
    // the third record is already text.
    EXPECT_NE(out[2].texture, out[0].texture);

    // Nothing without a palette, records or a size.
    NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
    // Each call lacks one thing only. The record has a background too, so a count of 0 shows that
    // the fill is held back along with the letters.
    VekScene2dTextRenderer_Record(renderer, list, 1920, 1080, &r, 1, nullptr);
    VekScene2dTextRenderer_Record(renderer, list, 0, 1080, &r, 1, palette.data());
    VekScene2dTextRenderer_Record(renderer, list, 1920, 1080, nullptr, 1, palette.data());
    EXPECT_EQ(list->record_count, 0);
}

} // namespace

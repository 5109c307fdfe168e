// Fonts: loading, measuring, the nibble drawers, plain, shadowed, bold, aligned and
// clipped drawing, and the text records reported to the render sink.
#include "ravik/xcanvas.h"
#include "ravik/xfont.h"
#include "ravik/xres.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/recording_sink.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 'A' (width 5), 'B' (width 6) and 'C' (width 3, row byte 0x90), 3 rows high.
std::vector<uint8_t> small_font()
{
    // Each row is packed into one byte with the leftmost pixel in the top bit, so "#..#" is 1001
    // 0000 = 0x90, and an empty string is a blank row. 'C' is declared 3 wide but has ink in its
    // fourth column, so drawing it tells ink apart from width.
    return FontBuilder('A', 8, 3)
        .glyph(5, {"#..#", "####", "#..#"})
        .glyph(6, {"###", "#.#", "###"})
        .glyph(3, {"#..#", "", ""})
        .build();
}

// Each test starts with "small" loaded in slot 0 and selected, a 24 by 6 bitmap as the drawing
// canvas, and a sink that collects the text reports. The background is 9, so another digit in a
// dump was put there by the drawing code.
class Fonts : public ::testing::Test {
protected:
    // The host goes in first because the resource file is opened through it, and the font is then
    // loaded from that open file. Reports for non-screen canvases are switched on because the
    // canvas here is a bitmap; without that the sink would stay empty.
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        xres_Create_Resource_Module();
        host.add_file(0, "fonts.rxa",
                      RxaBuilder()
                          .add("FONT", "small", small_font())
                          .add("FONT", "empty", FontBuilder('A', 8, 3).build())
                          .add("FONT", "huge", FontBuilder('A', 8, 4096).words(0, 0).build())
                          .build());
        ASSERT_NE(xres_Open_Resource("fonts.rxa"), nullptr);
        xfont_Create_Font_Module();
        ASSERT_EQ(xfont_Res_Font("small", 0), 1);
        xfont_Set_Font(0);
        make(24, 6);
        xcanvas_Set_Render_Allow_Non_Screen(true);
        ASSERT_TRUE(sink.install());
    }
    // The canvas lets go of the bitmap before its pixels are freed, and the fonts go before the
    // resource module they were loaded from. The render permission is global state, so it is put
    // back for the next test.
    void TearDown() override
    {
        sink.uninstall();
        xcanvas_Set_Render_Allow_Non_Screen(false);
        xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
        xbm_Free_Bitmap(&bm_);
        xfont_Destroy_Font_Module();
        xres_Destroy_Resource_Module();
    }
    // Tests also call this midway to get a clean background. Detaching comes first so that the
    // canvas does not point at freed pixels while the bitmap is replaced.
    void make(int16_t w, int16_t h)
    {
        xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
        xbm_Free_Bitmap(&bm_);
        xbm_Init_Bitmap(&bm_);
        ASSERT_TRUE(xbm_Alloc_Bitmap(&bm_, w, h));
        memset(bm_.pixels, 9, size_t(w) * h);
        xcanvas_Set_Drawing_Canvas_Bitmap(&bm_);
    }
    void clip(int16_t l, int16_t t, int16_t r, int16_t b)
    {
        RavikRect c;
        xrect_Set_Rect(&c, l, t, r, b);
        xcanvas_Set_Drawing_Canvas_Clip(&c);
    }
    // Gives one string per row and one character per pixel, with the bitmap's width as the
    // distance between rows.
    std::vector<std::string> dump() const
    {
        return ClassicDumpRows(bm_.pixels, bm_.width, 0, 0, bm_.width, bm_.height);
    }

    FakeHost host;
    RecordingSink sink;
    // Zeroed because the first call of make frees it before anything has been allocated.
    RavikBitmap bm_{};
};

TEST_F(Fonts, LoadsTheResourceFields)
{
    RavikFont* f = xfont_Get_Font_Record(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->first, 'A');
    EXPECT_EQ(f->count, 3);
    EXPECT_EQ(f->row_width, 8);
    EXPECT_EQ(f->height, 3);
    // A row of 8 pixels takes 1 byte, times 3 rows.
    EXPECT_EQ(f->bytes_per_glyph, 3);
    EXPECT_EQ(f->spacing, 1);
    EXPECT_EQ(f->line_spacing, 1);
    EXPECT_EQ(f->bold_colour, 2);
    EXPECT_EQ(f->shadow_colour, 16);
    // One width byte for each of the 3 glyphs; their pictures take 3 * 3 = 9 bytes.
    EXPECT_EQ(xmemhdl_Get_Handle_Size(f->widths), 3u);
    EXPECT_EQ(xmemhdl_Get_Handle_Size(f->glyphs), 9u);
}

TEST_F(Fonts, FailedLoadsLeaveTheSlotEmpty)
{
    // Slots 1 to 3 have not been used before, and 6 is one past the last slot, 5. The record
    // lookup answers null for an empty slot and for an id out of range alike.
    struct Case {
        const char* name;
        uint16_t id;
    } cases[] = {{"empty", 1}, {"missing", 2}, {"huge", 3}, {"small", 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(xfont_Res_Font(c.name, c.id), 0) << c.name;
        EXPECT_EQ(xfont_Get_Font_Record(c.id), nullptr) << c.name;
    }
    // A failed load into a used slot releases what was there.
    ASSERT_EQ(xfont_Res_Font("small", 4), 1);
    // The old font does not survive a failed reload, so a caller cannot count on keeping it as a
    // fallback.
    EXPECT_EQ(xfont_Res_Font("empty", 4), 0);
    EXPECT_EQ(xfont_Get_Font_Record(4), nullptr);
}

TEST_F(Fonts, EveryRefusalSaysWhy)
{
    std::vector<uint8_t> too_big = small_font();
    // The header stores the row width at byte 4 and the height in bytes 6 and 7, low byte first:
    // 0x00 then 0x10 is 0x1000 = 4096.
    too_big[4] = 80;  // rows of 80 pixels (10 bytes)...
    too_big[6] = 0;
    too_big[7] = 0x10;  // ...4096 of them: 40960 bytes a glyph
    std::vector<uint8_t> narrow = small_font();
    narrow[4] = 7;  // less than a byte a row
    std::vector<uint8_t> no_widths = small_font();
    // The header takes 12 bytes and the widths follow it, so this leaves 2 of the 3 width bytes.
    no_widths.resize(12 + 2);
    std::vector<uint8_t> no_pictures = small_font();
    // The pictures come last, so dropping one byte leaves 8 of their 9.
    no_pictures.pop_back();
    host.add_file(0, "broken.rxa",
                  RxaBuilder()
                      .add("FONT", "toobig", too_big)
                      .add("FONT", "narrow", narrow)
                      .add("FONT", "cut", std::vector<uint8_t>{1, 2, 3, 4, 5})
                      .add("FONT", "nowidth", no_widths)
                      .add("FONT", "nopics", no_pictures)
                      .build());
    ASSERT_NE(xres_Open_Resource("broken.rxa"), nullptr);
    struct Case {
        const char* name;
        uint16_t id;
        const char* log;
    } cases[] = {
        {"empty", 1, "font 'empty' refused: it has 0 glyphs"},
        {"toobig", 1, "font 'toobig' refused: a glyph of 4096 rows of 80 pixels does not fit"},
        {"narrow", 1, "font 'narrow' refused: a glyph of 3 rows of 7 pixels does not fit"},
        {"cut", 1, "font 'cut' refused: its header is cut short (5 of 12 bytes)"},
        {"nowidth", 1,
         "font 'nowidth' refused: its glyph widths (3 bytes) run past the end of the resource (2 bytes left)"},
        {"nopics", 1,
         "font 'nopics' refused: its glyph pictures (9 bytes) run past the end of the resource (8 bytes left)"},
        {"small", 6, "font 'small' refused: slot 6 is not one of the 6 slots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the count of one below proves that a refusal logs a single
        // line.
        host.log_lines.clear();
        EXPECT_EQ(xfont_Res_Font(c.name, c.id), 0);
        EXPECT_EQ(xfont_Get_Font_Record(1), nullptr);
        ASSERT_EQ(host.log_lines.size(), 1u);
        // The host receives the text with its line end, which the table leaves out.
        EXPECT_EQ(host.log_lines[0].text, std::string(c.log) + "\n");
    }
    // A font that is not there is no refusal: callers look for optional fonts.
    host.log_lines.clear();
    EXPECT_EQ(xfont_Res_Font("missing", 1), 0);
    EXPECT_TRUE(host.log_lines.empty());
    // Slot 5 is the highest valid one, and a load that succeeds logs nothing.
    EXPECT_EQ(xfont_Res_Font("small", 5), 1);
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(Fonts, Measuring)
{
    // A glyph adds its width, plus 1 of spacing unless it is the last character of the string:
    // "AB" is 5 + 1 + 6 = 12. Codes \x01 and \x02 and characters outside the font add nothing, but
    // they still count as a following character, so "A\x01" and "AZ" are 5 + 1 = 6. The shadow
    // adds 1 even to an empty string. The literals are split because "\x02A" would be read as the
    // single escape 0x2A.
    struct Case {
        const char* text;
        bool shadow;
        int16_t width;
    } cases[] = {
        {"AB", false, 12},  {"AB", true, 13}, {"A\x01", false, 6}, {"\x02" "A\x01" "B", false, 12},
        {"@", false, 0},    {"", true, 1},    {"AZ", false, 6},    {"C", false, 3},
    };
    for (const auto& c : cases) {
        // The switch belongs to the font and stays set between cases, so both branches have to set
        // it.
        if (c.shadow)
            xfont_Enable_FontID_Shadow(0);
        else
            xfont_Disable_FontID_Shadow(0);
        EXPECT_EQ(xfont_Get_String_Width(c.text), c.width) << c.text << " shadow " << c.shadow;
    }
    RavikRect r;
    xfont_Enable_FontID_Shadow(0);
    xfont_Get_String_Rect("AB", &r);
    // The shadow adds one pixel each way: 12 + 1 across and 3 + 1 down.
    EXPECT_EQ(r.right, 13);
    EXPECT_EQ(r.bottom, 4);
    // Slot 5 holds no font here, so measuring gives zero instead of failing.
    xfont_Set_Font(5);
    EXPECT_EQ(xfont_Get_String_Width("AB"), 0);
    xfont_Get_String_Rect("AB", &r);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
}

TEST_F(Fonts, NibbleDrawers)
{
    // The table is indexed by a 4-pixel pattern, top bit leftmost; adding 16 picks the variant
    // with a shadow. The arguments are the target, the row distance, the ink colour and the shadow
    // colour. Pattern 0x9 is 1001, so it inks columns 0 and 3, and pattern 0x0 writes nothing.
    std::vector<uint8_t> px(3 * 10, 9);
    textDrawFuncs[0x9](px.data(), 10, 7, 4);
    textDrawFuncs[0x0](px.data() + 4, 10, 7, 4);
    EXPECT_EQ(ClassicDumpRows(px.data(), 10, 0, 0, 10, 2), (std::vector<std::string>{"7997999999", "9999999999"}));
    std::fill(px.begin(), px.end(), 9);
    // Shadow falls one pixel to the right of the ink and one below it, not diagonally. The shadow
    // of column 3 lands in column 4, inside the next nibble's area, which is why the second row of
    // the target has to exist and why the empty pattern drawn there must leave it alone.
    textDrawFuncs[16 + 0x9](px.data(), 10, 7, 4);
    textDrawFuncs[16 + 0x0](px.data() + 4, 10, 7, 4);
    EXPECT_EQ(ClassicDumpRows(px.data(), 10, 0, 0, 10, 2), (std::vector<std::string>{"7497499999", "4994999999"}));
    // Adjacent ink: no shadow over ink of the same nibble.
    std::fill(px.begin(), px.end(), 9);
    textDrawFuncs[16 + 0xC](px.data(), 10, 7, 4);
    EXPECT_EQ(ClassicDumpRows(px.data(), 10, 0, 0, 10, 2), (std::vector<std::string>{"7749999999", "4499999999"}));
}

TEST_F(Fonts, DrawsPlainShadowedAndBold)
{
    xfont_Set_Font_Color(7);
    xfont_Set_Font_Pos(1, 1);
    // \x02 switches to the font's bold colour, 2, without changing the glyph's shape. Drawing
    // returns the advance, which includes the spacing after the last glyph: 5 + 1 + 6 + 1 = 13,
    // one more than the measured width. 'B' therefore starts at column 1 + 6 = 7.
    EXPECT_EQ(xfont_Draw_Text("A\x02" "B"), 13);
    EXPECT_EQ(dump(), (std::vector<std::string>{"999999999999999999999999", "979979922299999999999999",
                                                "977779929299999999999999", "979979922299999999999999",
                                                "999999999999999999999999", "999999999999999999999999"}));
    int16_t x, y;
    xfont_Get_Font_Pos(&x, &y);
    EXPECT_EQ(x, 14);
    make(24, 6);
    xfont_Enable_FontID_Shadow(0);
    xfont_Set_FontID_Shadow_Color(0, 4);
    xfont_Set_Font_Pos(0, 0);
    xfont_Draw_Text("C");
    // Column 3 is inked although 'C' is only 3 wide: the width sets the advance and does not cut
    // the picture. The glyph's second row is blank, so the next dump row shows only shadow.
    EXPECT_EQ(dump()[0].substr(0, 6), "749749");
    EXPECT_EQ(dump()[1].substr(0, 6), "499499");
}

TEST_F(Fonts, PenOperations)
{
    // Setting the position also records it as the home point that the later calls go back to.
    xfont_Set_Font_Pos(10, 20);
    xfont_Move_Font_Pos(3, 4);
    int16_t x, y;
    xfont_Get_Font_Pos(&x, &y);
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, 24);
    // Goes back to the home x and moves down from the current y: 24 + 5 = 29. Home itself stays at
    // 10, 20, as the last call shows.
    xfont_Return_Font_Pos(5);
    xfont_Get_Font_Pos(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 29);
    xfont_Home_Font_Pos();
    xfont_Get_Font_Pos(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
}

TEST_F(Fonts, ClippedDrawing)
{
    // Wholly inside: drawn directly, the pen moves by the advance.
    xfont_Set_Font_Color(7);
    xfont_Set_Font_Pos(1, 1);
    EXPECT_EQ(xfont_Draw_Clipped_Text("AB"), 1);
    // Kept as the reference that the cut picture is compared with.
    auto direct = dump();
    int16_t x, y;
    xfont_Get_Font_Pos(&x, &y);
    EXPECT_EQ(x, 14);
    // Crossing the clip's right edge: only the visible part; gaps keep the background.
    make(24, 6);
    // The right edge is exclusive, so columns 0 to 8 can be drawn. 'B' has ink in columns 7 to 9
    // and loses the last one.
    clip(0, 0, 9, 6);
    xfont_Set_Font_Pos(1, 1);
    EXPECT_EQ(xfont_Draw_Clipped_Text("AB"), 1);
    auto cut = dump();
    for (int r = 0; r < 6; r++)
        EXPECT_EQ(cut[size_t(r)], direct[size_t(r)].substr(0, 9) + std::string(15, '9')) << r;
    // Cutting the picture does not shorten the advance: 1 + 13 = 14, as when drawn whole.
    xfont_Get_Font_Pos(&x, &y);
    EXPECT_EQ(x, 14);
    // Colour 0 crossing the edge does not show (0 is the scratch's transparent colour).
    make(24, 6);
    clip(0, 0, 9, 6);
    xfont_Set_Font_Color(0);
    xfont_Set_Font_Pos(1, 1);
    // The result is 1 although no pixel changes: it tells that the text met the clip, not that ink
    // was seen.
    EXPECT_EQ(xfont_Draw_Clipped_Text("AB"), 1);
    EXPECT_EQ(dump(), std::vector<std::string>(6, std::string(24, '9')));
    // Wholly outside: reported, nothing drawn, the pen moves by the measured width.
    sink.clear();
    xfont_Set_Font_Pos(40, 1);
    EXPECT_EQ(xfont_Draw_Clipped_Text("AB"), 0);
    xfont_Get_Font_Pos(&x, &y);
    // 40 + 12: this path uses the measured width, so the pen stops one pixel short of where
    // drawing would have left it.
    EXPECT_EQ(x, 52);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0].x, 40);
}

TEST_F(Fonts, ReportsEveryPrintedString)
{
    xfont_Enable_FontID_Shadow(0);
    xfont_Set_FontID_Bold_Color(0, 12);
    xfont_Set_FontID_Shadow_Color(0, 3);
    clip(2, 1, 20, 5);
    // Only the low byte of the colour is kept, so 0x107 is reported as 7.
    EXPECT_EQ(xfont_Print_Clipped_Text("AB", 3, 2, 0, 0x107), 1);
    ASSERT_EQ(sink.texts.size(), 1u);
    const RavikRenderText& t = sink.texts[0];
    EXPECT_STREQ(t.text, "AB");
    EXPECT_EQ(t.x, 3);
    EXPECT_EQ(t.y, 2);
    EXPECT_EQ(t.colour, 7);
    EXPECT_EQ(t.bold_colour, 12);
    EXPECT_EQ(t.shadow_colour, 3);
    EXPECT_EQ(t.shadow_on, 1);
    EXPECT_EQ(t.font_id, 0);
    // 1 stands for a canvas that is not the screen; FontsOnScreen below gets 0.
    EXPECT_EQ(t.emit_target, 1);
    EXPECT_EQ(t.clip_left, 2);
    EXPECT_EQ(t.clip_top, 1);
    EXPECT_EQ(t.clip_right, 20);
    EXPECT_EQ(t.clip_bottom, 5);
    // A long string is reported with its first 79 bytes, the rest of the field zero.
    std::string longer(100, 'A');
    xfont_Print_Clipped_Text(longer.c_str(), 0, 0, 0, 7);
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(std::string(sink.texts[1].text), std::string(79, 'A'));
    EXPECT_EQ(sink.texts[1].text[79], 0);
    // Font id 6 selects nothing: nothing reported, 0.
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 20, 6);
    // An id out of range also drops the current selection, so later calls have to name or select a
    // font again.
    EXPECT_EQ(xfont_Print_Centered_Text("AB", &r, 6, 7), 0);
    EXPECT_EQ(xfont_Get_Font(), -1);
    EXPECT_EQ(sink.texts.size(), 2u);
    // Text reports can be suppressed; painting into a bitmap that is not the screen is
    // not reported unless allowed.
    xcanvas_Set_Suppress_Text_Render(true);
    xfont_Print_Clipped_Text("A", 0, 0, 0, 7);
    // Restored at once because the fixture does not reset this switch. It also leaves the next
    // print with only the non-screen rule to stop it.
    xcanvas_Set_Suppress_Text_Render(false);
    xcanvas_Set_Render_Allow_Non_Screen(false);
    xfont_Print_Clipped_Text("A", 0, 0, 0, 7);
    EXPECT_EQ(sink.texts.size(), 2u);
}

TEST_F(Fonts, AlignedAndCentredText)
{
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 24, 6);
    // This only places the pen and reports nothing. Alignment 2 means the far edge, so x = 24 - 12
    // and y = 6 - 3.
    xfont_Allign_String_In_Rect("AB", &r, 2, 2);
    int16_t x, y;
    xfont_Get_Font_Pos(&x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(xfont_Print_Centered_Text("AB", &r, 0, 7), 1);
    ASSERT_EQ(sink.texts.size(), 1u);
    // Centred at (24 - 12) / 2 = 6 across and (6 - 3) / 2 = 1 down, rounded down.
    EXPECT_EQ(sink.texts[0].x, 6);
    EXPECT_EQ(sink.texts[0].y, 1);
    EXPECT_EQ(xfont_Draw_Alligned_Text("C", &r, 0, 0), 1);
    EXPECT_EQ(sink.texts[1].x, 0);
}

TEST_F(Fonts, SelectionFollowsItsSlot)
{
    EXPECT_EQ(xfont_Set_Font(0), 0);
    // The selection keeps the slot number, not the font. Measuring gives 0 while the slot is
    // empty, and works again after the reload without another call to select it.
    xfont_Free_Font_From_System(0);
    EXPECT_EQ(xfont_Get_String_Width("AB"), 0);
    EXPECT_EQ(xfont_Draw_Clipped_Text("AB"), 0);
    ASSERT_EQ(xfont_Res_Font("small", 0), 1);
    EXPECT_EQ(xfont_Get_String_Width("AB"), 12);
    // Per-id accessors without a font give their defaults.
    EXPECT_EQ(xfont_Get_FontID_Height(2), 0);
    EXPECT_EQ(xfont_Get_FontID_Bold_Color(2), 2);
    // On an empty slot the two setters answer differently: this one gives 0, the shadow one gives
    // its default of 16.
    EXPECT_EQ(xfont_Set_FontID_Bold_Color(2, 5), 0);
    EXPECT_EQ(xfont_Get_FontID_Shadow_Color(2), 16);
    EXPECT_EQ(xfont_Set_FontID_Shadow_Color(2, 5), 16);
    // Preset to 9 to prove that the call writes zeros even when there is no font.
    int16_t s = 9, ls = 9;
    xfont_Get_FontID_Spacing(2, &s, &ls);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ls, 0);
    EXPECT_EQ(xfont_Is_FontID_Shadow(2), 0);
    EXPECT_EQ(xfont_Set_Font(9), 0);
    EXPECT_EQ(xfont_Get_Font(), -1);
}

// Ink right of a glyph's width and glyphs at the buffer's edges never write outside the
// drawing buffer or the scratch bitmap.
TEST_F(Fonts, GlyphInkPastTheWidthStaysInsideTheBuffers)
{
    // Widths 9 and 6 with ink in all 16 bits of every row: "AB" measures 16, so the
    // scratch bitmap is 16 wide, while B's byte reaches two pixels past it.
    host.add_file(0, "wide.rxa",
                  RxaBuilder().add("FONT", "wide", FontBuilder('A', 16, 2)
                                                       .glyph(9, {"################", "################"})
                                                       .glyph(6, {"################", "################"})
                                                       .glyph(40, {"################", "################"})
                                                       .build())
                      .build());
    ASSERT_NE(xres_Open_Resource("wide.rxa"), nullptr);
    ASSERT_EQ(xfont_Res_Font("wide", 1), 1);
    make(24, 4);
    clip(0, 0, 12, 4);
    // At y = 2 the two glyph rows end on the canvas's last row. Column 9 is only spacing, yet it
    // is inked because the 16 bits of 'A' run past its width of 9.
    EXPECT_EQ(xfont_Print_Clipped_Text("AB", 0, 2, 1, 7), 1);
    EXPECT_EQ(dump()[3], std::string(12, '7') + std::string(12, '9'));
    // Width 40 with 16-bit rows: only the row's own two bytes are read.
    EXPECT_EQ(xfont_Print_Clipped_Text("C", 0, 0, 1, 7), 1);
    // Drawn directly at the bottom-right corner with the shadow on: the ink past the
    // buffer's right edge and the shadow below its last row are dropped.
    make(16, 2);
    xfont_Enable_FontID_Shadow(1);
    xfont_Set_Font(1);
    xfont_Set_Font_Pos(0, 0);
    xfont_Draw_Text("AB");
    // 'B' starts at column 10 and its 16 bits would reach column 25. Row 0 also casts its shadow
    // on this row, where the row's own ink must win.
    EXPECT_EQ(dump()[1], std::string(16, '7'));
}

TEST(FontsOnScreen, ReportsTheScreenAsEmitTarget)
{
    // Brings its own host and a real screen canvas, so the bitmap fixture is not used. Reports
    // arrive without the non-screen permission.
    ClassicVideo video;
    ASSERT_TRUE(video.ok());
    RecordingSink sink;
    ASSERT_TRUE(sink.install());
    video.host.add_file(0, "fonts.rxa", RxaBuilder().add("FONT", "small", small_font()).build());
    xres_Create_Resource_Module();
    ASSERT_NE(xres_Open_Resource("fonts.rxa"), nullptr);
    xfont_Create_Font_Module();
    ASSERT_EQ(xfont_Res_Font("small", 2), 1);
    EXPECT_EQ(xfont_Print_Clipped_Text("AB", 10, 10, 2, 7), 1);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0].emit_target, 0);
    EXPECT_EQ(sink.texts[0].font_id, 2);
    // With no clip set by the test, the clip reaches the screen's full width of 320.
    EXPECT_EQ(sink.texts[0].clip_right, 320);
    xfont_Destroy_Font_Module();
    xres_Destroy_Resource_Module();
}

} // namespace

// Interface style: colours through the interface remap, panels, buttons, captions,
// trims and icons; and one picture of sprites, text and a style panel, written as PNG
// and checked pixel by pixel.
#include "ravik/xactanim.h"
#include "ravik/xactdelt.h"
#include "ravik/xcanvas.h"
#include "ravik/xcolor.h"
#include "ravik/xflip.h"
#include "ravik/xfont.h"
#include "ravik/xpal.h"
#include "ravik/xremap.h"
#include "ravik/xscale.h"
#include "ravik/xstyle.h"
#include "ravik/xsurface.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/support/sprite_rig.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Right and bottom lie just outside the area, so rect(0, 0, 7, 5) covers 7 by 5 pixels.
RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Two glyphs, A and B, with different widths, so that centring and spacing can be worked out by
// hand.
std::vector<uint8_t> small_font()
{
    return FontBuilder('A', 8, 3)
        .glyph(5, {"#..#", "####", "#..#"})
        .glyph(6, {"###", "#.#", "###"})
        .build();
}

class Style : public ::testing::Test {
protected:
    // The same font goes into slots 0 and 1 because button captions print with 0 and small
    // captions with 1. The three icon frames differ in size and colour, which shows which state
    // was drawn, and the badge starts at 1, 1 instead of the origin.
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(
            rig.open(RxaBuilder()
                         .add("FONT", "small", small_font())
                         .add("ANIM", "icons",
                              AnimBody({DeltBuilder(0, 0, 0, 0).row(0, 0, {1}).build(),
                                        DeltBuilder(0, 0, 1, 0).row(0, 0, {2, 2}).build(),
                                        DeltBuilder(0, 0, 2, 1).picture({"333", "333"}, false).build()}))
                         .add("DELT", "badge", DeltBuilder(1, 1, 2, 2).picture({"", " 45", " 67"}, false).build())));
        ASSERT_EQ(xfont_Res_Font("small", 0), 1);
        ASSERT_EQ(xfont_Res_Font("small", 1), 1);
    }
    SpriteRig rig;
};

// The style colours are looked up by nearness in the screen palette. Changing entries has no
// effect on them by itself; the interface remap has to run again.
TEST_F(Style, ColoursFollowTheScreenPalette)
{
    EXPECT_EQ(xstyle_Get_Style_Base_Color(), 3);
    EXPECT_EQ(xstyle_Get_Style_Up_Color(), 2);
    EXPECT_EQ(xstyle_Get_Style_Down_Color(), 4);
    // Entry 7 becomes the nearest to grey 126 once entry 3 is something else.
    RavikPalette* screen = xpal_Get_Screen_Palette();
    xpal_Set_Palette_Index_RGB(screen, 63, 0, 63, 3);
    // Palette parts run from 0 to 63; 31 widened to eight bits is 31 * 4 + 1 = 125, close to the
    // grey wanted.
    xpal_Set_Palette_Index_RGB(screen, 31, 31, 31, 7);
    xremap_Remap_Interface();
    EXPECT_EQ(xstyle_Get_Style_Base_Color(), 7);
}

// The area read starts one pixel outside the button on each side, so a stray pixel would replace a
// 9. Row i of the result is screen row 9 + i.
TEST_F(Style, ButtonOutlineAndBevel)
{
    rig.clear_screen(9);
    RavikRect r = rect(10, 10, 60, 30);
    xstyle_Style_Paint_Button(&r, 0);
    // The paint calls work inwards ring by ring, so this checks that the caller's rectangle is not
    // shrunk along the way.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.bottom, 30);
    auto rows = rig.screen_rows(9, 9, 52, 22);
    EXPECT_EQ(rows[0], std::string(52, '9'));
    EXPECT_EQ(rows[1], "9" + std::string(50, '.') + "9"); // row 10
    EXPECT_EQ(rows[20], "9" + std::string(50, '.') + "9"); // row 29
    EXPECT_EQ(rows[2], "9." + std::string(48, '5') + ".9"); // row 11: outer light
    EXPECT_EQ(rows[3], "9.1" + std::string(46, '4') + "1.9"); // row 12: inner light
    EXPECT_EQ(rows[10], "9.12" + std::string(44, '3') + "21.9");
    EXPECT_EQ(rows[18], "9.1" + std::string(46, '2') + "1.9"); // row 27: inner dark
    EXPECT_EQ(rows[19], "9." + std::string(48, '1') + ".9"); // row 28: outer dark
    // Pressed: fill 2, light and dark swapped on top and bottom.
    xstyle_Style_Paint_Button(&r, 1);
    rows = rig.screen_rows(9, 9, 52, 22);
    EXPECT_EQ(rows[2], "9." + std::string(48, '1') + ".9");
    // The side edges keep their 1 and 2 when pressed; only the fill and the horizontal edges
    // change.
    EXPECT_EQ(rows[10], "9.12" + std::string(44, '2') + "21.9");
    EXPECT_EQ(rows[19], "9." + std::string(48, '5') + ".9");
}

// At 7 by 5 pixels the edges and fill fit in a few characters. The screen is cleared to 9 first,
// so a pixel left unpainted would show up. A lit button differs from the base in its fill alone.
TEST_F(Style, PanelsAndFields)
{
    struct Case {
        const char* what;
        int (*paint)(RavikRect*);
        std::vector<std::string> rows;
    } cases[] = {
        {"base", [](RavikRect* r) { return xstyle_Style_Paint_Base(r, 0); },
         {"5555555", "1444441", "1233321", "1222221", "1111111"}},
        {"alert base", [](RavikRect* r) { return xstyle_Style_Paint_Alert_Base(r, 0); },
         {"nnnnnnn", "jmmmmmj", "jklllkj", "jkkkkkj", "jjjjjjj"}},
        {"lit button", [](RavikRect* r) { return xstyle_Style_Paint_Lit_Button(r, 0); },
         {"5555555", "1444441", "12###21", "1222221", "1111111"}},
        {"border", [](RavikRect* r) { return xstyle_Style_Paint_Border(r, 0); },
         {"4444444", "2333332", "2333332", "2333332", "2222222"}},
        {"text field", [](RavikRect* r) { return xstyle_Style_Paint_TextField(r); },
         {"2222222", "2.....2", "2.....2", "2.....2", "4444444"}},
    };
    for (const auto& c : cases) {
        rig.clear_screen(9);
        RavikRect r = rect(0, 0, 7, 5);
        EXPECT_EQ(c.paint(&r), 1) << c.what;
        EXPECT_EQ(rig.screen_rows(0, 0, 7, 5), c.rows) << c.what;
    }
}

// With the last argument 1 a caption is centred as if the button were two pixels narrower and
// lower, so in 100 by 20 it lands where an ordinary one lands in 98 by 18. In the full width it
// would start at 44, not 43.
TEST_F(Style, CaptionsAndTrims)
{
    RavikRect r = rect(0, 0, 100, 20);
    rig.sink.clear();
    EXPECT_EQ(xstyle_Style_Button_Text("AB", &r, 1), 1);
    RavikRect inner = rect(0, 0, 98, 18);
    EXPECT_EQ(xstyle_Style_Button_Text("AB", &inner, 0), 1);
    ASSERT_EQ(rig.sink.texts.size(), 2u);
    EXPECT_EQ(rig.sink.texts[0].x, rig.sink.texts[1].x);
    EXPECT_EQ(rig.sink.texts[0].y, rig.sink.texts[1].y);
    EXPECT_EQ(rig.sink.texts[0].x, 43); // (98 - 12) / 2
    EXPECT_EQ(rig.sink.texts[0].colour, 4);
    EXPECT_EQ(rig.sink.texts[1].colour, 1);
    EXPECT_EQ(rig.sink.texts[0].font_id, 0);
    // The narrowing is done on a copy, so the caller can go on using its rectangle.
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(xstyle_Style_Small_Button_Text("A", &r, 0), 1);
    EXPECT_EQ(xstyle_Style_Small_Button_Text("A", &r, 1), 1);
    EXPECT_EQ(rig.sink.texts[2].font_id, 1);
    // The small captions were printed in the order 0, then 1, and have their own pair of colours.
    EXPECT_EQ(rig.sink.texts[2].colour, 2);
    EXPECT_EQ(rig.sink.texts[3].colour, 4);
    // A trim moves all four sides inwards: with an inset of 2, the rectangle 10, 20, 50, 40
    // becomes 12, 22, 48, 38.
    struct Trim {
        void (*trim)(RavikRect*);
        int16_t inset;
    } trims[] = {{xstyle_Style_Trim_Base, 2}, {xstyle_Style_Trim_Button, 2}, {xstyle_Style_Trim_Border, 1},
                 {xstyle_Style_Trim_TextField, 1}};
    for (const auto& t : trims) {
        RavikRect x = rect(10, 20, 50, 40);
        t.trim(&x);
        EXPECT_EQ(x.left, 10 + t.inset);
        EXPECT_EQ(x.top, 20 + t.inset);
        EXPECT_EQ(x.right, 50 - t.inset);
        EXPECT_EQ(x.bottom, 40 - t.inset);
    }
}

// An icon number is turned into an actor state by doubling it, so icon 1 draws state 2. The plain
// call leaves the actor in that state, the centred one puts the earlier state back.
TEST_F(Style, Icons)
{
    RavikRect all = rect(0, 0, 320, 200);
    RavikRect frame = rect(10, 10, 20, 20);
    // No icon actor: nothing.
    xstyle_Style_Draw_Icon(0, &frame, &all, 10, 10, 0);
    xstyle_Style_Draw_Centered_Icon(0, &frame, &all, 0);
    EXPECT_EQ(rig.screen_rows(10, 10, 10, 10), std::vector<std::string>(10, std::string(10, '.')));
    // The screen was black already, so an icon drawn in colour 0 could hide; the empty draw log
    // rules that out.
    EXPECT_TRUE(rig.sink.draws.empty());

    RavikActor* icons = xactanim_Res_Anim_Actor("icons", &all, 0, 0, 0);
    ASSERT_NE(icons, nullptr);
    xstyle_Style_Set_Icon_Actor(icons);
    xstyle_Style_Draw_Icon(1, &frame, &all, 10, 10, 0); // state 2
    EXPECT_EQ(icons->state, 2);
    EXPECT_EQ(rig.screen_rows(10, 10, 4, 3), (std::vector<std::string>{"333.", "333.", "...."}));
    xstyle_Style_Draw_Icon(2, &frame, &all, 10, 10, 0); // state 4: past the frames
    EXPECT_EQ(icons->state, 4);
    // Centred: frame 10 wide, icon 3 x 2 -> (10 + 3, 10 + 4); the state comes back.
    rig.clear_screen(0);
    // State 1 is neither the state drawn nor the one left by the earlier call, so finding it
    // afterwards proves that it was restored.
    xactor_Set_Actor_State(icons, 1, 0);
    xstyle_Style_Draw_Centered_Icon(1, &frame, &all, 0);
    EXPECT_EQ(icons->state, 1);
    EXPECT_EQ(rig.screen_rows(10, 10, 10, 10)[4], "...333....");
    EXPECT_EQ(rig.screen_rows(10, 10, 10, 10)[5], "...333....");

    // A DELT icon actor: the centred call draws its one picture whatever the number,
    // Draw_Icon draws through the ANIM drawer and so draws nothing.
    RavikActor* badge = xactdelt_Res_Delta_Actor("badge", &all, 0, 0, 0);
    xstyle_Style_Set_Icon_Actor(badge);
    for (uint8_t icon : {0, 5}) {
        rig.clear_screen(0);
        xstyle_Style_Draw_Centered_Icon(icon, &frame, &all, 0);
        // The badge is 2 by 2 and its own offset of 1, 1 is taken out: (10 - 2) / 2 = 4 puts its
        // first pixel at 14, 14.
        EXPECT_EQ(rig.screen_rows(14, 14, 2, 2), (std::vector<std::string>{"45", "67"})) << int(icon);
    }
    rig.clear_screen(0);
    xstyle_Style_Draw_Icon(0, &frame, &all, 10, 10, 0);
    EXPECT_EQ(rig.screen_rows(10, 10, 10, 10), std::vector<std::string>(10, std::string(10, '.')));
    // A null actor is accepted and draws nothing.
    xstyle_Style_Draw_Centered_Actor(nullptr, &frame, &all, 0);
    xstyle_Style_Clear_Icon_Actor();
    EXPECT_EQ(style_actor_gbl, nullptr);
}

// One picture: a bordered panel, one 3 x 2 picture drawn plain, clipped, mirrored,
// doubled and as a silhouette, a caption, and a button; saved as PNG and read back.
TEST_F(Style, SpritesTextAndPanelPicture)
{
    rig.clear_screen(0);
    RavikRect panel = rect(0, 0, 48, 12);
    xstyle_Style_Paint_Border(&panel, 0);
    // The second row is 8, 0, 9. The plain and the doubled drawing copy the 0 as black, while the
    // mirrored one leaves the panel's 3 showing there.
    auto image = DeltBuilder(0, 0, 2, 1).row(0, 0, {5, 6, 7}).packed_auto(0, 1, {8, 0, 9}).build();
    RavikHandle h = xmemhdl_Data_To_Handle(image.data(), uint32_t(image.size()));
    // The flip, scale and colour calls take the row data alone, so the first 8 bytes are skipped.
    // They read image directly and not the handle, so the vector must stay alive until they are
    // done.
    const uint8_t* rows = image.data() + 8;
    uint32_t size = uint32_t(image.size() - 8);
    xactdelt_Draw_Clipped_Delta(h, 2, 2, 0);
    // The clip ends before column 8, so the picture drawn at 7 shows only its first column, 5
    // above 8.
    RavikRect clip = rect(0, 0, 8, 12);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    xactdelt_Draw_Clipped_Delta(h, 7, 2, 0);
    // Without this, later drawing that obeys the canvas clip would still be cut off at column 8.
    xcanvas_Max_Drawing_Canvas_Clip();
    xflip_Delta_Clip_Flip(rows, size, 11, 2, 2, 1, 1, 0, 0, 0, 319, 199);
    // A scale of 512 doubles, so 3 by 2 becomes 6 by 4 and fills columns 16 to 21 and rows 2 to 5.
    xscale_Scale_Delta_Clip(rows, size, 16, 2, 3, 2, 0, 0, 512, 512, 0, 0, 319, 199);
    xcolor_Delta_Color_Clip(rows, size, 24, 2, 0, 0, 319, 199, 1);
    // A covers columns 29 to 32 and B starts six further on, at 35.
    xfont_Print_Clipped_Text("AB", 29, 2, 0, 7);
    // Only two rows fit inside the outline, and the light edges 5 and 4 take both, so no dark
    // bottom edge shows.
    RavikRect button = rect(39, 7, 46, 11);
    xstyle_Style_Paint_Button(&button, 0);
    xmemhdl_Free_Handle(h);

    const std::vector<std::string> want = {
        "444444444444444444444444444444444444444444444444",
        "233333333333333333333333333333333333333333333332",
        "235673353337653355667733111337337337773333333332",
        "238.93383339383355667733111337777337373333333332",
        "233333333333333388..9933333337337337773333333332",
        "233333333333333388..9933333333333333333333333332",
        "233333333333333333333333333333333333333333333332",
        "233333333333333333333333333333333333333.......32",
        "233333333333333333333333333333333333333.55555.32",
        "233333333333333333333333333333333333333.14441.32",
        "233333333333333333333333333333333333333.......32",
        "222222222222222222222222222222222222222222222222",
    };
    EXPECT_EQ(rig.screen_rows(0, 0, 48, 12), want);

    // Read back from a private folder; kept under test-output for people to look at.
    VekTempDir tmp;
    std::string path = tmp.at("sprites_text_panel.png");
    const uint8_t* palette = xsurface_Get_Effective_Palette();
    // The picture is a corner of a wider screen, so the row step is the screen width and not 48.
    ASSERT_TRUE(ClassicWritePng(path, screen_bm_gbl.pixels, 48, 12, screen_bm_gbl.width, palette));
    VekTest_KeepPicture(path, "test-output/ravik/sprites_text_panel.png");
    int w = 0, ht = 0;
    std::vector<uint8_t> rgb = ClassicReadPngRgb(path, &w, &ht);
    ASSERT_EQ(w, 48);
    ASSERT_EQ(ht, 12);
    // Counting gives one failure at the end instead of up to 48 * 12 * 3 = 1728 messages.
    int mismatches = 0;
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 48; x++) {
            char ch = want[size_t(y)][size_t(x)];
            // Enough here because the expected picture holds nothing but dots and digits.
            int index = ch == '.' ? 0 : ch - '0';
            for (int i = 0; i < 3; i++) {
                int c6 = palette[3 * index + i] & 63;
                // Widens six bits to eight by repeating the top two bits at the bottom, so 0 stays
                // 0 and 63 becomes 252 + 3 = 255.
                if (rgb[(size_t(y) * 48 + size_t(x)) * 3 + size_t(i)] != uint8_t(c6 << 2 | c6 >> 4))
                    mismatches++;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

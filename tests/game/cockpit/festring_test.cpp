/*
 * Checks the cockpit's text output, from colour remapping, alignment and font choice to number
 * fields, and with it the pilot view setter, the scratch string and the panel buffer table. In
 * most text tests the CockpitRig records each drawn character with its position, colour and
 * shadow, while two tests draw real glyphs into a RasterPicture and look at pixels. Font, window,
 * colours and cursor are shared global state, so a test sets what it depends on before drawing,
 * and those that install fonts of their own remove them at the end.
 */
#include "game/cockpit/festring.h"

#include "game/cockpit/panel.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/cockpit/vek_panel_view_buffers.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_text.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Glyphs of 8 pixels (6 for 'n') for the width measure.
struct Font8 {
    FlightFontBuilder font{false, 20};
    Font8()
    {
        // The width argument is what gets measured, not the one-column bitmap: "ABCDE" is 5 * 8 =
        // 40 pixels and "ABCn" is 3 * 8 + 6 = 30.
        for (int c = 33; c < 127; ++c) font.glyph((uint8_t)c, c == 'n' ? 6 : 8, {"#"});
        font.glyph(' ', 8, {""});
        font.select(9, true);
    }
};

// 63 is the last value stored as given. From 64 on the table decides, and no fixed offset can
// replace it: 64 gives 44 and 70 gives 50, but 87 gives 211.
TEST(FlightTextColours, ValuesAbove63AreRemapped)
{
    CockpitRig rig;
    EXPECT_EQ(festring_settextcolor(70), 50);
    EXPECT_EQ(festring_state.text_color, 50);
    EXPECT_EQ(festring_settextcolor(63), 63);
    EXPECT_EQ(festring_settextcolor(64), 44);
    EXPECT_EQ(festring_settextcolor(87), 211);
    EXPECT_EQ(festring_settextcolor(98), 70);  // the kind colours of the message line
    festring_setbackcolor(64);
    EXPECT_EQ(festring_state.back_color, 44);
    festring_setdropcolor(79);
    EXPECT_EQ(festring_state.drop_color, 59);
    festring_setbackcolor(0);
    EXPECT_EQ(festring_state.back_color, 0);
    // The table's flight text colours (64-95) and message kind colours (96-103).
    const uint8_t kinds[8] = {66, 74, 70, 78, 82, 69, 66, 82};
    // The table is indexed by the colour itself, not by its distance from 64, so 98 above and
    // entry 96 + 2 here are the same 70.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(color_remap_table[96 + k], kinds[k]) << k;
    EXPECT_EQ(color_remap_table[255], 0);
    EXPECT_EQ(color_remap_table[175], 244);
}

TEST(FlightTextStrings, ColourCodesChangeTheColourAndDrawNothing)
{
    CockpitRig rig;
    festring_settextcolor(66);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, \x43
    // would swallow the B. Byte 254 makes the next byte a colour, while bytes 10 and 3 are colours
    // by themselves.
    festring_outstring("A\xFE\x43" "B\x0a" "C\x03" "D");
    ASSERT_EQ(rig.text(), "ABCD");
    EXPECT_EQ(rig.drawn[0].colour, 46);
    EXPECT_EQ(rig.drawn[1].colour, 47) << "254 and 67: colour 67 remapped";
    EXPECT_EQ(rig.drawn[2].colour, 10) << "byte 10 is a colour, not a line break";
    EXPECT_EQ(rig.drawn[3].colour, 3);
    rig.drawn.clear();
    festring_outstring("E\xFE");
    EXPECT_EQ(rig.text(), "E") << "an escape at the end ends the text";
}

// Centring starts at (left + right) / 2 - width / 2, right alignment at right - width - 2: for 40
// pixels in 0 to 320 that is 140 and 278. Right alignment never starts before the left margin, as
// with 120 - 40 - 2 = 78, raised to 100. Centring raises 90 to 100 in the second case but keeps
// the -20 of the third.
TEST(FlightTextStrings, CentredAndRightAlignedStartPositions)
{
    CockpitRig rig;
    Font8 f;
    const struct {
        const char* text;
        int16_t left, right;
        int16_t centred, right_aligned;
    } cases[] = {
        {"ABCDE", 0, 320, 140, 278},    // 40 pixels
        {"ABCDE", 100, 120, 100, 100},  // centring below the left margin is raised to it
        {"nnnnnnnnnn", 0, 20, -20, 0},  // 60 pixels in a 20 pixel window: starts left of it
        {"ABCn", 0, 321, 145, 289},     // 30 pixels: (0 + 321) / 2 - 30 / 2
        {"", 10, 50, 30, 48},
    };
    for (const auto& c : cases) {
        festring_setbound(c.left, 0, c.right, 200);
        festring_outstringcenter(c.text);
        // An empty text draws no character, so front() would have nothing to return; the cursor
        // shows the start position instead.
        if (c.text[0]) EXPECT_EQ(rig.drawn.front().x, c.centred) << c.text << " " << c.left;
        else EXPECT_EQ(festring_state.cursor_x, c.centred);
        rig.drawn.clear();
        festring_outstringright(c.text);
        if (c.text[0]) EXPECT_EQ(rig.drawn.front().x, c.right_aligned) << c.text << " " << c.left;
        else EXPECT_EQ(festring_state.cursor_x, c.right_aligned);
        rig.drawn.clear();
    }
}

// The centred text wider than its window loses its first columns to the glyph routine's
// clip, in a real picture.
TEST(FlightTextStrings, ATextLeftOfItsWindowIsClipped)
{
    CockpitRig rig;
    RenderRigReset();
    RasterPicture picture(19);
    feinput_setupgraphics(3);
    FlightFontBuilder font(false, 20);
    font.glyph('X', 8, {"########"});
    font.select(9, true);
    festring_setbound(0, 10, 20, 20);
    festring_setbackcolor(0);
    festring_settextcolor(63);
    festring_state.drop = 0;
    festring_setcursor(0, 10);
    // Fill colour 1 differs from both the text's 63 and the background's 0, so an untouched pixel
    // can be told from either.
    picture.fill(1);
    festring_outstringcenter("XXXXXX");  // 48 pixels: starts at 10 - 24 = -14
    EXPECT_EQ(festring_state.cursor_x, -14 + 48);
    // The text spans columns -14 to 33, so the glyphs have to cover all 20 columns of the window.
    for (int x = 0; x < 20; ++x) EXPECT_EQ(picture.at(x, 10), 63) << x;
    EXPECT_EQ(picture.at(20, 10), 1) << "nothing right of the window";
    RasterWritePng("flight_text_clipped", picture.pixels(), picture.width(), picture.height(), picture.width(),
                   RasterTestPalette().data());
    RenderRigReset();
}

TEST(FlightTextFonts, TypeSelectsFontHeightAndRecord)
{
    CockpitRig rig;
    // Only the addresses of these arrays are compared, so their size and content don't matter.
    uint8_t tiny[4] = {}, micro[4] = {};
    fontptrtiny = tiny;
    fontptrmicro = micro;
    const struct {
        uint16_t mode;
        uint8_t type;
        const uint8_t* font;
        int16_t height;
        uint16_t record;
        uint8_t lowercase;
    } cases[] = {{19, 1, tiny, 9, 20, 1},   {19, 2, micro, 5, 12, 0},  {257, 1, tiny, 21, 170, 1},
                 {257, 2, micro, 9, 74, 0}, {273, 2, micro, 9, 74, 0}, {511, 1, tiny, 21, 170, 1}};
    for (const auto& c : cases) {
        flightResolution = c.mode;
        festring_setfontsize(c.type);
        EXPECT_EQ(curfontptr, c.font) << c.mode;
        EXPECT_EQ(fontheight, c.height) << c.mode;
        EXPECT_EQ(fontcharsize, c.record) << c.mode;
        EXPECT_EQ(fontlowercase, c.lowercase) << c.mode;
        EXPECT_EQ(fontflag, c.type);
    }
    // This relies on the last table row, which left the tiny font with height 21 selected.
    festring_setfontsize(7);
    EXPECT_EQ(fontflag, 7) << "another type is kept";
    EXPECT_EQ(curfontptr, tiny) << "... but the font stays";
    EXPECT_EQ(fontheight, 21);
    // The fonts are this case's own: none is left current or installed.
    fediskio_ResetFonts();
    rtsvga2_resettext();
    flightResolution = 0;
}

// The micro font has no lower case: the glyph routine draws 'a' with the 'A' glyph.
TEST(FlightTextFonts, MicroFontDrawsLowerCaseAsUpperCase)
{
    CockpitRig rig;
    RenderRigReset();
    RasterPicture picture(19);
    feinput_setupgraphics(3);
    // 20 and 12 are the record sizes that festring_setfontsize picks for types 1 and 2 in mode 19.
    FlightFontBuilder tiny(false, 20), micro(false, 12);
    for (FlightFontBuilder* f : {&tiny, &micro}) {
        f->glyph('A', 3, {"###"});
        // Only the middle column differs between the two glyphs, which is why the check below
        // reads x = 1.
        f->glyph('a', 3, {"#.#"});
    }
    fontptrtiny = tiny.data();
    fontptrmicro = micro.data();
    for (uint8_t type : {1, 2}) {
        festring_setfontsize(type);
        fontbytes = type == 1 ? tiny.size() : micro.size();
        festring_setbound(0, 0, 320, 200);
        festring_setbackcolor(0);
        festring_settextcolor(9);
        festring_state.drop = 0;
        festring_setcursor(0, 50);
        picture.fill(0);
        festring_outstring("a");
        EXPECT_EQ(picture.at(1, 50), type == 2 ? 9 : 0) << "type " << (int)type;
    }
    // The builders own the glyph data and end with this test, so the global pointers must not
    // outlive them.
    fontptrtiny = fontptrmicro = nullptr;
    RenderRigReset();
}

// The third argument is the least number of digits shown; the rest of the field is blank, so 0
// with no required digit is all spaces. A value too large for its field has its leading digit held
// to 9: 345 in two columns has 34 tens, which gives "95".
TEST(FlightTextNumbers, FieldsAlignRightWithLeadingDigits)
{
    CockpitRig rig;
    const struct {
        uint16_t value, width, digits;
        const char* text;
    } cases[] = {
        {7, 3, 1, "  7"},   {7, 3, 3, "007"},    {0, 3, 1, "  0"},     {0, 3, 0, "   "},   {345, 2, 1, "95"},
        {345, 3, 1, "345"}, {999, 2, 2, "99"},   {10, 2, 1, "10"},     {9, 2, 1, " 9"},    {65534, 5, 1, "65534"},
        {345, 0, 1, "9"},   {12345, 9, 1, "12345"},  // widths outside 1-5 are held to them
    };
    for (const auto& c : cases) {
        rig.drawn.clear();
        panelrts_outnum(c.value, c.width, c.digits);
        EXPECT_EQ(rig.text(), c.text) << c.value << " " << c.width << " " << c.digits;
    }
}

// 65535 marks the missing value, which leaves 65534 as the largest number that can be shown. The
// zeros fill the whole width even though no digit is required.
TEST(FlightTextNumbers, AMissingValueShowsZerosWithoutShadow)
{
    CockpitRig rig;
    festring_settextcolor(70);
    festring_state.drop = 1;
    panelrts_outnum(65535, 4, 0);
    EXPECT_EQ(rig.text(), "0000");
    for (const DrawnChar& d : rig.drawn) {
        EXPECT_EQ(d.colour, 44);
        EXPECT_EQ(d.drop, 0);
    }
    EXPECT_EQ(festring_state.text_color, 50) << "the colour comes back";
    EXPECT_EQ(festring_state.drop, 1) << "and the shadow";
}

TEST(FlightTextViews, TheViewSetterRefusesMissingViewsAndRedrawsOnlyChanges)
{
    CockpitRig rig;
    const uint8_t kind = panelviewdefs[3].kind;
    // Kind 0 marks a view as missing. The table is shared, so the saved kind is put back further
    // down.
    panelviewdefs[3].kind = 0;
    camera.view = 0;
    lastpilotpaneldraw = -1;
    EXPECT_EQ(panelrts_setnewpilotview(3), 0);
    EXPECT_EQ(camera.view, 0);
    EXPECT_EQ(panelrts_setnewpilotview(28), 0);
    EXPECT_EQ(panelrts_setnewpilotview(255), 0);
    panelviewdefs[3].kind = kind;
    EXPECT_EQ(panelrts_setnewpilotview(0), 1);
    EXPECT_EQ(lastpilotpaneldraw, -1) << "the current view is not drawn again";
    EXPECT_EQ(panelrts_setnewpilotview(19), 1);
    EXPECT_EQ(camera.view, 19);
    EXPECT_EQ(camera.view_copy, 19);
    EXPECT_EQ(lastpilotpaneldraw, 19);
    replayviewmode = 1;
    // View 18 differs from the current 19, so the panel is skipped because of the replay and not
    // because nothing changed.
    EXPECT_EQ(panelrts_setnewpilotview(18), 1);
    EXPECT_EQ(camera.view, 18);
    EXPECT_EQ(lastpilotpaneldraw, 19) << "a replay being viewed draws no panel";
    replayviewmode = 0;
}

// Names come from mission files: the scratch string keeps 39 characters whatever comes.
TEST(FlightTextScratch, TheScratchStringStopsAt39Characters)
{
    CockpitRig rig;
    const std::string fifty(50, 'x');
    festring_farstrcpy(fifty.c_str());
    EXPECT_EQ(std::string(tempstring), std::string(39, 'x'));
    festring_farstrcpy("Alpha");
    festring_farstrcat(" Beta");
    festring_farstradd('3');
    EXPECT_STREQ(tempstring, "Alpha Beta3");
    // 38 characters leave room for exactly one more: 'z' is taken, and what follows is dropped
    // without disturbing the text.
    festring_farstrcpy(std::string(38, 'y').c_str());
    festring_farstradd('z');
    festring_farstradd('!');
    festring_farstrcat("more");
    EXPECT_EQ(std::string(tempstring), std::string(38, 'y') + "z");
    festring_farstrcpy(nullptr);
    EXPECT_STREQ(tempstring, "");
}

// Registered buffers belong to the table (the leak checker sees one left behind).
TEST(FlightTextPanelBuffers, TheTableOwnsAndFreesItsBuffers)
{
    panelsloadedflag = 1;
    VekPanelViewBuffers_Set(3, malloc(16));
    VekPanelViewBuffers_Set(3, malloc(32));  // the first is freed
    // 27 is the last view the table accepts.
    VekPanelViewBuffers_Set(27, malloc(8));
    void* stray = malloc(4);
    VekPanelViewBuffers_Set(28, stray);  // not a view: the caller keeps it
    free(stray);
    VekPanelViewBuffers_FreeAll();
    EXPECT_EQ(panelsloadedflag, 0);
    // The second call must find nothing left; a pointer kept by the first would be freed twice.
    VekPanelViewBuffers_FreeAll();
}

}  // namespace

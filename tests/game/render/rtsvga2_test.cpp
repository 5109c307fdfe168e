/*
 * Checks the 2D drawing layer call by call: a test prepares a picture or a fake 16-bit surface,
 * sets the globals that the routines read, calls them and compares single pixels or fields. Much
 * of the state passes through globals, such as festring_state for text, the bracket positions and
 * the palette, so a test must set what it depends on first. RasterPicture serves the 8-bit
 * routines and FakeSurface16 the 16-bit ones; creating the second within a test switches the
 * display over. The helpers build small shapes, fonts and image blocks whose expected pixels can
 * be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_flight_resolution.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"
#include "vek98/vek98_display.h"

namespace {

class Rtsvga2Test : public ::testing::Test {
protected:
    void SetUp() override { RenderRigReset(); }
    void TearDown() override { RenderRigReset(); }
};

std::vector<int> row_of(const RasterPicture& p, int x, int y, int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.push_back(p.at(x + i, y));
    return v;
}

void text_window(int left, int top, int right, int bottom)
{
    festring_state.left = (int16_t)left, festring_state.top = (int16_t)top;
    festring_state.right = (int16_t)right, festring_state.bottom = (int16_t)bottom;
}

void cursor(int x, int y) { festring_state.cursor_x = (int16_t)x, festring_state.cursor_y = (int16_t)y; }

void colours(uint8_t text, uint8_t back, uint8_t drop)
{
    festring_state.text_color = text, festring_state.back_color = back, festring_state.drop_color = drop;
}

} // namespace

TEST_F(Rtsvga2Test, RoutineRowByDisplayMode)
{
    // Mode 257 takes row 1, and 273 and 511 take row 2. Other values, such as 0, 258 and 512, fall
    // back to row 0 rather than failing.
    struct Case {
        uint16_t mode;
        uint8_t row;
    } cases[] = {{19, 0}, {257, 1}, {273, 2}, {511, 2}, {0, 0}, {258, 0}, {512, 0}};
    for (const Case& c : cases) {
        flightResolution = c.mode;
        feinput_setupgraphics(3);
        EXPECT_EQ(graphicsmode, c.row) << c.mode;
        EXPECT_EQ(buffer256flag, 1);
        EXPECT_EQ(detaillevel, 3);
        const VekGraphRoutines& r = graphroutines[c.row];
        EXPECT_EQ(outchar, r.outchar);
        EXPECT_EQ(drawshape, r.drawshape);
        EXPECT_EQ(fillbox, r.fillbox);
    }
    // Rows 0 and 1 differ only in the glyph routine.
    EXPECT_EQ(graphroutines[0].outchar, rtsvga2_outcharVGA);
    EXPECT_EQ(graphroutines[1].outchar, rtsvga2_outchar32VGA);
    EXPECT_EQ(graphroutines[1].drawshape, graphroutines[0].drawshape);
    EXPECT_EQ(graphroutines[1].clearwindow, graphroutines[0].clearwindow);
    EXPECT_EQ(graphroutines[2].drawshape, rtsvga2_drawshapeVGA_vek98);

    feinput_SetGraphicsPtrs(2);
    EXPECT_EQ(outchar, rtsvga2_outchar32VGA_vek98);
    EXPECT_EQ(graphicsmode, 0);  // the last installation's row stays
    feinput_SetGraphicsPtrs(3);
    EXPECT_EQ(outchar, rtsvga2_outchar32VGA_vek98);
}

TEST_F(Rtsvga2Test, InitialisationClearsAndChoosesTheBracket)
{
    RasterPicture picture(257);
    picture.fill(9);
    EXPECT_EQ(rtsvga2_initgraphVGA(), 12);
    EXPECT_EQ(picture.at(639, 479), 0);
    EXPECT_EQ(vgapointer, picture.pixels());
    EXPECT_EQ(xtrans2_videobaseptr, picture.pixels());
    EXPECT_EQ(lineaddressVGA[479], 479 * 640);
    for (uint8_t b : starposbuf1) ASSERT_EQ(b, 0xFF);
    for (uint8_t b : starposbuf2) ASSERT_EQ(b, 0xFF);
    flightResolution = 300;
    EXPECT_EQ(rtsvga2_initgraphVGA(), 10);
    EXPECT_EQ(bracketdef_ptr, bracketdef_10pt);
}

TEST_F(Rtsvga2Test, PointingAtASurfaceAndBack)
{
    RasterPicture picture(19);
    std::vector<uint8_t> other(100 * 50);
    // Redirects 2D drawing, its line table and the picture size to the given memory. The scene's
    // own target, xtrans2_videobaseptr, keeps pointing at the picture. A null pointer undoes this,
    // with the line table back at 320 bytes a row.
    rtsvga2_setvgapointers(other.data(), 100, 50);
    EXPECT_EQ(vgapointer, other.data());
    EXPECT_EQ(lineaddressVGA[49], 4900);
    EXPECT_EQ(rtsvga2_pictureheight(), 50);
    EXPECT_EQ(rtsvga2_picturewidth(), 100);
    EXPECT_EQ(xtrans2_videobaseptr, picture.pixels());
    rtsvga2_setvgapointers(nullptr, 0, 0);
    EXPECT_EQ(vgapointer, picture.pixels());
    EXPECT_EQ(lineaddressVGA[49], 49 * 320);
    EXPECT_EQ(rtsvga2_pictureheight(), 200);
}

TEST_F(Rtsvga2Test, CalcPositionByDisplay)
{
    screenMemWidth = 320;
    EXPECT_EQ(rtsvga2_calcpositionVGA(7, 3), 967u);
    // A 16-bit surface has its own row length in bytes, here 150 although 64 pixels need 128: row
    // 3, column 7 lies at 3 x 150 + 7 x 2 = 464.
    FakeSurface16 surface(64, 8, 150, false);
    EXPECT_EQ(rtsvga2_calcpositionVGA(7, 3), 3u * 150 + 14);
}

TEST_F(Rtsvga2Test, BrightnessRuleSamples)
{
    // In these samples each level becomes level x brightness / 256, rounded down and held at 63.
    // At 320 the colour 40, 20, 10 gives 50, 25 and 12.5, stored as 12; at 512 a level of 50 would
    // give 100 and stays at 63.
    struct Case {
        int32_t brightness;
        uint8_t in[3], out[3];
    } cases[] = {
        {256, {40, 20, 10}, {40, 20, 10}},  // unchanged
        {320, {40, 20, 10}, {50, 25, 12}},  // red largest, sector 0
        {320, {40, 10, 20}, {50, 12, 25}},  // red largest, green below blue: sector 5
        {300, {20, 50, 30}, {23, 58, 35}},  // green largest: sector 2
        {200, {10, 20, 40}, {7, 15, 31}},   // blue largest, red below green: sector 3
        {400, {30, 30, 30}, {46, 46, 46}},  // grey stays grey
        {512, {50, 50, 50}, {63, 63, 63}},  // held at 63
        {700, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        brightness_setting = c.brightness;
        uint8_t src[768] = {}, dst[768] = {};
        memcpy(src + 5 * 3, c.in, 3);
        rtsvga2_applyBrightness(src, dst, 5, 1);
        EXPECT_EQ(dst[15], c.out[0]) << c.brightness << " " << (int)c.in[0];
        EXPECT_EQ(dst[16], c.out[1]) << c.brightness << " " << (int)c.in[0];
        EXPECT_EQ(dst[17], c.out[2]) << c.brightness << " " << (int)c.in[0];
        EXPECT_EQ(dst[18], 0);  // only the entries asked for
    }
}

TEST_F(Rtsvga2Test, SixteenBitPixelFormats)
{
    uint8_t src[768] = {};
    const uint8_t a[3] = {63, 63, 63}, b[3] = {1, 33, 5};
    memcpy(src, a, 3);
    memcpy(src + 3, b, 3);
    uint16_t dst[256] = {};
    rtsvga2_applyBrightness16_vek98(src, dst, 0, 2);
    // Levels have six bits. The 565 form drops the lowest bit of red and blue, so 1 becomes 0 and
    // 5 becomes 2; the 555 form below halves green too, 33 to 16, and leaves the top bit clear.
    EXPECT_EQ(dst[0], 0xFFFF);
    EXPECT_EQ(dst[1], (33 << 5) | 2);  // green keeps its 6 bits
    g_displayPixelFormat = 555;
    rtsvga2_applyBrightness16_vek98(src, dst, 0, 2);
    EXPECT_EQ(dst[0], 0x7FFF);
    EXPECT_EQ(dst[1], (16 << 5) | 2);
}

TEST_F(Rtsvga2Test, SixteenBitCockpitColoursEqualToEmptySpaceBecomeZero)
{
    FakeSurface16 surface(64, 8, 150, false);
    std::vector<uint8_t> pal = RasterTestPalette();
    memcpy(&pal[251 * 3], &pal[9 * 3], 3);  // empty space shows like cockpit colour 9
    memcpy(&pal[20 * 3], &pal[9 * 3], 3);
    // Entries 64 and up come first, because the rule below compares cockpit colours with the shade
    // that entry 251 already has. The source pointer here is the first colour to set, unlike
    // rtsvga2_applyBrightness, which indexes its source by entry.
    rtsvga2_buildpaletteVGA(&pal[64 * 3], 64, 192);
    ASSERT_NE(g_flightTextPalette[251], 0);
    rtsvga2_buildpaletteVGA(pal.data(), 0, 64);
    EXPECT_EQ(g_flightTextPalette[9], 0);
    EXPECT_EQ(g_flightTextPalette[20], 0);
    EXPECT_NE(g_flightTextPalette[8], 0);
    EXPECT_NE(g_flightTextPalette[251], 0);
    // Another range leaves them.
    rtsvga2_buildpaletteVGA(pal.data(), 0, 63);
    EXPECT_NE(g_flightTextPalette[9], 0);
}

TEST_F(Rtsvga2Test, PaletteIsStoredWithoutBrightness)
{
    std::vector<uint8_t> pal = RasterTestPalette();
    brightness_setting = 600;
    rtsvga2_buildpaletteVGA(pal.data(), 0, 256);
    // The stored levels are the ones passed in, even at brightness 600, and blanking leaves them
    // alone as well. The picture can therefore be unblanked without passing a palette again; what
    // changes is bit 0 of blankcondition and the colour cycling flag.
    EXPECT_EQ(0, memcmp(rtsvga2_vgapalette, pal.data(), 768));
    uint8_t saved[768];
    rtsvga2_savepaletteVGA(saved);
    EXPECT_EQ(0, memcmp(saved, pal.data(), 768));
    rtsvga2_blankVGA();
    EXPECT_EQ(blankcondition & 1, 1);
    EXPECT_EQ(colorcycleflag, 0);
    EXPECT_EQ(0, memcmp(rtsvga2_vgapalette, pal.data(), 768));
    rtsvga2_unblankVGA();
    EXPECT_EQ(blankcondition & 1, 0);
    EXPECT_EQ(colorcycleflag, 1);
    EXPECT_EQ(0, memcmp(rtsvga2_vgapalette, pal.data(), 768));
}

TEST_F(Rtsvga2Test, NearestColour)
{
    uint8_t pal[768] = {};
    const uint8_t c[3] = {10, 20, 30};
    // Both entries miss the wanted blue of 30 by one. The search keeps the first best match, so 3
    // wins until the range starts at 4; the end is exclusive, and an empty range returns its
    // start.
    pal[3 * 3 + 0] = 10, pal[3 * 3 + 1] = 20, pal[3 * 3 + 2] = 29;
    pal[4 * 3 + 0] = 10, pal[4 * 3 + 1] = 20, pal[4 * 3 + 2] = 31;
    EXPECT_EQ(rtsvga2_findNearestColor(c, pal, 0, 256), 3);  // tie: lower index
    EXPECT_EQ(rtsvga2_findNearestColor(c, pal, 4, 256), 4);
    EXPECT_EQ(rtsvga2_findNearestColor(c, pal, 7, 7), 7);  // empty range
}

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Image colour table at 64 (3 colours), one frame record at 96 with its table at +48
// (2 colours), map area at 160.
std::vector<uint8_t> image_block(uint32_t total_colours, uint32_t image_colours = 3)
{
    std::vector<uint8_t> b(160 + 16, 0xCC);
    std::fill(b.begin(), b.begin() + 160, 0);
    put32(b, 0, 160);
    // The total is the number of map entries the block has room for, image and frame tables
    // together: 3 + 2 = 5 fits exactly, while 4 leaves the last frame colour without a place.
    put32(b, 4, total_colours);
    put32(b, 12, 64);
    put32(b, 16, 80);
    put32(b, 24, 1);
    put32(b, 44, 24);
    put32(b, 48, image_colours);
    // Colours take four bytes each, red, green and blue first, at four times the palette's level:
    // 40, 80, 120 stands for 10, 20, 30, and the frame's 0, 0, 4 for 0, 0, 1.
    const uint8_t image[3][3] = {{40, 80, 120}, {0, 0, 0}, {252, 252, 252}};
    for (int i = 0; i < 3; i++) memcpy(&b[64 + i * 4], image[i], 3);
    put32(b, 80, 96);
    put32(b, 96 + 4, 48);
    put32(b, 96 + 36, 24);
    put32(b, 96 + 40, 2);
    const uint8_t frame[2][3] = {{0, 0, 4}, {40, 80, 120}};
    for (int i = 0; i < 2; i++) memcpy(&b[144 + i * 4], frame[i], 3);
    return b;
}

void remap_palette(void)
{
    // Every entry becomes 63, 63, 63 except those listed below, each given as index, red, green,
    // blue. White therefore matches many entries, and the lowest index in the searched range wins,
    // which is 64.
    memset(rtsvga2_vgapalette, 63, sizeof rtsvga2_vgapalette);
    const uint8_t entries[][4] = {{10, 10, 20, 30}, {70, 10, 20, 28}, {80, 10, 20, 32}, {200, 0, 0, 1}, {201, 0, 0, 0}};
    for (const auto& e : entries) memcpy(&rtsvga2_vgapalette[e[0] * 3], &e[1], 3);
}

} // namespace

TEST_F(Rtsvga2Test, RemapSearchesModelColoursOnly)
{
    remap_palette();
    std::vector<uint8_t> b = image_block(5);
    EXPECT_TRUE(rtsvga2_remapRGBImage(b.data(), (uint32_t)b.size()));
    // The image's map offset counts from the start of the block, but the frame's counts from its
    // own record at 96. Its map follows the image's three bytes, at 163, which is stored as 67.
    EXPECT_EQ(get32(b, 20), 160u);
    EXPECT_EQ(b[160], 70);  // exact at 10 is a cockpit colour; 70 and 80 tie
    EXPECT_EQ(b[161], 201);
    EXPECT_EQ(b[162], 64);
    EXPECT_EQ(get32(b, 96 + 12), 163u - 96);
    EXPECT_EQ(b[163], 200);
    EXPECT_EQ(b[164], 70);
    EXPECT_EQ(b[165], 0xCC);
}

TEST_F(Rtsvga2Test, RemapStopsAtTheEndOfTheMapArea)
{
    remap_palette();
    // Room for four entries holds the image's three and the frame's first. The fifth is refused,
    // the call reports false, and byte 164 keeps its filler.
    std::vector<uint8_t> b = image_block(4);
    EXPECT_FALSE(rtsvga2_remapRGBImage(b.data(), (uint32_t)b.size()));
    EXPECT_EQ(b[163], 200);
    EXPECT_EQ(b[164], 0xCC);
    // A colour table reaching past the block is not read: the frame's map comes first.
    std::vector<uint8_t> c = image_block(5, 40);
    EXPECT_FALSE(rtsvga2_remapRGBImage(c.data(), (uint32_t)c.size()));
    EXPECT_EQ(get32(c, 96 + 12), 160u - 96);
    EXPECT_EQ(c[160], 200);
    EXPECT_EQ(c[162], 0xCC);
}

TEST_F(Rtsvga2Test, SixteenBitRemap)
{
    std::vector<uint8_t> b = image_block(5);
    b.resize(160 + 16, 0xCC);
    EXPECT_TRUE(rtsvga2_remapRGBImage_vek98(b.data(), (uint32_t)b.size()));
    auto at16 = [&](size_t i) { return (uint16_t)(b[i] | b[i + 1] << 8); };
    EXPECT_EQ(at16(160), (5 << 11) | (20 << 5) | 15);  // levels (10, 20, 30)
    EXPECT_EQ(at16(162), 0);
    EXPECT_EQ(at16(164), 0xFFFF);
    EXPECT_EQ(get32(b, 96 + 12), 166u - 96);
    EXPECT_EQ(at16(166), 0);  // (0, 0, 1): blue 1 / 2
    EXPECT_EQ(at16(168), (5 << 11) | (20 << 5) | 15);

    // A table of 1024 colours gets no map and moves nothing.
    std::vector<uint8_t> big = image_block(5, 1024);
    // 64 + 1024 x 4 + 16 bytes hold the whole table, so it is the count that denies it a map, not
    // the block's end. The frame's map then starts at 160 and the call still reports success.
    big.resize(64 + 1024 * 4 + 16, 0);
    EXPECT_TRUE(rtsvga2_remapRGBImage_vek98(big.data(), (uint32_t)big.size()));
    EXPECT_EQ(get32(big, 20), 160u);
    EXPECT_EQ(get32(big, 96 + 12), 160u - 96);
}

TEST_F(Rtsvga2Test, ColouredShapeRunsBaseSkipDitherAndMirror)
{
    RasterPicture picture(19);
    ShapeBuilder s;
    // run adds the current base colour, so 2 after base(100) draws 102, while longrun takes its
    // colour as given and draws plain 7. dither alternates its colour with the next one, 20 and
    // 21.
    s.run(2, 5).base(100).run(3, 2).longrun(2, 7).row().dither(20, 5).end();
    rtsvga2_drawshapeVGA(s.bytes.data(), 20, 10, 0, 0);
    EXPECT_EQ(row_of(picture, 20, 10, 8), (std::vector<int>{5, 5, 102, 102, 102, 7, 7, 0}));
    EXPECT_EQ(row_of(picture, 20, 11, 6), (std::vector<int>{20, 21, 20, 21, 20, 0}));
    EXPECT_EQ(vesa_dirty_gbl, 1);

    picture.fill(9);
    rtsvga2_drawshapeVGA(s.bytes.data(), 20, 10, 102, 0);  // skip: transparent, still advances
    EXPECT_EQ(row_of(picture, 20, 10, 8), (std::vector<int>{5, 5, 9, 9, 9, 7, 7, 9}));

    picture.fill(0);
    // Mirroring draws leftward from the given column, which itself is used: the first 5 lands on x
    // = 20 and the last 7 on x = 14.
    rtsvga2_drawshapeVGA(s.bytes.data(), 20, 10, 0, 1);
    EXPECT_EQ(row_of(picture, 13, 10, 8), (std::vector<int>{0, 7, 7, 102, 102, 102, 5, 5}));
    EXPECT_EQ(row_of(picture, 16, 11, 6), (std::vector<int>{20, 21, 20, 21, 20, 0}));
    EXPECT_EQ(picture.at(21, 10), 0);
}

TEST_F(Rtsvga2Test, ShapesAreClippedToThePicture)
{
    RasterPicture picture(19);
    ShapeBuilder s;
    s.longrun(5, 3).row().longrun(5, 4).row().longrun(5, 5).end();
    // Three of the five columns and two of the three rows fit. Without the column limit the rest
    // of row 198 would run on into the start of row 199.
    rtsvga2_drawshapeVGA(s.bytes.data(), 317, 198, 0, 0);
    EXPECT_EQ(row_of(picture, 315, 198, 5), (std::vector<int>{0, 0, 3, 3, 3}));
    EXPECT_EQ(row_of(picture, 315, 199, 5), (std::vector<int>{0, 0, 4, 4, 4}));
    EXPECT_EQ(picture.at(0, 199), 0);
    picture.fill(0);
    // Only columns 1 and 0 remain. An unclipped second row would step back from its start into the
    // end of row 0, which is why column 319 there is checked.
    rtsvga2_drawshapeVGA(s.bytes.data(), 1, 0, 0, 1);  // mirrored past the left edge
    EXPECT_EQ(row_of(picture, 0, 0, 3), (std::vector<int>{3, 3, 0}));
    EXPECT_EQ(picture.at(319, 0), 0);
    picture.fill(0);
    rtsvga2_drawshapeVGA(s.bytes.data(), 65000, 65000, 0, 0);
    for (int i = 0; i < 320 * 200; i++) ASSERT_EQ(picture.pixels()[i], 0);
}

TEST_F(Rtsvga2Test, OneColourShape)
{
    RasterPicture picture(19);
    // A packed byte holds the value in its upper six bits and the number of points less one below,
    // so 5 << 2 | 1 draws two. 253 is followed by such a count and a value: 253, 2, 9 draws three.
    // The values only decide what is skipped, since the points that are drawn get colour 40, even
    // after the 251, 77 pair.
    const uint8_t stream[] = {5 << 2 | 1, 2 << 2 | 0, 253, 2, 9, 252, 251, 77, 0 << 2 | 0, 254, 253, 0, 2, 255};
    picture.fill(1);
    rtsvga2_drawmonoshapeVGA(stream, 30, 5, 2, 40);
    EXPECT_EQ(row_of(picture, 30, 5, 7), (std::vector<int>{40, 40, 1, 40, 40, 40, 1}));
    EXPECT_EQ(row_of(picture, 30, 6, 2), (std::vector<int>{40, 1}));
    EXPECT_EQ(picture.at(30, 7), 1);  // value 2 is the skip value
    EXPECT_EQ(basecolor, 40);
    EXPECT_EQ(skipcolorvga, 2);
}

TEST_F(Rtsvga2Test, SixteenBitShapeAndOneColourShape)
{
    FakeSurface16 surface(64, 16, 150, true);
    g_flightTextPalette[7] = 0x0707, g_flightTextPalette[20] = 0x2020, g_flightTextPalette[21] = 0x2121;
    g_flightTextPalette[40] = 0x4040;
    ShapeBuilder s;
    s.longrun(2, 7).dither(20, 3).end();
    rtsvga2_drawshapeVGA_vek98(s.bytes.data(), 62, 1, 0, 0);
    EXPECT_EQ(surface.at(62, 1), 0x0707);
    EXPECT_EQ(surface.at(63, 1), 0x0707);
    EXPECT_EQ(surface.at(0, 2), 0);
    rtsvga2_drawshapeVGA_vek98(s.bytes.data(), 2, 3, 0, 1);
    EXPECT_EQ(surface.at(2, 3), 0x0707);
    EXPECT_EQ(surface.at(1, 3), 0x0707);
    EXPECT_EQ(surface.at(0, 3), 0x2020);
    const uint8_t mono[] = {1 << 2 | 2, 255};
    rtsvga2_drawmonoshapeVGA(mono, 10, 5, 0, 40);
    EXPECT_EQ(surface.at(12, 5), 0x4040);
    EXPECT_EQ(surface.at(13, 5), 0);
}

namespace {

// 'A' (3 rows), 'I' (1 column), in an 8-pixel font of 20-byte records.
FlightFontBuilder small_font(void)
{
    FlightFontBuilder f(false, 20);
    f.glyph('A', 4, {"##..", "#...", ".#.."});
    f.glyph('I', 2, {"#.", "#.", "#."});
    return f;
}

} // namespace

TEST_F(Rtsvga2Test, GlyphIsAnOpaqueCellWithAShadowOneColumnWider)
{
    RasterPicture picture(19);
    FlightFontBuilder f = small_font();
    f.select(9, true);
    text_window(0, 0, 40, 20);
    colours(1, 3, 2);
    festring_state.drop = 1;
    cursor(2, 1);
    rtsvga2_outcharVGA('A');
    // The cell is five columns, the glyph's four and one for the shadow. Each set pixel casts
    // colour 2 one step right and down, unless text covers that place: the 1 in the third glyph
    // row hides the shadow of the pixel above left. The cursor still moves by four.
    std::vector<std::string> want = {"........", "..11333.", "..12233.", "..31333.", "........"};
    EXPECT_EQ(RasterCompareRows("glyph_shadow", picture.pixels(), 320, 0, 0, want), "");
    EXPECT_EQ(festring_state.cursor_x, 6);
    EXPECT_EQ(festring_state.cursor_y, 1);
}

TEST_F(Rtsvga2Test, GlyphWrapsBeforeDrawingWhenItEndsAtTheMargin)
{
    RasterPicture picture(19);
    FlightFontBuilder f = small_font();
    f.select(9, true);
    text_window(0, 0, 10, 20);
    colours(1, 3, 2);
    festring_state.line_wrap = 1;
    cursor(6, 0);  // 6 + 4 = 10 reaches the margin
    rtsvga2_outcharVGA('A');
    EXPECT_EQ(picture.at(6, 0), 0);
    EXPECT_EQ(picture.at(0, 3), 1);  // moved down by the glyph height, not the line height
    EXPECT_EQ(festring_state.cursor_x, 4);
    EXPECT_EQ(festring_state.cursor_y, 3);
    cursor(5, 10);  // 5 + 4 = 9: fits, then the cursor reaches 9 < 10
    rtsvga2_outcharVGA('A');
    EXPECT_EQ(picture.at(5, 10), 1);
    EXPECT_EQ(festring_state.cursor_x, 9);

    festring_state.line_wrap = 0;
    cursor(8, 14);
    rtsvga2_outcharVGA('A');  // clipped at the margin, the cursor still advances
    EXPECT_EQ(picture.at(8, 14), 1);
    EXPECT_EQ(picture.at(9, 14), 1);
    EXPECT_EQ(picture.at(10, 14), 0);
    EXPECT_EQ(festring_state.cursor_x, 12);
}

TEST_F(Rtsvga2Test, GlyphClipsToTheTextWindow)
{
    RasterPicture picture(19);
    FlightFontBuilder f = small_font();
    f.select(9, true);
    text_window(4, 2, 30, 3);
    colours(1, 3, 2);
    cursor(2, 1);  // two columns left of the window, one row above
    rtsvga2_outcharVGA('A');
    std::vector<std::string> want = {"......", "......", "....33", "......"};
    EXPECT_EQ(RasterCompareRows("glyph_clip", picture.pixels(), 320, 0, 0, want), "");
    cursor(2, 2);
    rtsvga2_outcharVGA('I');  // n = 2 <= 4 - 2: skipped
    EXPECT_EQ(picture.at(2, 2), 0);
    EXPECT_EQ(picture.at(3, 2), 0);
}

TEST_F(Rtsvga2Test, NewLineAutofillAndLowerCase)
{
    RasterPicture picture(19);
    FlightFontBuilder f = small_font();
    f.select(9, false);
    text_window(0, 0, 12, 30);
    colours(1, 3, 2);
    festring_state.autofill = 1;
    cursor(4, 2);
    // Autofill clears from the cursor to the right margin over the line height of 9: columns 4 to
    // 11, rows 2 to 10. The cursor goes to the left edge at row 2 + 9 = 11.
    rtsvga2_outcharVGA(10);
    EXPECT_EQ(festring_state.cursor_x, 0);
    EXPECT_EQ(festring_state.cursor_y, 11);
    EXPECT_EQ(picture.at(3, 2), 0);
    EXPECT_EQ(picture.at(4, 2), 3);
    EXPECT_EQ(picture.at(11, 10), 3);
    EXPECT_EQ(picture.at(11, 11), 0);
    EXPECT_EQ(picture.at(12, 2), 0);
    rtsvga2_outcharVGA('a');  // drawn with 'A'
    EXPECT_EQ(picture.at(0, 11), 1);
    f.select(9, true);
    fontflag = 1;
    rtsvga2_outcharVGA('a');  // the font has lower case: its (empty) record
    EXPECT_EQ(festring_state.cursor_x, 4);
}

TEST_F(Rtsvga2Test, HighBytes)
{
    RasterPicture picture(257);
    // 224 records cover characters 32 to 255, so the 8-bit routines refuse 200 by its code and not
    // for want of a glyph.
    FlightFontBuilder wide(true, 74, 224);
    wide.glyph(200, 3, {"###"});
    wide.select(9, true);
    text_window(0, 0, 100, 100);
    colours(1, 3, 2);
    rtsvga2_outchar32VGA(200);  // 8-bit glyph routines draw nothing for 128-255
    EXPECT_EQ(picture.at(0, 0), 0);
    EXPECT_EQ(festring_state.cursor_x, 0);
    rtsvga2_outcharVGA(31);
    EXPECT_EQ(festring_state.cursor_x, 0);

    FakeSurface16 surface(100, 20, 202, false);
    g_flightTextPalette[1] = 0x1111;
    rtsvga2_outchar32VGA_vek98(200);
    EXPECT_EQ(surface.at(2, 0), 0x1111);
    EXPECT_EQ(festring_state.cursor_x, 3);
    FlightFontBuilder plain(true, 74);  // characters 32-127 only
    plain.select(9, true);
    // 96 records end at 127, so a record for 200 would lie past the font and nothing is drawn.
    // With fontbytes at 0 the same 96 are assumed, and 128 is the first character refused.
    rtsvga2_outchar32VGA_vek98(200);
    EXPECT_EQ(festring_state.cursor_x, 3);
    fontbytes = 0;  // unknown size: the records of 32-127
    rtsvga2_outchar32VGA_vek98(128);
    EXPECT_EQ(festring_state.cursor_x, 3);
}

TEST_F(Rtsvga2Test, WideGlyphShadowReachesColumn32)
{
    RasterPicture picture(257);
    FlightFontBuilder f(true, 170);
    f.glyph('B', 32, {"#..............................#", "................................"});
    f.select(21, true);
    text_window(0, 0, 640, 480);
    colours(1, 3, 2);
    festring_state.drop = 1;
    // The shadow of column 31 falls on column 32, the 33rd of the cell, so a 32-bit row mask alone
    // cannot hold it.
    rtsvga2_outchar32VGA('B');
    EXPECT_EQ(picture.at(31, 0), 1);
    EXPECT_EQ(picture.at(32, 0), 3);
    EXPECT_EQ(picture.at(1, 1), 2);
    EXPECT_EQ(picture.at(32, 1), 2);
    EXPECT_EQ(picture.at(33, 1), 0);
    EXPECT_EQ(picture.at(0, 2), 0);
}

TEST_F(Rtsvga2Test, WindowAndBoxFills)
{
    RasterPicture picture(19);
    colours(1, 6, 2);
    text_window(10, 10, 20, 15);
    rtsvga2_clearwindowVGA();
    EXPECT_EQ(picture.at(10, 10), 6);
    EXPECT_EQ(picture.at(19, 14), 6);
    EXPECT_EQ(picture.at(20, 14), 0);
    EXPECT_EQ(picture.at(19, 15), 0);
    picture.fill(0);
    text_window(10, 15, 20, 10);  // reversed: nothing
    rtsvga2_clearwindowVGA();
    for (int i = 0; i < 320 * 200; i++) ASSERT_EQ(picture.pixels()[i], 0);
    picture.fill(0);
    text_window(10, 10, 20, 15);
    rtsvga2_fillboxVGA(0, 0, 9, 30);  // outside the window
    rtsvga2_fillboxVGA(30, 0, 40, 30);
    rtsvga2_fillboxVGA(0, 0, 300, 10);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++) ASSERT_EQ(picture.at(x, y), 0);
    rtsvga2_fillboxVGA(15, 12, 300, 300);
    EXPECT_EQ(picture.at(15, 12), 6);
    EXPECT_EQ(picture.at(19, 14), 6);
    EXPECT_EQ(picture.at(20, 14), 0);
    EXPECT_EQ(picture.at(14, 12), 0);
    picture.fill(0);
    // Takes no arguments and works from the last box: its corner 15, 12 is filled again and the
    // row above stays empty.
    rtsvga2_fillrectangleVGA();
    EXPECT_EQ(picture.at(15, 12), 6);
    EXPECT_EQ(picture.at(15, 11), 0);
}

TEST_F(Rtsvga2Test, SixteenBitFillsUseTheShade)
{
    FakeSurface16 surface(64, 16, 150, false);
    g_flightTextPalette[6] = 0x6666;
    colours(1, 6, 2);
    text_window(2, 2, 5, 4);
    rtsvga2_clearwindowVGA_vek98();
    EXPECT_EQ(surface.at(2, 2), 0x6666);
    EXPECT_EQ(surface.at(4, 3), 0x6666);
    EXPECT_EQ(surface.at(5, 3), 0);
}

TEST_F(Rtsvga2Test, BoxesRoundTripAndStayInsideThePicture)
{
    RasterPicture picture(19);
    for (int i = 0; i < 320 * 200; i++) picture.pixels()[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> box(6 * 4, 0xAB);
    // The box keeps its own row length of 6 though only four columns and two rows are inside the
    // picture. Pixel 319, 199 is therefore at 6 + 3, and places outside keep 0xAB.
    rtsvga2_saveboxVGA(box.data(), 316, 198, 6, 4);  // half of it outside
    EXPECT_EQ(box[0], picture.at(316, 198));
    EXPECT_EQ(box[3], picture.at(319, 198));
    EXPECT_EQ(box[4], 0xAB);
    EXPECT_EQ(box[6 + 3], picture.at(319, 199));
    EXPECT_EQ(box[12], 0xAB);
    uint64_t before = picture.hash();
    picture.fill(0);
    rtsvga2_restoreboxVGA(box.data(), 316, 198, 6, 4);
    EXPECT_EQ(picture.at(317, 199), (uint8_t)((199 * 320 + 317) * 7));
    EXPECT_EQ(picture.at(0, 199), 0);
    (void)before;
    rtsvga2_saveboxVGA(box.data(), 0, 0, 6, 0);  // no rows: nothing

    FakeSurface16 surface(10, 4, 24, false);
    surface.fill(0x1234);
    std::vector<uint8_t> wide(3 * 2 * 2, 0);
    rtsvga2_saveboxVGA_vek98(wide.data(), 8, 3, 3, 2);
    EXPECT_EQ(wide[0] | wide[1] << 8, 0x1234);
    EXPECT_EQ(wide[4], 0);
}

TEST_F(Rtsvga2Test, ScrollMovesWholeLines)
{
    screenXRes = 4, screenYRes = 3;
    uint8_t b[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    rtsvga2_scrollbufferVGA(b, 1, 1);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[4], 3);
    EXPECT_EQ(b[8], 3);
    rtsvga2_scrollbufferVGA(b, 3, 0);
    EXPECT_EQ(b[0], 2);
}

TEST_F(Rtsvga2Test, PageRequestsOnlyOnChange)
{
    // Each window remembers its page, so the second identical call sends nothing, while window 1
    // has its own memory and does send. After invalidation page 3 is requested again although it
    // was the last one set.
    rtsvga2_SetCurrentPage(0, 3);
    rtsvga2_SetCurrentPage(0, 3);
    EXPECT_EQ(rtsvga2_pagerequests, 1u);
    EXPECT_EQ(lastpageA, 3);
    rtsvga2_SetCurrentPage(1, 3);
    EXPECT_EQ(rtsvga2_pagerequests, 2u);
    EXPECT_EQ(lastpageB, 3);
    rtsvga2_SetCurrentPage(7, 3);  // any other window uses A
    EXPECT_EQ(rtsvga2_pagerequests, 2u);
    rtsvga2_InvalidatePageCache();
    rtsvga2_SetCurrentPage(0, 3);
    EXPECT_EQ(rtsvga2_pagerequests, 3u);
    EXPECT_EQ(rtsvga2_takeScreenshot(), 0);
}

TEST_F(Rtsvga2Test, BracketSavesAndRestores)
{
    RasterPicture picture(19);
    picture.fill(44);
    bracketx = oldbracketx = 50, brackety = oldbrackety = 40;
    rtsvga2_drawbracket();
    EXPECT_EQ(picture.at(49, 41), 206);
    EXPECT_EQ(picture.at(48, 39), 206);
    EXPECT_EQ(picture.at(50, 40), 44);
    EXPECT_EQ(picture.at(49, 42), 44);  // 10 points: no second row below
    // Drawing saves what is under the bracket into one store. A second draw without a removal
    // saves 206 itself, so the background is lost and removal puts the bracket's colour back.
    rtsvga2_drawbracket();  // twice: the first bracket's colour is saved
    rtsvga2_removebracket();
    EXPECT_EQ(picture.at(49, 41), 206);
    picture.fill(44);
    rtsvga2_drawbracket();
    // Removal writes the saved pixels at oldbracketx, not at bracketx, so the caller must keep it
    // at the place last drawn; here the bracket at 50 stays.
    oldbracketx = 60;
    rtsvga2_removebracket();
    EXPECT_EQ(picture.at(49, 41), 206);
    EXPECT_EQ(picture.at(59, 41), 44);
}

TEST_F(Rtsvga2Test, TwelvePointBracketAndTheSixteenBitTen)
{
    RasterPicture picture(257);
    bracketx = brackety = 100;
    rtsvga2_drawbracket();
    EXPECT_EQ(picture.at(99, 102), 206);
    EXPECT_EQ(picture.at(102, 102), 206);
    int drawn = 0;
    for (int y = 95; y < 105; y++)
        for (int x = 95; x < 105; x++) drawn += picture.at(x, y) == 206;
    EXPECT_EQ(drawn, 12);

    FakeSurface16 surface(640, 480, 1290, true);
    rtsvga2_initgraphVGA();
    g_flightTextPalette[206] = 0x2062;
    surface.fill(0x0044);
    rtsvga2_drawbracket();
    drawn = 0;
    for (int y = 95; y < 105; y++)
        for (int x = 95; x < 105; x++) drawn += surface.at(x, y) == 0x2062;
    EXPECT_EQ(drawn, 10);
    EXPECT_EQ(surface.at(99, 101), 0x2062);
    EXPECT_EQ(surface.at(99, 102), 0x0044);
    oldbracketx = oldbrackety = 100;
    rtsvga2_removebracket();
    EXPECT_EQ(surface.at(99, 101), 0x0044);
}

TEST_F(Rtsvga2Test, BlipsOnlyOverTheRadarBackground)
{
    RasterPicture picture(257);
    picture.fill(44);
    picture.pixels()[21 * 640 + 30] = 9;  // below the second blip
    picture.pixels()[40 * 640 + 50] = 9;  // under the third blip
    VekRadarBlip blips[3] = {{10, 10, 0x0180}, {30, 20, 81}, {50, 40, 82}};
    rtsvga2_drawblipsVGA(blips, 3);
    // In the 640 mode a blip is two pixels high and its mark records which were drawn: bit 0 the
    // upper, bit 1 the lower. Removal puts 44 back on just those, so the other pixels keep their
    // 9. Of the colour 0x0180 only the low byte is drawn.
    EXPECT_EQ(blips[0].mark, 3);
    EXPECT_EQ(blips[1].mark, 1);
    EXPECT_EQ(blips[2].mark, 2);  // only the lower pixel held the background
    EXPECT_EQ(picture.at(10, 10), 0x80);
    EXPECT_EQ(picture.at(10, 11), 0x80);
    EXPECT_EQ(picture.at(30, 21), 9);
    EXPECT_EQ(picture.at(50, 41), 82);
    rtsvga2_removeblipsVGA(blips, 3);
    EXPECT_EQ(picture.at(10, 10), 44);
    EXPECT_EQ(picture.at(10, 11), 44);
    EXPECT_EQ(picture.at(30, 20), 44);
    EXPECT_EQ(picture.at(30, 21), 9);
    EXPECT_EQ(picture.at(50, 40), 9);
    EXPECT_EQ(picture.at(50, 41), 44);

    flightResolution = 19;
    VekRadarBlip one = {5, 5, 70};
    rtsvga2_drawblipsVGA(&one, 1);
    EXPECT_EQ(one.mark, 1);
    EXPECT_EQ(picture.at(5, 6), 44);
}

TEST_F(Rtsvga2Test, SixteenBitBlips)
{
    FakeSurface16 surface(64, 16, 150, true);
    g_flightTextPalette[44] = 0x4444, g_flightTextPalette[70] = 0x7070;
    surface.fill(0x4444);
    VekRadarBlip blips[2] = {{3, 3, 70}, {5, 5, 70}};
    uint16_t other = 0x1111;
    memcpy(surface.bytes() + 5 * 150 + 10, &other, 2);
    rtsvga2_drawblipsVGA(blips, 2);
    // Here the mark is the drawn colour itself, or 0 when the pixel did not hold the shade of 44,
    // and a blip is one pixel high.
    EXPECT_EQ(blips[0].mark, 70);
    EXPECT_EQ(blips[1].mark, 0);
    EXPECT_EQ(surface.at(3, 3), 0x7070);
    EXPECT_EQ(surface.at(3, 4), 0x4444);
    rtsvga2_removeblipsVGA(blips, 2);
    EXPECT_EQ(surface.at(3, 3), 0x4444);
    EXPECT_EQ(surface.at(5, 5), 0x1111);
}

TEST_F(Rtsvga2Test, CrossSavesSevenPixels)
{
    RasterPicture picture(19);
    picture.fill(3);
    picture.pixels()[10 * 320 + 8] = 5;
    // The cross reaches two columns to the side but one row up and down. The old pixels are saved
    // by the drawing call, so the 5 at column 8 comes back on removal.
    rtsvga2_drawcross(10, 10, 9);
    EXPECT_EQ(picture.at(8, 10), 9);
    EXPECT_EQ(picture.at(10, 9), 9);
    EXPECT_EQ(picture.at(10, 11), 9);
    EXPECT_EQ(picture.at(9, 9), 3);
    rtsvga2_removecross(10, 10);
    EXPECT_EQ(picture.at(8, 10), 5);
    EXPECT_EQ(picture.at(10, 11), 3);
}

// A raster sheet: palette strip, brightness ramp, shapes, both fonts with shadow and
// wrap, target brackets, radar blips, a clipped-line starburst past every edge and to
// +-2^31, and a picture-in-picture window, drawn in both classic picture sizes and
// compared with a hash of its pixels. The sheet is written as PNG.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_flight_resolution.h"
#include "ravik/xvesa.h"

namespace {

// Draws the raster routines' output into a single picture and reduces it to one hash, so a change
// in any of them fails a test. The fixture resets the shared render globals around each test,
// because draw_sheet changes colours, text state and window sizes. Inside draw_sheet order
// matters: routines and palette are set up first, later parts may cover earlier ones, and both
// off-screen windows are copied in before the picture is written out and hashed.
class Rtsvga2SheetTest : public ::testing::Test {
protected:
    void SetUp() override { RenderRigReset(); }
    void TearDown() override { RenderRigReset(); }
};

// A font whose glyphs are patterns of their character code.
FlightFontBuilder pattern_font(bool wide, int record, int rows, int width)
{
    FlightFontBuilder f(wide, record);
    for (int c = 33; c < 128; c++) {
        std::vector<std::string> g;
        int columns = wide ? 32 : 8;
        for (int r = 0; r < rows; r++) {
            std::string row(columns, '.');
            // The last column of each glyph stays blank as a gap between letters: width 6 sets
            // columns 0 to 4 at most. Row 0 and column 0 are solid within that, so each glyph
            // shows its top and left edge whatever its code.
            for (int i = 0; i < width - 1 && i < columns; i++)
                if (((c * 7 + r * 3 + i * 5) % 11) < 5 || r == 0 || i == 0) row[i] = '#';
            g.push_back(row);
        }
        f.glyph((uint8_t)c, width, g);
    }
    f.glyph(' ', width, {});
    return f;
}

void print(const char* text)
{
    for (const char* p = text; *p; p++) outchar((uint8_t)*p);
}

uint64_t draw_sheet(uint16_t mode)
{
    RasterPicture picture(mode);
    // Positions are given for 320 x 200 and multiplied by s, which is 1 at 320 pixels and 2 at
    // 640. The larger picture has 480 rows, not 400, so its lowest 80 rows lie outside the scaled
    // layout.
    const int W = picture.width(), H = picture.height(), s = W / 320;
    feinput_setupgraphics(3);
    std::vector<uint8_t> pal = RasterTestPalette();
    buildpalette(pal.data(), 0, 256);

    // Palette strip.
    for (int i = 0; i < 256; i++)
        for (int y = 0; y < 6 * s; y++) memset(picture.pixels() + (size_t)y * W + i * s, i, (size_t)s);
    // Brightness ramp: one ramp colour at eight brightness steps, shown as the nearest
    // model colour.
    for (int step = 0; step < 8; step++) {
        brightness_setting = 128 + step * 64;
        uint8_t shown[768];
        rtsvga2_applyBrightness(pal.data(), shown, 0, 256);
        for (int k = 0; k < 12; k++) {
            // The dimmed or brightened colour is looked up in the unchanged palette from index 64
            // up, so no cockpit colour is chosen. The sampled entry is 73 for k = 0 and 249 for k
            // = 11, inside the 256 entries.
            uint8_t index = (uint8_t)rtsvga2_findNearestColor(&shown[(64 + k * 16 + 9) * 3], pal.data(), 64, 256);
            for (int y = 0; y < 4 * s; y++)
                memset(picture.pixels() + (size_t)(7 * s + step * 4 * s + y) * W + (260 + k * 5) * s, index,
                       (size_t)(5 * s));
        }
    }
    brightness_setting = 256;

    // Shapes: runs with a base colour, a long run, a dither run, a skipped run; mirrored.
    ShapeBuilder sh;
    sh.base(64).run(4, 3).run(4, 5).longrun(12, 200).row();
    sh.dither(100, 20).row().run(3, 1).longrun(6, 9).run(2, 1).row().base(128).run(4, 15).run(4, 14).end();
    drawshape(sh.bytes.data(), (uint16_t)(4 * s), (uint16_t)(8 * s), 9, 0);
    drawshape(sh.bytes.data(), (uint16_t)(60 * s), (uint16_t)(8 * s), 9, 1);
    const uint8_t mono[] = {5 << 2 | 3, 0 << 2 | 1, 253, 9, 4, 254, 253, 20, 4, 252, 7 << 2 | 3, 255};
    rtsvga2_drawmonoshapeVGA(mono, (uint16_t)(70 * s), (uint16_t)(8 * s), 0, 40);

    // Both fonts with shadow and wrap.
    bool large = s == 2;
    FlightFontBuilder tiny = pattern_font(large, large ? 170 : 20, large ? 21 : 9, large ? 12 : 6);
    FlightFontBuilder micro = pattern_font(large, large ? 74 : 12, large ? 9 : 5, large ? 8 : 4);
    VekFlightTextState& t = festring_state;
    t.left = (int16_t)(4 * s), t.top = (int16_t)(40 * s), t.right = (int16_t)(150 * s), t.bottom = (int16_t)(110 * s);
    t.text_color = 250, t.back_color = 2, t.drop_color = 1, t.drop = 1, t.line_wrap = 1, t.autofill = 1;
    clearwindow();
    t.cursor_x = t.left, t.cursor_y = t.top;
    tiny.select(large ? 21 : 9, true);
    print("Shadowed text wraps at the margin. ");
    outchar(10);
    micro.select(large ? 9 : 5, false);
    t.drop = 0, t.text_color = 30;
    print("micro font, upper case only; wrapped without shadow.");
    // The box reaches past the text window, which ends at 150 by 110, so at s = 1 only columns 120
    // to 149 and rows 100 to 109 can be filled.
    fillbox((uint16_t)(120 * s), (uint16_t)(100 * s), (uint16_t)(200 * s), (uint16_t)(130 * s));

    // Radar with brackets and blips.
    for (int y = 40 * s; y < 80 * s; y++) memset(picture.pixels() + (size_t)y * W + 160 * s, 44, (size_t)(40 * s));
    bracketx = (uint16_t)(170 * s), brackety = (uint16_t)(50 * s);
    rtsvga2_drawbracket();
    // Blips draw only over colour 44, which was just filled in from x = 160 to 199 at s = 1. The
    // fourth, at x = 150, must therefore leave no mark.
    VekRadarBlip blips[4] = {{(uint16_t)(180 * s), (uint16_t)(60 * s), 250},
                             {(uint16_t)(185 * s), (uint16_t)(70 * s), 180},
                             {(uint16_t)(170 * s), (uint16_t)(50 * s), 120},
                             {(uint16_t)(150 * s), (uint16_t)(60 * s), 90}};  // off the radar
    rtsvga2_drawblipsVGA(blips, 4);

    // Clipped-line starburst in a 3D window framed by sentinels.
    const int wx = 205 * s, wy = 40 * s, ww = 100 * s, wd = 70 * s;
    GuardedDrawBuffer buffer(ww, wd);
    logbuf2_setbufferdimensions((uint16_t)ww, (uint16_t)wd, (uint32_t)(wy * W + wx));
    deepspacecolor = 251;
    logbuf2_clearbuffer();
    const int32_t cx = ww / 2, cy = wd / 2;
    // Each pair of these values is an end point, giving 100 lines from the centre. INT32_MIN minus
    // the centre does not fit in 32 bits, so the differences can be wider than the coordinates.
    const int32_t far[] = {INT32_MIN, -1000000, -7, 0, cx, ww - 1, ww, ww + 9, 1000000, INT32_MAX};
    int colour = 64;
    for (int32_t a : far)
        for (int32_t b : far) {
            logbuf2_drawclippedline(cx, cy, a, b, (uint32_t)(colour = colour == 255 ? 64 : colour + 1));
        }
    for (int k = 0; k < 12; k++) logbuf2_drawclippedline(-20 + k * 13, -9, 30 + k * 11, wd + 14, 240);
    RasterFrameWindow(picture.pixels(), W, wx, wy, ww, wd, 1);
    logbuf2_outbuffer(buffer.pixels());
    EXPECT_TRUE(buffer.guards_intact());
    EXPECT_TRUE(RasterFrameIntact(picture.pixels(), W, wx, wy, ww, wd, 1));

    // Picture-in-picture window.
    const int px = 220 * s, py = 130 * s, pw = 60 * s, pd = 40 * s;
    // startPIP comes before the smaller buffer and finishPIP after its last use; the width check
    // below confirms that the main window's size is back.
    logbuf2_startPIP((uint16_t)pw, (uint16_t)pd, 1, (uint32_t)(py * W + px));
    GuardedDrawBuffer pip(pw, pd);
    deepspacecolor = 160;
    logbuf2_clearbuffer();
    for (int k = 0; k < 8; k++) logbuf2_drawclippedline(k * 9, 0, pw - k * 9, pd, 230);
    RasterFrameWindow(picture.pixels(), W, px, py, pw, pd, 250);
    logbuf2_outbuffer(pip.pixels());
    EXPECT_TRUE(pip.guards_intact());
    EXPECT_TRUE(RasterFrameIntact(picture.pixels(), W, px, py, pw, pd, 250));
    logbuf2_finishPIP();
    EXPECT_EQ(pixelswide, ww);
    // Both buffers are locals of this function, so neither may stay selected once it returns.
    logbuf2_selectbuffer(nullptr);

    char name[32];
    snprintf(name, sizeof name, "raster_sheet_%dx%d", W, H);
    // The image is written before the caller compares the hash, so a failing run still leaves a
    // picture to look at.
    EXPECT_TRUE(RasterWritePng(name, picture.pixels(), W, H, W, pal.data()));
    return picture.hash();
}

} // namespace

TEST_F(Rtsvga2SheetTest, Sheet320x200)
{
    EXPECT_EQ(draw_sheet(19), 4474243462825322293ull) << "see test-output/render/raster_sheet_320x200.png";
}

TEST_F(Rtsvga2SheetTest, Sheet640x480)
{
    EXPECT_EQ(draw_sheet(257), 2941520639321298851ull) << "see test-output/render/raster_sheet_640x480.png";
}

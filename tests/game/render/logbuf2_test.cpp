/*
 * Checks the flight view's drawing buffer: how its size and place on the screen are set, how it is
 * cleared and drawn on with clipped lines, and how it is copied out, whole or only where it
 * changed. Size, corner, line pitch, shades and eye matrix are globals, so the fixture resets them
 * around each test. A test sets the pitch or builds a picture or surface first, then sets the
 * dimensions, because the corner is split with the pitch in force at that moment. Buffers with
 * guard bytes show writes outside the view, on 8-bit and 16-bit targets alike.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "ravik/xvesa.h"
#include "vek98/vek98_flight_surface.h"

namespace {

class Logbuf2Test : public ::testing::Test {
protected:
    void SetUp() override { RenderRigReset(); }
    void TearDown() override { RenderRigReset(); }
};

// Builds the expected buffer as one string per row, dots for untouched pixels. The indexing is
// unchecked, so each listed pixel must lie inside width and depth.
std::vector<std::string> rows_of(int width, int depth, const std::vector<std::pair<int, int>>& pixels)
{
    std::vector<std::string> rows(depth, std::string(width, '.'));
    for (auto [x, y] : pixels) rows[y][x] = '7';
    return rows;
}

} // namespace

TEST_F(Logbuf2Test, DimensionsAndCornerSplit)
{
    vesa_bpsl_gbl = 320;
    // Odd sizes halve downwards: 161 gives 80 and 77 gives 38. The corner is a byte offset, 3216
    // here, which splits into 10 lines of 320 and 16 columns.
    logbuf2_setbufferdimensions(161, 77, 320 * 10 + 16);
    EXPECT_EQ(pixelswide, 161);
    EXPECT_EQ(pixelswidemin1, 160);
    EXPECT_EQ(halfpixelswide, 80);
    EXPECT_EQ(pixelsdeep, 77);
    EXPECT_EQ(pixelsdeepmin1, 76);
    EXPECT_EQ(halfpixelsdeep, 38);
    EXPECT_EQ(displaycorner, 320u * 10 + 16);
    EXPECT_EQ(displaycorner_lines, 10u);
    EXPECT_EQ(displaycorner_columns, 16u);
    // One byte before the next line.
    logbuf2_setbufferdimensions(8, 8, 320 * 11 - 1);
    EXPECT_EQ(displaycorner_lines, 10u);
    EXPECT_EQ(displaycorner_columns, 319u);

    // A pitch of 0 cannot be divided by, so the whole offset is kept as columns and the line count
    // is 0.
    vesa_bpsl_gbl = 0;
    logbuf2_setbufferdimensions(8, 8, 12345);
    EXPECT_EQ(displaycorner_lines, 0u);
    EXPECT_EQ(displaycorner_columns, 12345u);
}

TEST_F(Logbuf2Test, SurfaceCornerSplitAndItsZeroGuard)
{
    g_surfacePitch = 1300, g_flight16bppBytesPerPixel = 2;
    // The 16-bit split goes by bytes first: 3941 / 1300 is 3 lines with 41 bytes over. Those make
    // 20 columns at 2 bytes each, the odd byte being dropped.
    logbuf2_setbufferdimensions_vek98(64, 48, 7, 1300 * 3 + 41);
    EXPECT_EQ(displaycorner_lines, 3u);
    EXPECT_EQ(displaycorner_columns, 20u);
    // The pitch and the bytes per pixel are both divisors, so a zero in either one must lead to
    // the same fallback as above.
    struct Case {
        int32_t pitch, bpp;
    } zero[] = {{0, 2}, {1300, 0}, {0, 0}};
    for (const Case& c : zero) {
        g_surfacePitch = c.pitch, g_flight16bppBytesPerPixel = c.bpp;
        logbuf2_setbufferdimensions_vek98(64, 48, 0, 99999);
        EXPECT_EQ(displaycorner_lines, 0u);
        EXPECT_EQ(displaycorner_columns, 99999u);
    }
}

TEST_F(Logbuf2Test, ViewIsCutToTheRowTablesAndThePicture)
{
    vesa_bpsl_gbl = 640;
    // One row more than the 480 allowed: the depth is cut, and the value one below it follows the
    // cut depth, not the requested one.
    logbuf2_setbufferdimensions(100, 481, 0);
    EXPECT_EQ(pixelsdeep, 480);
    EXPECT_EQ(pixelsdeepmin1, 479);
    logbuf2_setbufferdimensions(100, 480, 0);
    EXPECT_EQ(pixelsdeep, 480);

    RasterPicture picture(19);
    logbuf2_setbufferdimensions(64, 100, 320 * 150 + 300);
    EXPECT_EQ(pixelsdeep, 50);
    EXPECT_EQ(halfpixelsdeep, 25);
    EXPECT_EQ(pixelswide, 20);
    logbuf2_setbufferdimensions(20, 50, 320 * 150 + 300);  // exactly fits
    EXPECT_EQ(pixelswide, 20);
    EXPECT_EQ(pixelsdeep, 50);
    logbuf2_setbufferdimensions(20, 50, 320 * 200);  // below the picture
    EXPECT_EQ(pixelsdeep, 0);
}

TEST_F(Logbuf2Test, ClearFillsWithEmptySpace)
{
    logbuf2_clearbuffer();  // no buffer: nothing
    vesa_bpsl_gbl = 16;
    // The width differs from the pitch of 16 on purpose: the buffer is packed, 65 pixels in a row
    // without gaps, whatever the pitch of the screen.
    logbuf2_setbufferdimensions(13, 5, 0);
    GuardedDrawBuffer buffer(13, 5);
    deepspacecolor = 17;
    logbuf2_clearbuffer();
    for (int i = 0; i < 13 * 5; i++) ASSERT_EQ(buffer.pixels()[i], 17);
    EXPECT_TRUE(buffer.guards_intact());
}

TEST_F(Logbuf2Test, ClearOnTheSixteenBitSurfaceUsesTheShade)
{
    FakeSurface16 surface(64, 40, 150, false);
    logbuf2_setbufferdimensions_vek98(7, 3, 0, 0);
    GuardedDrawBuffer buffer(7, 3, 2);
    // On this surface a pixel is a 16-bit shade looked up in the palette, and empty space comes
    // out as entry 251.
    g_flightTextPalette[251] = 0xBEEF;
    logbuf2_clearbuffer();
    for (int i = 0; i < 21; i++) {
        uint16_t v;
        memcpy(&v, buffer.pixels() + i * 2, 2);
        ASSERT_EQ(v, 0xBEEF);
    }
    EXPECT_TRUE(buffer.guards_intact());
}

TEST_F(Logbuf2Test, ClippedLineTable)
{
    const int W = 16, D = 8;
    // Lines run from left to right and leave out their right end; vertical ones run downwards and
    // leave out the bottom end. Swapping the end points therefore changes nothing. An end moved to
    // the border by clipping is left out too, which is why a line past the right edge stops at
    // column 14 of 16.
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
        // Crossing points are cut to whole pixels. In uneven_through_top, row 0 is met at x = -3 +
        // 2 * 16 / 7, about 1.57, so drawing starts at column 1 and ends at 12, one short of the
        // end point at 13.
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {"vertical", 5, 2, 5, 6, {{5, 2}, {5, 3}, {5, 4}, {5, 5}}},
        {"vertical_reversed", 5, 6, 5, 2, {{5, 2}, {5, 3}, {5, 4}, {5, 5}}},
        {"vertical_from_above", 5, -3, 5, 2, {{5, 0}, {5, 1}}},
        {"vertical_past_bottom", 5, 3, 5, 20, {{5, 3}, {5, 4}, {5, 5}, {5, 6}}},
        {"vertical_right_of_buffer", 16, 0, 16, 7, {}},
        {"vertical_last_column", 15, 0, 15, 2, {{15, 0}, {15, 1}}},
        {"horizontal_from_left", -10, 4, 3, 4, {{0, 4}, {1, 4}, {2, 4}}},
        {"horizontal_past_right", 10, 4, 40, 4, {{10, 4}, {11, 4}, {12, 4}, {13, 4}, {14, 4}}},
        {"horizontal_below", 0, 8, 10, 8, {}},
        {"both_above", 2, -5, 10, -1, {}},
        {"both_left", -10, 1, -2, 5, {}},
        {"left_end_right_of_buffer", 16, 1, 30, 5, {}},
        {"diagonal_through_top", 0, -4, 8, 4, {{4, 0}, {5, 1}, {6, 2}, {7, 3}}},
        {"uneven_through_top", -3, -2, 13, 5,
         {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}, {8, 3}, {9, 3}, {10, 4}, {11, 4}, {12, 5}}},
        {"past_right", 10, 1, 30, 3, {{10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}}},
        {"upward_through_bottom", 2, 12, 6, 4, {{4, 7}, {4, 6}, {5, 5}}},
        {"steep_past_bottom", 1, 2, 3, 30, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}},
        {"through_left", -4, 0, 4, 8, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {"upward_through_left", -4, 6, 4, 2, {{0, 4}, {1, 4}, {2, 3}, {3, 3}}},
        {"reversed_end_points", 4, 2, 0, -2, {{2, 0}, {3, 1}}},
        {"to_minus_2_31", 8, 4, INT32_MIN, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
    };
    vesa_bpsl_gbl = 0;
    logbuf2_setbufferdimensions(W, D, 0);
    for (const Case& c : cases) {
        GuardedDrawBuffer buffer(W, D);
        // Only the low byte of the colour reaches an 8-bit pixel, so 0x107 draws the 7 that the
        // expected rows hold.
        logbuf2_drawclippedline(c.x1, c.y1, c.x2, c.y2, 0x107);
        std::string diff = RasterCompareRows(std::string("line_") + c.name, buffer.pixels(), W, 0, 0,
                                             rows_of(W, D, c.pixels));
        EXPECT_EQ(diff, "") << c.name;
        EXPECT_TRUE(buffer.guards_intact()) << c.name;
    }
}

TEST_F(Logbuf2Test, HugeCoordinatesStayInside)
{
    const int W = 37, D = 23;
    vesa_bpsl_gbl = 0;
    logbuf2_setbufferdimensions(W, D, 0);
    GuardedDrawBuffer buffer(W, D);
    // Both ends of the integer range, values just outside the view and values inside it. The
    // distance between the extremes does not fit in a signed 32-bit integer, so clipping that
    // subtracts carelessly would overflow and could write outside.
    const int32_t far[] = {INT32_MIN, INT32_MIN + 1, -1000000, -1, 0, 18, 36, 37, 1000000, INT32_MAX};
    for (int32_t a : far)
        for (int32_t b : far) {
            logbuf2_drawclippedline(18, 11, a, b, 1);
            logbuf2_drawclippedline(a, b, 18, 11, 2);
            logbuf2_drawclippedline(a, b, b, a, 3);
        }
    EXPECT_TRUE(buffer.guards_intact());
    // A ray to the far right stops one short of the last column.
    buffer.fill(0);
    logbuf2_drawclippedline(18, 11, INT32_MAX, 11, 4);
    EXPECT_EQ(buffer.at(35, 11), 4);
    EXPECT_EQ(buffer.at(36, 11), 0);
}

TEST_F(Logbuf2Test, SixteenBitLineUsesTheShade)
{
    FakeSurface16 surface(64, 40, 150, false);
    logbuf2_setbufferdimensions_vek98(8, 4, 0, 0);
    GuardedDrawBuffer buffer(8, 4, 2);
    g_flightTextPalette[0x34] = 0x1234;
    // Columns 0 to 2 are drawn, as the right end at 3 is left out. The low byte of the colour,
    // 0x34, selects the shade.
    logbuf2_drawclippedline(-2, 1, 3, 1, 0x5534);
    uint16_t row[8];
    // Row 1 starts 16 bytes in: 8 pixels of 2 bytes.
    memcpy(row, buffer.pixels() + 16, 16);
    EXPECT_EQ(row[0], 0x1234);
    EXPECT_EQ(row[2], 0x1234);
    EXPECT_EQ(row[3], 0);
    EXPECT_TRUE(buffer.guards_intact());
}

TEST_F(Logbuf2Test, OutBufferCopiesRowsAtTheCorner)
{
    RasterPicture picture(19);
    logbuf2_setbufferdimensions(5, 3, 320 * 7 + 9);
    std::vector<uint8_t> source(15);
    // Values start at 1, so the zeros checked around the copied block prove that nothing was
    // written to its left, right or below.
    for (int i = 0; i < 15; i++) source[i] = (uint8_t)(i + 1);
    logbuf2_outbuffer(source.data());
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(picture.at(9 + x, 7 + y), y * 5 + x + 1);
    EXPECT_EQ(picture.at(8, 7), 0);
    EXPECT_EQ(picture.at(14, 7), 0);
    EXPECT_EQ(picture.at(9, 10), 0);
}

TEST_F(Logbuf2Test, ChangedWordsCopyAlwaysWritesTheUnalignedEnds)
{
    RasterPicture picture(19);
    flightResolution = 19;
    const int W = 13;
    logbuf2_setbufferdimensions(W, 2, 320 * 4 + 2);
    // The previous buffer starts one byte past a word: 3 leading bytes, 2 words, 2 tail.
    std::vector<uint8_t> prev_block(64, 0), cur(W * 2, 0);
    // Steps to the next word boundary and one byte beyond it. That moves 2 to 5 bytes, so the 26
    // bytes used still fit in the block of 64.
    uint8_t* previous = prev_block.data() + (4 - ((uintptr_t)prev_block.data() & 3)) + 1;
    for (int i = 0; i < W * 2; i++) cur[i] = previous[i] = (uint8_t)(10 + i);
    // The word holding this pixel covers columns 2 to 5 and is copied whole, so 25, 26 and 27
    // appear along with 99. The unchanged word in columns 6 to 9 keeps the 0xEE of the picture.
    cur[W + 5] = 99;  // second row, inside the first word
    picture.fill(0xEE);
    logbuf2_outdiffbuffer(previous, cur.data());
    std::vector<int> row0, row1;
    for (int x = 0; x < W; x++) row0.push_back(picture.at(2 + x, 4)), row1.push_back(picture.at(2 + x, 5));
    std::vector<int> want0 = {10, 11, 12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 21, 22};
    // The second row starts two bytes before a word: 2 leading bytes, 2 words, 3 tail bytes.
    std::vector<int> want1 = {23, 24, 25, 26, 27, 99, 0xEE, 0xEE, 0xEE, 0xEE, 33, 34, 35};
    EXPECT_EQ(row0, want0);
    EXPECT_EQ(row1, want1);
}

TEST_F(Logbuf2Test, PictureInPictureRestoresTheMainViewExactly)
{
    RasterPicture picture(257);
    logbuf2_setbufferdimensions(600, 300, 640 * 110 + 16);
    const uint32_t corner = displaycorner;
    // Makes sure the corner, 70416, needs more than 16 bits; a saved copy cut to 16 bits would
    // fail the comparison after the window is finished.
    ASSERT_GE(corner, 65536u);
    int32_t* eye[9] = {&worldeyeA1, &worldeyeA2, &worldeyeA3, &worldeyeB1, &worldeyeB2,
                       &worldeyeB3, &worldeyeC1, &worldeyeC2, &worldeyeC3};
    // Nine different values, so an element restored into the wrong place shows up as well as one
    // not restored.
    for (int i = 0; i < 9; i++) *eye[i] = 1000 * i - 32767;
    for (int i = 0; i < 480; i++) leftsidedata2[i] = 77, rightsidedata2[i] = 77;

    logbuf2_startPIP(64, 48, 1, 640 * 400 + 500);
    EXPECT_EQ(pixelswide, 64);
    EXPECT_EQ(pixelsdeep, 48);
    EXPECT_EQ(displaycorner_lines, 400u);
    EXPECT_EQ(displaycorner_columns, 500u);
    EXPECT_EQ(maskbufptr, LOGBUF2_MASK_PIP);
    EXPECT_EQ(leftside, leftsidedata2);
    EXPECT_EQ(rightside, rightsidedata2);
    EXPECT_EQ(leftsidedata2[47], 0);
    EXPECT_EQ(rightsidedata2[47], 64);
    EXPECT_EQ(leftsidedata2[48], 77);  // only the window's rows
    // Stands in for drawing the window with its own eye matrix; finishing must bring back the
    // saved values over these.
    for (int i = 0; i < 9; i++) *eye[i] = 5;

    logbuf2_finishPIP();
    EXPECT_EQ(pixelswide, 600);
    EXPECT_EQ(pixelswidemin1, 599);
    EXPECT_EQ(halfpixelswide, 300);
    EXPECT_EQ(pixelsdeep, 300);
    EXPECT_EQ(displaycorner, corner);
    EXPECT_EQ(displaycorner_lines, 110u);
    EXPECT_EQ(displaycorner_columns, 16u);
    EXPECT_EQ(maskbufptr, LOGBUF2_MASK_MAIN);
    EXPECT_EQ(leftside, leftsidedata1);
    for (int i = 0; i < 9; i++) EXPECT_EQ(*eye[i], 1000 * i - 32767);
}

TEST_F(Logbuf2Test, PictureInPictureOnTheSurfaceKeepsTheRunTables)
{
    FakeSurface16 surface(640, 480, 1304, false);
    logbuf2_setbufferdimensions_vek98(640, 400, 0, 1304 * 40);
    // The window's corner splits by the surface pitch of 1304 bytes, not the 1280 that 640 pixels
    // take: 300 lines, and 200 bytes over make 100 columns.
    logbuf2_startPIP(64, 48, 1, 1304 * 300 + 200);
    EXPECT_EQ(displaycorner_lines, 300u);
    EXPECT_EQ(displaycorner_columns, 100u);
    // Unlike the 8-bit case, the window goes on using the first run table here, so there is no
    // switch to undo.
    EXPECT_EQ(leftside, leftsidedata1);
    logbuf2_finishPIP();
    EXPECT_EQ(displaycorner_lines, 40u);
    EXPECT_EQ(displaycorner_columns, 0u);
    EXPECT_EQ(pixelsdeep, 400);
}

// Rotated and scaled images: the scale rule, the tangent tables, the line orientations
// and the switch at the diagonal, unrotated drawing with its row and run rules (the
// overdraw of step 255, shared run boundaries, the 512-run limit, the colour base),
// clipping at the window edges, the finishing pass with its flat object, the mask that
// keeps finished pixels, 16-bit pixels, bad images, and rotated goldens written as PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/image_builder.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"

namespace {

class RotscaleTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        RenderRigReset();
        xtrans2_reset();
        rotscale_reset();
        yAspect = 0;
        bytesPerPixel = 1;
        worldx = worldy = worldz = 0;
        parentobject = 0;
    }
    // A window of the given size selected as the draw buffer.
    static void window(int width, int depth)
    {
        pixelswide = (uint16_t)width, pixelsdeep = (uint16_t)depth;
        pixelswidemin1 = (uint16_t)(width - 1), pixelsdeepmin1 = (uint16_t)(depth - 1);
    }
    static int32_t draw(const std::vector<uint8_t>& image, int x, int y, uint16_t scale, uint16_t angle)
    {
        rotscale_preparefastdraw(angle);
        rotscale_preparecolor(image.data(), (uint32_t)image.size());
        return rotscale_rotatescaleimage(x, y, scale, image.data(), (uint32_t)image.size());
    }
    static std::vector<std::string> rows(const GuardedDrawBuffer& b, int width, int depth)
    {
        return RasterRows(b.pixels(), width, 0, 0, width, depth);
    }
};

// Identity colour table 0..n-1 shifted by `offset`.
std::vector<uint16_t> table(int n, int offset = 0)
{
    std::vector<uint16_t> t;
    for (int i = 0; i < n; i++) t.push_back((uint16_t)(i + offset));
    return t;
}

TEST_F(RotscaleTest, CalcscaleRule)
{
    struct Case {
        int32_t distance;
        uint16_t size, scale, want;
    } cases[] = {
        {255, 4000, 256, 0},      // d = 0
        {-255, 4000, 256, 0},
        {256, 1023, 256, 1023},   // 261888
        {256, 1025, 256, 1024},   // 262400: above the limit
        {-512, 2049, 256, 1024},  // 1024 x 256 = 262144 -> 1024 either way
        {768, 1000, 300, 390},    // 333 x 300 = 99900 >> 8
        {0x7FFFFFFF, 65535, 65535, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rotscale_calcscale(c.distance, c.size, c.scale), c.want) << c.distance << " " << c.size;
}

TEST_F(RotscaleTest, TangentTables)
{
    EXPECT_EQ(tangent091[127], 58852);
    EXPECT_EQ(tangent091[136], 65535);
    EXPECT_EQ(tangent110[121], 65535);
    EXPECT_EQ(tangent110[1], 442);
    const uint16_t first[8] = {0, 402, 804, 1206, 1608, 2011, 2414, 2817};
    for (int i = 0; i < 8; i++) EXPECT_EQ(tangent100[i], first[i]);
    for (int i = 8; i < ROTSCALE_TANGENTS; i++) EXPECT_EQ(tangent100[i], tangent091[i]) << i;
    EXPECT_NE(tangent100[7], tangent091[7]);
    for (int i = 1; i < ROTSCALE_TANGENTS; i++) EXPECT_GT(tangent091[i], tangent091[i - 1]);
}

TEST_F(RotscaleTest, OrientationsAndDiagonal)
{
    GuardedDrawBuffer b(64, 48);
    window(64, 48);
    struct Case {
        uint16_t yaspect, angle;
        int orientation, n;
    } cases[] = {
        {0, 0, 0, 64},          {0, 8191, 0, 64},       {0, 8192, 4, 48},      {0, 0x4000, 6, 48},
        {0, 0x4000 + 8193, 2, 64}, {0, 0x4000 + 8191, 6, 48}, {0, 0x8000, 3, 64}, {0, 0xC000 - 8192, 7, 48},
        {0, 0xC000 + 8193, 1, 64}, {0, 0xFFFF, 1, 64},      {59578, 8703, 0, 64}, {59578, 8704, 4, 48},
        {59578, 8192, 0, 64},
    };
    for (const Case& c : cases) {
        yAspect = c.yaspect;
        rotscale_preparefastdraw(c.angle);
        const VekRotscaleLineInfo* L = rotscale_lineinfo();
        EXPECT_EQ(L->orientation, c.orientation) << c.angle;
        EXPECT_EQ(L->n, c.n) << c.angle;
        EXPECT_EQ(nDiagonalAngle, c.yaspect ? 8704 : 8192);
        EXPECT_EQ(rotscale_linedata_built, 1);
    }
}

TEST_F(RotscaleTest, DigitalLineFromHalfAccumulator)
{
    GuardedDrawBuffer b(40, 30);
    window(40, 30);
    // Just below 45 degrees: x-major with slope tangent100[127].
    rotscale_preparefastdraw(0x2000 - 64);
    const VekRotscaleLineInfo* L = rotscale_lineinfo();
    ASSERT_EQ(L->orientation, 0);
    uint32_t acc = 0x8000;
    int m = 0;
    for (int i = 1; i < L->n; i++) {
        acc += tangent100[127];
        if (acc > 0xFFFF) m++, acc &= 0xFFFF;
        EXPECT_EQ(L->minor[i], m) << i;
    }
    // Point i at x - y x width bytes for angles in the first quarter.
    EXPECT_EQ(L->offset[5], 5 - L->minor[5] * 40);
    rotscale_preparefastdraw(0xFFFF - 100);  // 1: right and falling
    L = rotscale_lineinfo();
    ASSERT_EQ(L->orientation, 1);
    EXPECT_EQ(L->offset[39], 39 + L->minor[39] * 40);
    rotscale_preparefastdraw(0x8000 + 100);  // 3: left and falling
    L = rotscale_lineinfo();
    EXPECT_EQ(L->offset[39], -39 + L->minor[39] * 40);
}

TEST_F(RotscaleTest, LineDataKeptUntilCleared)
{
    GuardedDrawBuffer b(32, 20);
    window(32, 20);
    rotscale_preparefastdraw(0x1234);
    EXPECT_EQ(rotscale_lineinfo()->n, 32);
    // A new window without clearing the flag is still noticed by its size.
    window(20, 32);
    rotscale_linedata_built = 0;
    rotscale_preparefastdraw(0x1234);
    EXPECT_EQ(rotscale_lineinfo()->n, 20);
}

// Unrotated at scale 256: both steps are 255, so the first stored row gets no line of
// its own and the second is drawn over it; each further row one pixel higher.
TEST_F(RotscaleTest, UnrotatedStep255OverdrawsFirstRow)
{
    GuardedDrawBuffer b(12, 8);
    window(12, 8);
    std::vector<uint8_t> img =
        ImageBuilder(0, 1, 2).literal(5, 1).row().literal(5, 2).row().literal(5, 3).row().colours({0, 5, 6, 7}).build(5, 3);
    draw(img, 3, 1, 256, 0);
    EXPECT_EQ(rotscale_stats.pixelstep, 255);
    EXPECT_EQ(rotscale_stats.rowstep, 255);
    EXPECT_EQ(rotscale_stats.plotx, 4);
    EXPECT_EQ(rotscale_stats.ploty, 3);
    std::vector<std::string> want = {
        "............", "............", "............", "....77777...",
        "....66666...", "............", "............", "............",
    };
    EXPECT_EQ(rows(b, 12, 8), want);
    EXPECT_TRUE(b.guards_intact());
}

TEST_F(RotscaleTest, EveryRow256IsOverdrawn)
{
    GuardedDrawBuffer b(4, 300);
    window(4, 300);
    ImageBuilder ib;
    for (int r = 0; r < 260; r++) ib.literal(1, (uint8_t)(r == 0 ? 1 : r == 256 ? 2 : 3)).row();
    std::vector<uint8_t> img = ib.colours({0, 10, 11, 12}).build(1, 260);
    draw(img, 0, 0, 256, 0);
    int drawn = 0;
    for (int h = 0; h < 300; h++) {
        uint8_t v = b.at(0, 299 - h);
        EXPECT_NE(v, 10) << h;
        EXPECT_NE(v, 11) << h;
        if (v == 12) drawn++;
        else EXPECT_EQ(v, 0) << h;
    }
    // Rows 1-255 take lines 0-254, rows 256 and 257 share line 255, rows 258 and 259
    // lines 256 and 257.
    EXPECT_EQ(drawn, 258);
    EXPECT_EQ(b.at(0, 299 - 257), 12);
    EXPECT_EQ(b.at(0, 299 - 258), 0);
}

// At scale 257 the steps are 256: a run of count field j reaches j + 1 points on, and
// adjacent runs share their boundary point, the later colour winning.
TEST_F(RotscaleTest, RunsShareBoundaries)
{
    GuardedDrawBuffer b(16, 3);
    window(16, 3);
    std::vector<uint8_t> img = ImageBuilder(2)
                                   .packed(1, 1)
                                   .packed(2, 2)
                                   .gap(3)
                                   .literal(1, 3)
                                   .row()
                                   .base(4)
                                   .packed(2, 1)   // 5
                                   .literal(1, 1)  // 253 ignores the base
                                   .row()
                                   .packed(1, 1)  // base back to 0
                                   .row()
                                   .colours(table(8, 0))
                                   .build(8, 3);
    draw(img, 1, 0, 257, 0);
    EXPECT_EQ(rotscale_stats.pixelstep, 256);
    std::vector<std::string> want = {
        ".11.............",
        ".5511...........",
        ".1222..33.......",
    };
    EXPECT_EQ(rows(b, 16, 3), want);
}

TEST_F(RotscaleTest, RowOf600RunsDrawsFirst512)
{
    GuardedDrawBuffer b(640, 2);
    window(640, 2);
    ImageBuilder ib;
    for (int r = 0; r < 600; r++) ib.literal(1, (uint8_t)(1 + (r & 1)));
    std::vector<uint8_t> img = ib.row().colours({0, 20, 21}).build(600, 1);
    draw(img, 0, 0, 257, 0);
    EXPECT_EQ(rotscale_stats.maxruns, 512);
    EXPECT_EQ(b.at(511, 1), 21);
    EXPECT_EQ(b.at(512, 1), 21);  // run 511's second point
    EXPECT_EQ(b.at(513, 1), 0);
    EXPECT_EQ(b.at(600, 1), 0);
}

TEST_F(RotscaleTest, RowsBelowWindowAndFirstLineAbove)
{
    GuardedDrawBuffer b(6, 4);
    window(6, 4);
    ImageBuilder ib;
    for (int r = 0; r < 5; r++) ib.literal(2, (uint8_t)(r + 1)).row();
    std::vector<uint8_t> img = ib.colours(table(6)).build(2, 5);
    draw(img, 1, -2, 257, 0);
    std::vector<std::string> want = {"......", ".555..", ".444..", ".333.."};
    EXPECT_EQ(rows(b, 6, 4), want);
    b.fill(0);
    draw(img, 1, 4, 257, 0);  // first line above the window
    EXPECT_EQ(rotscale_stats.pixels, 0);
    EXPECT_EQ(rotscale_stats.lines, 0);
    std::vector<std::string> empty(4, "......");
    EXPECT_EQ(rows(b, 6, 4), empty);
}

TEST_F(RotscaleTest, LastColumnAndRowConverted)
{
    GuardedDrawBuffer b(5, 4);
    window(5, 4);
    std::vector<uint8_t> img = ImageBuilder().literal(3, 1).row().colours({0, 9}).build(3, 1);
    draw(img, 3, 0, 257, 0);
    EXPECT_EQ(b.at(4, 3), 9);
    EXPECT_EQ(b.at(3, 3), 9);
    EXPECT_TRUE(b.guards_intact());
}

TEST_F(RotscaleTest, FlatObjectsAndEmptyImage)
{
    ScanRig rig(20, 10);
    GuardedDrawBuffer b(20, 10);
    rig.begin();
    std::vector<uint8_t> none = ImageBuilder().colours({0}).build(0, 0);
    draw(none, 5, 5, 256, 0);
    EXPECT_EQ(rotscale_stats.pixels, 0);
    EXPECT_EQ(rotscale_stats.flat, 129);
    EXPECT_EQ(flatobjnum, 2);
    draw(none, 40, 5, 256, 0);  // box wholly outside
    EXPECT_EQ(rotscale_stats.flat, 0);
    EXPECT_EQ(flatobjnum, 2);
    flatobjnum = XTRANS2_MAX_FLAT;
    draw(none, 5, 5, 256, 0);
    EXPECT_EQ(rotscale_stats.flat, 128 + XTRANS2_MAX_FLAT);
    EXPECT_EQ(flatobjnum, XTRANS2_MAX_FLAT);
    EXPECT_EQ(reverseflag, 1);
}

// The image reaches the picture through its flat object: marked pixels only, the
// holes of a row showing what lies behind.
TEST_F(RotscaleTest, ScannedThroughFlatObject)
{
    ScanRig rig(16, 6);
    GuardedDrawBuffer b(16, 6);
    rig.begin();
    std::vector<uint8_t> img = ImageBuilder()
                                   .literal(2, 1)
                                   .gap(3)
                                   .literal(2, 2)
                                   .gap(2)
                                   .literal(1, 1)
                                   .row()
                                   .literal(4, 2)
                                   .row()
                                   .colours({0, 30, 31})
                                   .build(10, 2);
    worldx = 64, worldy = -96, worldz = 320;
    parentobject = 7;
    draw(img, 2, 2, 257, 0);
    EXPECT_EQ(flatx[1], 2);
    EXPECT_EQ(flaty[1], -3);
    EXPECT_EQ(flatz[1], 10);
    EXPECT_EQ(flatparentobj[1], 7);
    EXPECT_EQ(flatcolors[1], 0);
    rig.draw();
    std::vector<std::string> want = {
        "1111111111111111", "1111111111111111", "11vvvvv111111111",
        "11uuu11vvv1uu111", "1111111111111111", "1111111111111111",
    };
    EXPECT_EQ(rig.rows(), want);
    EXPECT_TRUE(rig.frame_intact());
    rig.png("rotscale_flat_object");
}

// Pixels are marked in a mask: colours of 64 and more draw whole, and a later image
// leaves the converted pixels of an earlier one alone.
TEST_F(RotscaleTest, MaskKeepsFinishedPixels)
{
    GuardedDrawBuffer b(12, 3);
    window(12, 3);
    std::vector<uint16_t> first(201, 0);
    first[200] = 200;
    first[70] = 90;
    std::vector<uint8_t> a = ImageBuilder().literal(2, 200).literal(2, 70).row().colours(first).build(4, 1);
    draw(a, 0, 0, 256, 0);
    EXPECT_EQ(b.at(0, 2), 200);
    EXPECT_EQ(b.at(3, 2), 90);
    // The second image's box covers the first one; it draws beside it.
    std::vector<uint8_t> c = ImageBuilder().gap(6).literal(2, 1).row().colours({0, 1}).build(8, 1);
    draw(c, 0, 0, 256, 0);
    EXPECT_EQ(b.at(0, 2), 200);
    EXPECT_EQ(b.at(3, 2), 90);
    EXPECT_EQ(b.at(6, 2), 1);
}

TEST_F(RotscaleTest, SixteenBitPixels)
{
    bytesPerPixel = 2;
    GuardedDrawBuffer b(8, 2, 2);
    window(8, 2);
    g_flightTextPalette[7] = 0xBEEF;
    std::vector<uint8_t> img = ImageBuilder().literal(3, 1).row().colours({0, 7}).build(3, 1);
    draw(img, 2, 0, 257, 0);
    const uint8_t* row = b.pixels() + 1 * 16;
    for (int x = 2; x <= 5; x++) EXPECT_EQ(row[2 * x] | row[2 * x + 1] << 8, 0xBEEF) << x;
    EXPECT_EQ(row[2 * 6] | row[2 * 6 + 1] << 8, 0);
    EXPECT_TRUE(b.guards_intact());
}

TEST_F(RotscaleTest, BadImagesDrawNothing)
{
    GuardedDrawBuffer b(8, 8);
    window(8, 8);
    std::vector<uint8_t> good = ImageBuilder().literal(3, 1).row().colours({0, 7}).build(3, 1);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        size_t size;
    } cases[] = {
        {"truncated header", 0, 0, 30},
        {"frame header past the end", 8, 0xF0, 0},
        {"colour table past the end", 12, 0xF0, 0},
        {"count bits 8", 32, 8, 0},
        {"257 colours", 40, 0x01, 0},
        {"no end of image", 0, 0, good.size() - 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> img = good;
        if (c.at == 40) img[41] = 1;
        else if (c.at) img[c.at] = c.value;
        uint32_t size = c.size ? (uint32_t)c.size : (uint32_t)img.size();
        if (c.size == good.size() - 4) {
            img[12] = 0;  // colour table at the start so only the runs are cut
            img[40] = 0;
        }
        rotscale_preparefastdraw(0);
        rotscale_preparecolor(img.data(), size);
        EXPECT_EQ(rotscale_rotatescaleimage(2, 2, 256, img.data(), size), 0) << c.what;
        EXPECT_EQ(rotscale_stats.bad, 1) << c.what;
        EXPECT_FALSE(rotscale_checkimage(img.data(), size)) << c.what;
    }
    std::vector<std::string> empty(8, "........");
    EXPECT_EQ(rows(b, 8, 8), empty);
    EXPECT_TRUE(rotscale_checkimage(good.data(), (uint32_t)good.size()));
}

// A 7x5 arrow at the eight orientations and near the diagonal, pinned as rows.
TEST_F(RotscaleTest, RotatedGoldens)
{
    ImageBuilder ib(0, -3, -2);
    ib.literal(1, 1).gap(5).literal(1, 1).row();
    ib.literal(7, 2).row();
    ib.literal(6, 3).literal(1, 4).row();
    ib.literal(7, 2).row();
    ib.literal(1, 1).gap(5).literal(1, 1).row();
    std::vector<uint8_t> img = ib.colours(table(5)).build(7, 5);
    struct Case {
        uint16_t angle, scale;
        std::vector<std::string> want;
    } cases[] = {
#include "rotscale_goldens.inc"
    };
    std::vector<uint8_t> sheet;
    for (const Case& c : cases) {
        GuardedDrawBuffer b(15, 15);
        window(15, 15);
        draw(img, 7, 7, c.scale, c.angle);
        std::vector<std::string> got = rows(b, 15, 15);
        EXPECT_EQ(got, c.want) << "angle " << c.angle << " scale " << c.scale;
        if (got != c.want) {
            printf("    {0x%04X, %u, {\n", c.angle, c.scale);
            for (auto& r : got) printf("        \"%s\",\n", r.c_str());
            printf("    }},\n");
        }
        EXPECT_TRUE(b.guards_intact());
        RasterWritePng("rotscale_angle_" + std::to_string(c.angle) + "_" + std::to_string(c.scale), b.pixels(), 15,
                       15, 15, RasterTestPalette().data());
    }
}

}  // namespace

/*
 * Draws small shapes on a 24 x 12 canvas and checks two results of each call: the pixels, dumped
 * as rows of characters, and the paint report caught by a recording sink. A report carries the
 * shape as the caller gave it plus the clip in force, so it can exist even when no pixel was
 * drawn. The return value tells whether anything was drawn. The clip, the target bitmap and the
 * report flags are set by separate calls and stay in force for later drawing, so a test that
 * changes them in mid-course has to set them back before its next check.
 */
#include "ravik/xpaint.h"

#include "ravik/xcanvas.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/recording_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Right and bottom lie one past the last pixel: rect(0, 0, 4, 1) is four pixels in a single row.
RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Members are built in declaration order, so the video rig exists before the sink and is destroyed
// after it.
class Painting : public ::testing::Test {
protected:
    // A tiny canvas keeps the expected pictures short and puts its edges within reach of small
    // coordinates.
    static ClassicVideoOptions small()
    {
        ClassicVideoOptions o;
        o.canvas_width = 24;
        o.canvas_height = 12;
        return o;
    }
    Painting() : rig(small()) {}
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(sink.install());
        // Starts from colour 0, which the dumps show as a dot.
        xbm_Erase_Bitmap(&screen_bm_gbl);
    }
    std::vector<std::string> canvas(int x, int y, int w, int h)
    {
        // 24 is the row length of the screen bitmap and has to follow canvas_width in small().
        return ClassicDumpRows(xbm_Lock_Bitmap(&screen_bm_gbl), 24, x, y, w, h);
    }
    ClassicVideo rig;
    RecordingSink sink;
};

TEST_F(Painting, LinesAndPixelsReportTheirUnclippedShape)
{
    // Covers x = -5..14, of which 0..14 are on the canvas: 15 pixels and then 9 dots.
    EXPECT_EQ(xpaint_Horiz_Clipped_Line(-5, 3, 20, 4), 1);
    EXPECT_EQ(canvas(0, 3, 24, 1), std::vector<std::string>{"444444444444444........."});
    // Covers y = -2..2, so rows 0 to 2 are set and row 3 stays empty.
    EXPECT_EQ(xpaint_Vert_Clipped_Line(20, -2, 5, 9), 1);
    EXPECT_EQ(canvas(20, 0, 1, 4), (std::vector<std::string>{"9", "9", "9", "."}));
    EXPECT_EQ(xpaint_Plot_Clipped_Pixel(30, 1, 5), 0) << "outside the raster clip";
    EXPECT_EQ(xpaint_Plot_Clipped_Pixel(23, 11, 5), 1);
    // Row 12 is the first one below the canvas; the line draws nothing but is still reported.
    EXPECT_EQ(xpaint_Horiz_Clipped_Line(0, 12, 5, 5), 0);
    ASSERT_EQ(sink.paints.size(), 5u);
    // Expected reports in call order. A line has 0 in the dimension it does not extend in, and a
    // pixel has 0 in both.
    struct Want {
        int32_t kind;
        int16_t x, y, w, h;
        uint8_t colour;
    } want[] = {
        {RAVIK_PAINT_HLINE, -5, 3, 20, 0, 4}, {RAVIK_PAINT_VLINE, 20, -2, 0, 5, 9}, {RAVIK_PAINT_PIXEL, 30, 1, 0, 0, 5},
        {RAVIK_PAINT_PIXEL, 23, 11, 0, 0, 5}, {RAVIK_PAINT_HLINE, 0, 12, 5, 0, 5},
    };
    // The size is asserted before this loop because paints[i] would otherwise read past the end.
    for (size_t i = 0; i < 5; i++) {
        const RavikRenderPaint& p = sink.paints[i];
        EXPECT_EQ(p.kind, want[i].kind) << i;
        EXPECT_EQ(p.x, want[i].x) << i;
        EXPECT_EQ(p.y, want[i].y) << i;
        EXPECT_EQ(p.width, want[i].w) << i;
        EXPECT_EQ(p.height, want[i].h) << i;
        EXPECT_EQ(p.colours[0], want[i].colour) << i;
        EXPECT_EQ(p.colours[1], 0) << i;
        EXPECT_EQ(p.pressed, 0) << i;
        EXPECT_EQ(p.clip_right, 24) << i;
        EXPECT_EQ(p.clip_bottom, 12) << i;
        EXPECT_EQ(p.emit_target, 0) << i;
    }
}

// Frames one pixel thick: a height of 1 collapses top and bottom into one row, and a width of 1
// leaves one column. With no width or no height the frame returns 0 and, unlike a clipped-out
// line, sends no report.
TEST_F(Painting, FrameEdgeRule)
{
    struct Case {
        RavikRect r;
        int drew;
        size_t reports;
        std::vector<std::string> rows; // rows 0..3, columns 0..4
    } cases[] = {
        {rect(0, 0, 4, 1), 1, 1, {"3333.", ".....", ".....", "....."}},
        {rect(0, 0, 4, 2), 1, 1, {"3333.", "3333.", ".....", "....."}},
        {rect(0, 0, 4, 4), 1, 1, {"3333.", "3..3.", "3..3.", "3333."}},
        {rect(1, 0, 2, 4), 1, 1, {".3...", ".3...", ".3...", ".3..."}},
        {rect(0, 0, 4, 0), 0, 0, {".....", ".....", ".....", "....."}},
        {rect(0, 0, 0, 3), 0, 0, {".....", ".....", ".....", "....."}},
    };
    for (const Case& c : cases) {
        // Both canvas and sink are emptied so that each case is judged on its own pixels and
        // paints[0] is its own report.
        xbm_Erase_Bitmap(&screen_bm_gbl);
        sink.clear();
        EXPECT_EQ(xpaint_Frame_Clipped_Rect(&c.r, 3), c.drew);
        EXPECT_EQ(sink.paints.size(), c.reports);
        EXPECT_EQ(canvas(0, 0, 5, 4), c.rows);
        if (c.reports) {
            EXPECT_EQ(sink.paints[0].kind, RAVIK_PAINT_FRAME_RECT);
        }
    }
}

TEST_F(Painting, BevelColours)
{
    RavikRect r = rect(0, 0, 20, 10);
    // Light 5, dark 3, fill 7, not pressed: the light colour takes the whole top row, corners
    // included, and dark takes both sides and the bottom.
    EXPECT_EQ(xpaint_Paint_Clipped_Bevel(&r, 5, 3, 7, 0), 1);
    std::vector<std::string> up = {
        "55555555555555555555", "37777777777777777773", "37777777777777777773", "37777777777777777773",
        "37777777777777777773", "37777777777777777773", "37777777777777777773", "37777777777777777773",
        "37777777777777777773", "33333333333333333333",
    };
    EXPECT_EQ(canvas(0, 0, 20, 10), up);
    // Drawn over the first bevel without an erase. Pressed swaps the top and bottom colours while
    // the sides stay dark, and the inside keeps the earlier 7 although the fill passed here is 9.
    EXPECT_EQ(xpaint_Frame_Clipped_Bevel(&r, 5, 3, 9, 1), 1);
    std::vector<std::string> down = up;
    down[0] = std::string(20, '3');
    down[9] = std::string(20, '5');
    EXPECT_EQ(canvas(0, 0, 20, 10), down) << "the framed bevel leaves the inside alone";
    ASSERT_EQ(sink.paints.size(), 2u);
    EXPECT_EQ(sink.paints[0].kind, RAVIK_PAINT_BEVEL);
    EXPECT_EQ(sink.paints[0].pressed, 0);
    // Reports put dark before light, the reverse of the argument order, then the fill; the unused
    // places are 0.
    EXPECT_EQ(std::vector<int>(sink.paints[0].colours, sink.paints[0].colours + 5), (std::vector<int>{3, 5, 7, 0, 0}));
    EXPECT_EQ(sink.paints[1].kind, RAVIK_PAINT_FRAME_BEVEL);
    EXPECT_EQ(sink.paints[1].pressed, 1);
    EXPECT_EQ(sink.paints[1].colours[2], 9) << "the fill is only reported";
}

TEST_F(Painting, DoubleBevelPressedSwapsOnlyTopAndBottom)
{
    // outer light 1, inner light 2, outer dark 3, inner dark 4, fill 5
    RavikRect r = rect(0, 0, 8, 6);
    // Each ring follows the single bevel's pattern: light on top, dark on the sides and bottom.
    // The inner ring sits one pixel in, so its top 2s fill columns 1 to 6 of row 1.
    EXPECT_EQ(xpaint_Paint_Clipped_DBevel(&r, 1, 2, 3, 4, 5, 0), 1);
    std::vector<std::string> up = {"11111111", "32222223", "34555543", "34555543", "34444443", "33333333"};
    EXPECT_EQ(canvas(0, 0, 8, 6), up);
    EXPECT_EQ(xpaint_Paint_Clipped_DBevel(&r, 1, 2, 3, 4, 5, 1), 1);
    std::vector<std::string> down = {"33333333", "34444443", "34555543", "34555543", "32222223", "11111111"};
    EXPECT_EQ(canvas(0, 0, 8, 6), down);
    xbm_Erase_Bitmap(&screen_bm_gbl);
    // With 3 columns the inner left and right edges fall on the same column 1: 2 at the top, then
    // 4 down to row 4.
    RavikRect narrow = rect(0, 0, 3, 6);
    EXPECT_EQ(xpaint_Frame_Clipped_DBevel(&narrow, 1, 2, 3, 4, 5, 0), 1);
    std::vector<std::string> three = {"111", "323", "343", "343", "343", "333"};
    EXPECT_EQ(canvas(0, 0, 3, 6), three) << "a 3-wide double bevel has one inner column";
    ASSERT_EQ(sink.paints.size(), 3u);
    EXPECT_EQ(sink.paints[0].kind, RAVIK_PAINT_DBEVEL);
    // Report order is outer dark, inner dark, outer light, inner light, fill.
    EXPECT_EQ(std::vector<int>(sink.paints[0].colours, sink.paints[0].colours + 5), (std::vector<int>{3, 4, 1, 2, 5}));
    EXPECT_EQ(sink.paints[2].kind, RAVIK_PAINT_FRAME_DBEVEL);
}

// Only the framed rectangle refuses empty shapes; bevels follow the edge rule as it
// stands, so a bevel without height is still its top edge.
TEST_F(Painting, FlatBevelsFollowTheEdgeRule)
{
    RavikRect flat = rect(0, 0, 4, 0);
    EXPECT_EQ(xpaint_Paint_Clipped_Bevel(&flat, 5, 3, 7, 0), 1);
    EXPECT_EQ(canvas(0, 0, 5, 2), (std::vector<std::string>{"5555.", "....."}));
    RavikRect thin = rect(1, 0, 1, 4);
    // The zero-width bevel adds just a dark edge in column 1, rows 1 and 2. The 5555 in row 0 is
    // left over from the flat bevel, as nothing is erased in between.
    EXPECT_EQ(xpaint_Frame_Clipped_Bevel(&thin, 5, 3, 7, 0), 1);
    EXPECT_EQ(canvas(0, 0, 5, 4), (std::vector<std::string>{"5555.", ".3...", ".3...", "....."}));
    EXPECT_EQ(sink.paints.size(), 2u);
}

TEST_F(Painting, ClippedToTheRasterClip)
{
    // Lets through columns 2..5 and rows 1..3.
    RavikRect clip = rect(2, 1, 6, 4);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    RavikRect r = rect(0, 0, 8, 6);
    EXPECT_EQ(xpaint_Paint_Clipped_Rect(&r, 7), 1);
    std::vector<std::string> want = {"........", "..7777..", "..7777..", "..7777..", "........", "........"};
    EXPECT_EQ(canvas(0, 0, 8, 6), want);
    ASSERT_EQ(sink.paints.size(), 1u);
    // The report keeps the full 8-wide shape; whoever replays it must apply the clip fields to get
    // the same pixels.
    EXPECT_EQ(sink.paints[0].x, 0);
    EXPECT_EQ(sink.paints[0].width, 8);
    EXPECT_EQ(sink.paints[0].clip_left, 2);
    EXPECT_EQ(sink.paints[0].clip_top, 1);
    EXPECT_EQ(sink.paints[0].clip_right, 6);
    EXPECT_EQ(sink.paints[0].clip_bottom, 4);
    RavikRect outside = rect(10, 10, 12, 12);
    EXPECT_EQ(xpaint_Paint_Clipped_Rect(&outside, 7), 0);
    EXPECT_EQ(sink.paints.size(), 2u) << "reported although nothing was drawn";
    // A clip larger than the canvas is cut to the canvas.
    RavikRect huge = rect(-50, -50, 500, 500);
    xcanvas_Set_Drawing_Canvas_Clip(&huge);
    EXPECT_EQ(xpaint_Paint_Clipped_Rect(&huge, 1), 1);
    EXPECT_EQ(canvas(23, 11, 1, 1), std::vector<std::string>{"1"});
}

TEST_F(Painting, XorTwiceRestores)
{
    ClassicFillRows(xbm_Lock_Bitmap(&screen_bm_gbl), 24, 0, 0, {"1234", "5678"});
    RavikRect r = rect(1, 0, 3, 2);
    // Touches columns 1 and 2: 2^3 = 1, 3^3 = 0 (a dot), 6^3 = 5, 7^3 = 4. The same XOR again
    // brings the old values back, so no saved copy is needed.
    EXPECT_EQ(xpaint_XOR_Clipped_Rect(&r, 3), 1);
    EXPECT_EQ(canvas(0, 0, 4, 2), (std::vector<std::string>{"11.4", "5548"}));
    EXPECT_EQ(xpaint_XOR_Clipped_Rect(&r, 3), 1);
    EXPECT_EQ(canvas(0, 0, 4, 2), (std::vector<std::string>{"1234", "5678"}));
    EXPECT_EQ(sink.paints.back().kind, RAVIK_PAINT_XOR_RECT);
}

TEST_F(Painting, ReportFlagsAndOffScreenTargets)
{
    xpaint_Set_Thickness_Duplicate(true);
    EXPECT_EQ(xpaint_Horiz_Clipped_Line(0, 0, 4, 2), 1);
    // Cleared before the next flag is set, so that each flag is shown to silence reports by
    // itself.
    xpaint_Set_Thickness_Duplicate(false);
    xpaint_Set_Emit_Suppressed(true);
    EXPECT_EQ(xpaint_Horiz_Clipped_Line(0, 1, 4, 2), 1);
    xpaint_Set_Emit_Suppressed(false);
    EXPECT_EQ(canvas(0, 0, 4, 2), (std::vector<std::string>{"2222", "2222"}));
    EXPECT_TRUE(sink.paints.empty()) << "drawn but not reported";

    RavikBitmap off;
    xbm_Init_Bitmap(&off);
    ASSERT_TRUE(xbm_Alloc_Bitmap(&off, 4, 4));
    xbm_Erase_Bitmap(&off);
    // Moves drawing to a bitmap other than the screen, which by itself turns reports off while
    // pixels are still written.
    xcanvas_Set_Drawing_Canvas_Bitmap(&off);
    EXPECT_FALSE(xcanvas_Render_Emit_Allowed());
    EXPECT_EQ(xpaint_Plot_Clipped_Pixel(1, 1, 6), 1);
    EXPECT_TRUE(sink.paints.empty()) << "off-screen drawing is not reported";
    xcanvas_Set_Render_Allow_Non_Screen(true);
    EXPECT_EQ(xpaint_Plot_Clipped_Pixel(2, 2, 6), 1);
    ASSERT_EQ(sink.paints.size(), 1u);
    // 1 marks a report from an off-screen target; screen drawing carries 0.
    EXPECT_EQ(sink.paints[0].emit_target, 1);
    xcanvas_Set_Render_Allow_Non_Screen(false);
    EXPECT_EQ(ClassicDumpRows(xbm_Lock_Bitmap(&off), 4, 0, 0, 4, 4),
              (std::vector<std::string>{"....", ".6..", "..6.", "...."}));
    // Drawing must leave the local bitmap before it is freed, or the canvas would still refer to
    // released pixels.
    xcanvas_Set_Drawing_Canvas();
    xbm_Free_Bitmap(&off);
}

} // namespace

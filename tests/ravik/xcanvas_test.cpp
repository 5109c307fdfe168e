/*
 * Checks the drawing canvas and the path a picture takes from it to video. Drawing lands in the
 * screen bitmap, dirty rectangles say which parts to present, and the diff bitmap holds what video
 * was last given, so that a copy can skip equal pixels. Tests often write a mark straight into
 * video: if it survives a copy, that pixel was not written. The other tests cover the canvas
 * stack, the scratch canvas, saved bindings, the emit gates and erasing. The last one paints a
 * whole scene and follows it into a PNG.
 */
#include "ravik/xcanvas.h"

#include "ravik/xdirty.h"
#include "ravik/xfade.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "ravik/xremap.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"
#include "ravik/support/classic_video.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Right and bottom lie just outside the area: (0, 0, 1, 1) is one pixel, and (0, 0, 320, 200) the
// full screen.
RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

uint8_t* screen(void) { return xbm_Lock_Bitmap(&screen_bm_gbl); }

// The screen starts erased, so pixels that a test doesn't draw read as 0. Pixel addresses in the
// tests assume the rig's default 320 by 200 size.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        xbm_Erase_Bitmap(&screen_bm_gbl);
    }
    // Runs after each test, although just the fade test creates the module. An ASSERT that leaves
    // that test early is covered too.
    void TearDown() override { xfade_Destroy_Fade_Module(); }
    // One presented frame: the dirty regions to video.
    void present(void)
    {
        RavikRect all = rect(0, 0, 320, 200);
        xcanvas_Copy_Dirty_Screen_To_Video(&all);
    }
    void dirty(const RavikRect& r) { xdirty_Dirty_Rect(&r); }
    // Returns one string per row and one character per pixel: a dot for colour 0, the digit itself
    // for 1 to 9, and letters above that, with z for 35.
    std::vector<std::string> video(int x, int y, int w, int h)
    {
        return ClassicDumpRows(vesa_buff_gbl, vesa_bpsl_gbl, x, y, w, h);
    }
    ClassicVideo rig;
};

// The stack holds four canvases, and the screen below them takes no slot. A fifth push fails and
// leaves the count at 4, even through the other push function, so both share one limit.
TEST_F(Canvas, StackOfFourCanvases)
{
    RavikBitmap bms[5];
    for (RavikBitmap& bm : bms) {
        xbm_Init_Bitmap(&bm);
        ASSERT_TRUE(xbm_Alloc_Bitmap(&bm, 8, 8));
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(xcanvas_Push_Canvas(&bms[i]));
        EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), &bms[i]);
        EXPECT_EQ(draw_bm_gbl, &bms[i]);
        EXPECT_EQ(draw_w_gbl, 8);
    }
    EXPECT_FALSE(xcanvas_Push_Bitmap_Canvas(&bms[4]));
    EXPECT_EQ(canvas_stack_size_gbl, 4);
    // Each pop goes back one canvas, and the fourth ends on the screen with its drawing width of
    // 320.
    for (int i = 3; i >= 0; i--)
        xcanvas_Pop_Canvas();
    EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), &screen_bm_gbl);
    EXPECT_EQ(draw_bm_gbl, &screen_bm_gbl);
    EXPECT_EQ(draw_w_gbl, 320);
    xcanvas_Pop_Canvas();
    EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), &screen_bm_gbl) << "popping an empty stack does nothing";
    for (RavikBitmap& bm : bms)
        xbm_Free_Bitmap(&bm);
}

// The scratch buffer has 0x2000 bytes, which is 8192. A canvas of 512 by 16 fills it exactly,
// while 513 by 16 would need 8208 and is refused, as is a width of 0.
TEST_F(Canvas, ScratchCanvas)
{
    int16_t size = 0;
    EXPECT_NE(xcanvas_Ask_Buffer(&size), nullptr);
    EXPECT_EQ(size, 0x2000);
    EXPECT_FALSE(xcanvas_Push_Buffer_Canvas(0x2000 / 16 + 1, 16)) << "more than the scratch size";
    EXPECT_FALSE(xcanvas_Push_Buffer_Canvas(0, 16));
    ASSERT_TRUE(xcanvas_Push_Buffer_Canvas(0x2000 / 16, 16));
    EXPECT_EQ(draw_bm_gbl, &buff_bm_gbl);
    EXPECT_EQ(clip_right_gbl, 0x2000 / 16);
    EXPECT_EQ(clip_bottom_gbl, 16);
    // The last pixel is at 15 * 512 + 511 = 8191, so it must turn up in the last byte of the
    // buffer.
    EXPECT_EQ(xpaint_Plot_Clipped_Pixel(511, 15, 4), 1);
    EXPECT_EQ(xcanvas_Ask_Buffer(nullptr)[0x2000 - 1], 4);
    xcanvas_Pop_Buffer_Canvas();
    EXPECT_EQ(draw_bm_gbl, &screen_bm_gbl);
}

// Swapping the screen bitmap works just when the current canvas is the old bitmap and the canvas
// stack is empty. The second half shows that a binding saves the drawing bitmap and its clip
// together.
TEST_F(Canvas, ActivateScreenBitmapAndBindings)
{
    RavikBitmap other;
    xbm_Init_Bitmap(&other);
    ASSERT_TRUE(xbm_Alloc_Bitmap(&other, 16, 16));
    EXPECT_FALSE(xcanvas_Activate_Screen_Bitmap(&other, &screen_bm_gbl)) << "the canvas is not the old bitmap";
    EXPECT_FALSE(xcanvas_Activate_Screen_Bitmap(nullptr, &other));
    xcanvas_Push_Canvas(&other);
    EXPECT_FALSE(xcanvas_Activate_Screen_Bitmap(&other, &screen_bm_gbl)) << "the stack is not empty";
    xcanvas_Pop_Canvas();
    EXPECT_TRUE(xcanvas_Activate_Screen_Bitmap(&screen_bm_gbl, &other));
    EXPECT_EQ(draw_bm_gbl, &other);
    // Swapped back before going on, because the rest of the test expects the real screen and the
    // other bitmap is freed at the end.
    EXPECT_TRUE(xcanvas_Activate_Screen_Bitmap(&other, &screen_bm_gbl));

    RavikRect clip = rect(10, 10, 20, 20);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    RavikCanvasBinding saved;
    xcanvas_Save_Binding(&saved);
    // Moves drawing to another bitmap without pushing a canvas, so the current canvas still
    // reports the screen.
    xcanvas_Set_Drawing_Canvas_Bitmap(&other);
    xcanvas_Max_Drawing_Canvas_Clip();
    EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), &screen_bm_gbl) << "the canvas stays";
    xcanvas_Restore_Binding(&saved);
    EXPECT_EQ(draw_bm_gbl, &screen_bm_gbl);
    RavikRect raster;
    xcanvas_Get_Raster_Clip(&raster);
    EXPECT_TRUE(xrect_Equal_Rect(&raster, &clip));
    RavikRect r = rect(0, 0, 15, 15);
    EXPECT_TRUE(xcanvas_Clip_Rect_To_Raster(&r));
    // Clipping (0, 0, 15, 15) to (10, 10, 20, 20) leaves (10, 10, 15, 15). The assignment inside
    // the call reuses raster for the expected value, since a temporary has no address to pass.
    EXPECT_TRUE(xrect_Equal_Rect(&r, &(raster = rect(10, 10, 15, 15))));
    xcanvas_Max_Drawing_Canvas_Clip();
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    EXPECT_EQ(bounds.right, 320);
    EXPECT_EQ(bounds.bottom, 200);
    xbm_Free_Bitmap(&other);
}

// Two gates are tested. Suppressing text closes the text gate and leaves the general one open.
// Drawing to a bitmap other than the screen closes the general gate, unless non-screen targets are
// allowed.
TEST_F(Canvas, EmitGates)
{
    EXPECT_TRUE(xcanvas_Is_Screen_Drawing_Target());
    EXPECT_TRUE(xcanvas_Render_Emit_Allowed());
    EXPECT_TRUE(xcanvas_Render_Text_Emit_Allowed());
    xcanvas_Set_Suppress_Text_Render(true);
    EXPECT_FALSE(xcanvas_Render_Text_Emit_Allowed());
    EXPECT_TRUE(xcanvas_Render_Emit_Allowed());
    xcanvas_Set_Suppress_Text_Render(false);
    xcanvas_Set_Drawing_Canvas_Bitmap(&diff_bm_gbl);
    EXPECT_FALSE(xcanvas_Is_Screen_Drawing_Target());
    EXPECT_FALSE(xcanvas_Render_Emit_Allowed());
    xcanvas_Set_Render_Allow_Non_Screen(true);
    EXPECT_TRUE(xcanvas_Render_Emit_Allowed());
    EXPECT_EQ(xcanvas_Render_Emit_Target(), 1);
    // The permission and the drawing target outlive the calls that set them, so both are put back.
    xcanvas_Set_Render_Allow_Non_Screen(false);
    xcanvas_Set_Drawing_Canvas();
}

// Used and valid are separate flags. Disabling the diff clears both, but enabling it brings back
// just the first; the diff has to be made valid again before it counts.
TEST_F(Canvas, DiffFlags)
{
    EXPECT_TRUE(xcanvas_Is_Screen_Diff());
    EXPECT_TRUE(xcanvas_Is_Screen_Diff_Used());
    EXPECT_FALSE(xcanvas_Is_Screen_Diff_Valid());
    xcanvas_Valid_Screen_Diff();
    EXPECT_TRUE(xcanvas_Is_Screen_Diff_Valid());
    xcanvas_Disable_Screen_Diff();
    EXPECT_FALSE(xcanvas_Is_Screen_Diff_Used());
    EXPECT_FALSE(xcanvas_Is_Screen_Diff_Valid());
    xcanvas_Enable_Screen_Diff();
    EXPECT_TRUE(xcanvas_Is_Screen_Diff_Used());
    EXPECT_FALSE(xcanvas_Is_Screen_Diff_Valid());

    screen()[5] = 7;
    xcanvas_Copy_Screen_To_Diff();
    EXPECT_EQ(xbm_Lock_Bitmap(&diff_bm_gbl)[5], 7);
    // Pixel 6 is changed in the diff alone, so the 8 found on the screen afterwards can have come
    // just from the copy back.
    xbm_Lock_Bitmap(&diff_bm_gbl)[6] = 8;
    RavikRect r = rect(6, 0, 7, 1);
    xcanvas_Copy_Diff_Portion_To_Screen(&r);
    EXPECT_EQ(screen()[6], 8);
}

// Frame by frame: the first frame copies everything; later frames copy only the dirty
// regions, and inside them only the pixels that changed.
TEST_F(Canvas, DirtyCopiesWriteOnlyChangedPixels)
{
    // Sets the starting point: the whole canvas is on video and the diff mirrors it. Without this
    // the next copy would be a plain one and would wipe out the marks.
    xdirty_Max_Dirty_List();
    present();
    present(); // a full refresh is followed by another one
    EXPECT_TRUE(xcanvas_Is_Screen_Diff_Valid());

    RavikRect button = rect(10, 10, 20, 14);
    xpaint_Paint_Clipped_Rect(&button, 5);
    dirty(button);
    screen()[100 * 320 + 100] = 9;                   // changed but never dirtied
    // The canvas and the diff both hold 0 at (25, 12), so the copy sees no change there and the 35
    // written behind its back survives. A plain copy would have put 0 over it.
    vesa_buff_gbl[12 * 320 + 25] = 35;               // marks outside the button...
    RavikRect wide = rect(10, 10, 30, 14);           // ...inside a dirty region where nothing changed
    dirty(wide);
    present();
    // Row 10 from column 9: one untouched pixel, the ten button pixels 10 to 19, then eleven
    // untouched ones.
    EXPECT_EQ(video(9, 10, 22, 1), std::vector<std::string>{".5555555555..........."});
    EXPECT_EQ(video(25, 12, 1, 1), std::vector<std::string>{"z"}) << "unchanged pixels are not written";
    EXPECT_EQ(vesa_buff_gbl[100 * 320 + 100], 0) << "not dirtied, not copied";

    // With merging, the next frame copies the previous frame's regions again.
    xpaint_Paint_Clipped_Rect(&button, 6);
    // The button was repainted but not marked dirty for this frame. Its 6 reaches video because
    // the last frame's rectangles are used once more.
    present();
    EXPECT_EQ(video(10, 10, 1, 1), std::vector<std::string>{"6"});
}

// Here the mark of 35 must vanish, because without a valid diff equal pixels are written as well.
// The first such copy makes the diff valid again; with the diff disabled it stays invalid and the
// next copy is plain too.
TEST_F(Canvas, WithoutAValidDiffTheRegionsAreCopiedWhole)
{
    xcanvas_Invalid_Screen_Diff();
    vesa_buff_gbl[0] = 35;
    dirty(rect(0, 0, 4, 4));
    present();
    EXPECT_EQ(vesa_buff_gbl[0], 0) << "a plain copy";
    EXPECT_TRUE(xcanvas_Is_Screen_Diff_Valid());
    xcanvas_Disable_Screen_Diff();
    vesa_buff_gbl[0] = 35;
    dirty(rect(0, 0, 4, 4));
    present();
    EXPECT_EQ(vesa_buff_gbl[0], 0);
    EXPECT_FALSE(xcanvas_Is_Screen_Diff_Valid());
}

// During a transition fade the whole clip rectangle is copied, dirty or not, and the
// diff no longer mirrors video.
TEST_F(Canvas, TransitionFadeCopiesTheWholeClipRect)
{
    xdirty_Max_Dirty_List();
    present();
    present(); // a full refresh is followed by another one
    screen()[150 * 320 + 200] = 4;  // not dirtied
    dirty(rect(0, 0, 2, 2));
    // A running reveal wipe shapes the whole picture.
    ASSERT_EQ(xfade_Create_Fade_Module(), 1);
    xfade_Start_Full_Fade(12, 0, 0, 0, 0);
    // The expectations below hold just while the transition runs, so the test stops here if it
    // didn't start.
    ASSERT_EQ(xfade_Trans_Fade_Active(), 1);
    RavikRect clip = rect(0, 0, 320, 200);
    xcanvas_Copy_Dirty_Screen_To_Video(&clip);
    EXPECT_EQ(vesa_buff_gbl[150 * 320 + 200], 4);
    EXPECT_FALSE(xcanvas_Is_Screen_Diff_Valid());
    EXPECT_EQ(num_working_rects_gbl, 0) << "the frame was closed";
    // Part of the picture only.
    screen()[0] = 3;
    screen()[199 * 320 + 319] = 3;
    // The pixel at (0, 0) is inside this rectangle and the one at (319, 199) outside, so a single
    // copy shows that the rectangle passed in limits it.
    RavikRect half = rect(0, 0, 160, 100);
    xcanvas_Copy_Dirty_Screen_To_Video(&half);
    EXPECT_EQ(vesa_buff_gbl[0], 3);
    EXPECT_EQ(vesa_buff_gbl[199 * 320 + 319], 0);
}

// With the palette all white except for black at index 9, remapping the interface makes 9 its
// black. The rectangle erase uses that index, while the full erase writes 0.
TEST_F(Canvas, EraseRectUsesInterfaceBlack)
{
    RavikPalette* pal = xpal_Get_Screen_Palette();
    xpal_Set_Palette_RGB(pal, 63, 63, 63, 0, 256);
    xpal_Set_Palette_Index_RGB(pal, 0, 0, 0, 9);
    xremap_Remap_Interface();
    // Row 0 is outside this clip, yet eight of its pixels get erased below: the erase works past
    // the clip and then puts it back.
    RavikRect clip = rect(2, 2, 6, 6);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    RavikRect r = rect(0, 0, 8, 1);
    xcanvas_Erase_Canvas_Rect(&r);
    EXPECT_EQ(ClassicDumpRows(screen(), 320, 0, 0, 9, 1), std::vector<std::string>{"99999999."});
    RavikRect after;
    xcanvas_Get_Raster_Clip(&after);
    EXPECT_TRUE(xrect_Equal_Rect(&after, &clip)) << "the clip is restored";
    xcanvas_Erase_Canvas();
    EXPECT_EQ(screen()[0], 0) << "the whole erase uses colour 0";
}

// The target position applies to video alone: the pixel goes to (50, 60) there, but into the diff
// at its own place on the canvas, (0, 0).
TEST_F(Canvas, PortionToVideoAlsoFeedsTheDiff)
{
    screen()[0] = 7;
    RavikRect r = rect(0, 0, 1, 1);
    xcanvas_Copy_Screen_Portion_To_Video(&r, 50, 60);
    EXPECT_EQ(vesa_buff_gbl[60 * 320 + 50], 7);
    EXPECT_EQ(xbm_Lock_Bitmap(&diff_bm_gbl)[0], 7);
    screen()[1] = 8;
    // Starts off the canvas at -10, so the copy has to cut it down to the two pixels at the left
    // of row 0.
    RavikRect far = rect(-10, -10, 2, 1);
    xcanvas_Copy_Screen_To_Video(&far);
    EXPECT_EQ(vesa_buff_gbl[1], 8);
}

// A small interface painted into the canvas, copied to video through the dirty lists
// and saved as a PNG through the palette the host received.
TEST_F(Canvas, PaintedSceneThroughDirtyCopiesToPng)
{
    // Components run from 0 to 63, and the position in the table is the colour number that the
    // expected rows show as a digit.
    static const uint8_t colours[10][3] = {
        {0, 0, 0},   {63, 63, 63}, {48, 48, 48}, {16, 16, 16}, {32, 32, 32},
        {40, 40, 52}, {0, 40, 0},   {52, 44, 20}, {63, 0, 0},   {0, 0, 63},
    };
    RavikPalette* pal = xpal_Get_Screen_Palette();
    for (int16_t k = 0; k < 10; k++)
        xpal_Set_Palette_Index_RGB(pal, colours[k][0], colours[k][1], colours[k][2], k);
    // Hands the palette on to the host; the PNG is later written with the palette that arrived
    // there.
    xpal_Put_Screen_Palette();

    xdirty_Max_Dirty_List();
    present();
    present(); // a full refresh is followed by another one

    RavikRect bevel = rect(2, 2, 14, 8), dbevel = rect(16, 2, 30, 10), frame = rect(2, 10, 8, 15);
    RavikRect line = rect(0, 13, 32, 14), dot = rect(31, 15, 32, 16);
    xpaint_Paint_Clipped_Bevel(&bevel, 5, 3, 7, 0);
    xpaint_Paint_Clipped_DBevel(&dbevel, 1, 2, 3, 4, 5, 1);
    xpaint_Frame_Clipped_Rect(&frame, 8);
    // Drawn after the frame, so it covers the frame's sides in row 13. The order of these calls
    // shows in the expected rows.
    xpaint_Horiz_Clipped_Line(0, 13, 32, 6);
    xpaint_Plot_Clipped_Pixel(31, 15, 9);
    xpaint_Plot_Clipped_Pixel(20, 15, 9);  // drawn but never dirtied: stays off video
    for (const RavikRect& r : {bevel, dbevel, frame, line, dot})
        dirty(r);
    present();

    std::string dots2 = "..";
    // One string for each row from 0 to 15, each 32 characters wide. In the last row just column
    // 31 is set, as the pixel at column 20 was not marked dirty.
    std::vector<std::string> want = {
        std::string(32, '.'),
        std::string(32, '.'),
        dots2 + std::string(12, '5') + dots2 + std::string(14, '3') + dots2,
        dots2 + "3" + std::string(10, '7') + "3" + dots2 + "3" + std::string(12, '4') + "3" + dots2,
        dots2 + "3" + std::string(10, '7') + "3" + dots2 + "34" + std::string(10, '5') + "43" + dots2,
        dots2 + "3" + std::string(10, '7') + "3" + dots2 + "34" + std::string(10, '5') + "43" + dots2,
        dots2 + "3" + std::string(10, '7') + "3" + dots2 + "34" + std::string(10, '5') + "43" + dots2,
        dots2 + std::string(12, '3') + dots2 + "34" + std::string(10, '5') + "43" + dots2,
        std::string(16, '.') + "3" + std::string(12, '2') + "3" + dots2,
        std::string(16, '.') + std::string(14, '1') + dots2,
        dots2 + std::string(6, '8') + std::string(24, '.'),
        dots2 + "8....8" + std::string(24, '.'),
        dots2 + "8....8" + std::string(24, '.'),
        std::string(32, '6'),
        dots2 + std::string(6, '8') + std::string(24, '.'),
        std::string(31, '.') + "9",
    };
    EXPECT_EQ(video(0, 0, 32, 16), want);

    // Read back from a private folder; kept under test-output for people to look at.
    VekTempDir tmp;
    std::string path = tmp.at("painted_scene.png");
    ASSERT_TRUE(ClassicWritePng(path, vesa_buff_gbl, 32, 16, vesa_bpsl_gbl, xsurface_Get_Effective_Palette()));
    VekTest_KeepPicture(path, "test-output/ravik/painted_scene.png");
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = ClassicReadPngRgb(path, &w, &h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 16);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            char c = want[y][x];
            int index = c == '.' ? 0 : c - '0';
            for (int i = 0; i < 3; i++) {
                // Widens six bits to eight by repeating the top bits below: 63 becomes 252 | 3 =
                // 255, and 20 becomes 80 | 1 = 81.
                int expect = colours[index][i] << 2 | colours[index][i] >> 4;
                ASSERT_EQ(rgb[(size_t(y) * 32 + x) * 3 + i], expect) << x << "," << y;
            }
        }
    }
}

} // namespace

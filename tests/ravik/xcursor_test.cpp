/*
 * Checks the mouse cursor in its forms: drawn into video over a saved background, handed to an
 * external presenter as a record, and drawn as a software image into a caller's buffer. The
 * fixture fills video with a pattern and keeps a copy, so that any pixel the cursor fails to
 * restore can be counted. Moving, hiding, changing the image and fading act on shared cursor
 * state, which TearDown puts back. The SoftwareCursor tests at the end run without the fixture and
 * set up what they need themselves.
 */
#include "ravik/xcursor.h"

#include "ravik/xcanvas.h"
#include "ravik/xfade.h"
#include "ravik/xio.h"
#include "ravik/xtimer.h"
#include "ravik/xvesa.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kW = 320, kH = 200;

// Video holds a pattern in which every pixel differs from its neighbours' colours and
// from the cursor's colours 1, 2 and 15.
uint8_t pattern(int x, int y) { return uint8_t(16 + (x * 7 + y * 13) % 200); }

// Each test starts with the pattern on video, the pointer image loaded and its hotspot at the top
// left, and nothing drawn yet.
class Cursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_NE(vesa_buff_gbl, nullptr);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                vesa_buff_gbl[y * kW + x] = pattern(x, y);
        // Copied before the cursor module exists, so it can't contain cursor pixels. The helpers
        // below compare video with it.
        background.assign(vesa_buff_gbl, vesa_buff_gbl + kW * kH);
        xio_Create_IO_Module();
        ASSERT_TRUE(xcursor_Create_Cursor_Module());
        xcursor_Set_Cursor(XCURSOR_POINTER);
    }
    void TearDown() override
    {
        xcursor_port_Set_External_Presentation(false);
        xcursor_Destroy_Cursor_Module();
        // The show count, the enable switch and the display count are globals that tests change,
        // so they are set by hand for the next test.
        cursor_show_gbl = 0;
        cursor_enable_gbl = 1;
        g_cursorDisplayCount = 0;
        xio_Destroy_IO_Module();
    }
    // Pixels of video that differ from the background.
    int changed() const
    {
        int n = 0;
        for (int i = 0; i < kW * kH; i++)
            n += vesa_buff_gbl[i] != background[i];
        return n;
    }
    // The pointer image drawn with its top-left at (px, py), exactly.
    bool pointer_at(int px, int py) const
    {
        // Compares the top-left 16 by 16 pixels of the 32 by 32 cursor bitmap. The image is the
        // one loaded now, not necessarily the one last drawn.
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                uint8_t img = cursor_bm_gbl.pixels[y * cursor_bm_gbl.width + x];
                // Parts of the image beyond the screen edge have no video pixel to compare.
                if (px + x < 0 || px + x >= kW || py + y < 0 || py + y >= kH)
                    continue;
                // Colour 0 in the image is transparent, so the background must show through.
                uint8_t want = img ? img : background[(py + y) * kW + px + x];
                if (vesa_buff_gbl[(py + y) * kW + px + x] != want)
                    return false;
            }
        }
        return true;
    }
    bool host_visible() const { return rig.host.mouse_visible; }
    // Counts the opaque pixels. A cursor fully on screen changes exactly this many video pixels,
    // so a higher count means that something was left behind.
    int image_pixels() const
    {
        int n = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                n += cursor_bm_gbl.pixels[y * cursor_bm_gbl.width + x] != 0;
        return n;
    }
    ClassicVideo rig;
    std::vector<uint8_t> background;
};

TEST_F(Cursor, SaveUnderRestoresVideoExactly)
{
    EXPECT_EQ(cursor_id_gbl, XCURSOR_POINTER);
    xcursor_Cursor_To_Screen(50, 60);
    EXPECT_TRUE(pointer_at(50, 60));
    EXPECT_EQ(changed(), image_pixels());
    EXPECT_EQ(cursor_state_gbl & XCURSOR_ON_VIDEO, XCURSOR_ON_VIDEO);
    // Both positions share 11 by 14 pixels. The old area has to be restored before the new one is
    // saved, or parts of the old cursor would be kept as background.
    xcursor_Cursor_To_Screen(55, 62); // overlapping move
    EXPECT_TRUE(pointer_at(55, 62));
    // The picture as the player sees it: pattern in greys, cursor colours 2 and 15.
    uint8_t palette[768];
    // Grey levels run from 16 to 47, which keeps the pattern apart from the black and white given
    // to cursor colours 2 and 15.
    for (int i = 0; i < 256; i++)
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = uint8_t(i / 8 + 16);
    palette[2 * 3] = palette[2 * 3 + 1] = palette[2 * 3 + 2] = 0;
    palette[15 * 3] = palette[15 * 3 + 1] = palette[15 * 3 + 2] = 63;
    // Read back from a private folder; kept under test-output for people to look at.
    VekTempDir tmp;
    ASSERT_TRUE(ClassicWritePng(tmp.at("cursor.png"), vesa_buff_gbl, kW, kH, kW, palette));
    VekTest_KeepPicture(tmp.at("cursor.png"), "test-output/ravik/cursor.png");
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = ClassicReadPngRgb(tmp.at("cursor.png"), &w, &h);
    ASSERT_EQ(rgb.size(), size_t(kW) * kH * 3);
    EXPECT_EQ(rgb[(size_t(62) * kW + 55) * 3], 0) << "the pointer's outline at its hotspot";
    EXPECT_EQ(rgb[(size_t(64) * kW + 56) * 3], 255) << "its white inside";
    EXPECT_EQ(changed(), image_pixels()) << "the old position is restored exactly";
    // Just the top-left 2 by 2 pixels of the image fit here, and the save and restore must be cut
    // the same way.
    xcursor_Cursor_To_Screen(318, 198); // clipped at the corner
    EXPECT_TRUE(pointer_at(318, 198));
    xcursor_Cursor_To_Screen(0, 0);
    EXPECT_TRUE(pointer_at(0, 0));
    xcursor_Hide_Cursor();
    EXPECT_EQ(changed(), 0);
}

// The save-under goes back where it was taken, even when the hotspot changed while the
// cursor was on screen.
TEST_F(Cursor, HotspotChangeWhileDrawnRestoresTheSavedArea)
{
    xcursor_Cursor_To_Screen(50, 60);
    // With this hotspot the image moves to 50 - 8 = 42 and 60 - 8 = 52. The redraw flag makes the
    // next call draw although the position is unchanged.
    xcursor_Set_Cursor_HotSpot(8, 8);
    EXPECT_EQ(cur_redraw_gbl, 1);
    xcursor_Cursor_To_Screen(50, 60);
    EXPECT_TRUE(pointer_at(42, 52));
    EXPECT_EQ(changed(), image_pixels());
    int16_t hx = 0, hy = 0;
    xcursor_Get_Cursor_HotSpot(&hx, &hy);
    EXPECT_EQ(hx, 8);
    // Changed again while the image is still at (42, 52), so hiding must use the saved place and
    // not work it out from the new hotspot.
    xcursor_Set_Cursor_HotSpot(0, 0);
    xcursor_Hide_Cursor();
    EXPECT_EQ(changed(), 0);
}

// Hides are counted, so two of them need two shows. The cursor then returns to where it was last
// drawn, not to a position passed in while it was hidden.
TEST_F(Cursor, HideAndShowCount)
{
    xcursor_Cursor_To_Screen(30, 30);
    xcursor_Hide_Cursor();
    xcursor_Hide_Cursor();
    EXPECT_EQ(changed(), 0);
    EXPECT_FALSE(host_visible());
    xcursor_Show_Cursor();
    EXPECT_FALSE(xcursor_Is_Cursor_Visible());
    EXPECT_EQ(changed(), 0);
    xcursor_Cursor_To_Screen(40, 40); // hidden: not drawn, the last position stays
    EXPECT_EQ(changed(), 0);
    EXPECT_EQ(last_curs_x, 30);
    xcursor_Show_Cursor();
    EXPECT_TRUE(xcursor_Is_Cursor_Visible());
    EXPECT_TRUE(pointer_at(30, 30));
    EXPECT_TRUE(host_visible());
    EXPECT_EQ(xcursor_Get_Display_Count(), 0);

    // Disabled: show and hide do nothing; enable shows.
    xcursor_Disable_Cursor();
    EXPECT_EQ(changed(), 0);
    EXPECT_FALSE(xcursor_Is_Cursor());
    xcursor_Show_Cursor();
    EXPECT_EQ(changed(), 0);
    xcursor_Disable_Cursor(); // already disabled: no second hide
    // Still one hide: neither the show while disabled nor the second disable changed the count, so
    // one enable is enough.
    EXPECT_EQ(cursor_show_gbl, 1);
    xcursor_Enable_Cursor();
    EXPECT_TRUE(xcursor_Is_Cursor());
    EXPECT_TRUE(pointer_at(30, 30));
}

// Loading an image doesn't touch video. A call with the same position is skipped until a refresh
// asks for a redraw.
TEST_F(Cursor, NewImageWaitsForARedrawOrAMove)
{
    xcursor_Cursor_To_Screen(70, 70);
    std::vector<uint8_t> before(vesa_buff_gbl, vesa_buff_gbl + kW * kH);
    xcursor_Set_Cursor(XCURSOR_WAIT);
    xcursor_Cursor_To_Screen(70, 70);
    EXPECT_EQ(std::vector<uint8_t>(vesa_buff_gbl, vesa_buff_gbl + kW * kH), before) << "old image still shown";
    xcursor_Refresh_Cursor();
    xcursor_Cursor_To_Screen(70, 70);
    EXPECT_TRUE(pointer_at(70, 70)) << "the wait image now";
    EXPECT_EQ(vesa_buff_gbl[70 * kW + 72], 2);
    xcursor_Set_Cursor(9); // blank
    xcursor_Refresh_Cursor();
    xcursor_Cursor_To_Screen(70, 70);
    EXPECT_EQ(changed(), 0) << "an empty image is not drawn";
}

// With external presentation on, the cursor is tracked and reported but not drawn. Each emit adds
// one record to the sink, so the index used below is the number of earlier emits.
TEST_F(Cursor, ExternalPresentationOnlyTracks)
{
    RecordingSink sink;
    ASSERT_TRUE(sink.install());
    xcursor_Cursor_To_Screen(20, 20);
    xcursor_emit_render_state();
    ASSERT_EQ(sink.cursors.size(), 1u);
    EXPECT_EQ(sink.cursors[0].visible, 1);
    EXPECT_EQ(sink.cursors[0].width, 32);
    EXPECT_EQ(sink.cursors[0].image_id, 0);

    xcursor_port_Set_External_Presentation(true);
    EXPECT_EQ(changed(), 0) << "taken off video when switched on";
    xcursor_Cursor_To_Screen(90, 90);
    EXPECT_EQ(changed(), 0);
    EXPECT_EQ(last_curs_x, 90);
    // The mouse position is set apart from the last cursor position of 90, to show that the record
    // carries the mouse's own.
    mouse_cursor_x_gbl = 91;
    mouse_cursor_y_gbl = 92;
    xcursor_Set_Cursor_HotSpot(3, 4);
    xcursor_emit_render_state();
    EXPECT_EQ(sink.cursors[1].visible, 1) << "enabled and shown";
    EXPECT_EQ(sink.cursors[1].x, 91);
    EXPECT_EQ(sink.cursors[1].y, 92);
    EXPECT_EQ(sink.cursors[1].hotspot_x, 3);
    EXPECT_EQ(sink.cursors[1].hotspot_y, 4);
    xcursor_Hide_Cursor();
    xcursor_emit_render_state();
    EXPECT_EQ(sink.cursors[2].visible, 0);
    EXPECT_EQ(changed(), 0);
    xcursor_Show_Cursor();
    EXPECT_EQ(changed(), 0) << "showing draws nothing either";

    xcursor_port_Set_External_Presentation(false);
    // Emitting without a module must still give a record, marked as not visible.
    xcursor_Destroy_Cursor_Module();
    xcursor_emit_render_state();
    EXPECT_EQ(sink.cursors[3].visible, 0) << "no module";
}

// For a fade the image is put into the canvas, so that the copied frame already contains it, and
// is taken out again afterwards. During a transition fade the cursor is hidden for the whole time
// instead.
TEST_F(Cursor, BackAndFrontAroundAFade)
{
    // The canvas holds the next frame: a flat colour.
    memset(screen_bm_gbl.pixels, 5, size_t(kW) * kH);
    xcursor_Cursor_To_Screen(100, 50);
    xcursor_Cursor_To_Back();
    EXPECT_EQ(cursor_state_gbl, XCURSOR_ON_VIDEO | XCURSOR_IN_CANVAS);
    EXPECT_EQ(screen_bm_gbl.pixels[50 * kW + 100], 2) << "the image is in the canvas";
    EXPECT_EQ(screen_bm_gbl.pixels[51 * kW + 101], 15);
    // The fade brings the frame, cursor included, to video.
    RavikRect all;
    xrect_Set_Rect(&all, 0, 0, kW, kH);
    xcanvas_Copy_Screen_To_Video(&all);
    xcursor_Cursor_To_Front();
    EXPECT_EQ(cursor_state_gbl, XCURSOR_ON_VIDEO);
    for (int i = 0; i < kW * kH; i++)
        ASSERT_EQ(screen_bm_gbl.pixels[i], 5) << "canvas restored at " << i;
    // Video now shows the flat frame behind the cursor, so the helpers need that as their
    // background in place of the pattern.
    background.assign(size_t(kW) * kH, 5);
    EXPECT_TRUE(pointer_at(100, 50)) << "video shows the new frame with the cursor";
    EXPECT_EQ(changed(), image_pixels());

    // During a transition fade the cursor is hidden instead, and comes back after it.
    ASSERT_EQ(xfade_Create_Fade_Module(), 1);
    xfade_Start_Full_Fade(12, 0, 0, 0, 0);
    ASSERT_EQ(xfade_Trans_Fade_Active(), 1);
    xcursor_Cursor_To_Back();
    EXPECT_EQ(fade_cursor_gbl, 1);
    EXPECT_FALSE(xcursor_Is_Cursor_Visible());
    EXPECT_EQ(changed(), 0);
    xcursor_Cursor_To_Back(); // once only
    // The second call must not hide again, or the single show after the fade would leave the
    // cursor invisible.
    EXPECT_EQ(cursor_show_gbl, 1);
    xcursor_Cursor_To_Front(); // nothing while the fade runs
    EXPECT_EQ(fade_cursor_gbl, 1);
    // Ends the transition by clearing its state directly, without running it to the end.
    fade_gbl->full_type = 0;
    xcursor_Cursor_From_Fade();
    EXPECT_EQ(fade_cursor_gbl, 0);
    EXPECT_TRUE(xcursor_Is_Cursor_Visible());
    EXPECT_TRUE(pointer_at(100, 50));
    // The fixture doesn't destroy the fade module, so the test has to.
    xfade_Destroy_Fade_Module();
}

// While pushed, the cursor bitmap is an ordinary canvas. Erasing it and setting one pixel gives an
// image that changes a single video pixel.
TEST_F(Cursor, CursorCanvasTakesARoomsImage)
{
    ASSERT_TRUE(xcursor_Push_Cursor_Canvas());
    EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), &cursor_bm_gbl);
    xcanvas_Erase_Canvas();
    cursor_bm_gbl.pixels[0] = 9;
    xcursor_Pop_Cursor_Canvas();
    EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), &screen_bm_gbl);
    xcursor_Cursor_To_Screen(10, 10);
    EXPECT_EQ(vesa_buff_gbl[10 * kW + 10], 9);
    EXPECT_EQ(changed(), 1);
    int32_t w = 0, h = 0;
    EXPECT_EQ(xcursor_get_bitmap(&w, &h), cursor_bm_gbl.pixels);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
}

// The pointer follows the mouse through the fast polls of long loops: every cursor
// rate (8 ticks) the cursor is moved to the tracked position.
TEST_F(Cursor, FastPollsMoveTheCursor)
{
    xtimer_Create_Timer_Interrupt();
    // Starts the wait now, so the first poll comes too early to move the cursor, though it already
    // updates the mouse position.
    cursor_time_gbl = xtimer_Current_Time();
    xio_Set_Mouse_Position(50, 50);
    rig.host.mouse_script.push_back({0, 10, 5});
    xtimer_Often();
    EXPECT_EQ(mouse_cursor_x_gbl, 60);
    EXPECT_EQ(changed(), 0) << "not yet: fewer than 8 ticks since the last service";
    rig.host.advance_us((int)XIO_CURSOR_RATE * RAVIK_TICK_US);
    // One more step to the right: 50 + 10 + 1 = 61 across and 50 + 5 = 55 down, which is where the
    // pointer must appear.
    rig.host.mouse_script.push_back({0, 1, 0});
    xtimer_Often();
    EXPECT_TRUE(pointer_at(61, 55));
    EXPECT_EQ(changed(), image_pixels());
}

// The image goes straight into the buffer passed in, with its values 1 and 2 replaced by the dark
// and bright colour indices. The fill of 0xEE shows which bytes were written.
TEST(SoftwareCursor, DrawsClippedIntoSurfaces)
{
    std::vector<uint8_t> buf(320 * 200, 0xEE);
    g_softwareCursorDarkColorIndex = 3;
    g_softwareCursorBrightColorIndex = 4;
    // At column 318 of 320, just two columns of the image fit.
    xcursor_Draw_Software_Cursor_At(buf.data(), 320, 200, 318, 5);
    int columns_touched = 0;
    for (int x = 0; x < 320; x++) {
        bool touched = false;
        for (int y = 0; y < 200; y++)
            touched = touched || buf[y * 320 + x] != 0xEE;
        columns_touched += touched;
    }
    EXPECT_EQ(columns_touched, 2);
    EXPECT_EQ(buf[5 * 320 + 318], 3);  // value 1: dark
    EXPECT_EQ(buf[6 * 320 + 319], 4);  // value 2: bright
    EXPECT_EQ(buf[20 * 320 + 318], 0xEE) << "rows below the image";

    std::vector<uint8_t> small(4 * 3, 0xEE);
    // A position outside is moved to the nearest pixel: (400, 300) becomes (3, 2), which is byte 2
    // * 4 + 3 = 11, the last one.
    xcursor_Draw_Software_Cursor_At(small.data(), 4, 3, 400, 300); // off the edge: last pixel
    EXPECT_EQ(small[2 * 4 + 3], 3);
    xcursor_Draw_Software_Cursor_At(small.data(), 4, 3, -5, -5); // at the origin
    EXPECT_EQ(small[0], 3);
    EXPECT_EQ(small[1 * 4 + 1], 4);
    // A null buffer and a width of 0 must simply return.
    xcursor_Draw_Software_Cursor_At(nullptr, 4, 3, 0, 0);
    xcursor_Draw_Software_Cursor_At(small.data(), 0, 3, 0, 0);
}

// Picks the brightest and the darkest palette entry, and the lower index wins a tie. An even
// palette gives 0 for both; with entries 7 and 9 equally black, 7 is chosen.
TEST(SoftwareCursor, ContrastColours)
{
    uint8_t palette[768];
    memset(palette, 30, sizeof palette);
    xcursor_Select_Contrast_Colors(palette);
    EXPECT_EQ(g_softwareCursorBrightColorIndex, 0);
    EXPECT_EQ(g_softwareCursorDarkColorIndex, 0);
    palette[3 * 3 + 0] = palette[3 * 3 + 1] = palette[3 * 3 + 2] = 63;
    palette[7 * 3 + 0] = palette[7 * 3 + 1] = palette[7 * 3 + 2] = 0;
    palette[9 * 3 + 0] = palette[9 * 3 + 1] = palette[9 * 3 + 2] = 0;
    xcursor_Select_Contrast_Colors(palette);
    EXPECT_EQ(g_softwareCursorBrightColorIndex, 3);
    EXPECT_EQ(g_softwareCursorDarkColorIndex, 7) << "the first darkest";
}

// A record is available while the module exists and the cursor is shown. Hiding withdraws it and
// showing brings it back.
TEST(SoftwareCursor, OfferedOnlyWhileShown)
{
    RavikSoftwareCursor rec;
    EXPECT_FALSE(xcursor_Get_Software_Cursor(&rec)) << "no module";
    ASSERT_TRUE(xcursor_Create_Cursor_Module());
    ASSERT_TRUE(xcursor_Get_Software_Cursor(&rec));
    EXPECT_EQ(rec.width, 16);
    EXPECT_EQ(rec.image, g_softwareCursorBitmap);
    EXPECT_EQ(g_softwareCursorBitmap[9 * 16 + 10], 1);
    xcursor_Hide_Cursor();
    EXPECT_FALSE(xcursor_Get_Software_Cursor(&rec));
    xcursor_Show_Cursor();
    EXPECT_TRUE(xcursor_Get_Software_Cursor(&rec));
    // No fixture cleans up after this test, and a module left behind would break the first check
    // on a repeated run.
    xcursor_Destroy_Cursor_Module();
}

} // namespace

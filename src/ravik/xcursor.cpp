/*
 * Paints a software mouse cursor onto video or into the current canvas, saving the pixels beneath
 * and putting them back before it moves or disappears. Pointer moves arrive through
 * xcursor_Cursor_To_Screen; show and hide calls change a nested count and repaint when it reaches
 * or leaves zero. cursor_state_gbl records where the image is painted, so an erase without an
 * earlier draw does nothing. The module must be created before anything is painted. External
 * presentation stops this painting and leaves position and visibility to be reported. Separately,
 * a fixed image can be drawn into buffers supplied by the caller.
 */
#include "ravik/xcursor.h"

#include "ravik/ravik_render.h"
#include "ravik/xcanvas.h"
#include "ravik/xfade.h"
#include "ravik/xio.h"
#include "ravik/xmouse.h"
#include "ravik/xvesa.h"

#include <cstring>

RavikBitmap cursor_bm_gbl;
RavikBitmap cursor_back_gbl;
int16_t cursor_show_gbl = 0;
int16_t cursor_enable_gbl = 1;
int16_t curs_hot_x = 0, curs_hot_y = 0;
int16_t last_curs_x = 0, last_curs_y = 0;
uint8_t cursor_state_gbl = 0;
// Forces the next update to repaint although the pointer has not moved.
uint8_t cur_redraw_gbl = 0;
// Set while a fade holds one hide of the cursor, so that repeated calls during the fade hide it
// only once.
uint8_t fade_cursor_gbl = 0;
uint8_t cursor_id_gbl = XCURSOR_BLANK;
// Runs opposite to cursor_show_gbl: a hide takes it down by one, a show brings it up.
int32_t g_cursorDisplayCount = 0;
uint8_t cursor_external_presentation_gbl = 0;
uint8_t cursor_module_gbl = 0;
uint8_t g_softwareCursorDarkColorIndex = 0;
uint8_t g_softwareCursorBrightColorIndex = 15;

namespace {

// One hexadecimal digit per pixel.
const char* const kPointer[16] = {
    "2200000000000000", "2f20000000000000", "2ff2000000000000", "2fff200000000000",
    "2ffff20000000000", "2fffff2000000000", "2ffffff200000000", "2fffffff20000000",
    "2ffffffff2000000", "2ffffff220000000", "2ffff22000000000", "2ff2200000000000",
    "2220000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
};
const char* const kWait[16] = {
    "0022220000000000", "002fff2000000000", "002fff2000000000", "002f1f2000000000",
    "002f1f2000000000", "02ff1ff200000000", "2fff1fff20000000", "2f111fff20000000",
    "2fffffff20000000", "02fffff200000000", "002fff2000000000", "002fff2000000000",
    "002fff2000000000", "002fff2000000000", "0022220000000000", "0000000000000000",
};

// Takes lowercase digits only: 'f' gives 'f' - 'a' + 10 = 15. Nothing checks the character.
constexpr uint8_t hex(char c) { return uint8_t(c <= '9' ? c - '0' : c - 'a' + 10); }

// The same table for the application's surfaces: 0 transparent, 1 dark, 2 bright.
#define ROW(s)                                                                                                    \
    hex(s[0]), hex(s[1]), hex(s[2]), hex(s[3]), hex(s[4]), hex(s[5]), hex(s[6]), hex(s[7]), hex(s[8]), hex(s[9]), \
        hex(s[10]), hex(s[11]), hex(s[12]), hex(s[13]), hex(s[14]), hex(s[15])

} // namespace

const uint8_t g_softwareCursorBitmap[16 * 16] = {
    ROW("1100000000000000"), ROW("1210000000000000"), ROW("1221000000000000"), ROW("1222100000000000"),
    ROW("1222210000000000"), ROW("1222221000000000"), ROW("1222222100000000"), ROW("1222222210000000"),
    ROW("1222222221000000"), ROW("1222221111100000"), ROW("1221221000000000"), ROW("1210122100000000"),
    ROW("1100122100000000"), ROW("1000012210000000"), ROW("0000012210000000"), ROW("0000001100000000"),
};
#undef ROW

namespace {

// Where the save-under was taken from on video and in the canvas. Restoring goes back
// exactly there, whatever the hotspot has become since.
int16_t s_video_at_x = 0, s_video_at_y = 0;
int16_t s_canvas_at_x = 0, s_canvas_at_y = 0;

bool shown(void) { return cursor_show_gbl == 0; }

// Scans the pixels instead of looking at cursor_id_gbl, because a room can draw its own image
// through the cursor canvas. A missing bitmap counts as empty. Rows step by the bitmap width of
// 32, so the second image row starts at pixel 32, not 16.
bool image_empty(void)
{
    if (!cursor_bm_gbl.pixels)
        return true;
    for (int y = 0; y < XCURSOR_IMAGE_SIZE; y++)
        for (int x = 0; x < XCURSOR_IMAGE_SIZE; x++)
            if (cursor_bm_gbl.pixels[y * cursor_bm_gbl.width + x])
                return false;
    return true;
}

// Both bitmaps are allocated 32x32, but their clip is the 16x16 image area. Needs the pixels to
// exist, so it runs after the allocation.
void set_clips(void)
{
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, XCURSOR_IMAGE_SIZE, XCURSOR_IMAGE_SIZE);
    if (cursor_bm_gbl.pixels)
        xbm_Set_Bitmap_Clipping(&cursor_bm_gbl, &r);
    if (cursor_back_gbl.pixels)
        xbm_Set_Bitmap_Clipping(&cursor_back_gbl, &r);
}

// Touches only the 16x16 image area, and null rows blank it. The digits become colour indices as
// they stand: 'f' is stored as 15.
void load_image(const char* const rows[16])
{
    for (int y = 0; y < XCURSOR_IMAGE_SIZE; y++)
        for (int x = 0; x < XCURSOR_IMAGE_SIZE; x++)
            cursor_bm_gbl.pixels[y * cursor_bm_gbl.width + x] = rows ? hex(rows[y][x]) : 0;
}

void save_area(RavikRect* area, int16_t px, int16_t py)
{
    xrect_Set_Rect(area, px, py, int16_t(px + XCURSOR_BITMAP_SIZE), int16_t(py + XCURSOR_BITMAP_SIZE));
}

// The hotspot is subtracted to find the corner: pointer 100 with hotspot 4 paints at 96. The save
// has to precede the paint, or the save-under would hold the cursor itself. For the same reason an
// image already on video must be erased before this is called.
void draw_on_video(int16_t x, int16_t y)
{
    if (!cursor_module_gbl)
        return;
    int16_t px = int16_t(x - curs_hot_x), py = int16_t(y - curs_hot_y);
    RavikRect area;
    save_area(&area, px, py);
    xvesa_Copy_Video_Portion_To_Bitmap(&cursor_back_gbl, &area, 0, 0);
    xvesa_Copy_Bitmap_Clip_To_Video(&cursor_bm_gbl, px, py);
    s_video_at_x = px;
    s_video_at_y = py;
    cursor_state_gbl |= XCURSOR_ON_VIDEO;
    last_curs_x = x;
    last_curs_y = y;
}

void erase_from_video(void)
{
    if (!(cursor_state_gbl & XCURSOR_ON_VIDEO))
        return;
    // Cleared before the copy and even without a module, so one draw is undone at most once.
    cursor_state_gbl &= uint8_t(~XCURSOR_ON_VIDEO);
    // With pointer 100 and hotspot 4 the image went to 96 and is restored at 96. Had the hotspot
    // since become 8, recomputing the corner would give 92 and leave part of the cursor behind.
    if (cursor_module_gbl)
        xvesa_Copy_Bitmap_Clip_To_Video(&cursor_back_gbl, s_video_at_x, s_video_at_y);
}

// The canvas copies go through the current canvas with its whole area as clip, so that
// the save and the restore cover the same pixels whatever clip a room left behind.
void draw_into_canvas(int16_t x, int16_t y)
{
    RavikBitmap* canvas = xcanvas_Get_Current_Canvas_Bitmap();
    if (!cursor_module_gbl || !canvas)
        return;
    RavikCanvasBinding binding;
    xcanvas_Save_Binding(&binding);
    xcanvas_Set_Drawing_Canvas();
    xcanvas_Max_Drawing_Canvas_Clip();
    int16_t px = int16_t(x - curs_hot_x), py = int16_t(y - curs_hot_y);
    RavikRect area;
    save_area(&area, px, py);
    xcanvas_Copy_Canvas_Portion_To_Bitmap(&cursor_back_gbl, &area, 0, 0);
    xcanvas_Copy_Bitmap_Clip_To_Canvas(&cursor_bm_gbl, px, py);
    xcanvas_Restore_Binding(&binding);
    s_canvas_at_x = px;
    s_canvas_at_y = py;
    cursor_state_gbl |= XCURSOR_IN_CANVAS;
    last_curs_x = x;
    last_curs_y = y;
}

// Restores into whichever canvas is current now, so the canvas that was current at the draw has to
// be current again. Without a canvas the state bit is still dropped and the saved pixels are given
// up.
void erase_from_canvas(void)
{
    if (!(cursor_state_gbl & XCURSOR_IN_CANVAS))
        return;
    cursor_state_gbl &= uint8_t(~XCURSOR_IN_CANVAS);
    RavikBitmap* canvas = xcanvas_Get_Current_Canvas_Bitmap();
    if (!cursor_module_gbl || !canvas)
        return;
    RavikCanvasBinding binding;
    xcanvas_Save_Binding(&binding);
    xcanvas_Set_Drawing_Canvas();
    xcanvas_Max_Drawing_Canvas_Clip();
    xcanvas_Copy_Bitmap_Clip_To_Canvas(&cursor_back_gbl, s_canvas_at_x, s_canvas_at_y);
    xcanvas_Restore_Binding(&binding);
    // The diff bitmap takes over the screen's pixels in the 16x16 image area, so that the two
    // agree there after the restore.
    if (xcanvas_Is_Screen_Diff_Used() && !image_empty()) {
        RavikRect area;
        xrect_Set_Rect(&area, s_canvas_at_x, s_canvas_at_y, int16_t(s_canvas_at_x + XCURSOR_IMAGE_SIZE),
                       int16_t(s_canvas_at_y + XCURSOR_IMAGE_SIZE));
        xcanvas_Copy_Screen_Portion_To_Diff(&area);
    }
}

bool may_draw(void) { return shown() && !image_empty() && !cursor_external_presentation_gbl; }

// Undoes one hide. After two hides the count goes 2, 1, 0, and only the second show makes the
// cursor visible, at the last recorded position. Under external presentation nothing is painted
// and the redraw flag stays set.
void show(void)
{
    cursor_show_gbl--;
    if (cursor_show_gbl == 0) {
        cur_redraw_gbl = 1;
        xmouse_MS_Show_Mouse();
    }
    g_cursorDisplayCount++;
    if (!cursor_external_presentation_gbl && cur_redraw_gbl) {
        erase_from_video();
        if (shown() && !image_empty())
            draw_on_video(last_curs_x, last_curs_y);
        cur_redraw_gbl = 0;
    }
}

// The hide that leaves 0 takes the image off video; deeper ones normally just count. The last
// position is kept for the show that brings it back.
void hide(void)
{
    if (cursor_show_gbl == 0) {
        cur_redraw_gbl = 1;
        xmouse_MS_Hide_Mouse();
    }
    cursor_show_gbl++;
    g_cursorDisplayCount--;
    if (!cursor_external_presentation_gbl && cur_redraw_gbl) {
        erase_from_video();
        cur_redraw_gbl = 0;
    }
}

} // namespace

bool xcursor_Create_Cursor_Module(void)
{
    if (cursor_module_gbl)
        return true;
    // Both are initialised before either allocation, so the failure path can free the two of them
    // whichever one failed.
    xbm_Init_Bitmap(&cursor_bm_gbl);
    xbm_Init_Bitmap(&cursor_back_gbl);
    if (!xbm_Alloc_Trans_Bitmap(&cursor_bm_gbl, XCURSOR_BITMAP_SIZE, XCURSOR_BITMAP_SIZE) ||
        !xbm_Alloc_Bitmap(&cursor_back_gbl, XCURSOR_BITMAP_SIZE, XCURSOR_BITMAP_SIZE)) {
        xbm_Free_Bitmap(&cursor_bm_gbl);
        xbm_Free_Bitmap(&cursor_back_gbl);
        return false;
    }
    xbm_Erase_Bitmap(&cursor_bm_gbl);
    xbm_Erase_Bitmap(&cursor_back_gbl);
    cursor_show_gbl = 0;
    curs_hot_x = curs_hot_y = 0;
    cursor_enable_gbl = 1;
    fade_cursor_gbl = 0;
    // Without this the first xcursor_Cursor_To_Screen at the starting mouse position would see no
    // movement and skip the paint.
    cur_redraw_gbl = 1;
    cursor_state_gbl = 0;
    last_curs_x = xio_Mouse_X();
    last_curs_y = xio_Mouse_Y();
    set_clips();
    cursor_id_gbl = XCURSOR_BLANK;
    cursor_module_gbl = 1;
    return true;
}

// Clearing the state along with the bitmaps turns later erases into no-ops. The pixels under a
// painted cursor are not put back here.
void xcursor_Destroy_Cursor_Module(void)
{
    xbm_Free_Bitmap(&cursor_bm_gbl);
    xbm_Free_Bitmap(&cursor_back_gbl);
    cursor_state_gbl = 0;
    cursor_module_gbl = 0;
}

// The id is kept even without a bitmap, as the render report uses it. The redraw flag is not set:
// with a resting pointer the new image appears after xcursor_Refresh_Cursor.
void xcursor_Set_Cursor(int16_t id)
{
    cursor_id_gbl = uint8_t(id);
    if (!cursor_bm_gbl.pixels)
        return;
    load_image(id == XCURSOR_POINTER ? kPointer : id == XCURSOR_WAIT ? kWait : nullptr);
}

void xcursor_Set_Cursor_HotSpot(int16_t x, int16_t y)
{
    // A new hotspot shifts the image while the pointer position stays equal, which
    // xcursor_Cursor_To_Screen would otherwise take for no change.
    if (x != curs_hot_x || y != curs_hot_y)
        cur_redraw_gbl = 1;
    curs_hot_x = x;
    curs_hot_y = y;
}

void xcursor_Get_Cursor_HotSpot(int16_t* x, int16_t* y)
{
    if (x)
        *x = curs_hot_x;
    if (y)
        *y = curs_hot_y;
}

bool xcursor_Push_Cursor_Canvas(void) { return cursor_module_gbl && xcanvas_Push_Canvas(&cursor_bm_gbl); }
void xcursor_Pop_Cursor_Canvas(void) { xcanvas_Pop_Canvas(); }

void xcursor_Set_Cursor_Canvas(void)
{
    if (cursor_module_gbl)
        xcanvas_Set_Drawing_Canvas_Bitmap(&cursor_bm_gbl);
}

void xcursor_Cursor_To_Screen(int16_t x, int16_t y)
{
    if (cursor_external_presentation_gbl) {
        last_curs_x = x;
        last_curs_y = y;
        cur_redraw_gbl = 0;
        return;
    }
    if (x == last_curs_x && y == last_curs_y && !cur_redraw_gbl)
        return;
    // Erasing comes first even when the cursor is now hidden or blank, so that no old image stays
    // on video. In that case the last position is not updated, since only a draw records it.
    erase_from_video();
    if (!image_empty() && shown())
        draw_on_video(x, y);
    cur_redraw_gbl = 0;
}

void xcursor_Draw_Cursor(int16_t x, int16_t y, bool into_canvas)
{
    if (!may_draw())
        return;
    if (into_canvas)
        draw_into_canvas(x, y);
    else
        draw_on_video(x, y);
}

void xcursor_Erase_Cursor(bool from_canvas)
{
    if (from_canvas)
        erase_from_canvas();
    else
        erase_from_video();
}

void xcursor_Show_Cursor(void)
{
    if (cursor_enable_gbl == 1)
        show();
}

void xcursor_Hide_Cursor(void)
{
    if (cursor_enable_gbl == 1)
        hide();
}

// Takes back the single hide made by xcursor_Disable_Cursor, so the two are meant to be called in
// pairs. In between, show and hide calls are ignored and leave the count alone.
void xcursor_Enable_Cursor(void)
{
    cursor_enable_gbl = 1;
    show();
}

void xcursor_Disable_Cursor(void)
{
    // Tested before the flag changes, so disabling twice adds one hide, not two.
    if (cursor_enable_gbl == 1)
        hide();
    cursor_enable_gbl = -1;
}

void xcursor_Refresh_Cursor(void) { cur_redraw_gbl = 1; }
bool xcursor_Is_Cursor(void) { return cursor_enable_gbl == 1; }
bool xcursor_Is_Cursor_Visible(void) { return cursor_show_gbl == 0; }

// Outside a fade the cursor is painted into the canvas, to be removed by xcursor_Cursor_To_Front.
// While a transition fade runs it is hidden instead, once, however often this is called.
void xcursor_Cursor_To_Back(void)
{
    if (!xfade_Trans_Fade_Active()) {
        if (may_draw())
            draw_into_canvas(last_curs_x, last_curs_y);
        return;
    }
    if (fade_cursor_gbl)
        return;
    fade_cursor_gbl = 1;
    if (cursor_enable_gbl == 1)
        hide();
}

// Does nothing until the fade has ended. Then it either gives back the hide taken for the fade or,
// if there was none, removes the cursor from the canvas.
void xcursor_Cursor_To_Front(void)
{
    if (xfade_Trans_Fade_Active())
        return;
    if (fade_cursor_gbl) {
        fade_cursor_gbl = 0;
        if (cursor_enable_gbl == 1)
            show();
        return;
    }
    erase_from_canvas();
}

// Ends only the hide taken for a fade; unlike xcursor_Cursor_To_Front it never touches the canvas.
void xcursor_Cursor_From_Fade(void)
{
    if (xfade_Trans_Fade_Active() || !fade_cursor_gbl)
        return;
    fade_cursor_gbl = 0;
    if (cursor_enable_gbl == 1)
        show();
}

void xcursor_port_Set_External_Presentation(bool on)
{
    uint8_t flag = on ? 1 : 0;
    if (flag == cursor_external_presentation_gbl)
        return;
    if (flag && cursor_module_gbl) {
        erase_from_video();
        erase_from_canvas();
    }
    // Needed in both directions: after switching back, the next update must paint even if the
    // pointer has not moved.
    cur_redraw_gbl = 1;
    cursor_external_presentation_gbl = flag;
}

int32_t xcursor_Get_Display_Count(void) { return g_cursorDisplayCount; }

// Gives the same fixed image whatever cursor id is set. On false, out is left untouched.
bool xcursor_Get_Software_Cursor(RavikSoftwareCursor* out)
{
    if (!out || !cursor_module_gbl || cursor_enable_gbl != 1 || !shown() || g_cursorDisplayCount < 0)
        return false;
    out->image = g_softwareCursorBitmap;
    out->width = XCURSOR_IMAGE_SIZE;
    out->height = XCURSOR_IMAGE_SIZE;
    out->dark_index = g_softwareCursorDarkColorIndex;
    out->bright_index = g_softwareCursorBrightColorIndex;
    return true;
}

// Does not look at the hide count or the hotspot: (x, y) is the image's top left corner after
// clamping.
void xcursor_Draw_Software_Cursor_At(uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y)
{
    if (!pixels || width < 1 || height < 1)
        return;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    int32_t w, h;
    // A position past the edge is pulled back so that a sliver stays visible. In a buffer 640
    // wide, x 630 draws 10 columns, while x 700 becomes 639 with one column.
    if (x >= width) {
        x = width - 1;
        w = 1;
    } else {
        w = width - x < XCURSOR_IMAGE_SIZE ? width - x : XCURSOR_IMAGE_SIZE;
    }
    if (y >= height) {
        y = height - 1;
        h = 1;
    } else {
        h = height - y < XCURSOR_IMAGE_SIZE ? height - y : XCURSOR_IMAGE_SIZE;
    }
    for (int32_t r = 0; r < h; r++) {
        uint8_t* row = pixels + int64_t(y + r) * width + x;
        for (int32_t c = 0; c < w; c++) {
            uint8_t v = g_softwareCursorBitmap[r * XCURSOR_IMAGE_SIZE + c];
            if (v == 1)
                row[c] = g_softwareCursorDarkColorIndex;
            else if (v == 2)
                row[c] = g_softwareCursorBrightColorIndex;
        }
    }
}

void xcursor_Draw_Software_Cursor_To_Surface(uint8_t* pixels, int32_t width, int32_t height)
{
    xcursor_Draw_Software_Cursor_At(pixels, width, height, xio_Mouse_X(), xio_Mouse_Y());
}

// Picks the entries with the largest and smallest component sum. The comparisons are strict, so
// the lowest index wins a tie.
void xcursor_Select_Contrast_Colors(const uint8_t* palette)
{
    if (!palette)
        return;
    int32_t bright = 0, bright_sum = 0;
    // Assumes components of 0 to 63, so the sum is at most 189. If every entry sums to 189, dark
    // stays at index 0.
    int32_t dark = 0, dark_sum = 3 * 63;
    bool seen_full = false, seen_zero = false;
    for (int32_t i = 0; i < 256; i++) {
        int32_t sum = palette[i * 3] + palette[i * 3 + 1] + palette[i * 3 + 2];
        if (sum > bright_sum) {
            bright = i;
            bright_sum = sum;
        }
        if (sum < dark_sum) {
            dark = i;
            dark_sum = sum;
        }
        seen_full = seen_full || sum == 3 * 63;
        seen_zero = seen_zero || sum == 0;
        // No later entry can beat a sum of 189 or 0, and both have already been recorded above.
        if (seen_full && seen_zero)
            break;
    }
    g_softwareCursorBrightColorIndex = uint8_t(bright);
    g_softwareCursorDarkColorIndex = uint8_t(dark);
}

void xcursor_emit_render_state(void)
{
    RavikRenderCursor record;
    memset(&record, 0, sizeof record);
    record.x = mouse_cursor_x_gbl;
    record.y = mouse_cursor_y_gbl;
    record.hotspot_x = curs_hot_x;
    record.hotspot_y = curs_hot_y;
    record.width = cursor_bm_gbl.pixels ? cursor_bm_gbl.width : (int16_t)XCURSOR_BITMAP_SIZE;
    record.height = cursor_bm_gbl.pixels ? cursor_bm_gbl.height : (int16_t)XCURSOR_BITMAP_SIZE;
    // With a host-drawn pointer, visibility follows the enable flag and the hide count. Otherwise
    // it is what is really painted on video, so a cursor held only in the canvas is reported as
    // not visible.
    if (cursor_module_gbl) {
        if (cursor_external_presentation_gbl)
            record.visible = cursor_enable_gbl == 1 && shown() ? 1 : 0;
        else
            record.visible = (cursor_state_gbl & XCURSOR_ON_VIDEO) ? 1 : 0;
    }
    record.image_id = cursor_id_gbl;
    ravik_render_cursor(&record);
}

// Hands out the live pixels, not a copy; destroying the module frees them. The size is that of the
// whole bitmap, of which the built-in images fill the top left 16x16.
const uint8_t* xcursor_get_bitmap(int32_t* width, int32_t* height)
{
    if (width)
        *width = cursor_bm_gbl.width;
    if (height)
        *height = cursor_bm_gbl.height;
    return cursor_bm_gbl.pixels;
}

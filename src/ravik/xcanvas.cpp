/*
 * Keeps track of where drawing goes and brings the finished picture to video. The canvas is the
 * chosen bitmap, saved and restored by a stack; the drawing target follows it on each push and pop
 * but can also be pointed elsewhere. Pixels, size and clip of the target are mirrored in globals,
 * which set_draw_target and sync_clip_values keep in step. Dirty regions of the render bitmap are
 * then copied to video, with a second bitmap, the diff, serving to find changed pixels. Create
 * must succeed first, since it sets up the bitmaps and the first target.
 */
#include "ravik/xcanvas.h"

#include "ravik/xcursor.h"
#include "ravik/xfade.h"
#include "ravik/xdirty.h"
#include "ravik/xpaint.h"
#include "ravik/xremap.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"

#include <cstdlib>
#include <cstring>

RavikBitmap screen_bm_gbl;
RavikBitmap diff_bm_gbl;
// Three separate states: exists means the diff bitmap was allocated, used that it is switched on,
// valid that it mirrors video. Only with both used and valid set are regions compared; used
// without valid makes copies refill the diff.
uint8_t diff_exists_gbl = 0;
uint8_t diff_used_gbl = 0;
uint8_t diff_valid_gbl = 0;
uint8_t* buff_gbl = nullptr;
int16_t buff_size_gbl = 0;
RavikBitmap buff_bm_gbl;
RavikBitmap* canvas_bm_gbl = nullptr;
// Each slot holds the canvas that a push replaced; the current one is in canvas_bm_gbl and not on
// the stack.
RavikBitmap* canvas_stack_bm_gbl[XCANVAS_STACK_MAX];
int16_t canvas_stack_size_gbl = 0;
// The bitmap drawn into, which may differ from canvas_bm_gbl. The buffer, size and clip values
// below are copies taken from it, so change it only through set_draw_target.
RavikBitmap* draw_bm_gbl = nullptr;
uint8_t* draw_buff_gbl = nullptr;
int16_t draw_w_gbl = 0;
int16_t draw_h_gbl = 0;
int16_t clip_left_gbl = 0;
int16_t clip_top_gbl = 0;
int16_t clip_right_gbl = 0;
int16_t clip_bottom_gbl = 0;
uint8_t canvas_module_gbl = 0;

namespace {

uint8_t s_render_allow_non_screen = 0;
uint8_t s_suppress_text_render = 0;

// Must run after every change of the target or its clip, or the clip globals go stale. Without a
// target all four are 0, an empty clip.
void sync_clip_values(void)
{
    if (!draw_bm_gbl) {
        clip_left_gbl = clip_top_gbl = clip_right_gbl = clip_bottom_gbl = 0;
        return;
    }
    clip_left_gbl = draw_bm_gbl->clip.left;
    clip_top_gbl = draw_bm_gbl->clip.top;
    clip_right_gbl = draw_bm_gbl->clip.right;
    clip_bottom_gbl = draw_bm_gbl->clip.bottom;
}

// Null is allowed and clears the pointer and size. The clip is synced last because it is read from
// the new draw_bm_gbl.
void set_draw_target(RavikBitmap* bitmap)
{
    draw_bm_gbl = bitmap;
    draw_buff_gbl = bitmap ? xbm_Lock_Bitmap(bitmap) : nullptr;
    draw_w_gbl = bitmap ? bitmap->width : 0;
    draw_h_gbl = bitmap ? bitmap->height : 0;
    sync_clip_values();
}

// Callers check for room on the stack first. Only the canvas is saved, not a drawing target that
// was set apart from it.
void push_canvas(RavikBitmap* bitmap)
{
    canvas_stack_bm_gbl[canvas_stack_size_gbl++] = canvas_bm_gbl;
    canvas_bm_gbl = bitmap;
    set_draw_target(bitmap);
}

// Copies rect between two bitmaps at the same place, exactly (no transparency), kept
// inside both.
void copy_same_place(RavikBitmap* dst, RavikBitmap* src, const RavikRect* rect)
{
    uint8_t* d = dst ? xbm_Lock_Bitmap(dst) : nullptr;
    uint8_t* s = src ? xbm_Lock_Bitmap(src) : nullptr;
    if (!d || !s)
        return;
    RavikRect r;
    if (rect)
        r = *rect;
    else
        xrect_Set_Rect(&r, 0, 0, src->width, src->height);
    // The common area of both bitmaps: 640 by 480 and 800 by 600 give 640 by 480. Clipping to it
    // keeps every row below inside both pixel blocks.
    RavikRect bounds;
    xrect_Set_Rect(&bounds, 0, 0, dst->width < src->width ? dst->width : src->width,
                   dst->height < src->height ? dst->height : src->height);
    if (!xrect_Clip_Rect(&r, &bounds))
        return;
    for (int32_t y = r.top; y < r.bottom; y++)
        memcpy(d + int64_t(y) * dst->width + r.left, s + int64_t(y) * src->width + r.left, size_t(r.right - r.left));
}

// One region of the render bitmap to video at its own place; with the diff, only
// changed pixels once the diff mirrors video, else a plain copy that brings the diff
// in step.
void copy_region(const RavikRect* rect, bool with_diff)
{
    RavikBitmap* render = xsurface_Get_Active_Render_Bitmap();
    if (!render)
        return;
    RavikBitmap* diff = xsurface_Get_Active_Diff_Bitmap();
    if (with_diff && diff_valid_gbl && diff_used_gbl) {
        if (diff)
            xvesa_Copy_Diff_Bitmap_Portion_To_Video(render, diff, rect, rect->left, rect->top);
        else
            xvesa_Copy_Bitmap_Portion_To_Video(render, rect, rect->left, rect->top);
        return;
    }
    // Until the diff is valid its pixels say nothing about video, so the whole region goes out and
    // the same pixels are stored in the diff for later comparing.
    xvesa_Copy_Bitmap_Portion_To_Video(render, rect, rect->left, rect->top);
    if (with_diff && diff_used_gbl && diff)
        copy_same_place(diff, render, rect);
}

} // namespace

// Fails when the module already exists, the size is not positive or the screen bitmap cannot be
// allocated. A missing diff or scratch buffer is no failure: copies then go out plain, and buffer
// canvases are refused.
bool xcanvas_Create_Canvas_Module(int16_t scratch_size, int16_t width, int16_t height, bool with_diff)
{
    if (canvas_module_gbl)
        return false;
    xbm_Init_Bitmap(&screen_bm_gbl);
    xbm_Init_Bitmap(&diff_bm_gbl);
    xbm_Init_Bitmap(&buff_bm_gbl);
    if (width <= 0 || height <= 0 || !xbm_Alloc_Bitmap(&screen_bm_gbl, width, height))
        return false;
    diff_exists_gbl = 0;
    if (with_diff && xbm_Alloc_Bitmap(&diff_bm_gbl, width, height))
        diff_exists_gbl = 1;
    // The diff starts switched on if it exists, but not valid, as nothing has been copied to video
    // yet.
    diff_used_gbl = diff_exists_gbl;
    diff_valid_gbl = 0;
    buff_gbl = nullptr;
    buff_size_gbl = 0;
    if (scratch_size > 0) {
        buff_gbl = static_cast<uint8_t*>(malloc(size_t(scratch_size)));
        if (buff_gbl)
            buff_size_gbl = scratch_size;
    }
    // The scratch bitmap points at the scratch buffer; it never owns it.
    buff_bm_gbl.pixels = buff_gbl;
    canvas_stack_size_gbl = 0;
    canvas_bm_gbl = &screen_bm_gbl;
    set_draw_target(&screen_bm_gbl);
    // Set last, so a failed create leaves the module off and can be tried again.
    canvas_module_gbl = 1;
    return true;
}

void xcanvas_Destroy_Canvas_Module(void)
{
    if (!canvas_module_gbl)
        return;
    free(buff_gbl);
    buff_gbl = nullptr;
    buff_size_gbl = 0;
    // The scratch bitmap still points at the memory just freed, so it is reset.
    xbm_Init_Bitmap(&buff_bm_gbl);
    xbm_Free_Bitmap(&screen_bm_gbl);
    xbm_Free_Bitmap(&diff_bm_gbl);
    canvas_bm_gbl = nullptr;
    memset(canvas_stack_bm_gbl, 0, sizeof canvas_stack_bm_gbl);
    canvas_stack_size_gbl = 0;
    // Clears the drawing globals too, which would otherwise keep pointing at the freed screen
    // pixels.
    set_draw_target(nullptr);
    diff_exists_gbl = diff_used_gbl = diff_valid_gbl = 0;
    canvas_module_gbl = 0;
}

RavikBitmap* xcanvas_Get_Current_Canvas_Bitmap(void) { return canvas_bm_gbl; }

// The buffer is lent, not handed over, and it is the same memory that a pushed buffer canvas draws
// into. Without one the result is null and the size 0.
uint8_t* xcanvas_Ask_Buffer(int16_t* out_size)
{
    if (out_size)
        *out_size = buff_size_gbl;
    return buff_gbl;
}

// False leaves canvas and stack as they were, so pop only after a push that returned true.
bool xcanvas_Push_Canvas(RavikBitmap* bitmap)
{
    if (!bitmap || canvas_stack_size_gbl >= XCANVAS_STACK_MAX)
        return false;
    push_canvas(bitmap);
    return true;
}

bool xcanvas_Push_Bitmap_Canvas(RavikBitmap* bitmap) { return xcanvas_Push_Canvas(bitmap); }

bool xcanvas_Push_Buffer_Canvas(int16_t width, int16_t height)
{
    if (!buff_bm_gbl.pixels || width <= 0 || height <= 0)
        return false;
    // Multiplied as 32 bits, since the product can pass the 16-bit range: 200 by 200 is 40000,
    // which is refused because the buffer size is at most 32767. All checks come before the shared
    // bitmap is changed.
    if (int32_t(width) * int32_t(height) > buff_size_gbl || canvas_stack_size_gbl >= XCANVAS_STACK_MAX)
        return false;
    buff_bm_gbl.width = width;
    buff_bm_gbl.height = height;
    // The clip still belongs to the previous size, so it is opened to the new one before the
    // bitmap becomes the target.
    xbm_Max_Bitmap_Clipping(&buff_bm_gbl);
    push_canvas(&buff_bm_gbl);
    return true;
}

// Does nothing on an empty stack. Drawing goes back to the restored canvas, even if the target had
// been pointed at another bitmap meanwhile.
void xcanvas_Pop_Canvas(void)
{
    if (canvas_stack_size_gbl <= 0)
        return;
    RavikBitmap* bitmap = canvas_stack_bm_gbl[--canvas_stack_size_gbl];
    canvas_stack_bm_gbl[canvas_stack_size_gbl] = nullptr;
    canvas_bm_gbl = bitmap;
    set_draw_target(bitmap);
}

void xcanvas_Pop_Bitmap_Canvas(void) { xcanvas_Pop_Canvas(); }
void xcanvas_Pop_Buffer_Canvas(void) { xcanvas_Pop_Canvas(); }

bool xcanvas_Activate_Screen_Bitmap(RavikBitmap* old_bitmap, RavikBitmap* new_bitmap)
{
    // Swapping is allowed only for the bottom canvas with nothing pushed; otherwise a stack slot
    // could still name the old bitmap and a later pop would bring it back.
    if (!old_bitmap || !new_bitmap || canvas_stack_size_gbl != 0 || canvas_bm_gbl != old_bitmap)
        return false;
    canvas_bm_gbl = new_bitmap;
    set_draw_target(new_bitmap);
    return true;
}

// The stack is not saved, so pushes made after this should be popped before the binding is
// restored.
void xcanvas_Save_Binding(RavikCanvasBinding* out)
{
    if (!out)
        return;
    out->canvas = canvas_bm_gbl;
    out->draw = draw_bm_gbl;
    if (draw_bm_gbl)
        out->clip = draw_bm_gbl->clip;
    else
        xrect_Clear_Rect(&out->clip);
}

void xcanvas_Restore_Binding(const RavikCanvasBinding* binding)
{
    if (!binding)
        return;
    canvas_bm_gbl = binding->canvas;
    // The clip goes into the bitmap first, because set_draw_target then copies it to the clip
    // globals.
    if (binding->draw)
        xbm_Set_Bitmap_Clipping(binding->draw, &binding->clip);
    set_draw_target(binding->draw);
}

// Points drawing back at the current canvas after xcanvas_Set_Drawing_Canvas_Bitmap sent it
// elsewhere; the stack is not touched.
void xcanvas_Set_Drawing_Canvas(void) { set_draw_target(canvas_bm_gbl); }

void xcanvas_Set_Drawing_Canvas_Bitmap(RavikBitmap* bitmap) { set_draw_target(bitmap); }

void xcanvas_Get_Drawing_Canvas_Bounds(RavikRect* out)
{
    if (!out)
        return;
    // For the active render bitmap the logical bounds are given, not the bitmap's own width and
    // height.
    if (draw_bm_gbl && xcanvas_Is_Screen_Drawing_Target())
        xsurface_Get_Logical_Bounds(out);
    else if (draw_bm_gbl)
        xrect_Set_Rect(out, 0, 0, draw_bm_gbl->width, draw_bm_gbl->height);
    else
        xrect_Clear_Rect(out);
}

void xcanvas_Set_Drawing_Canvas_Clip(const RavikRect* rect)
{
    if (!draw_bm_gbl || !rect)
        return;
    // The clip never reaches past the target's pixels: drawing trusts it.
    xbm_Set_Bitmap_Clipping(draw_bm_gbl, rect);
    sync_clip_values();
}

void xcanvas_Get_Drawing_Canvas_Clip(RavikRect* out)
{
    if (!out)
        return;
    if (draw_bm_gbl)
        *out = draw_bm_gbl->clip;
    else
        xrect_Clear_Rect(out);
}

// Reads the mirrored globals, while xcanvas_Get_Drawing_Canvas_Clip reads the bitmap itself; the
// two agree as long as each clip change is followed by a sync.
void xcanvas_Get_Raster_Clip(RavikRect* out)
{
    if (out)
        xrect_Set_Rect(out, clip_left_gbl, clip_top_gbl, clip_right_gbl, clip_bottom_gbl);
}

void xcanvas_Max_Drawing_Canvas_Clip(void)
{
    if (!draw_bm_gbl)
        return;
    xbm_Max_Bitmap_Clipping(draw_bm_gbl);
    sync_clip_values();
}

// Cuts the rect in place and returns false when nothing is left or there is no target.
bool xcanvas_Clip_Rect_To_Raster(RavikRect* rect)
{
    if (!rect || !draw_bm_gbl)
        return false;
    return xrect_Clip_Rect(rect, &draw_bm_gbl->clip) != 0;
}

bool xcanvas_Clip_Rect_To_Canvas(RavikRect* rect) { return xcanvas_Clip_Rect_To_Raster(rect); }

bool xcanvas_Is_Screen_Drawing_Target(void)
{
    return draw_bm_gbl && draw_bm_gbl == xsurface_Get_Active_Render_Bitmap();
}

void xcanvas_Set_Render_Allow_Non_Screen(bool flag) { s_render_allow_non_screen = flag ? 1 : 0; }

int32_t xcanvas_Render_Emit_Target(void) { return s_render_allow_non_screen; }

bool xcanvas_Render_Emit_Allowed(void) { return xcanvas_Is_Screen_Drawing_Target() || s_render_allow_non_screen; }

void xcanvas_Set_Suppress_Text_Render(bool flag) { s_suppress_text_render = flag ? 1 : 0; }

// The suppress flag wins: text is held back even when other rendering may be emitted.
bool xcanvas_Render_Text_Emit_Allowed(void) { return !s_suppress_text_render && xcanvas_Render_Emit_Allowed(); }

void xcanvas_Enable_Screen_Diff(void)
{
    // While switched off, the diff was not kept in step with video, so it has to be refilled
    // before it is used for comparing again.
    diff_valid_gbl = 0;
    diff_used_gbl = diff_exists_gbl;
}

void xcanvas_Disable_Screen_Diff(void) { diff_used_gbl = 0; }
void xcanvas_Invalid_Screen_Diff(void) { diff_valid_gbl = 0; }
// Takes the used flag, so a diff that is switched off cannot become valid.
void xcanvas_Valid_Screen_Diff(void) { diff_valid_gbl = diff_used_gbl; }
bool xcanvas_Is_Screen_Diff(void) { return diff_exists_gbl != 0; }
bool xcanvas_Is_Screen_Diff_Used(void) { return diff_used_gbl && diff_exists_gbl; }
bool xcanvas_Is_Screen_Diff_Valid(void) { return diff_valid_gbl && diff_used_gbl && diff_exists_gbl; }

void xcanvas_Copy_Screen_To_Diff(void)
{
    copy_same_place(xsurface_Get_Active_Diff_Bitmap(), xsurface_Get_Active_Render_Bitmap(), nullptr);
}

void xcanvas_Copy_Diff_To_Screen(void)
{
    copy_same_place(xsurface_Get_Active_Render_Bitmap(), xsurface_Get_Active_Diff_Bitmap(), nullptr);
}

void xcanvas_Copy_Screen_Portion_To_Diff(const RavikRect* rect)
{
    // The check is needed because copy_same_place takes a null rect as the whole bitmap.
    if (rect)
        copy_same_place(xsurface_Get_Active_Diff_Bitmap(), xsurface_Get_Active_Render_Bitmap(), rect);
}

void xcanvas_Copy_Diff_Portion_To_Screen(const RavikRect* rect)
{
    if (rect)
        copy_same_place(xsurface_Get_Active_Render_Bitmap(), xsurface_Get_Active_Diff_Bitmap(), rect);
}

void xcanvas_Copy_Screen_To_Video(const RavikRect* rect)
{
    RavikBitmap* render = xsurface_Get_Active_Render_Bitmap();
    if (!render || !rect)
        return;
    // Opens the render bitmap's clip fully and leaves it so; the clip globals must follow when
    // that bitmap is also the drawing target.
    xbm_Max_Bitmap_Clipping(render);
    if (render == draw_bm_gbl)
        sync_clip_values();
    RavikRect r = *rect;
    if (!xbm_Clip_Rect_To_Bitmap(render, &r))
        return;
    copy_region(&r, true);
}

void xcanvas_Copy_Screen_Portion_To_Video(const RavikRect* rect, int16_t x, int16_t y)
{
    RavikBitmap* render = xsurface_Get_Active_Render_Bitmap();
    if (!render || !rect)
        return;
    xvesa_Copy_Bitmap_Portion_To_Video(render, rect, x, y);
    RavikBitmap* diff = xsurface_Get_Active_Diff_Bitmap();
    if (diff)
        copy_same_place(diff, render, rect);
}

void xcanvas_Copy_Dirty_Screen_To_Video(const RavikRect* clip)
{
    if (!clip)
        return;
    if (xfade_Trans_Fade_Active()) {
        // A transition shapes the whole picture: the diff no longer mirrors video.
        diff_valid_gbl = 0;
        xdirty_Swap_Dirty_List(true);
        // While a transition runs the whole clip goes out as a plain copy, not just the dirty
        // rects, and the diff is left alone.
        copy_region(clip, false);
        return;
    }
    xdirty_Prepare_Dirty_List();
    RavikRect r;
    while (xdirty_Next_Dirty_Rect(&r)) {
        if (xrect_Clip_Rect(&r, clip))
            copy_region(&r, true);
    }
    if (diff_used_gbl && diff_exists_gbl)
        diff_valid_gbl = 1;
}

bool xcanvas_Push_Fade_Screen_To_Video_Task(bool whole)
{
    RavikRect bounds;
    xsurface_Get_Logical_Bounds(&bounds);
    int16_t cursor_mode = 2;
    if (xcursor_Is_Cursor_Visible()) {
        xcursor_Cursor_To_Back();
        cursor_mode = 1;
    }
    return xfade_Push_Fade_To_Video_Screen_Task(&bounds, whole ? 1 : 0, cursor_mode, 0) != 0;
}

void xcanvas_Erase_Canvas(void)
{
    if (draw_bm_gbl)
        xbm_Erase_Bitmap(draw_bm_gbl);
}

void xcanvas_Erase_Canvas_Rect(const RavikRect* rect)
{
    if (!draw_bm_gbl || !rect)
        return;
    // The clip is opened for the paint and then put back, so the erase reaches the whole rect
    // within the bitmap and the caller's clip survives.
    RavikRect saved = draw_bm_gbl->clip;
    xcanvas_Max_Drawing_Canvas_Clip();
    xpaint_Paint_Clipped_Rect(rect, uint8_t(xremap_Get_Remap(0)));
    xcanvas_Set_Drawing_Canvas_Clip(&saved);
}

bool xcanvas_Copy_Bitmap_To_Canvas(RavikBitmap* bitmap, int16_t x, int16_t y)
{
    return draw_bm_gbl && bitmap && xbm_Copy_Bitmap(draw_bm_gbl, bitmap, x, y);
}

bool xcanvas_Copy_Bitmap_Clip_To_Canvas(RavikBitmap* bitmap, int16_t x, int16_t y)
{
    return draw_bm_gbl && bitmap && xbm_Copy_Bitmap_Clip(draw_bm_gbl, bitmap, x, y);
}

bool xcanvas_Copy_Bitmap_Portion_To_Canvas(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y)
{
    return draw_bm_gbl && bitmap && rect && xbm_Copy_Bitmap_Portion(draw_bm_gbl, bitmap, rect, x, y);
}

bool xcanvas_Copy_Canvas_Portion_To_Bitmap(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y)
{
    // The roles are swapped here: the drawing target is the source and the given bitmap receives
    // the pixels.
    return draw_bm_gbl && bitmap && rect && xbm_Copy_Bitmap_Portion(bitmap, draw_bm_gbl, rect, x, y);
}

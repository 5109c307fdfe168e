// Link-time stand-ins for operations of modules that come later. Each entry names the
// module that replaces it; that module deletes the entry (here and in the header).
#include "ravik/ravik_forward_placeholders.h"

#include "ravik/ravik_host.h"
#include "ravik/xcanvas.h"

// Replaced by the polled-input module (xio).
void xio_Poll_Fast_Input(void) {}

// Replaced by the software-cursor module (xcursor).
void xcursor_Set_Cursor(int16_t id) { (void)id; }

// Replaced by the polled-input module (xio).
int16_t mouse_cursor_x_gbl = 0;
int16_t mouse_cursor_y_gbl = 0;

// Replaced by the polled-input module (xio).
void xio_Set_Mouse_Position(int16_t x, int16_t y)
{
    mouse_cursor_x_gbl = x;
    mouse_cursor_y_gbl = y;
    ravik_host_mouse_set_position(x, y);
}

// Replaced by the polled-input module (xio).
void xio_Set_Mouse_Limits(const RavikRect* rect) { (void)rect; }

// Replaced by the software-cursor module (xcursor).
bool xcursor_Is_Cursor_Visible(void) { return false; }

// Replaced by the software-cursor module (xcursor).
void xcursor_Cursor_To_Back(void) {}

// Replaced by the fade module (xfade), together with the setter below.
static bool s_placeholder_trans_fade_active = false;
int16_t xfade_Trans_Fade_Active(void) { return s_placeholder_trans_fade_active ? 1 : 0; }
void ravik_placeholder_Set_Trans_Fade_Active(bool active) { s_placeholder_trans_fade_active = active; }

// Replaced by the fade module (xfade).
int16_t xfade_Push_Fade_To_Video_Screen_Task(const RavikRect* rect, int16_t whole, int16_t cursor_mode,
                                             int16_t refresh)
{
    (void)rect;
    (void)whole;
    (void)cursor_mode;
    (void)refresh;
    return 0;
}

// Replaced by the view module (xview): view 0 covers the drawing canvas, the others are
// empty.
void xview_Get_View_Frame(int16_t view, RavikRect* rect)
{
    if (!rect)
        return;
    if (view == 0)
        xcanvas_Get_Drawing_Canvas_Bounds(rect);
    else
        xrect_Clear_Rect(rect);
}

// Replaced by the view module (xviewadd): view 0 shows depths -32000..32000 unscrolled.
bool xviewadd_Clip_Object_To_View(int16_t view, int16_t z, const RavikRect* rect, RavikRect* moved,
                                  RavikRect* clipped)
{
    if (view != 0 || z < -32000 || z > 32000 || !rect || !moved || !clipped)
        return false;
    *moved = *rect;
    *clipped = *rect;
    RavikRect frame;
    xview_Get_View_Frame(0, &frame);
    return xrect_Clip_Rect(clipped, &frame) != 0;
}

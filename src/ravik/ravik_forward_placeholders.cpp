// Link-time stand-ins for operations of modules that come later. Each entry names the
// module that replaces it; that module deletes the entry (here and in the header).
#include "ravik/ravik_forward_placeholders.h"

#include "ravik/ravik_host.h"
#include "ravik/xpaint.h"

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

// Replaced by the polled-input module (xio).
int16_t xio_Mouse_X(void) { return mouse_cursor_x_gbl; }
int16_t xio_Mouse_Y(void) { return mouse_cursor_y_gbl; }
int16_t xio_Left_Button(void) { return 0; }
int16_t xio_Right_Button(void) { return 0; }
int16_t xio_Left_Button_Release(void) { return 0; }
int16_t xio_Right_Button_Release(void) { return 0; }
uint16_t xio_Get_Key(void) { return 0; }
uint16_t xio_Get_Free_Key(void) { return 0; }

// Replaced by the interface-style module (xstyle).
int xstyle_Style_Paint_TextField(RavikRect* rect) { return xpaint_Paint_Clipped_Bevel(rect, 4, 2, 0, 1); }
int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed) { return xpaint_Paint_Clipped_Bevel(rect, 4, 2, 3, pressed); }

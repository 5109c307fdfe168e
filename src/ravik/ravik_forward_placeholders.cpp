// Link-time stand-ins for operations of modules that come later. Each entry names the
// module that replaces it; that module deletes the entry (here and in the header).
#include "ravik/ravik_forward_placeholders.h"

#include "ravik/ravik_host.h"
#include "ravik/xpaint.h"
#include "ravik/xremap.h"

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
int16_t down_button_gbl = 0, release_button_gbl = 0;
int16_t mouse_x_gbl = 0, mouse_y_gbl = 0;
uint16_t key_gbl = 0;
uint8_t ask_key_gbl = 0;
int16_t xio_Mouse_X(void) { return mouse_x_gbl; }
int16_t xio_Mouse_Y(void) { return mouse_y_gbl; }
int16_t xio_Left_Button(void) { return int16_t(down_button_gbl & 1); }
int16_t xio_Right_Button(void) { return int16_t(down_button_gbl & 2); }
int16_t xio_Left_Button_Release(void) { return int16_t(release_button_gbl & 1); }
int16_t xio_Right_Button_Release(void) { return int16_t(release_button_gbl & 2); }
uint16_t xio_Get_Key(void)
{
    ask_key_gbl = 1;
    return key_gbl;
}
uint16_t xio_Get_Free_Key(void) { return key_gbl; }

int16_t xio_Blink(void) { return 0; }

// Replaced by the interface-style module (xstyle).
int xstyle_Style_Paint_TextField(RavikRect* rect)
{
    return xpaint_Paint_Clipped_Bevel(rect, xremap_Get_Remap(4), xremap_Get_Remap(2), xremap_Get_Remap(0), 1);
}
int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed)
{
    return xpaint_Paint_Clipped_Bevel(rect, xremap_Get_Remap(4), xremap_Get_Remap(2), xremap_Get_Remap(3), pressed);
}
int xstyle_Style_Paint_Button(RavikRect* rect, int16_t pressed)
{
    xpaint_Frame_Clipped_Rect(rect, xremap_Get_Remap(0));
    RavikRect inner = *rect;
    xrect_Inset_Rect(&inner, 1, 1);
    return xpaint_Paint_Clipped_DBevel(&inner, xremap_Get_Remap(5), xremap_Get_Remap(4), xremap_Get_Remap(1),
                                       xremap_Get_Remap(2), xremap_Get_Remap(pressed ? 2 : 3), pressed);
}
int xstyle_Style_Button_Text(const char* text, RavikRect* rect, int16_t pressed)
{
    (void)text;
    (void)rect;
    (void)pressed;
    return 0;
}
int xstyle_Style_Small_Button_Text(const char* text, RavikRect* rect, int16_t flag)
{
    (void)text;
    (void)rect;
    (void)flag;
    return 0;
}
int16_t xstyle_Get_Style_Base_Color(void) { return xremap_Get_Remap(3); }
int16_t xstyle_Get_Style_Down_Color(void) { return xremap_Get_Remap(4); }

// Replaced by the font module (xfont): no font is ever loaded, so nothing is drawn.
static int16_t s_placeholder_font = -1;
static int16_t s_placeholder_font_colour = 15;
int16_t xfont_Set_Font(int16_t id)
{
    int16_t previous = s_placeholder_font;
    s_placeholder_font = id > 5 ? int16_t(-1) : id;
    return previous;
}
int16_t xfont_Get_Font(void) { return s_placeholder_font; }
void xfont_Set_Font_Color(int16_t colour) { s_placeholder_font_colour = colour; }
int16_t xfont_Get_Font_Color(void) { return s_placeholder_font_colour; }
int16_t xfont_Get_FontID_Height(int16_t id)
{
    (void)id;
    return 0;
}
int16_t xfont_Get_String_Width(const char* text)
{
    (void)text;
    return 0;
}
int16_t xfont_Print_Clipped_Text(const char* text, int16_t x, int16_t y, int16_t id, int16_t colour)
{
    (void)text;
    (void)x;
    (void)y;
    xfont_Set_Font(id);
    s_placeholder_font_colour = colour;
    return 0;
}
int16_t xfont_Print_Centered_Text(const char* text, const RavikRect* rect, int16_t id, int16_t colour)
{
    (void)text;
    (void)rect;
    xfont_Set_Font(id);
    s_placeholder_font_colour = colour;
    return 0;
}

// Operations of library modules that are not written yet but are already called by
// the modules below them. Each has a do-nothing stand-in in
// ravik_forward_placeholders.cpp; the owning module's header declares the same
// function when it arrives, and its entry here and there is deleted.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>


// Polled input (xio): the fast poll of mouse, joystick and cursor service.
void xio_Poll_Fast_Input(void);

// Software cursor (xcursor): select the pointer (0), wait (1) or blank image.
void xcursor_Set_Cursor(int16_t id);

// Polled input (xio): the tracked pointer position, and moving it (which also moves the
// host pointer, slot 17); the allowed pointer area.
extern int16_t mouse_cursor_x_gbl;
extern int16_t mouse_cursor_y_gbl;
void xio_Set_Mouse_Position(int16_t x, int16_t y);
void xio_Set_Mouse_Limits(const RavikRect* rect);

// Software cursor (xcursor): shown (hide count 0); drawn into the canvas before a fade.
bool xcursor_Is_Cursor_Visible(void);
void xcursor_Cursor_To_Back(void);

// Fades (xfade): a transition that shapes the whole picture is running; the fade task
// that copies a finished frame to video.
int16_t xfade_Trans_Fade_Active(void);
int16_t xfade_Push_Fade_To_Video_Screen_Task(const RavikRect* rect, int16_t whole, int16_t cursor_mode,
                                             int16_t refresh);
// Until the fade module exists: what the stand-in of xfade_Trans_Fade_Active answers.
void ravik_placeholder_Set_Trans_Fade_Active(bool active);

// Polled input (xio): this frame's pointer position, buttons held and released, the
// frame key (taken by xio_Get_Key, left untaken by xio_Get_Free_Key), the blink phase.
extern int16_t down_button_gbl, release_button_gbl;
extern int16_t mouse_x_gbl, mouse_y_gbl;
extern uint16_t key_gbl;
extern uint8_t ask_key_gbl;
int16_t xio_Mouse_X(void);
int16_t xio_Mouse_Y(void);
int16_t xio_Left_Button(void);
int16_t xio_Right_Button(void);
int16_t xio_Left_Button_Release(void);
int16_t xio_Right_Button_Release(void);
uint16_t xio_Get_Key(void);
uint16_t xio_Get_Free_Key(void);

int16_t xio_Blink(void);

// Interface style (xstyle): a sunken text-field background, a bevelled border, a
// button, button captions and the base and down colours.
int xstyle_Style_Paint_TextField(RavikRect* rect);
int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed);
int xstyle_Style_Paint_Button(RavikRect* rect, int16_t pressed);
int xstyle_Style_Button_Text(const char* text, RavikRect* rect, int16_t pressed);
int xstyle_Style_Small_Button_Text(const char* text, RavikRect* rect, int16_t flag);
int16_t xstyle_Get_Style_Base_Color(void);
int16_t xstyle_Get_Style_Down_Color(void);

// Fonts (xfont): font selection and colour, measuring and clipped printing.
int16_t xfont_Set_Font(int16_t id);
int16_t xfont_Get_Font(void);
void xfont_Set_Font_Color(int16_t colour);
int16_t xfont_Get_Font_Color(void);
int16_t xfont_Get_FontID_Height(int16_t id);
int16_t xfont_Get_String_Width(const char* text);
int16_t xfont_Print_Clipped_Text(const char* text, int16_t x, int16_t y, int16_t id, int16_t colour);
int16_t xfont_Print_Centered_Text(const char* text, const RavikRect* rect, int16_t id, int16_t colour);

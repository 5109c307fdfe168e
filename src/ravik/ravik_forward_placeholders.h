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
int16_t xio_Mouse_X(void);
int16_t xio_Mouse_Y(void);
int16_t xio_Left_Button(void);
int16_t xio_Right_Button(void);
int16_t xio_Left_Button_Release(void);
int16_t xio_Right_Button_Release(void);
uint16_t xio_Get_Key(void);
uint16_t xio_Get_Free_Key(void);

// Interface style (xstyle): a sunken text-field background; a bevelled border.
int xstyle_Style_Paint_TextField(RavikRect* rect);
int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed);

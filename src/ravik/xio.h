// Polled input: keys, mouse buttons and the joystick read the way a DOS program polls
// hardware, through the host. Fast polls (many per frame, whenever a task waits or a
// long loop calls xtimer_Often) follow the pointer and OR together every button they
// see, so a click shorter than a frame is never lost; the frame poll turns that into
// the frame's buttons, click position and one key, and handles the library's special
// keys: Escape (the escape request), Insert (pause the view), Delete (single step),
// Enter (the right button, when asked for) and the screenshot key. Main thread only.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

enum : uint16_t {
    XIO_BUTTON_LEFT = 0x1,
    XIO_BUTTON_RIGHT = 0x2,
    XIO_BUTTON_MIDDLE = 0x4,
};

enum : uint16_t {
    XIO_KEY_ENTER = 0x0D,
    XIO_KEY_ESCAPE = 0x1B,
    XIO_KEY_SCREENSHOT = 0x1800,
    XIO_KEY_INSERT = 0x5200,
    XIO_KEY_DELETE = 0x5300,
};

enum { XIO_CURSOR_RATE = 8, XIO_SYSTEM_SPEED = 4 };

typedef void (*RavikScreenshotHook)(void);

extern uint8_t mouse_exists_gbl;
extern int16_t joy_exists_gbl;
extern int16_t joy_port_gbl;
extern int16_t mouse_cursor_x_gbl, mouse_cursor_y_gbl;
extern int16_t fast_button_gbl;
extern int16_t fast_mouse_x_gbl, fast_mouse_y_gbl;
extern uint8_t fast_mouse_release_gbl, fast_joy_release_gbl;
extern int16_t down_button_gbl, last_button_gbl, release_button_gbl;
extern int16_t mouse_x_gbl, mouse_y_gbl, last_mouse_x_gbl, last_mouse_y_gbl;
extern uint16_t key_gbl;     // a character in the low byte, or an extended key as scan code x 256
extern uint8_t ask_key_gbl;  // the key was taken by xio_Get_Key
extern int16_t special_key_gbl;
extern uint8_t key_btn_gbl;  // Enter acts as the right button
extern RavikRect mouse_limits_gbl; // right and bottom inclusive
extern int32_t cursor_time_gbl;
extern int16_t cursor_rate_gbl;
extern int16_t joy_xf_gbl, joy_yf_gbl, joy_move_gbl;
extern RavikScreenshotHook screenshot_hook_gbl;
extern int16_t system_speed_gbl;
extern uint8_t io_module_gbl;

void xio_Create_IO_Module(void);
void xio_Destroy_IO_Module(void);
bool xio_Is_Mouse_Input(void);
int16_t xio_Is_Joystick_Input(void);
void xio_Set_Screenshot_Hook(RavikScreenshotHook hook);
RavikScreenshotHook xio_Get_Screenshot_Hook(void);

// The frame poll: once per frame.
void xio_Poll_Input(void);
// The fast poll: joystick recount, mouse, and every 8 ticks joystick and cursor.
void xio_Poll_Fast_Input(void);
// One device's part of the fast poll: the new pointer position and the buttons ORed in.
void xio_Poll_Fast_Mouse_Input(int16_t* x, int16_t* y, int16_t* buttons);
void xio_Poll_Fast_Joystick_Input(int16_t* x, int16_t* y, int16_t* buttons);
// Brings the pointer up to date and discards every pending click.
void xio_Flush_Input(void);
// The position and buttons the frame poll would report now; consumes the fast buttons
// but leaves the frame state alone.
void xio_Calc_Mouse_Pos(int16_t* x, int16_t* y, int16_t* buttons);
// Moves the tracked pointer and the host pointer.
void xio_Set_Mouse_Position(int16_t x, int16_t y);
// The pointer stays inside rect (right and bottom exclusive, as every rectangle).
void xio_Set_Mouse_Limits(const RavikRect* rect);
void xio_Get_Mouse_Limits(RavikRect* out);

int16_t xio_Any_Button(void);
int16_t xio_Left_Button(void);
int16_t xio_Right_Button(void);
int16_t xio_Any_Button_Release(void);
int16_t xio_Left_Button_Release(void);
int16_t xio_Right_Button_Release(void);
bool xio_Button_Changed(void);
int16_t xio_Mouse_X(void);
int16_t xio_Mouse_Y(void);
bool xio_Mouse_Moved(void);
bool xio_Input_Changed(void);

// The frame's key, marked taken (it goes at the next frame poll that reads no key).
uint16_t xio_Get_Key(void);
// The frame's key, not marked.
uint16_t xio_Get_Free_Key(void);
void xio_Clear_Key(void);
// An untaken frame key, taken; otherwise a key read from the host, kept as the frame
// key. Never blocks: without a key the host's empty read is returned.
uint16_t xio_Wait_For_Key(void);
// Direct host reads: a key (extended keys as scan code x 256), pending, modifier bits.
uint16_t xio_Wait_Key(void);
bool xio_Test_Key(void);
int16_t xio_Special_Keys(void);

void xio_Set_Key_Buttons(void);
void xio_Clear_Key_Buttons(void);
bool xio_Is_Key_Buttons(void);

// Modifier bits read at the last frame poll.
bool xio_Is_Insert_Key_Down(void);
bool xio_Is_Caps_Lock_Down(void);
bool xio_Is_Num_Lock_Down(void);
bool xio_Is_Scroll_Lock_Down(void);
bool xio_Is_Alt_Key_Down(void);
bool xio_Is_Ctrl_Key_Down(void);
bool xio_Is_Left_Shift_Key_Down(void);
bool xio_Is_Right_Shift_Key_Down(void);
bool xio_Is_Shift_Key_Down(void);

// 1 or 0, changing every 64 (blink) and every 16 (fast blink) ticks.
int16_t xio_Blink(void);
int16_t xio_Fast_Blink(void);

void xio_Set_System_Speed(int16_t speed);
bool xio_Is_System_Fast_Enough(int16_t speed);
bool xio_Is_System_Slower_Than(int16_t speed);

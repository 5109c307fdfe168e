/*
 * Condenses many quick device samples into one consistent input state per frame. The fast polls
 * move the tracked pointer, OR buttons into fast_button_gbl, note where a press was seen and set a
 * release flag per device; take_frame_buttons consumes all that, and xio_Poll_Input publishes the
 * outcome in the globals that the small accessors at the end read. The frame poll does not sample
 * the mouse or joystick itself, so a fast poll has to run between two frame polls or a held button
 * looks released. Keys skip the fast path and come straight from the host's queue.
 */
#include "ravik/xio.h"

#include "ravik/ravik_host.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xjoy.h"
#include "ravik/xmouse.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"

uint8_t mouse_exists_gbl = 0;
int16_t joy_exists_gbl = 0;
int16_t joy_port_gbl = 0;
int16_t mouse_cursor_x_gbl = 0, mouse_cursor_y_gbl = 0;
// Buttons seen since the last take_frame_buttons call. Fast polls only add bits, so a press that
// is already over still reaches the next frame.
int16_t fast_button_gbl = 0;
// Pointer position at the latest fast poll that saw a button down. A frame with a press reports
// this instead of the current pointer, so a click lands where it was made.
int16_t fast_mouse_x_gbl = 0, fast_mouse_y_gbl = 0;
// Set once a fast poll sees the device with no button down, and kept until reset_release_flags.
// Together they tell a second click from a button held throughout.
uint8_t fast_mouse_release_gbl = 1, fast_joy_release_gbl = 1;
int16_t down_button_gbl = 0, last_button_gbl = 0, release_button_gbl = 0;
int16_t mouse_x_gbl = 0, mouse_y_gbl = 0, last_mouse_x_gbl = 0, last_mouse_y_gbl = 0;
uint16_t key_gbl = 0;
uint8_t ask_key_gbl = 0;
int16_t special_key_gbl = 0;
uint8_t key_btn_gbl = 0;
RavikRect mouse_limits_gbl = {0, 0, 199, 319};
int32_t cursor_time_gbl = 0;
int16_t cursor_rate_gbl = XIO_CURSOR_RATE;
// Joystick motion state: the x and y remainders in 1/256 pixel, and the acceleration step, which
// runs from 0 to 32.
int16_t joy_xf_gbl = 0, joy_yf_gbl = 0, joy_move_gbl = 0;
RavikScreenshotHook screenshot_hook_gbl = nullptr;
int16_t system_speed_gbl = XIO_SYSTEM_SPEED;
uint8_t io_module_gbl = 0;

namespace {

// Keys that repeat in the host's queue are dropped at most this many at a time, so a
// host that never reports an empty queue cannot hold the frame.
constexpr int kMaxDroppedKeys = 256;

// The release flags after a frame poll: a present device has not been seen released
// yet, an absent one counts as released.
void reset_release_flags(void)
{
    fast_mouse_release_gbl = mouse_exists_gbl ? 0 : 1;
    fast_joy_release_gbl = joy_exists_gbl ? 0 : 1;
}

// Uses port 1 when exactly two joysticks are counted, otherwise port 0.
void choose_joystick(int16_t count)
{
    joy_exists_gbl = count;
    joy_port_gbl = count == 2 ? 1 : 0;
}

void recount_joysticks(void)
{
    int16_t count = xjoy_Joystick_Init();
    if (count == joy_exists_gbl)
        return;
    choose_joystick(count);
    // A stick that has just gone can no longer report its release. Left at 0, its flag would keep
    // take_frame_buttons from recognising a second mouse click in this frame.
    fast_joy_release_gbl = 1;
}

// Steps 2-3 of the fast poll: the mouse, then every cursor-rate ticks the joystick
// and the software cursor.
void poll_mouse_and_service(void)
{
    if (mouse_exists_gbl)
        xio_Poll_Fast_Mouse_Input(&mouse_cursor_x_gbl, &mouse_cursor_y_gbl, &fast_button_gbl);
    int32_t now = xtimer_Current_Time();
    if (now - cursor_time_gbl < cursor_rate_gbl)
        return;
    if (joy_exists_gbl)
        xio_Poll_Fast_Joystick_Input(&mouse_cursor_x_gbl, &mouse_cursor_y_gbl, &fast_button_gbl);
    if (xcursor_Is_Cursor())
        xcursor_Cursor_To_Screen(mouse_cursor_x_gbl, mouse_cursor_y_gbl);
    // Must follow the joystick poll, which measures its elapsed time from the old value; set
    // earlier, the elapsed time would be about 0 and the stick would not move the pointer.
    cursor_time_gbl = now;
}

// Steps 1-2 of the frame poll without touching the frame state: the position and the
// buttons this frame reports, given the previous frame's buttons. Consumes the fast
// buttons.
void take_frame_buttons(int16_t previous_down, int16_t* x, int16_t* y, int16_t* down)
{
    int16_t px = fast_mouse_x_gbl, py = fast_mouse_y_gbl, buttons = 0;
    // With no device the position is 0, 0 and no button is down; fast_button_gbl is not consumed
    // on this path.
    if (!mouse_exists_gbl && !joy_exists_gbl) {
        px = py = 0;
    } else {
        int16_t f = fast_button_gbl;
        // Both flags are required, because a resting stick sets its own flag while a mouse button
        // is still held. Example: left was down last frame (1), f is 1 and both flags are set, so
        // this frame reports 0 and the caller sees a release. If a later fast poll still finds the
        // button down, the next frame reports a new press.
        if (fast_mouse_release_gbl && fast_joy_release_gbl && (previous_down & f)) {
            // The button went up and down again between two frames: one frame without it.
            buttons = 0;
            px = mouse_cursor_x_gbl;
            py = mouse_cursor_y_gbl;
        } else {
            buttons = f;
            if (f == 0) {
                px = mouse_cursor_x_gbl;
                py = mouse_cursor_y_gbl;
            }
        }
        fast_button_gbl = 0;
        reset_release_flags();
    }
    *x = px;
    *y = py;
    *down = buttons;
}

// One key from the host: 0 announces an extended key whose scan code follows; a
// non-zero low byte is a character; anything else is used as it is.
uint16_t read_host_key(void)
{
    int32_t k = ravik_host_key_read();
    if (k < 0)
        return 0;
    if (k == 0) {
        int32_t scan = ravik_host_key_read();
        return scan < 0 ? 0 : uint16_t(scan << 8);
    }
    if (k & 0xFF)
        return uint16_t(k & 0xFF);
    return uint16_t(k);
}

// Updates key_gbl from the queue and acts on the special keys. It must run after
// take_frame_buttons has stored down_button_gbl, because Enter adds a bit to it.
void read_frame_key(void)
{
    if (!ravik_host_key_pending()) {
        // A key nobody has taken stays in key_gbl over later frames until it is taken or a new key
        // replaces it.
        if (ask_key_gbl) {
            key_gbl = 0;
            ask_key_gbl = 0;
        }
        return;
    }
    key_gbl = read_host_key();
    // The pending slot answers 1 for "a key waits" on this host, so only a key of code
    // 1 repeated in the queue is collapsed here.
    for (int dropped = 0; dropped < kMaxDroppedKeys && ravik_host_key_pending() == int(key_gbl); dropped++)
        (void)read_host_key();
    ask_key_gbl = 0;

    switch (key_gbl) {
    case XIO_KEY_ENTER:
        // The key is swallowed so that it does not count twice. The bit lasts one frame: the next
        // poll rebuilds down_button_gbl from the devices, and with no real button down it reports
        // the right button as released.
        if (key_btn_gbl) {
            down_button_gbl = int16_t(down_button_gbl | XIO_BUTTON_RIGHT);
            key_gbl = 0;
        }
        break;
    case XIO_KEY_ESCAPE:
        xerror_Do_Ravik_Escape();
        break;
    case XIO_KEY_SCREENSHOT:
        if (screenshot_hook_gbl)
            screenshot_hook_gbl();
        break;
    case XIO_KEY_INSERT:
        if (view_gbl) {
            view_gbl->paused = view_gbl->paused ? 0 : 1;
            view_gbl->single_step = 0;
        }
        break;
    case XIO_KEY_DELETE:
        // Stepping works only from a paused view. The view runs until the next xio_Poll_Input
        // counts single_step from 1 to 0 and pauses it again.
        if (view_gbl && view_gbl->paused) {
            view_gbl->paused = 0;
            view_gbl->single_step = 1;
        }
        break;
    default:
        break;
    }
}

} // namespace

void xio_Create_IO_Module(void)
{
    // Without a mouse the pointer starts at 128, 128, where a joystick can move it from. The
    // release flags start as 1 because no button has been seen down yet.
    mouse_exists_gbl = xmouse_MS_Initialize_Mouse() ? 1 : 0;
    if (!mouse_exists_gbl) {
        mouse_cursor_x_gbl = 128;
        mouse_cursor_y_gbl = 128;
    }
    choose_joystick(xjoy_Joystick_Init());
    fast_button_gbl = down_button_gbl = last_button_gbl = release_button_gbl = 0;
    key_gbl = 0;
    ask_key_gbl = 0;
    special_key_gbl = 0;
    key_btn_gbl = 0;
    fast_mouse_release_gbl = 1;
    fast_joy_release_gbl = 1;
    joy_xf_gbl = joy_yf_gbl = joy_move_gbl = 0;
    cursor_rate_gbl = XIO_CURSOR_RATE;
    cursor_time_gbl = xtimer_Current_Time();
    io_module_gbl = 1;
}

void xio_Destroy_IO_Module(void)
{
    // Does nothing when the module was not created or is already destroyed.
    if (!io_module_gbl)
        return;
    io_module_gbl = 0;
    joy_exists_gbl = 0;
    mouse_exists_gbl = 0;
}

bool xio_Is_Mouse_Input(void) { return mouse_exists_gbl != 0; }
int16_t xio_Is_Joystick_Input(void) { return joy_exists_gbl; }
void xio_Set_Screenshot_Hook(RavikScreenshotHook hook) { screenshot_hook_gbl = hook; }
RavikScreenshotHook xio_Get_Screenshot_Hook(void) { return screenshot_hook_gbl; }

void xio_Poll_Fast_Input(void)
{
    // Recounting comes first so that the poll below uses the current joystick count and port.
    recount_joysticks();
    poll_mouse_and_service();
}

void xio_Poll_Fast_Mouse_Input(int16_t* x, int16_t* y, int16_t* buttons)
{
    int16_t b = 0, hx = 0, hy = 0, dx = 0, dy = 0;
    xmouse_MS_Get_Mouse_Pos(&b, &hx, &hy);
    xmouse_MS_Mouse_Movement(&dx, &dy);
    // The pointer is built up from relative movement and clipped at each poll, so movement beyond
    // an edge is not stored. With a right limit of 319, moving +50 from 300 gives 319, and a
    // following -10 gives 309 at once.
    int16_t cx = int16_t(mouse_cursor_x_gbl + dx);
    int16_t cy = int16_t(mouse_cursor_y_gbl + dy);
    xrect_Clip_Point_To_Rect(&mouse_limits_gbl, &cx, &cy);
    mouse_cursor_x_gbl = cx;
    mouse_cursor_y_gbl = cy;
    b = int16_t(b & (XIO_BUTTON_LEFT | XIO_BUTTON_RIGHT | XIO_BUTTON_MIDDLE));
    if (b) {
        fast_mouse_x_gbl = cx;
        fast_mouse_y_gbl = cy;
    } else {
        fast_mouse_release_gbl = 1;
    }
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    // ORs into the caller's value instead of replacing it, so the caller must initialise it. The
    // joystick poll does the same, which lets both devices share fast_button_gbl.
    if (buttons)
        *buttons = int16_t(*buttons | b);
}

void xio_Poll_Fast_Joystick_Input(int16_t* x, int16_t* y, int16_t* buttons)
{
    int16_t jx = 0, jy = 0;
    int16_t b = xjoy_Joystick_Read(&jx, &jy, joy_port_gbl);
    // Clearing the low three bits makes the deflection a multiple of 8, so small jitter does not
    // change the speed: 7 becomes 0, 15 becomes 8 and -1 becomes -8.
    int16_t a = int16_t(jx & ~7);
    int16_t c = int16_t(jy & ~7);
    int16_t cx = mouse_cursor_x_gbl, cy = mouse_cursor_y_gbl;
    bool moved = false;
    // The unsigned comparison accepts 0 to 7 only; a negative deflection wraps to a large value
    // and counts as motion.
    if (uint16_t(jx) < 8 && uint16_t(jy) < 8) {
        // Idle stick: no motion and the acceleration starts again.
        joy_xf_gbl = joy_yf_gbl = 0;
        joy_move_gbl = 0;
    } else {
        // The step grows with the time since the last service. After a long gap (a load
        // while the stick is held) it no longer fits 16 bits, so it is worked out in 32
        // bits: the pointer runs to the edge instead of wrapping round the other way.
        int32_t elapsed = xtimer_Current_Time() - cursor_time_gbl;
        if (elapsed < 0)
            elapsed = 0;
        // Whole service periods elapsed times the acceleration step. The first service after rest
        // has step 0, so it moves nothing and only starts the acceleration. A rate of 0 or less
        // gives no motion instead of dividing by zero.
        int32_t t = (cursor_rate_gbl > 0 ? elapsed / cursor_rate_gbl : 0) * joy_move_gbl;
        // Offsets are in 1/256 pixel, and the vertical one uses half of t. With a = c = 64, one
        // period and step 4, t is 4: dx is 256, one whole pixel, while dy is 128, which moves
        // nothing yet and is carried over in joy_yf_gbl.
        int32_t dx = a * t + joy_xf_gbl;
        int32_t dy = (t / 2) * c + joy_yf_gbl;
        // Division truncates toward zero, so the remainder keeps the sign of the motion: -300
        // gives -1 pixel and carries -44.
        int32_t wx = dx / 256, wy = dy / 256;
        joy_xf_gbl = int16_t(dx - wx * 256);
        joy_yf_gbl = int16_t(dy - wy * 256);
        if (joy_move_gbl < 32)
            joy_move_gbl++;
        // The stick keeps the pointer on the drawing canvas; before there is one, inside
        // the mouse limits.
        RavikRect bounds;
        xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
        RavikRect inside = mouse_limits_gbl;
        // Canvas bounds exclude their right and bottom edges while mouse_limits_gbl includes them,
        // hence the minus 1.
        if (!xrect_Empty_Rect(&bounds)) {
            inside = bounds;
            inside.right = int16_t(bounds.right - 1);
            inside.bottom = int16_t(bounds.bottom - 1);
        }
        // The sum stays in 32 bits until it is clamped; narrowing it first could wrap a large step
        // to the opposite edge.
        int32_t nx = cx + wx, ny = cy + wy;
        cx = int16_t(nx < inside.left ? inside.left : nx > inside.right ? inside.right : nx);
        cy = int16_t(ny < inside.top ? inside.top : ny > inside.bottom ? inside.bottom : ny);
        moved = true;
    }
    if (b) {
        fast_mouse_x_gbl = cx;
        fast_mouse_y_gbl = cy;
    } else {
        fast_joy_release_gbl = 1;
    }
    if (moved) {
        mouse_cursor_x_gbl = cx;
        mouse_cursor_y_gbl = cy;
    }
    if (x)
        *x = mouse_cursor_x_gbl;
    if (y)
        *y = mouse_cursor_y_gbl;
    if (buttons)
        *buttons = int16_t(*buttons | b);
}

void xio_Poll_Input(void)
{
    // The previous frame's values must be saved before take_frame_buttons overwrites them;
    // xio_Button_Changed and xio_Mouse_Moved compare the two sets.
    last_mouse_x_gbl = mouse_x_gbl;
    last_mouse_y_gbl = mouse_y_gbl;
    last_button_gbl = down_button_gbl;
    int16_t released = down_button_gbl;
    take_frame_buttons(last_button_gbl, &mouse_x_gbl, &mouse_y_gbl, &down_button_gbl);

    // Runs before the key is read, so a step requested by Delete in this poll is counted down only
    // by the next one.
    if (view_gbl && view_gbl->single_step != 0) {
        view_gbl->single_step--;
        if (view_gbl->single_step == 0)
            view_gbl->paused = 1;
    }

    special_key_gbl = int16_t(ravik_host_modifier_keys());

    // Keys wait in the host's queue while a button is down and for the frame of its release.
    if (down_button_gbl == 0 && last_button_gbl == 0)
        read_frame_key();

    // Buttons down last frame but not now: 3 followed by 1 gives 2, the right button.
    release_button_gbl = int16_t(released & ~down_button_gbl);
}

// Only pointer and button state is flushed; the frame key and the host's key queue are kept. A
// button still held is picked up again by the next fast poll and then counts as a new press.
void xio_Flush_Input(void)
{
    poll_mouse_and_service();
    int16_t down = 0;
    take_frame_buttons(down_button_gbl, &mouse_x_gbl, &mouse_y_gbl, &down);
    down_button_gbl = 0;
    release_button_gbl = 0;
    // Needed for the case without devices, where take_frame_buttons leaves the fast buttons alone.
    fast_button_gbl = 0;
    reset_release_flags();
}

// A press reported here is used up: the next xio_Poll_Input shows it only if a fast poll sees the
// button down again.
void xio_Calc_Mouse_Pos(int16_t* x, int16_t* y, int16_t* buttons)
{
    int16_t px = 0, py = 0, down = 0;
    take_frame_buttons(down_button_gbl, &px, &py, &down);
    if (x)
        *x = px;
    if (y)
        *y = py;
    if (buttons)
        *buttons = down;
}

// The tracked position is not clipped here; the next mouse poll brings it inside the limits.
void xio_Set_Mouse_Position(int16_t x, int16_t y)
{
    mouse_cursor_x_gbl = x;
    mouse_cursor_y_gbl = y;
    xmouse_MS_Set_Mouse_Pos(x, y);
}

void xio_Set_Mouse_Limits(const RavikRect* rect)
{
    if (!rect)
        return;
    // Stored with inclusive edges: an exclusive right of 320 is kept as 319, and
    // xio_Get_Mouse_Limits adds the 1 back. A null rectangle leaves the limits unchanged.
    mouse_limits_gbl = *rect;
    mouse_limits_gbl.right = int16_t(rect->right - 1);
    mouse_limits_gbl.bottom = int16_t(rect->bottom - 1);
}

void xio_Get_Mouse_Limits(RavikRect* out)
{
    if (!out)
        return;
    *out = mouse_limits_gbl;
    out->right = int16_t(mouse_limits_gbl.right + 1);
    out->bottom = int16_t(mouse_limits_gbl.bottom + 1);
}

int16_t xio_Any_Button(void) { return down_button_gbl; }
int16_t xio_Left_Button(void) { return int16_t(down_button_gbl & XIO_BUTTON_LEFT); }
int16_t xio_Right_Button(void) { return int16_t(down_button_gbl & XIO_BUTTON_RIGHT); }
int16_t xio_Any_Button_Release(void) { return release_button_gbl; }
int16_t xio_Left_Button_Release(void) { return int16_t(release_button_gbl & XIO_BUTTON_LEFT); }
int16_t xio_Right_Button_Release(void) { return int16_t(release_button_gbl & XIO_BUTTON_RIGHT); }
bool xio_Button_Changed(void) { return down_button_gbl != last_button_gbl; }
int16_t xio_Mouse_X(void) { return mouse_x_gbl; }
int16_t xio_Mouse_Y(void) { return mouse_y_gbl; }
bool xio_Mouse_Moved(void) { return mouse_x_gbl != last_mouse_x_gbl || mouse_y_gbl != last_mouse_y_gbl; }
bool xio_Input_Changed(void) { return xio_Button_Changed() || xio_Mouse_Moved() || key_gbl != 0; }

uint16_t xio_Get_Key(void)
{
    ask_key_gbl = 1;
    return key_gbl;
}

uint16_t xio_Get_Free_Key(void) { return key_gbl; }

void xio_Clear_Key(void)
{
    key_gbl = 0;
    ask_key_gbl = 0;
}

// A key read here skips the special handling in read_frame_key, so Escape, Insert or Enter comes
// back as a plain code without its side effect.
uint16_t xio_Wait_For_Key(void)
{
    if (key_gbl != 0 && !ask_key_gbl) {
        ask_key_gbl = 1;
        return key_gbl;
    }
    key_gbl = read_host_key();
    ask_key_gbl = 1;
    return key_gbl;
}

uint16_t xio_Wait_Key(void) { return read_host_key(); }
bool xio_Test_Key(void) { return ravik_host_key_pending() != 0; }
int16_t xio_Special_Keys(void) { return int16_t(ravik_host_modifier_keys()); }

void xio_Set_Key_Buttons(void) { key_btn_gbl = 1; }
void xio_Clear_Key_Buttons(void) { key_btn_gbl = 0; }
bool xio_Is_Key_Buttons(void) { return key_btn_gbl != 0; }

bool xio_Is_Insert_Key_Down(void) { return (special_key_gbl & 0x80) != 0; }
bool xio_Is_Caps_Lock_Down(void) { return (special_key_gbl & 0x40) != 0; }
bool xio_Is_Num_Lock_Down(void) { return (special_key_gbl & 0x20) != 0; }
bool xio_Is_Scroll_Lock_Down(void) { return (special_key_gbl & 0x10) != 0; }
bool xio_Is_Alt_Key_Down(void) { return (special_key_gbl & 0x08) != 0; }
bool xio_Is_Ctrl_Key_Down(void) { return (special_key_gbl & 0x04) != 0; }
bool xio_Is_Left_Shift_Key_Down(void) { return (special_key_gbl & 0x02) != 0; }
bool xio_Is_Right_Shift_Key_Down(void) { return (special_key_gbl & 0x01) != 0; }
bool xio_Is_Shift_Key_Down(void) { return (special_key_gbl & 0x03) != 0; }

// Taken from the clock alone, so all callers blink in step. At time 200 this gives 1 (200 >> 6 is
// 3) and the fast blink gives 0 (200 >> 4 is 12).
int16_t xio_Blink(void) { return int16_t((xtimer_Current_Time() >> 6) & 1); }
int16_t xio_Fast_Blink(void) { return int16_t((xtimer_Current_Time() >> 4) & 1); }

void xio_Set_System_Speed(int16_t speed) { system_speed_gbl = speed; }
// Only the low byte of the argument is compared, as 0 to 255: 260 is treated as 4, and -1 as 255.
bool xio_Is_System_Fast_Enough(int16_t speed) { return system_speed_gbl >= int16_t(uint8_t(speed)); }
bool xio_Is_System_Slower_Than(int16_t speed) { return system_speed_gbl < int16_t(uint8_t(speed)); }

/*
 * Turns the joystick, mouse and keyboard into one input record per frame. feinput_getrawinput
 * polls the devices into globals, feinput_checkinput scales and merges these into the input
 * record, and feinput_getinput runs both and then applies the coarse dead zones.
 * feinput_setupinputdevices has to run first, because mouseflag is set only there.
 */
#include "game/cockpit/feinput.h"

#include "game/flight/mouse2.h"
#include "game/vek_game_shell.h"
#include "ravik/xjoy.h"

VekFlightKeyCode inputkey;
uint16_t inputbuttons;
int16_t inputdeltax;
int16_t inputdeltay;
int16_t inputdeltaroll;

uint16_t joystickflag;
uint16_t joystickcount;
uint16_t mouseflag;
int16_t joystickx, joysticky, joystickroll;
uint16_t joybuttons;
uint16_t mousex, mousey, mousebuttons;
int16_t deltamx, deltamy;
VekFlightKeyCode keypress;
uint8_t thrustmastertopflag;

namespace {

enum : int32_t {
    AXES = 3,
    MOUSE_X_LIMIT = 191,
    MOUSE_Y_LIMIT = 127,
    MOUSE_X_SCALE = 128,
    MOUSE_Y_SCALE = 64,
    STICK_X_SCALE = 120,
    STICK_Y_SCALE = 50,
    STICK_ROLL_SCALE = 120,
    BUTTON2 = 2,
};

int16_t clamp(int16_t v, int16_t limit) { return v > limit ? limit : v < -limit ? (int16_t)-limit : v; }

// The extended key of scan code s: the arrows, with or without Ctrl, give 1-4.
VekFlightKeyCode extended_key(int32_t s)
{
    switch (s) {
    case 72: case 141: return 3;
    case 75: case 115: return 1;
    case 77: case 116: return 2;
    case 80: case 145: return 4;
    default: return (VekFlightKeyCode)(128 + s);
    }
}

// The limits themselves count as inside the zone; roll has no dead zone.
void dead_zones(int32_t x_limit, int32_t y_limit)
{
    if (inputdeltax >= -x_limit && inputdeltax <= x_limit) inputdeltax = 0;
    if (inputdeltay >= -y_limit && inputdeltay <= y_limit) inputdeltay = 0;
}

} // namespace

uint16_t feinput_setupinputdevices(void)
{
    joystickflag = 0;
    mouseflag = 0;
    ngstickflag = 0;
    mousebuttons = 0;
    joybuttons = 0;
    joystickcount = (uint16_t)xjoy_Joystick_Init();
    joystickflag = joystickcount != 0 ? 1 : 0;
    mouseflag = mouse2_checkformouse() != 0 ? 1 : 0;
    return mouseflag;
}

VekFlightKeyCode feinput_getrawinput(void)
{
    mousebuttons = 0;
    joybuttons = 0;
    joystickx = joysticky = joystickroll = 0;
    // Counted again at each poll, so joystickflag follows the current count, unlike mouseflag.
    joystickcount = (uint16_t)xjoy_Joystick_Init();
    joystickflag = joystickcount != 0 ? 1 : 0;
    if (joystickflag) {
        int16_t axes[AXES] = {0, 0, 0};
        joybuttons = (uint16_t)xjoy_Joystick_Read_Axes(axes, AXES, 0);
        joystickx = (int16_t)VekGameShell_MapFlightAxis(axes, AXES, VEK_FLIGHT_AXIS_YAW);
        joysticky = (int16_t)VekGameShell_MapFlightAxis(axes, AXES, VEK_FLIGHT_AXIS_PITCH);
        joystickroll = (int16_t)VekGameShell_MapFlightAxis(axes, AXES, VEK_FLIGHT_AXIS_ROLL);
    }
    int16_t sx = 0, sy = 0;
    if (VekGameShell_ReadMouseStick(&sx, &sy)) {
        // Set even with no joystick, so that feinput_checkinput uses these axes. An axis at 0
        // leaves the joystick's value in place.
        joystickflag = 1;
        if (sx != 0) joystickx = sx;
        if (sy != 0) joysticky = sy;
    }
    if (mouseflag) {
        int16_t x = 0, y = 0;
        mousebuttons = (uint16_t)mouse2_readmouse(&x, &y);
        mousex = (uint16_t)x;
        mousey = (uint16_t)y;
        mouse2_deltamouse(&deltamx, &deltamy);
        // The limits keep the scaled values within 16 bits: 191 * 128 = 24448 and 127 * 64 = 8128.
        deltamx = clamp(deltamx, MOUSE_X_LIMIT);
        deltamy = clamp(deltamy, MOUSE_Y_LIMIT);
    }
    keypress = 0;
    if (VekGameShell_KeyPending()) {
        const int32_t key = VekGameShell_ReadKey() & 0xFF;
        // A zero low byte announces an extended key, whose scan code is the next queue value.
        // Further keys wait for later polls.
        keypress = key != 0 ? (VekFlightKeyCode)key : extended_key(VekGameShell_ReadKey() & 0xFF);
    }
    return keypress;
}

void feinput_checkinput(void)
{
    inputbuttons = 0;
    int32_t x = 0, y = 0, roll = 0;
    uint16_t buttons = 0;
    if (mouseflag) {
        x = deltamx * MOUSE_X_SCALE;
        y = deltamy * MOUSE_Y_SCALE;
        buttons = mousebuttons;
    }
    if (joystickflag) {
        // A moving mouse axis wins over the joystick's.
        if (x == 0) x = joystickx * STICK_X_SCALE;
        if (y == 0) y = joysticky * STICK_Y_SCALE;
        roll = joystickroll * STICK_ROLL_SCALE;
        buttons = (uint16_t)(buttons | joybuttons);
    }
    // Key 222 arrives in one frame only, so the flag holds the button down in later frames until
    // 223 clears it.
    if (keypress == FEINPUT_KEY_BUTTON2_DOWN) {
        thrustmastertopflag = 1;
        buttons |= BUTTON2;
    } else if (keypress == FEINPUT_KEY_BUTTON2_UP) {
        thrustmastertopflag = 0;
    } else if (thrustmastertopflag) {
        buttons |= BUTTON2;
    }
    inputkey = keypress;
    inputbuttons = buttons;
    inputdeltax = (int16_t)x;
    inputdeltay = (int16_t)y;
    inputdeltaroll = (int16_t)roll;
}

void feinput_degitterinput(void) { dead_zones(FEINPUT_FINE_DEADZONE_X, FEINPUT_FINE_DEADZONE_Y); }

int16_t feinput_getinput(void)
{
    feinput_getrawinput();
    feinput_checkinput();
    // A mouse movement of 16 gives 16 * 128 = 2048 and is dropped, while 17 gives 2176 and passes.
    dead_zones(FEINPUT_COARSE_DEADZONE_X, FEINPUT_COARSE_DEADZONE_Y);
    return inputdeltay;
}

int32_t FlightInput_GetChar(void) { return VekGameShell_ReadKey(); }

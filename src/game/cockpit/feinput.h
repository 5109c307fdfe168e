// The flight's input: one poll of the joystick, the mouse-flight stick, the mouse and
// at most one key per flight frame or room step, combined into the frame's input
// record, with the flight's dead zones. Main thread only.
//
// Flight key codes (u16): 0 no key; a key of its own as its value (printable keys as
// their character, 8 backspace, 13 enter, 27 escape, 32 space, 128-255 as delivered);
// extended keys: the arrows 1 left, 2 right, 3 up, 4 down (with or without Ctrl),
// every other scan code s as 128 + s (F1-F10 187-196, Alt+1 248). 222 and 223 press and
// release the second button from the keyboard.
#pragma once

#include <cstdint>

typedef uint16_t VekFlightKeyCode;

enum : uint16_t {
    FEINPUT_KEY_BUTTON2_DOWN = 222,
    FEINPUT_KEY_BUTTON2_UP = 223,
    FEINPUT_FINE_DEADZONE_X = 64,
    FEINPUT_FINE_DEADZONE_Y = 24,
    FEINPUT_COARSE_DEADZONE_X = 2048,
    FEINPUT_COARSE_DEADZONE_Y = 1536,
};

// ---- The frame's input record (written by feinput_checkinput) ----
// The key of this frame, 0 for none.
extern VekFlightKeyCode inputkey;
// Buttons: bit 0 the first (fire), bit 1 the second, bits 2 and 3 the third and fourth.
extern uint16_t inputbuttons;
// Stick deflections in flight units (the throttle command, inputthrottle, is the
// flight's own: game/flight/vek_user_timing.h).
extern int16_t inputdeltax;
extern int16_t inputdeltay;
extern int16_t inputdeltaroll;

// ---- Device state of the last poll ----
extern uint16_t joystickflag;   // a joystick or the mouse-flight stick is in use
extern uint16_t joystickcount;  // joysticks the host reports (0-2)
extern uint16_t mouseflag;      // a mouse is present
extern int16_t joystickx, joysticky, joystickroll;  // mapped axes
extern uint16_t joybuttons;     // joystick buttons 1-4 as bits 0-3
extern uint16_t mousex, mousey, mousebuttons;
extern int16_t deltamx, deltamy;  // mouse movement since the last poll, held to +-191 and +-127
// The key of the last poll.
extern VekFlightKeyCode keypress;
// The second button held from the keyboard (set by key 222, cleared by 223); mission
// creation clears it too.
extern uint8_t thrustmastertopflag;

// Opens the devices for a flight: clears the device flags, the joystick switch and the
// button state, counts the joysticks and looks for a mouse; returns mouseflag.
uint16_t feinput_setupinputdevices(void);
// One poll of every device; returns the key code of the poll (also in keypress).
VekFlightKeyCode feinput_getrawinput(void);
// Combines the last poll into the frame's input record.
void feinput_checkinput(void);
// Fine dead zones: |x| <= 64 and |y| <= 24 become 0.
void feinput_degitterinput(void);
// Poll, combine and coarse dead zones (|x| <= 2048, |y| <= 1536 become 0); returns
// inputdeltay after its dead zone.
int16_t feinput_getinput(void);
// The next raw key queue value (0 when empty), without the extended-key conversion.
int32_t FlightInput_GetChar(void);
// There is no blocking wait for a key or a button: input reaches the queue only
// between frames, so a loop inside one frame would never see it. Rooms and error
// boxes poll once per step instead.

// A scripted gamepad for tests of the whole program: a gamepad a test process cannot
// plug into another process is played from a file instead. Only when the environment
// variable NIMBRA_TEST_GAMEPAD_SCRIPT names a file does anything happen: the platform
// looks for that file at every frame begin until it appears, reads it whole, attaches
// one SDL virtual game controller ("Nimbra Script Pad") and sets its buttons and axes
// at the frames the script names, counted from the frame that read the file. The
// device then reaches the program as any other gamepad does (device added event,
// controller slot, input snapshot). When a script has played, another file renamed
// into the same place plays next, on the same pad (a test drives the program step by
// step and looks at it in between); the log says when each script starts and ends.
// A test writes each script elsewhere and renames it into place, so that it is never
// read half written. Without the variable the module does nothing.
//
// The script is text, one command per line; blank lines and lines starting with '#'
// are skipped. Frames never go back:
//   <frame> press <button>      the button goes down at that frame
//   <frame> release <button>    and up
//   <frame> axis <axis> <value> the axis takes the value (-32768 .. 32767)
// Buttons by their gamepad names "south" .. "dpadright" (the first fifteen of
// Nimbra_GamepadButtonName, the buttons the pad has), axes by Nimbra_GamepadAxisName. A script that does
// not parse is refused whole with its line number and reason in category
// "nimbra.input"; it never plays in part, and no later script plays either.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS = 2048,
    NIMBRA_GAMEPAD_SCRIPT_MAX_BYTES = 65536,
    NIMBRA_GAMEPAD_SCRIPT_MAX_LINE = 128,
    NIMBRA_GAMEPAD_SCRIPT_MAX_FRAME = 1000000,
};

enum NimbraGamepadScriptAction : int32_t {
    NIMBRA_GAMEPAD_SCRIPT_PRESS = 1,
    NIMBRA_GAMEPAD_SCRIPT_RELEASE = 2,
    NIMBRA_GAMEPAD_SCRIPT_AXIS = 3,
};

struct NimbraGamepadScriptStep {
    uint32_t frame;
    int32_t action;  // NimbraGamepadScriptAction
    int32_t control; // gamepad button or axis number
    int32_t value;   // the axis value; 0 for buttons
};

struct NimbraGamepadScript {
    uint32_t count;
    NimbraGamepadScriptStep steps[NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS];
};

// Parses `size` bytes of script text (no terminator needed). False with
// "line N: reason" in `error` when any line is malformed, a frame goes back or the
// script holds more than NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS steps; `out` is then empty.
bool NimbraGamepadScript_Parse(const char* text, size_t size, NimbraGamepadScript* out, char* error,
                               size_t error_size);

// Reads the environment variable (start-up, after SDL's game controller subsystem).
void NimbraGamepadScript_Init(void);
// At the frame begin before the events are drained: loads a script once its file
// exists (a new file after one has played), then applies the steps due at this frame.
void NimbraGamepadScript_Frame(void);
// Detaches the scripted gamepad; before SDL shuts down.
void NimbraGamepadScript_Shutdown(void);

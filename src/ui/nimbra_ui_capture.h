// Rebinding capture rows: a form row that, once activated, waits up to five seconds
// for the user to press a key combination (keyboard row) or a control of one
// controller, or to move one of its axes (controller row), and reports it once. At
// most one capture of either kind runs in a context; its state lives in the context,
// so it survives the rows being redrawn every frame. A capture whose row is not drawn
// in a frame is cancelled at that frame's end.
//
// While a capture runs the toolkit produces no navigation counters (a capturing
// row also swallows those of its own frame and marks back consumed), so neither
// Return, Escape nor the d-pad moves the focus or closes a window.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui.h"

// Results of both rows.
enum : int32_t {
    NIMBRA_UI_CAPTURE_IDLE = 0,      // nothing happened this frame (idle, or still waiting)
    NIMBRA_UI_CAPTURE_STARTED = 1,   // this frame started a capture
    NIMBRA_UI_CAPTURE_CAPTURED = 2,  // a source was captured; the output holds it and the capture ended
    NIMBRA_UI_CAPTURE_CANCELLED = 3, // time-out, Escape, focus loss, device gone or changed
};

// Controller capture modes.
enum : int32_t {
    NIMBRA_UI_CAPTURE_MOVE_AXIS = 0,     // the axis moved furthest from where it rested
    NIMBRA_UI_CAPTURE_PRESS_CONTROL = 1, // a button, axis direction or hat direction
};

// No device. (SDL numbers its first joystick 0, so 0 names a device.)
static const int32_t NIMBRA_UI_NO_DEVICE = -1;

// Seconds a capture waits.
static const float NIMBRA_UI_CAPTURE_SECONDS = 5.0f;

struct NimbraUiControllerCaptureRequest {
    int32_t device; // device instance id of a controller slot; NIMBRA_UI_NO_DEVICE for none
    int32_t mode;   // NIMBRA_UI_CAPTURE_*
};

// Written on NIMBRA_UI_CAPTURE_CAPTURED.
struct NimbraUiControllerCaptureResult {
    int32_t device; // device instance id
    int32_t kind;   // the slot's kind (1 raw joystick, 2 gamepad)
    // Press a control: the source kind (NIMBRA_SOURCE_BUTTON .. NIMBRA_SOURCE_HAT).
    // Move an axis: the axis index (gamepad axis or raw axis); the fields below are
    // then not written.
    int32_t source;
    uint8_t index;         // button, axis or hat
    uint8_t hat_direction; // one NIMBRA_HAT_* bit for a hat, else 0
    float threshold;       // 0.5
};

// A captured key combination: the scancode in bits 0-15 and the key event's
// NIMBRA_MOD_* bits in bits 16-23; a modifier key captured alone carries no bits.
// `value_text` is what the idle row shows (null: "-"). `source` may be null.
int NimbraUi_KeyboardCapture(NimbraUi* ui, const char* label, const char* value_text, uint32_t* source);
// Without a connected device of the request the row is inert (not focusable, dimmed).
// `result` may be null.
int NimbraUi_ControllerCapture(NimbraUi* ui, const char* label, const char* value_text,
                               const NimbraUiControllerCaptureRequest* request,
                               NimbraUiControllerCaptureResult* result);
// Clear the capture state except the frame's active flag; null is ignored.
void NimbraUi_CancelKeyboardCapture(NimbraUi* ui);
void NimbraUi_CancelControllerCapture(NimbraUi* ui);
// A keyboard capture is set, or one ran in this frame.
int NimbraUi_KeyboardCaptureActive(const NimbraUi* ui);
// The first key pressed this frame (not a repeat) that nothing in the toolkit takes: 1
// with the combination in `source` (format as a captured one; may be null), else 0.
// The toolkit takes every key while a capture of either kind runs or ran this frame and
// while a text is edited, and otherwise the keys of its navigation (the arrows, Return,
// keypad Enter, Space, Escape, E, Q, Home, End, Page Up, Page Down) and the modifier
// keys on their own. A page that offers rebinding tells the user with it how a key is
// bound, instead of letting the key go unnoticed.
int NimbraUi_UnusedKeyPressed(const NimbraUi* ui, uint32_t* source);

// The per-frame input snapshot: the platform turns SDL's event queue into one
// NimbraInputSnapshot per display frame, and everything above the platform reads
// keyboard, mouse, text, focus and controllers only from it. Main thread only.
#pragma once

#include "platform/nimbra_controller.h"
#include "platform/nimbra_window.h"

#include <cstdint>

enum {
    NIMBRA_SCANCODE_COUNT = 512,
    NIMBRA_KEY_EVENT_MAX = 256,
    NIMBRA_INPUT_TEXT_MAX = 1023, // bytes of text per frame, without the NUL
};

// Key scancodes of the snapshot's key arrays (the USB usage numbering SDL uses),
// named for the keys code above the platform reads directly.
enum : int32_t {
    NIMBRA_KEY_A = 4,
    NIMBRA_KEY_B,
    NIMBRA_KEY_C,
    NIMBRA_KEY_D,
    NIMBRA_KEY_E,
    NIMBRA_KEY_F,
    NIMBRA_KEY_G,
    NIMBRA_KEY_H,
    NIMBRA_KEY_I,
    NIMBRA_KEY_J,
    NIMBRA_KEY_K,
    NIMBRA_KEY_L,
    NIMBRA_KEY_M,
    NIMBRA_KEY_N,
    NIMBRA_KEY_O,
    NIMBRA_KEY_P,
    NIMBRA_KEY_Q,
    NIMBRA_KEY_R,
    NIMBRA_KEY_S,
    NIMBRA_KEY_T,
    NIMBRA_KEY_U,
    NIMBRA_KEY_V,
    NIMBRA_KEY_W,
    NIMBRA_KEY_X,
    NIMBRA_KEY_Y,
    NIMBRA_KEY_Z,
    NIMBRA_KEY_RETURN = 40,
    NIMBRA_KEY_ESCAPE = 41,
    NIMBRA_KEY_BACKSPACE = 42,
    NIMBRA_KEY_TAB = 43,
    NIMBRA_KEY_SPACE = 44,
    NIMBRA_KEY_GRAVE = 53,
    NIMBRA_KEY_F1 = 58,
    NIMBRA_KEY_F2,
    NIMBRA_KEY_F3,
    NIMBRA_KEY_F4,
    NIMBRA_KEY_F5,
    NIMBRA_KEY_F6,
    NIMBRA_KEY_F7,
    NIMBRA_KEY_F8,
    NIMBRA_KEY_F9,
    NIMBRA_KEY_F10,
    NIMBRA_KEY_F11,
    NIMBRA_KEY_F12,
    NIMBRA_KEY_INSERT = 73,
    NIMBRA_KEY_HOME = 74,
    NIMBRA_KEY_PAGEUP = 75,
    NIMBRA_KEY_DELETE = 76,
    NIMBRA_KEY_END = 77,
    NIMBRA_KEY_PAGEDOWN = 78,
    NIMBRA_KEY_RIGHT = 79,
    NIMBRA_KEY_LEFT = 80,
    NIMBRA_KEY_DOWN = 81,
    NIMBRA_KEY_UP = 82,
    NIMBRA_KEY_KP_ENTER = 88,
    NIMBRA_KEY_LCTRL = 224,
    NIMBRA_KEY_LSHIFT = 225,
    NIMBRA_KEY_LALT = 226,
    NIMBRA_KEY_LGUI = 227,
    NIMBRA_KEY_RCTRL = 228,
    NIMBRA_KEY_RSHIFT = 229,
    NIMBRA_KEY_RALT = 230,
    NIMBRA_KEY_RGUI = 231,
};

// Modifier bits of key events and bindings; left or right key alike.
enum { NIMBRA_MOD_SHIFT = 1, NIMBRA_MOD_CTRL = 2, NIMBRA_MOD_ALT = 4, NIMBRA_MOD_GUI = 8 };

// Mouse button bits: button n (SDL numbering from 1) is bit n - 1.
enum {
    NIMBRA_MOUSE_LEFT = 1,
    NIMBRA_MOUSE_MIDDLE = 2,
    NIMBRA_MOUSE_RIGHT = 4,
    NIMBRA_MOUSE_X1 = 8,
    NIMBRA_MOUSE_X2 = 16,
};

struct NimbraKeyEvent {
    uint16_t scancode;
    uint8_t modifiers; // NIMBRA_MOD_* bits
    uint8_t down;
    uint8_t repeat;
};

// "Per frame" fields are reset by Nimbra_BeginInputFrame; the others hold their
// value across frames.
struct NimbraInputSnapshot {
    uint64_t frame; // incremented at every frame begin
    uint8_t key_held[NIMBRA_SCANCODE_COUNT];
    uint8_t key_pressed[NIMBRA_SCANCODE_COUNT];  // per frame: first press, not auto-repeat
    uint8_t key_released[NIMBRA_SCANCODE_COUNT]; // per frame: came up, or held at focus loss
    uint8_t key_down_events[NIMBRA_SCANCODE_COUNT]; // per frame: presses and repeats, max 255
    uint8_t key_down_events_alt[NIMBRA_SCANCODE_COUNT]; // per frame: those with Alt held, max 255
    // Logical units, clamped to the logical size; updated only while the pointer is
    // in view and the relative mouse mode is off.
    int32_t mouse_x;
    int32_t mouse_y;
    int32_t mouse_window_x; // window points
    int32_t mouse_window_y;
    float motion_x; // per frame: summed relative motion
    float motion_y;
    int32_t wheel_x; // per frame: summed whole wheel steps
    int32_t wheel_y;
    int32_t pointer_in_view;
    uint32_t buttons_held; // NIMBRA_MOUSE_* bits
    uint32_t buttons_pressed;        // per frame
    uint32_t buttons_released;       // per frame
    uint32_t buttons_double_clicked; // per frame
    NimbraControllerSlot controllers[NIMBRA_CONTROLLER_SLOTS];
    char text[NIMBRA_INPUT_TEXT_MAX + 1]; // per frame: UTF-8, NUL-terminated
    uint32_t text_length;                 // per frame: bytes
    int32_t window_width; // points
    int32_t window_height;
    int32_t window_focus;
    NimbraKeyEvent key_events[NIMBRA_KEY_EVENT_MAX]; // per frame, in arrival order
    uint16_t key_event_count;                        // per frame
    uint8_t key_event_overflow; // per frame: a key event did not fit into the list
};

// The platform's one snapshot; the pointer stays valid for the whole run.
NimbraInputSnapshot* Nimbra_InputSnapshot(void);
// Zeroes the whole snapshot (start-up and shut-down; start-up then sets the focus).
void Nimbra_ResetInputSnapshot(NimbraInputSnapshot* snapshot);
// Resets the per-frame fields and increments the frame counter.
void Nimbra_BeginInputFrame(NimbraInputSnapshot* snapshot);

union SDL_Event;
// Applies one SDL event to the snapshot: window focus gained and lost, key down and
// up, text input, mouse motion, buttons and wheel. True when the event was one of
// these; any other event is left alone. Called by the platform's event handler.
bool Nimbra_ApplyInputEvent(NimbraInputSnapshot* snapshot, const SDL_Event* event);

// What the frame begin knows about the pointer and the window.
struct NimbraMouseMapping {
    int32_t position_known; // the window's position could be read
    int32_t x;              // global mouse position minus window position, points
    int32_t y;
    int32_t window_width; // points
    int32_t window_height;
    NimbraPresentationRect rect; // the presentation rectangle of that size, points
    int32_t logical_width;
    int32_t logical_height;
    int32_t relative_mode;
    int32_t window_focus; // the window has input focus
};
// Writes the window size, focus, window and logical mouse positions and the
// pointer-in-view flag; a pointer not in view zeroes the frame's motion and all four
// button masks. Called once per frame after the events.
void Nimbra_MapMouse(NimbraInputSnapshot* snapshot, const NimbraMouseMapping* mapping);

// SDL's name of a scancode in 1..511; the empty text for anything else.
const char* NimbraKey_Name(int32_t scancode);
// True and the scancode only for a non-empty name that names one in 1..511.
bool NimbraKey_FromName(const char* name, int32_t* scancode);
// The NIMBRA_MOD_* bit of a modifier key (scancodes 224..231), else 0.
uint8_t NimbraKey_Modifier(int32_t scancode);

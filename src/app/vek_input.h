// The classic input bridge. The game was written against a DOS machine: it reads keys
// as BIOS key codes from a queue, asks for the BIOS shift flags, reads a mouse in
// framebuffer pixels with three buttons and a joystick with axes and a button word.
// This module builds that picture from the platform's per-frame input snapshot, the
// keyboard mapping (flight) and the controller mapping, and keeps the host pointer
// and the game's cursor consistent: pointer capture for mouse flight and the capture
// screens, the pointer-release shortcut, warps when the game moves its cursor.
//
// Per display frame the frame loop calls, in this order: VekInput_SetClassicLayout
// when the layout changed, VekInput_UpdateCapture, VekInput_UpdateKeyboard, then
// (unless the settings window is open) VekInput_BeginFrame and the game tick, and
// VekInput_SyncSystemCursor at the end of the frame. The classic library's key, mouse
// and joystick host slots and the game's flight input read the results. Main thread
// only.
#pragma once

#include "game/vek_game_shell.h"

#include <cstdint>

struct NimbraInputSnapshot;
struct VekSnapshot;

enum : int32_t {
    VEK_INPUT_KEY_QUEUE_ENTRIES = 64, // a ring: it holds at most 63 keys
};

// BIOS shift flags of VekInput_ModifierKeys.
enum : int32_t {
    VEK_BIOS_SHIFT = 3, // both shift bits: either Shift key
    VEK_BIOS_CTRL = 4,
    VEK_BIOS_ALT = 8,
};

// Classic mouse button bits.
enum : int16_t {
    VEK_MOUSE_BUTTON_LEFT = 1,
    VEK_MOUSE_BUTTON_RIGHT = 2,
    VEK_MOUSE_BUTTON_MIDDLE = 4,
};

// The game's axis mapping: yaw, pitch, roll and throttle in that order.
enum : int32_t {
    VEK_INPUT_AXIS_YAW = 0,
    VEK_INPUT_AXIS_PITCH = 1,
    VEK_INPUT_AXIS_ROLL = 2,
    VEK_INPUT_AXIS_THROTTLE = 3,
    VEK_INPUT_AXIS_COUNT = 4,
    VEK_INPUT_AXIS_NONE = -1, // a negative source reads nothing
};

struct VekInputAxisEntry {
    int8_t source;   // element of the joystick's axis array; negative: none
    uint8_t invert;
    float dead_zone; // 0..1 of full deflection
};

struct VekInputMapping {
    VekInputAxisEntry axes[VEK_INPUT_AXIS_COUNT];
};

// A rectangle in the window's logical coordinates.
struct VekInputRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// --- Key queue ------------------------------------------------------------------------
// Entries are BIOS key codes: a character or control code, or for an extended key the
// pair 0, scan code. A full queue drops the newest key.

// Appends one entry unless the queue is full.
void VekInput_EnqueueKey(int16_t code);
// A code below 256 is appended as it is; a larger one is an extended key with its
// scan code in the high byte: 0 and the scan code, only when two entries are free.
void VekInput_EnqueueDosKey(uint16_t code);
// True while the queue holds an entry.
bool VekInput_KeyPending(void);
// Takes the oldest entry; 0 when the queue is empty.
int16_t VekInput_ReadKey(void);
// VekGameShell_ClearKeys, VekGameShell_KeyPending and VekGameShell_ReadKey are the
// game's calls (game/vek_game_shell.h) to the slots this module fills (the last two with
// the functions above), with VekInput_ResetThrottle (below).
void VekInput_FillGameShell(VekGameShell* shell);
// The number of queued entries.
int32_t VekInput_KeyCount(void);

// --- Keyboard ---------------------------------------------------------------------------
// BIOS shift flags from the held keys of the last input snapshot: VEK_BIOS_SHIFT for
// either Shift, plus VEK_BIOS_CTRL and VEK_BIOS_ALT; 0 without a snapshot.
int32_t VekInput_ModifierKeys(void);
// Withholds a key's presses from the game and from the settings window until it is
// released (hotkeys that consumed the key). Scancodes outside 0..511 are ignored.
void VekInput_SuppressKey(int32_t scancode);
// What the settings window reads of a frame's snapshot: the snapshot itself, or while
// a key is withheld a copy without it (no press, hold, release or event of it), so
// that the Return of Alt+Return, say, does not also press the window's focused row.
// A withheld key is the window's again once a snapshot shows it released. The copy
// lives until the next call.
const NimbraInputSnapshot* VekInput_WindowSnapshot(const NimbraInputSnapshot* snapshot);
// No keyboard input reaches the game: empties the queue and suspends the keyboard
// mapping (the settings window opens).
void VekInput_BlockKeyboard(void);
// Decides the keyboard mode for this frame: flight mode (the bindings) while the
// current game snapshot shows a flight that is not a replay being viewed, on the
// cockpit or an in-flight room; classic mode otherwise. The keyboard is blocked when
// `block` is set, without a snapshot or without keyboard focus. Keeps the input
// snapshot for the rest of the bridge.
void VekInput_UpdateKeyboard(const NimbraInputSnapshot* snapshot, bool block);
bool VekInput_KeyboardGameplay(void);
bool VekInput_KeyboardBlocked(void);
// The frame's input for the game: mouse presses latched, mouse flight collected
// while captured, the controller and keyboard mappings run, keys dispatched through
// the bindings (flight mode) or translated into BIOS codes (classic mode: table keys
// in scancode order, then the typed text), suppressions of released keys lifted and
// the cursor tracked.
void VekInput_BeginFrame(uint64_t elapsed_us);

// --- Joystick ---------------------------------------------------------------------------
// 1 when a controller resolved an analog device this frame or the keyboard bindings
// hold button actions, else 0.
int32_t VekInput_JoystickPresent(void);
// Joystick 0: yaw, pitch and roll (-127..127) in elements 0..2 of `count` axes, the
// rest 0, and the emulated button word. Any other joystick reads as zeros. Any output
// may be null.
void VekInput_ReadJoystick(int32_t joystick, int16_t* axes, int32_t count, int16_t* buttons);
void VekInput_JoystickShutdown(void);
// Installs the game's axis mapping; null restores the default (yaw from element 2,
// pitch from 3, roll from 0, no throttle, no inversion, no dead zones).
void VekInput_SetMapping(const VekInputMapping* mapping);
const VekInputMapping* VekInput_Mapping(void);
// The value of the entry's source element, negated when it inverts, 0 when its
// magnitude is within the dead zone (in counts of 127, rounded); 0 for absent values,
// an absent entry or a source that is negative or not below count.
int32_t VekInput_MapAxis(const int16_t* values, int32_t count, const VekInputAxisEntry* entry);
// The total dead zone in percent the player feels: the entry's dead zone plus the
// classic joystick code's own 12 counts, at most 100.
float VekInput_AxisDeadzonePercent(float dead_zone);
// The dead zone that gives a total of `percent` (clamped to 0..100); 0 when the
// classic 12 counts already cover it.
float VekInput_AxisDeadzoneFromPercent(float percent);

// The throttle baseline becomes invalid: the game keeps its own throttle until the
// physical throttle moves past the threshold again (also the game's reset_throttle slot).
void VekInput_ResetThrottle(void);
// VekGameShell_ReadThrottleCommand (a game call, game/vek_game_shell.h, to the slot this
// module fills): a new absolute throttle command (0..65535) from the controller
// mapping's throttle, else -1: the first reading of a throttle, a change of 65 or less
// and no change give -1; reaching either end always counts. With `enabled` false the
// baseline is forgotten.
// The same decision for one given sample (ReadThrottleCommand passes the controller
// mapping's): `present` false stands for no throttle this frame.
int32_t VekInput_ApplyThrottleSample(bool enabled, bool present, uint16_t position, uint32_t generation);

// --- Mouse ------------------------------------------------------------------------------
// Buttons (classic bits) and the cursor in framebuffer pixels. The buttons are the held
// ones plus presses the game has not seen yet (a click shorter than a frame is
// reported once); 0 while clicks are eaten or mouse buttons are blocked in cockpit
// flight. Any output may be null.
void VekInput_GetMousePosition(int16_t* buttons, int16_t* x, int16_t* y);
// Movement since the last call: from mouse flight while captured, else from the
// pointer's distance to the game's cursor. Any output may be null.
void VekInput_GetMouseMovement(int16_t* dx, int16_t* dy);
// The game moves its cursor: stored (clamped to the framebuffer) and, while not
// captured, the host pointer is warped to the centre of that framebuffer pixel.
void VekInput_SetMousePosition(int16_t x, int16_t y);
// Whether the game shows its cursor.
void VekInput_ShowCursor(bool visible);
// VekGameShell_ReadMouseStick (a game call to the slot this module fills): the mouse-flight
// virtual stick while captured, else false. Outputs may be null. Likewise
// VekGameShell_MapFlightAxis maps a flight axis through the mapping installed here
// (VekInput_MapAxis with that axis's entry).

// --- Cursor, layout and capture -----------------------------------------------------------
// The logical window size and the classic picture's area in it; ignored when any width
// or height is not positive.
void VekInput_SetClassicLayout(const VekInputRect* logical, const VekInputRect* classic);
// The classic framebuffer size; ignored for non-positive sizes or no change. The cursor
// is rescaled to the new size and mouse flight's fraction carry dropped.
void VekInput_SetFramebufferSize(int32_t width, int32_t height);
// Once per frame before the tick: decides pointer capture (relative mode on the
// cockpit with mouse flight, the map room and the replay viewer while the game hides
// its cursor), the Ctrl+Alt+M release and the click that ends it (eaten), and whether
// mouse flight is active. `current` is the current game snapshot or null. Reads the
// input snapshot last given to VekInput_UpdateKeyboard.
void VekInput_UpdateCapture(const VekSnapshot* current, bool settings_open);
// Shows the host pointer while forced (settings window) or manually released, hides
// it otherwise; only a change is applied, and a failure is retried next time.
void VekInput_SyncSystemCursor(bool force_visible);
// The remaster presentation's cursor each display frame: the game's cursor is adopted
// (and the host pointer warped to it) only after three frames without pointer motion.
void VekInput_UpdateCursor(bool pillarbox, int32_t engine_x, int32_t engine_y);
// The cursor in framebuffer pixels, unrounded. Outputs may be null.
void VekInput_CursorFramebufferPosition(float* x, float* y);
bool VekInput_CaptureActive(void);
bool VekInput_PointerReleased(void);       // released with the pointer-release shortcut
bool VekInput_AbsoluteCursorActive(void);  // the host pointer drives the game's cursor

// A seam for tests: the host pointer calls; each reports success. Null restores
// the platform's (Nimbra_SetRelativeMouseMode, Nimbra_WarpMouseLogical,
// Nimbra_SetHostCursorVisible).
struct VekInputPointerOps {
    void* user;
    // Captures the pointer for relative motion (on) or lets it go.
    bool (*set_relative_mode)(void* user, bool on);
    // Moves the host pointer to a point of the logical picture.
    bool (*warp_logical)(void* user, int32_t x, int32_t y);
    // Shows or hides the host's cursor over the window.
    bool (*set_cursor_visible)(void* user, bool visible);
};
void VekInput_SetPointerOps(const VekInputPointerOps* ops);

// Every state of the bridge back to its start values; no platform call is made and
// the keyboard mapping, mouse flight and pointer calls are left alone (start-up and
// tests).
void VekInput_Reset(void);

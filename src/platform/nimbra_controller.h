// Game controllers: up to four devices open at once, each in one slot of the input
// snapshot. A device SDL knows as a gamepad is read through the standard gamepad
// layout and as a raw joystick; any other device (flight stick, throttle) as a raw
// joystick only. Main thread only. Messages go to category "nimbra.input".
#pragma once

#include <cstdint>

enum {
    NIMBRA_CONTROLLER_SLOTS = 4,
    NIMBRA_CONTROLLER_NAME_MAX = 128,
    NIMBRA_CONTROLLER_PATH_MAX = 256,
    NIMBRA_CONTROLLER_GUID_MAX = 33,
    NIMBRA_CONTROLLER_MAX_AXES = 16,
    NIMBRA_CONTROLLER_MAX_BUTTONS = 64,
    NIMBRA_CONTROLLER_MAX_HATS = 4,
    NIMBRA_GAMEPAD_AXIS_COUNT = 6,
    NIMBRA_GAMEPAD_BUTTON_COUNT = 26,
};

enum NimbraControllerKind : int32_t {
    NIMBRA_CONTROLLER_EMPTY = 0,
    NIMBRA_CONTROLLER_JOYSTICK = 1,
    NIMBRA_CONTROLLER_GAMEPAD = 2,
};

// Gamepad buttons of the standard layout (bit n of the gamepad button fields).
enum : int32_t {
    NIMBRA_GAMEPAD_SOUTH = 0,
    NIMBRA_GAMEPAD_EAST = 1,
    NIMBRA_GAMEPAD_WEST = 2,
    NIMBRA_GAMEPAD_NORTH = 3,
    NIMBRA_GAMEPAD_BACK = 4,
    NIMBRA_GAMEPAD_GUIDE = 5,
    NIMBRA_GAMEPAD_START = 6,
    NIMBRA_GAMEPAD_LEFT_STICK = 7,
    NIMBRA_GAMEPAD_RIGHT_STICK = 8,
    NIMBRA_GAMEPAD_LEFT_SHOULDER = 9,
    NIMBRA_GAMEPAD_RIGHT_SHOULDER = 10,
    NIMBRA_GAMEPAD_DPAD_UP = 11,
    NIMBRA_GAMEPAD_DPAD_DOWN = 12,
    NIMBRA_GAMEPAD_DPAD_LEFT = 13,
    NIMBRA_GAMEPAD_DPAD_RIGHT = 14,
};

// Hat bits.
enum { NIMBRA_HAT_UP = 1, NIMBRA_HAT_RIGHT = 2, NIMBRA_HAT_DOWN = 4, NIMBRA_HAT_LEFT = 8 };

// One controller slot as the frame sees it. For a raw joystick the gamepad fields
// are zero; a free slot is all zero.
struct NimbraControllerSlot {
    int32_t connected;
    int32_t kind; // NimbraControllerKind
    int32_t rumble;
    uint32_t device_id; // SDL joystick instance id
    char name[NIMBRA_CONTROLLER_NAME_MAX];
    char path[NIMBRA_CONTROLLER_PATH_MAX];
    char guid[NIMBRA_CONTROLLER_GUID_MAX];
    uint8_t axis_count;   // cut to NIMBRA_CONTROLLER_MAX_AXES
    uint8_t button_count; // cut to NIMBRA_CONTROLLER_MAX_BUTTONS
    uint8_t hat_count;    // cut to NIMBRA_CONTROLLER_MAX_HATS
    uint8_t truncated;    // the device has more controls than the slot shows
    int16_t axes[NIMBRA_CONTROLLER_MAX_AXES];
    uint64_t buttons_held; // bit n = button n
    uint64_t buttons_pressed;
    uint64_t buttons_released;
    uint8_t hats[NIMBRA_CONTROLLER_MAX_HATS]; // NIMBRA_HAT_* bits
    // Gamepad layout: left x, left y, right x, right y, left trigger, right trigger.
    int16_t gamepad_axes[NIMBRA_GAMEPAD_AXIS_COUNT];
    uint32_t gamepad_axes_available;    // bit n = gamepad axis n exists
    uint32_t gamepad_buttons_available; // bit n = gamepad button n exists
    uint32_t gamepad_buttons_held;
    uint32_t gamepad_buttons_pressed;
    uint32_t gamepad_buttons_released;
};

// A digital input read from a controller: a button, one direction of an axis, or one
// direction of a hat.
enum NimbraDigitalSourceKind : int32_t {
    NIMBRA_SOURCE_BUTTON = 1,
    NIMBRA_SOURCE_AXIS_POSITIVE = 2,
    NIMBRA_SOURCE_AXIS_NEGATIVE = 3,
    NIMBRA_SOURCE_HAT = 4,
};
struct NimbraDigitalSource {
    int32_t kind; // NimbraDigitalSourceKind
    uint8_t index;
    uint8_t hat_direction; // one NIMBRA_HAT_* bit
    float threshold;       // axis kinds: in (0, 1]
};

// Which connected slot a configuration means.
struct NimbraControllerSelector {
    char guid[NIMBRA_CONTROLLER_GUID_MAX];  // empty matches any
    char path[NIMBRA_CONTROLLER_PATH_MAX];  // empty matches any
    int32_t ordinal;                        // which of the matching slots, from 0
};

struct NimbraInputSnapshot;
union SDL_Event;

// Opens every joystick SDL lists, in list order. Start-up only, after SDL's game
// controller subsystem is up.
void Nimbra_ControllersInit(void);
// Closes every occupied slot as on removal.
void Nimbra_ControllersShutdown(void);
// Joystick added opens the device, joystick removed closes its slot. True when the
// event was one of the controller device events (the game controller duplicates of
// added and removed are consumed without effect).
bool Nimbra_HandleControllerEvent(const SDL_Event* event);
// Reads every occupied slot into the snapshot and clears the records of free slots.
// Once per frame, after the events.
void Nimbra_UpdateControllers(NimbraInputSnapshot* snapshot);

// Gamepad axis 0..5 with its availability bit, or raw axis below 16 and below the
// axis count. False for a null or empty record or a negative axis.
bool Nimbra_ControllerAxisAvailable(const NimbraControllerSlot* slot, int32_t axis);
// The axis value under the same conditions, else 0.
int16_t Nimbra_ControllerAxisValue(const NimbraControllerSlot* slot, int32_t axis);
// Whether the source is down this frame. `was_down` is its state last frame: a held
// axis source stays down until it falls 0.1 below its threshold.
bool Nimbra_ControllerDigitalSourceDown(const NimbraControllerSlot* slot, const NimbraDigitalSource* source,
                                        bool was_down);
// The connected slot the selector means, or null.
NimbraControllerSlot* Nimbra_SelectController(NimbraInputSnapshot* snapshot,
                                              const NimbraControllerSelector* selector);

// "leftx" .. "righttrigger"; null outside 0..5.
const char* Nimbra_GamepadAxisName(int32_t axis);
// "south" .. "misc6"; null outside 0..25.
const char* Nimbra_GamepadButtonName(int32_t button);
// The number of a name (compared as Nimbra_GamepadNamesEqual); 6 when none matches.
int32_t Nimbra_GamepadAxisFromName(const char* name);
// The number of a name; 26 when none matches.
int32_t Nimbra_GamepadButtonFromName(const char* name);
// Equal after folding ASCII upper case to lower case and skipping ' ', '-' and '_'.
// Null gives false.
bool Nimbra_GamepadNamesEqual(const char* a, const char* b);

// The rumble capability of the slot holding the device; false when none does.
bool Nimbra_ControllerHasRumble(uint32_t device_id);
// Rumbles the device for `duration_ms`; both intensities 0 or a zero duration stop
// it. True when the device took the request.
bool Nimbra_RumbleController(uint32_t device_id, uint16_t low_frequency, uint16_t high_frequency,
                             uint32_t duration_ms);

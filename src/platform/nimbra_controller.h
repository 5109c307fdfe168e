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

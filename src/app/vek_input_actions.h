// The player's flight controls: a fixed list of 81 input actions. Keyboard and
// controller bindings name an action; a press of a bound key or control dispatches it,
// which puts the game's own classic key code into the classic key queue or holds a bit
// of the emulated joystick's button word. The table is constant; the hold counts and
// the button word are changed only by dispatch. Main thread only.
#pragma once

#include <cstdint>

// Action numbers. 0 is the empty action; 1..81 are the actions.
enum VekInputAction : int32_t {
    VEK_ACTION_NONE = 0,
    VEK_ACTION_FIRE_WEAPON = 1,
    VEK_ACTION_TARGET_ROLL_THROTTLE_MODIFIER = 2,
    VEK_ACTION_TARGET_NEXT = 3,
    VEK_ACTION_TARGET_PREV = 4,
    VEK_ACTION_TARGET_NEAREST_FIGHTER_OR_MINE = 5,
    VEK_ACTION_TARGET_MY_ATTACKER = 6,
    VEK_ACTION_TARGET_ATTACKER_CHAIN = 7,
    VEK_ACTION_TARGET_NEWEST_CRAFT = 8,
    VEK_ACTION_TARGET_CLEAR = 9,
    VEK_ACTION_AUTO_TARGET = 10,
    VEK_ACTION_CYCLE_WARHEAD_VIEW = 11,
    VEK_ACTION_THROTTLE_UP = 12,
    VEK_ACTION_THROTTLE_DOWN = 13,
    VEK_ACTION_THROTTLE_FULL = 14,
    VEK_ACTION_MATCH_SPEED = 15,
    VEK_ACTION_CYCLE_WEAPON_GROUP = 16,
    VEK_ACTION_CYCLE_WEAPON_FIRING_MODE = 17,
    VEK_ACTION_TOGGLE_BEAM = 18,
    VEK_ACTION_XFER_CANNON_TO_SHIELDS = 19,
    VEK_ACTION_XFER_SHIELDS_TO_CANNON = 20,
    VEK_ACTION_CYCLE_SHIELD_MODE = 21,
    VEK_ACTION_VIEW_RETURN_TO_COCKPIT = 22,
    VEK_ACTION_VIEW_TOGGLE_HIGH_ANGLE = 23,
    VEK_ACTION_VIEW_TOGGLE_EXTERNAL_CAMERA = 24,
    VEK_ACTION_VIEW_TOGGLE_EXTERNAL_CAMERA_CONTROL = 25,
    VEK_ACTION_VIEW_TOGGLE_COCKPIT = 26,
    VEK_ACTION_INFO_GOALS = 27,
    VEK_ACTION_INFO_MAP = 28,
    VEK_ACTION_INFO_MESSAGES = 29,
    VEK_ACTION_INFO_DAMAGE = 30,
    VEK_ACTION_INFO_HELP = 31,
    VEK_ACTION_HYPERSPACE = 32,
    VEK_ACTION_EJECT = 33,
    VEK_ACTION_RECORDER_TOGGLE = 34,
    VEK_ACTION_PAUSE = 35,
    VEK_ACTION_ESCAPE = 36,
    VEK_ACTION_CONFIRM = 37,
    VEK_ACTION_END_MISSION = 38,
    VEK_ACTION_CYCLE_TIME_ACCELERATION = 39,
    VEK_ACTION_THROTTLE_ZERO = 40,
    VEK_ACTION_THROTTLE_ONE_THIRD = 41,
    VEK_ACTION_THROTTLE_TWO_THIRDS = 42,
    VEK_ACTION_TOGGLE_ZARN = 43,
    VEK_ACTION_CYCLE_BEAM_RECHARGE_RATE = 44,
    VEK_ACTION_CYCLE_CANNON_RECHARGE_RATE = 45,
    VEK_ACTION_CYCLE_SHIELD_RECHARGE_RATE = 46,
    VEK_ACTION_TOGGLE_COMPONENT_TRACKING = 47,
    VEK_ACTION_TARGET_COMPONENT_NEXT = 48,
    VEK_ACTION_TARGET_COMPONENT_PREV = 49,
    VEK_ACTION_TARGET_PRESET_STORE_1 = 50,
    VEK_ACTION_TARGET_PRESET_STORE_2 = 51,
    VEK_ACTION_TARGET_PRESET_STORE_3 = 52,
    VEK_ACTION_TARGET_PRESET_RECALL_1 = 53,
    VEK_ACTION_TARGET_PRESET_RECALL_2 = 54,
    VEK_ACTION_TARGET_PRESET_RECALL_3 = 55,
    VEK_ACTION_TOGGLE_THREAT_DISPLAY = 56,
    VEK_ACTION_ROLL_LEFT_INFO_PREVIOUS = 57,
    VEK_ACTION_ROLL_RIGHT_INFO_NEXT = 58,
    VEK_ACTION_INFO_WINGMAN_COMMANDS = 59,
    VEK_ACTION_RECORDER_VIEW = 60,
    VEK_ACTION_COMM_ASSIGN_TARGET = 61,
    VEK_ACTION_COMM_REQUEST_RESUPPLY = 62,
    VEK_ACTION_COMM_COVER_ME = 63,
    VEK_ACTION_COMM_EVADE = 64,
    VEK_ACTION_COMM_CONTINUE_MISSION = 65,
    VEK_ACTION_COMM_HEAD_HOME = 66,
    VEK_ACTION_COMM_IGNORE_TARGET = 67,
    VEK_ACTION_COMM_REPORT_ORDERS = 68,
    VEK_ACTION_COMM_REINFORCEMENTS = 69,
    VEK_ACTION_COMM_STOP_AND_WAIT = 70,
    VEK_ACTION_VIEW_LEFT_SHOULDER = 71,
    VEK_ACTION_VIEW_REAR = 72,
    VEK_ACTION_VIEW_RIGHT_SHOULDER = 73,
    VEK_ACTION_VIEW_LEFT_WING = 74,
    VEK_ACTION_VIEW_STRAIGHT_UP = 75,
    VEK_ACTION_VIEW_RIGHT_WING = 76,
    VEK_ACTION_VIEW_LEFT_FORWARD = 77,
    VEK_ACTION_VIEW_FORWARD = 78,
    VEK_ACTION_VIEW_RIGHT_FORWARD = 79,
    VEK_ACTION_INFO_PREVIOUS_ITEM = 80,
    VEK_ACTION_INFO_NEXT_ITEM = 81,
};

enum : int32_t {
    VEK_INPUT_ACTION_LAST = 81, // the highest action number
    VEK_INPUT_ACTION_ROWS = 82, // table rows, the empty action included
};

// How a press is dispatched.
enum : int32_t {
    VEK_ACTION_KIND_NONE = 0,
    VEK_ACTION_KIND_BUTTON = 1,       // holds a joystick button bit (code: the bit number)
    VEK_ACTION_KIND_KEY = 2,          // queues a classic key code
    VEK_ACTION_KIND_EXTENDED_KEY = 3, // queues 0 and an extended scan code
};

// Groups of the settings pages.
enum : int32_t {
    VEK_ACTION_CATEGORY_WEAPONS = 0,
    VEK_ACTION_CATEGORY_TARGETING = 1,
    VEK_ACTION_CATEGORY_THROTTLE = 2,
    VEK_ACTION_CATEGORY_VIEW = 3,
    VEK_ACTION_CATEGORY_INFORMATION = 4,
    VEK_ACTION_CATEGORY_SYSTEM = 5,
    VEK_ACTION_CATEGORY_COMMUNICATIONS = 6,
};

struct VekInputActionDef {
    const char* name;  // the identifier in configuration files
    const char* label; // the text of the settings pages
    int32_t category;
    int32_t kind;
    uint16_t code; // bit number (low 4 bits used), classic key code or extended scan code
};

// Indexed by action number; row 0 is the empty action ("none", "None", System).
extern const VekInputActionDef g_action_defs[VEK_INPUT_ACTION_ROWS];

// The action whose name equals `name` exactly (case-sensitive); 0 for none, no match
// or "none".
int32_t VekInputActions_FromName(const char* name);
// The name of 1..81, else "<none>".
const char* VekInputActions_ToName(int32_t action);
// The label of 1..81, else "None".
const char* VekInputActions_DisplayName(int32_t action);
// The category of 1..81, else System.
int32_t VekInputActions_Category(int32_t action);
// The category's name; any value outside 0..6 gives "System".
const char* VekInputActions_CategoryName(int32_t category);
// The button mask of a joystick-button action; 0 for every other action and number.
uint16_t VekInputActions_ButtonBit(int32_t action);

// Dispatches a press or release from the keyboard; `repeat` marks the operating
// system's auto-repeat of a held key: it queues a key action's code again, while a
// repeated pause or button action does nothing. Numbers outside 1..81 do nothing.
void VekInputActions_DispatchKeyboard(int32_t action, bool pressed, bool repeat);
// Dispatches a press or release from a controller control.
void VekInputActions_DispatchController(int32_t action, bool pressed);

// The bit set of button actions held by any source (keyboard and controllers alike;
// a bit clears when the last source holding it lets go).
uint16_t VekInputActions_VirtualButtons(void);
// How many sources hold an action; 0 outside 1..81.
uint16_t VekInputActions_HoldCount(int32_t action);
// Clears every hold count and the button word (start-up and tests). Owners of held
// sources release them by dispatch instead.
void VekInputActions_Reset(void);

/*
 * Turns abstract game actions into what the classic game reads: BIOS key codes put in the key
 * queue, or bits held in an emulated button word. A single table, indexed by action number, gives
 * each action its stored name, label, category, kind and code, and the lookups and both
 * dispatchers read it. Keyboard and controller events meet in one dispatch routine, so they share
 * the hold counts and the button word. A button action lasts from press to release, while a key
 * action matters only at the press. Row 0 stands for no action and is rejected by the range check.
 */
#include "app/vek_input_actions.h"

#include "app/vek_input.h"

#include <cstring>

namespace {

// Short names for the table rows.
enum : int32_t {
    WEAPONS = VEK_ACTION_CATEGORY_WEAPONS,
    TARGETING = VEK_ACTION_CATEGORY_TARGETING,
    THROTTLE = VEK_ACTION_CATEGORY_THROTTLE,
    VIEW = VEK_ACTION_CATEGORY_VIEW,
    INFO = VEK_ACTION_CATEGORY_INFORMATION,
    SYSTEM = VEK_ACTION_CATEGORY_SYSTEM,
    COMMS = VEK_ACTION_CATEGORY_COMMUNICATIONS,
    NO_KIND = VEK_ACTION_KIND_NONE,
    BUTTON = VEK_ACTION_KIND_BUTTON,
    KEY = VEK_ACTION_KIND_KEY,
    EXTENDED = VEK_ACTION_KIND_EXTENDED_KEY,
};

} // namespace

// Key codes are the game's own: characters for plain keys, BIOS scan codes for
// extended keys.
const VekInputActionDef g_action_defs[VEK_INPUT_ACTION_ROWS] = {
    {"none", "None", SYSTEM, NO_KIND, 0},
    {"fire_weapon", "Fire Weapon / Warhead", WEAPONS, BUTTON, 0},
    {"target_roll_throttle_modifier", "Target / Roll-Throttle Modifier", TARGETING, BUTTON, 1},
    {"target_next", "Next Target", TARGETING, KEY, 't'},
    {"target_prev", "Previous Target", TARGETING, KEY, 'y'},
    {"target_nearest_fighter_or_mine", "Nearest Enemy Fighter / Mine", TARGETING, KEY, 'r'},
    {"target_my_attacker", "My Attacker", TARGETING, KEY, 'e'},
    {"target_attacker_chain", "Target's Attacker", TARGETING, KEY, 'a'},
    {"target_newest_craft", "Newest Craft", TARGETING, KEY, 'u'},
    {"target_clear", "Clear Target", TARGETING, KEY, 'o'},
    {"auto_target", "Target Under Crosshair", TARGETING, EXTENDED, 0x78},
    {"cycle_warhead_view", "Cycle Warhead View", VIEW, EXTENDED, 0x3C},
    {"throttle_up", "Increase Throttle", THROTTLE, KEY, '='},
    {"throttle_down", "Decrease Throttle", THROTTLE, KEY, '-'},
    {"throttle_full", "Full Throttle", THROTTLE, KEY, 8},
    {"match_speed", "Match Target Speed", THROTTLE, KEY, 13},
    {"cycle_weapon_group", "Cycle Weapon Group", WEAPONS, KEY, 'w'},
    {"cycle_weapon_firing_mode", "Cycle Weapon Firing Mode", WEAPONS, KEY, 'x'},
    {"toggle_beam", "Toggle Beam Weapon", WEAPONS, KEY, 'b'},
    {"xfer_cannon_to_shields", "Cannon Energy to Shields", WEAPONS, KEY, '\''},
    {"xfer_shields_to_cannon", "Shield Energy to Cannons", WEAPONS, KEY, ';'},
    {"cycle_shield_mode", "Cycle Shield Direction", WEAPONS, KEY, 's'},
    {"view_return_to_cockpit", "Return to Cockpit", VIEW, EXTENDED, 0x3B},
    {"view_toggle_high_angle", "Toggle High-Angle View", VIEW, KEY, '0'},
    {"view_toggle_external_camera", "Toggle External Camera", VIEW, KEY, '/'},
    {"view_toggle_external_camera_control", "Toggle External Camera Control", VIEW, KEY, '*'},
    {"view_toggle_cockpit", "Toggle Cockpit", VIEW, KEY, '.'},
    {"info_goals", "Mission Goals", INFO, KEY, 'g'},
    {"info_map", "Map", INFO, KEY, 'm'},
    {"info_messages", "Messages", INFO, KEY, 'l'},
    {"info_damage", "Damage Report", INFO, KEY, 'd'},
    {"info_help", "Help", INFO, KEY, 'k'},
    {"hyperspace", "Engage Hyperspace", SYSTEM, KEY, 'h'},
    {"eject", "Eject", SYSTEM, EXTENDED, 0x12},
    {"recorder_toggle", "Toggle Flight Recorder", SYSTEM, KEY, 'c'},
    {"pause", "Pause", SYSTEM, KEY, 'p'},
    {"escape", "Options / Back", SYSTEM, KEY, 27},
    {"confirm", "Confirm Order / Skip", SYSTEM, KEY, ' '},
    {"end_mission", "End Mission", SYSTEM, KEY, 'q'},
    {"cycle_time_acceleration", "Cycle Time Acceleration", SYSTEM, EXTENDED, 0x14},
    {"throttle_zero", "Zero Throttle", THROTTLE, KEY, '\\'},
    {"throttle_one_third", "One-Third Throttle", THROTTLE, KEY, '['},
    {"throttle_two_thirds", "Two-Thirds Throttle", THROTTLE, KEY, ']'},
    {"toggle_zarn", "Toggle ZARN / Overdrive", THROTTLE, KEY, 'n'},
    {"cycle_beam_recharge_rate", "Cycle Beam Recharge Rate", WEAPONS, EXTENDED, 0x42},
    {"cycle_cannon_recharge_rate", "Cycle Laser / Cannon Recharge Rate", WEAPONS, EXTENDED, 0x43},
    {"cycle_shield_recharge_rate", "Cycle Shield Recharge Rate", WEAPONS, EXTENDED, 0x44},
    {"toggle_component_tracking", "Toggle Component Tracking", TARGETING, KEY, 'i'},
    {"target_component_next", "Next Target Component", TARGETING, KEY, ','},
    {"target_component_prev", "Previous Target Component", TARGETING, KEY, '<'},
    {"target_preset_store_1", "Store Target Preset 1", TARGETING, EXTENDED, 0x58},
    {"target_preset_store_2", "Store Target Preset 2", TARGETING, EXTENDED, 0x59},
    {"target_preset_store_3", "Store Target Preset 3", TARGETING, EXTENDED, 0x5A},
    {"target_preset_recall_1", "Recall Target Preset 1", TARGETING, EXTENDED, 0x3F},
    {"target_preset_recall_2", "Recall Target Preset 2", TARGETING, EXTENDED, 0x40},
    {"target_preset_recall_3", "Recall Target Preset 3", TARGETING, EXTENDED, 0x41},
    {"toggle_threat_display", "Toggle Threat Display", TARGETING, KEY, 'z'},
    {"roll_left_info_previous", "Roll Left / Previous Info", VIEW, EXTENDED, 0x4B},
    {"roll_right_info_next", "Roll Right / Next Info", VIEW, EXTENDED, 0x4D},
    {"info_wingman_commands", "Wingman Commands", INFO, KEY, 'Z'},
    {"recorder_view", "View Current Recording", INFO, KEY, 'v'},
    {"comm_assign_target", "Assign Target to Wingman", COMMS, KEY, 'A'},
    {"comm_request_resupply", "Request Resupply", COMMS, KEY, 'B'},
    {"comm_cover_me", "Order Wingman to Cover Me", COMMS, KEY, 'C'},
    {"comm_evade", "Order Target to Evade", COMMS, KEY, 'E'},
    {"comm_continue_mission", "Continue Mission", COMMS, KEY, 'G'},
    {"comm_head_home", "Order Target to Head Home", COMMS, KEY, 'H'},
    {"comm_ignore_target", "Ignore Current Target", COMMS, KEY, 'I'},
    {"comm_report_orders", "Report Current Orders", COMMS, KEY, 'R'},
    {"comm_reinforcements", "Request Reinforcements", COMMS, KEY, 'S'},
    {"comm_stop_and_wait", "Stop and Wait", COMMS, KEY, 'W'},
    {"view_left_shoulder", "Left Shoulder View", VIEW, KEY, '1'},
    {"view_rear", "Rear View", VIEW, KEY, '2'},
    {"view_right_shoulder", "Right Shoulder View", VIEW, KEY, '3'},
    {"view_left_wing", "Left Wing View", VIEW, KEY, '4'},
    {"view_straight_up", "Straight Up View", VIEW, KEY, '5'},
    {"view_right_wing", "Right Wing View", VIEW, KEY, '6'},
    {"view_left_forward", "Left Forward View", VIEW, KEY, '7'},
    {"view_forward", "Forward View", VIEW, KEY, '8'},
    {"view_right_forward", "Right Forward View", VIEW, KEY, '9'},
    {"info_previous_item", "Previous Item / Scroll Up", INFO, EXTENDED, 0x48},
    {"info_next_item", "Next Item / Scroll Down", INFO, EXTENDED, 0x50},
};

namespace {

// Indexed directly by category value, so the order has to follow the category enumerators, with
// communications as the highest.
const char* const kCategoryNames[] = {
    "Weapons", "Targeting", "Throttle", "View", "Information", "System", "Communications",
};

// The pause action is never repeated: a held key would toggle it on and off.
constexpr int32_t kPauseAction = VEK_ACTION_PAUSE;

// Bit n is set while the button action with code n has a hold count above zero; dispatch changes
// both together, and a reset clears both.
uint16_t s_virtual_buttons;
// Presses not yet released, per action and not per device: fire held on a key and on a controller
// button counts 2, and the bit stays set until both are let go. Key actions leave their entry at
// 0.
uint16_t s_hold_count[VEK_INPUT_ACTION_ROWS];

// Guards the table and the hold counts against bad indexes; 0 fails too, so "no action" needs no
// separate test in the callers.
bool in_range(int32_t action) { return action >= 1 && action <= VEK_INPUT_ACTION_LAST; }

// Does nothing for button actions or for rows without a kind. Character codes are case sensitive:
// 'a' and 'A' belong to different actions.
void queue_code(const VekInputActionDef& def)
{
    if (def.kind == VEK_ACTION_KIND_KEY) {
        VekInput_EnqueueKey((int16_t)def.code);
    } else if (def.kind == VEK_ACTION_KIND_EXTENDED_KEY) {
        // The scan code has to sit in the high byte: 0x3B becomes 0x3B00, which is queued as the
        // pair 0, 0x3B. Unshifted it would be below 256 and arrive as the character ';'. With
        // fewer than two free entries the whole pair is dropped, never half of it.
        VekInput_EnqueueDosKey((uint16_t)(def.code << 8));
    }
}

// Handles one real press or release from either device. Callers must pair them, since each press
// of a button action adds a hold that only a release or a reset takes away.
void dispatch(int32_t action, bool pressed)
{
    if (!in_range(action)) return;
    const VekInputActionDef& def = g_action_defs[action];
    if (def.kind == VEK_ACTION_KIND_BUTTON) {
        // Masking with 15 keeps the shift inside the 16-bit word.
        const uint16_t mask = (uint16_t)(1u << (def.code & 15));
        uint16_t& count = s_hold_count[action];
        if (pressed) {
            // Stops at the maximum, because wrapping to 0 would make the following releases look
            // unmatched and leave the bit set.
            if (count < 0xFFFF) ++count;
            s_virtual_buttons |= mask;
        } else if (count > 0) {
            // Only the last release clears the bit. The count belongs to the action and not to the
            // bit, so this relies on no two button actions sharing a code; otherwise releasing one
            // would drop the other's hold. A release at count 0, such as one arriving after a
            // reset, is ignored.
            if (--count == 0) s_virtual_buttons &= (uint16_t)~mask;
        }
        return;
    }
    // The release of a key action has no effect: the queue carries key codes, not key states.
    if (pressed) queue_code(def);
}

} // namespace

// An exact, case-sensitive search from row 1. Null, an unknown name and "none" all give 0, so a
// caller cannot tell them apart by the result.
int32_t VekInputActions_FromName(const char* name)
{
    if (!name) return 0;
    for (int32_t i = 1; i <= VEK_INPUT_ACTION_LAST; ++i) {
        if (strcmp(g_action_defs[i].name, name) == 0) return i;
    }
    return 0;
}

const char* VekInputActions_ToName(int32_t action)
{
    return in_range(action) ? g_action_defs[action].name : "<none>";
}

const char* VekInputActions_DisplayName(int32_t action)
{
    return in_range(action) ? g_action_defs[action].label : "None";
}

int32_t VekInputActions_Category(int32_t action)
{
    return in_range(action) ? g_action_defs[action].category : VEK_ACTION_CATEGORY_SYSTEM;
}

const char* VekInputActions_CategoryName(int32_t category)
{
    // The unsigned cast turns a negative category into a huge value, so one comparison covers both
    // ends.
    if ((uint32_t)category > (uint32_t)VEK_ACTION_CATEGORY_COMMUNICATIONS) return "System";
    return kCategoryNames[category];
}

// The action's mask in the button word, 0 for anything but a button action: row 1 has code 0 and
// gives 1, row 2 has code 1 and gives 2.
uint16_t VekInputActions_ButtonBit(int32_t action)
{
    if (!in_range(action) || g_action_defs[action].kind != VEK_ACTION_KIND_BUTTON) return 0;
    return (uint16_t)(1u << (g_action_defs[action].code & 15));
}

void VekInputActions_DispatchKeyboard(int32_t action, bool pressed, bool repeat)
{
    if (!in_range(action)) return;
    if (repeat) {
        // Only key actions repeat; a repeat never changes a hold count.
        if (!pressed || action == kPauseAction) return;
        // Counting a repeat as a press would raise the hold count several times for one release,
        // and the button would stay down.
        if (g_action_defs[action].kind == VEK_ACTION_KIND_BUTTON) return;
        // Each repeat queues the code once more, so holding the '=' action keeps adding 61 to the
        // queue.
        queue_code(g_action_defs[action]);
        return;
    }
    dispatch(action, pressed);
}

// There is no repeat flag here, so every call with `pressed` true counts as a new press; pass
// changes of state, not the held state of each frame.
void VekInputActions_DispatchController(int32_t action, bool pressed) { dispatch(action, pressed); }

uint16_t VekInputActions_VirtualButtons(void) { return s_virtual_buttons; }

uint16_t VekInputActions_HoldCount(int32_t action) { return in_range(action) ? s_hold_count[action] : 0; }

// Drops all holds at once without queueing anything. An input still held physically counts again
// only after a new press.
void VekInputActions_Reset(void)
{
    s_virtual_buttons = 0;
    memset(s_hold_count, 0, sizeof(s_hold_count));
}

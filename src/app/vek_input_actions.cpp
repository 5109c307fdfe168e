#include "app/vek_input_actions.h"

#include "app/vek_input.h"

#include <cstring>

const VekInputActionDef g_action_defs[VEK_INPUT_ACTION_ROWS] = {
    {"none", "None", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_NONE, 0},
    {"fire_weapon", "Fire Weapon / Warhead", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_BUTTON, 0},
    {"target_roll_throttle_modifier", "Target / Roll-Throttle Modifier", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_BUTTON, 1},
    {"target_next", "Next Target", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 't'},
    {"target_prev", "Previous Target", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'y'},
    {"target_nearest_fighter_or_mine", "Nearest Enemy Fighter / Mine", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'r'},
    {"target_my_attacker", "My Attacker", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'e'},
    {"target_attacker_chain", "Target's Attacker", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'a'},
    {"target_newest_craft", "Newest Craft", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'u'},
    {"target_clear", "Clear Target", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'o'},
    {"auto_target", "Target Under Crosshair", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_EXTENDED_KEY, 0x78},
    {"cycle_warhead_view", "Cycle Warhead View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_EXTENDED_KEY, 0x3C},
    {"throttle_up", "Increase Throttle", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, '='},
    {"throttle_down", "Decrease Throttle", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, '-'},
    {"throttle_full", "Full Throttle", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, 8},
    {"match_speed", "Match Target Speed", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, 13},
    {"cycle_weapon_group", "Cycle Weapon Group", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_KEY, 'w'},
    {"cycle_weapon_firing_mode", "Cycle Weapon Firing Mode", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_KEY, 'x'},
    {"toggle_beam", "Toggle Beam Weapon", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_KEY, 'b'},
    {"xfer_cannon_to_shields", "Cannon Energy to Shields", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_KEY, '\''},
    {"xfer_shields_to_cannon", "Shield Energy to Cannons", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_KEY, ';'},
    {"cycle_shield_mode", "Cycle Shield Direction", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_KEY, 's'},
    {"view_return_to_cockpit", "Return to Cockpit", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_EXTENDED_KEY, 0x3B},
    {"view_toggle_high_angle", "Toggle High-Angle View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '0'},
    {"view_toggle_external_camera", "Toggle External Camera", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '/'},
    {"view_toggle_external_camera_control", "Toggle External Camera Control", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '*'},
    {"view_toggle_cockpit", "Toggle Cockpit", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '.'},
    {"info_goals", "Mission Goals", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_KEY, 'g'},
    {"info_map", "Map", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_KEY, 'm'},
    {"info_messages", "Messages", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_KEY, 'l'},
    {"info_damage", "Damage Report", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_KEY, 'd'},
    {"info_help", "Help", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_KEY, 'k'},
    {"hyperspace", "Engage Hyperspace", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_KEY, 'h'},
    {"eject", "Eject", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_EXTENDED_KEY, 0x12},
    {"recorder_toggle", "Toggle Flight Recorder", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_KEY, 'c'},
    {"pause", "Pause", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_KEY, 'p'},
    {"escape", "Options / Back", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_KEY, 27},
    {"confirm", "Confirm Order / Skip", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_KEY, ' '},
    {"end_mission", "End Mission", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_KEY, 'q'},
    {"cycle_time_acceleration", "Cycle Time Acceleration", VEK_ACTION_CATEGORY_SYSTEM, VEK_ACTION_KIND_EXTENDED_KEY, 0x14},
    {"throttle_zero", "Zero Throttle", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, '\\'},
    {"throttle_one_third", "One-Third Throttle", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, '['},
    {"throttle_two_thirds", "Two-Thirds Throttle", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, ']'},
    {"toggle_zarn", "Toggle ZARN / Overdrive", VEK_ACTION_CATEGORY_THROTTLE, VEK_ACTION_KIND_KEY, 'n'},
    {"cycle_beam_recharge_rate", "Cycle Beam Recharge Rate", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_EXTENDED_KEY, 0x42},
    {"cycle_cannon_recharge_rate", "Cycle Laser / Cannon Recharge Rate", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_EXTENDED_KEY, 0x43},
    {"cycle_shield_recharge_rate", "Cycle Shield Recharge Rate", VEK_ACTION_CATEGORY_WEAPONS, VEK_ACTION_KIND_EXTENDED_KEY, 0x44},
    {"toggle_component_tracking", "Toggle Component Tracking", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'i'},
    {"target_component_next", "Next Target Component", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, ','},
    {"target_component_prev", "Previous Target Component", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, '<'},
    {"target_preset_store_1", "Store Target Preset 1", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_EXTENDED_KEY, 0x58},
    {"target_preset_store_2", "Store Target Preset 2", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_EXTENDED_KEY, 0x59},
    {"target_preset_store_3", "Store Target Preset 3", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_EXTENDED_KEY, 0x5A},
    {"target_preset_recall_1", "Recall Target Preset 1", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_EXTENDED_KEY, 0x3F},
    {"target_preset_recall_2", "Recall Target Preset 2", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_EXTENDED_KEY, 0x40},
    {"target_preset_recall_3", "Recall Target Preset 3", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_EXTENDED_KEY, 0x41},
    {"toggle_threat_display", "Toggle Threat Display", VEK_ACTION_CATEGORY_TARGETING, VEK_ACTION_KIND_KEY, 'z'},
    {"roll_left_info_previous", "Roll Left / Previous Info", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_EXTENDED_KEY, 0x4B},
    {"roll_right_info_next", "Roll Right / Next Info", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_EXTENDED_KEY, 0x4D},
    {"info_wingman_commands", "Wingman Commands", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_KEY, 'Z'},
    {"recorder_view", "View Current Recording", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_KEY, 'v'},
    {"comm_assign_target", "Assign Target to Wingman", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'A'},
    {"comm_request_resupply", "Request Resupply", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'B'},
    {"comm_cover_me", "Order Wingman to Cover Me", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'C'},
    {"comm_evade", "Order Target to Evade", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'E'},
    {"comm_continue_mission", "Continue Mission", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'G'},
    {"comm_head_home", "Order Target to Head Home", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'H'},
    {"comm_ignore_target", "Ignore Current Target", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'I'},
    {"comm_report_orders", "Report Current Orders", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'R'},
    {"comm_reinforcements", "Request Reinforcements", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'S'},
    {"comm_stop_and_wait", "Stop and Wait", VEK_ACTION_CATEGORY_COMMUNICATIONS, VEK_ACTION_KIND_KEY, 'W'},
    {"view_left_shoulder", "Left Shoulder View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '1'},
    {"view_rear", "Rear View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '2'},
    {"view_right_shoulder", "Right Shoulder View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '3'},
    {"view_left_wing", "Left Wing View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '4'},
    {"view_straight_up", "Straight Up View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '5'},
    {"view_right_wing", "Right Wing View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '6'},
    {"view_left_forward", "Left Forward View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '7'},
    {"view_forward", "Forward View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '8'},
    {"view_right_forward", "Right Forward View", VEK_ACTION_CATEGORY_VIEW, VEK_ACTION_KIND_KEY, '9'},
    {"info_previous_item", "Previous Item / Scroll Up", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_EXTENDED_KEY, 0x48},
    {"info_next_item", "Next Item / Scroll Down", VEK_ACTION_CATEGORY_INFORMATION, VEK_ACTION_KIND_EXTENDED_KEY, 0x50},
};

namespace {

const char* const kCategoryNames[] = {
    "Weapons", "Targeting", "Throttle", "View", "Information", "System", "Communications",
};

// The pause action is never repeated: a held key would toggle it on and off.
constexpr int32_t kPauseAction = VEK_ACTION_PAUSE;

uint16_t s_virtual_buttons;
uint16_t s_hold_count[VEK_INPUT_ACTION_ROWS];

bool in_range(int32_t action) { return action >= 1 && action <= VEK_INPUT_ACTION_LAST; }

void queue_code(const VekInputActionDef& def)
{
    if (def.kind == VEK_ACTION_KIND_KEY) {
        VekInput_EnqueueKey((int16_t)def.code);
    } else if (def.kind == VEK_ACTION_KIND_EXTENDED_KEY) {
        VekInput_EnqueueDosKey((uint16_t)(def.code << 8));
    }
}

void dispatch(int32_t action, bool pressed)
{
    if (!in_range(action)) return;
    const VekInputActionDef& def = g_action_defs[action];
    if (def.kind == VEK_ACTION_KIND_BUTTON) {
        const uint16_t mask = (uint16_t)(1u << (def.code & 15));
        uint16_t& count = s_hold_count[action];
        if (pressed) {
            if (count < 0xFFFF) ++count;
            s_virtual_buttons |= mask;
        } else if (count > 0) {
            if (--count == 0) s_virtual_buttons &= (uint16_t)~mask;
        }
        return;
    }
    if (pressed) queue_code(def);
}

} // namespace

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
    if ((uint32_t)category > (uint32_t)VEK_ACTION_CATEGORY_COMMUNICATIONS) return "System";
    return kCategoryNames[category];
}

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
        if (g_action_defs[action].kind == VEK_ACTION_KIND_BUTTON) return;
        queue_code(g_action_defs[action]);
        return;
    }
    dispatch(action, pressed);
}

void VekInputActions_DispatchController(int32_t action, bool pressed) { dispatch(action, pressed); }

uint16_t VekInputActions_VirtualButtons(void) { return s_virtual_buttons; }

uint16_t VekInputActions_HoldCount(int32_t action) { return in_range(action) ? s_hold_count[action] : 0; }

void VekInputActions_Reset(void)
{
    s_virtual_buttons = 0;
    memset(s_hold_count, 0, sizeof(s_hold_count));
}

/*
 * Turns key events into input actions through a table indexed by scancode and modifier bits, so a
 * press costs one lookup instead of a list search. All functions share one static record. The
 * policy has to be set first, since the shortcut check reads it; installing a list fills the table
 * but leaves the mapping disabled until it is enabled. A press stores the action it started in the
 * key's state, and the release ends that stored action without a new lookup, so modifiers that
 * change in between cannot leave an action held.
 */
#include "app/vek_keyboard_mapping.h"

#include "app/vek_input_actions.h"
#include "platform/nimbra_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One column for each value of the four modifier bits, 0 to 15: Ctrl+Alt is 2 + 4 = 6.
enum { kModifierCombinations = 16 };

struct KeyState {
    int32_t action; // started by the current press, 0 none
    bool down;
    bool blocked; // must be released before it can act again
};

struct KeyboardState {
    // Holds action numbers, with 0 for no binding, so a memset to zero empties the table.
    uint16_t lookup[NIMBRA_SCANCODE_COUNT][kModifierCombinations];
    KeyState keys[NIMBRA_SCANCODE_COUNT];
    int32_t policy;
    bool grave_reserved;
    bool enabled;
    bool has_button_actions;
    uint16_t frame_buttons;    // button actions pressed since they were last consumed
    uint16_t consumed_buttons; // frame buttons already reported
};

KeyboardState g_keyboard = {{}, {}, VEK_KEYBOARD_POLICY_DEFAULT, false, false, false, 0, 0};

// Clamps the stored count so that the loops stay inside the array: a count of 300 is read as 256.
uint64_t list_count(const VekKeyboardBindings* list)
{
    return std::min<uint64_t>(list->count, VEK_KEYBOARD_BINDINGS_MAX);
}

// Bits 24 to 31 take no part, so two sources that differ only there are the same key.
bool same_source(uint32_t a, uint32_t b)
{
    return VekKeySource_Key(a) == VekKeySource_Key(b) && VekKeySource_Modifiers(a) == VekKeySource_Modifiers(b);
}

// Releases every held action in ascending scancode order, then forgets every key
// state and the latch.
void release_everything(void)
{
    for (int32_t sc = 0; sc < NIMBRA_SCANCODE_COUNT; ++sc) {
        const KeyState& k = g_keyboard.keys[sc];
        // The stored action is the only record of what must be released, so this runs before the
        // memset. A key that started nothing is down with action 0 and is passed over.
        if (k.down && k.action != 0) VekInputActions_DispatchKeyboard(k.action, false, false);
    }
    memset(g_keyboard.keys, 0, sizeof(g_keyboard.keys));
    g_keyboard.frame_buttons = 0;
    g_keyboard.consumed_buttons = 0;
}

// Run it after release_everything, whose memset would otherwise wipe these flags again.
void block_held_keys(const NimbraInputSnapshot* snapshot)
{
    for (int32_t sc = 0; sc < NIMBRA_SCANCODE_COUNT; ++sc) {
        if (snapshot->key_held[sc]) g_keyboard.keys[sc].blocked = true;
    }
}

} // namespace

void VekKeyboardMapping_SetPolicy(int32_t policy, bool grave_reserved)
{
    if (policy < VEK_KEYBOARD_POLICY_COMMAND || policy > VEK_KEYBOARD_POLICY_DEFAULT_F11) {
        policy = VEK_KEYBOARD_POLICY_DEFAULT;
    }
    g_keyboard.policy = policy;
    g_keyboard.grave_reserved = grave_reserved;
}

int32_t VekKeyboardMapping_Policy(void) { return g_keyboard.policy; }

int32_t VekKeyboardMapping_Shortcut(uint32_t source)
{
    const int32_t key = VekKeySource_Key(source);
    const uint32_t mods = VekKeySource_Modifiers(source);
    const bool ctrl = (mods & NIMBRA_MOD_CTRL) != 0;
    const bool alt = (mods & NIMBRA_MOD_ALT) != 0;
    const bool gui = (mods & NIMBRA_MOD_GUI) != 0;
    const int32_t policy = g_keyboard.policy;
    switch (key) {
    case NIMBRA_KEY_ESCAPE: return VEK_SHORTCUT_SETTINGS;
    case NIMBRA_KEY_GRAVE: return g_keyboard.grave_reserved ? VEK_SHORTCUT_GRAVE : VEK_SHORTCUT_NONE;
    case NIMBRA_KEY_RETURN:
    case NIMBRA_KEY_KP_ENTER:
        // Under the Command policy Alt+Return falls through to none and can be bound, because
        // fullscreen sits on Ctrl+GUI+F there.
        return policy != VEK_KEYBOARD_POLICY_COMMAND && alt ? VEK_SHORTCUT_FULLSCREEN : VEK_SHORTCUT_NONE;
    case NIMBRA_KEY_F11:
        return policy == VEK_KEYBOARD_POLICY_DEFAULT_F11 ? VEK_SHORTCUT_FULLSCREEN : VEK_SHORTCUT_NONE;
    case NIMBRA_KEY_F:
        return policy == VEK_KEYBOARD_POLICY_COMMAND && ctrl && gui ? VEK_SHORTCUT_FULLSCREEN : VEK_SHORTCUT_NONE;
    case NIMBRA_KEY_P: return gui ? VEK_SHORTCUT_PAUSE : VEK_SHORTCUT_NONE;
    case NIMBRA_KEY_M: return ctrl && alt ? VEK_SHORTCUT_POINTER_RELEASE : VEK_SHORTCUT_NONE;
    default: return VEK_SHORTCUT_NONE;
    }
}

bool VekKeyboardMapping_SourceValid(uint32_t source)
{
    const int32_t key = VekKeySource_Key(source);
    const uint32_t mods = VekKeySource_Modifiers(source);
    if (key < 1 || key >= NIMBRA_SCANCODE_COUNT) return false;
    if (mods > 15) return false;
    if (NimbraKey_Name(key)[0] == '\0') return false;
    // An event looks a modifier key up without its own bit but with the others: Ctrl pressed while
    // Shift is held searches column 1, where a valid list has no entry for Ctrl.
    if (NimbraKey_Modifier(key) != 0 && mods != 0) return false;
    return VekKeyboardMapping_Shortcut(source) == VEK_SHORTCUT_NONE;
}

void VekKeyboardMapping_FormatSource(char* buffer, size_t size, uint32_t source)
{
    if (!buffer || size == 0) return;
    const uint32_t mods = VekKeySource_Modifiers(source);
    const char* gui = g_keyboard.policy == VEK_KEYBOARD_POLICY_COMMAND ? "Command+" : "Super+";
    snprintf(buffer, size, "%s%s%s%s%s", (mods & NIMBRA_MOD_CTRL) ? "Ctrl+" : "", (mods & NIMBRA_MOD_ALT) ? "Alt+" : "",
             (mods & NIMBRA_MOD_SHIFT) ? "Shift+" : "", (mods & NIMBRA_MOD_GUI) ? gui : "",
             NimbraKey_Name(VekKeySource_Key(source)));
}

int32_t VekKeyboardMapping_Find(const VekKeyboardBindings* list, uint32_t source)
{
    if (!list) return -1;
    const uint64_t n = list_count(list);
    for (uint64_t i = 0; i < n; ++i) {
        if (same_source(list->bindings[i].source, source)) return (int32_t)i;
    }
    return -1;
}

// VekKeyboardMapping_Equal goes index by index, so two lists with the same bindings compare equal
// only when both are in the same order.
void VekKeyboardMapping_Sort(VekKeyboardBindings* list)
{
    if (!list) return;
    auto less = [](const VekKeyboardBinding& a, const VekKeyboardBinding& b) {
        if (a.action != b.action) return a.action < b.action;
        if (VekKeySource_Key(a.source) != VekKeySource_Key(b.source)) {
            return VekKeySource_Key(a.source) < VekKeySource_Key(b.source);
        }
        return VekKeySource_Modifiers(a.source) < VekKeySource_Modifiers(b.source);
    };
    std::stable_sort(list->bindings, list->bindings + list_count(list), less);
}

bool VekKeyboardMapping_Equal(const VekKeyboardBindings* a, const VekKeyboardBindings* b)
{
    if (!a || !b) return a == b;
    if (a->count != b->count) return false;
    // The counts are known to be equal here, so one clamped count bounds both arrays.
    const uint64_t n = list_count(a);
    for (uint64_t i = 0; i < n; ++i) {
        if (a->bindings[i].action != b->bindings[i].action) return false;
        if (!same_source(a->bindings[i].source, b->bindings[i].source)) return false;
    }
    return true;
}

void VekKeyboardMapping_Remove(VekKeyboardBindings* list, int64_t index)
{
    if (!list || index < 0) return;
    const uint64_t n = list_count(list);
    if ((uint64_t)index >= n) return;
    // Removing index 1 of 4 entries moves 4 - 1 - 1 = 2 down; for the last index this is 0 and
    // only the count shrinks.
    const size_t later = (size_t)(n - (uint64_t)index - 1);
    memmove(&list->bindings[index], &list->bindings[index + 1], later * sizeof(VekKeyboardBinding));
    list->count = n - 1;
}

void VekKeyboardMapping_Install(const VekKeyboardBindings* list)
{
    // Releases go by the action stored per key, not by the table, so they match what was started
    // under the previous bindings.
    release_everything();
    g_keyboard.enabled = false;
    memset(g_keyboard.lookup, 0, sizeof(g_keyboard.lookup));
    g_keyboard.has_button_actions = false;
    if (!list) return;
    const uint64_t n = list_count(list);
    for (uint64_t i = 0; i < n; ++i) {
        const VekKeyboardBinding& b = list->bindings[i];
        const int32_t key = VekKeySource_Key(b.source);
        const uint32_t mods = VekKeySource_Modifiers(b.source);
        if (key >= NIMBRA_SCANCODE_COUNT || mods >= kModifierCombinations) continue;
        if (b.action < 1 || b.action > VEK_INPUT_ACTION_LAST) continue;
        // If a source occurs twice, the later entry wins.
        g_keyboard.lookup[key][mods] = (uint16_t)b.action;
        if (VekInputActions_ButtonBit(b.action) != 0) g_keyboard.has_button_actions = true;
    }
}

void VekKeyboardMapping_Enable(bool enabled, const NimbraInputSnapshot* snapshot)
{
    // Without this return, a caller repeating the current state would release the held actions on
    // each call.
    if (g_keyboard.enabled == enabled) return;
    release_everything();
    g_keyboard.enabled = enabled;
    if (enabled && snapshot) block_held_keys(snapshot);
}

bool VekKeyboardMapping_Enabled(void) { return g_keyboard.enabled; }

void VekKeyboardMapping_Suspend(void)
{
    release_everything();
    g_keyboard.enabled = false;
}

void VekKeyboardMapping_BeginFrame(const NimbraInputSnapshot* snapshot)
{
    // Only presses that were read leave the latch: with 0x5 latched and 0x1 consumed, 0x4 stays
    // for a later read.
    g_keyboard.frame_buttons &= (uint16_t)~g_keyboard.consumed_buttons;
    g_keyboard.consumed_buttons = 0;
    if (snapshot && snapshot->key_event_overflow && g_keyboard.enabled) {
        // Events were lost: no held key can be trusted until it is released.
        release_everything();
        block_held_keys(snapshot);
    }
}

void VekKeyboardMapping_Event(const NimbraKeyEvent* event, bool suppressed)
{
    if (!event || !g_keyboard.enabled || event->scancode >= NIMBRA_SCANCODE_COUNT) return;
    const int32_t sc = event->scancode;
    KeyState& s = g_keyboard.keys[sc];
    if (!event->down) {
        if (s.down && s.action != 0) VekInputActions_DispatchKeyboard(s.action, false, false);
        // A release is handled before `suppressed` and `blocked` are looked at, so it ends a block
        // whatever the hotkeys did.
        s = KeyState{0, false, false};
        return;
    }
    if (s.blocked) return;
    if (suppressed) {
        // The key may have started an action before a later event of it is suppressed. That action
        // has to end here, because the state is cleared next and the real release will find action
        // 0.
        if (s.down && s.action != 0) VekInputActions_DispatchKeyboard(s.action, false, false);
        s = KeyState{0, false, true};
        return;
    }
    if (s.down) {
        // A repeat goes to the action the press started, even if the modifiers have changed since.
        if (event->repeat && s.action != 0) VekInputActions_DispatchKeyboard(s.action, true, true);
        return;
    }
    // A repeat of a key not marked down belongs to a press that was not recorded here, so it must
    // not start an action.
    if (event->repeat) return;
    // Set before the shortcut test, so that repeats of a reserved or unbound key end in the branch
    // above with action 0 and dispatch nothing.
    s.down = true;
    s.action = 0;
    const int32_t shortcut = VekKeyboardMapping_Shortcut(VekKeySource(sc, event->modifiers));
    if (shortcut == VEK_SHORTCUT_SETTINGS) {
        // An Escape the settings window did not take (an in-flight room is open, which
        // Escape leaves) is the game's own Escape, once a press: a held key's repeats
        // would reach the flight behind the room and open the window after all.
        VekInputActions_DispatchKeyboard(VEK_ACTION_ESCAPE, true, false);
        return;
    }
    if (shortcut != VEK_SHORTCUT_NONE) return;
    // A modifier key's own bit is not part of its binding: a bare Shift press finds
    // the binding of Shift without modifiers.
    const uint32_t mods = (uint32_t)(event->modifiers & ~NimbraKey_Modifier(sc)) & (kModifierCombinations - 1);
    // The mask above keeps the column within 0 to 15. T pressed with Shift reads column 1 and
    // misses a binding of plain T in column 0.
    const int32_t action = g_keyboard.lookup[sc][mods];
    s.action = action;
    if (action == 0) return;
    g_keyboard.frame_buttons |= VekInputActions_ButtonBit(action);
    VekInputActions_DispatchKeyboard(action, true, false);
}

bool VekKeyboardMapping_HasButtons(void) { return g_keyboard.enabled && g_keyboard.has_button_actions; }

uint16_t VekKeyboardMapping_ReadButtons(void)
{
    // Presses are marked here and not cleared, so a second read in the same frame still returns
    // them; BeginFrame drops them.
    g_keyboard.consumed_buttons |= g_keyboard.frame_buttons;
    return (uint16_t)(g_keyboard.frame_buttons | VekInputActions_VirtualButtons());
}

void VekKeyboardMapping_Reset(void)
{
    memset(g_keyboard.lookup, 0, sizeof(g_keyboard.lookup));
    memset(g_keyboard.keys, 0, sizeof(g_keyboard.keys));
    g_keyboard.policy = VEK_KEYBOARD_POLICY_DEFAULT;
    g_keyboard.grave_reserved = false;
    g_keyboard.enabled = false;
    g_keyboard.has_button_actions = false;
    g_keyboard.frame_buttons = 0;
    g_keyboard.consumed_buttons = 0;
}

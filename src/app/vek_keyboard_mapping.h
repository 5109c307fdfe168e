// The keyboard in flight: each key press is looked up in the installed bindings by
// key and exact modifiers and dispatched as an input action. The module owns the
// lookup table, the per-key state that remembers which action a held key started,
// the reserved system shortcuts that can never be bound and the latch that keeps a
// short tap of a button action visible until the game reads its buttons. It also
// serves the binding-list operations of the configuration and the settings pages.
// Outside flight it is disabled and the keyboard reaches the game through the classic
// translation of the input bridge. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraInputSnapshot;
struct NimbraKeyEvent;

enum : int32_t {
    VEK_KEYBOARD_BINDINGS_MAX = 256,
    VEK_KEY_SOURCE_MODIFIER_SHIFT = 16, // bits 16-23 of a source hold the modifier bits
};

// A key source: the scancode (1..511, the platform's numbering) in bits 0-15 and the
// NIMBRA_MOD_* bits (1 Shift, 2 Ctrl, 4 Alt, 8 GUI) in bits 16-23.
inline uint32_t VekKeySource(int32_t scancode, uint32_t modifiers)
{
    return ((uint32_t)scancode & 0xFFFFu) | ((modifiers & 0xFFu) << VEK_KEY_SOURCE_MODIFIER_SHIFT);
}
inline int32_t VekKeySource_Key(uint32_t source) { return (int32_t)(source & 0xFFFFu); }
inline uint32_t VekKeySource_Modifiers(uint32_t source) { return (source >> VEK_KEY_SOURCE_MODIFIER_SHIFT) & 0xFFu; }

struct VekKeyboardBinding {
    uint32_t source;
    int32_t action; // 1..81
};

// A binding list: a source occurs at most once, an action may have several sources.
// The list operations read at most VEK_KEYBOARD_BINDINGS_MAX entries whatever the
// count says.
struct VekKeyboardBindings {
    VekKeyboardBinding bindings[VEK_KEYBOARD_BINDINGS_MAX];
    uint64_t count;
};

// Platform policy: which keys the window system's own conventions claim.
enum : int32_t {
    VEK_KEYBOARD_POLICY_COMMAND = 0,      // the GUI key is Command: Ctrl+Command+F is fullscreen
    VEK_KEYBOARD_POLICY_DEFAULT = 1,      // Alt+Return is fullscreen
    VEK_KEYBOARD_POLICY_DEFAULT_F11 = 2,  // and F11 as well
};

// Reserved shortcut classes.
enum : int32_t {
    VEK_SHORTCUT_NONE = 0,
    VEK_SHORTCUT_SETTINGS = 1,        // Escape, any modifiers
    VEK_SHORTCUT_GRAVE = 2,           // the grave key, while reserved
    VEK_SHORTCUT_FULLSCREEN = 3,      // Alt+Return, Alt+keypad Enter, F11 or Ctrl+GUI+F by policy
    VEK_SHORTCUT_PAUSE = 4,           // GUI+P
    VEK_SHORTCUT_POINTER_RELEASE = 5, // Ctrl+Alt+M
};

// Stores the policy (0..2; other values count as 1) and whether the grave key is
// reserved. Start-up sets 1 and false before the configuration is read, because the
// configuration's bindings are checked against the reserved shortcuts.
void VekKeyboardMapping_SetPolicy(int32_t policy, bool grave_reserved);
int32_t VekKeyboardMapping_Policy(void);
// The reserved-shortcut class of a source (modifiers not named by a shortcut are
// ignored).
int32_t VekKeyboardMapping_Shortcut(uint32_t source);
// Whether a source may be bound: scancode 1..511 with a platform name, modifier byte
// at most 15, a modifier key only without modifiers, and no reserved shortcut.
bool VekKeyboardMapping_SourceValid(uint32_t source);
// The display text, "Ctrl+Alt+Shift+Super+T" style ("Command+" under policy 0), cut to
// the buffer; nothing for a null buffer or size 0.
void VekKeyboardMapping_FormatSource(char* buffer, size_t size, uint32_t source);

// List operations; each compares a source's key (bits 0-15) and modifier byte.
// The index of the first binding of the source, -1 for none or a null list.
int32_t VekKeyboardMapping_Find(const VekKeyboardBindings* list, uint32_t source);
// Orders by action, then key, then modifier byte, ascending.
void VekKeyboardMapping_Sort(VekKeyboardBindings* list);
// Equal counts and, index by index, the same action, key and modifiers (order counts).
// Two null lists are equal.
bool VekKeyboardMapping_Equal(const VekKeyboardBindings* a, const VekKeyboardBindings* b);
// Removes the binding at an index below the count, moving the later ones down; any
// other index changes nothing.
void VekKeyboardMapping_Remove(VekKeyboardBindings* list, int64_t index);

// Makes a list (null: none) the active bindings. Every held action is released and
// the mapping is disabled until the input bridge enables it again. Entries that name
// no action or no valid key and modifier byte are left out.
void VekKeyboardMapping_Install(const VekKeyboardBindings* list);
// Enables or disables; nothing when the state already matches. A change releases
// every held action; enabling with a snapshot blocks every key it shows held, so a
// key already down when flight control starts acts only after it is pressed again.
void VekKeyboardMapping_Enable(bool enabled, const NimbraInputSnapshot* snapshot);
bool VekKeyboardMapping_Enabled(void);
// Releases every held action and disables.
void VekKeyboardMapping_Suspend(void);
// Once per frame before the key events: consumed buttons leave the latch; an
// overflowed key-event list releases everything and blocks every held key.
void VekKeyboardMapping_BeginFrame(const NimbraInputSnapshot* snapshot);
// One key event of the frame, in arrival order; `suppressed` withholds a press that a
// hotkey consumed (the key is blocked until released).
void VekKeyboardMapping_Event(const NimbraKeyEvent* event, bool suppressed);
// Enabled and some installed binding names a joystick-button action.
bool VekKeyboardMapping_HasButtons(void);
// The emulated joystick's button word: the latched presses of button actions since
// they were last consumed OR the buttons held by any source. Marks the latched
// presses consumed; they leave the latch at the next frame start.
uint16_t VekKeyboardMapping_ReadButtons(void);

// Back to the start: no bindings, disabled, policy 1, grave not reserved, every key
// state and the latch cleared, nothing dispatched (start-up and tests).
void VekKeyboardMapping_Reset(void);

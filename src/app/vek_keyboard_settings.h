// The Keyboard page of the settings window: the keys of the 81 input actions, by
// category, with a row that finds the action of a pressed key, a detail modal per
// action that lists, removes and adds its keys, a modal asking before a key moves
// from another action, and one that puts the shipped bindings back. Edits go into a
// draft; the draft reaches the configuration and the keyboard mapping only on
// commit, when the window closes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/vek_bindings_editor.h"
#include "app/vek_keyboard_mapping.h"

struct NimbraUi;
struct VekAppConfig;

enum : int32_t { VEK_SETTINGS_ERROR_SIZE = 512 };

struct VekKeyboardSettingsState {
    VekKeyboardBindings committed; // in effect when the page was opened or last committed
    VekKeyboardBindings draft;     // being edited; kept sorted
    VekBindingsEditor editor;
    uint32_t conflict_source;  // a captured key of another action
    int32_t conflict_owner;    // that action
    int32_t conflict_open;     // "CONTROL ALREADY BOUND"
    int32_t restore_open;      // "RESTORE KEYBOARD DEFAULTS"
    uint8_t dirty;             // the draft differs from the committed list, or a restore is pending
    uint8_t restore_pending;   // the draft is the shipped list: commit removes the user's section
    char error[VEK_SETTINGS_ERROR_SIZE]; // the page's error line; empty when none
};

// A fresh state from the configuration's live bindings (earlier uncommitted edits
// are dropped).
void VekKeyboardSettings_Open(VekKeyboardSettingsState* state, const VekAppConfig* config);
// The page, inside the settings window.
void VekKeyboardSettings_Draw(VekKeyboardSettingsState* state, NimbraUi* ui);
// The modals, after the window's last row: the conflict, else the detail, else the
// restore question.
void VekKeyboardSettings_DrawModals(VekKeyboardSettingsState* state, NimbraUi* ui, const VekAppConfig* config);
// Cancels the keyboard capture and closes every modal (page change, window closed).
void VekKeyboardSettings_CancelCapture(VekKeyboardSettingsState* state, NimbraUi* ui);
// Writes a changed draft into the configuration and installs the result into the
// keyboard mapping. False with the configuration's reason (the draft stays).
bool VekKeyboardSettings_Commit(VekKeyboardSettingsState* state, VekAppConfig* config, char* message, size_t size);

// The rows of the selected category's actions: each action's name and its keys
// joined by three spaces, as many whole keys as fit ("Not Bound" for none). `rows`
// holds at least VEK_INPUT_ACTION_LAST rows; the count is returned.
size_t VekKeyboardSettings_ActionRows(const VekKeyboardSettingsState* state, VekBindingsRow* rows);

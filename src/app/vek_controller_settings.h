// The Controller page of the settings window: which connected controller is being
// set up, its four flight axes (source, inversion, dead zone, live value) and its
// digital bindings to the 81 input actions. Bindings belong to the controller model
// (the device GUID), so controllers of one model share them. Edits go into a draft
// that is installed into the (suspended) controller mapping at once whenever it is
// valid, and written into the configuration on commit, when the window closes.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/vek_bindings_editor.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_keyboard_settings.h"

struct NimbraUi;
struct NimbraControllerSlot;
struct NimbraInputSnapshot;
struct VekAppConfig;

// No device selected or seen (SDL numbers its first device 0).
static const uint32_t VEK_CONTROLLER_SETTINGS_NO_DEVICE = 0xFFFFFFFFu;

enum : int32_t {
    VEK_CONTROLLER_PAGE_AXES = 0,
    VEK_CONTROLLER_PAGE_BINDINGS = 1,
    VEK_CONTROLLER_CONFLICT_SIZE = 512, // the axis conflict text, terminator included
};

struct VekControllerSettingsState {
    VekBindingsEditor editor;
    // In effect when the page was opened or last committed, with the models discovery
    // gave gamepads connected since (as it gave them: they are not a change).
    VekControllerOptions committed;
    VekControllerOptions draft;     // being edited
    VekControllerProfile scratch;   // edits for a selected device without a model yet
    char selected_guid[VEK_CONTROLLER_GUID_SIZE]; // empty when none
    uint32_t selected_device;                     // VEK_CONTROLLER_SETTINGS_NO_DEVICE when none
    char conflict_text[VEK_CONTROLLER_CONFLICT_SIZE]; // the assignments an axis capture would replace
    uint8_t discover_failed;    // the last discovery failed (its message is the error)
    int32_t sub_page;           // VEK_CONTROLLER_PAGE_*
    int32_t flight_axis;        // VEK_CONTROLLER_AXIS_*
    int32_t pending_axis;       // flight axis of an axis conflict
    uint32_t pending_axis_source; // the captured raw axis of an axis conflict
    VekControllerBinding pending_binding; // a captured control of a binding conflict; action: its owner
    int32_t last_device;        // device instance seen last frame; -1 none
    int32_t axis_conflict_open;    // "AXIS ALREADY ASSIGNED"
    int32_t binding_conflict_open; // "CONTROL ALREADY BOUND"
    int32_t clear_all_open;        // "CLEAR ALL CONTROLLER BINDINGS"
    uint8_t dirty;              // the draft differs from the committed options
    char error[VEK_SETTINGS_ERROR_SIZE];
};

// A fresh state from the configuration's controller options.
void VekControllerSettings_Open(VekControllerSettingsState* state, const VekAppConfig* config);
// Every frame of the open window, before it is drawn: adds a model (with the shipped
// gamepad profile) for every newly connected gamepad that has none, to the draft and
// to the committed options alike, so connecting a pad is no change to write.
void VekControllerSettings_Discover(VekControllerSettingsState* state, NimbraUi* ui,
                                    const NimbraInputSnapshot* snapshot, const VekAppConfig* config);
// The page, inside the settings window.
void VekControllerSettings_Draw(VekControllerSettingsState* state, NimbraUi* ui, const NimbraInputSnapshot* snapshot);
// The modals, after the window's last row: the axis conflict, else the binding
// conflict, else the clear-all question, else the binding detail.
void VekControllerSettings_DrawModals(VekControllerSettingsState* state, NimbraUi* ui,
                                      const NimbraInputSnapshot* snapshot, const VekAppConfig* config);
// Cancels the controller capture and closes both conflicts and the detail.
void VekControllerSettings_CancelCapture(VekControllerSettingsState* state, NimbraUi* ui);
// Writes a changed draft into the configuration, less the models discovery gave that
// are still as it gave them (the next start gives them the same again); the draft
// and the committed options become the configuration's. False with the
// configuration's reason.
bool VekControllerSettings_Commit(VekControllerSettingsState* state, VekAppConfig* config, char* message,
                                  size_t size);

// The steps the page is made of, for its callers' tests as much as for itself.
// After every edit: makes the model of a selected device that has none (carrying the
// scratch profile), updates dirty and installs the draft when it is valid (otherwise
// its reason becomes the error and the mapping keeps the last valid options).
void VekControllerSettings_ApplyDraft(VekControllerSettingsState* state, const NimbraInputSnapshot* snapshot);
// Gives the device's flight axis the raw axis, taking that flight axis from every
// other model and the raw axis from the device's other flight axes; nothing changes
// when the result would be invalid (its reason becomes the error). True when made.
bool VekControllerSettings_InstallAxis(VekControllerSettingsState* state, const NimbraInputSnapshot* snapshot,
                                       const NimbraControllerSlot* slot, int32_t flight_axis, uint32_t raw_axis);
// A digital source as the page shows it ("South", "Left X +", "Axis 7 -", "Hat 0 Up",
// with " (Unavailable)" when the slot cannot produce it); `slot` may be null.
void VekControllerSettings_FormatDigitalSource(char* buffer, size_t size, const VekControllerBinding* source,
                                               const NimbraControllerSlot* slot);
// The current profile's axis assignments and bindings the slot cannot produce.
int32_t VekControllerSettings_UnavailableCount(const VekControllerProfile* profile,
                                               const NimbraControllerSlot* slot);
// The rows of the selected category's actions: each action's name and its bindings
// in the current profile (as the slot shows them, at most 95 characters each) joined
// by ", ", as many whole ones as fit ("Not Bound" for none). `rows` holds at least
// VEK_INPUT_ACTION_LAST rows; the count is returned.
size_t VekControllerSettings_ActionRows(VekControllerSettingsState* state, const NimbraControllerSlot* slot,
                                        VekBindingsRow* rows);

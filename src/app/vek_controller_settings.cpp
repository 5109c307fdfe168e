/*
 * Draws and edits the controller settings: a device selector, a page of flight axes, a page of
 * action bindings and the dialogs that belong to them. Edits go into the draft options, or into a
 * scratch profile while the selected device has no model in the draft.
 * VekControllerSettings_ApplyDraft then turns the scratch into a model where needed, validates the
 * draft and installs it through the input host. Draw settles which device is selected, and
 * DrawModals works on that device, showing at most one dialog per call. Commit hands the changed
 * options to the host for saving. The static buffers are shared by these functions, so calls must
 * not overlap.
 */
#include "app/vek_controller_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/vek_app_config.h"
#include "app/vek_input.h"
#include "app/vek_input_actions.h"
#include "app/vek_settings_input_host.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "ui/nimbra_ui_capture.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_values.h"
#include "ui/nimbra_ui_window.h"

namespace {

// Draw keeps this much height free below the page for the rows that follow it. While an error is
// shown it adds kErrorReserve and the measured height of the text.
const float kReservedHeight = 143.0f;
const float kErrorReserve = 60.0f;
// The scroll area of the axes page does not shrink below this, even when the reserved height then
// no longer fits in the window.
const float kMinListHeight = 180.0f;
const size_t kSourceText = 96; // one binding as a row's detail shows it, terminator included

// Indexed by the gamepad button number, so the order must follow that numbering. The D-pad takes
// 11 to 14, and 25 is the last index looked up here.
const char* const kButtonNames[NIMBRA_GAMEPAD_BUTTON_COUNT] = {
    "South",         "East",          "West",           "North",          "Back",          "Guide",
    "Start",         "Left Stick",    "Right Stick",    "Left Shoulder",  "Right Shoulder", "D-pad Up",
    "D-pad Down",    "D-pad Left",    "D-pad Right",    "Misc 1",         "Right Paddle 1", "Left Paddle 1",
    "Right Paddle 2", "Left Paddle 2", "Touchpad",      "Misc 2",         "Misc 3",        "Misc 4",
    "Misc 5",        "Misc 6",
};
// Indexed by the gamepad axis number, 0 to 5.
const char* const kAxisNames[NIMBRA_GAMEPAD_AXIS_COUNT] = {"Left X",  "Left Y",       "Right X",
                                                          "Right Y", "Left Trigger", "Right Trigger"};
// The order must follow the VEK_CONTROLLER_AXIS values, because flight_axis and pending_axis index
// this table directly.
const char* const kFlightAxisNames[VEK_CONTROLLER_AXIS_COUNT] = {"Yaw", "Pitch", "Roll", "Throttle"};
const char* const kPageNames[2] = {"Axes", "Bindings"};

// Refilled before each list is drawn, so a row holds nothing from one list to the next. Its id is
// an action number on the bindings page but an index into the profile's bindings in the detail
// dialog. The rows are written without a bounds check, so the array must hold the largest category
// as well as a full set of bindings.
VekBindingsRow s_rows[VEK_BINDINGS_ROWS_MAX];
// Commit gathers the models to save here too. Each user first copies the draft in or sets the
// count to 0, so no content carries over.
VekControllerOptions s_work; // the working copy of an axis installation or a clear-all

const char* hat_name(uint8_t direction)
{
    switch (direction) {
    case NIMBRA_HAT_UP: return "Up";
    case NIMBRA_HAT_RIGHT: return "Right";
    case NIMBRA_HAT_DOWN: return "Down";
    default: return "Left";
    }
}

// GUIDs compare without regard to ASCII case.
bool guid_equal(const char* a, const char* b)
{
    // Both strings advance in step. When one is shorter, its terminator differs from the other's
    // character, so "ab" and "abc" part at the third place without reading further. Neither
    // pointer may be null.
    for (;; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b - 'A' + 'a') : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// An axis source of 255, or anything a signed byte reads as negative, is none.
bool assigned(uint8_t source) { return (int8_t)source >= 0; }

// The two directions of an axis are separate kinds, so one axis can carry two bindings, one for
// each direction.
bool is_axis(int32_t kind) { return kind == VEK_CONTROLLER_AXIS_POSITIVE || kind == VEK_CONTROLLER_AXIS_NEGATIVE; }

// A null slot counts as no gamepad, which lets the formatting below fall back to plain numbers.
bool gamepad(const NimbraControllerSlot* slot) { return slot && slot->kind == NIMBRA_CONTROLLER_GAMEPAD; }

void set_error(VekControllerSettingsState* state, const char* text)
{
    std::snprintf(state->error, sizeof(state->error), "%s", text);
}

// The result points into the snapshot and lives no longer than it. A slot that still holds the id
// but is disconnected does not match.
const NimbraControllerSlot* find_slot(const NimbraInputSnapshot* snapshot, uint32_t device)
{
    if (!snapshot || device == VEK_CONTROLLER_SETTINGS_NO_DEVICE) return nullptr;
    for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        const NimbraControllerSlot& slot = snapshot->controllers[i];
        if (slot.connected && slot.device_id == device) return &slot;
    }
    return nullptr;
}

// The lookup goes by GUID and not by device id, so two controllers of the same model edit the same
// entry.
int32_t model_index(const VekControllerSettingsState* state)
{
    if (state->selected_guid[0] == '\0') return -1;
    return VekControllerMapping_FindModel(&state->draft, state->selected_guid);
}

// The draft model of the selected device, or the scratch profile when it has none.
VekControllerProfile* current_profile(VekControllerSettingsState* state)
{
    // The pointer goes stale once ApplyDraft adds a model: someone still holding the scratch would
    // then edit a profile that is no longer the current one.
    const int32_t model = model_index(state);
    return model >= 0 ? &state->draft.models[model].profile : &state->scratch;
}

// Caps the stored count at the array size, so that loops over the bindings stay inside the array
// even when the count is too large.
uint64_t binding_count(const VekControllerProfile* profile)
{
    const uint64_t capacity = VEK_CONTROLLER_BINDINGS_MAX;
    return profile->binding_count < capacity ? profile->binding_count : capacity;
}

// Drops everything tied to the device or model shown so far. Actions count from 1 and rows from 0,
// hence 0 and -1 for none. clear_all_open stays as it is, because that dialog concerns all models
// and not one device.
void reset_selection(VekControllerSettingsState* state, NimbraUi* ui)
{
    NimbraUi_CancelControllerCapture(ui);
    state->editor.action = 0;
    state->editor.detail_open = 0;
    state->axis_conflict_open = 0;
    state->binding_conflict_open = 0;
    state->editor.action_row = -1;
    state->editor.binding_row = -1;
}

NimbraUiControllerCaptureRequest request(const VekControllerSettingsState* state, int32_t mode)
{
    // The UI has its own value for no device, so the state's value is translated and not just
    // cast.
    const int32_t device =
        state->selected_device == VEK_CONTROLLER_SETTINGS_NO_DEVICE ? NIMBRA_UI_NO_DEVICE : (int32_t)state->selected_device;
    return NimbraUiControllerCaptureRequest{device, mode};
}

// A capture of the selected device as it still is.
bool captured_here(const VekControllerSettingsState* state, const NimbraControllerSlot* slot,
                   const NimbraUiControllerCaptureResult& r)
{
    // A source number means something else on a gamepad than on a joystick, so a result whose
    // device or kind differs from the slot is not used.
    return (uint32_t)r.device == state->selected_device && r.kind == slot->kind;
}

bool axis_unavailable(const NimbraControllerSlot* slot, int32_t axis)
{
    // A gamepad reports its axes as a bit mask: with mask 0x0F axes 0 to 3 exist and axis 4 does
    // not. The test against 5 comes first and keeps the shift in range. Callers pass an axis that
    // is not negative.
    if (gamepad(slot)) return axis > 5 || !(slot->gamepad_axes_available & (1u << axis));
    return axis >= slot->axis_count;
}

bool binding_unavailable(const NimbraControllerSlot* slot, const VekControllerBinding* b)
{
    if (gamepad(slot)) {
        if (b->kind == VEK_CONTROLLER_BUTTON) return b->index > 25 || !(slot->gamepad_buttons_available & (1u << b->index));
        if (is_axis(b->kind)) return axis_unavailable(slot, b->index);
        // What is left is a hat, and a gamepad has none here: its D-pad is reached as buttons.
        // Such a binding stays in the profile but counts as unavailable.
        return true;
    }
    if (b->kind == VEK_CONTROLLER_BUTTON) return b->index >= slot->button_count;
    if (is_axis(b->kind)) return b->index >= slot->axis_count;
    return b->index >= slot->hat_count;
}

// Index of the profile's binding of that control, -1 for none.
int64_t find_binding(const VekControllerProfile* profile, int32_t kind, uint8_t index, uint8_t hat)
{
    // The hat direction is compared for hats alone; for buttons and axes it is ignored. The
    // threshold plays no part, so a captured axis matches its binding whatever threshold was set.
    for (uint64_t i = 0; i < binding_count(profile); ++i) {
        const VekControllerBinding& b = profile->bindings[i];
        if (b.kind == kind && b.index == index && (kind != VEK_CONTROLLER_HAT || b.hat_direction == hat)) {
            return (int64_t)i;
        }
    }
    return -1;
}

void remove_binding(VekControllerProfile* profile, uint64_t at)
{
    const uint64_t count = binding_count(profile);
    if (at >= count) return;
    // Closes the gap and keeps the order: removing index 1 of 4 moves entries 2 and 3 to 1 and 2
    // and leaves a count of 3. Indices above the removed one are off by one afterwards, so callers
    // drop their selected row.
    for (uint64_t i = at + 1; i < count; ++i) profile->bindings[i - 1] = profile->bindings[i];
    profile->binding_count = count - 1;
}

// Appends ", item" (or the item to an empty text) as far as the text has room: the
// text stops growing at its capacity.
void append_clipped(char* text, size_t size, const char* item)
{
    // The text must already be terminated within size. With a size of 8, adding "Pitch" to "Yaw"
    // gives "Yaw, Pi": seven characters and the terminator.
    size_t used = std::strlen(text);
    const char* parts[2] = {used > 0 ? ", " : "", item};
    for (const char* part : parts) {
        for (; *part && used + 1 < size; ++part) text[used++] = *part;
    }
    text[used] = '\0';
}

void select_device(VekControllerSettingsState* state, const NimbraControllerSlot* slot)
{
    std::snprintf(state->selected_guid, sizeof(state->selected_guid), "%s", slot->guid);
    state->selected_device = slot->device_id;
    // The scratch starts empty for the new device, so edits left from an earlier one cannot end up
    // in this device's model.
    VekControllerMapping_ClearProfile(&state->scratch, slot->kind);
}

void bottom_rows(VekControllerSettingsState* state, NimbraUi* ui)
{
    if (state->error[0] != '\0') {
        NimbraUi_Error(ui, state->error);
        if (NimbraUi_Button(ui, "Dismiss Error")) state->error[0] = '\0';
    }
    // This just opens the dialog; the clearing is done in clear_all_modal once the user confirms.
    // Draw ends in these rows with or without a device, so saved bindings can be cleared with
    // nothing connected.
    if (NimbraUi_Button(ui, "Clear All Controller Bindings")) state->clear_all_open = 1;
}

// The live value of an axis source, -1..1.
float live_value(const NimbraControllerSlot* slot, uint8_t source)
{
    // An unassigned or unavailable source keeps 0 and shows as a centred axis.
    int32_t raw = 0;
    if (assigned(source)) {
        if (gamepad(slot)) {
            if (source <= 5 && (slot->gamepad_axes_available & (1u << source))) raw = slot->gamepad_axes[source];
        } else if (source < slot->axis_count && source <= 15) {
            raw = slot->axes[source];
        }
    }
    // The signed 16-bit range is not symmetric. Dividing -32768 by 32768 and 32767 by 32767 gives
    // exactly -1 and 1 at the ends, where a single divisor would miss one of them.
    return raw < 0 ? (float)raw / 32768.0f : (float)raw / 32767.0f;
}

void source_text(char* text, size_t size, const NimbraControllerSlot* slot, uint8_t source)
{
    if (!assigned(source)) {
        std::snprintf(text, size, "Not Bound");
        return;
    }
    const char* unavailable = axis_unavailable(slot, source) ? " (Unavailable)" : "";
    // A gamepad profile can hold a source beyond the named axes. Source 7 then reads "Axis 7
    // (Unavailable)" and does not index past the table.
    if (gamepad(slot) && source <= 5) {
        std::snprintf(text, size, "%s%s", kAxisNames[source], unavailable);
    } else {
        std::snprintf(text, size, "Axis %d%s", (int)source, unavailable);
    }
}

void axes_page(VekControllerSettingsState* state, NimbraUi* ui, const NimbraInputSnapshot* snapshot,
               const NimbraControllerSlot* slot, float reserved)
{
    float height = NimbraUi_AvailableHeight(ui) - reserved;
    if (height < kMinListHeight) height = kMinListHeight;
    if (!NimbraUi_BeginScroll(ui, "Flight Axes", height)) return;
    if (NimbraUi_SegmentedSelector(ui, "Flight Axis", &state->flight_axis, kFlightAxisNames,
                                   VEK_CONTROLLER_AXIS_COUNT)) {
        // A capture started for the previous flight axis must not deliver its result to the one
        // now shown.
        NimbraUi_CancelControllerCapture(ui);
    }
    const int32_t fa = state->flight_axis;
    char text[VEK_BINDINGS_LABEL_SIZE];
    source_text(text, sizeof(text), slot, current_profile(state)->axes[fa].source);

    NimbraUi_PushId(ui, fa);
    const NimbraUiControllerCaptureRequest axis_request = request(state, NIMBRA_UI_CAPTURE_MOVE_AXIS);
    NimbraUiControllerCaptureResult r = {};
    if (NimbraUi_ControllerCapture(ui, "Source", text, &axis_request, &r) == NIMBRA_UI_CAPTURE_CAPTURED &&
        captured_here(state, slot, r)) {
        // Collects what InstallAxis would take away: this flight axis on other models, and other
        // flight axes of this model that use the captured source. The user is then asked about all
        // of them at once, with a text such as "Yaw on" a model's name, followed by "Roll".
        state->conflict_text[0] = '\0';
        for (uint64_t m = 0; m < state->draft.count && m < VEK_CONTROLLER_MODELS_MAX; ++m) {
            const VekControllerModel& model = state->draft.models[m];
            // The device's own model is skipped, because giving the same flight axis a new source
            // is the very change asked for and needs no question.
            if (guid_equal(model.guid, slot->guid) || !assigned(model.profile.axes[fa].source)) continue;
            char item[VEK_CONTROLLER_NAME_SIZE + 16];
            std::snprintf(item, sizeof(item), "%s on %s", kFlightAxisNames[fa], model.name);
            append_clipped(state->conflict_text, sizeof(state->conflict_text), item);
        }
        const VekControllerProfile* profile = current_profile(state);
        for (int32_t a = 0; a < VEK_CONTROLLER_AXIS_COUNT; ++a) {
            if (a != fa && assigned(profile->axes[a].source) && profile->axes[a].source == r.source) {
                append_clipped(state->conflict_text, sizeof(state->conflict_text), kFlightAxisNames[a]);
            }
        }
        if (state->conflict_text[0] != '\0') {
            // Nothing is changed yet. The axis and source wait in the state until
            // axis_conflict_modal gets an answer.
            state->pending_axis = fa;
            state->pending_axis_source = (uint32_t)r.source;
            state->axis_conflict_open = 1;
        } else {
            VekControllerSettings_InstallAxis(state, snapshot, slot, fa, (uint32_t)r.source);
        }
    }
    NimbraUi_PopId(ui);

    // Edits below go into the current profile, which the draft application may move
    // from the scratch profile into a new model: it is looked up again after each.
    VekControllerAxis axis = current_profile(state)->axes[fa];
    // axis is a copy taken after the capture, so a source installed above already shows here. The
    // throttle is drawn as a position from 0 to 65535, turned into 0 to 1, while the other axes
    // are drawn around a centre with their deadzone.
    if (fa == VEK_CONTROLLER_AXIS_THROTTLE) {
        if (Nimbra_ControllerAxisAvailable(slot, axis.source)) {
            const uint16_t position = VekControllerMapping_ThrottlePosition(
                Nimbra_ControllerAxisValue(slot, axis.source), slot->kind, axis.source, axis.invert != 0);
            NimbraUi_PercentageMeter(ui, "Position", (float)position / 65535.0f);
        } else {
            NimbraUi_Help(ui, "Assign an available throttle axis to see its position.");
        }
        NimbraUi_Help(ui, "Move the throttle to take control.");
    } else {
        const float live = live_value(slot, axis.source);
        // The meter follows the effective inversion, worked out from the device kind, the flight
        // axis and the toggle together, and not from the toggle alone.
        const bool invert = VekControllerMapping_EffectiveAxisInvert(slot->kind, fa, axis.invert != 0);
        NimbraUi_ControllerAxisMeter(ui, "Input", invert ? -live : live,
                                     VekInput_AxisDeadzonePercent(axis.deadzone) / 100.0f);
    }
    // The toggle edits a local integer, and the profile gets 0 or 1 only when it reports a change.
    int32_t invert = axis.invert;
    if (NimbraUi_Toggle(ui, "Invert", &invert)) {
        current_profile(state)->axes[fa].invert = invert ? 1 : 0;
        VekControllerSettings_ApplyDraft(state, snapshot);
    }
    if (fa != VEK_CONTROLLER_AXIS_THROTTLE) {
        float percent = VekInput_AxisDeadzonePercent(current_profile(state)->axes[fa].deadzone);
        // The lower end of the slider is the percentage that a stored deadzone of 0 converts to,
        // so the slider and the stored value cover the same range.
        if (NimbraUi_SliderFloat(ui, "Deadzone", &percent, VekInput_AxisDeadzonePercent(0.0f), 100.0f, 1.0f,
                                 "%.1f%%")) {
            current_profile(state)->axes[fa].deadzone = VekInput_AxisDeadzoneFromPercent(percent);
            VekControllerSettings_ApplyDraft(state, snapshot);
        }
    }
    if (NimbraUi_ButtonEnabled(ui, "Clear Binding", assigned(current_profile(state)->axes[fa].source))) {
        // Only the source is dropped. Inversion and deadzone stay and apply again to the next
        // source assigned to this flight axis.
        current_profile(state)->axes[fa].source = VEK_CONTROLLER_SOURCE_NONE;
        VekControllerSettings_ApplyDraft(state, snapshot);
    }
    NimbraUi_EndScroll(ui);
}

void actions_page(VekControllerSettingsState* state, NimbraUi* ui, const NimbraControllerSlot* slot, float reserved)
{
    VekBindingsEditor_Category(&state->editor, ui);
    const NimbraUiControllerCaptureRequest find = request(state, NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    NimbraUiControllerCaptureResult r = {};
    if (NimbraUi_ControllerCapture(ui, "Find Binding...", "Press to identify", &find, &r) ==
            NIMBRA_UI_CAPTURE_CAPTURED &&
        captured_here(state, slot, r)) {
        // Finding changes no binding: a bound control selects its action in the editor, and an
        // unbound one leaves a message in the error row.
        const VekControllerProfile* profile = current_profile(state);
        const int64_t at = find_binding(profile, r.source, r.index, r.hat_direction);
        if (at >= 0) {
            VekBindingsEditor_Select(&state->editor, profile->bindings[at].action, false);
            state->error[0] = '\0';
        } else {
            set_error(state, "This control is not bound.");
        }
    }
    NimbraUi_Spacer(ui, 8.0f);
    // The rows are built after the category control has run, so a category chosen in this call is
    // listed at once.
    const size_t n = VekControllerSettings_ActionRows(state, slot, s_rows);
    VekBindingsEditor_Actions(&state->editor, ui, s_rows, n, reserved);
}

void binding_detail_modal(VekControllerSettingsState* state, NimbraUi* ui, const NimbraInputSnapshot* snapshot,
                          const NimbraControllerSlot* slot)
{
    VekBindingsEditor* editor = &state->editor;
    if (!VekBindingsEditor_BeginDetail(editor, ui)) return;
    VekControllerProfile* profile = current_profile(state);
    size_t n = 0;
    for (uint64_t i = 0; i < binding_count(profile); ++i) {
        if (profile->bindings[i].action != editor->action) continue;
        VekBindingsRow& row = s_rows[n++];
        // The id ties a list row back to its binding. If the action owns bindings 0, 2 and 5, rows
        // 0, 1 and 2 carry those ids.
        row.id = (int64_t)i;
        VekControllerSettings_FormatDigitalSource(row.label, sizeof(row.label), &profile->bindings[i], slot);
        row.detail[0] = '\0';
    }
    VekBindingsEditor_List(editor, ui, s_rows, n, "This action has no controller binding.");
    // The selected row may come from an earlier, longer list, so it is checked against the rows
    // just built before its id is used.
    if (editor->binding_row >= 0 && (size_t)editor->binding_row < n) {
        const uint64_t at = (uint64_t)s_rows[editor->binding_row].id;
        if (is_axis(profile->bindings[at].kind)) {
            // Rounds because a fraction such as 0.35 has no exact float form, and cutting off the
            // decimals could show a percent too little.
            int32_t percent = (int32_t)std::lround(profile->bindings[at].threshold * 100.0f);
            if (NimbraUi_SliderInt(ui, "Axis Threshold", &percent, 5, 100, 5, "%d%%")) {
                profile->bindings[at].threshold = (float)percent / 100.0f;
                VekControllerSettings_ApplyDraft(state, snapshot);
                // The profile may have moved from the scratch into a new model. Its bindings keep
                // their order, so the index still names the same binding for the removal below.
                profile = current_profile(state);
            }
        }
        if (VekBindingsEditor_Remove(ui)) {
            remove_binding(profile, at);
            // The rows were built before the removal, so their ids can no longer be relied on.
            // Without a selected row none of them is used until the list is built again.
            editor->binding_row = -1;
            VekControllerSettings_ApplyDraft(state, snapshot);
            profile = current_profile(state);
        }
    }
    NimbraUi_Separator(ui);
    if (binding_count(profile) >= VEK_CONTROLLER_BINDINGS_MAX) {
        // With the profile full, the capture control is still drawn, but it is given no device to
        // listen to and no result to fill.
        const NimbraUiControllerCaptureRequest none = {NIMBRA_UI_NO_DEVICE, NIMBRA_UI_CAPTURE_PRESS_CONTROL};
        NimbraUi_ControllerCapture(ui, "Add Binding...", "Press to add", &none, nullptr);
        NimbraUi_Error(ui, "This controller has reached its binding capacity.");
    } else {
        const NimbraUiControllerCaptureRequest add = request(state, NIMBRA_UI_CAPTURE_PRESS_CONTROL);
        NimbraUiControllerCaptureResult r = {};
        if (NimbraUi_ControllerCapture(ui, "Add Binding...", "Press to add", &add, &r) == NIMBRA_UI_CAPTURE_CAPTURED &&
            captured_here(state, slot, r)) {
            const int64_t at = find_binding(profile, r.source, r.index, r.hat_direction);
            // A control already bound to this action is not added twice; its row is selected
            // instead. The row is the number of this action's bindings before it: with bindings at
            // 1 and 4, finding 4 selects row 1.
            if (at >= 0 && profile->bindings[at].action == editor->action) {
                int64_t row = 0;
                for (int64_t i = 0; i < at; ++i) {
                    if (profile->bindings[i].action == editor->action) ++row;
                }
                editor->binding_row = row;
            } else if (at >= 0) {
                // The pending binding keeps the action that owns the control now, so the dialog
                // can name both sides. binding_conflict puts the editor's action in its place once
                // the user agrees.
                state->pending_binding =
                    VekControllerBinding{r.source, r.index, r.hat_direction, r.threshold, profile->bindings[at].action};
                state->binding_conflict_open = 1;
            } else {
                // This branch is reached only while the count is below the capacity, so the new
                // entry fits in the array.
                profile->bindings[profile->binding_count++] =
                    VekControllerBinding{r.source, r.index, r.hat_direction, r.threshold, editor->action};
                editor->binding_row = -1;
                VekControllerSettings_ApplyDraft(state, snapshot);
            }
        }
    }
    VekBindingsEditor_EndDetail(editor, ui);
}

void axis_conflict_modal(VekControllerSettingsState* state, NimbraUi* ui, const NimbraInputSnapshot* snapshot,
                         const NimbraControllerSlot* slot)
{
    if (!NimbraUi_BeginModal(ui, "AXIS ALREADY ASSIGNED", &state->axis_conflict_open, nullptr)) return;
    // The axis indexes the name table below, so a value out of range falls back to yaw.
    const int32_t axis = state->pending_axis >= 0 && state->pending_axis < VEK_CONTROLLER_AXIS_COUNT
                             ? state->pending_axis
                             : VEK_CONTROLLER_AXIS_YAW;
    char text[640];
    std::snprintf(text, sizeof(text), "Replace these assignments with %s: %s?", kFlightAxisNames[axis],
                  state->conflict_text);
    NimbraUi_Error(ui, text);
    // A positive answer accepts, a negative one declines, and 0 means that there is none yet,
    // which keeps the dialog open. After either answer the dialog closes, whether or not the
    // installation went through.
    const int answer = VekBindingsEditor_Answer(ui, "Replace");
    if (answer > 0) VekControllerSettings_InstallAxis(state, snapshot, slot, axis, state->pending_axis_source);
    if (answer != 0) state->axis_conflict_open = 0;
    NimbraUi_EndModal(ui);
}

void binding_conflict(VekControllerSettingsState* state, NimbraUi* ui, const NimbraInputSnapshot* snapshot,
                      const NimbraControllerSlot* slot)
{
    const VekControllerBinding& pending = state->pending_binding;
    char text[VEK_BINDINGS_LABEL_SIZE];
    VekControllerSettings_FormatDigitalSource(text, sizeof(text), &pending, slot);
    // Nothing is touched until the user confirms. The dialog gets the action that holds the
    // control and the action that wants it.
    if (!VekBindingsEditor_Conflict(ui, &state->binding_conflict_open, text, pending.action, state->editor.action)) {
        return;
    }
    VekControllerProfile* profile = current_profile(state);
    // The control is looked up again, because no index was kept from the time of the capture.
    const int64_t at = find_binding(profile, pending.kind, pending.index, pending.hat_direction);
    if (at >= 0) remove_binding(profile, (uint64_t)at);
    // Removing the old binding frees a place, so the capacity can stop the move only when no old
    // binding was found.
    if (binding_count(profile) < VEK_CONTROLLER_BINDINGS_MAX) {
        // The moved binding carries the threshold of the new capture, not the one the old binding
        // had.
        VekControllerBinding moved = pending;
        moved.action = state->editor.action;
        profile->bindings[profile->binding_count++] = moved;
        state->editor.binding_row = -1;
    }
    state->binding_conflict_open = 0;
    VekControllerSettings_ApplyDraft(state, snapshot);
}

void clear_all_modal(VekControllerSettingsState* state, NimbraUi* ui, const NimbraInputSnapshot* snapshot)
{
    if (!NimbraUi_BeginModal(ui, "CLEAR ALL CONTROLLER BINDINGS", &state->clear_all_open, nullptr)) return;
    NimbraUi_Help(ui, "Clear all saved controller bindings, including disconnected models?");
    const int answer = VekBindingsEditor_Answer(ui, "Clear All");
    if (answer < 0) state->clear_all_open = 0;
    if (answer > 0) {
        state->clear_all_open = 0;
        state->editor.detail_open = 0;
        // The clearing is prepared in a copy, so a model that cannot be added leaves the draft as
        // it was, with the reason in the error text.
        s_work = state->draft;
        bool added = true;
        for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS && added; ++i) {
            const NimbraControllerSlot& slot = snapshot->controllers[i];
            if (!slot.connected || slot.kind != NIMBRA_CONTROLLER_GAMEPAD) continue;
            // Connected gamepads without a model get one first, so that the clear covers them as
            // well. Other device kinds are not given one here.
            if (VekControllerMapping_FindModel(&s_work, slot.guid) >= 0) continue;
            added = VekControllerMapping_AddModel(&s_work, &slot, state->error, sizeof(state->error));
        }
        if (added) {
            for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
                const NimbraControllerSlot& slot = snapshot->controllers[i];
                if (!slot.connected) continue;
                const int32_t m = VekControllerMapping_FindModel(&s_work, slot.guid);
                // A connected model takes the kind its device has now before its profile is
                // cleared for that kind. This also ends a mismatch of device type that Draw would
                // report. Models that are not connected keep their layout.
                if (m >= 0) s_work.models[m].layout = slot.kind;
            }
            for (uint64_t m = 0; m < s_work.count && m < VEK_CONTROLLER_MODELS_MAX; ++m) {
                VekControllerMapping_ClearProfile(&s_work.models[m].profile, s_work.models[m].layout);
            }
            state->draft = s_work;
            const NimbraControllerSlot* selected = find_slot(snapshot, state->selected_device);
            // A device without a model shows the scratch, so that has to be emptied too. This
            // dialog can also run with no device selected, in which case the joystick layout is
            // used.
            VekControllerMapping_ClearProfile(&state->scratch,
                                              selected ? selected->kind : VEK_CONTROLLER_LAYOUT_JOYSTICK);
            state->dirty = !VekControllerMapping_Optionsequal(&state->draft, &state->committed);
            // The draft is installed directly here; ApplyDraft would first add a model for a
            // selected device that has none.
            VekSettingsInputHost_Get()->install_controller(&state->draft);
            state->error[0] = '\0';
        }
    }
    NimbraUi_EndModal(ui);
}

} // namespace

void VekControllerSettings_Open(VekControllerSettingsState* state, const VekAppConfig* config)
{
    if (!VekBindingsEditor_OpenPage(state, config ? &config->live.controllers : nullptr)) return;
    VekControllerMapping_ClearProfile(&state->scratch, VEK_CONTROLLER_LAYOUT_JOYSTICK);
    // With no device selected, the first Draw picks the first connected controller, and a
    // last_device of -1 makes it count as new.
    state->selected_device = VEK_CONTROLLER_SETTINGS_NO_DEVICE;
    state->last_device = -1;
}

void VekControllerSettings_Discover(VekControllerSettingsState* state, NimbraUi* ui,
                                    const NimbraInputSnapshot* snapshot, const VekAppConfig* config)
{
    if (!state || !snapshot || !config) return;
    // New models are expected at the end of the draft. When the count goes from 2 to 3, only index
    // 2 is looked at below.
    const uint64_t before = state->draft.count;
    char message[VEK_SETTINGS_ERROR_SIZE] = "";
    const bool ok = VekControllerMapping_InitializeGamepads(&state->draft, &config->gamepad_defaults, snapshot,
                                                            message, sizeof(message));
    if (state->draft.count != before) {
        // The selected device may just have gone from the scratch to a model of its own, so rows
        // and dialogs based on the old profile are dropped.
        reset_selection(state, ui);
        // A model discovery gives is no change of the user's: the committed options
        // take it as given, so only an edit of it is written at Close.
        for (uint64_t m = before; m < state->draft.count && m < VEK_CONTROLLER_MODELS_MAX; ++m) {
            VekControllerOptions& committed = state->committed;
            if (committed.count >= VEK_CONTROLLER_MODELS_MAX ||
                VekControllerMapping_FindModel(&committed, state->draft.models[m].guid) >= 0)
                continue;
            committed.models[committed.count++] = state->draft.models[m];
        }
        state->dirty = !VekControllerMapping_Optionsequal(&state->draft, &state->committed);
        VekSettingsInputHost_Get()->install_controller(&state->draft);
    }
    if (!ok) {
        set_error(state, message);
    } else if (state->discover_failed) {
        // The error is cleared only when discovery works again after failing. Clearing it on every
        // success would also wipe messages that edits have left there.
        state->error[0] = '\0';
    }
    state->discover_failed = ok ? 0 : 1;
}

void VekControllerSettings_Draw(VekControllerSettingsState* state, NimbraUi* ui, const NimbraInputSnapshot* snapshot)
{
    if (!state || !snapshot) return;
    // The device selector: every connected slot, a name that repeats numbered by slot.
    char names[NIMBRA_CONTROLLER_SLOTS][VEK_CONTROLLER_NAME_SIZE + 8];
    // The labels point into names, and labels and rows share one index, so the row chosen in the
    // selector leads straight to its slot.
    const char* labels[NIMBRA_CONTROLLER_SLOTS];
    const NimbraControllerSlot* rows[NIMBRA_CONTROLLER_SLOTS];
    int32_t count = 0;
    for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        const NimbraControllerSlot& slot = snapshot->controllers[i];
        if (!slot.connected) continue;
        bool repeated = false;
        for (int32_t j = 0; j < NIMBRA_CONTROLLER_SLOTS; ++j) {
            const NimbraControllerSlot& other = snapshot->controllers[j];
            // The number is the slot's and not a running count: the same name in the first and
            // third slot gives #1 and #3.
            if (j != i && other.connected && std::strcmp(other.name, slot.name) == 0) repeated = true;
        }
        if (repeated) {
            std::snprintf(names[count], sizeof(names[count]), "%s #%d", slot.name, (int)i + 1);
        } else {
            std::snprintf(names[count], sizeof(names[count]), "%s", slot.name);
        }
        labels[count] = names[count];
        rows[count++] = &slot;
    }
    if (count == 0) {
        // Forgetting the device and its GUID makes the next connected controller a fresh selection
        // and keeps model_index from finding the old model.
        reset_selection(state, ui);
        state->selected_device = VEK_CONTROLLER_SETTINGS_NO_DEVICE;
        state->selected_guid[0] = '\0';
        NimbraUi_Help(ui, "Connect a controller to configure its controls.");
        bottom_rows(state, ui);
        return;
    }
    NimbraUi_Header(ui, "Device");
    int32_t shown = -1;
    for (int32_t k = 0; k < count; ++k) {
        if (rows[k]->device_id == state->selected_device) shown = k;
    }
    const bool listed = shown >= 0;
    if (!listed) shown = 0;
    // When the selected device is gone or none was chosen, the first row is taken. The selector is
    // evaluated first, so it is drawn in that case as well.
    if (NimbraUi_Selector(ui, "##controller_device", &shown, labels, count) || !listed) {
        reset_selection(state, ui);
        select_device(state, rows[shown]);
    }
    const NimbraControllerSlot* slot = find_slot(snapshot, state->selected_device);
    if (!slot) {
        if (state->last_device >= 0) {
            reset_selection(state, ui);
            state->last_device = -1;
        }
        NimbraUi_Help(ui, "Select a connected device to assign controls.");
        bottom_rows(state, ui);
        return;
    }
    // last_device remembers the device of an earlier call. When it differs, open dialogs and a
    // running capture still belong to the other device and are dropped.
    if ((int32_t)slot->device_id != state->last_device) {
        reset_selection(state, ui);
        state->last_device = (int32_t)slot->device_id;
    }

    // Controllers of one model share its bindings; one of them drives the axes.
    int32_t sharing = 0;
    for (const NimbraControllerSlot& other : snapshot->controllers) {
        if (other.connected && guid_equal(other.guid, state->selected_guid)) ++sharing;
    }
    // The count includes the selected controller itself, so 2 means that one more has the same
    // GUID.
    if (sharing >= 2) {
        NimbraUi_Help(ui, "Bindings shared by all controllers of this model.");
        const int32_t model = model_index(state);
        if (model >= 0) {
            const NimbraControllerSlot* analog =
                VekControllerMapping_Resolve(&state->draft.models[model], snapshot,
                                             VekSettingsInputHost_Get()->analog_instance(state->selected_guid));
            if (analog) {
                char text[VEK_CONTROLLER_NAME_SIZE + 32];
                std::snprintf(text, sizeof(text), "Analog input: %s #%d", analog->name,
                              (int)(analog - snapshot->controllers) + 1);
                NimbraUi_Help(ui, text);
            }
        }
    }
    if (NimbraUi_Button(ui, "Clear Bindings")) {
        const int32_t model = model_index(state);
        // The model takes over the kind of the connected device before it is cleared, which ends
        // the mismatch checked further down. Without a model the scratch is cleared, and
        // ApplyDraft makes an empty model of it.
        if (model >= 0) state->draft.models[model].layout = slot->kind;
        VekControllerMapping_ClearProfile(current_profile(state), slot->kind);
        VekControllerSettings_ApplyDraft(state, snapshot);
        reset_selection(state, ui);
    }
    // Looked up after the button, because clearing may have just added the model.
    const int32_t model = model_index(state);
    if (model >= 0 && state->draft.models[model].layout != slot->kind) {
        reset_selection(state, ui);
        NimbraUi_Error(ui, "Saved bindings use a different device type. Clear Bindings to configure this device.");
        bottom_rows(state, ui);
        // The pages are left out on a mismatch: indices saved for one device type would be shown
        // and edited under the numbering of the other.
        return;
    }
    const int32_t unavailable = VekControllerSettings_UnavailableCount(current_profile(state), slot);
    char text[160];
    if (unavailable > 0) {
        std::snprintf(text, sizeof(text),
                      slot->truncated ? "%d configured controls are unavailable; this controller also exposes more "
                                        "controls than the game supports."
                                      : "%d configured controls are unavailable.",
                      (int)unavailable);
        NimbraUi_Error(ui, text);
    } else if (slot->truncated) {
        NimbraUi_Error(ui, "This controller exposes more controls than the game supports.");
    }
    if (NimbraUi_SegmentedSelector(ui, "Controller Page", &state->sub_page, kPageNames, 2)) {
        NimbraUi_CancelControllerCapture(ui);
        // The detail dialog belongs to the bindings page, and a capture belongs to the page that
        // started it, so neither outlives the switch.
        state->editor.detail_open = 0;
    }
    float reserved = kReservedHeight;
    if (state->error[0] != '\0') reserved += kErrorReserve + NimbraUi_MeasureHelpHeight(ui, state->error, 0.0f);
    if (state->sub_page == VEK_CONTROLLER_PAGE_BINDINGS) {
        actions_page(state, ui, slot, reserved);
    } else {
        axes_page(state, ui, snapshot, slot, reserved);
    }
    bottom_rows(state, ui);
}

void VekControllerSettings_DrawModals(VekControllerSettingsState* state, NimbraUi* ui,
                                      const NimbraInputSnapshot* snapshot, const VekAppConfig* config)
{
    (void)config;
    if (!state || !snapshot) return;
    const NimbraControllerSlot* slot = find_slot(snapshot, state->selected_device);
    if (!slot) {
        NimbraUi_CancelControllerCapture(ui);
        state->axis_conflict_open = 0;
        state->binding_conflict_open = 0;
        state->editor.detail_open = 0;
        // Clearing everything concerns the saved models and needs no device, so this dialog stays
        // usable after the last controller is unplugged.
        if (state->clear_all_open) clear_all_modal(state, ui, snapshot);
        return;
    }
    // The conflict dialogs come before the detail dialog. A binding conflict is raised from within
    // the detail dialog, whose open flag stays set, so the details can return once the question is
    // answered.
    if (state->axis_conflict_open) {
        axis_conflict_modal(state, ui, snapshot, slot);
    } else if (state->binding_conflict_open) {
        binding_conflict(state, ui, snapshot, slot);
    } else if (state->clear_all_open) {
        clear_all_modal(state, ui, snapshot);
    } else {
        binding_detail_modal(state, ui, snapshot, slot);
    }
}

void VekControllerSettings_CancelCapture(VekControllerSettingsState* state, NimbraUi* ui)
{
    // The capture belongs to the UI and is cancelled even when there is no state. The clear-all
    // dialog is not closed here.
    NimbraUi_CancelControllerCapture(ui);
    if (!state) return;
    state->axis_conflict_open = 0;
    state->binding_conflict_open = 0;
    state->editor.detail_open = 0;
}

bool VekControllerSettings_Commit(VekControllerSettingsState* state, VekAppConfig* config, char* message,
                                  size_t size)
{
    // The message is emptied first, so text from an earlier call does not remain after a success.
    if (message && size > 0) message[0] = '\0';
    if (!state || !config) {
        if (message && size > 0) std::snprintf(message, size, "controller settings are unavailable");
        return false;
    }
    if (!state->dirty) return true;
    // A model discovery gave while the window was open and that is still as given is
    // left out: what the file does not hold, the next start gives again.
    s_work.count = 0;
    for (uint64_t m = 0; m < state->draft.count && m < VEK_CONTROLLER_MODELS_MAX; ++m) {
        const VekControllerModel& model = state->draft.models[m];
        const int32_t given = VekControllerMapping_FindModel(&state->committed, model.guid);
        // Discovered means that the live options do not hold the model. With A live and B and C
        // discovered, an untouched B is left out, while an edited C differs from its committed
        // copy and is saved.
        const bool discovered = VekControllerMapping_FindModel(&config->live.controllers, model.guid) < 0;
        if (discovered && given >= 0 && VekControllerMapping_ModelEqual(&model, &state->committed.models[given]))
            continue;
        s_work.models[s_work.count++] = model;
    }
    // On failure the draft and the dirty flag stay as they are, so the edits are kept and a later
    // call can try again.
    if (!VekSettingsInputHost_Get()->set_controller(config, &s_work, message, size)) return false;
    // Both copies are taken from the live options as the host left them, so they start out equal
    // and dirty can go back to 0.
    state->committed = config->live.controllers;
    state->draft = state->committed;
    state->dirty = 0;
    return true;
}

void VekControllerSettings_ApplyDraft(VekControllerSettingsState* state, const NimbraInputSnapshot* snapshot)
{
    if (!state) return;
    if (state->selected_device != VEK_CONTROLLER_SETTINGS_NO_DEVICE && state->selected_guid[0] != '\0' &&
        model_index(state) < 0) {
        const NimbraControllerSlot* slot = find_slot(snapshot, state->selected_device);
        // If the device has gone, its edit stays in the scratch and nothing is installed. A null
        // snapshot ends here as well.
        if (!slot) return;
        if (!VekControllerMapping_AddModel(&state->draft, slot, state->error, sizeof(state->error))) return;
        const int32_t model = VekControllerMapping_FindModel(&state->draft, slot->guid);
        // The scratch holds the edits made so far, so it replaces the profile the new model was
        // given.
        if (model >= 0) state->draft.models[model].profile = state->scratch;
    }
    // Set before the validation: an invalid draft still counts as changed, but it is not
    // installed, and its error stays on view.
    state->dirty = !VekControllerMapping_Optionsequal(&state->draft, &state->committed);
    if (!VekControllerMapping_OptionsValid(&state->draft, state->error, sizeof(state->error))) return;
    VekSettingsInputHost_Get()->install_controller(&state->draft);
    state->error[0] = '\0';
}

bool VekControllerSettings_InstallAxis(VekControllerSettingsState* state, const NimbraInputSnapshot* snapshot,
                                       const NimbraControllerSlot* slot, int32_t flight_axis, uint32_t raw_axis)
{
    // The source is stored in eight bits, so a larger number is refused before the cast below
    // could cut it.
    if (!state || !slot || flight_axis < 0 || flight_axis >= VEK_CONTROLLER_AXIS_COUNT || raw_axis > 255) return false;
    // Works on a copy, so each failure below leaves the draft as it was.
    s_work = state->draft;
    int32_t model = VekControllerMapping_FindModel(&s_work, slot->guid);
    if (model < 0) {
        if (!VekControllerMapping_AddModel(&s_work, slot, state->error, sizeof(state->error))) return false;
        model = VekControllerMapping_FindModel(&s_work, slot->guid);
        if (model < 0) return false;
        s_work.models[model].profile = state->scratch;
    }
    for (uint64_t m = 0; m < s_work.count && m < VEK_CONTROLLER_MODELS_MAX; ++m) {
        // One flight axis has one source across all models. Giving the throttle to this model
        // therefore takes it away from any other, which is what the conflict dialog asks about.
        s_work.models[m].profile.axes[flight_axis].source = VEK_CONTROLLER_SOURCE_NONE;
    }
    VekControllerProfile& profile = s_work.models[model].profile;
    for (VekControllerAxis& axis : profile.axes) {
        // Within the model, a source drives one flight axis. If source 2 was on roll and is now
        // installed for yaw, roll becomes unbound.
        if (axis.source == raw_axis) axis.source = VEK_CONTROLLER_SOURCE_NONE;
    }
    // Must come after both loops, which would otherwise wipe the source just set.
    profile.axes[flight_axis].source = (uint8_t)raw_axis;
    if (!VekControllerMapping_OptionsValid(&s_work, state->error, sizeof(state->error))) return false;
    state->draft = s_work;
    VekControllerSettings_ApplyDraft(state, snapshot);
    return true;
}

void VekControllerSettings_FormatDigitalSource(char* buffer, size_t size, const VekControllerBinding* source,
                                               const NimbraControllerSlot* slot)
{
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!source) return;
    const unsigned index = source->index;
    const char sign = source->kind == VEK_CONTROLLER_AXIS_NEGATIVE ? '-' : '+';
    // The slot may be null. The text then uses plain numbers and carries no mark, since there is
    // no device to check against.
    const char* suffix = slot && binding_unavailable(slot, source) ? " (Unavailable)" : "";
    if (source->kind == VEK_CONTROLLER_BUTTON) {
        // Button 0 reads "South" on a gamepad and "Button 0" on other devices. The numbers are
        // shown as stored, counting from 0, and an index past the table also takes the plain form.
        if (gamepad(slot) && index <= 25) {
            std::snprintf(buffer, size, "%s%s", kButtonNames[index], suffix);
        } else {
            std::snprintf(buffer, size, "Button %u%s", index, suffix);
        }
    } else if (is_axis(source->kind)) {
        // The sign gives the direction, so axis 4 of a gamepad in its positive direction reads
        // "Left Trigger +".
        if (gamepad(slot) && index <= 5) {
            std::snprintf(buffer, size, "%s %c%s", kAxisNames[index], sign, suffix);
        } else {
            std::snprintf(buffer, size, "Axis %u %c%s", index, sign, suffix);
        }
    } else {
        std::snprintf(buffer, size, "Hat %u %s%s", index, hat_name(source->hat_direction), suffix);
    }
}

int32_t VekControllerSettings_UnavailableCount(const VekControllerProfile* profile, const NimbraControllerSlot* slot)
{
    if (!profile || !slot) return 0;
    int32_t count = 0;
    for (const VekControllerAxis& axis : profile->axes) {
        // An unassigned flight axis is nothing the user configured, so it is not counted as
        // missing.
        if (assigned(axis.source) && axis_unavailable(slot, axis.source)) ++count;
    }
    for (uint64_t i = 0; i < binding_count(profile); ++i) {
        // Counts bindings, not controls: one missing axis bound in both directions adds 2.
        if (binding_unavailable(slot, &profile->bindings[i])) ++count;
    }
    return count;
}

size_t VekControllerSettings_ActionRows(VekControllerSettingsState* state, const NimbraControllerSlot* slot,
                                        VekBindingsRow* rows)
{
    if (!state || !rows) return 0;
    const VekControllerProfile* profile = current_profile(state);
    size_t n = 0;
    // Action 0 stands for no action, so the list starts at 1. The caller's array must have room
    // for every action of the category.
    for (int32_t action = 1; action <= VEK_INPUT_ACTION_LAST; ++action) {
        if (VekInputActions_Category(action) != state->editor.category) continue;
        VekBindingsRow& row = rows[n++];
        row.id = action;
        std::snprintf(row.label, sizeof(row.label), "%s", VekInputActions_DisplayName(action));
        row.detail[0] = '\0';
        for (uint64_t i = 0; i < binding_count(profile); ++i) {
            if (profile->bindings[i].action != action) continue;
            char item[kSourceText];
            VekControllerSettings_FormatDigitalSource(item, sizeof(item), &profile->bindings[i], slot);
            // Stops at the first source that cannot be appended, so the detail shows the leading
            // bindings in profile order and leaves out the rest.
            if (!VekBindingsEditor_Append(row.detail, sizeof(row.detail), ", ", item)) break;
        }
        // A detail that is still empty means that no binding names this action.
        if (row.detail[0] == '\0') std::snprintf(row.detail, sizeof(row.detail), "Not Bound");
    }
    return n;
}

/*
 * Draws the keyboard bindings page and its dialogs, which edit a draft that reaches the
 * configuration only on commit. The page offers a key search and the action list of one category;
 * the dialogs show one action's bindings, a conflict or the restore question. Adding, removing or
 * moving a binding sorts the draft and compares it with the committed list to decide whether there
 * is anything to save. A commit writes through the input host, then takes the live list as the new
 * baseline for both copies.
 */
#include "app/vek_keyboard_settings.h"

#include <cstdio>
#include <cstring>

#include "app/vek_app_config.h"
#include "app/vek_input_actions.h"
#include "app/vek_settings_input_host.h"
#include "ui/nimbra_ui_capture.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_window.h"

namespace {

const float kReservedHeight = 143.0f;
const float kErrorReserve = 60.0f;
const char* const kReserved = "This key combination is reserved for the application.";
const char* const kUnsupported = "This key combination is not supported.";
const char* const kNotBound = "This key combination is not bound.";
const char* const kFull = "The keyboard has reached its binding capacity.";
// A key pressed where nothing takes it: how a key is bound.
const char* const kHowOnPage = "To bind %s, open an action (click it, or select it and press Return), then choose "
                               "Add Binding... and press the key.";
// This text and the one above serve as format strings for explain_stray_key, so each must hold
// exactly one %s, for the key name.
const char* const kHowInDetail = "To add %s, choose Add Binding... first, then press the key.";

// Shared by the page and the detail dialog, each of which refills it just before drawing. A row's
// id is an action number on the page but a draft index in the dialog.
VekBindingsRow s_rows[VEK_BINDINGS_ROWS_MAX];

void set_error(VekKeyboardSettingsState* state, const char* text)
{
    std::snprintf(state->error, sizeof(state->error), "%s", text);
}

uint64_t draft_count(const VekKeyboardSettingsState* state)
{
    const uint64_t capacity = VEK_KEYBOARD_BINDINGS_MAX;
    return state->draft.count < capacity ? state->draft.count : capacity;
}

// After every edit of the draft.
void draft_changed(VekKeyboardSettingsState* state)
{
    // Sorting comes first because the comparison below goes index by index: a binding removed and
    // added again returns to its old place and counts as unchanged.
    VekKeyboardMapping_Sort(&state->draft);
    // The first edit after a restore leaves the draft dirty even if it equals the committed list.
    // The flag is read here and cleared below, so from then on the draft is committed as an
    // ordinary list.
    state->dirty = state->restore_pending || !VekKeyboardMapping_Equal(&state->draft, &state->committed);
    // The sort may have moved the rows, so a kept row number could select another binding.
    state->editor.binding_row = -1;
    state->restore_pending = 0;
    state->error[0] = '\0';
}

// A key pressed that neither a capture nor the navigation takes: the error line says
// how a key is bound, naming it (an application shortcut does its own work).
void explain_stray_key(VekKeyboardSettingsState* state, NimbraUi* ui, const char* how)
{
    uint32_t source = 0;
    if (!NimbraUi_UnusedKeyPressed(ui, &source) || VekKeyboardMapping_Shortcut(source) != VEK_SHORTCUT_NONE) return;
    char key[VEK_BINDINGS_LABEL_SIZE];
    VekKeyboardMapping_FormatSource(key, sizeof(key), source);
    std::snprintf(state->error, sizeof(state->error), how, key);
}

// The verdict on a captured combination: true when it may be looked up, else the
// error is set.
bool source_usable(VekKeyboardSettingsState* state, uint32_t source)
{
    // Tested before validity, because SourceValid refuses reserved combinations too and the user
    // would get the less exact message.
    if (VekKeyboardMapping_Shortcut(source) != VEK_SHORTCUT_NONE) {
        set_error(state, kReserved);
        return false;
    }
    if (!VekKeyboardMapping_SourceValid(source)) {
        set_error(state, kUnsupported);
        return false;
    }
    state->error[0] = '\0';
    return true;
}

} // namespace

// Fills one row per action of the current category and returns their number. The array needs room
// for the largest category, as the loop does not check its size.
size_t VekKeyboardSettings_ActionRows(const VekKeyboardSettingsState* state, VekBindingsRow* rows)
{
    if (!state || !rows) return 0;
    size_t n = 0;
    for (int32_t action = 1; action <= VEK_INPUT_ACTION_LAST; ++action) {
        if (VekInputActions_Category(action) != state->editor.category) continue;
        VekBindingsRow& row = rows[n++];
        row.id = action;
        std::snprintf(row.label, sizeof(row.label), "%s", VekInputActions_DisplayName(action));
        row.detail[0] = '\0';
        for (uint64_t i = 0; i < draft_count(state); ++i) {
            if (state->draft.bindings[i].action != action) continue;
            char key[VEK_BINDINGS_LABEL_SIZE];
            VekKeyboardMapping_FormatSource(key, sizeof(key), state->draft.bindings[i].source);
            // Once a name is refused, the later ones are skipped too, so the text is the start of
            // the key list and has no gaps.
            if (!VekBindingsEditor_Append(row.detail, sizeof(row.detail), "   ", key)) break;
        }
        if (row.detail[0] == '\0') std::snprintf(row.detail, sizeof(row.detail), "Not Bound");
    }
    return n;
}

namespace {

void detail(VekKeyboardSettingsState* state, NimbraUi* ui)
{
    VekBindingsEditor* editor = &state->editor;
    if (!VekBindingsEditor_BeginDetail(editor, ui)) return;
    size_t n = 0;
    for (uint64_t i = 0; i < draft_count(state) && n < VEK_BINDINGS_ROWS_MAX; ++i) {
        if (state->draft.bindings[i].action != editor->action) continue;
        VekBindingsRow& row = s_rows[n++];
        // The row number counts only this action's bindings, so the draft index is kept as well:
        // for an action at draft entries 5 and 6, row 1 has id 6.
        row.id = (int64_t)i;
        VekKeyboardMapping_FormatSource(row.label, sizeof(row.label), state->draft.bindings[i].source);
        row.detail[0] = '\0';
    }
    VekBindingsEditor_List(editor, ui, s_rows, n, "This action has no keyboard binding.");
    // The remove control is reached only with a row selected, since -1 or a row past the end stops
    // the test before it.
    if (editor->binding_row >= 0 && (size_t)editor->binding_row < n && VekBindingsEditor_Remove(ui)) {
        VekKeyboardMapping_Remove(&state->draft, s_rows[editor->binding_row].id);
        draft_changed(state);
    }
    NimbraUi_Separator(ui);
    uint32_t source = 0;
    bool added = false;
    if (NimbraUi_KeyboardCapture(ui, "Add Binding...", "Press to add", &source) == NIMBRA_UI_CAPTURE_CAPTURED &&
        source_usable(state, source)) {
        // A free combination is added if there is room, one this action already has is selected in
        // the list, and one owned by another action raises the conflict question.
        const int32_t at = VekKeyboardMapping_Find(&state->draft, source);
        if (at < 0 && draft_count(state) >= VEK_KEYBOARD_BINDINGS_MAX) {
            set_error(state, kFull);
        } else if (at < 0) {
            // The capacity test above keeps this index inside the array. The entry goes to the end
            // and draft_changed sorts it into place.
            state->draft.bindings[state->draft.count++] = VekKeyboardBinding{source, editor->action};
            draft_changed(state);
            added = true;
        } else if (state->draft.bindings[at].action == editor->action) {
            // Turns the draft index into a row number by counting this action's earlier entries:
            // with `at` 6 and entry 5 of the same action, the row is 1.
            int64_t row = 0;
            for (int32_t i = 0; i < at; ++i) {
                if (state->draft.bindings[i].action == editor->action) ++row;
            }
            editor->binding_row = row;
        } else {
            // The draft stays unchanged until the question is answered; the dialog appears from
            // the next frame, as DrawModals has already chosen its branch for this one.
            state->conflict_source = source;
            state->conflict_owner = state->draft.bindings[at].action;
            state->conflict_open = 1;
        }
    }
    if (!added) explain_stray_key(state, ui, kHowInDetail);
    if (!added && state->error[0] != '\0') NimbraUi_Error(ui, state->error);
    VekBindingsEditor_EndDetail(editor, ui);
}

void restore_modal(VekKeyboardSettingsState* state, NimbraUi* ui, const VekAppConfig* config)
{
    if (!NimbraUi_BeginModal(ui, "RESTORE KEYBOARD DEFAULTS", &state->restore_open, nullptr)) return;
    NimbraUi_Help(ui, "Replace all keyboard bindings with the shipped defaults?");
    const int answer = VekBindingsEditor_Answer(ui, "Restore");
    if (answer > 0 && config) {
        // Does not go through draft_changed, which would clear `restore_pending`. That flag makes
        // the commit call restore_keyboard instead of set_keyboard.
        state->draft = config->shipped.keyboard;
        state->error[0] = '\0';
        state->dirty = 1;
        state->restore_pending = 1;
        VekBindingsEditor_Init(&state->editor);
    }
    // Zero means no answer yet. A refusal closes the dialog as well and leaves the draft as it
    // was.
    if (answer != 0) state->restore_open = 0;
    NimbraUi_EndModal(ui);
}

} // namespace

void VekKeyboardSettings_Open(VekKeyboardSettingsState* state, const VekAppConfig* config)
{
    VekBindingsEditor_OpenPage(state, config ? &config->live.keyboard : nullptr);
}

void VekKeyboardSettings_Draw(VekKeyboardSettingsState* state, NimbraUi* ui)
{
    if (!state) return;
    VekBindingsEditor_Category(&state->editor, ui);
    uint32_t source = 0;
    if (NimbraUi_KeyboardCapture(ui, "Find Binding...", "Press to identify", &source) ==
            NIMBRA_UI_CAPTURE_CAPTURED &&
        source_usable(state, source)) {
        const int32_t at = VekKeyboardMapping_Find(&state->draft, source);
        if (at < 0) {
            set_error(state, kNotBound);
        } else {
            VekBindingsEditor_Select(&state->editor, state->draft.bindings[at].action, false);
        }
    }
    // An open dialog excludes this hint: both hints write the same error text, and the detail
    // dialog has its own wording.
    if (!state->editor.detail_open && !state->conflict_open && !state->restore_open)
        explain_stray_key(state, ui, kHowOnPage);
    NimbraUi_Spacer(ui, 8.0f);
    const size_t rows = VekKeyboardSettings_ActionRows(state, s_rows);
    // Height passed to the action list for what is drawn beneath it. An error text measuring 40
    // makes it 143 + 60 + 40 = 243.
    float reserved = kReservedHeight;
    if (state->error[0] != '\0') reserved += kErrorReserve + NimbraUi_MeasureHelpHeight(ui, state->error, 0.0f);
    VekBindingsEditor_Actions(&state->editor, ui, s_rows, rows, reserved);
    if (state->error[0] != '\0') {
        NimbraUi_Error(ui, state->error);
        if (NimbraUi_Button(ui, "Dismiss Error")) state->error[0] = '\0';
    }
    if (NimbraUi_Button(ui, "Restore Defaults")) {
        // Ends a waiting key search, so that it does not take a key pressed while the restore
        // question is open.
        NimbraUi_CancelKeyboardCapture(ui);
        state->restore_open = 1;
    }
}

void VekKeyboardSettings_DrawModals(VekKeyboardSettingsState* state, NimbraUi* ui, const VekAppConfig* config)
{
    if (!state) return;
    // One dialog is drawn per frame, the conflict first. The detail dialog's state is not touched
    // meanwhile, so it can return once the conflict is closed.
    if (state->conflict_open) {
        char text[VEK_BINDINGS_LABEL_SIZE];
        VekKeyboardMapping_FormatSource(text, sizeof(text), state->conflict_source);
        if (VekBindingsEditor_Conflict(ui, &state->conflict_open, text, state->conflict_owner,
                                       state->editor.action)) {
            // Searched again by source, because a draft index could have gone stale since the
            // question was raised.
            const int32_t at = VekKeyboardMapping_Find(&state->draft, state->conflict_source);
            if (at >= 0) {
                // Changing the owner in place keeps the source unique in the list and needs no
                // free entry.
                state->draft.bindings[at].action = state->editor.action;
                draft_changed(state);
            }
        }
    } else if (!state->restore_open) {
        detail(state, ui);
    } else {
        restore_modal(state, ui, config);
    }
}

void VekKeyboardSettings_CancelCapture(VekKeyboardSettingsState* state, NimbraUi* ui)
{
    // Comes before the null check, so a capture ends even without a state. The draft and its dirty
    // flag survive, and the edits can still be committed.
    NimbraUi_CancelKeyboardCapture(ui);
    if (!state) return;
    state->editor.detail_open = 0;
    state->conflict_open = 0;
    state->restore_open = 0;
}

bool VekKeyboardSettings_Commit(VekKeyboardSettingsState* state, VekAppConfig* config, char* message, size_t size)
{
    if (message && size > 0) message[0] = '\0';
    if (!state || !state->dirty) return true;
    if (!config) {
        if (message && size > 0) std::snprintf(message, size, "keyboard settings are unavailable");
        return false;
    }
    const VekSettingsInputHost* host = VekSettingsInputHost_Get();
    const bool written = state->restore_pending ? host->restore_keyboard(config, message, size)
                                                : host->set_keyboard(config, &state->draft, message, size);
    // On failure the draft, `dirty` and `restore_pending` are unchanged, so the same commit can be
    // tried again.
    if (!written) return false;
    host->install_keyboard(&config->live.keyboard);
    // Copied from the configuration and not from the draft, so the baseline is the list that was
    // also handed to install_keyboard.
    state->committed = config->live.keyboard;
    state->draft = state->committed;
    state->dirty = 0;
    state->restore_pending = 0;
    return true;
}

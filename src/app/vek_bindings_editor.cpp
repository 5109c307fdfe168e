/*
 * Draws the parts both bindings pages share, while the caller's VekBindingsEditor keeps the
 * selection from one frame to the next. Within a frame the category selector and the actions list
 * come first. A click in the list goes through VekBindingsEditor_Select, which sets the action and
 * opens the detail. BeginDetail then starts the modal, and List and Remove fill it until EndDetail
 * closes it. Both lists pass through one static item array, and the editor's -1 for no row is
 * converted to the list box's own marker and back around each list box.
 */
#include "app/vek_bindings_editor.h"

#include <cstdio>
#include <cstring>

#include "app/vek_input_actions.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_listbox.h"
#include "ui/nimbra_ui_values.h"
#include "ui/nimbra_ui_window.h"

const char* const g_bindings_category_labels[VEK_BINDINGS_CATEGORY_COUNT] = {
    "Weapons", "Targets", "Throttle", "View", "Info", "System", "Comms",
};

namespace {

const float kListMinHeight = 180.0f;
const float kBindingsHeight = 180.0f;
const float kDetailWidth = 720.0f;

// Scratch shared by both lists: each list_items call overwrites it from the start, so its contents
// hold only for the list box call that follows.
NimbraUiListItem s_items[VEK_BINDINGS_ROWS_MAX];

// Keeps the rows' order, so an index from the list box is also an index into rows. Null rows give
// 0, and of 300 rows the first 256 are used.
size_t list_items(const VekBindingsRow* rows, size_t count)
{
    if (!rows) return 0;
    if (count > VEK_BINDINGS_ROWS_MAX) count = VEK_BINDINGS_ROWS_MAX;
    for (size_t i = 0; i < count; ++i) {
        s_items[i] = NimbraUiListItem{nullptr, rows[i].label, rows[i].detail, 0};
    }
    return count;
}

size_t to_selection(int64_t row) { return row < 0 ? NIMBRA_UI_LIST_NONE : (size_t)row; }

int64_t from_selection(size_t selection) { return selection == NIMBRA_UI_LIST_NONE ? -1 : (int64_t)selection; }

} // namespace

void VekBindingsEditor_Init(VekBindingsEditor* editor)
{
    if (!editor) return;
    *editor = VekBindingsEditor{};
    // Zero is a valid row, so clearing alone would leave the first row of both lists selected.
    editor->action_row = -1;
    editor->binding_row = -1;
}

void VekBindingsEditor_Select(VekBindingsEditor* editor, int32_t action, bool open_detail)
{
    if (!editor) return;
    editor->action = action;
    editor->category = VekInputActions_Category(action);
    int64_t row = 0;
    // The row is the number of lower action ids in the same category. If ids 4 and 7 are the only
    // lower ones beside action 9, its row is 2. This matches the list only when the page supplies
    // the category's rows in ascending id order with none left out.
    for (int32_t a = 1; a < action && a <= VEK_INPUT_ACTION_LAST; ++a) {
        if (VekInputActions_Category(a) == editor->category) ++row;
    }
    editor->action_row = row;
    // A binding row kept from the previous action would point into a different action's list.
    editor->binding_row = -1;
    if (open_detail) editor->detail_open = 1;
}

bool VekBindingsEditor_Category(VekBindingsEditor* editor, NimbraUi* ui)
{
    if (!editor) return false;
    if (!NimbraUi_SegmentedSelector(ui, "Action Category", &editor->category, g_bindings_category_labels,
                                    VEK_BINDINGS_CATEGORY_COUNT)) {
        return false;
    }
    // The old row and action belong to the previous category's list. With action 0, BeginDetail
    // shows nothing even if detail_open is still set.
    editor->action_row = -1;
    editor->action = 0;
    return true;
}

int VekBindingsEditor_Actions(VekBindingsEditor* editor, NimbraUi* ui, const VekBindingsRow* rows, size_t count,
                              float reserved_height)
{
    if (!editor) return 0;
    count = list_items(rows, count);
    float height = NimbraUi_AvailableHeight(ui) - reserved_height;
    // With 500 units available and 400 reserved, the remaining 100 are raised to 180.
    if (height < kListMinHeight) height = kListMinHeight;
    size_t selection = to_selection(editor->action_row);
    const int result = NimbraUi_ListBox(ui, "Actions", s_items, count, &selection, height);
    // Stored on every call, so moving the selection without activating a row changes action_row
    // but not action.
    editor->action_row = from_selection(selection);
    // A click opens the row's detail as the activate key does: a player who clicks an
    // action means to change its bindings.
    if ((result & (NIMBRA_UI_LIST_ACTIVATED | NIMBRA_UI_LIST_CLICKED)) && selection < count) {
        // Select derives action_row again from the id, replacing the index stored above.
        VekBindingsEditor_Select(editor, (int32_t)rows[selection].id, true);
    }
    return result;
}

bool VekBindingsEditor_BeginDetail(VekBindingsEditor* editor, NimbraUi* ui)
{
    // After false no modal has begun, so EndDetail must not be called.
    if (!editor || !editor->detail_open || editor->action == 0) return false;
    NimbraUiWindowOptions options = {};
    options.width = kDetailWidth;
    options.centered = 1;
    return NimbraUi_BeginModal(ui, VekInputActions_DisplayName(editor->action), &editor->detail_open, &options) != 0;
}

void VekBindingsEditor_List(VekBindingsEditor* editor, NimbraUi* ui, const VekBindingsRow* rows, size_t count,
                            const char* empty_message)
{
    if (!editor) return;
    NimbraUi_Header(ui, "Current Bindings");
    count = list_items(rows, count);
    if (count == 0) {
        // An empty list has no row to keep; an old index would otherwise select a row again once
        // bindings appear.
        editor->binding_row = -1;
        NimbraUi_Help(ui, empty_message);
        return;
    }
    size_t selection = to_selection(editor->binding_row);
    NimbraUi_ListBox(ui, "Bindings", s_items, count, &selection, kBindingsHeight);
    editor->binding_row = from_selection(selection);
}

bool VekBindingsEditor_Remove(NimbraUi* ui) { return NimbraUi_Button(ui, "Remove Binding") != 0; }

void VekBindingsEditor_EndDetail(VekBindingsEditor* editor, NimbraUi* ui)
{
    // The button comes first in the condition so that it is drawn even without an editor, and the
    // modal is ended in either case.
    if (NimbraUi_Button(ui, "Done") && editor) editor->detail_open = 0;
    NimbraUi_EndModal(ui);
}

bool VekBindingsEditor_Conflict(NimbraUi* ui, int32_t* open, const char* source_text, int32_t owner_action,
                                int32_t new_action)
{
    if (!NimbraUi_BeginModal(ui, "CONTROL ALREADY BOUND", open, nullptr)) return false;
    char text[512];
    std::snprintf(text, sizeof(text), "%s is assigned to %s. Replace it with %s?", source_text ? source_text : "",
                  VekInputActions_DisplayName(owner_action), VekInputActions_DisplayName(new_action));
    NimbraUi_Error(ui, text);
    const int answer = VekBindingsEditor_Answer(ui, "Replace");
    // Either answer closes the modal, while 0 leaves it open for the next frame. Cancel also
    // returns false, so the caller can tell it from no answer only by *open having become 0.
    if (answer != 0) *open = 0;
    NimbraUi_EndModal(ui);
    return answer > 0;
}

int VekBindingsEditor_Answer(NimbraUi* ui, const char* confirm_label)
{
    NimbraUi_BeginColumns(ui, 2, nullptr);
    // Both buttons are drawn before the answer is formed, so the row looks the same on the frame
    // of a press. Confirm wins if both report one.
    const bool confirm = NimbraUi_Button(ui, confirm_label) != 0;
    NimbraUi_NextColumn(ui);
    const bool cancel = NimbraUi_Button(ui, "Cancel") != 0;
    NimbraUi_EndColumns(ui);
    return confirm ? 1 : (cancel ? -1 : 0);
}

bool VekBindingsEditor_Append(char* text, size_t size, const char* separator, const char* item)
{
    if (!text || size == 0 || !item) return false;
    const size_t used = std::strlen(text);
    const size_t gap = used > 0 && separator ? std::strlen(separator) : 0;
    const size_t length = std::strlen(item);
    // Equality is refused because the terminator needs a byte: 5 used, 2 for the separator and 3
    // for the item need a size of 11, not 10. Checking before the first copy keeps the text
    // unchanged on failure.
    if (used + gap + length >= size) return false;
    if (gap > 0) std::memcpy(text + used, separator, gap);
    std::memcpy(text + used + gap, item, length + 1);
    return true;
}

// The part of the Keyboard and Controller settings pages that both share: the action
// category selector, the list of the category's actions with their bindings, and
// the frame of the per-action detail modal (its binding list, the remove and done
// buttons) and of the modal asking before a control moves from one action to
// another. The editor holds only the selection; the pages own the bindings.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct NimbraUi;

enum : int32_t {
    VEK_BINDINGS_CATEGORY_COUNT = 7,
    VEK_BINDINGS_LABEL_SIZE = 128,  // a row's label, terminator included
    VEK_BINDINGS_DETAIL_SIZE = 256, // a row's detail text, terminator included
    VEK_BINDINGS_ROWS_MAX = 256,    // rows one list shows
};

struct VekBindingsEditor {
    int32_t category;    // 0..6, index into the category labels
    int64_t action_row;  // selected row of the actions list; -1 none
    int64_t binding_row; // selected row of the detail's binding list; -1 none
    int32_t action;      // selected action 1..81; 0 none
    int32_t detail_open; // the detail modal is open
};

// One list row: an action (id = the action) or a binding (id = its index in the
// page's list), its label and a detail text shown at the right.
struct VekBindingsRow {
    int64_t id;
    char label[VEK_BINDINGS_LABEL_SIZE];
    char detail[VEK_BINDINGS_DETAIL_SIZE];
};

// "Weapons", "Targets", "Throttle", "View", "Info", "System", "Comms".
extern const char* const g_bindings_category_labels[VEK_BINDINGS_CATEGORY_COUNT];

// Category 0, no rows, no action, detail closed.
void VekBindingsEditor_Init(VekBindingsEditor* editor);

// Opens a bindings page (the keyboard's or the controllers'): its state cleared, the
// committed mapping taken from `committed` (left empty when null), the draft a copy
// of it and the editor reset. False for a null state.
template <typename PageState, typename Mapping>
bool VekBindingsEditor_OpenPage(PageState* state, const Mapping* committed)
{
    if (!state) return false;
    std::memset(state, 0, sizeof(*state));
    if (committed) state->committed = *committed;
    state->draft = state->committed;
    VekBindingsEditor_Init(&state->editor);
    return true;
}
// Selects an action: its category, its row in that category, no binding row; opens
// the detail when asked.
void VekBindingsEditor_Select(VekBindingsEditor* editor, int32_t action, bool open_detail);
// The segmented "Action Category" selector; a change forgets the selected action.
// True when the category changed.
bool VekBindingsEditor_Category(VekBindingsEditor* editor, NimbraUi* ui);
// The "Actions" list, max(180, available height - reserved) units high; activating or
// clicking a row selects its action and opens the detail. The list box's result bits.
int VekBindingsEditor_Actions(VekBindingsEditor* editor, NimbraUi* ui, const VekBindingsRow* rows, size_t count,
                              float reserved_height);
// Begins the detail modal (720 units wide, titled with the action's name) when it is
// open and an action is selected. True when shown; VekBindingsEditor_EndDetail must
// follow.
bool VekBindingsEditor_BeginDetail(VekBindingsEditor* editor, NimbraUi* ui);
// "Current Bindings": the "Bindings" list (180 units), or the empty message.
void VekBindingsEditor_List(VekBindingsEditor* editor, NimbraUi* ui, const VekBindingsRow* rows, size_t count,
                            const char* empty_message);
// The "Remove Binding" button; true when pressed.
bool VekBindingsEditor_Remove(NimbraUi* ui);
// The "Done" button (closes the detail), then the modal's end.
void VekBindingsEditor_EndDetail(VekBindingsEditor* editor, NimbraUi* ui);
// The "CONTROL ALREADY BOUND" modal while *open is set: which action owns the control
// and the "Replace" and "Cancel" buttons, both closing it. True when "Replace" was
// pressed.
bool VekBindingsEditor_Conflict(NimbraUi* ui, int32_t* open, const char* source_text, int32_t owner_action,
                                int32_t new_action);

// The answer row of a question modal: the confirming button and "Cancel" side by
// side. 1 when the confirming one was pressed, -1 for Cancel, 0 for neither.
int VekBindingsEditor_Answer(NimbraUi* ui, const char* confirm_label);

// Appends `item` to the zero-terminated `text` of `size` bytes, after `separator` when
// the text is not empty, only when it fits whole; false (text unchanged) otherwise.
bool VekBindingsEditor_Append(char* text, size_t size, const char* separator, const char* item);

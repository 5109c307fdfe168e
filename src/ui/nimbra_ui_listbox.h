// A scrolling list of text rows with one selected row: one focusable widget whose
// selection moves with the keyboard and gamepad (focus moves on past its ends),
// the mouse selects by click, a double-click or the activate key activates, and the
// wheel and a draggable bar scroll it. The scroll offset lives in the list's state
// slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/nimbra_ui_internal.h"

enum { NIMBRA_UI_LIST_DISABLED = 1, NIMBRA_UI_LIST_MARKED = 2 };
// Result bits of NimbraUi_ListBox: the selection changed; a row was activated
// (double-click, activate key); a row was pressed with the mouse this frame (the row
// is then the selection).
enum { NIMBRA_UI_LIST_CHANGED = 1, NIMBRA_UI_LIST_ACTIVATED = 2, NIMBRA_UI_LIST_CLICKED = 4 };
// No selection.
static const size_t NIMBRA_UI_LIST_NONE = (size_t)-1;

struct NimbraUiListItem {
    void* user;         // not read by the list
    const char* label;  // null shows nothing
    const char* detail; // right-aligned; null or empty: none
    uint32_t flags;     // NIMBRA_UI_LIST_*
};

// `height` in logical units (> 0). 0 outside a frame, without `selected`, with a
// count above 0 and no items, or without a row.
int NimbraUi_ListBox(NimbraUi* ui, const char* label, const NimbraUiListItem* items, size_t count, size_t* selected,
                     float height);

// Moves `steps` enabled rows from `index` (NIMBRA_UI_LIST_NONE: the first step down
// takes the first enabled row, the first step up the last); stops where no enabled
// row lies further. *moved (may be null) counts the steps made.
size_t list_move_count(const NimbraUiListItem* items, size_t count, size_t index, int32_t steps, int32_t* moved);

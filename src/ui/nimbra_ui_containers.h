// The container widgets: a tab bar selecting one of several pages (switchable from
// anywhere with Q/E or the shoulder buttons), a scroll region of fixed height
// (wheel, draggable bar, focus scrolled into view) and modal dialogs that dim the
// frame and take all input until closed (Escape or the east button closes the top
// one). Modals nest three deep.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_window.h"

// 1 when drawn (then NimbraUi_EndTabBar follows). `selected` is the caller's index.
int NimbraUi_BeginTabBar(NimbraUi* ui, const char* label, const char* const* tab_labels, int32_t count,
                         int32_t* selected);
void NimbraUi_EndTabBar(NimbraUi* ui);

// 1 when the region is open (then NimbraUi_EndScroll must follow); height in
// logical units.
int NimbraUi_BeginScroll(NimbraUi* ui, const char* label, float height);
void NimbraUi_EndScroll(NimbraUi* ui);

// 1 when the modal is shown this frame (then NimbraUi_EndModal must follow). The
// modal is open while *open is set; closing it by back clears *open and gives the
// focus back to the widget that had it.
int NimbraUi_BeginModal(NimbraUi* ui, const char* title, int32_t* open, const NimbraUiWindowOptions* options);
void NimbraUi_EndModal(NimbraUi* ui);

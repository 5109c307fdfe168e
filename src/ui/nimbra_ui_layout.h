// UI layout: every window and scroll region pushes a layout entry describing its
// content column, and each widget takes the next row of a given height from a
// top-to-bottom cursor. A row can be split into up to eight columns (no nesting).
// Lengths here are frame pixels unless a public function says logical units.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui_internal.h"

// Optional column weights: a negative value is a fixed width of -value logical
// units, a positive value a share of the remaining width, 0 a share of 1.
struct NimbraUiColumnWeights {
    float weight[NIMBRA_UI_MAX_COLUMNS];
};

// Logical units left below the cursor; 0 outside a frame, without a layout entry
// or when the top entry has no fixed bottom.
float NimbraUi_AvailableHeight(NimbraUi* ui);
// Moves the cursor down so that `height` logical units are left below it, for rows
// kept at the bottom of a fixed-height window whatever came above them; nothing when
// less is left already (or in the cases NimbraUi_AvailableHeight gives 0).
void NimbraUi_KeepBelow(NimbraUi* ui, float height);
void NimbraUi_BeginColumns(NimbraUi* ui, int32_t count, const NimbraUiColumnWeights* weights);
void NimbraUi_NextColumn(NimbraUi* ui);
void NimbraUi_EndColumns(NimbraUi* ui);

// Toolkit-internal.
void ui_layout_push(NimbraUi* ui, const NimbraUiLayoutEntry* entry);
int32_t ui_layout_pop(NimbraUi* ui);
NimbraUiLayoutEntry* ui_layout_top(NimbraUi* ui);
const NimbraUiLayoutEntry* ui_layout_top(const NimbraUi* ui);
// The next row of `height` pixels; 0 (with a warning) without a layout entry.
int32_t ui_layout_row(NimbraUi* ui, float height, NimbraUiRect* out);
// The top entry's clip rectangle when it has one, else null.
const NimbraRect* ui_layout_clip(const NimbraUi* ui);
// The integer rectangle of `rect` intersected with `parent` (when it has an area);
// 0 when nothing of it is visible (*out is then a 1-pixel rectangle at the origin).
int32_t ui_clip_rect(const NimbraUiRect* rect, const NimbraRect* parent, NimbraRect* out);
// Ends the top entry's column set, if any (containers call it when they close).
void ui_layout_end_columns(NimbraUi* ui);

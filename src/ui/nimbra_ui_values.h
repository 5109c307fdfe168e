// The value widgets of settings pages: toggles, integer and float sliders,
// selectors (a value with arrows) and segmented selectors, and two display-only
// meters. Each takes one form row (label left, control right), edits a caller-owned
// value in place and returns 1 in the frame it changed the value. All return 0 and
// draw nothing outside a frame, without the value pointer, with an empty option
// list or without a row; the sliders also when min >= max.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui_internal.h"

int NimbraUi_Toggle(NimbraUi* ui, const char* label, int32_t* value);
// A slider changes its value only when the user moves it: a stored value between its
// steps or outside its range is shown where it lies and left as it is.
// `format` null: "%d". A step below 1 counts as 1.
int NimbraUi_SliderInt(NimbraUi* ui, const char* label, int32_t* value, int32_t min, int32_t max, int32_t step,
                       const char* format);
// `format` null: "%.2f". A step of 0 or less: (max - min) / 100.
int NimbraUi_SliderFloat(NimbraUi* ui, const char* label, float* value, float min, float max, float step,
                         const char* format);
int NimbraUi_Selector(NimbraUi* ui, const char* label, int32_t* index, const char* const* labels, int32_t count);
int NimbraUi_SelectorEnabled(NimbraUi* ui, const char* label, int32_t* index, const char* const* labels,
                             int32_t count, int32_t enabled);
// All options as segments across the row; the label only names the widget.
int NimbraUi_SegmentedSelector(NimbraUi* ui, const char* label, int32_t* index, const char* const* labels,
                               int32_t count);
// value in -1..1 and deadzone in 0..1 (clamped; not-a-number counts as 0).
void NimbraUi_ControllerAxisMeter(NimbraUi* ui, const char* label, float value, float deadzone);
// fraction in 0..1 (clamped; not-a-number counts as 0).
void NimbraUi_PercentageMeter(NimbraUi* ui, const char* label, float fraction);

// Toolkit-internal: draws the label of a form row and returns its control rectangle.
NimbraUiRect ui_form_row_split(NimbraUi* ui, const char* label, const NimbraUiRect* row, const NimbraRect* clip);
// Records and drives a slider at `position` (0..1) moving by `step` per key step;
// returns the new position.
float ui_slider_core(NimbraUi* ui, uint32_t id, const char* label, const NimbraUiRect* row, const NimbraRect* clip,
                     float position, float step, const char* value_text);
// Toolkit-internal, for a row of `count` equal segments (tab bars, segmented
// selectors): the segment chosen this frame from `current`, after the arrow-key steps
// (held at the ends) and an activation (the segment under the pointer when it came
// from the pointer, else the next one, wrapping).
int32_t ui_segment_pick(NimbraUi* ui, uint32_t id, const NimbraUiRect* row, int32_t current, int32_t count,
                        int32_t activated, bool by_pointer);
// Draws the segments with the focus highlight, `current` raised and underlined by a
// bar `bar_h` pixels high.
void ui_draw_segments(NimbraUi* ui, uint32_t id, const NimbraUiRect* row, const NimbraRect* clip,
                      const char* const* labels, int32_t count, int32_t current, float bar_h);

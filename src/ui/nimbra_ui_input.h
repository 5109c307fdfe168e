// UI input collection and focus navigation. At every frame begin the input snapshot
// is folded into per-frame counters (directions, activate, back, tab switching)
// from the keyboard, the mouse and up to four controller slots; every widget records
// itself with its rectangle and asks here whether it was activated; at the frame end
// the focus moves by the counters over the recorded widgets (declaration order,
// wrapping vertically, by column horizontally) and a focused widget inside a scroll
// region is scrolled into view. Toolkit-internal; main thread only.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui_internal.h"

// Stick hysteresis: a direction engages beyond +-13106 and releases at +-8191.
enum { NIMBRA_UI_STICK_ON = 13106, NIMBRA_UI_STICK_OFF = 8191 };

// Called by NimbraUi_BeginFrame after the pointer was updated.
void ui_collect_input(NimbraUi* ui);
// Appends a widget record (the first overflow of a frame is warned about).
void ui_record_widget(NimbraUi* ui, uint32_t id, const NimbraUiRect* rect, int32_t focusable);
// Records the widget and applies pointer and keyboard activation; 1 when the widget
// was activated this frame.
int32_t ui_widget_behavior(NimbraUi* ui, uint32_t id, const NimbraUiRect* rect, int32_t focusable);
// The pointer inside the rectangle (half-open) and inside the clip when it has an area.
int32_t ui_mouse_in(const NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip);
int32_t ui_is_focused(const NimbraUi* ui, uint32_t id);
// For the focused widget: right minus left, both counters consumed; else 0.
int32_t ui_consume_adjust(NimbraUi* ui, uint32_t id);
// Called by NimbraUi_EndFrame.
void ui_resolve_navigation(NimbraUi* ui);

// UI windows (a centred or placed panel with a shadow, an optional title bar and a
// content column laid out row by row), text rows (labels, headers, wrapped help
// and error text, separators, spacers) and push buttons. Every function does
// nothing and returns 0 outside a frame.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui_internal.h"

enum { NIMBRA_UI_WINDOW_NO_TITLE = 1 };

// Null options mean: 720 wide, automatic height, centred. A record passed by the
// caller is taken as written (set `centered` to centre it).
struct NimbraUiWindowOptions {
    float width;      // logical units; 0 or less: 720
    float height;     // logical units; 0 or less: the content height of the previous frame
    float x, y;       // top-left corner when not centred, logical units
    int32_t centered; // nonzero centres the window in the frame
    uint32_t flags;   // NIMBRA_UI_WINDOW_NO_TITLE
};

// 1 when the window was opened (always, inside a frame); NimbraUi_EndWindow must follow.
int NimbraUi_BeginWindow(NimbraUi* ui, const char* title, const NimbraUiWindowOptions* options);
void NimbraUi_EndWindow(NimbraUi* ui);

void NimbraUi_Label(NimbraUi* ui, const char* text);
void NimbraUi_Header(NimbraUi* ui, const char* text);
void NimbraUi_Help(NimbraUi* ui, const char* text);
void NimbraUi_Error(NimbraUi* ui, const char* text);
// The height Help would take, in logical units, wrapped into `width` logical units
// (0 or less: the current column or content width).
float NimbraUi_MeasureHelpHeight(NimbraUi* ui, const char* text, float width);
void NimbraUi_Separator(NimbraUi* ui);
void NimbraUi_Spacer(NimbraUi* ui, float height);

// 1 in the frame the button was pressed (click or activate key while focused).
int NimbraUi_Button(NimbraUi* ui, const char* label);
int NimbraUi_ButtonEnabled(NimbraUi* ui, const char* label, int32_t enabled);

// Toolkit-internal.
void ui_begin_window_common(NimbraUi* ui, const char* title, const NimbraUiWindowOptions* options, uint32_t id);
// 0 (with the warning) when the top layout entry is not a window.
int32_t ui_end_window_common(NimbraUi* ui);
int32_t ui_button_at(NimbraUi* ui, uint32_t id, const char* label, const NimbraUiRect* rect, int32_t enabled,
                     const NimbraRect* clip);
void ui_help_colored(NimbraUi* ui, const char* text, const float colour[4]);

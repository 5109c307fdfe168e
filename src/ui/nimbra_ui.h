// The UI toolkit layer (src/ui/): widgets, focus navigation by keyboard, mouse and
// gamepad, modals, text input, the rebinding capture rows and the file and folder
// picker, over the immediate-mode context of this header. It uses the scene renderer.
//
// The immediate-mode UI context. Every frame the caller begins a UI frame with the
// platform's input snapshot, declares windows and widgets (each call handles input
// and queues drawing), ends the frame (which resolves focus navigation) and submits
// the frame's draw list as a presentation layer (ui/nimbra_ui_draw.h). Between
// frames only the focus and capture state, a small table of per-widget values keyed
// by widget ID, and the theme and fonts are kept. Main thread only.
//
// Sizes are logical units of a 1080-pixel-high frame (UI scale = frame height /
// 1080). A widget returns non-zero when the user changed or activated something
// this frame. A label's text after "##" is hidden but hashed into the widget's ID.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui_theme.h"

struct NimbraUi;
struct NimbraFontAtlas;
struct NimbraInputSnapshot;

// A widget's identity: a 32-bit FNV-1a hash of its label within the ID stack; 0
// never names a widget.
typedef uint32_t NimbraUiWidgetId;

enum NimbraUiSound : uint32_t {
    NIMBRA_UI_SOUND_MOVE = 0,     // focus moved, tab or list selection moved
    NIMBRA_UI_SOUND_ACTIVATE = 1, // button pressed, capture started
    NIMBRA_UI_SOUND_CHANGE = 2,   // toggle, slider, selector or text value changed
    NIMBRA_UI_SOUND_BACK = 3,     // back: close request, modal dismissed, capture cancelled
};

typedef void (*NimbraUiSoundFn)(uint32_t sound, void* user_data);

struct NimbraUiDesc {
    int32_t max_widgets;       // widget records per frame; 0 or less: 256
    int32_t max_draw_commands; // draw-list capacity; 0 or less: 8192
    NimbraUiSoundFn sound;     // may be null (silent)
    void* user_data;
};

struct NimbraUiFonts {
    const NimbraFontAtlas* regular;
    const NimbraFontAtlas* title; // null: the regular font serves
    float regular_tracking;       // extra advance per glyph in font units, times the text scale
    float title_tracking;
};

struct NimbraUiFrameInput {
    const NimbraInputSnapshot* input; // required
    float dt;                         // seconds; negative counts as 0
    int32_t width;                    // pixels; either 0 or less: the window's content rectangle
    int32_t height;
};

struct NimbraUiFrameResult {
    int32_t visible; // the three: a window or modal was begun this frame
    int32_t wants_mouse;
    int32_t wants_keyboard;
    int32_t capturing;       // a keyboard or controller capture ran when the frame began
    int32_t close_requested; // back pressed with a window shown and nothing consumed it
};

// Null on allocation failure. `desc` may be null (all defaults).
NimbraUi* NimbraUi_Create(const NimbraUiDesc* desc);
// Null is ignored.
void NimbraUi_Destroy(NimbraUi* ui);

// Copies the whole theme; ignored when either argument is null.
void NimbraUi_SetTheme(NimbraUi* ui, const NimbraUiTheme* theme);
const NimbraUiTheme* NimbraUi_GetTheme(const NimbraUi* ui);
// Stores both atlases (not owned) and trackings; ignored when either argument is null.
void NimbraUi_SetFonts(NimbraUi* ui, const NimbraUiFonts* fonts);

void NimbraUi_BeginFrame(NimbraUi* ui, const NimbraUiFrameInput* frame_input);
// All zero when no frame was open.
NimbraUiFrameResult NimbraUi_EndFrame(NimbraUi* ui);

// The ID stack (8 deep): IDs made while a value is pushed depend on it.
void NimbraUi_PushId(NimbraUi* ui, int32_t value);
void NimbraUi_PopId(NimbraUi* ui);

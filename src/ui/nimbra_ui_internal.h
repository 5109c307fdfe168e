// The UI context record and the small records the toolkit's modules share. Only
// the modules of src/ui/ include this header; everyone else holds an opaque
// NimbraUi pointer.
#pragma once

#include <cstdint>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_input.h"
#include "ui/nimbra_ui.h"

struct NimbraDrawList;
struct NimbraRenderTarget;

enum {
    NIMBRA_UI_DEFAULT_WIDGETS = 256,
    NIMBRA_UI_DEFAULT_DRAW_COMMANDS = 8192,
    NIMBRA_UI_ID_STACK = 8,
    NIMBRA_UI_LAYOUT_STACK = 8,
    NIMBRA_UI_MAX_COLUMNS = 8,
    NIMBRA_UI_MODAL_LAYERS = 3,
    NIMBRA_UI_SCROLL_SLOTS = 4,
    NIMBRA_UI_STATE_SLOTS = 256,
    NIMBRA_UI_STATE_PROBE = 8,
    NIMBRA_UI_HELP_LINES = 16,
};

static const uint32_t NIMBRA_UI_FNV_OFFSET = 2166136261u;
static const uint32_t NIMBRA_UI_FNV_PRIME = 16777619u;

// The keys and gamepad buttons the toolkit reads from the input snapshot.
enum : int32_t {
    UI_KEY_A = NIMBRA_KEY_A,
    UI_KEY_C = NIMBRA_KEY_C,
    UI_KEY_E = NIMBRA_KEY_E,
    UI_KEY_Q = NIMBRA_KEY_Q,
    UI_KEY_V = NIMBRA_KEY_V,
    UI_KEY_X = NIMBRA_KEY_X,
    UI_KEY_RETURN = NIMBRA_KEY_RETURN,
    UI_KEY_ESCAPE = NIMBRA_KEY_ESCAPE,
    UI_KEY_BACKSPACE = NIMBRA_KEY_BACKSPACE,
    UI_KEY_SPACE = NIMBRA_KEY_SPACE,
    UI_KEY_HOME = NIMBRA_KEY_HOME,
    UI_KEY_PAGEUP = NIMBRA_KEY_PAGEUP,
    UI_KEY_DELETE = NIMBRA_KEY_DELETE,
    UI_KEY_END = NIMBRA_KEY_END,
    UI_KEY_PAGEDOWN = NIMBRA_KEY_PAGEDOWN,
    UI_KEY_RIGHT = NIMBRA_KEY_RIGHT,
    UI_KEY_LEFT = NIMBRA_KEY_LEFT,
    UI_KEY_DOWN = NIMBRA_KEY_DOWN,
    UI_KEY_UP = NIMBRA_KEY_UP,
    UI_KEY_KP_ENTER = NIMBRA_KEY_KP_ENTER,
    UI_KEY_LCTRL = NIMBRA_KEY_LCTRL,
    UI_KEY_LSHIFT = NIMBRA_KEY_LSHIFT,
    UI_KEY_RCTRL = NIMBRA_KEY_RCTRL,
    UI_KEY_RSHIFT = NIMBRA_KEY_RSHIFT,
};
enum : int32_t {
    UI_PAD_SOUTH = NIMBRA_GAMEPAD_SOUTH,
    UI_PAD_EAST = NIMBRA_GAMEPAD_EAST,
    UI_PAD_LEFT_SHOULDER = NIMBRA_GAMEPAD_LEFT_SHOULDER,
    UI_PAD_RIGHT_SHOULDER = NIMBRA_GAMEPAD_RIGHT_SHOULDER,
    UI_PAD_DPAD_UP = NIMBRA_GAMEPAD_DPAD_UP,
    UI_PAD_DPAD_DOWN = NIMBRA_GAMEPAD_DPAD_DOWN,
    UI_PAD_DPAD_LEFT = NIMBRA_GAMEPAD_DPAD_LEFT,
    UI_PAD_DPAD_RIGHT = NIMBRA_GAMEPAD_DPAD_RIGHT,
};

struct NimbraUiRect {
    float x, y, w, h;
};

// One widget call of the frame, in declaration order.
struct NimbraUiWidgetRecord {
    uint32_t id;
    float x, y, w, h; // frame pixels
    uint8_t focusable;
    uint8_t layer;      // modal depth when declared
    int8_t column;      // -1 outside a column set
    int16_t column_set; // -1 outside a column set
    uint32_t scroll_id; // nearest enclosing scroll region, 0 none
};

enum { NIMBRA_UI_LAYOUT_WINDOW = 0, NIMBRA_UI_LAYOUT_SCROLL = 1 };

struct NimbraUiLayoutEntry {
    int32_t kind;
    float x, width;
    float cursor_y;
    float bottom;
    int32_t fixed_height;
    NimbraRect clip; // width 0: no clip
    int32_t column_count;
    int32_t column;
    int16_t column_set;
    float column_x[NIMBRA_UI_MAX_COLUMNS];
    float column_w[NIMBRA_UI_MAX_COLUMNS];
    float columns_top;
    float columns_bottom;
    uint32_t owner;
    float content_top;
    float view_top, view_height, scroll; // scroll regions
    float region_width;                  // scroll regions: the whole row, bar included
    int32_t scroll_slot;                 // registered scroll slot, -1 none
};

struct NimbraUiStateSlot {
    uint32_t id; // 0 free
    float value0;
    float value1;
    uint32_t last_use;
};

struct NimbraUiScrollSlot {
    uint32_t id;
    float view_top, view_height, content_height;
};

// The rebinding capture of a keyboard row (ui/nimbra_ui_capture.h).
struct NimbraUiKeyboardCapture {
    uint32_t id;               // the capturing row; 0 when none
    uint64_t start_frame;      // snapshot frame serial in which the capture began
    float elapsed;             // seconds since the capture began
    uint16_t pending_modifier; // a modifier key pressed alone, waiting for its release
    uint32_t armed;            // every key has been up since the capture began
    uint32_t broken;           // the pending modifier can no longer be bound alone
    uint32_t active;           // a capture runs this frame: set at frame begin and by the row
};

// The rebinding capture of a controller row.
struct NimbraUiControllerCapture {
    uint32_t id;     // the capturing row; 0 when none
    uint32_t device; // device instance id watched
    uint32_t kind;   // the slot's kind when the capture began
    uint32_t mode;   // 1 press a control, 0 move an axis
    float elapsed;
    int16_t baseline[NIMBRA_CONTROLLER_MAX_AXES]; // the 6 gamepad axes, or the first 16 raw axes
    uint8_t hat_centred[NIMBRA_CONTROLLER_MAX_HATS];
    uint32_t active;
};

struct NimbraUi {
    // Configuration.
    int32_t max_widgets;
    // Told each interface sound to play (NIMBRA_UI_SOUND_*), with user_data. Null: silent.
    NimbraUiSoundFn sound;
    void* user_data;
    NimbraUiTheme theme;
    const NimbraFontAtlas* font_regular;
    const NimbraFontAtlas* font_title;
    float tracking_regular;
    float tracking_title;
    NimbraDrawList* draw_list;

    // Frame bracket.
    uint32_t frame;
    int32_t in_frame;
    float dt;
    float scale;
    int32_t width, height;
    const NimbraInputSnapshot* input;
    float fade;
    NimbraRect content;
    int32_t direct;
    int32_t explicit_size;
    NimbraRenderTarget* fallback_rt;
    int32_t fallback_w, fallback_h;
    int32_t draw_target_ok; // the draw list has somewhere to draw this frame

    // Pointer, frame pixels.
    float mouse_x, mouse_y;
    float prev_mouse_x, prev_mouse_y;
    int32_t pointer_valid;
    int32_t mouse_moved;

    // Widget records of the frame.
    NimbraUiWidgetRecord* records;
    int32_t record_count;
    int32_t record_dropped;

    uint32_t id_stack[NIMBRA_UI_ID_STACK];
    int32_t id_depth;

    NimbraUiLayoutEntry layout[NIMBRA_UI_LAYOUT_STACK];
    int32_t layout_depth;
    uint16_t column_set_counter;
    int32_t window_depth;

    // Focus and interaction.
    uint32_t focused;
    uint32_t focused_prev;
    uint32_t active;
    uint32_t hovered;
    int32_t current_layer;
    int32_t input_layer;
    uint32_t saved_focus[NIMBRA_UI_MODAL_LAYERS + 1]; // index = modal layer 1..3
    uint32_t modal_begun;
    int32_t deepest_layer; // the deepest modal layer begun this frame
    int32_t window_shown;
    int32_t window_shown_prev;
    int32_t back_consumed;

    // Navigation counters of the frame.
    int32_t nav_up, nav_down, nav_left, nav_right;
    int32_t nav_activate, nav_activate_held, nav_back;
    int32_t nav_tab_next, nav_tab_prev;
    float hold_time[4]; // up, down, left, right
    int32_t hold_flag[4];
    int32_t stick_x_dir, stick_y_dir;

    // Capture and editing.
    NimbraUiKeyboardCapture keyboard_capture;
    NimbraUiControllerCapture controller_capture;
    uint32_t edit_id;
    int32_t edit_cursor;
    int32_t edit_anchor;
    float edit_scroll;

    NimbraUiScrollSlot scroll_slots[NIMBRA_UI_SCROLL_SLOTS];
    int32_t scroll_slot_count;

    NimbraUiStateSlot state[NIMBRA_UI_STATE_SLOTS];
};

// --- Context services (ui/nimbra_ui.cpp) ---

uint32_t ui_make_id(const NimbraUi* ui, const char* label);
uint32_t ui_make_child_id(uint32_t seed, const char* label);
const char* ui_label_text(const char* label);
int32_t ui_label_text_len(const char* label);
// The state slot of `id`, taken or evicted on demand; null when the probe window
// is full of slots used this frame.
NimbraUiStateSlot* ui_state(NimbraUi* ui, uint32_t id);
void ui_play_sound(NimbraUi* ui, uint32_t sound);
const NimbraFontAtlas* ui_font_regular(const NimbraUi* ui);
const NimbraFontAtlas* ui_font_title(const NimbraUi* ui);
float ui_font_tracking_atlas(const NimbraUi* ui, const NimbraFontAtlas* atlas);
float ui_nearest(float v);
// Whether widget calls may run: a context between its frame's begin and end.
bool ui_usable(const NimbraUi* ui);
float ui_clampf(float v, float lo, float hi);
// `index` limited to 0..count - 1 (count > 0).
int32_t ui_clamp_index(int32_t index, int32_t count);
// `index` modulo `count` (> 0), never negative.
int32_t ui_wrap_index(int32_t index, int32_t count);
// The top of a line of px pixels centred vertically in `r`.
float ui_centred_y(const NimbraUiRect& r, float px);
// Snapshot helpers (false without a snapshot).
int32_t ui_key_pressed(const NimbraUi* ui, int32_t scancode);
int32_t ui_key_presses(const NimbraUi* ui, int32_t scancode); // presses and repeats
int32_t ui_key_held(const NimbraUi* ui, int32_t scancode);
int32_t ui_shift_held(const NimbraUi* ui);
int32_t ui_ctrl_held(const NimbraUi* ui);
int32_t ui_mouse_pressed(const NimbraUi* ui);
int32_t ui_mouse_released(const NimbraUi* ui);
int32_t ui_mouse_held(const NimbraUi* ui);
int32_t ui_mouse_double(const NimbraUi* ui);
int32_t ui_wheel(const NimbraUi* ui);
// A keyboard or controller capture id is set.
int32_t ui_capture_running(const NimbraUi* ui);
// A capture id is set or a capture-active flag is up (a capture runs this frame).
int32_t ui_capture_this_frame(const NimbraUi* ui);

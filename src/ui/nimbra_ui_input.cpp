/*
 * Turns an input snapshot into per-frame counters, lets widgets spend them while they are
 * declared, and moves the focus with whatever is left. ui_collect_input has to run first, since it
 * zeroes the counters and notes the old focus; ui_widget_behavior and ui_consume_adjust then take
 * from them, and ui_resolve_navigation needs the completed record array. It writes input_layer
 * after the widgets have run, so a change there reaches only widgets declared later. An id of 0
 * stands for no widget.
 */
#include "ui/nimbra_ui_input.h"

#include <cmath>
#include <cstdlib>

#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "ui/nimbra_ui_capture.h"
#include "ui/nimbra_ui_layout.h"

namespace {

const char* const kCategory = "nimbra.scene";

// These values index the key, pad and hold arrays, so all of them must keep this order.
enum { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

const int32_t kDirKeys[4] = {UI_KEY_UP, UI_KEY_DOWN, UI_KEY_LEFT, UI_KEY_RIGHT};
const int32_t kDirPad[4] = {UI_PAD_DPAD_UP, UI_PAD_DPAD_DOWN, UI_PAD_DPAD_LEFT, UI_PAD_DPAD_RIGHT};

// Applies the hysteresis to one axis, with dir being the previous result. From 0, a value of 13106
// still gives 0 and 13107 gives 1, which then stays until the value falls to 8191 or less. A swing
// straight to the other side returns 0 once before the opposite direction engages.
int32_t stick_step(int32_t dir, int32_t value)
{
    if (dir == 0) {
        if (value < -NIMBRA_UI_STICK_ON) return -1;
        if (value > NIMBRA_UI_STICK_ON) return 1;
        return 0;
    }
    if (dir < 0) return value >= -NIMBRA_UI_STICK_OFF ? 0 : -1;
    return value <= NIMBRA_UI_STICK_OFF ? 0 : 1;
}

// Counts slots, so two pads pressing the same button in one frame give two presses.
int32_t pads_pressed(const NimbraInputSnapshot* input, int32_t button)
{
    int32_t count = 0;
    for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        const NimbraControllerSlot& slot = input->controllers[i];
        if (slot.connected && (slot.gamepad_buttons_pressed & (1u << button))) ++count;
    }
    return count;
}

int32_t pads_held(const NimbraInputSnapshot* input, int32_t button)
{
    for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        const NimbraControllerSlot& slot = input->controllers[i];
        if (slot.connected && (slot.gamepad_buttons_held & (1u << button))) return 1;
    }
    return 0;
}

int32_t* dir_counter(NimbraUi* ui, int32_t dir)
{
    switch (dir) {
    case kUp: return &ui->nav_up;
    case kDown: return &ui->nav_down;
    case kLeft: return &ui->nav_left;
    default: return &ui->nav_right;
    }
}

int32_t record_index(const NimbraUi* ui, uint32_t id)
{
    if (id == 0) return -1;
    for (int32_t i = 0; i < ui->record_count; ++i) {
        if (ui->records[i].id == id) return i;
    }
    return -1;
}

bool on_top(const NimbraUiWidgetRecord& record, int32_t top_layer)
{
    return record.focusable && record.layer == top_layer;
}

} // namespace

void ui_collect_input(NimbraUi* ui)
{
    const NimbraInputSnapshot* input = ui->input;
    ui->focused_prev = ui->focused;
    ui->nav_up = ui->nav_down = ui->nav_left = ui->nav_right = 0;
    ui->nav_activate = ui->nav_activate_held = ui->nav_back = 0;
    ui->nav_tab_next = ui->nav_tab_prev = 0;

    // The left stick of the slot pushed furthest.
    int32_t sx = 0, sy = 0;
    // Each axis is chosen separately, so x may come from one slot and y from another; on equal
    // deflection the lower slot stays.
    for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        const NimbraControllerSlot& slot = input->controllers[i];
        if (!slot.connected) continue;
        const int32_t x = slot.gamepad_axes[0];
        const int32_t y = slot.gamepad_axes[1];
        if (i == 0 || std::abs(x) > std::abs(sx)) sx = x;
        if (i == 0 || std::abs(y) > std::abs(sy)) sy = y;
    }
    ui->stick_x_dir = stick_step(ui->stick_x_dir, sx);
    ui->stick_y_dir = stick_step(ui->stick_y_dir, sy);

    int32_t held[4];
    held[kUp] = pads_held(input, kDirPad[kUp]) || ui->stick_y_dir < 0;
    held[kDown] = pads_held(input, kDirPad[kDown]) || ui->stick_y_dir > 0;
    held[kLeft] = pads_held(input, kDirPad[kLeft]) || ui->stick_x_dir < 0;
    held[kRight] = pads_held(input, kDirPad[kRight]) || ui->stick_x_dir > 0;

    // The counters stay at zero during a capture, so the control being bound does not also move
    // the focus. Copying held into hold_flag means that a direction still down when the capture
    // ends is not taken for a new press.
    if (ui_capture_this_frame(ui)) {
        for (int32_t d = 0; d < 4; ++d) {
            ui->hold_flag[d] = held[d];
            ui->hold_time[d] = 0.0f;
        }
        return;
    }

    // Keyboard repeats already come in through ui_key_presses, so keys are left out of held; the
    // timer below would repeat them again.
    for (int32_t d = 0; d < 4; ++d) *dir_counter(ui, d) += ui_key_presses(ui, kDirKeys[d]);
    ui->nav_activate = ui_key_pressed(ui, UI_KEY_RETURN) + ui_key_pressed(ui, UI_KEY_KP_ENTER) +
                       ui_key_pressed(ui, UI_KEY_SPACE) + pads_pressed(input, UI_PAD_SOUTH);
    ui->nav_back = ui_key_pressed(ui, UI_KEY_ESCAPE) + pads_pressed(input, UI_PAD_EAST);
    // While a text field is being edited, E and Q are letters being typed.
    const int32_t letters = ui->edit_id == 0;
    ui->nav_tab_next = letters * ui_key_pressed(ui, UI_KEY_E) + pads_pressed(input, UI_PAD_RIGHT_SHOULDER);
    ui->nav_tab_prev = letters * ui_key_pressed(ui, UI_KEY_Q) + pads_pressed(input, UI_PAD_LEFT_SHOULDER);
    ui->nav_activate_held =
        ui_key_held(ui, UI_KEY_RETURN) || ui_key_held(ui, UI_KEY_KP_ENTER) || ui_key_held(ui, UI_KEY_SPACE);

    // The floor keeps the interval positive; with 0 the catch-up loop below would never end.
    const float interval = std::fmax(ui->theme.repeat_interval_s, 1.0f / 120.0f);
    // Subtracting one interval after the first repeat leaves exactly the delay. With a delay of
    // 0.4 s and an interval of 0.1 s, repeats fall at 0.5 s, 0.6 s, 0.7 s and so on.
    const float first = ui->theme.repeat_delay_s + interval;
    for (int32_t d = 0; d < 4; ++d) {
        if (!held[d]) {
            ui->hold_time[d] = 0.0f;
            ui->hold_flag[d] = 0;
        } else if (!ui->hold_flag[d]) {
            *dir_counter(ui, d) += 1;
            ui->hold_time[d] = 0.0f;
            ui->hold_flag[d] = 1;
        } else {
            ui->hold_time[d] += ui->dt;
            while (ui->hold_time[d] >= first) {
                *dir_counter(ui, d) += 1;
                ui->hold_time[d] -= interval;
            }
        }
    }
}

// Past the cap nothing is stored, so navigation cannot reach the widget, and the warning is given
// only while record_dropped is still 0.
void ui_record_widget(NimbraUi* ui, uint32_t id, const NimbraUiRect* rect, int32_t focusable)
{
    if (ui->record_count >= ui->max_widgets) {
        if (ui->record_dropped == 0) Nimbra_LogWarn(kCategory, "ui widget cap (%d) hit; dropping", ui->max_widgets);
        ui->record_dropped += 1;
        return;
    }
    NimbraUiWidgetRecord& record = ui->records[ui->record_count++];
    record.id = id;
    record.x = rect->x;
    record.y = rect->y;
    record.w = rect->w;
    record.h = rect->h;
    record.focusable = focusable ? 1 : 0;
    record.layer = (uint8_t)ui->current_layer;
    record.column = -1;
    record.column_set = -1;
    record.scroll_id = 0;
    const NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (top) {
        // Only the innermost layout entry decides the column, so a widget in a scroll region
        // nested in a column is not part of that outer set.
        if (top->column_count > 0) {
            record.column = (int8_t)top->column;
            record.column_set = top->column_set;
        }
        for (int32_t i = ui->layout_depth - 1; i >= 0; --i) {
            if (ui->layout[i].kind == NIMBRA_UI_LAYOUT_SCROLL) {
                record.scroll_id = ui->layout[i].owner;
                break;
            }
        }
    }
}

int32_t ui_mouse_in(const NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip)
{
    if (!ui->pointer_valid || !rect) return 0;
    const float mx = ui->mouse_x, my = ui->mouse_y;
    if (!(rect->x <= mx && mx < rect->x + rect->w && rect->y <= my && my < rect->y + rect->h)) return 0;
    if (clip && clip->w > 0 && clip->h > 0) {
        if (!((float)clip->x <= mx && mx < (float)(clip->x + clip->w) && (float)clip->y <= my &&
              my < (float)(clip->y + clip->h))) {
            return 0;
        }
    }
    return 1;
}

// The pointer activates by press and release on the same widget, a key or pad button by using up
// one nav_activate while focused. A widget below input_layer is still recorded but gets no input.
int32_t ui_widget_behavior(NimbraUi* ui, uint32_t id, const NimbraUiRect* rect, int32_t focusable)
{
    const NimbraRect* clip = ui_layout_clip(ui);
    ui_record_widget(ui, id, rect, focusable);
    if (ui->current_layer < ui->input_layer) return 0;

    int32_t result = 0;
    if (!ui_mouse_in(ui, rect, clip)) {
        // A release elsewhere ends the press without activating. Until then active is kept, so
        // dragging off and back again still counts.
        if (ui->active == id && ui_mouse_released(ui)) ui->active = 0;
    } else {
        ui->hovered = id;
        if (focusable) {
            // Requires real movement, so a resting pointer does not pull the focus back from
            // keyboard or pad navigation.
            if (ui->mouse_moved && ui->focused != id) ui->focused = id;
            if (ui_mouse_pressed(ui)) {
                ui->active = id;
                ui->focused = id;
            }
        } else if (ui_mouse_pressed(ui)) {
            ui->active = id;
        }
        // Tested after the press, so a press and release arriving in the same frame still
        // activate.
        if (ui_mouse_released(ui) && ui->active == id) {
            ui->active = 0;
            result = 1;
        }
    }
    if (focusable && ui->focused == id && ui->nav_activate > 0) {
        ui->nav_activate -= 1;
        result = 1;
    }
    return result;
}

int32_t ui_is_focused(const NimbraUi* ui, uint32_t id) { return id != 0 && ui->focused == id; }

// Clearing both counters keeps the same press from also moving the focus sideways in
// ui_resolve_navigation.
int32_t ui_consume_adjust(NimbraUi* ui, uint32_t id)
{
    if (!ui_is_focused(ui, id)) return 0;
    const int32_t h = ui->nav_right - ui->nav_left;
    ui->nav_left = 0;
    ui->nav_right = 0;
    return h;
}

// Settles the layer that owns the input, then drops captures and edits whose row is gone, then
// finds a valid starting widget, and only then moves. Vertical steps come first, so a diagonal
// input looks for its sideways neighbour from the new row.
void ui_resolve_navigation(NimbraUi* ui)
{
    // A modal owns the input even when nothing in it was recorded (a message with
    // no buttons), so its own layer counts as well as its widgets'.
    int32_t top_layer = ui->deepest_layer;
    for (int32_t i = 0; i < ui->record_count; ++i) {
        if (ui->records[i].layer > top_layer) top_layer = ui->records[i].layer;
    }
    ui->input_layer = ui->modal_begun ? top_layer : 0;

    if (!ui->window_shown || ui->record_count == 0) {
        ui->focused = 0;
        ui->controller_capture = NimbraUiControllerCapture{};
        ui->keyboard_capture = NimbraUiKeyboardCapture{};
        ui->edit_id = 0;
        return;
    }

    // A capture belongs to its row: a row no longer drawn takes its capture along
    // (its owner may be gone for good, and nothing else could end it).
    if (ui->controller_capture.id && record_index(ui, ui->controller_capture.id) < 0) {
        NimbraUi_CancelControllerCapture(ui);
    }
    if (ui->keyboard_capture.id && record_index(ui, ui->keyboard_capture.id) < 0) NimbraUi_CancelKeyboardCapture(ui);
    if (ui->edit_id && record_index(ui, ui->edit_id) < 0) ui->edit_id = 0;

    int32_t current = record_index(ui, ui->focused);
    // A focus that has disappeared or lies under a modal falls back to the first eligible record.
    if (current < 0 || !on_top(ui->records[current], top_layer)) {
        current = -1;
        for (int32_t i = 0; i < ui->record_count; ++i) {
            if (on_top(ui->records[i], top_layer)) {
                current = i;
                break;
            }
        }
        if (current < 0) {
            ui->focused = 0;
            return;
        }
    }

    // Opposite presses cancel out. The modulo wraps at both ends: with 3 records, down from 2
    // gives 0 and up from 0 gives 2.
    const int32_t n = ui->nav_down - ui->nav_up;
    for (int32_t step = 0; step < std::abs(n); ++step) {
        int32_t at = current;
        bool found = false;
        for (int32_t tries = 0; tries < ui->record_count; ++tries) {
            at = n > 0 ? (at + 1) % ui->record_count : (at - 1 + ui->record_count) % ui->record_count;
            if (on_top(ui->records[at], top_layer)) {
                found = true;
                break;
            }
        }
        if (!found) break;
        current = at;
    }

    // Sideways steps stay within the column set and do not wrap. The target is the vertically
    // nearest centre in the next column: from 110, a widget at 118 beats one at 95, and a tie goes
    // to the earlier record.
    if (ui->records[current].column_set >= 0) {
        const int32_t m = ui->nav_right - ui->nav_left;
        for (int32_t step = 0; step < std::abs(m); ++step) {
            const NimbraUiWidgetRecord& from = ui->records[current];
            const int32_t want = from.column + (m > 0 ? 1 : -1);
            const float centre = from.y + from.h * 0.5f;
            int32_t best = -1;
            float best_distance = 0.0f;
            for (int32_t i = 0; i < ui->record_count; ++i) {
                const NimbraUiWidgetRecord& r = ui->records[i];
                if (!on_top(r, top_layer) || r.column_set != from.column_set || r.column != want) continue;
                const float distance = std::fabs(r.y + r.h * 0.5f - centre);
                if (best < 0 || distance < best_distance) {
                    best = i;
                    best_distance = distance;
                }
            }
            if (best < 0) break;
            current = best;
        }
    }

    const NimbraUiWidgetRecord& chosen = ui->records[current];
    ui->focused = chosen.id;
    if (ui->edit_id && ui->edit_id != ui->focused) ui->edit_id = 0;

    // Only a focus that moved is scrolled into view: doing it every frame would undo
    // every wheel or bar scroll that takes the focused widget out of the view.
    if (chosen.scroll_id != 0 && ui->focused != ui->focused_prev) {
        const NimbraUiScrollSlot* region = nullptr;
        for (int32_t i = 0; i < ui->scroll_slot_count; ++i) {
            if (ui->scroll_slots[i].id == chosen.scroll_id) region = &ui->scroll_slots[i];
        }
        NimbraUiStateSlot* state = region ? ui_state(ui, region->id) : nullptr;
        if (region && state) {
            const float s = ui->scale;
            // Half the free height limits the margin, so it fits on both sides of the widget. With
            // a widget of 40 and a row plus spacing of 44, a view of 300 gives 44 and a view of
            // 100 gives 30.
            const float margin = std::fmin(std::fmax((region->view_height - chosen.h) * 0.5f, 0.0f),
                                           (ui->theme.row_height + ui->theme.item_spacing) * s);
            float offset = state->value0;
            const float view_bottom = region->view_top + region->view_height;
            // With view_top 100, a widget at 90 and a margin of 20, the wanted top is 70, so the
            // offset drops by 30.
            if (chosen.y - margin < region->view_top) {
                offset -= region->view_top - (chosen.y - margin);
            } else if (chosen.y + chosen.h + margin > view_bottom) {
                offset += chosen.y + chosen.h + margin - view_bottom;
            }
            const float max_offset = std::fmax(region->content_height - region->view_height, 0.0f);
            state->value0 = std::fmin(std::fmax(offset, 0.0f), max_offset);
        }
    }

    // Compared with the start of the frame, so a focus moved by the pointer sounds too.
    if (ui->focused != ui->focused_prev) ui_play_sound(ui, NIMBRA_UI_SOUND_MOVE);
}

/*
 * Runs the rows that wait for the user's next key, button, axis or hat and hand it back to the
 * caller. Activating a row starts a capture; from then on each call with the same ID advances it
 * by one frame until something is captured, it is cancelled or it times out. Meanwhile the row
 * empties the frame's navigation, so its input doesn't also drive the UI. The state lives in the
 * context, one for the keyboard and one for controllers, and time passes only in frames in which
 * the row is declared and gets layout space.
 */
#include "ui/nimbra_ui_capture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_values.h"

namespace {

// An axis counts once it moved half its range from where it rested (and, to press
// a control, is half way out).
const int32_t kAxisTravel = 16384;
const float kThreshold = 0.5f;
// On a diagonal the first match in this order wins: up and right together give up.
const uint8_t kHatOrder[4] = {NIMBRA_HAT_UP, NIMBRA_HAT_RIGHT, NIMBRA_HAT_DOWN, NIMBRA_HAT_LEFT};

bool any_key_down(const NimbraInputSnapshot* input)
{
    for (int32_t i = 0; i < NIMBRA_SCANCODE_COUNT; ++i) {
        if (input->key_held[i]) return true;
    }
    return false;
}

// A capturing row takes its frame's navigation: nothing it swallows may move the
// focus or close a window. The keyboard row also takes the tab switch (Q and E are
// keys it may capture).
void swallow_navigation(NimbraUi* ui, bool tabs)
{
    ui->nav_up = ui->nav_down = ui->nav_left = ui->nav_right = 0;
    ui->nav_activate = 0;
    ui->nav_back = 0;
    // Marked as well as cleared, so EndFrame makes no close request this frame.
    ui->back_consumed = 1;
    if (tabs) {
        ui->nav_tab_next = 0;
        ui->nav_tab_prev = 0;
    }
}

const NimbraControllerSlot* find_slot(const NimbraUi* ui, uint32_t device)
{
    for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; ++i) {
        const NimbraControllerSlot& slot = ui->input->controllers[i];
        // Matching by device ID lets a capture follow its device when it turns up in another slot.
        if (slot.connected && slot.device_id == device) return &slot;
    }
    return nullptr;
}

const NimbraControllerSlot* request_slot(const NimbraUi* ui, const NimbraUiControllerCaptureRequest* request)
{
    if (!request || request->device < 0) return nullptr;
    return find_slot(ui, (uint32_t)request->device);
}

// A count the slot reports, no more than the slot holds.
int32_t held(int32_t count, int32_t capacity) { return count < capacity ? count : capacity; }

int32_t raw_axis_count(const NimbraControllerSlot* slot) { return held(slot->axis_count, NIMBRA_CONTROLLER_MAX_AXES); }
int32_t hat_count(const NimbraControllerSlot* slot) { return held(slot->hat_count, NIMBRA_CONTROLLER_MAX_HATS); }

// The axes a capture watches: (index, value) of the available gamepad axes or the
// first raw axes.
int32_t watched_axes(const NimbraControllerSlot* slot, uint32_t kind, int32_t* index, int32_t* value)
{
    int32_t n = 0;
    if (kind == NIMBRA_CONTROLLER_GAMEPAD) {
        for (int32_t a = 0; a < NIMBRA_GAMEPAD_AXIS_COUNT; ++a) {
            // Unavailable axes leave no gap in the lists: a mask of binary 101 puts axes 0 and 2
            // in entries 0 and 1.
            if (!(slot->gamepad_axes_available & (1u << a))) continue;
            index[n] = a;
            value[n++] = slot->gamepad_axes[a];
        }
    } else {
        for (int32_t a = 0; a < raw_axis_count(slot); ++a) {
            index[n] = a;
            value[n++] = slot->axes[a];
        }
    }
    return n;
}

// The watched axis furthest from its baseline among those whose value is at least
// `min_magnitude` away from 0 (the first wins a tie); -1 for none.
int32_t furthest_axis(const NimbraUiControllerCapture& cc, const NimbraControllerSlot* slot, int32_t min_magnitude,
                      int32_t* distance, int32_t* value)
{
    int32_t index[NIMBRA_CONTROLLER_MAX_AXES];
    int32_t values[NIMBRA_CONTROLLER_MAX_AXES];
    const int32_t n = watched_axes(slot, cc.kind, index, values);
    int32_t best = -1;
    int32_t best_distance = -1;
    for (int32_t i = 0; i < n; ++i) {
        // Skips an axis near its centre, however far it came: with a minimum of 16384, a trigger
        // that went from -32768 to 0 doesn't count yet.
        if (std::abs(values[i]) < min_magnitude) continue;
        const int32_t d = std::abs(values[i] - (int32_t)cc.baseline[index[i]]);
        if (d > best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best < 0) return -1;
    *distance = best_distance;
    *value = values[best];
    return index[best];
}

// Mode "press a control": buttons, then axes, then (raw joysticks) hats.
bool press_control(NimbraUiControllerCapture& cc, const NimbraControllerSlot* slot,
                   NimbraUiControllerCaptureResult* out)
{
    NimbraUiControllerCaptureResult r = {};
    r.threshold = kThreshold;
    bool found = false;
    if (cc.kind == NIMBRA_CONTROLLER_GAMEPAD) {
        const uint32_t down = slot->gamepad_buttons_available & slot->gamepad_buttons_held;
        for (int32_t b = 0; b < NIMBRA_GAMEPAD_BUTTON_COUNT && !found; ++b) {
            if (down & (1u << b)) {
                r.source = NIMBRA_SOURCE_BUTTON;
                r.index = (uint8_t)b;
                found = true;
            }
        }
    } else {
        const int32_t count = held(slot->button_count, NIMBRA_CONTROLLER_MAX_BUTTONS);
        for (int32_t b = 0; b < count && !found; ++b) {
            if (slot->buttons_held & (1ull << b)) {
                r.source = NIMBRA_SOURCE_BUTTON;
                r.index = (uint8_t)b;
                found = true;
            }
        }
    }
    if (!found) {
        int32_t distance = 0, value = 0;
        const int32_t axis = furthest_axis(cc, slot, kAxisTravel, &distance, &value);
        // Both limits are needed: an axis resting at 20000 is far enough out but has travelled
        // nothing. The direction comes from where the axis is now, not from which way it moved.
        if (axis >= 0 && distance >= kAxisTravel) {
            r.source = value >= 0 ? NIMBRA_SOURCE_AXIS_POSITIVE : NIMBRA_SOURCE_AXIS_NEGATIVE;
            r.index = (uint8_t)axis;
            found = true;
        }
    }
    if (!found && cc.kind == NIMBRA_CONTROLLER_JOYSTICK) {
        for (int32_t h = 0; h < hat_count(slot) && !found; ++h) {
            const uint8_t bits = slot->hats[h];
            if (bits == 0) {
                // A hat counts only after it has been seen centred, so one already pushed when the
                // capture started has to return first.
                cc.hat_centred[h] = 1;
                continue;
            }
            if (!cc.hat_centred[h]) continue;
            for (uint8_t direction : kHatOrder) {
                if (bits & direction) {
                    r.source = NIMBRA_SOURCE_HAT;
                    r.index = (uint8_t)h;
                    r.hat_direction = direction;
                    found = true;
                    break;
                }
            }
        }
    }
    if (found && out) {
        out->source = r.source;
        out->index = r.index;
        out->hat_direction = r.hat_direction;
        out->threshold = r.threshold;
    }
    return found;
}

void cancel_with_sound(NimbraUi* ui, bool keyboard)
{
    if (keyboard) {
        NimbraUi_CancelKeyboardCapture(ui);
    } else {
        NimbraUi_CancelControllerCapture(ui);
    }
    ui_play_sound(ui, NIMBRA_UI_SOUND_BACK);
}

// Advances the keyboard capture by one frame: cancel checks first, then the wait for released
// keys, then the key events in order. An ordinary key is taken when it goes down, together with
// the modifiers held; a modifier alone is taken when it comes up, because until then another key
// may follow.
int keyboard_step(NimbraUi* ui, uint32_t* source)
{
    NimbraUiKeyboardCapture& kc = ui->keyboard_capture;
    const NimbraInputSnapshot* input = ui->input;
    kc.active = 1;
    kc.elapsed += ui->dt;
    // After an overflow the event list is incomplete and a release or a modifier may be missing,
    // so the capture is given up.
    if (!input->window_focus || input->key_event_overflow || ui_key_pressed(ui, UI_KEY_ESCAPE) ||
        kc.elapsed >= NIMBRA_UI_CAPTURE_SECONDS) {
        cancel_with_sound(ui, true);
        return NIMBRA_UI_CAPTURE_CANCELLED;
    }
    // The key that started the capture is not captured.
    if (input->frame == kc.start_frame) return NIMBRA_UI_CAPTURE_IDLE;
    if (!kc.armed) {
        // The frame in which the last key comes up only arms the capture; its events are not
        // looked at.
        if (!any_key_down(input)) kc.armed = 1;
        return NIMBRA_UI_CAPTURE_IDLE;
    }
    const int32_t count = held(input->key_event_count, NIMBRA_KEY_EVENT_MAX);
    for (int32_t i = 0; i < count; ++i) {
        const NimbraKeyEvent& e = input->key_events[i];
        if (e.repeat) continue;
        const uint8_t own = NimbraKey_Modifier(e.scancode);
        uint32_t captured = 0;
        if (e.down && own == 0) {
            // The scancode sits in the low bits and the modifiers from bit 16 up: scancode 4 with
            // modifier bits 1 gives 0x10004.
            captured = (uint32_t)e.scancode | ((uint32_t)e.modifiers << 16);
        } else if (e.down) {
            // A modifier becomes the candidate when it goes down with no other modifier held.
            // Shift followed by Ctrl sets broken, so neither is captured on release, though a
            // letter pressed after them still is, along with its modifiers.
            if (kc.pending_modifier == 0 && (e.modifiers & ~own) == 0) {
                kc.pending_modifier = e.scancode;
            } else {
                kc.broken = 1;
            }
        } else if (kc.pending_modifier != 0 && e.scancode == kc.pending_modifier && !kc.broken) {
            captured = e.scancode;
        }
        if (captured != 0) {
            if (source) *source = captured;
            NimbraUi_CancelKeyboardCapture(ui);
            ui_play_sound(ui, NIMBRA_UI_SOUND_ACTIVATE);
            return NIMBRA_UI_CAPTURE_CAPTURED;
        }
    }
    // A broken combination is forgotten once all keys are up, so the user can try again within the
    // time left.
    if (!any_key_down(input)) {
        kc.broken = 0;
        kc.pending_modifier = 0;
    }
    return NIMBRA_UI_CAPTURE_IDLE;
}

int controller_step(NimbraUi* ui, const NimbraUiControllerCaptureRequest* request,
                    NimbraUiControllerCaptureResult* result)
{
    NimbraUiControllerCapture& cc = ui->controller_capture;
    cc.active = 1;
    // The device is looked up anew each frame, so unplugging it ends the capture.
    const NimbraControllerSlot* slot = find_slot(ui, cc.device);
    if (!slot) {
        cancel_with_sound(ui, false);
        return NIMBRA_UI_CAPTURE_CANCELLED;
    }
    cc.elapsed += ui->dt;
    // A caller that asks for another device or mode in the middle of a capture ends it.
    const bool same_request =
        request && request->device >= 0 && (uint32_t)request->device == cc.device && (uint32_t)request->mode == cc.mode;
    // A changed kind ends the capture too, since the baseline was taken from the other set of
    // axes.
    if (!same_request || (uint32_t)slot->kind != cc.kind || ui_key_pressed(ui, UI_KEY_ESCAPE) ||
        cc.elapsed >= NIMBRA_UI_CAPTURE_SECONDS) {
        cancel_with_sound(ui, false);
        return NIMBRA_UI_CAPTURE_CANCELLED;
    }
    NimbraUiControllerCaptureResult r = {};
    bool found = false;
    if (cc.mode == NIMBRA_UI_CAPTURE_MOVE_AXIS) {
        int32_t distance = 0, value = 0;
        // No minimum here: an axis going from -32768 to -16384 has travelled 16384 and is accepted
        // though it hasn't reached the centre. The source then holds the axis number, not a source
        // type.
        const int32_t axis = furthest_axis(cc, slot, 0, &distance, &value);
        if (axis >= 0 && distance >= kAxisTravel) {
            r.source = axis;
            found = true;
        }
    } else {
        found = press_control(cc, slot, &r);
    }
    if (!found) return NIMBRA_UI_CAPTURE_IDLE;
    if (result) {
        result->device = (int32_t)cc.device;
        result->kind = (int32_t)cc.kind;
        result->source = r.source;
        // In axis mode index, hat_direction and threshold keep whatever the caller had in them.
        if (cc.mode != NIMBRA_UI_CAPTURE_MOVE_AXIS) {
            result->index = r.index;
            result->hat_direction = r.hat_direction;
            result->threshold = r.threshold;
        }
    }
    // cc refers to the state that this clears, so the result must be filled before it.
    NimbraUi_CancelControllerCapture(ui);
    ui_play_sound(ui, NIMBRA_UI_SOUND_ACTIVATE);
    return NIMBRA_UI_CAPTURE_CAPTURED;
}

// The row: label, and the value field showing the value text, or the prompt with the
// seconds left while capturing. An inert row is drawn in the dimmed text colour.
void draw_row(NimbraUi* ui, uint32_t id, const char* label, const NimbraUiRect* row, const NimbraRect* clip,
              const char* value_text, const char* prompt, float elapsed, bool inert)
{
    // A copy, not a reference: ui->theme.text is overwritten below for an inert row and then
    // restored from it.
    const NimbraUiTheme t = ui->theme;
    const float s = ui->scale;
    const bool focused = !prompt && !inert && ui_is_focused(ui, id);
    if (focused) ui_draw_row_focus_bg(ui, row, clip);
    if (inert) {
        // The text colour is changed in the context just around ui_form_row_split, which has no
        // colour parameter.
        for (int32_t i = 0; i < 4; ++i) ui->theme.text[i] = t.text_dim[i];
    }
    const NimbraUiRect field = ui_form_row_split(ui, label, row, clip);
    ui->theme = t;

    char text[96];
    const float* colour = inert ? t.text_dim : t.text;
    if (prompt) {
        const float left = std::fmax(NIMBRA_UI_CAPTURE_SECONDS - elapsed, 0.0f);
        std::snprintf(text, sizeof(text), "%s (%.0fs)", prompt, (double)left);
        ui_draw_surface(ui, &field, t.widget_bg_low, nullptr, 0, t.widget_border, t.widget_border_px, 0, clip);
        colour = t.accent;
    } else {
        std::snprintf(text, sizeof(text), "%s", value_text ? value_text : "-");
        const float* face = !inert && ui->hovered == id ? t.widget_bg_hot : t.widget_bg;
        ui_draw_surface(ui, &field, face, t.widget_bg_low, t.widget_gradient, t.widget_border, t.widget_border_px, 1,
                        clip);
    }
    const float text_px = t.text_px * s;
    const float available = std::fmax(field.w - 12.0f * s, 0.0f);
    const float width = ui_text_width(ui, ui_font_regular(ui), text_px, text, -1);
    // Text wider than the field minus 12 units shrinks to fit: 376 pixels of text with 188
    // available are drawn at half size. The width test also keeps the division away from 0.
    const float px = width > available && width > 0.0f ? text_px * available / width : text_px;
    ui_draw_text(ui, ui_font_regular(ui), field.x + field.w * 0.5f, ui_centred_y(field, px), 1, px, colour, text, -1,
                 clip);
    if (focused) ui_draw_row_focus_ring(ui, row, clip);
}

bool take_row(NimbraUi* ui, NimbraUiRect* row)
{
    return ui_layout_row(ui, ui->theme.row_height * ui->scale, row) != 0;
}

} // namespace

// The row is in one of three states: it owns the running capture and steps it, it may start one,
// or another capture holds this frame and the row is recorded without reacting. The caller has to
// keep declaring the row, or a running capture can't finish or time out.
int NimbraUi_KeyboardCapture(NimbraUi* ui, const char* label, const char* value_text, uint32_t* source)
{
    if (!ui_usable(ui)) return NIMBRA_UI_CAPTURE_IDLE;
    NimbraUiRect row;
    if (!take_row(ui, &row)) return NIMBRA_UI_CAPTURE_IDLE;
    const NimbraRect* clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    NimbraUiKeyboardCapture& kc = ui->keyboard_capture;
    int result = NIMBRA_UI_CAPTURE_IDLE;
    if (kc.id == id) {
        // The row is recorded but ui_widget_behavior is left out, so the key being captured can't
        // activate it again.
        ui_record_widget(ui, id, &row, 1);
        result = keyboard_step(ui, source);
        swallow_navigation(ui, true);
    } else if (!ui_capture_this_frame(ui)) {
        if (ui_widget_behavior(ui, id, &row, 1)) {
            NimbraUi_CancelControllerCapture(ui);
            // Started with a key, the capture waits for its release; started with the mouse and no
            // key down, it is armed at once.
            const uint32_t armed = any_key_down(ui->input) ? 0u : 1u;
            ui->edit_id = 0;
            kc = NimbraUiKeyboardCapture{};
            kc.armed = armed;
            kc.start_frame = ui->input->frame;
            kc.id = id;
            kc.active = 1;
            ui_play_sound(ui, NIMBRA_UI_SOUND_ACTIVATE);
            swallow_navigation(ui, true);
            result = NIMBRA_UI_CAPTURE_STARTED;
        }
    } else {
        ui_record_widget(ui, id, &row, 1);
    }
    const char* prompt = nullptr;
    // Read after the step, so a row whose capture just ended shows its value again in the same
    // frame.
    if (kc.id == id) prompt = kc.armed ? "Press a key combination" : "Release keys";
    draw_row(ui, id, label, &row, clip, value_text, prompt, kc.elapsed, false);
    return result;
}

int NimbraUi_ControllerCapture(NimbraUi* ui, const char* label, const char* value_text,
                               const NimbraUiControllerCaptureRequest* request,
                               NimbraUiControllerCaptureResult* result)
{
    if (!ui_usable(ui)) return NIMBRA_UI_CAPTURE_IDLE;
    NimbraUiRect row;
    if (!take_row(ui, &row)) return NIMBRA_UI_CAPTURE_IDLE;
    const NimbraRect* clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    NimbraUiControllerCapture& cc = ui->controller_capture;
    int outcome = NIMBRA_UI_CAPTURE_IDLE;
    bool inert = false;
    // Ownership is tested before the device lookup, so a lost device cancels the capture through
    // controller_step and the row turns inert from the next frame on.
    if (cc.id == id) {
        ui_record_widget(ui, id, &row, 1);
        outcome = controller_step(ui, request, result);
        swallow_navigation(ui, false);
    } else {
        const NimbraControllerSlot* slot = request_slot(ui, request);
        if (!slot) {
            inert = true;
            ui_record_widget(ui, id, &row, 0);
        } else if (ui_capture_this_frame(ui)) {
            ui_record_widget(ui, id, &row, 1);
        } else if (ui_widget_behavior(ui, id, &row, 1) && slot->kind != NIMBRA_CONTROLLER_EMPTY) {
            cc = NimbraUiControllerCapture{};
            cc.id = id;
            cc.device = slot->device_id;
            cc.kind = (uint32_t)slot->kind;
            cc.mode = (uint32_t)request->mode;
            if (slot->kind == NIMBRA_CONTROLLER_GAMEPAD) {
                // Axes are judged by their travel from this snapshot, so a trigger resting at one
                // end isn't captured by itself.
                for (int32_t a = 0; a < NIMBRA_GAMEPAD_AXIS_COUNT; ++a) cc.baseline[a] = slot->gamepad_axes[a];
            } else {
                for (int32_t a = 0; a < raw_axis_count(slot); ++a) cc.baseline[a] = slot->axes[a];
                for (int32_t h = 0; h < hat_count(slot); ++h) cc.hat_centred[h] = slot->hats[h] == 0 ? 1 : 0;
            }
            cc.active = 1;
            ui_play_sound(ui, NIMBRA_UI_SOUND_ACTIVATE);
            swallow_navigation(ui, false);
            outcome = NIMBRA_UI_CAPTURE_STARTED;
        }
    }
    const char* prompt = nullptr;
    if (cc.id == id) prompt = cc.mode == NIMBRA_UI_CAPTURE_MOVE_AXIS ? "Move an axis" : "Press a control";
    draw_row(ui, id, label, &row, clip, value_text, prompt, cc.elapsed, inert);
    return outcome;
}

void NimbraUi_CancelKeyboardCapture(NimbraUi* ui)
{
    if (!ui) return;
    // The flag is carried over the reset, so the rest of the frame still counts as capturing and
    // EndFrame reports it.
    const uint32_t active = ui->keyboard_capture.active;
    ui->keyboard_capture = NimbraUiKeyboardCapture{};
    ui->keyboard_capture.active = active;
}

void NimbraUi_CancelControllerCapture(NimbraUi* ui)
{
    if (!ui) return;
    const uint32_t active = ui->controller_capture.active;
    ui->controller_capture = NimbraUiControllerCapture{};
    ui->controller_capture.active = active;
}

int NimbraUi_KeyboardCaptureActive(const NimbraUi* ui)
{
    // Still 1 after a capture has ended, until the next BeginFrame.
    return ui && (ui->keyboard_capture.id != 0 || ui->keyboard_capture.active) ? 1 : 0;
}

// Finds the first ordinary key pressed this frame outside the navigation keys, packed like a
// keyboard capture so the two values can be compared directly. A capture or an open text edit
// claims the keys, so the answer is then 0.
int NimbraUi_UnusedKeyPressed(const NimbraUi* ui, uint32_t* source)
{
    static const int32_t kNavigation[] = {UI_KEY_UP,     UI_KEY_DOWN,   UI_KEY_LEFT,     UI_KEY_RIGHT,
                                          UI_KEY_RETURN, UI_KEY_KP_ENTER, UI_KEY_SPACE,  UI_KEY_ESCAPE,
                                          UI_KEY_E,      UI_KEY_Q,      UI_KEY_HOME,     UI_KEY_END,
                                          UI_KEY_PAGEUP, UI_KEY_PAGEDOWN};
    if (!ui_usable(ui) || ui_capture_this_frame(ui) || ui->edit_id != 0) return 0;
    const NimbraInputSnapshot* input = ui->input;
    const int32_t count = held(input->key_event_count, NIMBRA_KEY_EVENT_MAX);
    for (int32_t i = 0; i < count; ++i) {
        const NimbraKeyEvent& e = input->key_events[i];
        if (!e.down || e.repeat || NimbraKey_Modifier(e.scancode) != 0) continue;
        bool navigation = false;
        // Modifiers don't matter to this test: E with Ctrl held is left out as well.
        for (int32_t key : kNavigation) navigation = navigation || e.scancode == key;
        if (navigation) continue;
        if (source) *source = (uint32_t)e.scancode | ((uint32_t)e.modifiers << 16);
        return 1;
    }
    return 0;
}

/*
 * Edits a zero-terminated UTF-8 buffer in place and draws it as a form row. input_text checks the
 * buffer, lays out the field and optional button, applies the frame's mouse, keys, clipboard and
 * typed text, then draws the result; the two public functions wrap it. Cursor and anchor are byte
 * offsets whose span is the selection, and they live in the context together with edit_id, which
 * names the one field being edited. Insertions pass through text_insert, which validates before it
 * touches the buffer, while deletions use erase on character boundaries.
 */
#include "ui/nimbra_ui_text_input.h"

#include <cmath>
#include <cstring>

#include "platform/nimbra_clipboard.h"
#include "platform/nimbra_input.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_values.h"
#include "ui/nimbra_ui_window.h"

namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx, so masking the top two bits
// finds them without decoding.
bool is_continuation(char c) { return ((uint8_t)c & 0xC0) == 0x80; }

// Steps back to the first byte of the character holding pos. A pos equal to the length stays put,
// since the terminator there is not a continuation byte.
size_t char_start(const char* text, size_t pos)
{
    while (pos > 0 && is_continuation(text[pos])) --pos;
    return pos;
}

// Skips the lead byte and its continuation bytes, stopping at length so that the cursor cannot
// pass the terminator.
size_t next_char(const char* text, size_t length, size_t pos)
{
    if (pos >= length) return length;
    ++pos;
    while (pos < length && is_continuation(text[pos])) ++pos;
    return pos;
}

// Works from pos - 1, the last byte of the character before, so pos must itself be a boundary and
// 0 needs its own answer.
size_t prev_char(const char* text, size_t pos)
{
    if (pos == 0) return 0;
    return char_start(text, pos - 1);
}

// Needs from <= to <= *length. The + 1 moves the terminator along with the tail, so the buffer
// stays a valid string even when the tail is empty.
void erase(char* buffer, size_t* length, size_t from, size_t to)
{
    std::memmove(buffer + from, buffer + to, *length - to + 1);
    *length -= to - from;
}

// Removes the text between cursor and anchor and puts both where it began.
void erase_selection(char* buffer, size_t* length, size_t* cursor, size_t* anchor)
{
    const size_t lo = *cursor < *anchor ? *cursor : *anchor;
    const size_t hi = *cursor < *anchor ? *anchor : *cursor;
    erase(buffer, length, lo, hi);
    *cursor = *anchor = lo;
}

// The character boundary nearest to the pointer (the first whose next boundary's
// midpoint lies right of it).
size_t cursor_at(const NimbraUi* ui, const char* text, size_t length, float px, float offset_x)
{
    const float x = offset_x;
    size_t pos = 0;
    float width = 0.0f;
    while (pos < length) {
        const size_t next = next_char(text, length, pos);
        // Measures the whole prefix instead of adding up single characters, as the cursor bar is
        // placed when drawing. With boundaries at 0, 10 and 20 pixels, an x of 4 gives the first
        // boundary and an x of 6 the second, because the midpoint is 5.
        const float next_width = ui_text_width(ui, ui_font_regular(ui), px, text, (int32_t)next);
        if (x < (width + next_width) * 0.5f) return pos;
        pos = next;
        width = next_width;
    }
    return length;
}

} // namespace

// Each lead byte sets how many continuation bytes must follow and gives the top bits of the value;
// each following byte adds six more. E2 82 AC runs through 0x2 and 0x82 to 0x20AC. An empty text
// is valid and its pointer is not read.
bool text_utf8_valid(const char* text, size_t length)
{
    size_t i = 0;
    while (i < length) {
        const uint8_t c = (uint8_t)text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        uint32_t value;
        if ((c & 0xE0) == 0xC0) {
            need = 1;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3;
            value = c & 0x07;
        } else {
            // Reached by a continuation byte without a lead and by lead bytes from F8 up.
            return false;
        }
        // i is below length here, so the subtraction cannot wrap, and a character cut off at the
        // end is refused before its missing bytes are read.
        if (length - i - 1 < need) return false;
        for (size_t k = 1; k <= need; ++k) {
            const uint8_t b = (uint8_t)text[i + k];
            if ((b & 0xC0) != 0x80) return false;
            value = (value << 6) | (b & 0x3F);
        }
        // A value that would have fitted a shorter form is refused, such as C0 80, which decodes
        // to 0. The three-byte case also excludes surrogates, the four-byte case values above the
        // Unicode range.
        if (need == 1 && value < 0x80) return false;
        if (need == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return false;
        if (need == 3 && (value <= 0xFFFF || value > 0x10FFFF)) return false;
        i += need + 1;
    }
    return true;
}

// Makes its checks first and writes only after the last one, so a refusal leaves buffer, length
// and cursor as they were. from and to should be character boundaries, since only their range is
// checked, and text must not point into the buffer, whose tail moves before the copy.
int32_t text_insert(char* buffer, size_t capacity, size_t* length, size_t from, size_t to, const char* text,
                    size_t text_length, size_t* cursor)
{
    if (!buffer || !length || capacity == 0 || (text_length > 0 && !text)) return 0;
    if (to < from || to > *length) return 0;
    if (!text_utf8_valid(text, text_length)) return 0;
    for (size_t i = 0; i < text_length; ++i) {
        const uint8_t c = (uint8_t)text[i];
        // Tab and line breaks fall under this too, so a paste of several lines is refused as a
        // whole.
        if (c < 32 || c == 127) return 0;
    }
    const size_t result = *length - (to - from) + text_length;
    // One byte is kept for the terminator. With a capacity of 8 and 5 bytes of text, replacing 2
    // bytes with 4 gives 7 and fits; replacing them with 5 gives 8 and is refused.
    if (result > capacity - 1) return 0;
    // The tail moves before the new text is copied, as the copy could otherwise overwrite it. The
    // terminator moves with it.
    std::memmove(buffer + from + text_length, buffer + to, *length - to + 1);
    if (text_length > 0) std::memcpy(buffer + from, text, text_length);
    *length = result;
    if (cursor) *cursor = from + text_length;
    return 1;
}

// Runs in a fixed order: buffer checks, geometry, input, storing the cursor, drawing, action
// button. The buffer checks come before ui_layout_row, so a refused buffer takes no row from the
// layout.
int32_t input_text(NimbraUi* ui, const char* label, char* buffer, size_t capacity, uint32_t flags,
                   const char* action_label)
{
    if (!ui_usable(ui) || !buffer || capacity == 0) return 0;
    // The search is limited to capacity, so a buffer without a terminator is refused instead of
    // being read past its end.
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, capacity));
    if (!end) return 0;
    size_t length = (size_t)(end - buffer);
    if (!text_utf8_valid(buffer, length)) return 0;

    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    NimbraUiRect row;
    if (!ui_layout_row(ui, t.row_height * s, &row)) return 0;
    const NimbraRect* parent_clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    // A read-only field does not start an edit below. The later checks of this flag matter when
    // the caller sets it while an edit is running.
    const bool editable = !(flags & NIMBRA_UI_TEXT_READ_ONLY);
    const float px = t.text_px * s;

    // Geometry: the field, the action button at its right end, the text area.
    NimbraUiRect field = ui_form_row_split(ui, label, &row, parent_clip);
    NimbraUiRect button = {};
    const bool has_action = action_label && ui_label_text_len(action_label) > 0;
    if (has_action) {
        const float label_w =
            ui_text_width(ui, ui_font_regular(ui), px, ui_label_text(action_label), ui_label_text_len(action_label));
        // The button is at least as wide as the field is high and leaves room for the spacing. A
        // 300-pixel field 40 high, with a 60-pixel label, scale 1 and spacing 10, gets an 84-pixel
        // button at 216 and shrinks to 206.
        const float b = std::fmin(std::fmax(field.h, ui_nearest(label_w + 24.0f * s)),
                                  std::fmax(field.w - t.item_spacing * s, 0.0f));
        button = NimbraUiRect{field.x + field.w - b, field.y, b, field.h};
        field.w = std::fmax(field.w - b - t.item_spacing * s, 0.0f);
    }
    const float text_x = field.x + 8.0f * s;
    const float text_w = std::fmax(field.w - 16.0f * s, 0.0f);
    // Covers the form label and the field but not the action button, so a press on the button does
    // not also start an edit.
    const NimbraUiRect pointer_rect = {row.x, row.y, field.x + field.w - row.x, row.h};

    bool changed = false;
    size_t cursor = (size_t)(ui->edit_cursor < 0 ? 0 : ui->edit_cursor);
    size_t anchor = (size_t)(ui->edit_anchor < 0 ? 0 : ui->edit_anchor);
    const bool released_over = ui_mouse_in(ui, &pointer_rect, parent_clip) && ui_mouse_released(ui);

    // Not the field being edited: only an activation matters. Taking over edit_id also ends the
    // edit of whichever field held it.
    if (ui->edit_id != id) {
        const int32_t activated = ui_widget_behavior(ui, id, &pointer_rect, 1);
        if (editable && activated) {
            ui->edit_id = id;
            ui->edit_scroll = 0.0f;
            cursor = anchor = length;
            // Activation by pointer puts the cursor where the release happened, otherwise it stays
            // at the end. The text is still drawn unscrolled at this point, so no scroll offset is
            // added. With Shift held the anchor stays at the end, which selects from there.
            if (released_over) {
                cursor = cursor_at(ui, buffer, length, px, ui->mouse_x - text_x);
                if (!ui_shift_held(ui)) anchor = cursor;
            }
        }
    } else {
        // The caller may have changed the buffer since the last frame. A cursor of 10 on a text
        // now 4 bytes long becomes 4, and one inside a character moves back to its start.
        if (cursor > length) cursor = length;
        if (anchor > length) anchor = length;
        cursor = char_start(buffer, cursor);
        anchor = char_start(buffer, anchor);
        if (ui->controller_capture.id != 0) {
            ui_record_widget(ui, id, &pointer_rect, 1);
        } else {
            bool keep_editing = true;
            if (ui->keyboard_capture.id == 0) {
                // A pressed space takes one activation off the counter before ui_widget_behavior
                // runs, so a space typed into the text does not count as activating the field.
                if (ui_key_pressed(ui, UI_KEY_SPACE) && ui->nav_activate > 0) ui->nav_activate -= 1;
                const bool enter = ui_key_pressed(ui, UI_KEY_RETURN) || ui_key_pressed(ui, UI_KEY_KP_ENTER);
                const bool pending = ui->nav_activate > 0;
                const int32_t activated = ui_widget_behavior(ui, id, &pointer_rect, 1);
                if (enter && pending && activated && ui_is_focused(ui, id)) {
                    ui->edit_id = 0;
                    keep_editing = false;
                }
            } else {
                ui_record_widget(ui, id, &pointer_rect, 1);
            }
            // Mouse: place the cursor, drag to select.
            if (ui_mouse_pressed(ui) && ui_mouse_in(ui, &field, parent_clip)) {
                cursor = cursor_at(ui, buffer, length, px, ui->mouse_x - text_x + ui->edit_scroll);
                if (!ui_shift_held(ui)) anchor = cursor;
            } else if (ui->active == id && ui_mouse_held(ui) && ui->pointer_valid) {
                cursor = cursor_at(ui, buffer, length, px, ui->mouse_x - text_x + ui->edit_scroll);
            }
            if (keep_editing && !ui_capture_running(ui)) {
                const bool shift = ui_shift_held(ui) != 0;
                // Back ends the edit and keeps the text, as changes were made directly in the
                // caller's buffer and there is no copy to restore.
                if (ui->nav_back > 0) {
                    ui->nav_back -= 1;
                    ui->back_consumed = 1;
                    ui->edit_id = 0;
                    ui_play_sound(ui, NIMBRA_UI_SOUND_BACK);
                }
                if (ui_key_pressed(ui, UI_KEY_END)) {
                    cursor = length;
                    if (!shift) anchor = cursor;
                } else if (ui_key_pressed(ui, UI_KEY_HOME)) {
                    cursor = 0;
                    if (!shift) anchor = cursor;
                }
                // The counters can hold several presses in a frame, and each moves by one whole
                // character.
                for (int32_t i = 0; i < ui->nav_left; ++i) cursor = prev_char(buffer, cursor);
                for (int32_t i = 0; i < ui->nav_right; ++i) cursor = next_char(buffer, length, cursor);
                if ((ui->nav_left || ui->nav_right) && !shift) anchor = cursor;
                // Clearing all four directions, including the unused up and down, keeps focus from
                // leaving the field while it is edited.
                ui->nav_up = ui->nav_down = ui->nav_left = ui->nav_right = 0;

                // The selection bounds are taken after this frame's cursor moves. The commands
                // form one chain, so at most one of them runs in a frame.
                if (ui_ctrl_held(ui)) {
                    const size_t lo = cursor < anchor ? cursor : anchor;
                    const size_t hi = cursor < anchor ? anchor : cursor;
                    if (ui_key_pressed(ui, UI_KEY_A)) {
                        anchor = 0;
                        cursor = length;
                    } else if (ui_key_pressed(ui, UI_KEY_C) || ui_key_pressed(ui, UI_KEY_X)) {
                        if (hi > lo) {
                            // The selection is handed over in place, cut off by a
                            // terminator for the duration of the call.
                            const char saved = buffer[hi];
                            buffer[hi] = 0;
                            Nimbra_SetClipboardText(buffer + lo);
                            buffer[hi] = saved;
                            // In a read-only field Ctrl+X works as a plain copy.
                            if (ui_key_pressed(ui, UI_KEY_X) && editable) {
                                erase_selection(buffer, &length, &cursor, &anchor);
                                changed = true;
                            }
                        }
                    } else if (ui_key_pressed(ui, UI_KEY_V) && editable) {
                        char* paste = Nimbra_GetClipboardText();
                        if (paste) {
                            size_t new_cursor = cursor;
                            // The paste replaces the selection. If it is refused, text, cursor and
                            // selection stay as they were, and the clipboard string is released in
                            // both cases.
                            if (text_insert(buffer, capacity, &length, lo, hi, paste, std::strlen(paste),
                                            &new_cursor)) {
                                cursor = anchor = new_cursor;
                                changed = true;
                            }
                            Nimbra_FreeClipboardText(paste);
                        }
                    }
                }
                if (editable) {
                    // The first press removes a selection, if there is one, and later presses one
                    // character each. With the cursor after a two-byte character ending at byte 3,
                    // prev_char gives 1 and bytes 1 and 2 go together.
                    for (int32_t i = ui_key_presses(ui, UI_KEY_BACKSPACE); i > 0; --i) {
                        if (cursor != anchor) {
                            erase_selection(buffer, &length, &cursor, &anchor);
                            changed = true;
                        } else if (cursor > 0) {
                            const size_t from = prev_char(buffer, cursor);
                            erase(buffer, &length, from, cursor);
                            cursor = anchor = from;
                            changed = true;
                        }
                    }
                    for (int32_t i = ui_key_presses(ui, UI_KEY_DELETE); i > 0; --i) {
                        if (cursor != anchor) {
                            erase_selection(buffer, &length, &cursor, &anchor);
                            changed = true;
                        } else if (cursor < length) {
                            erase(buffer, &length, cursor, next_char(buffer, length, cursor));
                            changed = true;
                        }
                    }
                    // Typed text comes after the deletions of the same frame and replaces the
                    // selection. It is ignored while Ctrl is held, so a command key does not also
                    // insert its letter.
                    if (ui->input && ui->input->text_length > 0 && !ui_ctrl_held(ui)) {
                        const size_t lo = cursor < anchor ? cursor : anchor;
                        const size_t hi = cursor < anchor ? anchor : cursor;
                        size_t new_cursor = cursor;
                        if (text_insert(buffer, capacity, &length, lo, hi, ui->input->text, ui->input->text_length,
                                        &new_cursor)) {
                            cursor = new_cursor;
                            changed = true;
                        }
                        anchor = cursor;
                    }
                }
            }
        }
    }
    // Only the field that owns the edit writes the shared cursor and anchor; any other field would
    // overwrite the editing field's position.
    ui->edit_cursor = ui->edit_id == id ? (int32_t)cursor : ui->edit_cursor;
    ui->edit_anchor = ui->edit_id == id ? (int32_t)anchor : ui->edit_anchor;

    // Drawing.
    const bool editing = ui->edit_id == id;
    const bool focused = ui_is_focused(ui, id) != 0;
    if (focused) ui_draw_row_focus_bg(ui, &pointer_rect, parent_clip);
    ui_draw_surface(ui, &field, ui->hovered == id ? t.widget_bg_hot : t.widget_bg, t.widget_bg_low, t.widget_gradient,
                    t.widget_border, t.widget_border_px, 1, parent_clip);
    const NimbraUiRect area = {text_x, field.y, text_w, field.h};
    NimbraRect clip;
    if (ui_clip_rect(&area, parent_clip, &clip)) {
        const float c = ui_text_width(ui, ui_font_regular(ui), px, buffer, (int32_t)cursor);
        if (editing) {
            // Scrolls just enough to keep the cursor bar visible. With a width of 100 and the
            // cursor at 150, the offset becomes 52 and the bar stands at 98, inside the clip; a
            // cursor left of the offset pulls it back.
            if (c - ui->edit_scroll > text_w - 2.0f) ui->edit_scroll = c - text_w + 2.0f;
            if (c < ui->edit_scroll) ui->edit_scroll = c;
        }
        const float scroll = editing ? ui->edit_scroll : 0.0f;
        // Drawn before the text, so that the highlight lies behind the letters.
        if (editing && cursor != anchor) {
            const size_t lo = cursor < anchor ? cursor : anchor;
            const size_t hi = cursor < anchor ? anchor : cursor;
            const float x0 = ui_text_width(ui, ui_font_regular(ui), px, buffer, (int32_t)lo);
            const float x1 = ui_text_width(ui, ui_font_regular(ui), px, buffer, (int32_t)hi);
            const NimbraUiRect sel = {text_x + x0 - scroll, field.y + 2.0f, x1 - x0, std::fmax(field.h - 4.0f, 0.0f)};
            ui_draw_fill(ui, &sel, t.row_highlight, &clip);
        }
        ui_draw_text(ui, ui_font_regular(ui), text_x - scroll, field.y + (field.h - px) * 0.5f, 0, px,
                     editable ? t.text : t.text_dim, buffer, (int32_t)length, &clip);
        if (editing) {
            const NimbraUiRect bar = {text_x + c - scroll, field.y + (field.h - px) * 0.5f, 1.0f, px};
            ui_draw_fill(ui, &bar, t.focus_outline, &clip);
        }
    }
    if (focused) ui_draw_row_focus_ring(ui, &pointer_rect, parent_clip);
    int32_t result = 0;
    // Runs after the text handling, so a caller that acts on the button already finds this frame's
    // edits in the buffer. The id is derived from the field's id, which lets fields share the same
    // action label.
    if (has_action &&
        ui_button_at(ui, ui_make_child_id(id, action_label), action_label, &button, 1, parent_clip)) {
        result |= NIMBRA_UI_TEXT_ACTION;
    }
    if (changed) {
        ui_play_sound(ui, NIMBRA_UI_SOUND_CHANGE);
        result |= NIMBRA_UI_TEXT_CHANGED;
    }
    return result;
}

int NimbraUi_InputText(NimbraUi* ui, const char* label, char* buffer, size_t capacity, uint32_t flags)
{
    // Without an action label there is no button, and the mask limits the result to the changed
    // bit, giving 0 or 1.
    return input_text(ui, label, buffer, capacity, flags, nullptr) & NIMBRA_UI_TEXT_CHANGED;
}

int NimbraUi_InputTextWithAction(NimbraUi* ui, const char* label, char* buffer, size_t capacity, uint32_t flags,
                                 const char* action_label)
{
    return input_text(ui, label, buffer, capacity, flags, action_label);
}

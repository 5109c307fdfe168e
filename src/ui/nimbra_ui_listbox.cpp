/*
 * Lays out, drives and draws a scrolling list with one selected row, all within one call per
 * frame. NimbraUi_ListBox takes a layout row, reads the stored scroll offset, turns keys, wheel
 * and clicks into a selection and an offset, then draws from those results. Keyboard moves go
 * through list_move_count, which skips disabled rows. The selection belongs to the caller through
 * *selected, while the offset stays in the state slot between frames. Dragging the bar writes the
 * slot after the rows are drawn, so it shows in the next frame.
 */
#include "ui/nimbra_ui_listbox.h"

#include <cmath>
#include <cstdlib>

#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_layout.h"

namespace {

// Xored into the list's id to give the scroll bar an id of its own. Being non-zero it makes the
// two differ, so a bar drag held in ui->active is not taken for the list itself.
const uint32_t kBarSalt = 2654435769u;

bool enabled(const NimbraUiListItem* items, size_t i) { return !(items[i].flags & NIMBRA_UI_LIST_DISABLED); }

} // namespace

// Each step looks for the nearest enabled row in the direction of the sign. With rows 0 to 3 and
// row 1 disabled, two steps down from row 0 give 2, then 3; a third finds nothing, so the result
// stays 3 and *moved is 2.
size_t list_move_count(const NimbraUiListItem* items, size_t count, size_t index, int32_t steps, int32_t* moved)
{
    int32_t made = 0;
    const int32_t total = std::abs(steps);
    for (int32_t step = 0; step < total; ++step) {
        size_t found = NIMBRA_UI_LIST_NONE;
        if (steps > 0) {
            for (size_t i = index == NIMBRA_UI_LIST_NONE ? 0 : index + 1; i < count; ++i) {
                if (enabled(items, i)) {
                    found = i;
                    break;
                }
            }
        } else {
            // Starting at count when nothing is selected lets the decrement reach the last row
            // first. Testing i before the decrement keeps the unsigned index from wrapping below
            // 0.
            size_t i = index == NIMBRA_UI_LIST_NONE ? count : index;
            while (i > 0) {
                --i;
                if (enabled(items, i)) {
                    found = i;
                    break;
                }
            }
        }
        if (found == NIMBRA_UI_LIST_NONE) break;
        index = found;
        ++made;
    }
    if (moved) *moved = made;
    return index;
}

int NimbraUi_ListBox(NimbraUi* ui, const char* label, const NimbraUiListItem* items, size_t count, size_t* selected,
                     float height)
{
    if (!ui_usable(ui) || !selected || !(height > 0.0f) || (count > 0 && !items)) return 0;
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    NimbraUiRect list;
    if (!ui_layout_row(ui, height * s, &list)) return 0;
    const NimbraRect* parent_clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    const uint32_t bar_id = id ^ kBarSalt;
    NimbraUiStateSlot* slot = ui_state(ui, id);

    const float e = std::fmax(t.row_height * s, 1.0f);
    const float d = std::fmax(t.scrollbar_px * s, 8.0f);
    const float text_w = std::fmax(list.w - d - 4.0f * s, 0.0f);
    // The greatest scroll offset: 20 rows of 40 pixels in a list 200 pixels high give 600, and
    // rows that all fit give 0.
    const float f = std::fmax((float)count * e - list.h, 0.0f);
    // The list may have become shorter since the offset was stored, so it is clamped before use.
    // Without a slot each frame starts at the top.
    float scroll = ui_clampf(slot ? slot->value0 : 0.0f, 0.0f, f);

    const size_t entry = *selected;
    size_t sel = entry;
    // The caller's rows can change between frames. A selection that is out of range or disabled
    // becomes none, and the comparison with entry further down then reports it as a change.
    if (sel != NIMBRA_UI_LIST_NONE && (sel >= count || !enabled(items, sel))) sel = NIMBRA_UI_LIST_NONE;
    int32_t result = 0;
    const bool live = ui->current_layer >= ui->input_layer;

    ui_record_widget(ui, id, &list, 1);
    // A list below the input layer takes no input. A bar drag is dropped here because the code
    // that ends one on release runs only for a live list.
    if (!live) {
        if (ui->active == bar_id) ui->active = 0;
    } else {
        const bool over = ui_mouse_in(ui, &list, parent_clip) != 0;
        if (over) {
            ui->hovered = id;
            if (ui->mouse_moved && ui->focused != id) ui->focused = id;
            if (ui_mouse_pressed(ui)) ui->focused = id;
        }
        const bool focused = ui_is_focused(ui, id) != 0;
        if (focused && !ui_capture_running(ui)) {
            // Opposite presses cancel out. Both counters are taken and only the steps that found
            // no row are put back, which lets focus leave at the ends: three presses down with one
            // enabled row left move one row and leave nav_down at 2.
            const int32_t n = ui->nav_down - ui->nav_up;
            ui->nav_down = 0;
            ui->nav_up = 0;
            int32_t moved = 0;
            sel = list_move_count(items, count, sel, n, &moved);
            const int32_t left_over = std::abs(n) - moved;
            if (n > 0) ui->nav_down += left_over;
            if (n < 0) ui->nav_up += left_over;

            // A page is the number of whole rows that fit, but at least one, so the page keys
            // still move in a very low list.
            const int32_t page = (int32_t)std::fmax(std::floor(list.h / e), 1.0f);
            for (int32_t i = ui_key_presses(ui, UI_KEY_PAGEUP); i > 0; --i) {
                sel = list_move_count(items, count, sel, -page, nullptr);
            }
            for (int32_t i = ui_key_presses(ui, UI_KEY_PAGEDOWN); i > 0; --i) {
                sel = list_move_count(items, count, sel, page, nullptr);
            }
            // From no selection a single step lands on the first or the last enabled row, which is
            // what Home and End need.
            if (ui_key_pressed(ui, UI_KEY_HOME)) sel = list_move_count(items, count, NIMBRA_UI_LIST_NONE, 1, nullptr);
            if (ui_key_pressed(ui, UI_KEY_END)) sel = list_move_count(items, count, NIMBRA_UI_LIST_NONE, -1, nullptr);
        }
        if (over && ui_wheel(ui) != 0) scroll = ui_clampf(scroll - (float)ui_wheel(ui) * e * 3.0f, 0.0f, f);
        // The strip right of text_w is left out, so a press on the bar selects nothing. With
        // 40-pixel rows and an offset of 30, a press 70 pixels below the top gives floor(100 /
        // 40), row 2.
        if (over && ui->mouse_x < list.x + text_w && ui_mouse_pressed(ui)) {
            const float row = std::floor((ui->mouse_y - list.y + scroll) / e);
            if (row >= 0.0f && (size_t)row < count && enabled(items, (size_t)row)) {
                sel = (size_t)row;
                result |= NIMBRA_UI_LIST_CLICKED;
                if (ui_mouse_double(ui)) result |= NIMBRA_UI_LIST_ACTIVATED;
            }
        }
        // One press is used up even when nothing is selected. The activation applies to the
        // selection as left by this frame's moves and clicks.
        if (focused && !ui_capture_running(ui) && ui->nav_activate > 0) {
            ui->nav_activate -= 1;
            if (sel != NIMBRA_UI_LIST_NONE) result |= NIMBRA_UI_LIST_ACTIVATED;
        }
    }
    if (sel != entry) {
        *selected = sel;
        ui_play_sound(ui, NIMBRA_UI_SOUND_MOVE);
        result |= NIMBRA_UI_LIST_CHANGED;
        // A newly selected row is brought into view. (Only then: doing it every
        // frame would undo every wheel or bar scroll while a row is selected.)
        if (sel != NIMBRA_UI_LIST_NONE) {
            const float ys = (float)sel * e;
            // Scrolls by the least amount that shows the row. With 40-pixel rows, a height of 200
            // and an offset of 0, row 5 ends at 240 and moves the offset to 40; from an offset of
            // 120, row 2 starts at 80 and moves it back to 80.
            if (ys + e > list.h + std::fmin(ys, scroll)) {
                scroll = ys + e - list.h;
            } else {
                scroll = std::fmin(ys, scroll);
            }
        }
    }
    scroll = ui_clampf(scroll, 0.0f, f);
    if (slot) slot->value0 = scroll;

    // Drawing.
    const bool focused = ui_is_focused(ui, id) != 0;
    ui_draw_surface(ui, &list, t.widget_bg, t.widget_bg_low, t.widget_gradient, t.widget_border, t.widget_border_px, 0,
                    parent_clip);
    NimbraRect clip;
    if (ui_clip_rect(&list, parent_clip, &clip) && count > 0) {
        const float text_px = t.text_px * s;
        const size_t first = (size_t)(scroll / e);
        // One row more than fits, as both ends can be cut: a height of 100, 40-pixel rows and an
        // offset of 30 show parts of rows 0 to 3.
        const size_t last = first + (size_t)std::ceil(list.h / e);
        for (size_t i = first; i <= last && i < count; ++i) {
            const NimbraUiRect row = {list.x, list.y + (float)i * e - scroll, text_w, e};
            if (i == sel) {
                ui_draw_fill(ui, &row, t.widget_bg_hot, &clip);
                if (focused) ui_draw_fill(ui, &row, t.row_highlight, &clip);
            }
            const float* colour = enabled(items, i) ? t.text : t.text_dim;
            const char* prefix = (items[i].flags & NIMBRA_UI_LIST_MARKED) ? "> " : "  ";
            const float ty = row.y + (row.h - text_px) * 0.5f;
            const float tx = row.x + 8.0f * s;
            ui_draw_text(ui, ui_font_regular(ui), tx, ty, 0, text_px, colour, prefix, 2, &clip);
            if (items[i].label) {
                const float pw = ui_text_width(ui, ui_font_regular(ui), text_px, prefix, 2);
                ui_draw_text(ui, ui_font_regular(ui), tx + pw, ty, 0, text_px, colour, items[i].label, -1, &clip);
            }
            if (items[i].detail && items[i].detail[0]) {
                ui_draw_text(ui, ui_font_regular(ui), row.x + text_w - 8.0f * s, ty, 2, text_px, t.text_dim,
                             items[i].detail, -1, &clip);
            }
        }
    }
    if (f > 0.0f) {
        const NimbraUiRect track = {list.x + list.w - d, list.y, d, list.h};
        ui_draw_fill(ui, &track, t.scrollbar, parent_clip);
        // The thumb takes the visible share of the track, but is at least one row high. With 20
        // rows of 40 pixels in 200 it is 50 high and travels 150, so an offset of 300 out of 600
        // puts it 75 down.
        const float thumb_h = std::fmax(list.h * list.h / ((float)count * e), e);
        const NimbraUiRect thumb = {track.x, list.y + scroll / f * (list.h - thumb_h), d, thumb_h};
        ui_draw_fill(ui, &thumb, t.scrollbar_thumb, parent_clip);
        if (live) {
            if (ui_mouse_pressed(ui) && ui_mouse_in(ui, &track, parent_clip)) ui->active = bar_id;
            if (ui->active == bar_id) {
                if (ui_mouse_released(ui) || !ui_mouse_held(ui)) {
                    ui->active = 0;
                } else if (list.h - thumb_h > 0.0f && slot) {
                    // The inverse of the thumb position above, with the thumb's middle following
                    // the pointer. The check on the travel keeps a thumb that fills the track from
                    // causing a division by zero.
                    slot->value0 =
                        ui_clampf((ui->mouse_y - list.y - thumb_h * 0.5f) / (list.h - thumb_h), 0.0f, 1.0f) * f;
                }
            }
        }
    }
    if (focused) ui_draw_focus_outline(ui, &list, parent_clip);
    if (result & NIMBRA_UI_LIST_ACTIVATED) ui_play_sound(ui, NIMBRA_UI_SOUND_ACTIVATE);
    return result;
}

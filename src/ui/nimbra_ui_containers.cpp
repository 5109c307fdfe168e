/*
 * Opens and closes the scopes for tab bars, scroll regions and modals. A scroll region pushes a
 * layout entry shifted up by its offset; its end call pops the entry, measures what was laid out
 * and draws the bar. Offset and height persist in the region's state slot, so a frame clamps
 * against the height measured in an earlier one. Modals raise current_layer, and tab switching,
 * the wheel and bar dragging are skipped on layers below input_layer. A scroll or modal end call
 * belongs only after a begin that returned 1.
 */
#include "ui/nimbra_ui_containers.h"

#include <cmath>

#include "platform/nimbra_log.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_values.h"

namespace {

const char* const kCategory = "nimbra.scene";
// Mixed into the region's id so that the bar can own ui->active separately from the region.
const uint32_t kScrollBarSalt = 1549799866u;

} // namespace

int NimbraUi_BeginTabBar(NimbraUi* ui, const char* label, const char* const* tab_labels, int32_t count,
                         int32_t* selected)
{
    if (!ui_usable(ui) || !tab_labels || !selected || count <= 0) return 0;
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    NimbraUiRect row;
    if (!ui_layout_row(ui, t.row_height * s, &row)) return 0;
    const NimbraRect* clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    const bool by_pointer = ui_mouse_in(ui, &row, clip) && ui_mouse_released(ui);
    const int32_t activated = ui_widget_behavior(ui, id, &row, 1);
    const int32_t start = ui_clamp_index(*selected, count);
    int32_t index = start;

    // Q/E switch tabs from anywhere on the bar's layer; a modal open above the bar
    // keeps them (its pages must not change underneath it).
    if (ui->current_layer >= ui->input_layer) {
        // Opposite steps in one frame cancel out, and clearing both counters leaves nothing for
        // another bar drawn later. With 3 tabs, one step forward from index 2 gives 3, which wraps
        // to 0.
        const int32_t n = ui->nav_tab_next - ui->nav_tab_prev;
        ui->nav_tab_next = 0;
        ui->nav_tab_prev = 0;
        if (n != 0) index = ui_wrap_index(index + n, count);
    }
    index = ui_segment_pick(ui, id, &row, index, count, activated, by_pointer);
    ui_draw_segments(ui, id, &row, clip, tab_labels, count, index, 3.0f);
    // Compared with the clamped start, so correcting an out-of-range caller index makes no sound.
    if (index != start) ui_play_sound(ui, NIMBRA_UI_SOUND_MOVE);
    *selected = index;
    return 1;
}

// The bar pushes no layout entry, so there is nothing to pop, only a gap to add.
void NimbraUi_EndTabBar(NimbraUi* ui)
{
    if (!ui_usable(ui)) return;
    NimbraUi_Spacer(ui, 4.0f);
}

// The slot keeps the offset in value0 and the content height from the last NimbraUi_EndScroll in
// value1. Without a slot the region still opens, but starts from offset 0 each frame.
int NimbraUi_BeginScroll(NimbraUi* ui, const char* label, float height)
{
    // The negated comparison also refuses a NaN height.
    if (!ui_usable(ui) || !(height > 0.0f)) return 0;
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    NimbraUiRect row;
    if (!ui_layout_row(ui, height * s, &row)) return 0;
    const NimbraRect* parent_clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    NimbraUiStateSlot* slot = ui_state(ui, id);
    const NimbraUiRect view = {row.x, row.y, row.w, height * s};
    float offset = slot ? slot->value0 : 0.0f;
    const float content = slot ? slot->value1 : 0.0f;

    if (ui->current_layer >= ui->input_layer && ui_mouse_in(ui, &view, parent_clip)) {
        offset -= (float)ui_wheel(ui) * 60.0f * s;
    }
    // The limit is the part that does not fit: content 500 in a view of 200 allows 0 to 300, and
    // content that fits forces 0.
    offset = ui_clampf(offset, 0.0f, std::fmax(content - view.h, 0.0f));
    if (slot) slot->value0 = offset;

    int32_t scroll_slot = -1;
    // Past the cap the region still opens; its entry carries -1, which makes NimbraUi_EndScroll
    // skip the slot update.
    if (ui->scroll_slot_count >= NIMBRA_UI_SCROLL_SLOTS) {
        Nimbra_LogWarn(kCategory, "ui scroll cap (%d) hit", NIMBRA_UI_SCROLL_SLOTS);
    } else {
        scroll_slot = ui->scroll_slot_count++;
        ui->scroll_slots[scroll_slot] = NimbraUiScrollSlot{id, view.y, view.h, content};
    }

    NimbraUiLayoutEntry entry = {};
    entry.kind = NIMBRA_UI_LAYOUT_SCROLL;
    entry.x = row.x;
    // Room for the bar is kept even when none is drawn, so rows do not change width once the
    // content outgrows the view. region_width keeps the full width for placing the bar.
    entry.width = row.w - t.scrollbar_px * s - 6.0f * s;
    entry.cursor_y = view.y - offset;
    entry.content_top = entry.cursor_y;
    entry.bottom = view.y + view.h;
    entry.fixed_height = 0;
    if (!ui_clip_rect(&view, parent_clip, &entry.clip)) entry.clip = NimbraRect{0, 0, 1, 1};
    entry.owner = id;
    entry.view_top = view.y;
    entry.view_height = view.h;
    entry.scroll = offset;
    entry.scroll_slot = scroll_slot;
    entry.region_width = row.w;
    ui_layout_push(ui, &entry);
    return 1;
}

void NimbraUi_EndScroll(NimbraUi* ui)
{
    NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!ui_usable(ui) || !top || top->kind != NIMBRA_UI_LAYOUT_SCROLL) {
        Nimbra_LogWarn(kCategory, "unbalanced NimbraUi_EndScroll");
        return;
    }
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    ui_layout_end_columns(ui);
    // Copied because top points into the layout stack and the pop gives that entry up.
    const NimbraUiLayoutEntry entry = *top;
    ui_layout_pop(ui);
    const uint32_t id = entry.owner;
    const float row_w = entry.region_width;
    // Undoes the scroll shift and drops the spacing after the last row: cursor 450, scroll 50, top
    // 100 and spacing 8 give 392. An empty region would come out negative, hence the clamp below.
    float content = entry.cursor_y + entry.scroll - entry.view_top - t.item_spacing * s;
    content = std::fmax(content, 0.0f);
    NimbraUiStateSlot* slot = ui_state(ui, id);
    if (slot) slot->value1 = content;
    if (entry.scroll_slot >= 0) ui->scroll_slots[entry.scroll_slot].content_height = content;

    // Past this point content exceeds the view, so the divisions by content and range are defined.
    if (content <= entry.view_height) return;
    const NimbraRect* parent_clip = ui_layout_clip(ui);
    const float w = std::fmax(t.scrollbar_px * s, 2.0f);
    const NimbraUiRect bar = {entry.x + row_w - w, entry.view_top, w, entry.view_height};
    const float thumb = std::fmax(entry.view_height * entry.view_height / content, 24.0f * s);
    const float range = content - entry.view_height;
    float offset = entry.scroll;
    const uint32_t bar_id = id ^ kScrollBarSalt;
    if (ui->current_layer >= ui->input_layer) {
        if (ui_mouse_pressed(ui) && ui_mouse_in(ui, &bar, parent_clip)) ui->active = bar_id;
        if (ui->active == bar_id) {
            // Checking the held state too ends the drag even if the release itself was missed.
            if (ui_mouse_released(ui) || !ui_mouse_held(ui)) {
                ui->active = 0;
            } else if (entry.view_height > thumb) {
                // Centres the thumb on the pointer: 100 below the top with view 200, thumb 50 and
                // range 600 gives (100 - 25) / 150 * 600 = 300. This frame's rows are already laid
                // out, so only the knob moves now and the rows follow next frame.
                offset = ui_clampf((ui->mouse_y - entry.view_top - thumb * 0.5f) / (entry.view_height - thumb) * range,
                                0.0f, range);
                if (slot) slot->value0 = offset;
            }
        }
    }
    ui_draw_fill(ui, &bar, t.scrollbar, parent_clip);
    const NimbraUiRect knob = {bar.x, entry.view_top + offset / range * (entry.view_height - thumb), w, thumb};
    NimbraUiTheme saved = ui->theme;
    // ui_draw_surface takes its radius from the theme and multiplies it by the scale, so half the
    // bar width is divided by the scale here, and the theme is restored afterwards.
    ui->theme.corner_radius = w * 0.5f / s;
    ui_draw_surface(ui, &knob, t.scrollbar_thumb, nullptr, 0, nullptr, 0.0f, 0, parent_clip);
    ui->theme = saved;
}

// A nonzero value0 in the slot marks the modal as open in an earlier frame; its changes decide
// when focus is saved and given back. Keep calling this with *open at 0 after closing, since the
// focus is restored by that call.
int NimbraUi_BeginModal(NimbraUi* ui, const char* title, int32_t* open, const NimbraUiWindowOptions* options)
{
    if (!ui_usable(ui) || !open) return 0;
    const uint32_t id = ui_make_id(ui, title);
    NimbraUiStateSlot* slot = ui_state(ui, id);
    // Back is left alone during a text edit or a capture, which would otherwise lose the dialog
    // around them. Clearing *open here falls into the closed branch below, so focus returns in the
    // same frame.
    if (*open && ui->nav_back > 0 && ui->edit_id == 0 && !ui_capture_running(ui)) {
        ui->nav_back -= 1;
        ui->back_consumed = 1;
        *open = 0;
        ui_play_sound(ui, NIMBRA_UI_SOUND_BACK);
    }
    if (!*open) {
        if (slot && slot->value0 != 0.0f) {
            slot->value0 = 0.0f;
            // The layer this modal occupied while open, one above the caller's, is the index its
            // focus was saved under.
            const int32_t layer = ui->current_layer + 1;
            if (layer >= 1 && layer <= NIMBRA_UI_MODAL_LAYERS) ui->focused = ui->saved_focus[layer];
        }
        return 0;
    }
    if (ui->current_layer >= NIMBRA_UI_MODAL_LAYERS) {
        Nimbra_LogWarn(kCategory, "ui modal scope cap (%d) hit", NIMBRA_UI_MODAL_LAYERS + 1);
        return 0;
    }
    ui->current_layer += 1;
    // Runs only on the opening frame; repeating it would overwrite the saved focus with a widget
    // inside the modal and clear the focus every frame.
    if (slot && slot->value0 == 0.0f) {
        slot->value0 = 1.0f;
        ui->saved_focus[ui->current_layer] = ui->focused;
        ui->focused = 0;
    }
    ui->modal_begun = id;
    if (ui->current_layer > ui->deepest_layer) ui->deepest_layer = ui->current_layer;
    const NimbraUiRect frame = {0.0f, 0.0f, (float)ui->width, (float)ui->height};
    ui_draw_fill(ui, &frame, ui->theme.scrim, nullptr);
    ui_begin_window_common(ui, title, options, id);
    return 1;
}

void NimbraUi_EndModal(NimbraUi* ui)
{
    if (!ui_usable(ui) || ui->current_layer <= 0) {
        Nimbra_LogWarn(kCategory, "unbalanced NimbraUi_EndModal");
        return;
    }
    const NimbraUiLayoutEntry* top = ui_layout_top(ui);
    // Read before the window is ended, while its layout entry is still on top.
    const uint32_t id = top ? top->owner : 0;
    if (ui_end_window_common(ui)) {
        // The window body keeps its content height here; an empty modal still
        // counts as open.
        NimbraUiStateSlot* slot = ui_state(ui, id);
        // A height of 0 would read as closed, and the next NimbraUi_BeginModal would save and
        // clear the focus again.
        if (slot && slot->value0 == 0.0f) slot->value0 = 1.0f;
    }
    ui->current_layer -= 1;
}

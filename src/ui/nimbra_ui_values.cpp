/*
 * Builds the rows of a settings page: each call claims a row from the layout, draws it and, for
 * the interactive widgets, reads the input and updates the caller's value. The interactive widgets
 * compare the resulting choice with the one they started from, and store it, play the change sound
 * and return 1 when it differs. Both sliders reduce their value to a position in 0..1, share one
 * core for input and drawing, and turn the position back into steps themselves. The meters use the
 * same row split but register no widget, so they take no input.
 */
#include "ui/nimbra_ui_values.h"

#include <cmath>
#include <cstdio>

#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_layout.h"

namespace {

// Claims a row of the theme's height, converted from logical units to pixels. On false there is
// nothing to draw into, so callers return before making an id or reading input.
bool form_row(NimbraUi* ui, NimbraUiRect* row)
{
    return ui_layout_row(ui, ui->theme.row_height * ui->scale, row) != 0;
}

// The keys Home and End on a focused widget when no capture runs: -1 none, 0 Home,
// 1 End (End wins when both were pressed).
int32_t home_end(const NimbraUi* ui, uint32_t id)
{
    // Without focus the keys belong to another widget, and while a capture runs a key press may be
    // meant for the capture, so neither may move this value.
    if (!ui_is_focused(ui, id) || ui_capture_running(ui)) return -1;
    if (ui_key_pressed(ui, UI_KEY_END)) return 1;
    if (ui_key_pressed(ui, UI_KEY_HOME)) return 0;
    return -1;
}

// Whether this frame's activation came from the pointer (released over the widget).
bool pointer_activation(const NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip)
{
    // Tells only where the pointer was released. Callers combine it with the result of
    // ui_widget_behavior, so a release that activated nothing changes nothing.
    return ui_mouse_in(ui, rect, clip) && ui_mouse_released(ui);
}

} // namespace

// Label and control share the width inside the side padding, so the control ends one padding short
// of the row's right edge. At scale 1, with a row 600 wide and label_fraction 0.4, px is 8 and w
// is 584; the label takes 234, and the control starts 242 into the row, is 350 wide and ends at
// 592.
NimbraUiRect ui_form_row_split(NimbraUi* ui, const char* label, const NimbraUiRect* row, const NimbraRect* clip)
{
    const float s = ui->scale;
    const float px = ui_nearest(8.0f * s);
    const float py = ui_nearest(3.0f * s);
    const float w = row->w - 2.0f * px;
    const int32_t label_len = ui_label_text_len(label);
    // The clamp leaves both sides at least a tenth of the width whatever a theme file sets. An
    // empty label takes no room and the control gets all of w.
    const float label_w = label_len > 0 ? ui_nearest(ui_clampf(ui->theme.label_fraction, 0.1f, 0.9f) * w) : 0.0f;
    if (label_len > 0) {
        const float text_px = ui->theme.text_px * s;
        const NimbraUiRect inner = {row->x, row->y + py, row->w, row->h - 2.0f * py};
        ui_draw_text(ui, ui_font_regular(ui), row->x + px, ui_centred_y(inner, text_px), 0, text_px, ui->theme.text,
                     ui_label_text(label), label_len, clip);
    }
    return NimbraUiRect{row->x + px + label_w, row->y + py, w - label_w, row->h - 2.0f * py};
}

// Handles input before drawing the knob, so the knob already shows this frame's move. Without
// input a position in 0..1 comes back exactly as passed, which is how the callers tell a move from
// a mere redraw.
float ui_slider_core(NimbraUi* ui, uint32_t id, const char* label, const NimbraUiRect* row, const NimbraRect* clip,
                     float position, float step, const char* value_text)
{
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    // The whole row, label included, is registered as the widget; only the drag below looks at the
    // track.
    ui_widget_behavior(ui, id, row, 1);
    const bool focused = ui_is_focused(ui, id) != 0;
    if (focused) ui_draw_row_focus_bg(ui, row, clip);
    const NimbraUiRect control = ui_form_row_split(ui, label, row, clip);

    // The number gets 35 percent of the control but at most 110 units. At scale 1 a control 350
    // wide gives it 110 and leaves 350 - 110 - 10 = 230 for the track.
    const float value_w = ui_nearest(std::fmin(control.w * 0.35f, 110.0f * s));
    const float track_len = control.w - value_w - 10.0f * s;

    // Later sources replace earlier ones: key steps move the position, Home or End then sets an
    // end, and a drag overrides both.
    float p = position + (float)ui_consume_adjust(ui, id) * step;
    const int32_t he = home_end(ui, id);
    if (he >= 0) p = (float)he;
    // There is no hit test here, so a drag goes on beyond the track while the widget stays active,
    // and the clamp holds it at the ends. The length check keeps a very narrow row from dividing
    // by zero or by a negative length.
    if (ui->active == id && ui->pointer_valid && track_len > 4.0f) p = (ui->mouse_x - control.x) / track_len;
    p = ui_clampf(p, 0.0f, 1.0f);

    // Track, filled part and knob.
    const float thick = std::fmax(t.slider_track_px * s, 2.0f);
    const float knob_w = ui_nearest(10.0f * s);
    const float knob_h = ui_nearest(std::fmin(0.62f * row->h, 22.0f * s));
    const float mid = control.y + control.h * 0.5f;
    const NimbraUiRect track = {control.x, mid - thick * 0.5f, track_len, thick};
    ui_draw_fill(ui, &track, t.slider_track, clip);
    // The knob travels track_len - knob_w so that it stays inside the track, and the fill ends at
    // its centre. With a track of 200, a knob of 10 and p = 0.5, the fill is 190 * 0.5 + 5 = 100
    // long and the knob spans 95 to 105.
    const NimbraUiRect filled = {control.x, mid - thick * 0.5f, (track_len - knob_w) * p + knob_w * 0.5f, thick};
    ui_draw_fill(ui, &filled, t.accent, clip);
    const NimbraUiRect knob = {ui_nearest(control.x + (track_len - knob_w) * p), mid - knob_h * 0.5f, knob_w, knob_h};
    // Border widths are passed in logical units, so the one-pixel minimum is applied in pixels and
    // divided by the scale again. At scale 0.5 a border of 1 would be half a pixel; it becomes 1 /
    // 0.5 = 2 units, which is one pixel.
    ui_draw_surface(ui, &knob, t.text, nullptr, 0, t.widget_border, std::fmax(t.widget_border_px * s, 1.0f) / s, 0,
                    clip);
    const float text_px = t.text_px * s;
    // The caller formatted this text before the input was read, so after a move the knob is
    // already in its new place while the new number follows on the next call.
    ui_draw_text(ui, ui_font_regular(ui), control.x + control.w, ui_centred_y(control, text_px), 2, text_px, t.accent,
                 value_text, -1, clip);
    if (focused) ui_draw_row_focus_ring(ui, row, clip);
    return p;
}

int NimbraUi_SliderInt(NimbraUi* ui, const char* label, int32_t* value, int32_t min, int32_t max, int32_t step,
                       const char* format)
{
    if (!ui_usable(ui) || !value || min >= max) return 0;
    NimbraUiRect row;
    if (!form_row(ui, &row)) return 0;
    if (step < 1) step = 1;
    char text[48];
    // The format must consume exactly one int; text longer than 47 characters is cut.
    std::snprintf(text, sizeof(text), format ? format : "%d", *value);
    // Widening to double first avoids int32 overflow on wide ranges, such as INT32_MIN to
    // INT32_MAX.
    const double range = (double)max - (double)min;
    // Only the user moves a slider: a value off its steps or outside its range is
    // shown where it lies (at an end when outside) and kept, not snapped as if it had
    // been changed.
    const float p = ui_clampf((float)(((double)*value - (double)min) / range), 0.0f, 1.0f);
    const float q = (float)((double)step / range);
    const float np =
        ui_slider_core(ui, ui_make_id(ui, label), label, &row, ui_layout_clip(ui), p, q, text);
    // An exact comparison works because an untouched slider returns p bit for bit. It also covers
    // pushing further outward: 15 in a range of 0..10 is shown at 1, End gives 1 again, and the 15
    // is kept.
    if (np == p) return 0;
    // Rounds to the nearest step counted from min. With 0..10 and step 4, a value of 5 sits at
    // 0.5; one key step right gives 0.9, and 9 / 4 + 0.5 = 2.75 truncates to 2 steps, so the value
    // becomes 8.
    double v = (double)min + (double)step * std::trunc(range * (double)np / (double)step + 0.5);
    if (v < min) v = min;
    // The last step can overshoot: at position 1 the same slider computes 3 * 4 = 12 and is held
    // at 10, so max stays reachable. The limits also keep the cast to int32_t in range.
    if (v > max) v = max;
    const int32_t nv = (int32_t)v;
    // A drag that stays within the current step moves the position but not the value, so it makes
    // no sound and reports no change.
    if (nv == *value) return 0;
    *value = nv;
    ui_play_sound(ui, NIMBRA_UI_SOUND_CHANGE);
    return 1;
}

int NimbraUi_SliderFloat(NimbraUi* ui, const char* label, float* value, float min, float max, float step,
                         const char* format)
{
    // Written as a negated comparison so that a not-a-number bound is refused as well.
    if (!ui_usable(ui) || !value || !(min < max)) return 0;
    NimbraUiRect row;
    if (!form_row(ui, &row)) return 0;
    const float range = max - min;
    // The negated test also replaces a not-a-number step, which would otherwise spoil the
    // divisions below.
    if (!(step > 0.0f)) step = range / 100.0f;
    char text[48];
    std::snprintf(text, sizeof(text), format ? format : "%.2f", (double)*value);
    const float p = ui_clampf((*value - min) / range, 0.0f, 1.0f);
    const float np = ui_slider_core(ui, ui_make_id(ui, label), label, &row, ui_layout_clip(ui), p, step / range, text);
    if (np == p) return 0;  // not moved (as the integer slider)
    // Snaps to steps counted from min, then clamps. With 0..1 and step 0.25, position 0.6 gives
    // floor(2.4 + 0.5) = 2 steps, so 0.5.
    const float nv = ui_clampf(min + std::floor(range * np / step + 0.5f) * step, min, max);
    // Differences up to a quarter step count as no change, which hides rounding noise from the
    // snapping. With step 0.1, a stored 0.49 that would snap to 0.5 is left alone.
    if (!(std::fabs(nv - *value) > step / 4.0f)) return 0;
    *value = nv;
    ui_play_sound(ui, NIMBRA_UI_SOUND_CHANGE);
    return 1;
}

int NimbraUi_Toggle(NimbraUi* ui, const char* label, int32_t* value)
{
    if (!ui_usable(ui) || !value) return 0;
    NimbraUiRect row;
    if (!form_row(ui, &row)) return 0;
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    const NimbraRect* clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    // Any nonzero value counts as on. The caller's number is rewritten as 0 or 1 only when the
    // state flips, so a stored 5 stays 5 until then.
    const int32_t old_state = *value != 0;
    const int32_t activated = ui_widget_behavior(ui, id, &row, 1);
    const int32_t h = ui_consume_adjust(ui, id);
    int32_t state = old_state;
    // Left and right set a fixed state instead of flipping, so pressing right on a toggle that is
    // already on changes nothing. They take precedence over an activation in the same frame.
    if (h < 0) {
        state = 0;
    } else if (h > 0) {
        state = 1;
    } else if (activated) {
        state = !old_state;
    }
    const bool focused = ui_is_focused(ui, id) != 0;
    if (focused) ui_draw_row_focus_bg(ui, &row, clip);
    const NimbraUiRect control = ui_form_row_split(ui, label, &row, clip);

    const float sh = std::floor(std::fmin(0.62f * row.h, 22.0f * s) + 0.5f);
    const float sw = ui_nearest(1.9f * sh);
    // The knob is 6 units smaller than the pill but at least 4 pixels across. At scale 1 a pill 22
    // high gives (22 - 16) / 2 = 3 of inset and a knob of 16.
    const float inset = ui_nearest((sh - std::fmax(sh - 6.0f * s, 4.0f)) * 0.5f);
    const NimbraUiRect body = {control.x + control.w - sw, row.y + (row.h - sh) * 0.5f, sw, sh};
    // A pill: the corner radius is half the height (the surface's radius is scaled).
    NimbraUiTheme saved = ui->theme;
    // The surface call reads its radius from the theme, so the theme is changed for the two draws
    // and must be restored before anything else is drawn. `t` refers to the same theme and sees
    // the change too.
    ui->theme.corner_radius = sh * 0.5f / s;
    ui_draw_surface(ui, &body, state ? t.accent : t.widget_bg, nullptr, 0, t.widget_border,
                    std::fmax(t.widget_border_px * s, 1.0f) / s, 0, clip);
    const float knob_d = sh - 2.0f * inset;
    ui->theme.corner_radius = knob_d * 0.5f / s;
    const NimbraUiRect knob = {state ? body.x + body.w - inset - knob_d : body.x + inset, body.y + inset, knob_d, knob_d};
    ui_draw_surface(ui, &knob, t.text, nullptr, 0, nullptr, 0.0f, 0, clip);
    ui->theme = saved;

    const float text_px = t.text_px * s;
    ui_draw_text(ui, ui_font_regular(ui), body.x - 10.0f * s, ui_centred_y(row, text_px), 2, text_px,
                 state ? t.text : t.text_dim, state ? "On" : "Off", -1, clip);
    if (focused) ui_draw_row_focus_ring(ui, &row, clip);
    if (state == old_state) return 0;
    *value = state;
    ui_play_sound(ui, NIMBRA_UI_SOUND_CHANGE);
    return 1;
}

int NimbraUi_SelectorEnabled(NimbraUi* ui, const char* label, int32_t* index, const char* const* labels,
                             int32_t count, int32_t enabled)
{
    if (!ui_usable(ui) || !index || !labels || count <= 0) return 0;
    NimbraUiRect row;
    if (!form_row(ui, &row)) return 0;
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    const NimbraRect* clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    // An index outside the list is shown as the clamped option. Since the final comparison uses
    // this clamped start, the caller's index is not corrected until the user picks something.
    const int32_t start = ui_clamp_index(*index, count);
    int32_t current = start;
    const NimbraUiRect control = ui_form_row_split(ui, label, &row, clip);
    const float d = ui_nearest(std::fmin(control.h, 0.15f * control.w));

    const float* face;
    if (enabled) {
        const bool by_pointer = pointer_activation(ui, &row, clip);
        const int32_t activated = ui_widget_behavior(ui, id, &row, 1);
        const int32_t h = ui_consume_adjust(ui, id);
        if (!activated) {
            // Unlike the segmented selector, arrow keys wrap here: with 4 options, one step right
            // from index 3 gives 4, which becomes 0.
            current = ui_wrap_index(current + h, count);
        } else if (by_pointer && ui->pointer_valid) {
            // Releasing left of the end of the "<" cell, the label side included, steps back; the
            // rest of the row steps forward.
            const int32_t direction = ui->mouse_x < control.x + d ? -1 : 1;
            current = ui_wrap_index(current + h + direction, count);
        } else {
            current = ui_wrap_index(current + h + 1, count);
        }
        face = ui->hovered == id ? t.widget_bg_hot : t.widget_bg;
    } else {
        // A disabled selector is still recorded but reads no input, so `current` stays at `start`
        // and the call returns 0.
        ui_record_widget(ui, id, &row, 0);
        face = t.widget_bg_low;
    }
    ui_draw_surface(ui, &control, face, t.widget_bg_low, enabled ? t.widget_gradient : 0, t.widget_border,
                    t.widget_border_px, 1, clip);
    const float text_px = t.text_px * s;
    const float ty = ui_centred_y(control, text_px);
    ui_draw_text(ui, ui_font_regular(ui), control.x + d * 0.5f, ty, 1, text_px, t.text_dim, "<", 1, clip);
    ui_draw_text(ui, ui_font_regular(ui), control.x + control.w - d * 0.5f, ty, 1, text_px, t.text_dim, ">", 1, clip);
    const char* shown = labels[current];
    const int32_t shown_len = ui_label_text_len(shown);
    const float available = std::fmax(control.w - 2.0f * d - 12.0f * s, 0.0f);
    const float width = ui_text_width(ui, ui_font_regular(ui), text_px, ui_label_text(shown), shown_len);
    // An option too wide for the space between the arrows is shrunk to fit: 160 wide with 120
    // available turns a text size of 20 into 15. The smaller size is then centred anew instead of
    // reusing `ty`.
    const float px = width > available && width > 0.0f ? text_px * available / width : text_px;
    ui_draw_text(ui, ui_font_regular(ui), control.x + control.w * 0.5f, ui_centred_y(control, px), 1, px,
                 enabled ? t.text : t.text_dim, ui_label_text(shown), shown_len, clip);
    if (enabled && ui_is_focused(ui, id)) ui_draw_focus_outline(ui, &control, clip);
    if (current == start) return 0;
    *index = current;
    ui_play_sound(ui, NIMBRA_UI_SOUND_CHANGE);
    return 1;
}

int NimbraUi_Selector(NimbraUi* ui, const char* label, int32_t* index, const char* const* labels, int32_t count)
{
    return NimbraUi_SelectorEnabled(ui, label, index, labels, count, 1);
}

int32_t ui_segment_pick(NimbraUi* ui, uint32_t id, const NimbraUiRect* row, int32_t current, int32_t count,
                        int32_t activated, bool by_pointer)
{
    // Key steps apply first. An activation by key then moves on from the stepped index, while one
    // by pointer ignores it and uses the pointer's place alone.
    current = ui_clamp_index(current + ui_consume_adjust(ui, id), count);
    if (!activated) return current;
    if (!by_pointer) return ui_wrap_index(current + 1, count);
    const float seg_w = row->w / (float)count;
    // With a row at 100, 300 wide and 3 segments, a pointer at 250 gives 1.5 and picks segment 1.
    // The right edge itself, 400, gives 3, which the clamp turns into 2.
    return ui_clamp_index((int32_t)std::floor((ui->mouse_x - row->x) / seg_w), count);
}

void ui_draw_segments(NimbraUi* ui, uint32_t id, const NimbraUiRect* row, const NimbraRect* clip,
                      const char* const* labels, int32_t count, int32_t current, float bar_h)
{
    const NimbraUiTheme& t = ui->theme;
    const bool focused = ui_is_focused(ui, id) != 0;
    if (focused) ui_draw_row_focus_bg(ui, row, clip);
    const float text_px = t.text_px * ui->scale;
    const float seg_w = row->w / (float)count;
    for (int32_t i = 0; i < count; ++i) {
        // Each start is rounded from its own product instead of adding up rounded widths, so the
        // error does not grow along the row.
        const NimbraUiRect seg = {ui_nearest(row->x + (float)i * seg_w), row->y, ui_nearest(seg_w), row->h};
        const float* colour = t.text_dim;
        if (i == current) {
            ui_draw_surface(ui, &seg, t.widget_bg_hot, nullptr, 0, t.widget_border, t.widget_border_px, 1, clip);
            const NimbraUiRect bar = {seg.x, seg.y + seg.h - bar_h, seg.w, bar_h};
            ui_draw_fill(ui, &bar, t.accent, clip);
            colour = t.text;
        } else {
            // One id covers the whole row, so the pointer is tested against the segment as well,
            // to light up that segment alone.
            const bool hovered = ui->hovered == id && ui_mouse_in(ui, &seg, clip);
            ui_draw_surface(ui, &seg, hovered ? t.widget_bg_hot : t.widget_bg, t.widget_bg_low, t.widget_gradient,
                            t.widget_border, t.widget_border_px, 0, clip);
        }
        ui_draw_text(ui, ui_font_regular(ui), seg.x + seg.w * 0.5f, ui_centred_y(seg, text_px), 1, text_px, colour,
                     ui_label_text(labels[i]), ui_label_text_len(labels[i]), clip);
    }
    if (focused) ui_draw_row_focus_ring(ui, row, clip);
}

int NimbraUi_SegmentedSelector(NimbraUi* ui, const char* label, int32_t* index, const char* const* labels,
                               int32_t count)
{
    if (!ui_usable(ui) || !index || !labels || count <= 0) return 0;
    NimbraUiRect row;
    if (!form_row(ui, &row)) return 0;
    const NimbraRect* clip = ui_layout_clip(ui);
    const uint32_t id = ui_make_id(ui, label);
    const int32_t start = ui_clamp_index(*index, count);

    const bool by_pointer = pointer_activation(ui, &row, clip);
    const int32_t activated = ui_widget_behavior(ui, id, &row, 1);
    // Picking comes before drawing so that the new segment is raised in the same frame it is
    // chosen.
    const int32_t current = ui_segment_pick(ui, id, &row, start, count, activated, by_pointer);
    ui_draw_segments(ui, id, &row, clip, labels, count, current, 3.0f * ui->scale);
    if (current == start) return 0;
    *index = current;
    ui_play_sound(ui, NIMBRA_UI_SOUND_CHANGE);
    return 1;
}

void NimbraUi_ControllerAxisMeter(NimbraUi* ui, const char* label, float value, float deadzone)
{
    if (!ui_usable(ui)) return;
    NimbraUiRect row;
    if (!form_row(ui, &row)) return;
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    const NimbraRect* clip = ui_layout_clip(ui);
    // Not-a-number is caught first, because comparisons with it are false and a clamp could not be
    // relied on to remove it.
    value = std::isnan(value) ? 0.0f : ui_clampf(value, -1.0f, 1.0f);
    deadzone = std::isnan(deadzone) ? 0.0f : ui_clampf(deadzone, 0.0f, 1.0f);
    const NimbraUiRect control = ui_form_row_split(ui, label, &row, clip);
    const float m = ui_nearest(std::fmin(0.28f * control.w, 90.0f * s));
    const float b = std::floor(std::fmin(control.h * 0.5f, 14.0f * s) + 0.5f);
    const float track_w = control.w - m - 10.0f * s;
    const float top = control.y + (control.h - b) * 0.5f;
    const NimbraUiRect track = {control.x, top, track_w, b};
    ui_draw_fill(ui, &track, t.slider_track, clip);
    const float middle = control.x + track_w * 0.5f;
    float band_colour[4];
    // Mixes a quarter of the accent into the track colour directly and keeps the track's alpha, so
    // the band is as opaque as the track.
    for (int i = 0; i < 3; ++i) band_colour[i] = 0.25f * t.accent[i] + 0.75f * t.slider_track[i];
    band_colour[3] = t.slider_track[3];
    // The band reaches `deadzone` of a half track to either side. On a track 200 wide, 0.2 gives a
    // band of 40, or 20 each way, and at scale 1 a value of 0.2 centres the marker on the band's
    // edge.
    const NimbraUiRect band = {middle - track_w * deadzone * 0.5f, top, track_w * deadzone, b};
    ui_draw_fill(ui, &band, band_colour, clip);
    const float line_w = std::fmax(s, 1.0f);
    const NimbraUiRect centre = {middle - line_w * 0.5f, top, line_w, b};
    ui_draw_fill(ui, &centre, t.separator, clip);
    const NimbraUiRect marker = {ui_nearest(middle + track_w * value * 0.5f - 2.0f * s), top - 3.0f * s,
                                 std::fmax(4.0f * s, 3.0f), b + 6.0f * s};
    ui_draw_fill(ui, &marker, t.accent, clip);
    char text[32];
    std::snprintf(text, sizeof(text), "%+.2f", (double)value);
    const float text_px = t.text_px * s;
    ui_draw_text(ui, ui_font_regular(ui), control.x + control.w, ui_centred_y(control, text_px), 2, text_px, t.accent,
                 text, -1, clip);
}

void NimbraUi_PercentageMeter(NimbraUi* ui, const char* label, float fraction)
{
    if (!ui_usable(ui)) return;
    NimbraUiRect row;
    if (!form_row(ui, &row)) return;
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    const NimbraRect* clip = ui_layout_clip(ui);
    fraction = std::isnan(fraction) ? 0.0f : ui_clampf(fraction, 0.0f, 1.0f);
    const NimbraUiRect control = ui_form_row_split(ui, label, &row, clip);
    const float text_px = t.text_px * s;
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f%%", (double)fraction * 100.0);
    // Space is reserved for the widest text, so the track keeps its length while the number
    // changes.
    const float text_w = ui_text_width(ui, ui_font_regular(ui), text_px, "100.0%", -1);
    const float length = std::fmax(control.w - text_w - 10.0f * s, 0.0f);
    const float b = std::floor(std::fmin(control.h * 0.5f, 14.0f * s) + 0.5f);
    const float top = control.y + (control.h - b) * 0.5f;
    const NimbraUiRect track = {control.x, top, length, b};
    ui_draw_fill(ui, &track, t.slider_track, clip);
    // On a track of 200, a fraction of 0.375 fills 75 and reads "37.5%".
    const NimbraUiRect filled = {control.x, top, fraction * length, b};
    ui_draw_fill(ui, &filled, t.accent, clip);
    ui_draw_text(ui, ui_font_regular(ui), control.x + control.w, ui_centred_y(control, text_px), 2, text_px, t.accent,
                 text, -1, clip);
}

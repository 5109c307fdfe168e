/*
 * Opens and closes windows and draws the plain rows inside them: labels, headers, wrapped help
 * text, separators, spacers and buttons. Beginning a window draws its frame and pushes a layout
 * entry from which later calls take their rows; ending it measures the content and pops the entry.
 * A window without a fixed height is sized from the content height stored under its id when it was
 * last ended, so a size change shows one frame late. Begin and end must be paired, with the
 * window's entry back on top of the layout stack at the end.
 */
#include "ui/nimbra_ui_window.h"

#include <cmath>

#include "platform/nimbra_log.h"
#include "scene/font_atlas.h"
#include "ui/nimbra_text2d.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_layout.h"

namespace {

const char* const kCategory = "nimbra.scene";

// The wrap width of help text: the current column, else the content column.
float content_width(const NimbraUi* ui)
{
    // Without a layout entry the width is 0.
    const NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!top) return 0.0f;
    return top->column_count > 0 ? top->column_w[top->column] : top->width;
}

// Drawing and measuring help text share this style, so both wrap at the same places. The scale
// maps the atlas line height to the wanted pixels: 18 pixels from a line height of 36 gives 0.5. A
// missing font or a zero line height gives 0 instead of a division by zero.
NimbraTextStyle help_style(const NimbraUi* ui, float px)
{
    NimbraTextStyle style = {};
    const NimbraFontAtlas* font = ui_font_regular(ui);
    style.font = font;
    style.scale = font && font->line_height ? px / (float)font->line_height : 0.0f;
    style.tracking = style.scale * ui_font_tracking_atlas(ui, font);
    style.filter = 1;
    return style;
}

void text_row(NimbraUi* ui, const char* text, const NimbraFontAtlas* font, const float colour[4], bool underline)
{
    if (!ui_usable(ui)) return;
    const float s = ui->scale;
    const float px = ui->theme.text_px * s;
    NimbraUiRect row;
    // The row is never lower than the text, even when a theme sets a text size above its row
    // height.
    if (!ui_layout_row(ui, std::fmax(ui->theme.text_px, ui->theme.row_height) * s, &row)) return;
    const NimbraRect* clip = ui_layout_clip(ui);
    ui_draw_text(ui, font, row.x, ui_centred_y(row, px), 0, px, colour, ui_label_text(text), ui_label_text_len(text),
                 clip);
    if (underline) {
        const NimbraUiRect line = {row.x, row.y + row.h - 1.0f, row.w, 1.0f};
        ui_draw_fill(ui, &line, ui->theme.separator, clip);
    }
}

} // namespace

void ui_begin_window_common(NimbraUi* ui, const char* title, const NimbraUiWindowOptions* options, uint32_t id)
{
    const float s = ui->scale;
    const NimbraUiTheme& t = ui->theme;
    const bool has_title = !(options && (options->flags & NIMBRA_UI_WINDOW_NO_TITLE));
    const float pad = t.window_pad * s;
    const float title_h = has_title ? t.title_height * s : 0.0f;
    const float width = options && options->width > 0.0f ? options->width : 720.0f;
    const bool fixed = options && options->height > 0.0f;
    NimbraUiStateSlot* slot = ui_state(ui, id);
    // Without a fixed or remembered height the window opens with just its title and padding. With
    // padding 16, a title of 40 and 136 of remembered content at scale 1, it is 32 + 40 + 136 =
    // 208 high.
    const float remembered = slot ? slot->value0 : 0.0f;

    NimbraUiRect win;
    win.w = ui_nearest(width * s);
    win.h = fixed ? ui_nearest(options->height * s) : ui_nearest(2.0f * pad + title_h + remembered);
    const bool centred = !options || options->centered;
    if (centred) {
        win.x = ui_nearest(((float)ui->width - win.w) * 0.5f);
        win.y = ui_nearest(((float)ui->height - win.h) * 0.5f);
    } else {
        win.x = ui_nearest(options->x * s);
        win.y = ui_nearest(options->y * s);
    }
    ui->window_shown = 1;

    // The frame is drawn without a clip and before the entry is pushed, so it lies beneath the
    // widgets that follow.
    ui_draw_shadow(ui, &win, nullptr);
    ui_draw_surface(ui, &win, t.surface, nullptr, 0, t.surface_border, t.window_border_px, 0, nullptr);
    if (has_title) {
        const NimbraUiRect bar = {win.x, win.y, win.w, title_h};
        ui_draw_surface(ui, &bar, t.title_bar, t.title_bar_low, t.title_gradient, nullptr, 0.0f, 1, nullptr);
        const float px = t.title_px * s;
        ui_draw_text(ui, ui_font_title(ui), bar.x + bar.w * 0.5f, ui_centred_y(bar, px), 1, px, t.title_text,
                     ui_label_text(title), ui_label_text_len(title), nullptr);
    }

    NimbraUiLayoutEntry entry = {};
    entry.kind = NIMBRA_UI_LAYOUT_WINDOW;
    entry.x = win.x + pad;
    entry.width = win.w - 2.0f * pad;
    entry.cursor_y = win.y + title_h + pad;
    entry.content_top = entry.cursor_y;
    entry.bottom = win.y + win.h - pad;
    entry.fixed_height = fixed ? 1 : 0;
    // The owner id leads ui_end_window_common back to the slot that receives the measured height.
    entry.owner = id;
    entry.scroll_slot = -1;
    ui_layout_push(ui, &entry);
    ui->window_depth += 1;
}

int32_t ui_end_window_common(NimbraUi* ui)
{
    NimbraUiLayoutEntry* top = ui_layout_top(ui);
    // Refuses to close anything but a window on top of the stack, so an extra end, or one made
    // while another kind of entry is open, leaves stack and depth as they are.
    if (!top || top->kind != NIMBRA_UI_LAYOUT_WINDOW || ui->window_depth <= 0) {
        Nimbra_LogWarn(kCategory, "unbalanced NimbraUi_EndWindow");
        return 0;
    }
    // Open columns must be closed before the cursor is read for the height.
    ui_layout_end_columns(ui);
    // The cursor stands one item spacing past the last row, and that is taken off. Three rows of
    // 40 with a spacing of 8 move it by 144 and leave 136; an empty window would go negative and
    // is held at 0.
    const float content = std::fmax(top->cursor_y - top->content_top - ui->theme.item_spacing * ui->scale, 0.0f);
    NimbraUiStateSlot* slot = ui_state(ui, top->owner);
    if (slot) slot->value0 = content;
    // Pops only after the entry's cursor and owner have been used.
    ui_layout_pop(ui);
    ui->window_depth -= 1;
    return 1;
}

int NimbraUi_BeginWindow(NimbraUi* ui, const char* title, const NimbraUiWindowOptions* options)
{
    if (!ui_usable(ui)) return 0;
    // The id is made from the title, and the remembered height belongs to that id.
    ui_begin_window_common(ui, title, options, ui_make_id(ui, title));
    return 1;
}

void NimbraUi_EndWindow(NimbraUi* ui)
{
    if (!ui_usable(ui)) return;
    ui_end_window_common(ui);
}

void NimbraUi_Label(NimbraUi* ui, const char* text)
{
    if (!ui_usable(ui)) return;
    text_row(ui, text, ui_font_regular(ui), ui->theme.text, false);
}

void NimbraUi_Header(NimbraUi* ui, const char* text)
{
    if (!ui_usable(ui)) return;
    text_row(ui, text, ui_font_title(ui), ui->theme.accent, true);
}

// Callers must have checked ui_usable. Text beyond NIMBRA_UI_HELP_LINES lines is not drawn, and
// null counts as empty.
void ui_help_colored(NimbraUi* ui, const char* text, const float colour[4])
{
    const float px = ui->theme.help_px * ui->scale;
    const NimbraTextStyle style = help_style(ui, px);
    NimbraTextLine lines[NIMBRA_UI_HELP_LINES];
    const char* body = text ? text : "";
    // Wrapping comes before the row is claimed because the row's height depends on the line count.
    const int32_t count = NimbraText_Wrap(&style, body, -1, content_width(ui), lines, NIMBRA_UI_HELP_LINES);
    const float line_h = NimbraText_LineHeight(&style);
    NimbraUiRect row;
    if (!ui_layout_row(ui, (float)count * line_h, &row)) return;
    const NimbraRect* clip = ui_layout_clip(ui);
    for (int32_t i = 0; i < count; ++i) {
        // Line starts are offsets into `body`, which is drawn as given, without the ui_label_text
        // step used for labels.
        ui_draw_text(ui, style.font, row.x, row.y + (float)i * line_h, 0, px, colour, body + lines[i].start,
                     lines[i].length, clip);
    }
}

void NimbraUi_Help(NimbraUi* ui, const char* text)
{
    if (!ui_usable(ui)) return;
    ui_help_colored(ui, text, ui->theme.text_dim);
}

void NimbraUi_Error(NimbraUi* ui, const char* text)
{
    if (!ui_usable(ui)) return;
    ui_help_colored(ui, text, ui->theme.accent);
}

// Takes and returns logical units but wraps in pixels. At scale 2 a width of 300 wraps at 600, and
// three lines of 40 pixels give 120 / 2 = 60. A width of 0 or less means the current column, which
// needs an open layout.
float NimbraUi_MeasureHelpHeight(NimbraUi* ui, const char* text, float width)
{
    if (!ui_usable(ui)) return 0.0f;
    const float s = ui->scale;
    float wrap;
    if (width > 0.0f) {
        wrap = width * s;
    } else {
        if (!ui_layout_top(ui)) return 0.0f;
        wrap = content_width(ui);
    }
    const NimbraTextStyle style = help_style(ui, ui->theme.help_px * s);
    NimbraTextLine lines[NIMBRA_UI_HELP_LINES];
    const int32_t count = NimbraText_Wrap(&style, text ? text : "", -1, wrap, lines, NIMBRA_UI_HELP_LINES);
    return (float)count * NimbraText_LineHeight(&style) / s;
}

void NimbraUi_Separator(NimbraUi* ui)
{
    if (!ui_usable(ui)) return;
    const float s = ui->scale;
    NimbraUiRect row;
    if (!ui_layout_row(ui, 9.0f * s, &row)) return;
    // The line is one unit thick but at least one pixel, so it does not fade at small scales.
    const float thick = std::fmax(s, 1.0f);
    const NimbraUiRect line = {row.x, row.y + (row.h - thick) * 0.5f, row.w, thick};
    ui_draw_fill(ui, &line, ui->theme.separator, ui_layout_clip(ui));
}

void NimbraUi_Spacer(NimbraUi* ui, float height)
{
    if (!ui_usable(ui) || height <= 0.0f) return;
    NimbraUiRect row;
    // Claiming the row is the whole effect, so the result is not needed.
    ui_layout_row(ui, height * ui->scale, &row);
}

// Works on a given rectangle and claims no row, so a caller can place buttons itself; it must have
// checked ui_usable. Returns 1 in the frame of activation.
int32_t ui_button_at(NimbraUi* ui, uint32_t id, const char* label, const NimbraUiRect* rect, int32_t enabled,
                     const NimbraRect* clip)
{
    const NimbraUiTheme& t = ui->theme;
    const float s = ui->scale;
    int32_t pressed = 0;
    if (enabled) {
        if (ui_widget_behavior(ui, id, rect, 1)) {
            ui_play_sound(ui, NIMBRA_UI_SOUND_ACTIVATE);
            pressed = 1;
        }
        const bool focused = ui_is_focused(ui, id) != 0;
        // The pressed look needs the pointer still over the button; dragging off it while it is
        // held brings the raised face back.
        if (ui->active == id && ui->hovered == id) {
            ui_draw_surface(ui, rect, t.widget_bg_low, nullptr, 0, t.widget_border, t.widget_border_px, 0, clip);
        } else {
            const float* face = focused || ui->hovered == id ? t.widget_bg_hot : t.widget_bg;
            ui_draw_surface(ui, rect, face, t.widget_bg_low, t.widget_gradient, t.widget_border, t.widget_border_px,
                            1, clip);
        }
        if (focused) ui_draw_focus_outline(ui, rect, clip);
    } else {
        // A disabled button is still recorded, but it reads no input and cannot return 1.
        ui_record_widget(ui, id, rect, 0);
        ui_draw_surface(ui, rect, t.widget_bg_low, nullptr, 0, t.widget_border, t.widget_border_px, 1, clip);
    }
    const float px = t.text_px * s;
    ui_draw_text(ui, ui_font_regular(ui), rect->x + rect->w * 0.5f, ui_centred_y(*rect, px), 1, px,
                 enabled ? t.text : t.text_dim, ui_label_text(label), ui_label_text_len(label), clip);
    return pressed;
}

int NimbraUi_ButtonEnabled(NimbraUi* ui, const char* label, int32_t enabled)
{
    if (!ui_usable(ui)) return 0;
    NimbraUiRect row;
    if (!ui_layout_row(ui, ui->theme.row_height * ui->scale, &row)) return 0;
    return ui_button_at(ui, ui_make_id(ui, label), label, &row, enabled, ui_layout_clip(ui));
}

int NimbraUi_Button(NimbraUi* ui, const char* label) { return NimbraUi_ButtonEnabled(ui, label, 1); }

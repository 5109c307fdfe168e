/*
 * Places widgets from top to bottom using a small stack of layout entries, where the top entry
 * holds the cursor, the clip and any open column block. ui_layout_row hands out the rectangle at
 * the cursor and advances it. A column block changes where rows go until it is ended: each column
 * starts again at the block's top, and the cursor finally continues below the tallest one. Cursor
 * and rectangles are in scaled pixels, while theme values and heights passed to the public calls
 * are multiplied by scale here.
 */
#include "ui/nimbra_ui_layout.h"

#include <cmath>

#include "platform/nimbra_log.h"

namespace {

const char* const kCategory = "nimbra.scene";

} // namespace

void ui_layout_push(NimbraUi* ui, const NimbraUiLayoutEntry* entry)
{
    if (ui->layout_depth >= NIMBRA_UI_LAYOUT_STACK) {
        Nimbra_LogWarn(kCategory, "ui layout stack cap (%d) hit", NIMBRA_UI_LAYOUT_STACK);
        return;
    }
    ui->layout[ui->layout_depth++] = *entry;
}

int32_t ui_layout_pop(NimbraUi* ui)
{
    if (ui->layout_depth > 0) ui->layout_depth -= 1;
    return ui->layout_depth;
}

NimbraUiLayoutEntry* ui_layout_top(NimbraUi* ui)
{
    return ui && ui->layout_depth > 0 ? &ui->layout[ui->layout_depth - 1] : nullptr;
}

const NimbraUiLayoutEntry* ui_layout_top(const NimbraUi* ui)
{
    return ui && ui->layout_depth > 0 ? &ui->layout[ui->layout_depth - 1] : nullptr;
}

const NimbraRect* ui_layout_clip(const NimbraUi* ui)
{
    const NimbraUiLayoutEntry* top = ui_layout_top(ui);
    return top && top->clip.w > 0 ? &top->clip : nullptr;
}

// Rounds outwards to whole pixels, so partly covered ones are kept: x 10.4 with width 5.2 spans 10
// to 16. The result is then cut to the parent, if that has an area, and to coordinates from 0 up.
int32_t ui_clip_rect(const NimbraUiRect* rect, const NimbraRect* parent, NimbraRect* out)
{
    int32_t x0 = (int32_t)std::floor(rect->x), y0 = (int32_t)std::floor(rect->y);
    int32_t x1 = (int32_t)std::ceil(rect->x + rect->w), y1 = (int32_t)std::ceil(rect->y + rect->h);
    if (parent && parent->w > 0 && parent->h > 0) {
        if (parent->x > x0) x0 = parent->x;
        if (parent->y > y0) y0 = parent->y;
        if (parent->x + parent->w < x1) x1 = parent->x + parent->w;
        if (parent->y + parent->h < y1) y1 = parent->y + parent->h;
    }
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    // Nothing is left to show, which the caller learns from the 0. The 1 by 1 rectangle avoids a
    // width of 0, which ui_layout_clip treats as no clip.
    if (x1 <= x0 || y1 <= y0) {
        *out = NimbraRect{0, 0, 1, 1};
        return 0;
    }
    *out = NimbraRect{x0, y0, x1 - x0, y1 - y0};
    return 1;
}

int32_t ui_layout_row(NimbraUi* ui, float height, NimbraUiRect* out)
{
    NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!top) {
        Nimbra_LogWarn(kCategory, "ui widget declared outside a window");
        return 0;
    }
    // height is already scaled, the spacing is not: a height of 30 with spacing 8 at scale 1.5
    // moves the cursor by 42.
    const float next = top->cursor_y + height + ui->theme.item_spacing * ui->scale;
    if (top->column_count > 0) {
        *out = NimbraUiRect{top->column_x[top->column], top->cursor_y, top->column_w[top->column], height};
        if (next > top->columns_bottom) top->columns_bottom = next;
    } else {
        *out = NimbraUiRect{top->x, top->cursor_y, top->width, height};
    }
    top->cursor_y = next;
    return 1;
}

float NimbraUi_AvailableHeight(NimbraUi* ui)
{
    if (!ui_usable(ui)) return 0.0f;
    const NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!top || !top->fixed_height) return 0.0f;
    return std::fmax((top->bottom - top->cursor_y) / ui->scale, 0.0f);
}

// Moves the cursor so that height remains above the bottom, but only downwards. With bottom 700,
// height 50 and scale 2 the target is 600: a cursor at 400 jumps there, one at 650 stays.
void NimbraUi_KeepBelow(NimbraUi* ui, float height)
{
    if (!ui_usable(ui)) return;
    NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!top || !top->fixed_height || top->column_count > 0) return;
    const float at = top->bottom - height * ui->scale;
    if (at > top->cursor_y) top->cursor_y = at;
}

// Without weights the columns are equally wide. Otherwise a negative weight is a fixed width
// before scaling, a positive one is a share of the rest, and 0 counts as a share of 1. At scale 1,
// a width of 420 with gaps of 10 and weights -100, 1, 2 leaves 300 to share, giving 100, 100 and
// 200.
void NimbraUi_BeginColumns(NimbraUi* ui, int32_t count, const NimbraUiColumnWeights* weights)
{
    if (!ui_usable(ui)) return;
    NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!top || count < 1) return;
    if (top->column_count > 0) {
        Nimbra_LogWarn(kCategory, "ui columns do not nest");
        return;
    }
    // The column arrays of an entry have room for no more than this.
    if (count > NIMBRA_UI_MAX_COLUMNS) {
        Nimbra_LogWarn(kCategory, "ui column cap (%d) hit; clamping", NIMBRA_UI_MAX_COLUMNS);
        count = NIMBRA_UI_MAX_COLUMNS;
    }
    const float s = ui->scale;
    const float gap = ui->theme.column_spacing * s;
    if (!weights) {
        const float width = std::fmax(top->width - (float)(count - 1) * gap, 0.0f) / (float)count;
        for (int32_t k = 0; k < count; ++k) {
            top->column_w[k] = ui_nearest(width);
            top->column_x[k] = ui_nearest(top->x + (float)k * (width + gap));
        }
    } else {
        float fixed = 0.0f, shares = 0.0f;
        for (int32_t k = 0; k < count; ++k) {
            const float w = weights->weight[k];
            if (w < 0.0f) {
                fixed += -w * s;
            } else {
                shares += w == 0.0f ? 1.0f : w;
            }
        }
        const float remaining = std::fmax(top->width - fixed - (float)(count - 1) * gap, 0.0f);
        // Advances by the raw widths, so what ui_nearest changes in a stored value does not carry
        // over to the next column.
        float start = top->x;
        for (int32_t k = 0; k < count; ++k) {
            const float w = weights->weight[k];
            float width;
            if (w < 0.0f) {
                width = -w * s;
            } else if (shares > 0.0f) {
                width = (w == 0.0f ? 1.0f : w) / shares * remaining;
            } else {
                width = 0.0f;
            }
            top->column_x[k] = ui_nearest(start);
            top->column_w[k] = ui_nearest(width);
            start = start + width + gap;
        }
    }
    top->column_count = count;
    top->column = 0;
    top->column_set = (int16_t)ui->column_set_counter;
    ui->column_set_counter = (uint16_t)(ui->column_set_counter + 1);
    // NextColumn returns the cursor to columns_top. Starting columns_bottom here means a block
    // without rows takes up no height.
    top->columns_top = top->cursor_y;
    top->columns_bottom = top->cursor_y;
}

void NimbraUi_NextColumn(NimbraUi* ui)
{
    if (!ui_usable(ui)) return;
    NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!top || top->column_count == 0) return;
    if (top->column >= top->column_count - 1) {
        Nimbra_LogWarn(kCategory, "ui NextColumn past the last column");
        return;
    }
    top->column += 1;
    top->cursor_y = top->columns_top;
}

// A column_count of 0 gives later rows the full width again and allows a new block to begin.
void ui_layout_end_columns(NimbraUi* ui)
{
    NimbraUiLayoutEntry* top = ui_layout_top(ui);
    if (!top || top->column_count == 0) return;
    top->column_count = 0;
    top->cursor_y = top->columns_bottom;
}

void NimbraUi_EndColumns(NimbraUi* ui)
{
    if (!ui_usable(ui)) return;
    ui_layout_end_columns(ui);
}

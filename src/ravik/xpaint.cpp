/*
 * Draws shapes into draw_buff_gbl in two stages: a primitive clips its parts into operations in
 * draw_list, then paint_list runs them in order, so later parts overwrite earlier ones. A public
 * drawing call goes through report, raster_clip, begin_list, the add helpers and finish, in that
 * order. The list and its word count s_words are shared by the primitives, so one must finish
 * before the next begins. Clipping happens while operations are queued; paint_list writes without
 * checking bounds again.
 */
#include "ravik/xpaint.h"

#include "ravik/ravik_host.h"
#include "ravik/xcanvas.h"

#include <algorithm>
#include <cstring>

namespace {

// After the opcode, fill and XOR carry x, y, width, height and colour, while the runs carry x, y,
// length and colour. paint_list steps by these sizes, 6 and 5 words, so a change of layout must be
// made on both sides.
enum : int16_t { OP_END = 0, OP_FILL = 1, OP_HRUN = 2, OP_VRUN = 3, OP_XOR = 4 };
enum { DRAW_LIST_WORDS = 64 };

// The drawing list: already clipped operations, rebuilt by every primitive.
int16_t draw_list[DRAW_LIST_WORDS];
int s_words = 0;
uint8_t s_emit_suppressed = 0;
uint8_t s_thickness_duplicate = 0;

// The visible area: the raster clip, never past the drawing buffer.
struct Clip {
    int32_t left, top, right, bottom;
};

// Right and bottom are exclusive. When the clip lies outside the buffer, right can end up below
// left; the add helpers then find no positive length and queue nothing.
Clip raster_clip(void)
{
    Clip c{clip_left_gbl, clip_top_gbl, clip_right_gbl, clip_bottom_gbl};
    c.left = std::max<int32_t>(c.left, 0);
    c.top = std::max<int32_t>(c.top, 0);
    c.right = std::min<int32_t>(c.right, draw_w_gbl);
    c.bottom = std::min<int32_t>(c.bottom, draw_h_gbl);
    if (!draw_buff_gbl)
        c.right = c.left; // nothing is visible without pixels
    return c;
}

void begin_list(void) { s_words = 0; }

void put(std::initializer_list<int32_t> words)
{
    // The comparison keeps one word free for OP_END. The filled double bevel is the largest shape:
    // eight runs of 5 words and a fill of 6 make 46, and OP_END makes 47.
    if (s_words + int(words.size()) >= DRAW_LIST_WORDS)
        return; // the largest primitive needs 47 words; this never happens
    for (int32_t w : words)
        draw_list[s_words++] = int16_t(w);
}

void add_hrun(const Clip& c, int32_t x, int32_t y, int32_t length, int16_t colour)
{
    if (y < c.top || y >= c.bottom)
        return;
    // With a clip from 0 to 100, a run at x = -5 of length 20 becomes x = 0, length 15. A length
    // of 0 or less leaves x1 at or below x0 and is dropped.
    int32_t x0 = std::max(x, c.left), x1 = std::min(x + length, c.right);
    if (x1 > x0)
        put({OP_HRUN, x0, y, x1 - x0, colour});
}

void add_vrun(const Clip& c, int32_t x, int32_t y, int32_t length, int16_t colour)
{
    if (x < c.left || x >= c.right)
        return;
    int32_t y0 = std::max(y, c.top), y1 = std::min(y + length, c.bottom);
    if (y1 > y0)
        put({OP_VRUN, x, y0, y1 - y0, colour});
}

// dl_rect: a clipped fill (or XOR) of the rectangle left, top, right, bottom.
void dl_rect(const Clip& c, int16_t op, int32_t left, int32_t top, int32_t right, int32_t bottom, int16_t colour)
{
    int32_t l = std::max(left, c.left), t = std::max(top, c.top);
    int32_t r = std::min(right, c.right), b = std::min(bottom, c.bottom);
    if (r > l && b > t)
        put({op, l, t, r - l, b - t, colour});
}

// Executes the list on the drawing buffer; true when it held at least one operation.
bool paint_list(void)
{
    if (s_words == 0)
        return false;
    draw_list[s_words] = OP_END;
    uint8_t* buff = draw_buff_gbl;
    int32_t pitch = draw_w_gbl;
    for (int i = 0; draw_list[i] != OP_END;) {
        int16_t op = draw_list[i];
        const int16_t* w = &draw_list[i + 1];
        switch (op) {
        case OP_FILL:
        case OP_XOR: {
            uint8_t colour = uint8_t(w[4]);
            for (int32_t y = w[1]; y < w[1] + w[3]; y++) {
                // One byte per pixel, with rows draw_w_gbl bytes apart; the offset is computed in
                // 64 bits so that the product cannot overflow.
                uint8_t* p = buff + int64_t(y) * pitch + w[0];
                if (op == OP_FILL)
                    memset(p, colour, size_t(w[2]));
                else
                    for (int32_t x = 0; x < w[2]; x++)
                        p[x] ^= colour;
            }
            i += 6;
            break;
        }
        case OP_HRUN:
            memset(buff + int64_t(w[1]) * pitch + w[0], uint8_t(w[3]), size_t(w[2]));
            i += 5;
            break;
        case OP_VRUN:
            for (int32_t y = w[1]; y < w[1] + w[2]; y++)
                buff[int64_t(y) * pitch + w[0]] = uint8_t(w[3]);
            i += 5;
            break;
        default:
            i += 1;
            break;
        }
    }
    return true;
}

// The record carries the unclipped shape next to the raster clip, and the result of the drawing
// plays no part in it. Colours keep just their low byte.
void report(int32_t kind, uint8_t pressed, std::initializer_list<int16_t> colours, int32_t x, int32_t y,
            int32_t width, int32_t height)
{
    if (s_emit_suppressed || s_thickness_duplicate || !xcanvas_Render_Emit_Allowed())
        return;
    RavikRenderPaint rec;
    // Zeroed because most shapes fill fewer colour slots than the double bevel's five.
    memset(&rec, 0, sizeof rec);
    rec.kind = kind;
    rec.pressed = pressed;
    int n = 0;
    for (int16_t c : colours)
        rec.colours[n++] = uint8_t(c);
    rec.emit_target = xcanvas_Render_Emit_Target();
    rec.x = int16_t(x);
    rec.y = int16_t(y);
    rec.width = int16_t(width);
    rec.height = int16_t(height);
    RavikRect clip;
    xcanvas_Get_Raster_Clip(&clip);
    rec.clip_left = clip.left;
    rec.clip_top = clip.top;
    rec.clip_right = clip.right;
    rec.clip_bottom = clip.bottom;
    ravik_render_paint(&rec);
}

void report_rect(int32_t kind, const RavikRect* r, std::initializer_list<int16_t> colours, uint8_t pressed = 0)
{
    report(kind, pressed, colours, r->left, r->top, int32_t(r->right) - r->left, int32_t(r->bottom) - r->top);
}

// The outline of a rectangle: sides first, then bottom, then top, so that the corners
// belong to the top and bottom edges.
void add_outline(const Clip& c, int32_t left, int32_t top, int32_t right, int32_t bottom, int16_t side,
                 int16_t top_colour, int16_t bottom_colour)
{
    int32_t w = right - left, h = bottom - top;
    // At height 3 the sides are one pixel tall, between the two corner rows; below that the
    // horizontal edges cover the whole shape. At width 1, left and right - 1 are the same column,
    // so one side is enough.
    if (h >= 3) {
        add_vrun(c, left, top + 1, h - 2, side);
        if (w > 1)
            add_vrun(c, right - 1, top + 1, h - 2, side);
    }
    // At height 1 the bottom row is the top row, and the top edge alone is queued.
    if (h >= 2)
        add_hrun(c, left, bottom - 1, w, bottom_colour);
    add_hrun(c, left, top, w, top_colour);
}

void add_bevel(const Clip& c, const RavikRect* r, int16_t light, int16_t dark, int16_t pressed)
{
    // The sides stay dark in both states; pressed swaps the other two edges, from light above and
    // dark below to dark above and light below.
    add_outline(c, r->left, r->top, r->right, r->bottom, dark, pressed ? dark : light, pressed ? light : dark);
}

// build_clipped_dbevel: the outer ring, then the inner ring one pixel inside.
void build_clipped_dbevel(const Clip& c, const RavikRect* r, int16_t outer_light, int16_t inner_light,
                          int16_t outer_dark, int16_t inner_dark, int16_t pressed)
{
    add_bevel(c, r, outer_light, outer_dark, pressed);
    int32_t left = r->left, top = r->top, right = r->right, bottom = r->bottom;
    int32_t w = right - left, h = bottom - top;
    // Up to two pixels wide, the outer ring already covers the width.
    if (w <= 2)
        return;
    // The inner sides leave out two rows at either end, one for each ring's horizontal edge:
    // height 10 gives 6 rows. At width 3, left + 1 equals right - 2, so a second column would
    // repeat the first.
    if (h > 4) {
        add_vrun(c, left + 1, top + 2, h - 4, inner_dark);
        if (w != 3)
            add_vrun(c, right - 2, top + 2, h - 4, inner_dark);
    }
    // At height 3, bottom - 2 is the same row as top + 1, which the last call paints anyway.
    if (h >= 4)
        add_hrun(c, left + 1, bottom - 2, w - 2, pressed ? inner_light : inner_dark);
    add_hrun(c, left + 1, top + 1, w - 2, pressed ? inner_dark : inner_light);
}

void add_inset_fill(const Clip& c, const RavikRect* r, int32_t inset, int16_t fill)
{
    // The inset is the number of rings to keep clear. A 20 by 10 rectangle with inset 2 gets a 16
    // by 6 fill; one too small for its rings gets none.
    int32_t l = r->left + inset, t = r->top + inset, rt = r->right - inset, b = r->bottom - inset;
    if (rt > l && b > t)
        dl_rect(c, OP_FILL, l, t, rt, b, fill);
}

int finish(void) { return paint_list() ? 1 : 0; }

} // namespace

int xpaint_Plot_Clipped_Pixel(int16_t x, int16_t y, int16_t colour)
{
    report(RAVIK_PAINT_PIXEL, 0, {colour}, x, y, 0, 0);
    Clip c = raster_clip();
    begin_list();
    // A pixel is a run of length 1, which reuses the horizontal clipping; its report has width and
    // height 0.
    add_hrun(c, x, y, 1, colour);
    return finish();
}

int xpaint_Horiz_Clipped_Line(int16_t x, int16_t y, int16_t length, int16_t colour)
{
    // A length of 0 or less draws nothing but is still reported.
    report(RAVIK_PAINT_HLINE, 0, {colour}, x, y, length, 0);
    Clip c = raster_clip();
    begin_list();
    add_hrun(c, x, y, length, colour);
    return finish();
}

int xpaint_Vert_Clipped_Line(int16_t x, int16_t y, int16_t length, int16_t colour)
{
    report(RAVIK_PAINT_VLINE, 0, {colour}, x, y, 0, length);
    Clip c = raster_clip();
    begin_list();
    add_vrun(c, x, y, length, colour);
    return finish();
}

int xpaint_Paint_Clipped_Rect(const RavikRect* rect, int16_t colour)
{
    if (!rect)
        return 0;
    report_rect(RAVIK_PAINT_FILL_RECT, rect, {colour});
    Clip c = raster_clip();
    begin_list();
    dl_rect(c, OP_FILL, rect->left, rect->top, rect->right, rect->bottom, colour);
    return finish();
}

int xpaint_Frame_Clipped_Rect(const RavikRect* rect, int16_t colour)
{
    if (!rect || xrect_Empty_Rect(rect))
        return 0;
    report_rect(RAVIK_PAINT_FRAME_RECT, rect, {colour});
    Clip c = raster_clip();
    begin_list();
    add_outline(c, rect->left, rect->top, rect->right, rect->bottom, colour, colour, colour);
    return finish();
}

int xpaint_Paint_Clipped_Bevel(const RavikRect* rect, int16_t light, int16_t dark, int16_t fill, int16_t pressed)
{
    if (!rect)
        return 0;
    // Colours are reported dark first, then light and fill, which differs from the parameter
    // order. The receiver sees them by position.
    report_rect(RAVIK_PAINT_BEVEL, rect, {dark, light, fill}, pressed ? 1 : 0);
    Clip c = raster_clip();
    begin_list();
    add_bevel(c, rect, light, dark, pressed);
    add_inset_fill(c, rect, 1, fill);
    return finish();
}

int xpaint_Frame_Clipped_Bevel(const RavikRect* rect, int16_t light, int16_t dark, int16_t fill, int16_t pressed)
{
    if (!rect)
        return 0;
    // The fill colour goes into the report although the inside is not painted.
    report_rect(RAVIK_PAINT_FRAME_BEVEL, rect, {dark, light, fill}, pressed ? 1 : 0);
    Clip c = raster_clip();
    begin_list();
    add_bevel(c, rect, light, dark, pressed);
    return finish();
}

int xpaint_Paint_Clipped_DBevel(const RavikRect* rect, int16_t outer_light, int16_t inner_light, int16_t outer_dark,
                                int16_t inner_dark, int16_t fill, int16_t pressed)
{
    if (!rect)
        return 0;
    report_rect(RAVIK_PAINT_DBEVEL, rect, {outer_dark, inner_dark, outer_light, inner_light, fill}, pressed ? 1 : 0);
    Clip c = raster_clip();
    begin_list();
    build_clipped_dbevel(c, rect, outer_light, inner_light, outer_dark, inner_dark, pressed);
    // The fill starts two pixels in, inside both rings, so it cannot overwrite them.
    add_inset_fill(c, rect, 2, fill);
    return finish();
}

int xpaint_Frame_Clipped_DBevel(const RavikRect* rect, int16_t outer_light, int16_t inner_light, int16_t outer_dark,
                                int16_t inner_dark, int16_t fill, int16_t pressed)
{
    if (!rect)
        return 0;
    report_rect(RAVIK_PAINT_FRAME_DBEVEL, rect, {outer_dark, inner_dark, outer_light, inner_light, fill},
                pressed ? 1 : 0);
    Clip c = raster_clip();
    begin_list();
    build_clipped_dbevel(c, rect, outer_light, inner_light, outer_dark, inner_dark, pressed);
    return finish();
}

// Drawing the same rectangle twice with the same colour and clip restores the pixels, as XOR
// undoes itself.
int xpaint_XOR_Clipped_Rect(const RavikRect* rect, int16_t colour)
{
    if (!rect)
        return 0;
    report_rect(RAVIK_PAINT_XOR_RECT, rect, {colour});
    Clip c = raster_clip();
    begin_list();
    dl_rect(c, OP_XOR, rect->left, rect->top, rect->right, rect->bottom, colour);
    return finish();
}

// Neither flag counts nesting: one call with false undoes any number of calls with true.
void xpaint_Set_Emit_Suppressed(bool flag) { s_emit_suppressed = flag ? 1 : 0; }
void xpaint_Set_Thickness_Duplicate(bool flag) { s_thickness_duplicate = flag ? 1 : 0; }

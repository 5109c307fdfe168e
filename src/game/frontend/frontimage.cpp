// Clipped canvas saves, quadrilateral image mapping and shade tables.
#include "game/frontend/frontimage.h"

#include "game/frontend/shellext.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "services/vek_snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The one shade table. shade_Get_Shaded_Palette hands out its address, not a copy, so a rebuild
// shows through pointers already held.
uint8_t s_shade[256];
// While false, the next shade_Get_Shaded_Palette call fills s_shade with the identity, overwriting
// what is there.
bool s_shade_built;

// The area clipped to the canvas clip; the buffer part moves with its left and top.
bool clip_area(RavikRect* part, int16_t* x, int16_t* y, int32_t* w, int32_t* h)
{
    // Cutting the left or top has to move the buffer part too, or the picture would shift. With x
    // -10, w 50 and a clip left of 0, x becomes 0, w 40 and part->left grows by 10. Cutting the
    // right or bottom only shortens the size.
    RavikRect c;
    xcanvas_Get_Drawing_Canvas_Clip(&c);
    if (*x < c.left) {
        int32_t d = c.left - *x;
        part->left = int16_t(part->left + d);
        *w -= d;
        *x = c.left;
    }
    if (*x + *w > c.right)
        *w = c.right - *x;
    if (*y < c.top) {
        int32_t d = c.top - *y;
        part->top = int16_t(part->top + d);
        *h -= d;
        *y = c.top;
    }
    if (*y + *h > c.bottom)
        *h = c.bottom - *y;
    // A rectangle wholly outside the clip ends with a zero or negative size, which callers must
    // not copy.
    return *w > 0 && *h > 0;
}

// Locks the buffer as a width x height bitmap when the part lies inside it.
uint8_t* lock_buffer(RavikHandle handle, const RavikRect& part, int32_t w, int32_t h, int16_t width, int16_t height,
                     RavikBitmap* bm)
{
    // Every check that can fail without the pixels comes before the lock, so a null result leaves
    // no lock behind. After a non-null result the caller must unlock the handle.
    if (handle <= 0 || width <= 0 || height <= 0)
        return nullptr;
    // The buffer holds one byte per pixel, rows packed at exactly width bytes.
    if (xmemhdl_Get_Handle_Size(handle) < uint32_t(width) * uint32_t(height))
        return nullptr;
    if (part.left < 0 || part.top < 0 || part.left + w > width || part.top + h > height)
        return nullptr;
    auto* pixels = static_cast<uint8_t*>(xmemhdl_Lock_Handle(handle));
    if (!pixels)
        return nullptr;
    xbm_Init_Bitmap(bm);
    bm->pixels = pixels;
    bm->width = width;
    bm->height = height;
    xbm_Max_Bitmap_Clipping(bm);
    return pixels;
}

// Shared body of the save and the restore. width and height are both the size of the canvas area
// and the row layout of the buffer; of rect only left and top count, as the place in the buffer
// where the area starts.
bool clipped_copy(RavikHandle handle, const RavikRect* rect, int16_t x, int16_t y, int16_t width, int16_t height,
                  bool to_buffer)
{
    if (!rect)
        return false;
    RavikRect part = *rect;
    int32_t w = width, h = height;
    if (!clip_area(&part, &x, &y, &w, &h))
        return false;
    RavikBitmap bm;
    if (!lock_buffer(handle, part, w, h, width, height, &bm))
        return false;
    bool ok;
    if (to_buffer) {
        RavikRect area;
        xrect_Set_Rect(&area, x, y, int16_t(x + w), int16_t(y + h));
        ok = xcanvas_Copy_Canvas_Portion_To_Bitmap(&bm, &area, part.left, part.top);
    } else {
        RavikRect src;
        xrect_Set_Rect(&src, part.left, part.top, int16_t(part.left + w), int16_t(part.top + h));
        ok = xcanvas_Copy_Bitmap_Portion_To_Canvas(&bm, &src, x, y);
    }
    // Reached whether the copy worked or not, so the lock from lock_buffer is always given back;
    // ok carries the outcome past it.
    xmemhdl_Unlock_Handle(handle);
    return ok;
}

// One side of the quadrilateral: canvas x, source u and v per row.
struct Side {
    // Entry i of all three arrays belongs to canvas row top + i, so the two sides can be paired by
    // index. count includes the closing entry.
    int16_t x[ROTPOLY_MAX_ROWS], u[ROTPOLY_MAX_ROWS], v[ROTPOLY_MAX_ROWS];
    int32_t count;
};

// Walks from the top vertex until the bottom row (step +1 forward, -1 backward). Edges
// that do not go down add no rows; the vertex where the walk reaches the bottom row
// gives the closing entry.
void walk_side(const int16_t* qx, const int16_t* qy, const int16_t* cu, const int16_t* cv, int top, int bottom,
               int step, Side* side)
{
    side->count = 0;
    int vtx = top;
    for (int guard = 0; qy[vtx] != qy[bottom] && guard < 4; ++guard) {
        int next = (vtx + step + 4) % 4;
        int32_t dy = qy[next] - qy[vtx];
        if (dy > 0) {
            // One slot stays reserved for the closing entry written after the loop, so even a side
            // that goes down more than once cannot run past the arrays.
            int32_t room = ROTPOLY_MAX_ROWS - 1 - side->count;
            int16_t n = int16_t(std::min(dy, room));
            if (n > 0) {
                rotpoly_Build_Ratio(side->x + side->count, n, qx[vtx], qx[next]);
                rotpoly_Build_Ratio(side->u + side->count, n, cu[vtx], cu[next]);
                rotpoly_Build_Ratio(side->v + side->count, n, cv[vtx], cv[next]);
                side->count += n;
            }
        }
        vtx = next;
    }
    side->x[side->count] = qx[vtx];
    side->u[side->count] = cu[vtx];
    side->v[side->count] = cv[vtx];
    side->count += 1;
}

// Step and remainder per pixel from a to b over n pixels.
void steps(int32_t a, int32_t b, int32_t n, int32_t* step, int32_t* rem, int32_t* dir)
{
    // The distance counts both ends, so the last pixel never steps past b. From 0 to 9 over 4
    // pixels, d is 10, step 2 and remainder 2; the caller's accumulator adds the extra one, giving
    // 0, 2, 5, 7.
    if (a == b) {
        *step = *rem = *dir = 0;
        return;
    }
    int32_t d = std::abs(b - a) + 1;
    *dir = b > a ? 1 : -1;
    *step = (d / n) * *dir;
    *rem = d % n;
}

} // namespace

// Saves canvas pixels into the buffer. stub_Copy_From_Clipped_Buffer with the same arguments and
// the same canvas clip addresses the same pixels for putting them back. False when nothing is
// visible or the buffer does not fit.
bool stub_Copy_To_Clipped_Buffer(RavikHandle handle, const RavikRect* rect, int16_t x, int16_t y, int16_t width,
                                 int16_t height)
{
    return clipped_copy(handle, rect, x, y, width, height, true);
}

bool stub_Copy_From_Clipped_Buffer(RavikHandle handle, const RavikRect* rect, int16_t x, int16_t y, int16_t width,
                                   int16_t height)
{
    return clipped_copy(handle, rect, x, y, width, height, false);
}

// Fills count values running from a towards b, starting at a and stopping short of b when they
// differ: count 4 from 0 to 8 gives 0, 3, 5, 7. The end value comes from the next edge or from
// walk_side's closing entry, so joined edges do not repeat a row.
int16_t rotpoly_Build_Ratio(int16_t* array, int16_t count, int16_t a, int16_t b)
{
    if (!array || count < 1)
        return count;
    if (a == b) {
        for (int i = 0; i < count; ++i)
            array[i] = a;
        return count;
    }
    // Starting the error at half the distance rounds the steps instead of truncating them.
    int32_t d = std::abs(int32_t(b) - a), e = d / 2, c = a, dir = b > a ? 1 : -1;
    for (int i = 0; i < count; ++i) {
        array[i] = int16_t(c);
        e += d;
        // The whole steps at once: the same as stepping while e >= count.
        int32_t k = e / count;
        c += k * dir;
        e -= k * count;
    }
    return count;
}

// Draws row by row between two sides that must already be ordered left and right; both x ends are
// included, and a row whose right end lies left of its left end is skipped.
void rotpoly_Map_Image(const uint8_t* image, const int16_t* left_x, const int16_t* left_u, const int16_t* left_v,
                       const int16_t* right_x, const int16_t* right_u, const int16_t* right_v, int16_t image_width,
                       int16_t image_height, int16_t count, int16_t top)
{
    RavikBitmap* bm = xcanvas_Get_Current_Canvas_Bitmap();
    if (!image || !bm || image_width <= 0 || image_height <= 0)
        return;
    uint8_t* canvas = xbm_Lock_Bitmap(bm);
    if (!canvas)
        return;
    const int32_t pitch = bm->width, rows = bm->height;
    for (int32_t i = 0; i < count && i < ROTPOLY_MAX_ROWS; ++i) {
        int32_t cy = top + i;
        int32_t xl = left_x[i], xr = right_x[i];
        int32_t n = xr - xl + 1;
        if (n <= 0 || cy < 0 || cy >= rows)
            continue;
        int32_t su, ru, du, sv, rv, dv;
        steps(left_u[i], right_u[i], n, &su, &ru, &du);
        steps(left_v[i], right_v[i], n, &sv, &rv, &dv);
        int32_t u = left_u[i], v = left_v[i], au = 0, av = 0;
        uint8_t* row = canvas + int64_t(cy) * pitch;
        for (int32_t j = 0; j < n; ++j) {
            int32_t cx = xl + j;
            // Tested for each pixel instead of trimming the row first, because u and v must also
            // advance over pixels off the canvas for the visible ones to keep their place in the
            // image.
            if (cx >= 0 && cx < pitch && u >= 0 && u < image_width && v >= 0 && v < image_height) {
                uint8_t p = image[int64_t(v) * image_width + u];
                // Value 0 is transparent and leaves the canvas as it was.
                if (p != 0)
                    row[cx] = p;
            }
            u += su;
            au += ru;
            if (au >= n) {
                au -= n;
                u += du;
            }
            v += sv;
            av += rv;
            if (av >= n) {
                av -= n;
                v += dv;
            }
        }
    }
    xbm_Unlock_Bitmap();
}

int stub_Map_Clipped_Image(const uint8_t* image, const RavikPoly* quad, const RavikRect* source, int16_t image_width,
                           int16_t image_height)
{
    if (!image || !quad || !source)
        return 0;
    const int16_t qx[4] = {quad->x1, quad->x2, quad->x3, quad->x4};
    const int16_t qy[4] = {quad->y1, quad->y2, quad->y3, quad->y4};
    // The four source corners in the order of the quad's vertices: top left, top right, bottom
    // right, bottom left. Right and bottom lie one past the source, hence the -1.
    const int16_t cu[4] = {source->left, int16_t(source->right - 1), int16_t(source->right - 1), source->left};
    const int16_t cv[4] = {source->top, source->top, int16_t(source->bottom - 1), int16_t(source->bottom - 1)};
    int top = 0, bottom = 0;
    for (int k = 1; k < 4; ++k) {
        if (qy[k] < qy[top])
            top = k;
        if (qy[k] > qy[bottom])
            bottom = k;
    }
    int32_t rows = int32_t(qy[bottom]) - qy[top] + 1;
    // A quad with no height or with more rows than a Side can hold is not drawn at all.
    if (qy[top] == qy[bottom] || rows > ROTPOLY_MAX_ROWS)
        return 0;
    static Side forward, backward;
    // Both walks start at the top vertex and go round in opposite directions. For vertex rows 0,
    // 0, 9, 9 the forward walk crosses the flat top without adding rows, and each side ends up
    // with 9 rows plus the closing entry, matching rows = 10.
    walk_side(qx, qy, cu, cv, top, bottom, 1, &forward);
    walk_side(qx, qy, cu, cv, top, bottom, -1, &backward);
    int32_t n = std::min({rows, forward.count, backward.count});
    const Side* left = &forward;
    const Side* right = &backward;
    // Which walk is the left one depends on the quad's winding. The sides may share their first
    // point, so the first row where they differ decides.
    for (int32_t i = 0; i < n; ++i) {
        if (forward.x[i] != backward.x[i]) {
            if (backward.x[i] < forward.x[i])
                std::swap(left, right);
            break;
        }
    }
    rotpoly_Map_Image(image, left->x, left->u, left->v, right->x, right->u, right->v, image_width, image_height,
                      int16_t(n), qy[top]);
    // Counts the rows handed to the mapper, including those that fall off the canvas.
    return n;
}

// ---- Shade tables ----

void shade_Reset(void)
{
    for (int i = 0; i < 256; ++i)
        s_shade[i] = uint8_t(i);
    s_shade_built = false;
}

const uint8_t* shade_Get_Shaded_Palette(void)
{
    if (!s_shade_built) {
        for (int i = 0; i < 256; ++i)
            s_shade[i] = uint8_t(i);
        s_shade_built = true;
    }
    return s_shade;
}

// Marks the indices that may serve as shade results. Each active cycle in any listed cycling
// palette rules out its whole range, both ends included, since those colours change while the
// table stays fixed.
void shade_Find_Shade_Cycles(uint8_t usable[256])
{
    memset(usable, 1, 256);
    for (const RavikPalette* p = first_palette_gbl; p; p = p->next) {
        if (!p->cycling)
            continue;
        for (int c = 0; c < p->cycle_count && c < XPAL_MAX_CYCLES; ++c) {
            const RavikPaletteCycle& cy = p->cycles[c];
            if (!cy.active)
                continue;
            // low may be greater than high, so the range is ordered here.
            for (int i = std::min(cy.low, cy.high); i <= std::max(cy.low, cy.high); ++i)
                usable[i] = 0;
        }
    }
}

// Maps each palette entry to the nearest existing colour after moving it amount/256 of the way to
// the target colour. Channels run from 0 to 63. Without a palette or its colours the table stays
// the identity, and the result is still 1.
int16_t shade_Set_Shaded_Palette(const RavikPalette* palette, int16_t amount, int16_t red, int16_t green,
                                 int16_t blue)
{
    // Called for its side effect: it sets s_shade_built, without which the next getter call would
    // replace the new table with the identity.
    shade_Get_Shaded_Palette();
    for (int i = 0; i < 256; ++i)
        s_shade[i] = uint8_t(i);
    if (!palette || palette->rgb <= 0)
        return 1;
    const auto* rgb = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(palette->rgb));
    if (!rgb)
        return 1;
    int first = std::max<int>(palette->first, 0), last = std::min<int>(palette->last, 255);
    // Stops at the last entry the colour data really holds: with first 0 and 600 bytes, last
    // becomes 199.
    if (uint32_t(last - palette->first + 1) * 3 > xmemhdl_Get_Handle_Size(palette->rgb))
        last = palette->first + int(xmemhdl_Get_Handle_Size(palette->rgb) / 3) - 1;
    uint8_t usable[256];
    shade_Find_Shade_Cycles(usable);
    int32_t move[256], square[256];
    int32_t a = std::clamp<int32_t>(amount, 0, 256);
    for (int k = 0; k < 256; ++k) {
        // With amount 160 a distance of 40 gives 25, so a channel of 40 moves to 15 for target 0.
        move[k] = k * a / 256;
        square[k] = k * k;
    }
    const int32_t target[3] = {red, green, blue};
    auto colour = [&](int i, int ch) { return int32_t(rgb[(i - palette->first) * 3 + ch] & 63); };
    for (int i = first; i <= last; ++i) {
        int32_t moved[3];
        for (int ch = 0; ch < 3; ++ch) {
            int32_t c = colour(i, ch), t = target[ch];
            moved[ch] = c > t ? c - move[std::min(c - t, 255)] : c + move[std::min(t - c, 255)];
        }
        // Only colours closer than this squared distance qualify; if there is none, the entry
        // keeps its own index.
        int32_t best = 4095;
        int found = i;
        for (int j = first; j <= last; ++j) {
            if (!usable[j])
                continue;
            int32_t dist = 0;
            for (int ch = 0; ch < 3; ++ch)
                dist += square[std::min(std::abs(moved[ch] - colour(j, ch)), 255)];
            // The strict comparison lets the lowest index win among equally near colours.
            if (dist < best) {
                best = dist;
                found = j;
            }
        }
        s_shade[i] = uint8_t(found);
    }
    xmemhdl_Unlock_Handle(palette->rgb);
    return 1;
}

// Until a table has been built, the getter returns the identity and shade_Draw_Talk_Shade_Rect
// leaves the inside of its frame unchanged.
void shade_Build_Shaded_Palette(void)
{
    shade_Set_Shaded_Palette(dst_pal_gbl, 160, shellext_Check_Cur_Scene(160) ? 63 : 0, 0, 0);
}

// Replaces pixels in place through the table, so shading the same area twice applies the table
// twice. The area is cut to the canvas clip and to the bitmap before any pixel is touched.
void shade_Shadow_Line_List(const uint8_t table[256], int16_t x, int16_t y, int16_t width, int16_t rows)
{
    if (!table || width < 1 || rows < 1)
        return;
    RavikBitmap* bm = xcanvas_Get_Current_Canvas_Bitmap();
    if (!bm)
        return;
    RavikRect area, clip;
    xrect_Set_Rect(&area, x, y, int16_t(x + width), int16_t(y + rows));
    xcanvas_Get_Drawing_Canvas_Clip(&clip);
    RavikRect whole;
    xrect_Set_Rect(&whole, 0, 0, bm->width, bm->height);
    if (!xrect_Clip_Rect(&area, &clip) || !xrect_Clip_Rect(&area, &whole))
        return;
    uint8_t* canvas = xbm_Lock_Bitmap(bm);
    if (!canvas)
        return;
    for (int32_t r = area.top; r < area.bottom; ++r) {
        uint8_t* p = canvas + int64_t(r) * bm->width;
        for (int32_t c = area.left; c < area.right; ++c)
            p[c] = table[p[c]];
    }
    xbm_Unlock_Bitmap();
}

void shade_Draw_Talk_Shade_Rect(const RavikRect* rect)
{
    if (!rect)
        return;
    xpaint_Frame_Clipped_Rect(rect, 16);
    int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    // The frame takes one pixel on each side, so anything smaller than 3 has no inside to shade.
    if (w < 3 || h < 3)
        return;
    const int16_t ix = int16_t(rect->left + 1), iy = int16_t(rect->top + 1);
    const int16_t iw = int16_t(w - 2), ih = int16_t(h - 2);
    shade_Shadow_Line_List(shade_Get_Shaded_Palette(), ix, iy, iw, ih);
    // The canvas is already shaded here; what follows only records the same area as a paint
    // command.
    if (!xcanvas_Render_Emit_Allowed())
        return;
    VekSnapshotPaintCmd* cmd = VekSnapshotBuilder_AllocPaintCmd();
    if (!cmd)
        return;
    RavikRect clip;
    xcanvas_Get_Drawing_Canvas_Clip(&clip);
    cmd->kind = 10;
    cmd->pressed = 0;
    memset(cmd->colours, 0, sizeof cmd->colours);
    // The scene test and the 160 below repeat those in shade_Build_Shaded_Palette, with 252 being
    // its 63 times 4.
    cmd->colours[0] = shellext_Check_Cur_Scene(160) ? 252 : 0;
    cmd->colours[3] = 160;
    cmd->on_screen = xcanvas_Render_Emit_Target() == 1 ? 1 : 0;
    cmd->x = ix;
    cmd->y = iy;
    cmd->width = iw;
    cmd->height = ih;
    // The position and size above are unclipped, so the clip has to travel with the command.
    cmd->clip_left = clip.left;
    cmd->clip_top = clip.top;
    cmd->clip_right = clip.right;
    cmd->clip_bottom = clip.bottom;
}

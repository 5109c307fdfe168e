/*
 * Turns recorded paint commands into solid rectangles on a canvas. VekScene2dPaint_RecordInSource
 * sets up the canvas and its source space, then VekScene2dPaintCommands_Record computes one
 * transform for the whole batch. For a command with a visible clip it sets the scissor and calls
 * replay, which splits the shape into one or more calls to fill. Commands run in array order, so
 * later ones cover earlier ones. Colours are premultiplied throughout, matching the blend mode
 * that fill uses.
 */
#include "remaster/scene2d/vek_scene2d_paint.h"

#include "services/vek_snapshot.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_viewport.h"
#include "scene/draw_list2d.h"

namespace {

// Wraps the four floats so that the helpers can return a colour by value.
struct Colour {
    float rgba[4];
};

Colour palette_colour(const uint32_t* palette, uint8_t index)
{
    // The index is a byte, so it stays inside a 256-entry palette. The entry's top byte is ignored
    // and alpha is 1, which makes the colour valid as premultiplied without a further step.
    const uint32_t e = palette[index];
    return Colour{{(float)((e >> 16) & 0xFFu) / 255.0f, (float)((e >> 8) & 0xFFu) / 255.0f,
                   (float)(e & 0xFFu) / 255.0f, 1.0f}};
}

// The shade's colour is given directly with a coverage byte out of 256, premultiplied.
Colour shade_colour(const uint8_t colours[5])
{
    // Coverage 128 gives 0.5, so a pure red shade becomes (0.5, 0, 0, 0.5). The largest byte, 255,
    // gives about 0.996, so a shade lets a trace of the picture through even at full strength.
    const float c = (float)colours[3] / 256.0f;
    return Colour{{(float)colours[0] / 255.0f * c, (float)colours[1] / 255.0f * c, (float)colours[2] / 255.0f * c, c}};
}

// One rectangle by its four source edges: each edge mapped on its own.
void fill(VekScene2dCanvas* canvas, const VekScene2dViewportXform& xf, int32_t left, int32_t top, int32_t right,
          int32_t bottom, const Colour& colour)
{
    int32_t l, t, r, b;
    if (!VekScene2dViewport_MapEdge(xf.content_x, xf.content_width, xf.source_width, left, &l) ||
        !VekScene2dViewport_MapEdge(xf.content_y, xf.content_height, xf.source_height, top, &t) ||
        !VekScene2dViewport_MapEdge(xf.content_x, xf.content_width, xf.source_width, right, &r) ||
        !VekScene2dViewport_MapEdge(xf.content_y, xf.content_height, xf.source_height, bottom, &b))
        return;
    // Subtracted in 64 bits so that edges far apart cannot overflow.
    const int64_t w = (int64_t)r - l, h = (int64_t)b - t;
    // Also catches insets that turn a small shape inside out: a filled double bevel 3 units wide
    // asks for an interior from x + 2 to x + 1, which is dropped here.
    if (w <= 0 || h <= 0) return;
    VekScene2dCanvas_AddFill(canvas, (float)l, (float)t, (float)w, (float)h, colour.rgba,
                             NIMBRA_DRAW_BLEND_PREMULTIPLIED);
}

// The dark edges are drawn after the light ones and therefore own the two shared corners,
// top-right and bottom-left. In a 10x10 bevel at (0, 0), unit (9, 0) is first light, then dark.
// Reordering these calls would change the corners.
void bevel(VekScene2dCanvas* canvas, const VekScene2dViewportXform& xf, int32_t x, int32_t y, int32_t w, int32_t h,
           const Colour& light, const Colour& dark)
{
    fill(canvas, xf, x, y, x + w, y + 1, light);
    fill(canvas, xf, x, y, x + 1, y + h, light);
    fill(canvas, xf, x, y + h - 1, x + w, y + h, dark);
    fill(canvas, xf, x + w - 1, y, x + w, y + h, dark);
}

void double_bevel(VekScene2dCanvas* canvas, const VekScene2dViewportXform& xf, const VekSnapshotPaintCmd& c,
                  const uint32_t* palette)
{
    const int32_t x = c.x, y = c.y, w = c.width, h = c.height;
    // Pressing swaps light and dark within each ring, not between rings: the outer ring uses
    // colours 2 and 0, the inner ring 3 and 1.
    const bool swap = c.pressed != 0;
    const Colour outer_light = palette_colour(palette, swap ? c.colours[0] : c.colours[2]);
    const Colour outer_dark = palette_colour(palette, swap ? c.colours[2] : c.colours[0]);
    const Colour inner_light = palette_colour(palette, swap ? c.colours[1] : c.colours[3]);
    const Colour inner_dark = palette_colour(palette, swap ? c.colours[3] : c.colours[1]);
    bevel(canvas, xf, x, y, w, h, outer_light, outer_dark);
    // The inner ring is what bevel would draw at (x + 1, y + 1) with a size of w - 2 by h - 2,
    // with the same dark-over-light corners.
    fill(canvas, xf, x + 1, y + 1, x + w - 1, y + 2, inner_light);
    fill(canvas, xf, x + 1, y + 1, x + 2, y + h - 1, inner_light);
    fill(canvas, xf, x + 1, y + h - 2, x + w - 1, y + h - 1, inner_dark);
    fill(canvas, xf, x + w - 2, y + 1, x + w - 1, y + h - 1, inner_dark);
}

void replay(VekScene2dCanvas* canvas, const VekScene2dViewportXform& xf, const VekSnapshotPaintCmd& c,
            const uint32_t* palette)
{
    const int32_t x = c.x, y = c.y, w = c.width, h = c.height;
    // Looked up before the kind is known. For a shade, colours[0] is a red value and not an index,
    // and the result goes unused there.
    const Colour first = palette_colour(palette, c.colours[0]);
    switch (c.kind) {
    case VEK_SCENE2D_PAINT_FILL:
        fill(canvas, xf, x, y, x + w, y + h, first);
        break;
    // The four edges overlap at the corners, which does not show because they share one opaque
    // colour.
    case VEK_SCENE2D_PAINT_FRAME:
        fill(canvas, xf, x, y, x + w, y + 1, first);
        fill(canvas, xf, x, y + h - 1, x + w, y + h, first);
        fill(canvas, xf, x, y, x + 1, y + h, first);
        fill(canvas, xf, x + w - 1, y, x + w, y + h, first);
        break;
    // Uses the width and ignores the command's height; the vertical line does the reverse, and the
    // pixel ignores both.
    case VEK_SCENE2D_PAINT_HLINE:
        fill(canvas, xf, x, y, x + w, y + 1, first);
        break;
    case VEK_SCENE2D_PAINT_VLINE:
        fill(canvas, xf, x, y, x + 1, y + h, first);
        break;
    case VEK_SCENE2D_PAINT_PIXEL:
        fill(canvas, xf, x, y, x + 1, y + 1, first);
        break;
    // The interior is inset by one unit to leave room for the edge, then control falls into the
    // plain bevel, which reads colours 0 and 1.
    case VEK_SCENE2D_PAINT_FILLED_BEVEL:
        fill(canvas, xf, x + 1, y + 1, x + w - 1, y + h - 1, palette_colour(palette, c.colours[2]));
        [[fallthrough]];
    case VEK_SCENE2D_PAINT_BEVEL: {
        const bool swap = c.pressed != 0;
        bevel(canvas, xf, x, y, w, h, palette_colour(palette, swap ? c.colours[0] : c.colours[1]),
              palette_colour(palette, swap ? c.colours[1] : c.colours[0]));
        break;
    }
    // Two rings surround this interior, hence the inset of two. Colours 0 to 3 belong to the
    // rings, so the fill takes the fifth.
    case VEK_SCENE2D_PAINT_FILLED_DOUBLE_BEVEL:
        fill(canvas, xf, x + 2, y + 2, x + w - 2, y + h - 2, palette_colour(palette, c.colours[4]));
        [[fallthrough]];
    case VEK_SCENE2D_PAINT_DOUBLE_BEVEL:
        double_bevel(canvas, xf, c, palette);
        break;
    case VEK_SCENE2D_PAINT_SHADE:
        fill(canvas, xf, x, y, x + w, y + h, shade_colour(c.colours));
        break;
    default:
        // The XOR rectangle and unknown kinds draw nothing.
        break;
    }
}

} // namespace

void VekScene2dPaintCommands_Record(VekScene2dCanvas* canvas, const VekSnapshotPaintCmd* commands, int32_t count,
                                    const uint32_t* palette)
{
    if (!canvas || !commands || !palette) return;
    VekScene2dViewportXform xf;
    if (!VekScene2dViewport_ComputeXformForSourceAspect(canvas->output_width, canvas->output_height,
                                                        canvas->source_width, canvas->source_height,
                                                        canvas->source_aspect, &xf))
        return;
    for (int32_t i = 0; i < count; ++i) {
        const VekSnapshotPaintCmd& c = commands[i];
        // The raster clip bounded what the classic picture changed: an empty one
        // changed nothing.
        if (!(c.clip_left < c.clip_right && c.clip_top < c.clip_bottom)) continue;
        int32_t x0, y0, x1, y1;
        // The failure leaves the loop with break instead of returning, so that the scissor is
        // still cleared at the end.
        if (!VekScene2dViewport_MapEdge(xf.content_x, xf.content_width, xf.source_width, c.clip_left, &x0) ||
            !VekScene2dViewport_MapEdge(xf.content_y, xf.content_height, xf.source_height, c.clip_top, &y0) ||
            !VekScene2dViewport_MapEdge(xf.content_x, xf.content_width, xf.source_width, c.clip_right, &x1) ||
            !VekScene2dViewport_MapEdge(xf.content_y, xf.content_height, xf.source_height, c.clip_bottom, &y1))
            break;
        // A clip narrower than one output pixel shows nothing either.
        if (x1 <= x0 || y1 <= y0) continue;
        const NimbraRect scissor = {x0, y0, x1 - x0, y1 - y0};
        VekScene2dCanvas_SetScissor(canvas, &scissor);
        // The shape is passed with its full extent and the scissor does the cutting. Shrinking the
        // shape to the clip instead would move bevel and frame edges inward.
        replay(canvas, xf, c, palette);
    }
    // Keeps the last command's clip from cutting whatever is drawn next on this canvas.
    VekScene2dCanvas_SetScissor(canvas, nullptr);
}

void VekScene2dPaint_RecordInSource(NimbraDrawList* list, int32_t output_width, int32_t output_height,
                                    int32_t source_width, int32_t source_height, uint8_t pixel_aspect,
                                    const VekSnapshotPaintCmd* commands, int32_t count, const uint32_t* palette)
{
    if (!list || !commands || count <= 0 || !palette || output_width <= 0 || output_height <= 0) return;
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, output_width, output_height);
    // Has to come before the replay, which takes the source size and aspect for its transform from
    // the canvas.
    VekScene2dCanvas_SetSourceAspect(&canvas, source_width, source_height, pixel_aspect);
    VekScene2dPaintCommands_Record(&canvas, commands, count, palette);
}

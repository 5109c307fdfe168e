/*
 * Maps drawing given in canvas units to target pixels and passes it on to a draw list. Begin has
 * to run first because it wipes the canvas; the setters then store settings that later adds read.
 * Each add scales and offsets its geometry, leaving the caller's data unchanged, and converts the
 * canvas scissor to pixels. That conversion yields a real clip, a zero size meaning no scissor, or
 * a width of -1 that makes the add return without drawing.
 */
#include "remaster/scene2d/vek_scene2d_canvas.h"

#include <cmath>
#include <cstring>

#include "scene/draw_list2d.h"

namespace {

// A floored or ceiled coordinate as an integer; values past the int32 range (or not
// numbers) are held at its ends, so that a far-off scissor still clips rather than
// wrapping around.
int32_t to_int(double v)
{
    // Written as a negated comparison so that NaN also lands here and returns INT32_MIN. Casting a
    // double outside the int32 range would be undefined behaviour.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return (int32_t)v;
}

// Only a negative width counts: a width of 0 means no scissor, so testing for 0 as well would drop
// unclipped draws.
bool fully_clipped(const NimbraRect& r) { return r.w < 0; }

} // namespace

void VekScene2dCanvas_Begin(VekScene2dCanvas* canvas, NimbraDrawList* draw_list, int32_t output_width,
                            int32_t output_height)
{
    if (!canvas) return;
    // Clearing sets the offsets to 0 and the scissor to none, but also the scales to 0, so these
    // must be set to 1 below.
    std::memset(canvas, 0, sizeof(*canvas));
    canvas->draw_list = draw_list;
    canvas->output_width = output_width;
    canvas->output_height = output_height;
    canvas->source_width = 320;
    canvas->source_height = 200;
    canvas->source_aspect = 1;
    canvas->scale_x = 1.0f;
    canvas->scale_y = 1.0f;
    canvas->clip_width = output_width;
    canvas->clip_height = output_height;
}

void VekScene2dCanvas_SetSourceAspect(VekScene2dCanvas* canvas, int32_t source_width, int32_t source_height,
                                      uint8_t flag)
{
    if (!canvas || source_width <= 0 || source_height <= 0) return;
    canvas->source_width = source_width;
    canvas->source_height = source_height;
    canvas->source_aspect = flag;
}

void VekScene2dCanvas_SetOutputTransform(VekScene2dCanvas* canvas, float offset_x, float offset_y, float scale_x,
                                         float scale_y, int32_t clip_width, int32_t clip_height)
{
    // The negated tests reject NaN scales too. Positive scales keep a rectangle's left and top
    // edges before its right and bottom ones, which the scissor rounding relies on.
    if (!canvas || !(scale_x > 0.0f) || !(scale_y > 0.0f) || clip_width <= 0 || clip_height <= 0) return;
    canvas->offset_x = offset_x;
    canvas->offset_y = offset_y;
    canvas->scale_x = scale_x;
    canvas->scale_y = scale_y;
    canvas->clip_width = clip_width;
    canvas->clip_height = clip_height;
}

// The rectangle is stored untransformed and converted at each add, so a later change of the output
// transform moves this scissor as well.
void VekScene2dCanvas_SetScissor(VekScene2dCanvas* canvas, const NimbraRect* rect)
{
    if (!canvas) return;
    if (rect)
        canvas->scissor = *rect;
    else
        canvas->scissor = NimbraRect{0, 0, 0, 0};
}

// `out` is cleared before the source is read, so it must not point at `rect` or at the canvas
// scissor. Without a scissor the result stays zero and the clip box is not applied.
void VekScene2dCanvas_TransformScissor(NimbraRect* out, const VekScene2dCanvas* canvas, const NimbraRect* rect)
{
    if (!out) return;
    *out = NimbraRect{0, 0, 0, 0};
    if (!canvas) return;
    const NimbraRect r = rect ? *rect : canvas->scissor;
    if (r.w < 1 || r.h < 1) return;
    const double sx = canvas->scale_x, sy = canvas->scale_y;
    const double ox = canvas->offset_x, oy = canvas->offset_y;
    int32_t x0 = to_int(std::floor((double)r.x * sx + ox));
    int32_t y0 = to_int(std::floor((double)r.y * sy + oy));
    // The sum is formed in double, where two int32 values cannot overflow. Rounding outward keeps
    // partly covered pixels: x 10 and width 5 at scale 1.5 span 15 to 22.5, giving 15 to 23.
    int32_t x1 = to_int(std::ceil(((double)r.x + (double)r.w) * sx + ox));
    int32_t y1 = to_int(std::ceil(((double)r.y + (double)r.h) * sy + oy));
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > canvas->clip_width) x1 = canvas->clip_width;
    if (y1 > canvas->clip_height) y1 = canvas->clip_height;
    if (x0 < x1 && y0 < y1)
        *out = NimbraRect{x0, y0, x1 - x0, y1 - y0};
    else
        *out = NimbraRect{0, 0, -1, 0};
}

void VekScene2dCanvas_AddSprite(VekScene2dCanvas* canvas, const NimbraDrawListSprite* sprite)
{
    if (!canvas || !canvas->draw_list || !sprite) return;
    if (!(sprite->dest[2] > 0.0f) || !(sprite->dest[3] > 0.0f)) return;
    NimbraDrawListSprite s = *sprite;
    s.dest[0] = sprite->dest[0] * canvas->scale_x + canvas->offset_x;
    s.dest[1] = sprite->dest[1] * canvas->scale_y + canvas->offset_y;
    s.dest[2] = sprite->dest[2] * canvas->scale_x;
    s.dest[3] = sprite->dest[3] * canvas->scale_y;
    // Both values are horizontal shifts of the top corners relative to the destination, so both
    // use the x scale and neither takes the offset.
    s.top_offset[0] = sprite->top_offset[0] * canvas->scale_x;
    s.top_offset[1] = sprite->top_offset[1] * canvas->scale_x;
    VekScene2dCanvas_TransformScissor(&s.scissor, canvas, nullptr);
    if (fully_clipped(s.scissor)) return;
    NimbraDrawList_AddSprite(canvas->draw_list, &s);
}

void VekScene2dCanvas_AddQuad4(VekScene2dCanvas* canvas, const NimbraDrawListQuad4* quad)
{
    if (!canvas || !canvas->draw_list || !quad || !quad->texture) return;
    NimbraDrawListQuad4 q = *quad;
    for (int i = 0; i < 4; ++i) {
        q.corners[i][0] = quad->corners[i][0] * canvas->scale_x + canvas->offset_x;
        q.corners[i][1] = quad->corners[i][1] * canvas->scale_y + canvas->offset_y;
    }
    VekScene2dCanvas_TransformScissor(&q.scissor, canvas, nullptr);
    if (fully_clipped(q.scissor)) return;
    NimbraDrawList_AddQuad4(canvas->draw_list, &q);
}

void VekScene2dCanvas_AddFill(VekScene2dCanvas* canvas, float x, float y, float width, float height,
                              const float colour[4], int32_t blend)
{
    if (!canvas || !canvas->draw_list || !colour || !(width > 0.0f) || !(height > 0.0f)) return;
    const float tx = x * canvas->scale_x + canvas->offset_x;
    const float ty = y * canvas->scale_y + canvas->offset_y;
    const float tw = width * canvas->scale_x;
    const float th = height * canvas->scale_y;
    NimbraRect scissor;
    VekScene2dCanvas_TransformScissor(&scissor, canvas, nullptr);
    if (fully_clipped(scissor)) return;
    NimbraDrawList_AddFill(canvas->draw_list, tx, ty, tw, th, colour, blend, &scissor);
}

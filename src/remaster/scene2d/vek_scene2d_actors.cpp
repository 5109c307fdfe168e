/*
 * Places a 2D actor on the output and records it as sprites. Resolving finds the image inside its
 * texture, blends position and scale between ticks, maps the classic rectangle to output pixels,
 * then lets the manifest's expressions or the classic clip settle the final rectangle, and lastly
 * works out tiling and colour. The result is a plain layout record, which the recording step turns
 * into one sprite or a grid of tiles under a scissor. The layout is the only link between the two
 * steps, so it can be inspected or changed before it is recorded.
 */
#include "remaster/scene2d/vek_scene2d_actors.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_expression.h"
#include "remaster/scene2d/vek_scene2d_manifest.h"
#include "remaster/scene2d/vek_scene2d_viewport.h"
#include "scene/draw_list2d.h"

namespace {

// Tiles one actor may add; a manifest asking for more draws only the first rows.
const int32_t kMaxTiles = 4096;

// Scales are in 256ths. Zero or a negative value counts as full size, so an actor without a scale
// does not shrink to nothing.
float scale_of(int16_t s) { return s > 0 ? (float)s : 256.0f; }

int32_t truncate_to_int(float v)
{
    // The negated comparison also catches NaN, which gives INT32_MIN; casting NaN or an
    // out-of-range float to an integer is undefined. The limit in the next test rounds to
    // 2147483648 as a float, so the values that reach the cast all fit.
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (!(v < 2147483647.0f)) return INT32_MAX;
    return (int32_t)v;
}

void anchor_factors(int32_t anchor, float* fx, float* fy)
{
    // Fractions of the spare width and height to put before the image. Row 0 is the centre; rows 1
    // to 8 run left to right and top to bottom around it. An anchor out of range falls back to the
    // centre.
    static const float table[9][2] = {
        {0.5f, 0.5f}, {0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.5f},
        {1.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f},
    };
    const int32_t i = anchor >= 0 && anchor < 9 ? anchor : 0;
    *fx = table[i][0];
    *fy = table[i][1];
}

// The number of tiles from `offset` over `extent` with tiles of `tile`: at least 1.
int32_t tile_count(float offset, float extent, float tile)
{
    if (!(tile > 0.0f)) return 1;
    // The offset counts because the first tile starts that far before the edge: offset 10, extent
    // 100 and tile 32 give 110 / 32 = 3.44, so 4 tiles. The limits are applied before the cast,
    // and NaN ends up as 1.
    const float n = std::ceil((offset + extent) / tile);
    if (!(n >= 1.0f)) return 1;
    return n > (float)kMaxTiles ? kMaxTiles : (int32_t)n;
}

} // namespace

bool VekScene2dActors_ResolveInSourceAspect(const VekScene2dActorView* view, const VekScene2dManifestActor* actor,
                                            const VekScene2dActorAsset* asset, int32_t output_width,
                                            int32_t output_height, int32_t source_width, int32_t source_height,
                                            uint8_t pixel_aspect, int32_t cel, VekScene2dActorLayout* out)
{
    if (!view || !actor || !asset || !out) return false;
    // Cleared here and not written again until the last test has passed, so a false return from
    // this point on leaves the layout all zero.
    std::memset(out, 0, sizeof(*out));
    if (actor->hidden || asset->texture_width <= 0 || asset->texture_height <= 0) return false;
    const float tex_w = (float)asset->texture_width, tex_h = (float)asset->texture_height;

    // The image inside the texture.
    float ix = 0.0f, iy = 0.0f, sw = tex_w, sh = tex_h;
    if (asset->atlas) {
        ix = asset->cell[0];
        iy = asset->cell[1];
        sw = asset->cell[2];
        sh = asset->cell[3];
        const int32_t pw = asset->atlas_page_width, ph = asset->atlas_page_height;
        // The cell is measured in pixels of the atlas page. If the texture has another size, the
        // cell is scaled to it: with a page 1024 wide and a texture 512 wide, a cell at x 200
        // moves to 100.
        if (pw > 0 && ph > 0 && (pw != asset->texture_width || ph != asset->texture_height)) {
            const float fx = tex_w / (float)pw, fy = tex_h / (float)ph;
            ix *= fx;
            sw *= fx;
            iy *= fy;
            sh *= fy;
        }
    }

    // Between two game ticks.
    float x = view->x, y = view->y;
    float scale_x = scale_of(view->scale_x), scale_y = scale_of(view->scale_y);
    if (actor->interpolate == VEK_SCENE2D_ON) {
        float u = view->frame_progress;
        // Written as a negation so that a NaN progress becomes 0 too.
        if (!(u > 0.0f)) u = 0.0f;
        if (u > 1.0f) u = 1.0f;
        if (actor->interp_rate > 0 && view->frame_period_us != 0) {
            // Cuts the progress into whole steps, with interp_rate as steps per second. A period
            // of 50000 us at rate 60 gives 3 steps, so a progress of 0.5 becomes floor(1.5) / 3 =
            // 0.33.
            const double steps = std::ceil((double)view->frame_period_us * (double)actor->interp_rate / 1000000.0);
            if (steps >= 1.0) u = (float)(std::floor((double)u * steps) / steps);
        }
        const uint16_t dx = (uint16_t)std::abs((int32_t)view->x - (int32_t)view->prev_x);
        const uint16_t dy = (uint16_t)std::abs((int32_t)view->y - (int32_t)view->prev_y);
        const uint16_t lx = (uint16_t)(std::abs((int32_t)view->prev_speed_x) + 1);
        const uint16_t ly = (uint16_t)(std::abs((int32_t)view->prev_speed_y) + 1);
        // A move longer than the previous speed plus 1 is taken as a jump and not blended, which
        // would show the actor sliding across the scene. With a previous speed of 4, a move of 5
        // is blended and a move of 6 goes straight to the new position. Both axes have to pass;
        // the scales below are blended in either case.
        if (dx <= lx && dy <= ly) {
            x = (float)view->prev_x + (float)(view->x - view->prev_x) * u;
            y = (float)view->prev_y + (float)(view->y - view->prev_y) * u;
        }
        const float psx = scale_of(view->prev_scale_x), psy = scale_of(view->prev_scale_y);
        scale_x = psx + (scale_of(view->scale_x) - psx) * u;
        scale_y = psy + (scale_of(view->scale_y) - psy) * u;
    }

    // The classic rectangle, scaled about its centre.
    const float W = (float)view->width * scale_x / 256.0f;
    const float H = (float)view->height * scale_y / 256.0f;
    // Half the size difference goes on each side: x 100, width 40 and scale 128 give W = 20 and
    // left = 110.
    const float left = x + ((float)view->width - W) / 2.0f;
    const float top = y + ((float)view->height - H) / 2.0f;

    VekScene2dViewportXform xf;
    if (!VekScene2dViewport_ComputeXformForSourceAspect(output_width, output_height, source_width, source_height,
                                                        pixel_aspect, &xf))
        return false;
    float dx_ = (float)xf.content_x + left * xf.scale_x;
    float dy_ = (float)xf.content_y + top * xf.scale_y;
    float dw = W * xf.scale_x;
    float dh = H * xf.scale_y;

    // Expressions see the classic rectangle after interpolation and scaling but before any
    // clipping, and the image size in texture pixels. The same context serves the tile expressions
    // further down, so they are not affected by the clip either.
    VekScene2dExpressionContext ctx;
    ctx.classic_x = left;
    ctx.classic_y = top;
    ctx.classic_w = W;
    ctx.classic_h = H;
    ctx.sprite_w = sw;
    ctx.sprite_h = sh;
    ctx.entry_index = (float)view->entry;
    ctx.viewport_w = (float)output_width;
    ctx.viewport_h = (float)output_height;
    ctx.region_x = (float)xf.content_x;
    ctx.region_y = (float)xf.content_y;
    ctx.region_w = (float)xf.content_width;
    ctx.region_h = (float)xf.content_height;
    ctx.scale_x = xf.scale_x;
    ctx.scale_y = xf.scale_y;

    const bool tiling = actor->tile[0][0] || actor->tile[1][0];
    // The whole image, normalised.
    float uv[4] = {ix / tex_w, iy / tex_h, (ix + sw) / tex_w, (iy + sh) / tex_h};

    // This mode ignores whether the expressions gave a placement, so it never reaches the classic
    // clip of the other branch.
    if (actor->fit == VEK_SCENE2D_FIT_EXTEND) {
        if (sw > 0.0f && sh > 0.0f) {
            const float w = xf.scale_x * sw * (scale_x / 256.0f) / 9.0f;
            const float h = xf.scale_y * sh * (scale_y / 256.0f) / 10.8f;
            float fx, fy;
            anchor_factors(actor->anchor, &fx, &fy);
            // The anchor decides which part of the old rectangle stays put. If the width goes from
            // 100 to 60, factor 0 keeps the left edge, 0.5 moves it by 20 and 1 moves it by 40,
            // which keeps the right edge.
            dx_ += (dw - w) * fx;
            dy_ += (dh - h) * fy;
            dw = w;
            dh = h;
        }
        (void)VekScene2dExpression_Rect(actor->dst[0], actor->dst[1], actor->dst[2], actor->dst[3], &ctx, &dx_, &dy_,
                                        &dw, &dh);
    } else if (!VekScene2dExpression_Rect(actor->dst[0], actor->dst[1], actor->dst[2], actor->dst[3], &ctx, &dx_,
                                          &dy_, &dw, &dh)) {
        // No placement given: the classic clip of the image decides what shows.
        const float cl = std::fmax(left, (float)view->frame_x1);
        const float cr = std::fmin(left + W, (float)view->frame_x2);
        const float ct = std::fmax(top, (float)view->frame_y1);
        const float cb = std::fmin(top + H, (float)view->frame_y2);
        // An empty clip shows nothing. The clip lies within the rectangle, so past this test W and
        // H are above 0 and can serve as divisors below.
        if (!(cr > cl) || !(cb > ct)) return false;
        dx_ = (float)xf.content_x + cl * xf.scale_x;
        dy_ = (float)xf.content_y + ct * xf.scale_y;
        dw = (cr - cl) * xf.scale_x;
        dh = (cb - ct) * xf.scale_y;
        // A tiled actor keeps the whole image in uv, since the rectangle is filled by repeating
        // it; only a single image is cropped. With left 10, W 40 and sw 80, a clip starting at 20
        // begins (20 - 10) * 80 / 40 = 20 pixels into the image.
        if (!tiling) {
            uv[0] = (ix + (cl - left) * sw / W) / tex_w;
            uv[2] = uv[0] + ((cr - cl) * sw / W) / tex_w;
            uv[1] = (iy + (ct - top) * sh / H) / tex_h;
            uv[3] = uv[1] + ((cb - ct) * sh / H) / tex_h;
        }
    }

    if (tiling) {
        float tw = actor->tile[2][0] ? VekScene2dExpression_Evaluate(actor->tile[2], &ctx) : 0.0f;
        float th = actor->tile[3][0] ? VekScene2dExpression_Evaluate(actor->tile[3], &ctx) : 0.0f;
        // A tile size that is absent, below 1 or NaN falls back to the image's own size, which
        // also keeps tiny tiles from multiplying the count.
        if (!(tw >= 1.0f)) tw = sw;
        if (!(th >= 1.0f)) th = sh;
        float ox = 0.0f, oy = 0.0f;
        if (actor->tile[0][0] && tw > 0.0f) {
            ox = std::fmod(VekScene2dExpression_Evaluate(actor->tile[0], &ctx), tw);
            // fmod keeps the sign of its first operand, so a negative offset is moved up by one
            // tile: -10 with a tile of 64 becomes 54. The recording step subtracts the offset, so
            // it must not be negative or a gap would open at the edge.
            if (ox < 0.0f) ox += tw;
            if (!std::isfinite(ox)) ox = 0.0f;
        }
        if (actor->tile[1][0] && th > 0.0f) {
            oy = std::fmod(VekScene2dExpression_Evaluate(actor->tile[1], &ctx), th);
            if (oy < 0.0f) oy += th;
            if (!std::isfinite(oy)) oy = 0.0f;
        }
        out->tile_x = actor->tile[0][0] != '\0';
        out->tile_y = actor->tile[1][0] != '\0';
        out->tile_width = tw;
        out->tile_height = th;
        out->tile_offset_x = ox;
        out->tile_offset_y = oy;
    }

    // Colour: a fade toward a colour between two cels, or the classic one-colour look.
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The strict comparison keeps the divisor below above 0. From cel 10 to cel 20, cel 15 gives m
    // = 0.5: the image is halved and half the fade colour added, so a channel of 255 adds 0.5.
    // Outside the range m stays at 0 or 1.
    if (actor->fade && actor->fade_to_cel > actor->fade_from_cel) {
        float m;
        if (cel <= actor->fade_from_cel)
            m = 0.0f;
        else if (cel >= actor->fade_to_cel)
            m = 1.0f;
        else
            m = (float)((double)cel - actor->fade_from_cel) / (float)((double)actor->fade_to_cel - actor->fade_from_cel);
        for (int i = 0; i < 3; ++i) {
            colour[i] = 1.0f - m;
            add[i] = (float)actor->fade_colour[i] * m / 255.0f;
        }
    }
    // Runs after the fade and replaces its result. The factors of 0 drop the image's own colours
    // and leave the palette colour to be added.
    if (view->flags & VEK_SCENE2D_ACTOR_ONE_COLOUR) {
        for (int i = 0; i < 3; ++i) {
            colour[i] = 0.0f;
            add[i] = view->remap_colour[i];
        }
        colour[3] = 1.0f;
        add[3] = 0.0f;
    }

    std::memcpy(out->name, view->name, 8);
    // Eight name bytes are copied with no terminator guaranteed among them, so the ninth is set
    // here.
    out->name[8] = '\0';
    out->entry = view->entry;
    out->texture = asset->texture;
    out->texture_width = asset->texture_width;
    out->texture_height = asset->texture_height;
    out->dest[0] = dx_;
    out->dest[1] = dy_;
    out->dest[2] = dw;
    out->dest[3] = dh;
    std::memcpy(out->uv, uv, sizeof(uv));
    std::memcpy(out->colour, colour, sizeof(colour));
    std::memcpy(out->add, add, sizeof(add));
    out->flips = ((view->flags & VEK_SCENE2D_ACTOR_FLIP_X) ? 1u : 0u) | ((view->flags & VEK_SCENE2D_ACTOR_FLIP_Y) ? 2u : 0u);
    out->linear_filter = actor->linear_filter;
    out->blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    return true;
}

void VekScene2dActors_RecordLayout(VekScene2dCanvas* canvas, const VekScene2dActorLayout* layout)
{
    if (!canvas || !layout) return;
    NimbraDrawListSprite s;
    std::memset(&s, 0, sizeof(s));
    s.texture = layout->texture;
    s.uv[0] = layout->uv[0];
    s.uv[1] = layout->uv[1];
    s.uv[2] = layout->uv[2];
    s.uv[3] = layout->uv[3];
    // A flip swaps texture edges and leaves the destination alone. The values are read from the
    // layout because s.uv is overwritten during the swap.
    if (layout->flips & 1u) {
        s.uv[0] = layout->uv[2];
        s.uv[2] = layout->uv[0];
    }
    if (layout->flips & 2u) {
        s.uv[1] = layout->uv[3];
        s.uv[3] = layout->uv[1];
    }
    std::memcpy(s.tint, layout->colour, sizeof(s.tint));
    std::memcpy(s.add, layout->add, sizeof(s.add));
    s.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    s.filter = layout->linear_filter ? NIMBRA_DRAW_FILTER_LINEAR : 0;
    const float x = layout->dest[0], y = layout->dest[1], w = layout->dest[2], h = layout->dest[3];
    if (!layout->tile_x && !layout->tile_y) {
        VekScene2dCanvas_SetScissor(canvas, nullptr);
        s.dest[0] = x;
        s.dest[1] = y;
        s.dest[2] = w;
        s.dest[3] = h;
        VekScene2dCanvas_AddSprite(canvas, &s);
        return;
    }
    // The first tile may start before the rectangle and the last may end beyond it; the scissor
    // cuts both off at the destination.
    const NimbraRect scissor = {truncate_to_int(x), truncate_to_int(y), truncate_to_int(w), truncate_to_int(h)};
    VekScene2dCanvas_SetScissor(canvas, &scissor);
    const int32_t columns = layout->tile_x ? tile_count(layout->tile_offset_x, w, layout->tile_width) : 1;
    int32_t rows = layout->tile_y ? tile_count(layout->tile_offset_y, h, layout->tile_height) : 1;
    // Rows give way, not columns: 100 columns by 50 rows would be 5000 tiles, so 40 rows are
    // drawn. As columns never exceed the limit, at least one row remains.
    if ((int64_t)columns * rows > kMaxTiles) rows = kMaxTiles / columns;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            if (layout->tile_x) {
                // Positions are computed from the column number, not by repeated addition, so
                // rounding errors do not build up along a row.
                s.dest[0] = x - layout->tile_offset_x + (float)c * layout->tile_width;
                s.dest[2] = layout->tile_width;
            } else {
                s.dest[0] = x;
                s.dest[2] = w;
            }
            if (layout->tile_y) {
                s.dest[1] = y - layout->tile_offset_y + (float)r * layout->tile_height;
                s.dest[3] = layout->tile_height;
            } else {
                s.dest[1] = y;
                s.dest[3] = h;
            }
            VekScene2dCanvas_AddSprite(canvas, &s);
        }
    }
    VekScene2dCanvas_SetScissor(canvas, nullptr);
}

void VekScene2dActors_Record(VekScene2dCanvas* canvas, const VekScene2dActorView* view,
                             const VekScene2dManifestActor* actor, const VekScene2dActorAsset* asset, int32_t cel)
{
    if (!canvas) return;
    VekScene2dActorLayout layout;
    // Only the canvas is tested beforehand, because its sizes are read for this call; a null view,
    // actor or asset is turned away inside it.
    if (!VekScene2dActors_ResolveInSourceAspect(view, actor, asset, canvas->output_width, canvas->output_height,
                                                canvas->source_width, canvas->source_height, canvas->source_aspect,
                                                cel, &layout))
        return;
    VekScene2dActors_RecordLayout(canvas, &layout);
}

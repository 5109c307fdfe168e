/*
 * Draws text lines that scroll up and recede toward a horizon, in two stages. Preparation lays the
 * lines out as flat rows in an offscreen texture and keeps that texture while the resource and
 * film key stays the same. Recording then finds each row's screen position from the scene time,
 * shapes it into a trapezoid and draws its band of the texture with a tint that depends on
 * distance. The stages share the target and the row list held by the renderer, so recording draws
 * nothing until preparation has filled them.
 */
#include "remaster/scene2d/vek_scene2d_crawl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/scene2d/vek_scene2d_viewport.h"
#include "scene/draw_list2d.h"
#include "services/vek_snapshot.h"

namespace {

const int32_t kTarget = VEK_SCENE2D_CRAWL_TARGET;
const int32_t kSpacing = VEK_SCENE2D_CRAWL_SPACING;

// The screen's bottom and the horizon the lines approach, in source units.
const float kBottom = 200.0f;
const float kHorizon = 40.0f;
// Equals kBottom minus kHorizon, so depth runs from 0 at the horizon to 1 at the bottom; the three
// must change together.
const float kDepthSpan = 160.0f;
const float kFullHeight = 20.0f;

// Caps the count at the snapshot's maximum. A negative count passes through, and the caller treats
// it as no lines.
int32_t line_count(const VekSnapshot* snapshot)
{
    if (!snapshot || !snapshot->crawl_lines) return 0;
    int32_t n = snapshot->counts[VEK_SNAPSHOT_CRAWL_LINES];
    return n > VEK_SNAPSHOT_MAX_CRAWL_LINES ? VEK_SNAPSHOT_MAX_CRAWL_LINES : n;
}

// Gives null for a byte outside the font's code range. The end of the range is computed in 32 bits
// so that it cannot wrap.
const NimbraFontGlyph* glyph_of(const VekScene2dFont* font, uint8_t byte)
{
    if (!font->glyphs || byte < font->first_code || (uint32_t)byte >= (uint32_t)font->first_code + font->glyph_count)
        return nullptr;
    return &font->glyphs[byte - font->first_code];
}


// Counts the glyph even when there is no room or no array to store it, so the final count can
// exceed the capacity and readers must clamp it.
void place_glyph(VekScene2dCrawlLayout* layout, int32_t slot, int32_t x, int32_t y, uint8_t code)
{
    if (layout->glyphs && layout->glyph_count < layout->glyph_capacity)
        layout->glyphs[layout->glyph_count] = VekScene2dCrawlGlyph{slot, x, y, code};
    ++layout->glyph_count;
}

} // namespace

// A line moves up one unit per frame until it reaches the bottom at time y0 - 200, then slows
// down. With y0 = 300 it is at 250 at time 50 and at 200 at time 100.
float VekScene2dCrawl_LineY(float y0, float scene_time)
{
    if (scene_time < y0 - kBottom) return y0 - scene_time;
    const float d = scene_time - (y0 - kBottom);
    // At d = 192 this curve reaches 200 - 192 + 72 = 80 with a slope of -0.25. The exponential
    // below starts from the same position and slope, so changing one constant alone would make the
    // lines jump or jerk.
    if (d < 192.0f) return kBottom - d + d * d / 512.0f;
    return kHorizon + 40.0f * std::exp(-0.00625f * (d - 192.0f));
}

// Turns a row's top position into a trapezoid centred on x = 160. A row 180 wide and 20 high at y
// = 120 has depth 0.5 and height 10; its top runs from 106 to 214 and its bottom from 99.25 to
// 220.75.
bool VekScene2dCrawl_Place(const VekScene2dCrawlRow* row, float y, VekScene2dCrawlPlace* out)
{
    if (!row || !out) return false;
    std::memset(out, 0, sizeof(*out));
    if (!(y < kBottom)) return false;
    float t = (y - kHorizon) / kDepthSpan;
    // Rejects rows at or above the horizon and NaN, which also guarantees a depth above 0 for the
    // caller's division.
    if (!(t > 0.0f)) return false;
    float r;
    if (t > 1.0f) {
        t = 1.0f;
        r = kFullHeight;
    } else {
        r = kFullHeight * t;
    }
    const float width = (float)row->width;
    const float height = (float)row->height;
    // For a positive height this reduces to 24 * width / height, so the font's pixel size cancels
    // out and only the row's proportions count: 180 by 20 gives 216 units at depth 1.
    const float d = height > 0.0f ? (width / 9.0f) * (kFullHeight / (height / 10.8f)) : width / 9.0f;
    // The bottom edge has its own, larger depth, which is what makes the row wider there than at
    // its top.
    const float b = (y + r - kHorizon) / kDepthSpan;
    out->y = y;
    out->depth = t;
    out->bottom_depth = b;
    out->height = r;
    out->line_width = d;
    out->top_left = 160.0f - t * d / 2.0f;
    out->top_right = 160.0f + t * d / 2.0f;
    out->bottom_left = 160.0f - b * d / 2.0f;
    out->bottom_right = 160.0f + b * d / 2.0f;
    return true;
}

// Maps a distance below the horizon to indices 96 to 255, one step per two units: 0 gives 96, 85
// gives 138 and 318 gives 255. Negative distances are held at 96.
int32_t VekScene2dCrawl_PaletteIndex(float c)
{
    const int32_t whole = (int32_t)c;
    if (whole >= 320) return 255;
    const int32_t index = whole / 2 + 96;
    return index < 96 ? 96 : index;
}

// Stacks the usable lines from the top of the target, one row each. Lines that are empty, have no
// font slot or produce no extent are skipped without leaving a gap, so row indices need not match
// line indices.
void VekScene2dCrawl_Layout(const VekScene2dFont* fonts, int32_t font_count, const VekSnapshotCrawlLine* lines,
                            int32_t count, VekScene2dCrawlLayout* out)
{
    if (!out) return;
    out->row_count = 0;
    out->glyph_count = 0;
    if (!fonts || !lines) return;
    int32_t y = 0;
    for (int32_t i = 0; i < count && out->row_count < VEK_SCENE2D_CRAWL_ROWS; ++i) {
        const VekSnapshotCrawlLine* line = &lines[i];
        const size_t length = strnlen(line->text, sizeof(line->text));
        if (length == 0) continue;
        const int32_t slot = VekScene2dText_FontSlot(fonts, font_count, line->style, line->font_id);
        if (slot < 0) continue;
        const VekScene2dFont* font = &fonts[slot];
        if (font->line_height <= 0) continue;
        // Ends the whole layout rather than skipping this line, even if a later line in a smaller
        // font would still fit.
        if (y + font->line_height > kTarget) break;
        int32_t x = 0;
        int32_t extent = 0;
        const int32_t first_glyph = out->glyph_count;
        for (size_t k = 0; k < length; ++k) {
            const uint8_t code = (uint8_t)line->text[k];
            const NimbraFontGlyph* g = glyph_of(font, code);
            if (!g) continue;
            // A glyph without advance adds only the spacing; it is not drawn and does not extend
            // the row.
            if (g->advance == 0) {
                x += kSpacing;
                continue;
            }
            if (g->width > 0 && g->height > 0) {
                // Cuts the line at the first glyph that would cross the right edge; what was
                // placed before it is kept.
                if (x + g->width > kTarget) break;
                place_glyph(out, slot, x, y, code);
            }
            // The extent leaves out the spacing after the last glyph, while the pen position
            // includes it.
            extent = x + g->advance;
            x = x + g->advance + kSpacing;
        }
        if (extent <= 0) {
            out->glyph_count = first_glyph;  // the line takes no row
            continue;
        }
        VekScene2dCrawlRow* row = &out->rows[out->row_count++];
        row->origin = line->y_origin;
        // The edge test above checks glyph width, not advance, so the extent can still pass the
        // target and is held here to keep u at 1 or below.
        row->width = extent < kTarget ? extent : kTarget;
        row->height = font->line_height;
        row->row = y;
        row->font_id = line->font_id;
        y += font->line_height;
    }
}

void VekScene2dCrawl_Key(const VekSnapshot* snapshot, char key[VEK_SCENE2D_CRAWL_KEY])
{
    if (!key) return;
    key[0] = '\0';
    if (!snapshot) return;
    // One byte longer than the source fields and zeroed, so names that fill their field completely
    // are still terminated.
    char resource[sizeof(snapshot->active_resource) + 1] = {};
    char film[sizeof(snapshot->active_film) + 1] = {};
    std::memcpy(resource, snapshot->active_resource, sizeof(snapshot->active_resource));
    std::memcpy(film, snapshot->active_film, sizeof(snapshot->active_film));
    if (!resource[0] && !film[0]) return;
    std::snprintf(key, VEK_SCENE2D_CRAWL_KEY, "%s/%s", resource, film);
}

// Must run before the recording of the same frame, as it renders its own offscreen pass into
// `cmd`. False means missing arguments or a failure already reported as fatal.
bool VekScene2dTextRenderer_PrepTitleCrawl(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd,
                                           const VekSnapshot* snapshot)
{
    if (!renderer || !cmd) return false;
    const int32_t count = line_count(snapshot);
    if (count <= 0) {
        // Dropping the key as well as the rows forces a rebuild when lines return, even under the
        // same key.
        renderer->crawl_row_count = 0;
        renderer->crawl_key[0] = '\0';
        return true;
    }
    char key[VEK_SCENE2D_CRAWL_KEY];
    VekScene2dCrawl_Key(snapshot, key);
    // Only the key is compared, not the lines. An empty key never matches, so a snapshot with
    // neither name is rebuilt on each call.
    if (renderer->crawl_key[0] && std::strcmp(renderer->crawl_key, key) == 0) return true;
    if (!renderer->crawl_target) {
        NimbraRenderTargetDesc desc = {};
        desc.width = kTarget;
        desc.height = kTarget;
        desc.format = renderer->crawl_format;
        desc.sample_count = 1;
        desc.name = "title crawl";
        renderer->crawl_target = Nimbra_CreateRenderTarget(&desc);
        if (!renderer->crawl_target) {
            Nimbra_RequestFatalRendererError("title crawl target creation");
            return false;
        }
    }
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    NimbraDrawList_Begin(renderer->crawl_list, renderer->crawl_target, kTarget, kTarget, 0, clear);
    int32_t font_count = 0;
    const VekScene2dFont* fonts = VekScene2dTextRenderer_ComposeFonts(renderer, &font_count);
    // Static storage keeps this array off the stack, but it is shared by all calls, so they must
    // not overlap.
    static VekScene2dCrawlGlyph s_glyphs[VEK_SCENE2D_CRAWL_CAPACITY];
    VekScene2dCrawlLayout layout = {};
    layout.glyphs = s_glyphs;
    layout.glyph_capacity = VEK_SCENE2D_CRAWL_CAPACITY;
    VekScene2dCrawl_Layout(fonts, font_count, snapshot->crawl_lines, count, &layout);
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, renderer->crawl_list, kTarget, kTarget);
    // The layout counts glyphs past the capacity without storing them; reading up to the raw count
    // would run off the array.
    const int32_t placed = layout.glyph_count < layout.glyph_capacity ? layout.glyph_count : layout.glyph_capacity;
    for (int32_t i = 0; i < placed; ++i) {
        const VekScene2dCrawlGlyph& p = s_glyphs[i];
        const VekScene2dFont* font = &fonts[p.slot];
        const NimbraFontGlyph* g = glyph_of(font, p.code);
        if (!g || font->page_width <= 0 || font->page_height <= 0) continue;
        NimbraDrawListSprite sprite = {};
        sprite.texture = font->texture;
        sprite.uv[0] = (float)g->x / (float)font->page_width;
        sprite.uv[1] = (float)g->y / (float)font->page_height;
        sprite.uv[2] = (float)(g->x + g->width) / (float)font->page_width;
        sprite.uv[3] = (float)(g->y + g->height) / (float)font->page_height;
        sprite.dest[0] = (float)p.x;
        sprite.dest[1] = (float)p.y;
        sprite.dest[2] = (float)g->width;
        sprite.dest[3] = (float)g->height;
        for (float& c : sprite.tint) c = 1.0f;
        sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
        sprite.filter = NIMBRA_DRAW_FILTER_LINEAR;
        VekScene2dCanvas_AddSprite(&canvas, &sprite);
    }
    std::memcpy(renderer->crawl_rows, layout.rows, sizeof(layout.rows));
    renderer->crawl_row_count = layout.row_count;
    if (!NimbraDrawList_Prepare(renderer->crawl_list, cmd)) {
        Nimbra_RequestFatalRendererError("title crawl draw-list preparation");
        return false;
    }
    NimbraDrawList_Render(renderer->crawl_list, cmd);
    // The key is stored only after the draw list was prepared and rendered, so a failed build is
    // not recorded under the new key.
    std::memcpy(renderer->crawl_key, key, sizeof(key));
    ++renderer->crawl_builds;
    return true;
}

void VekScene2dTextRenderer_RecordTitleCrawl(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                             int32_t output_width, int32_t output_height, const VekSnapshot* snapshot,
                                             const uint32_t* palette)
{
    if (!renderer || !list || !snapshot || !renderer->crawl_target || renderer->crawl_row_count <= 0) return;
    if (output_width <= 0 || output_height <= 0) return;
    VekScene2dViewportXform xf;
    if (!VekScene2dViewport_ComputeXform(output_width, output_height, &xf)) return;
    // Adding the fraction of the current frame lets the rows move smoothly between whole frames.
    const float scene_time = (float)snapshot->view_frame + snapshot->frame_progress;
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, output_width, output_height);
    NimbraTexture* texture = Nimbra_RenderTargetGetTexture(renderer->crawl_target);
    for (int32_t i = 0; i < renderer->crawl_row_count; ++i) {
        const VekScene2dCrawlRow* row = &renderer->crawl_rows[i];
        if (row->width <= 0) continue;
        VekScene2dCrawlPlace place;
        if (!VekScene2dCrawl_Place(row, VekScene2dCrawl_LineY(row->origin, scene_time), &place)) continue;
        const float ox = (float)xf.content_x, oy = (float)xf.content_y;
        const float top_left = place.top_left * xf.scale_x + ox;
        const float top_right = place.top_right * xf.scale_x + ox;
        const float bottom_left = place.bottom_left * xf.scale_x + ox;
        const float bottom_right = place.bottom_right * xf.scale_x + ox;
        NimbraDrawListSprite sprite = {};
        sprite.texture = texture;
        // The rectangle follows the wider bottom edge, and the two offsets pull the top corners
        // inward. For the row at y = 120 with bottom 99.25 to 220.75 and top 106 to 214, the
        // offsets are 6.75 and -6.75 before scaling.
        sprite.dest[0] = bottom_left;
        sprite.dest[1] = place.y * xf.scale_y + oy;
        sprite.dest[2] = bottom_right - bottom_left;
        sprite.dest[3] = place.height * xf.scale_y;
        sprite.top_offset[0] = top_left - bottom_left;
        sprite.top_offset[1] = top_right - bottom_right;
        // Bottom depth over top depth, above 1 because the bottom edge is nearer: 0.5625 / 0.5 =
        // 1.125 at y = 120.
        sprite.ratio = place.bottom_depth / place.depth;
        sprite.uv[0] = 0.0f;
        sprite.uv[1] = (float)row->row / (float)kTarget;
        sprite.uv[2] = (float)row->width / (float)kTarget;
        sprite.uv[3] = (float)(row->row + row->height) / (float)kTarget;
        // Distance of the row's middle below the horizon, in source units. At y = 120 and height
        // 10 it is 85, giving a tint factor of about 0.53 or palette index 138.
        const float c = place.y + place.height / 2.0f - kHorizon;
        if (renderer->crawl_tint_enabled) {
            float k = c / kDepthSpan;
            k = k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
            for (int ch = 0; ch < 3; ++ch) sprite.tint[ch] = renderer->crawl_tint[ch] * k;
            // Alpha stays at 1 while the colour is scaled, so distant rows darken instead of
            // turning transparent.
            sprite.tint[3] = 1.0f;
        } else if (palette) {
            VekScene2dText_PaletteColour(palette, (uint8_t)VekScene2dCrawl_PaletteIndex(c), sprite.tint);
            sprite.tint[3] = 1.0f;
        } else {
            for (float& ch : sprite.tint) ch = 1.0f;
        }
        sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
        sprite.filter = NIMBRA_DRAW_FILTER_LINEAR;
        VekScene2dCanvas_AddSprite(&canvas, &sprite);
    }
}

// Counts completed builds only; reused textures and failed attempts leave it unchanged.
uint32_t VekScene2dTextRenderer_CrawlBuilds(const VekScene2dTextRenderer* renderer)
{
    return renderer ? renderer->crawl_builds : 0;
}

/*
 * Draws the briefing map in two steps per frame. VekScene2dMap_Prep runs first with a command
 * buffer: it clears last frame's state, looks up the film's bundle, loads its images and, when the
 * snapshot has a polygon, renders backdrop and map items into an offscreen target.
 * VekScene2dMap_RecordOverlay then records into the caller's list, either the backdrop rectangle
 * or a quad that samples the target. The two share the bundle, target and ready fields of
 * VekScene2dMap, so Prep has to come before RecordOverlay in a frame. Backdrop images are reached
 * through a resolver callback, so the recording functions do not touch the image cache themselves.
 */
#include "remaster/scene2d/vek_scene2d_map.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/image_cache.h"
#include "platform/nimbra_gpu.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_cutscene.h"
#include "remaster/scene2d/vek_scene2d_dispatch.h"
#include "remaster/scene2d/vek_scene2d_viewport.h"
#include "scene/draw_list2d.h"
#include "services/vek_snapshot.h"

namespace {

// Accepts a null snapshot, so callers can test this before reading the map fields. The size test
// keeps empty and inverted backdrops out of the later edge and texture arithmetic.
bool map_shown(const VekSnapshot* s) { return s && s->map.active && s->map.width > 0 && s->map.height > 0; }

int32_t count_of(const VekSnapshot* s, int32_t part, int32_t capacity)
{
    // The cap keeps the dispatcher from reading past the snapshot's fixed arrays: a count of 70
    // with a capacity of 64 gives 64. Only the upper end is limited.
    const int32_t n = s->counts[part];
    return n > capacity ? capacity : n;
}

// Loads every variant with a path of every visible actor of the bundle, so that the
// recording finds them.
void load_bundle(VekScene2dMap* map, NimbraCommandBuffer* cmd)
{
    // The images belong to the cutscene renderer's cache. The map holds no reference of its own,
    // so VekScene2dMap_Shutdown has none to release.
    NimbraImageCache* cache = VekScene2dCutscene_Assets(map->cutscene);
    if (!cache || !map->bundle) return;
    for (int32_t a = 0; a < map->bundle->actor_count; ++a) {
        const VekScene2dManifestActor* actor = &map->bundle->actors[a];
        if (actor->hidden) continue;
        // The result is dropped on purpose: an image that fails to load here is not fatal, because
        // the resolver asks the cache again and the backdrop falls back to its plain fill.
        for (int32_t v = 0; v < actor->variant_count; ++v)
            if (actor->variants[v].path[0]) (void)NimbraImageCache_Load(cache, cmd, actor->variants[v].path);
    }
}

bool ensure_target(VekScene2dMap* map)
{
    // The wanted size is constant, so after the first success this test keeps the same target for
    // later frames.
    if (map->target && map->target_width == VEK_SCENE2D_MAP_WIDTH && map->target_height == VEK_SCENE2D_MAP_HEIGHT)
        return true;
    Nimbra_DestroyRenderTarget(map->target);
    // Cleared before the new target is made, so that the pointer does not keep naming the
    // destroyed one if creation fails.
    map->target = nullptr;
    NimbraRenderTargetDesc desc = {};
    desc.width = VEK_SCENE2D_MAP_WIDTH;
    desc.height = VEK_SCENE2D_MAP_HEIGHT;
    desc.format = map->format;
    desc.sample_count = 1;
    desc.name = "briefing map";
    map->target = Nimbra_CreateRenderTarget(&desc);
    if (!map->target) {
        // A zero size matches no wanted size, so the next frame tries the creation again.
        map->target_width = map->target_height = 0;
        return false;
    }
    map->target_width = VEK_SCENE2D_MAP_WIDTH;
    map->target_height = VEK_SCENE2D_MAP_HEIGHT;
    return true;
}

void record_quad(VekScene2dCanvas* canvas, const VekScene2dViewportXform& xf, const VekSnapshot* snapshot,
                 NimbraTexture* texture)
{
    const VekSnapshotMap& m = snapshot->map;
    // The snapshot's corners run top-left, top-right, bottom-right, bottom-left; the
    // strip takes top-left, top-right, bottom-left, bottom-right.
    static const int kFrom[4] = {0, 1, 3, 2};
    // Texture coordinates cut a border off the composed map, 32 source units at the sides and 16
    // at top and bottom. The left and top cuts are the constants 32 / 320 = 0.1 and 16 / 200 =
    // 0.08. A 320x200 map gives u = 288 / 320 = 0.9 and v = 184 / 200 = 0.92. Dividing by 320 and
    // 200 fits because the backdrop was composed at (0, 0) in that space.
    const float u = (float)(m.width - 32) / 320.0f;
    const float v = (float)(m.height - 16) / 200.0f;
    const float uv[4][2] = {{0.1f, 0.08f}, {u, 0.08f}, {0.1f, v}, {u, v}};
    NimbraDrawListQuad4 quad = {};
    quad.texture = texture;
    float corners[4][2];
    for (int i = 0; i < 4; ++i) {
        // The polygon array holds four x values followed by four y values. For i = 2 the strip
        // wants bottom-left, so kFrom gives 3 and the corner is read from polygon[3] and
        // polygon[7]. The result stays fractional, unlike the backdrop's integer edges.
        corners[i][0] = (float)xf.content_x + (float)m.polygon[kFrom[i]] * xf.scale_x;
        corners[i][1] = (float)xf.content_y + (float)m.polygon[4 + kFrom[i]] * xf.scale_y;
        quad.corners[i][0] = corners[i][0];
        quad.corners[i][1] = corners[i][1];
        quad.corners[i][2] = uv[i][0];
        quad.corners[i][3] = uv[i][1];
    }
    // The weights depend on the strip order of the corners, so they are computed from the
    // reordered array and not from the snapshot's polygon.
    VekScene2dMap_QuadWeights(corners, quad.q);
    for (float& c : quad.color) c = 1.0f;
    quad.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    quad.filter = NIMBRA_DRAW_FILTER_LINEAR;
    // Drops a clip left by earlier drawing, which would otherwise cut the quad.
    VekScene2dCanvas_SetScissor(canvas, nullptr);
    VekScene2dCanvas_AddQuad4(canvas, &quad);
}

} // namespace

VekScene2dMap* VekScene2dMap_Init(NimbraCommandBuffer* cmd, uint32_t format, VekScene2dCutscene* cutscene,
                                  VekScene2dTextRenderer* text)
{
    (void)cmd;
    // Zeroed memory means no target, no bundle and ready = 0, so a polygon map recorded before the
    // first Prep draws nothing. The cutscene and text pointers are borrowed and must outlive the
    // map.
    VekScene2dMap* map = (VekScene2dMap*)std::calloc(1, sizeof(VekScene2dMap));
    if (!map) {
        Nimbra_RequestFatalRendererError("map renderer allocation");
        return nullptr;
    }
    map->format = format;
    map->cutscene = cutscene;
    map->text = text;
    // The list is made up front, while the target waits for the first polygon map in
    // ensure_target.
    map->list = NimbraDrawList_Create(VEK_SCENE2D_MAP_LIST_CAPACITY);
    if (!map->list) {
        std::free(map);
        Nimbra_RequestFatalRendererError("map renderer resource creation");
        return nullptr;
    }
    return map;
}

// The cutscene and text renderers passed to Init are left to their owners.
void VekScene2dMap_Shutdown(VekScene2dMap* map)
{
    if (!map) return;
    Nimbra_DestroyRenderTarget(map->target);
    NimbraDrawList_Destroy(map->list);
    std::free(map);
}

const char* VekScene2dMap_BackdropActor(int32_t kind)
{
    switch (kind) {
    case 0:
        return "stars";
    case 1:
    case 2:
        return "cmbtmap2";
    case 3:
        return "trnmap2";
    // Without a name RecordBackdrop stops after the fill, so an unknown kind shows as a plain
    // coloured rectangle.
    default:
        return nullptr;
    }
}

void VekScene2dMap_FillColour(const uint32_t* palette, int32_t kind, float out[4])
{
    // A missing palette counts as black. An entry of 0x00FF8000 gives (1.0, 0.502, 0.0, 1.0), and
    // for kind 1 the red drops to 0.4.
    const uint32_t entry = palette ? palette[0] : 0u;
    out[0] = (float)((entry >> 16) & 0xFF) / 255.0f;
    out[1] = (float)((entry >> 8) & 0xFF) / 255.0f;
    out[2] = (float)(entry & 0xFF) / 255.0f;
    out[3] = 1.0f;
    if (kind == 1) out[0] *= 0.4f;
}

// Finds where the diagonals meet by solving c0 + s * (c3 - c0) = c1 + t * (c2 - c1). A
// parallelogram gives s = t = 0.5 and four equal weights. For a trapezoid (1,0), (3,0), (0,2),
// (4,2), h is -12 and s = t = 1/3, so the short top edge gets 2/3 and the long bottom edge 1/3,
// which makes the top look farther away.
void VekScene2dMap_QuadWeights(const float c[4][2], float weights[4])
{
    // Set first so that the early returns below leave equal weights, which is plain mapping
    // without perspective.
    for (int i = 0; i < 4; ++i) weights[i] = 1.0f;
    const double x0 = c[0][0], y0 = c[0][1], x1 = c[1][0], y1 = c[1][1];
    const double x2 = c[2][0], y2 = c[2][1], x3 = c[3][0], y3 = c[3][1];
    const double h = (y3 - y0) * (x2 - x1) - (x3 - x0) * (y2 - y1);
    // h is the cross product of the two diagonals. Near zero they are parallel or have no length,
    // and the divisions below would blow up.
    if (std::fabs(h) < 1e-6) return;
    const double s = ((x2 - x1) * (y1 - y0) - (y2 - y1) * (x1 - x0)) / h;
    const double t = ((x3 - x0) * (y1 - y0) - (y3 - y0) * (x1 - x0)) / h;
    const double lo = 1e-6, hi = 0.999999;
    // Written as a negated test so that NaN, for which the comparisons are false, also keeps the
    // equal weights.
    if (!(s > lo && s < hi && t > lo && t < hi)) return;
    weights[0] = (float)(1.0 - s);
    weights[1] = (float)(1.0 - t);
    weights[2] = (float)t;
    weights[3] = (float)s;
}

bool VekScene2dMap_ResolveBackdropSprite(void* context, const char* actor, int32_t cel, VekScene2dMapSprite* out)
{
    if (!out) return false;
    // Cleared before the other checks, so a false return leaves a null texture and zero size in
    // out.
    std::memset(out, 0, sizeof(*out));
    const VekScene2dMapResolveContext* ctx = (const VekScene2dMapResolveContext*)context;
    if (!ctx || !ctx->map || !ctx->map->bundle || !ctx->map->cutscene || !actor) return false;
    VekScene2dManifestActor* found = nullptr;
    VekScene2dVariant* variant = nullptr;
    // The -1 stands where an entry number would go, so the actor is matched by name and cel.
    if (!VekScene2dManifest_ResolveVariant(ctx->map->bundle, actor, -1, cel, &found, &variant)) return false;
    if (!variant || !variant->path[0]) return false;
    // During overlay recording ctx->cmd is null, so this depends on load_bundle having put the
    // image in the cache earlier in the frame. The texture handed out still belongs to the cache.
    const NimbraCachedImage* image =
        NimbraImageCache_Load(VekScene2dCutscene_Assets(ctx->map->cutscene), ctx->cmd, variant->path);
    if (!image || !image->texture) return false;
    out->texture = image->texture;
    out->width = image->width;
    out->height = image->height;
    return true;
}

void VekScene2dMap_RecordBackdrop(VekScene2dCanvas* canvas, const VekSnapshot* snapshot,
                                  const VekScene2dMapResolver* resolver, int32_t width, int32_t height, int32_t x,
                                  int32_t y)
{
    if (!canvas || !snapshot) return;
    VekScene2dViewportXform xf;
    if (!VekScene2dViewport_ComputeXform(canvas->output_width, canvas->output_height, &xf)) return;
    int32_t left, top, right, bottom;
    // Left and right edges are mapped separately instead of scaling the width, so that the
    // rectangle lines up with neighbours that use the same source edge.
    if (!VekScene2dViewport_MapEdge(xf.content_x, xf.content_width, 320, x, &left) ||
        !VekScene2dViewport_MapEdge(xf.content_y, xf.content_height, 200, y, &top) ||
        !VekScene2dViewport_MapEdge(xf.content_x, xf.content_width, 320, x + width, &right) ||
        !VekScene2dViewport_MapEdge(xf.content_y, xf.content_height, 200, y + height, &bottom))
        return;
    VekScene2dCanvas_SetScissor(canvas, nullptr);
    float fill[4];
    VekScene2dMap_FillColour(snapshot->palette, snapshot->map.mode, fill);
    const float w = (float)(right - left), h = (float)(bottom - top);
    // The fill goes first and stays visible where the sprite is missing or transparent.
    VekScene2dCanvas_AddFill(canvas, (float)left, (float)top, w, h, fill, 0);
    const char* name = VekScene2dMap_BackdropActor(snapshot->map.mode);
    if (!name || !resolver || !resolver->resolve) return;
    VekScene2dMapSprite sprite;
    // The backdrop is asked for at cel 0 whatever cel the film is at; Prep passes the film's cel
    // to the dispatcher alone.
    if (!resolver->resolve(resolver->context, name, 0, &sprite) || !sprite.texture) return;
    NimbraDrawListSprite s = {};
    s.texture = sprite.texture;
    // The struct starts zeroed, so setting the last two values to 1 covers the whole image.
    s.uv[2] = 1.0f;
    s.uv[3] = 1.0f;
    s.dest[0] = (float)left;
    s.dest[1] = (float)top;
    s.dest[2] = w;
    s.dest[3] = h;
    for (float& c : s.tint) c = 1.0f;
    s.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    s.filter = NIMBRA_DRAW_FILTER_LINEAR;
    VekScene2dCanvas_AddSprite(canvas, &s);
}

void VekScene2dMapComposition_RecordSource(VekScene2dCanvas* canvas, const VekSnapshot* snapshot,
                                           const VekScene2dMapResolver* resolver)
{
    // Needed although RecordBackdrop tests for null too, because the call below reads the map size
    // from the snapshot first.
    if (!snapshot) return;
    VekScene2dMap_RecordBackdrop(canvas, snapshot, resolver, snapshot->map.width, snapshot->map.height, 0, 0);
}

void VekScene2dMapComposition_RecordOverlay(VekScene2dCanvas* canvas, const VekSnapshot* snapshot,
                                            const VekScene2dMapResolver* resolver, NimbraTexture* texture,
                                            int32_t texture_width, int32_t texture_height)
{
    if (!canvas || !map_shown(snapshot) || canvas->output_width <= 0 || canvas->output_height <= 0) return;
    const VekSnapshotMap& m = snapshot->map;
    if (!m.polygon_used) {
        VekScene2dMap_RecordBackdrop(canvas, snapshot, resolver, m.width, m.height, m.corner_x, m.corner_y);
        return;
    }
    // A polygon map without a finished texture draws nothing, rather than falling back to a flat
    // backdrop in the wrong place.
    if (!texture || texture_width <= 0 || texture_height <= 0) return;
    VekScene2dViewportXform xf;
    if (!VekScene2dViewport_ComputeXform(canvas->output_width, canvas->output_height, &xf)) return;
    record_quad(canvas, xf, snapshot, texture);
}

bool VekScene2dMap_Prep(VekScene2dMap* map, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot,
                        const VekScene2dActorView* views, int32_t view_count, const char* film_resource,
                        const char* film_name, int32_t cel)
{
    if (!map) return true;
    // Reset before the early returns, so a hidden map or a failed composition cannot leave last
    // frame's result marked as usable.
    map->ready = 0;
    map->bundle = nullptr;
    if (!map_shown(snapshot)) return true;
    if (map->cutscene && film_resource && film_name)
        map->bundle = VekScene2dCutscene_FindBundle(map->cutscene, film_resource, film_name);
    // Flat maps need this as well, which is why it comes before the polygon test: RecordOverlay
    // resolves their backdrop without a command buffer.
    if (map->bundle) load_bundle(map, cmd);
    if (!snapshot->map.polygon_used) return true;
    if (!ensure_target(map)) {
        Nimbra_RequestFatalRendererError("briefing map target creation");
        return false;
    }
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    NimbraDrawList_Begin(map->list, map->target, VEK_SCENE2D_MAP_WIDTH, VEK_SCENE2D_MAP_HEIGHT, 0, black);
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, map->list, VEK_SCENE2D_MAP_WIDTH, VEK_SCENE2D_MAP_HEIGHT);
    VekScene2dMapResolveContext ctx = {map, cmd};
    const VekScene2dMapResolver resolver = {VekScene2dMap_ResolveBackdropSprite, &ctx};
    // Recorded ahead of the dispatched items so that they land on top of the backdrop.
    VekScene2dMapComposition_RecordSource(&canvas, snapshot, &resolver);
    VekScene2dDispatchInput in = {};
    in.actor_views = views;
    // A null view array forces the count to zero whatever the caller passed.
    in.actor_view_count = views ? view_count : 0;
    in.texts = snapshot->ui_texts;
    in.text_count = count_of(snapshot, VEK_SNAPSHOT_UI_TEXTS, VEK_SNAPSHOT_MAX_UI_TEXTS);
    in.paint_commands = snapshot->paint_cmds;
    in.paint_count = count_of(snapshot, VEK_SNAPSHOT_PAINT_CMDS, VEK_SNAPSHOT_MAX_PAINT_CMDS);
    in.palette = snapshot->palette;
    in.source_width = 320;
    in.source_height = 200;
    // Every other 320x200 path draws with VGA pixels; so does the composition.
    in.pixel_aspect = 1;
    in.layer = 1;
    in.cutscene = map->cutscene;
    in.text_renderer = map->text;
    in.film_resource = film_resource;
    in.film_name = film_name;
    in.cel = cel;
    // No hook runs here, so the map overlay is not drawn into its own composition.
    in.hook = nullptr;
    in.hook_key = VEK_SCENE2D_NO_KEY;
    VekScene2dSnapshotDispatch_Run(map->list, VEK_SCENE2D_MAP_WIDTH, VEK_SCENE2D_MAP_HEIGHT, &in);
    // Preparation has to succeed before the list can be rendered. On failure ready is still 0 and
    // the overlay skips the quad.
    if (!NimbraDrawList_Prepare(map->list, cmd)) {
        Nimbra_RequestFatalRendererError("briefing map draw-list preparation");
        return false;
    }
    NimbraDrawList_Render(map->list, cmd);
    // Set after the render call, since RecordOverlay takes this flag as proof that the target
    // holds this frame's map.
    map->ready = 1;
    ++map->compositions;
    return true;
}

void VekScene2dMap_RecordOverlay(VekScene2dMap* map, NimbraDrawList* list, int32_t output_width,
                                 int32_t output_height, const VekSnapshot* snapshot)
{
    if (!map || !list || !map_shown(snapshot) || output_width <= 0 || output_height <= 0) return;
    const bool composed = snapshot->map.polygon_used != 0;
    // Stops a composed map whose Prep was skipped or failed, which would otherwise show old or
    // missing texture contents.
    if (composed && (!map->ready || !map->target)) return;
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, output_width, output_height);
    VekScene2dMapResolveContext ctx = {map, nullptr};
    const VekScene2dMapResolver resolver = {VekScene2dMap_ResolveBackdropSprite, &ctx};
    NimbraTexture* texture = composed ? Nimbra_RenderTargetGetTexture(map->target) : nullptr;
    VekScene2dMapComposition_RecordOverlay(&canvas, snapshot, &resolver, texture, map->target_width,
                                           map->target_height);
}

/*
 * Keeps two offscreen pictures, the 2D scene and the cursor, and hands each to the presenter as a
 * texture layer. Once the start-up functions have run, a display frame goes through
 * VekRemaster2d_SetFrame, which stores the layout and cursor position as the view, then
 * VekRemaster2d_SceneStep, VekRemaster2d_SubmitSceneLayer and VekRemaster2d_CursorStep, which read
 * that view. The scene step either holds the old picture or records a new one into the target,
 * resizing the target first when the layout generation moved on. The cursor picture is redrawn
 * only when its look changes; movement just shifts its layer. A single static state carries the
 * targets, draw lists and remembered values between these calls.
 */
#include "remaster/vek_remaster_2d.h"

#include <cmath>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "remaster/scene2d/vek_remaster_snapshot.h"
#include "remaster/scene2d/vek_scene2d_actors.h"
#include "remaster/scene2d/vek_scene2d_crawl.h"
#include "remaster/scene2d/vek_scene2d_cursor.h"
#include "remaster/scene2d/vek_scene2d_cutscene.h"
#include "remaster/scene2d/vek_scene2d_dispatch.h"
#include "remaster/scene2d/vek_scene2d_map.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/vek_remaster.h"
#include "remaster/vek_remaster_host.h"
#include "scene/draw_list2d.h"
#include "services/vek_snapshot.h"

namespace {

enum : int32_t {
    kFormat = NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB,
    kListCapacity = 17042,
    kCursorListCapacity = 8,
    // Side of the square cursor target in pixels. The cursor is recorded around its centre at 256,
    // 256, and the layer is later placed 256 pixels up and left of the cursor position, so both
    // places must use the same constant.
    kCursorLayer = 512,
    kMaxViews = 256,
    kTagSize = 64,
};

// The hook's view of the frame: the map renderer and the snapshot being drawn.
struct MapContext {
    // Both pointers are borrowed. The context is refilled before each dispatch that may call the
    // hook, since the snapshot belongs to the caller.
    VekScene2dMap* map;
    const VekSnapshot* snapshot;
};

struct State {
    VekScene2dCutscene* cutscene;
    // Set only when VekRemaster2d_InitScenes made the cutscene renderer; one passed to
    // VekRemaster2d_InitScenesWith stays the caller's and is not shut down here.
    uint8_t owns_cutscene;
    VekScene2dTextRenderer* text;  // the front's
    VekScene2dMap* map;
    NimbraRenderTarget* target;
    // The target replaced by the last resize. The command buffer that stretches it into the new
    // one still samples it, so it is kept until a later step instead of being destroyed at once.
    NimbraRenderTarget* retired;
    NimbraDrawList* list;
    int32_t width, height;
    // The layout generation the target was last matched to; a different one in the view means the
    // size has to be checked again.
    uint32_t generation;
    uint8_t held;
    // Scene tag of the last recorded picture. A change of tag makes the next recording start from
    // a cleared target.
    char last_tag[kTagSize];
    VekScene2dCursor* cursor;
    NimbraRenderTarget* cursor_target;
    NimbraDrawList* cursor_list;
    uint32_t cursor_palette[256];
    float cursor_scale[2];
    // Kept for its address only, as part of the key that decides whether the cursor picture is
    // still current.
    const uint8_t* cursor_bitmap;
    uint8_t cursor_mode;
    uint8_t cursor_valid;
    VekRemaster2dView view;
    MapContext map_context;
    uint32_t cursor_draws, scene_draws, upload_only, resizes;
};

State s_state;
// Scratch array refilled from the snapshot by each scene recording. Uploads, map preparation and
// the draw calls of one recording all read the same views, so nothing may rebuild it in between.
VekScene2dActorView s_views[kMaxViews];
// Held apart from the state, so VekRemaster2d_Shutdown does not remove the installed callbacks.
VekRemaster2dHost s_host;

// The first request wins: a deeper call that already named its phase is not overwritten by the
// more general phase of its caller.
void fatal(const char* phase)
{
    if (!Nimbra_FatalErrorRequested()) Nimbra_RequestFatalRendererError(phase);
}

// Caps a snapshot count at the capacity of its array, so that loops over the entries stay inside
// it. Without a snapshot the count is 0.
int32_t count_of(const VekSnapshot* s, int32_t part, int32_t capacity)
{
    if (!s) return 0;
    const int32_t n = s->counts[part];
    return n > capacity ? capacity : n;
}

// The classic library's presentation size, 320 x 200 for zeros (and without a snapshot).
void presentation_size(const VekSnapshot* s, int32_t* w, int32_t* h)
{
    *w = s && s->ravik_width ? s->ravik_width : 320;
    *h = s && s->ravik_height ? s->ravik_height : 200;
}

void destroy_retired(void)
{
    Nimbra_DestroyRenderTarget(s_state.retired);
    s_state.retired = nullptr;
}

bool layout_changed(void) { return s_state.view.has_layout && s_state.view.generation != s_state.generation; }

// The standard sRGB decoding, needed because fade colours arrive as sRGB bytes while the tint is
// computed on linear values. Byte 10 is 0.0392 and takes the straight part, giving about 0.0030;
// byte 11 is 0.0431 and already takes the power curve.
float srgb_byte_to_linear(uint8_t byte)
{
    const float c = (float)byte / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

bool submit(NimbraCommandBuffer* cmd, const char* phase)
{
    if (Nimbra_SubmitCommandBuffer(cmd)) return true;
    fatal(phase);
    return false;
}

// The hold step: the old picture stays; only a layout change resizes the target.
bool hold_step(void)
{
    // True without touching the GPU: the picture already in the target is still the one to show.
    if (!layout_changed()) return true;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        fatal("remaster 2D resize command-buffer acquisition");
        return false;
    }
    destroy_retired();
    if (!VekRemaster_ResizeScene2dTarget(cmd)) {
        // An acquired command buffer has to end in either a submit or a cancel, which is why each
        // early exit after the acquisition cancels it.
        Nimbra_CancelCommandBuffer(cmd);
        return false;
    }
    return submit(cmd, "remaster 2D resize command-buffer submission");
}

} // namespace

// ---- Start-up and shut-down ----

bool VekRemaster2d_InitCursor(void)
{
    // A failure leaves whatever was made in the state, where VekRemaster2d_Shutdown finds and
    // releases it.
    s_state.cursor = VekScene2dCursor_Init();
    s_state.cursor_list = NimbraDrawList_Create(kCursorListCapacity);
    s_state.cursor_target = VekRemaster_CreateLayerTarget(kCursorLayer, kCursorLayer, kFormat, "remaster cursor layer");
    if (!s_state.cursor || !s_state.cursor_list || !s_state.cursor_target) {
        fatal("cursor presentation resource creation");
        return false;
    }
    return true;
}

bool VekRemaster2d_InitTarget(NimbraCommandBuffer* startup, int32_t width, int32_t height, uint32_t generation)
{
    // The size test comes first, so the creation is not attempted for an empty size and the target
    // stays null.
    if (width <= 0 || height <= 0 || !(s_state.target = VekRemaster_CreateLayerTarget(width, height, kFormat, "remaster 2D"))) {
        fatal("remaster 2D target creation");
        return false;
    }
    s_state.width = width;
    s_state.height = height;
    s_state.generation = generation;
    // A render pass without draws, only to clear the new target: the layer may be submitted before
    // any scene has been recorded, and a fresh target has no defined content. A null start-up
    // command buffer therefore counts as a failure.
    NimbraRenderPassDesc desc = {};
    desc.color_target = s_state.target;
    desc.clear_color = 1;
    desc.command_buffer = startup;
    desc.label = "remaster 2D clear";
    NimbraRenderPass* pass = startup ? Nimbra_BeginRenderPass(&desc) : nullptr;
    if (!pass) {
        fatal("remaster 2D target initialization");
        return false;
    }
    Nimbra_EndRenderPass(pass);
    return true;
}

bool VekRemaster2d_InitScenes(NimbraCommandBuffer* startup, const char* resource_root, const char* group,
                              VekScene2dTextRenderer* text)
{
    // Without a resource root, or when the renderer cannot be made, start-up goes on with a null
    // cutscene, and text, map and crawl still work. Only a fatal error already requested stops it.
    VekScene2dCutscene* cutscene = resource_root ? VekScene2dCutscene_Init(resource_root, group) : nullptr;
    if (!cutscene) {
        // The manifest reader said why (no manifests, an unreadable folder).
        if (Nimbra_FatalErrorRequested()) return false;
    }
    const bool ok = VekRemaster2d_InitScenesWith(startup, cutscene, text);
    // Has to follow the call above, which resets the flag to 0. It is set even when that call
    // failed, so that shutdown still frees the cutscene.
    s_state.owns_cutscene = cutscene ? 1 : 0;
    return ok;
}

bool VekRemaster2d_InitScenesWith(NimbraCommandBuffer* startup, VekScene2dCutscene* cutscene,
                                  VekScene2dTextRenderer* text)
{
    s_state.text = text;
    s_state.cutscene = cutscene;
    s_state.owns_cutscene = 0;
    s_state.map = VekScene2dMap_Init(startup, kFormat, s_state.cutscene, text);
    s_state.list = NimbraDrawList_Create(kListCapacity);
    if (!s_state.map || !s_state.list) {
        fatal("remaster 2D resource creation");
        return false;
    }
    return true;
}

void VekRemaster2d_Shutdown(void)
{
    Nimbra_DestroyRenderTarget(s_state.cursor_target);
    NimbraDrawList_Destroy(s_state.cursor_list);
    VekScene2dCursor_Shutdown(s_state.cursor);
    NimbraDrawList_Destroy(s_state.list);
    // The map was created with the cutscene renderer, so it goes before it. The text renderer is
    // not released here because it belongs to the front.
    VekScene2dMap_Shutdown(s_state.map);
    Nimbra_DestroyRenderTarget(s_state.target);
    Nimbra_DestroyRenderTarget(s_state.retired);
    if (s_state.owns_cutscene) VekScene2dCutscene_Shutdown(s_state.cutscene);
    std::memset(&s_state, 0, sizeof(s_state));
}

// ---- Per display frame ----

void VekRemaster2d_SetView(const VekRemaster2dView* view)
{
    // A null view leaves has_layout at 0, which stops the scene layer, the resize and the cursor
    // placement until a new view arrives.
    if (view)
        s_state.view = *view;
    else
        std::memset(&s_state.view, 0, sizeof(s_state.view));
}

void VekRemaster2d_InstallHost(const VekRemaster2dHost* host)
{
    if (host)
        s_host = *host;
    else
        std::memset(&s_host, 0, sizeof(s_host));
}

const VekRemaster2dHost* VekRemaster2d_Host(void) { return &s_host; }

void VekRemaster2d_SetFrame(const VekRemasterLayout* layout, bool aspect_correct)
{
    // The view is rebuilt from zero each time, so no value of an earlier layout survives when the
    // layout is null. Every host callback is optional: a missing one leaves the cursor at 0, 0 or
    // its flag at 0.
    VekRemaster2dView v = {};
    if (layout) {
        v.has_layout = 1;
        v.classic_x = layout->classic.x;
        v.classic_y = layout->classic.y;
        v.classic_width = layout->classic.width;
        v.classic_height = layout->classic.height;
        v.modern_x = layout->modern.x;
        v.modern_y = layout->modern.y;
        v.modern_width = layout->modern.width;
        v.modern_height = layout->modern.height;
        v.render_width = layout->render_width;
        v.render_height = layout->render_height;
        v.generation = layout->generation;
    }
    if (s_host.cursor_position) s_host.cursor_position(&v.cursor_x, &v.cursor_y);
    v.external_cursor = s_host.uses_external_cursor && s_host.uses_external_cursor() ? 1 : 0;
    v.presented_vga = s_host.presented_vga && s_host.presented_vga() ? 1 : 0;
    v.aspect_correct = aspect_correct ? 1 : 0;
    s_state.view = v;
}

bool VekRemaster2d_HasBundle(void)
{
    return s_state.target && s_state.cutscene && VekRemasterSnapshot_HasScene2dBundle(s_state.cutscene);
}

// Decides between holding and recording. True means the target has a picture to show; false means
// that the layer is fully faded out or that a step failed, and only the latter comes with a fatal
// request.
bool VekRemaster2d_SceneStep(const VekSnapshot* snapshot, float alpha)
{
    // The previous hold state is passed on as the held argument, so the first recording after a
    // covering fade starts from a cleared target instead of drawing over the frozen picture.
    const bool before = s_state.held != 0;
    s_state.held = snapshot && snapshot->fade.covering ? 1 : 0;
    if (s_state.held) {
        // The classic picture is frozen under a fade: the 2D picture stays as well.
        if (!(alpha > 0.0f)) return false;
        return hold_step();
    }
    if (!(alpha > 0.0f)) return false;
    const bool redraw = snapshot && snapshot->redraw_model == 1;
    return VekRemaster_RenderScene2dTarget(snapshot, redraw, before);
}

// Combines the layer's cross-fade with the game's own fade, for a premultiplied layer. With alpha
// 0.5, fade level 51 (0.2) and a white fade colour, colour is multiplied by 0.1 and 0.4 is added,
// so a white pixel ends at 0.5, exactly its alpha. Without an active fade the level is 1 and
// nothing is added.
void VekRemaster2d_ComputeTint(const VekSnapshot* snapshot, float alpha, VekRemaster2dTint* out)
{
    if (!out) return;
    float level = 1.0f;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    if (snapshot && snapshot->fade.active) {
        level = (float)snapshot->fade.level / 255.0f;
        colour[0] = srgb_byte_to_linear(snapshot->fade.red);
        colour[1] = srgb_byte_to_linear(snapshot->fade.green);
        colour[2] = srgb_byte_to_linear(snapshot->fade.blue);
    }
    out->multiply[0] = out->multiply[1] = out->multiply[2] = alpha * level;
    out->multiply[3] = alpha;
    for (int i = 0; i < 3; ++i) out->add[i] = alpha * (1.0f - level) * colour[i];
}

bool VekRemaster2d_SubmitSceneLayer(const VekSnapshot* snapshot, float alpha)
{
    if (!s_state.target || !s_state.view.has_layout) return false;
    VekRemaster2dTint tint;
    VekRemaster2d_ComputeTint(snapshot, alpha, &tint);
    NimbraTextureLayer layer = {};
    layer.texture = Nimbra_RenderTargetGetTexture(s_state.target);
    // The target has the render size but is shown in the modern rectangle, so the presenter scales
    // it when the two differ.
    layer.destination = NimbraRectI{s_state.view.modern_x, s_state.view.modern_y, s_state.view.modern_width,
                                    s_state.view.modern_height};
    layer.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED;
    layer.color_mode = 2;
    layer.color_adjust_enabled = 1;
    std::memcpy(layer.multiply, tint.multiply, sizeof(layer.multiply));
    std::memcpy(layer.add, tint.add, sizeof(layer.add));
    if (Nimbra_SubmitTextureLayer(&layer)) return true;
    fatal("remaster 2D layer submission");
    return false;
}

// ---- The 2D scene ----

bool VekRemaster_ResizeScene2dTarget(NimbraCommandBuffer* cmd)
{
    const VekRemaster2dView& v = s_state.view;
    // Returns false without a fatal request, since a missing or empty layout is not a GPU failure.
    if (!v.has_layout || v.render_width <= 0 || v.render_height <= 0) return false;
    if (s_state.generation == v.generation && s_state.target) return true;
    // A new generation may only have moved the picture. With the size unchanged the target is kept
    // and just marked as matched, which saves an allocation and a blurring copy.
    if (s_state.target && s_state.width == v.render_width && s_state.height == v.render_height) {
        s_state.generation = v.generation;
        return true;
    }
    NimbraRenderTarget* next = VekRemaster_CreateLayerTarget(v.render_width, v.render_height, kFormat, "remaster 2D");
    if (!next) {
        fatal("remaster 2D target resize");
        return false;
    }
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    NimbraDrawList_Begin(s_state.list, next, v.render_width, v.render_height, 0, clear);
    if (s_state.target) {
        // The old picture is carried over, stretched to the new size.
        NimbraDrawListSprite sprite = {};
        sprite.texture = Nimbra_RenderTargetGetTexture(s_state.target);
        sprite.uv[2] = 1.0f;
        sprite.uv[3] = 1.0f;
        sprite.dest[2] = (float)v.render_width;
        sprite.dest[3] = (float)v.render_height;
        for (float& c : sprite.tint) c = 1.0f;
        sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
        sprite.filter = NIMBRA_DRAW_FILTER_LINEAR;
        NimbraDrawList_AddSprite(s_state.list, &sprite);
    }
    // Until this succeeds the state still names the old target, so a failure only has to destroy
    // the new one.
    if (!NimbraDrawList_Prepare(s_state.list, cmd)) {
        Nimbra_DestroyRenderTarget(next);
        fatal("remaster 2D resize preparation");
        return false;
    }
    NimbraDrawList_Render(s_state.list, cmd);
    destroy_retired();
    // Rendering has only been recorded so far, and the command buffer reads the old target once
    // the caller submits it. Destroying it here would pull the source from under that copy.
    s_state.retired = s_state.target;
    s_state.target = next;
    s_state.width = v.render_width;
    s_state.height = v.render_height;
    s_state.generation = v.generation;
    ++s_state.resizes;
    return true;
}

// The dispatch calls this when it reaches the map's place in the drawing order, so the map overlay
// lands between the other scene items instead of above or below all of them.
void VekRemaster_EmitMapQuad(void* context, NimbraDrawList* list, int32_t a, int32_t b)
{
    const MapContext* ctx = (const MapContext*)context;
    if (!ctx) return;
    VekScene2dMap_RecordOverlay(ctx->map, list, a, b, ctx->snapshot);
}

// Records one 2D picture on a single command buffer: resize, uploads, fonts and preparation first,
// then the draw list. The resize must precede the draws because it may replace the target they go
// to. The three reasons to clear are a redraw, the end of a hold and a changed scene tag;
// otherwise new items are drawn over the old picture.
bool VekRemaster_RenderScene2dTarget(const VekSnapshot* snapshot, bool redraw, bool held)
{
    if (!s_state.list) return false;
    int32_t source_w, source_h;
    presentation_size(snapshot, &source_w, &source_h);
    const uint8_t vga = snapshot ? snapshot->ravik_width_320 : 1;
    int32_t cel = 0;
    const char* resource = nullptr;
    const char* film = nullptr;
    const int32_t view_count =
        snapshot ? VekRemasterSnapshot_BuildActorViewsFrom(snapshot, s_views, kMaxViews, &cel, &resource, &film) : 0;

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        fatal("remaster 2D command-buffer acquisition");
        return false;
    }
    // The resize that retired this target was submitted in an earlier step, so its last use is
    // already queued.
    destroy_retired();
    if (!VekRemaster_ResizeScene2dTarget(cmd)) {
        Nimbra_CancelCommandBuffer(cmd);
        return false;
    }
    if (s_state.cutscene) VekScene2dCutscene_PrepUploads(s_state.cutscene, cmd, resource, film, cel, s_views, view_count);
    // The fonts this picture's text asks for are there before it is recorded (the title
    // crawl and the briefing map may use any).
    if (s_state.text && snapshot) {
        const bool any = count_of(snapshot, VEK_SNAPSHOT_CRAWL_LINES, VEK_SNAPSHOT_MAX_CRAWL_LINES) > 0 ||
                         (s_state.map && snapshot->map.active);
        const uint32_t asked =
            any ? VEK_SCENE2D_ALL_FONTS
                : VekScene2dText_SlotsOf(snapshot->ui_texts,
                                         count_of(snapshot, VEK_SNAPSHOT_UI_TEXTS, VEK_SNAPSHOT_MAX_UI_TEXTS));
        VekScene2dTextRenderer_PrepareFonts(s_state.text, cmd, asked);
    }
    bool prepared = true;
    // The call stands left of the && so that it runs whatever the flag holds; the map preparation
    // below does the same and still runs when the crawl's failed.
    if (s_state.text) prepared = VekScene2dTextRenderer_PrepTitleCrawl(s_state.text, cmd, snapshot) && prepared;
    if (s_state.map && snapshot)
        prepared = VekScene2dMap_Prep(s_state.map, cmd, snapshot, s_views, view_count, resource, film, cel) && prepared;
    // Also checks for a fatal request, because the upload and font calls above return nothing that
    // is tested here.
    if (!prepared || Nimbra_FatalErrorRequested()) {
        Nimbra_CancelCommandBuffer(cmd);
        fatal("remaster 2D resource preparation");
        return false;
    }

    char tag[kTagSize] = {};
    if (snapshot) std::memcpy(tag, snapshot->scene_tag, kTagSize);
    // The copy takes all 64 bytes, so the last one is forced to zero to keep the tag a terminated
    // string. Without a snapshot the tag is empty.
    tag[kTagSize - 1] = '\0';
    const bool tag_changed = std::strncmp(tag, s_state.last_tag, kTagSize) != 0;
    std::memcpy(s_state.last_tag, tag, kTagSize);

    const int32_t text_count = count_of(snapshot, VEK_SNAPSHOT_UI_TEXTS, VEK_SNAPSHOT_MAX_UI_TEXTS);
    const int32_t crawl_count = count_of(snapshot, VEK_SNAPSHOT_CRAWL_LINES, VEK_SNAPSHOT_MAX_CRAWL_LINES);
    const bool map_on = s_state.map && snapshot && snapshot->map.active;
    // Can only be true with a snapshot, since each of the four parts is zero or off without one.
    // The unguarded reads of the snapshot's palette and texts further down rely on this.
    const bool content = text_count > 0 || view_count > 0 || map_on || crawl_count > 0;
    const bool fresh = redraw || held || tag_changed;
    if (!content && !fresh) {
        // Nothing new was emitted: the uploads go, the old picture stays.
        ++s_state.upload_only;
        // Submitted rather than cancelled: besides the uploads, the buffer may hold the copy into
        // a resized target that the state already uses.
        return submit(cmd, "remaster 2D upload command-buffer submission");
    }

    float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The background is opaque black only when the film's bundle fits this source picture and is
    // itself opaque. In every other case it stays transparent, and what lies below the layer shows
    // through the gaps.
    if (s_state.cutscene && resource && film &&
        VekScene2dCutscene_BundleMatchesSource(s_state.cutscene, resource, film, source_w, source_h, vga) &&
        VekScene2dCutscene_BundleIsOpaque(s_state.cutscene, resource, film))
        clear[3] = 1.0f;
    // The old content is kept only when there is something to add and no reason to start afresh. A
    // fresh step without content just clears the target.
    NimbraDrawList_Begin(s_state.list, s_state.target, s_state.width, s_state.height, content && !fresh ? 1 : 0,
                         clear);
    if (content) {
        const int32_t w = s_state.width, h = s_state.height;
        // A redraw draws the actors and then all texts directly, without the dispatch, so paint
        // commands and the map hook play no part in it.
        if (redraw) {
            if (s_state.cutscene)
                VekScene2dCutscene_RecordActorsInSource(s_state.cutscene, s_state.list, w, h, source_w, source_h, vga,
                                                        resource, film, cel, s_views, view_count);
            if (s_state.text && text_count > 0) {
                // Scales source pixels to a 2880 by 2160 space, which is 4:3. A 320x200 source
                // gets 9 and 10.8, a 640x480 source 4.5 both ways.
                const VekScene2dTextSpace space = {source_w, source_h, 2880.0f / (float)source_w,
                                                   2160.0f / (float)source_h, 1.0f, 0};
                VekScene2dTextRenderer_RecordInSpace(s_state.text, s_state.list, w, h, &space, snapshot->ui_texts,
                                                     text_count, snapshot->palette);
            }
        } else {
            s_state.map_context = MapContext{s_state.map, snapshot};
            VekScene2dDispatchInput in = {};
            in.actor_views = s_views;
            in.actor_view_count = view_count;
            in.texts = snapshot ? snapshot->ui_texts : nullptr;
            in.text_count = text_count;
            in.paint_commands = snapshot ? snapshot->paint_cmds : nullptr;
            in.paint_count = count_of(snapshot, VEK_SNAPSHOT_PAINT_CMDS, VEK_SNAPSHOT_MAX_PAINT_CMDS);
            in.palette = snapshot ? snapshot->palette : nullptr;
            in.source_width = source_w;
            in.source_height = source_h;
            in.pixel_aspect = vga;
            in.layer = 1;  // what the game drew on the screen
            in.cutscene = s_state.cutscene;
            in.text_renderer = s_state.text;
            in.film_resource = resource;
            in.film_name = film;
            in.cel = cel;
            // The hook has no place in the order unless the map is active; the block below then
            // gives it the map's own key.
            in.hook_key = VEK_SCENE2D_NO_KEY;
            if (map_on) {
                in.hook = VekRemaster_EmitMapQuad;
                in.hook_key = (int16_t)snapshot->map.overlay_order;
                in.hook_user = &s_state.map_context;
            }
            VekScene2dSnapshotDispatch_Run(s_state.list, w, h, &in);
        }
        // Recorded last on both paths, so the crawl lies over actors and texts.
        if (s_state.text && crawl_count > 0)
            VekScene2dTextRenderer_RecordTitleCrawl(s_state.text, s_state.list, w, h, snapshot, snapshot->palette);
    }
    if (!NimbraDrawList_Prepare(s_state.list, cmd)) {
        Nimbra_CancelCommandBuffer(cmd);
        fatal("remaster 2D draw-list preparation");
        return false;
    }
    NimbraDrawList_Render(s_state.list, cmd);
    ++s_state.scene_draws;
    return submit(cmd, "remaster 2D command-buffer submission");
}

// ---- The cursor ----

bool VekRemaster2d_PlaceCursor(const VekSnapshot* snapshot, const VekRemaster2dView* view, bool two_d_on, float alpha,
                               VekRemasterCursorPlacement* out)
{
    if (!out) return false;
    std::memset(out, 0, sizeof(*out));
    if (!snapshot || !view || !view->has_layout) return false;
    const VekSnapshotCursor& c = snapshot->cursor;
    if (!c.visible || c.width <= 0 || c.height <= 0) return false;
    const bool external = view->external_cursor != 0;
    // An external cursor is shown even while the 2D layer is off or faded out, and always at full
    // alpha; otherwise the cursor fades with that layer.
    if (!external && (!two_d_on || !(alpha > 0.0f))) return false;
    int32_t w, h;
    presentation_size(snapshot, &w, &h);
    int32_t x0 = view->classic_x, y0 = view->classic_y;
    int32_t rw = view->classic_width, rh = view->classic_height;
    const bool vga_case = external && view->aspect_correct && view->presented_vga;
    bool edition_scale = false;
    // Here a 320x200 picture fills the whole classic rectangle without bars. In 960x720 that gives
    // scales of 3 and 3.6.
    if (vga_case) {
        if (w != 320 || h != 200) return false;
    } else if (external && snapshot->frontend_id == 1) {
        // The VEK98 frontend shows its 320x200 pictures letterboxed in 640x480.
        if (w == 320 && h == 200) {
            y0 = y0 + rh / 12;
            rh = rh * 400 / 480;
        }
        edition_scale = external;
    }
    out->x = view->cursor_x * (float)rw / (float)w + (float)x0;
    out->y = view->cursor_y * (float)rh / (float)h + (float)y0;
    if (edition_scale) {
        // The size follows a fixed 320x240 grid and not the presentation size, so the cursor does
        // not shrink on 640x480 pages: in 960x720 it is scaled by 3 on both, where the general
        // rule would give 1.5.
        out->scale_x = (float)view->classic_width / 320.0f;
        out->scale_y = (float)view->classic_height / 240.0f;
    } else {
        out->scale_x = (float)rw / (float)w;
        out->scale_y = (float)rh / (float)h;
    }
    out->alpha = external ? 1.0f : alpha;
    return true;
}

bool VekRemaster_ResolveCursorLayerPlacement(const VekSnapshot* snapshot, bool two_d_on, float alpha,
                                             VekRemasterCursorPlacement* out)
{
    return VekRemaster2d_PlaceCursor(snapshot, &s_state.view, two_d_on, alpha, out);
}

namespace {

// Position and alpha are left out on purpose, as they are applied to the layer and need no redraw.
// The bitmap is compared by address, not by its pixels.
bool cursor_changed(const VekSnapshot* snapshot, const VekRemasterCursorPlacement& p, const uint8_t* bitmap)
{
    return !s_state.cursor_valid || s_state.cursor_scale[0] != p.scale_x || s_state.cursor_scale[1] != p.scale_y ||
           s_state.cursor_bitmap != bitmap || s_state.cursor_mode != snapshot->cursor.image ||
           std::memcmp(s_state.cursor_palette, snapshot->palette, sizeof(s_state.cursor_palette)) != 0;
}

bool draw_cursor(const VekSnapshot* snapshot, const VekRemasterCursorPlacement& p)
{
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        fatal("cursor command-buffer acquisition");
        return false;
    }
    int32_t width = 0, height = 0;
    const uint8_t* bitmap = VekCursorSnapshot_Bitmap(&width, &height);
    if (!VekScene2dCursor_Prep(s_state.cursor, cmd, bitmap, width, height, snapshot->palette)) {
        Nimbra_CancelCommandBuffer(cmd);
        return false;
    }
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    NimbraDrawList_Begin(s_state.cursor_list, s_state.cursor_target, kCursorLayer, kCursorLayer, 0, clear);
    VekScene2dCursor_RecordLayer(s_state.cursor, s_state.cursor_list, kCursorLayer, kCursorLayer,
                                 (float)(kCursorLayer / 2), (float)(kCursorLayer / 2), p.scale_x, p.scale_y,
                                 &snapshot->cursor);
    if (!NimbraDrawList_Prepare(s_state.cursor_list, cmd)) {
        Nimbra_CancelCommandBuffer(cmd);
        fatal("cursor draw-list preparation");
        return false;
    }
    NimbraDrawList_Render(s_state.cursor_list, cmd);
    if (!submit(cmd, "cursor command-buffer submission")) return false;
    // The key is stored only after a successful submit, so a failed drawing is never taken for a
    // current one.
    s_state.cursor_scale[0] = p.scale_x;
    s_state.cursor_scale[1] = p.scale_y;
    s_state.cursor_bitmap = bitmap;
    s_state.cursor_mode = snapshot->cursor.image;
    std::memcpy(s_state.cursor_palette, snapshot->palette, sizeof(s_state.cursor_palette));
    s_state.cursor_valid = 1;
    ++s_state.cursor_draws;
    return true;
}

} // namespace

bool VekRemaster2d_CursorStep(const VekSnapshot* snapshot, bool two_d_on, float alpha)
{
    // Having no cursor to show counts as success here and below; false is kept for a failed
    // drawing or submission.
    if (!s_state.cursor || !s_state.cursor_target || !s_state.cursor_list) return true;
    VekRemasterCursorPlacement p;
    if (!VekRemaster_ResolveCursorLayerPlacement(snapshot, two_d_on, alpha, &p)) return true;
    int32_t width = 0, height = 0;
    const uint8_t* bitmap = VekCursorSnapshot_Bitmap(&width, &height);
    if (cursor_changed(snapshot, p, bitmap) && !draw_cursor(snapshot, p)) return false;
    NimbraTextureLayer layer = {};
    layer.texture = Nimbra_RenderTargetGetTexture(s_state.cursor_target);
    // Puts the centre of the square layer on the cursor position: at 300, 100 the layer starts at
    // 44, -156. The size equals the target's, so the cursor is not scaled a second time.
    layer.destination = NimbraRectI{(int32_t)(p.x - (float)(kCursorLayer / 2)), (int32_t)(p.y - (float)(kCursorLayer / 2)),
                                    kCursorLayer, kCursorLayer};
    layer.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED;
    layer.color_mode = 2;
    layer.color_adjust_enabled = 1;
    // Colour and alpha are both multiplied, as the premultiplied blend requires for an even fade.
    for (float& m : layer.multiply) m = p.alpha;
    if (Nimbra_SubmitTextureLayer(&layer)) return true;
    fatal("cursor texture layer submission");
    return false;
}

// ---- Inspection ----

void VekRemaster2d_GetInfo(VekRemaster2dInfo* out)
{
    if (!out) return;
    std::memset(out, 0, sizeof(*out));
    out->target_width = s_state.width;
    out->target_height = s_state.height;
    out->generation = s_state.generation;
    out->has_target = s_state.target ? 1 : 0;
    out->has_retired = s_state.retired ? 1 : 0;
    out->held = s_state.held;
    out->cursor_valid = s_state.cursor_valid;
    out->cursor_draws = s_state.cursor_draws;
    out->scene_draws = s_state.scene_draws;
    out->upload_only = s_state.upload_only;
    out->resizes = s_state.resizes;
}

// The pointer holds only until the next resize, which replaces the target, so callers should fetch
// it anew each frame.
NimbraRenderTarget* VekRemaster2d_Target(void) { return s_state.target; }
NimbraRenderTarget* VekRemaster2d_CursorTarget(void) { return s_state.cursor_target; }
VekScene2dCutscene* VekRemaster2d_Cutscene(void) { return s_state.cutscene; }
VekScene2dMap* VekRemaster2d_Map(void) { return s_state.map; }

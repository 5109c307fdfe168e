/*
 * Draws the remastered picture over the classic one and fades between the two with a blend ramp.
 * The renderers, targets, options and pending work live in one shared state, s, which
 * VekRemaster_Init has to set up first. In each frame VekRemaster_BeginFrame applies changed
 * options and handles the toggle key; VekRemaster_Frame then prepares or rebuilds flight
 * resources, advances the ramp, records the flight into an offscreen target only when something in
 * it changed, and submits the flight, 2D and cursor layers in that order. New options and a new
 * flight source are only stored by their setters and take effect in these steps.
 */
#include "remaster/vek_remaster.h"

#include "assets/vek_flight_assets.h"
#include "assets/vek_flight_catalog.h"
#include "game/vek_game_shell.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "remaster/cockpit/vek_cockpit_renderer.h"
#include "remaster/flight/vek_flight_frame.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/scene2d/vek_scene2d_cutscene.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/vek_remaster_2d.h"
#include "remaster/vek_remaster_host.h"
#include "scene/present.h"
#include "services/vek_snapshot.h"
#include "dx/nimbra_dx5.h"

#include <cstdio>
#include <cstring>

namespace {

// The whole state of the remaster. Init and Shutdown replace it with a fresh VekRemaster, so a
// field added there is reset with the rest.
VekRemaster s;
// Kept outside s, so that a replaced serial source survives Init and Shutdown.
VekRemasterSerialFn s_serial_source;

uint64_t classic_frame_serial(void)
{
    return s_serial_source ? s_serial_source() : NimbraDx5_GetClassicFlightFrameSerial();
}

// Requests the fatal renderer error of a phase unless one is pending already.
void fail(const char* phase)
{
    // Callers further up call this again for the same failure; the check keeps the first phase,
    // the one nearest the cause.
    if (!Nimbra_FatalErrorRequested()) Nimbra_RequestFatalRendererError(phase);
}

void destroy_target(NimbraRenderTarget** target)
{
    if (*target) Nimbra_DestroyRenderTarget(*target);
    *target = nullptr;
}

// --- Options -------------------------------------------------------------------------------

float sdr_gamma(int32_t selector)
{
    if (selector == VEK_GAMMA_2_2) return 2.2f;
    if (selector == VEK_GAMMA_2_4) return 2.4f;
    return 0.0f;
}

// Applies the live options; false when the frame's begin step has to end here.
bool apply_options(void)
{
    // Cleared before the work, so options that fail to apply are not tried again each frame.
    s.options_dirty = 0;
    const VekRemasterVideoOptions& o = s.options;
    if (!Nimbra_SetOutputHdr(o.hdr ? 1 : 0)) {
        fail("HDR output configuration");
        return false;
    }
    Nimbra_SetOutputSdrContentGamma(sdr_gamma(o.sdr_content_gamma));
    Nimbra_SetOutputPaperWhiteNits(o.paper_white_auto ? 0.0f : o.paper_white_nits);
    // During Init there is no flight renderer yet; init_flight hands it desc->render instead.
    if (s.flight &&
        !VekFlightRenderer_ApplyQuality(s.flight, o.ssao_quality, o.shadows_mode ? 1 : 0, o.shadows_atlas_size,
                                        o.temporal_upscaling_mode, o.temporal_upscaling_sharpness,
                                        o.motion_blur_quality, o.motion_blur_shutter, o.msaa_samples))
        return false;
    VekFlightRenderer_SetStarfieldStyle(s.flight, o.starfield_style);
    return true;
}

// --- Shared text and the flight ----------------------------------------------------------------

struct OptionalFont {
    int32_t slot;
    const char* font;
    const char* consequence;
};

// Slot 0 holds font8, the fallback some of these messages name, and is loaded on its own in
// load_shared_text. A missing font from this list costs only a warning.
const OptionalFont kOptionalFonts[] = {
    {1, "subtitle/font6", "small UI text will render at font8 size"},
    {2, "subtitle/font18", "Ravik font18 will render at font8 size"},
    {3, "subtitle/font12", "Ravik font12 will render at font8 size"},
    {4, "title/helv20", "title crawl will render at font8 size"},
    {5, "cockpit/micro64", "HUD digits will render in subtitle font"},
    {6, "cockpit/tiny64", "HUD text will render in subtitle font"},
};

// The subtitle font and the optional fonts: their files are read and checked now, their
// pages decoded and uploaded after the first picture (VekRemaster_Frame) or by the
// first frame whose text needs them.
bool load_shared_text(NimbraCommandBuffer* cmd, const char* root)
{
    char path[1024];
    std::snprintf(path, sizeof(path), "%s/assets/fonts/subtitle/font8", root);
    s.text = VekScene2dTextRenderer_Init(cmd, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, nullptr);
    // A renderer without its subtitle font is dropped, so that s.text is null afterwards;
    // init_flight then makes a new one for the cockpit.
    if (s.text && !VekScene2dTextRenderer_LoadFontLater(s.text, 0, path)) {
        VekScene2dTextRenderer_Shutdown(s.text);
        s.text = nullptr;
    }
    if (!s.text) {
        // A missing atlas is only a warning and start-up goes on; false is returned just when a
        // fatal error is pending.
        if (!Nimbra_FatalErrorRequested()) Nimbra_LogWarn("vek.assets", "subtitle atlas unavailable at %s", path);
        return !Nimbra_FatalErrorRequested();
    }
    for (const OptionalFont& f : kOptionalFonts) {
        std::snprintf(path, sizeof(path), "%s/assets/fonts/%s", root, f.font);
        if (!VekScene2dTextRenderer_LoadFontLater(s.text, f.slot, path))
            Nimbra_LogWarn("vek.assets", "font atlas unavailable at %s; %s", path, f.consequence);
    }
    return !Nimbra_FatalErrorRequested();
}

// The cockpit fonts a remastered catalog names, from the source's own files. Any
// failure is fatal: the catalog's cockpit draws its HUD text with them.
bool load_catalog_cockpit_fonts(NimbraCommandBuffer* cmd, const VekFlightAssetSource* source)
{
    for (int32_t tiny = 0; tiny < 2; ++tiny) {
        const char* prefix = VekFlightAssets_ContentPrefix(source->catalog);
        const char* font = VekFlightAssets_CockpitFont(source->catalog, tiny != 0);
        char path[VEK_REMASTER_FONT_PATH_MAX + 1];
        bool ok = prefix && font && font[0];
        if (ok) {
            // snprintf returns the length it wanted to write, so a path cut short shows as n above
            // the limit and counts as a failure. After any failure up to here the load below is
            // skipped and path is not read.
            const int n = std::snprintf(path, sizeof(path), "%s/%s", prefix, font);
            ok = n > 0 && n <= VEK_REMASTER_FONT_PATH_MAX;
        }
        ok = ok && VekScene2dTextRenderer_LoadFontVfs(s.text, cmd, tiny ? VEK_COCKPIT_TINY_SLOT : VEK_COCKPIT_MICRO_SLOT,
                                                      source->vfs, 0, path, VEK_REMASTER_FONT_FILE_MAX);
        if (!ok) {
            if (!Nimbra_FatalErrorRequested())
                Nimbra_RequestFatalError("Flight Asset Error", tiny ? "required GLB cockpit tiny font failed to load"
                                                                    : "required GLB cockpit micro font failed to load");
            return false;
        }
    }
    return true;
}

// Starts the flight renderer and the cockpit renderer for the current source.
bool init_flight(NimbraCommandBuffer* cmd, const char* root, const VekRemasterDesc* desc)
{
    VekRemasterLayout layout;
    if (!VekRemasterHost_Layout(&layout)) return false;
    // There is no text renderer yet when the resource root is missing or the subtitle font failed;
    // the cockpit renderer is still given one.
    if (!s.text) {
        s.text = VekScene2dTextRenderer_Init(cmd, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, nullptr);
        if (!s.text) {
            fail("flight text renderer initialization");
            return false;
        }
    }
    const VekFlightAssetSource* source = s.flight_source;
    // Model source 1 is the remastered catalog, which names its own cockpit fonts.
    if (source->model_source == 1 && source->catalog) {
        if (!load_catalog_cockpit_fonts(cmd, source)) return false;
    } else if (s.rebuild_pending && root) {
        // The last source may have put its own fonts in the two cockpit slots, so a rebuild loads
        // the standard ones over them. A first start skips this and keeps what load_shared_text
        // set up.
        static const char* const kFonts[2] = {"vek_formats/fonts/cockpit/micro64", "vek_formats/fonts/cockpit/tiny64"};
        for (int32_t i = 0; i < 2; ++i) {
            char path[1024];
            std::snprintf(path, sizeof(path), "%s/%s", root, kFonts[i]);
            if (!VekScene2dTextRenderer_LoadFont(s.text, cmd, i ? VEK_COCKPIT_TINY_SLOT : VEK_COCKPIT_MICRO_SLOT, path))
                Nimbra_LogWarn("vek.assets", "cockpit font atlas unavailable at %s", path);
        }
    }
    s.flight = VekFlightRenderer_Init(layout.render_width, layout.render_height, NIMBRA_TEXTURE_FORMAT_R11G11B10F,
                                      NIMBRA_TEXTURE_FORMAT_RGBA16F, root ? root : "", source, &desc->render, &desc->pbr,
                                      &desc->point_lights);
    if (!s.flight) {
        fail("flight renderer initialization");
        return false;
    }
    // The size is asked back from the renderer, so that the target matches what it renders rather
    // than what was requested.
    int32_t width = 0, height = 0;
    VekFlightRenderer_GetRtDims(s.flight, &width, &height);
    s.flight_target = VekRemaster_CreateLayerTarget(width, height, NIMBRA_TEXTURE_FORMAT_RGBA16F, "remaster.flight");
    if (!s.flight_target) {
        fail("flight presentation target creation");
        return false;
    }
    s.flight_width = width;
    s.flight_height = height;
    // follow_layout compares this with later layouts to see when the target is out of date.
    s.flight_layout_generation = layout.generation;
    s.cockpit = VekCockpitRenderer_Init(cmd, source, NIMBRA_TEXTURE_FORMAT_R11G11B10F, s.text);
    if (!s.cockpit) {
        fail("cockpit renderer initialization");
        return false;
    }
    // The two renderers are linked both ways from here on, so they are made and torn down as a
    // pair.
    VekCockpitRenderer_SetFlightRenderer(s.cockpit, s.flight);
    VekFlightRenderer_SetCockpit(s.flight, s.cockpit);
    return true;
}

// Everything from the flight renderer to hidden history goes, so the next visible
// flight frame is recorded.
void teardown_flight(void)
{
    VekCockpitRenderer_Shutdown(s.cockpit);
    VekFlightRenderer_Shutdown(s.flight);
    destroy_target(&s.flight_target);
    s.flight = nullptr;
    s.cockpit = nullptr;
    s.flight_width = s.flight_height = 0;
    s.flight_layout_generation = 0;
    s.last_flight_frame = 0;
    s.last_mission_generation = 0;
    s.last_training_score = 0;
    s.last_projection = 0;
    s.last_bonus_countdown = 0;
    s.last_training_clock = 0;
    s.recorded = 0;
    s.force_record = 0;
    s.hidden_history = 0;
}

bool rebuild_flight(NimbraCommandBuffer* cmd)
{
    // The old pair is gone before the new one is made, so a failed rebuild has no former picture
    // to fall back on.
    teardown_flight();
    return init_flight(cmd, s.desc.resource_root, &s.desc);
}

// --- 2D scene and cursor layers ------------------------------------------------------------
// The hook points of the 2D scene layer and the cursor layer. Each stays small: what it
// does lives with the 2D presentation.

// Start-up: the cursor renderer with its list and target. False when any is missing.
bool start_cursor_renderer(void) { return VekRemaster2d_InitCursor(); }
// Submits the 2D layer asked for by the step.
void submit_2d(const VekSnapshot* snapshot, float alpha) { (void)VekRemaster2d_SubmitSceneLayer(snapshot, alpha); }
// Redraws the cursor target when needed and submits the cursor layer.
void submit_cursor(const VekSnapshot* snapshot, bool with_2d, float alpha)
{
    (void)VekRemaster2d_CursorStep(snapshot, with_2d, alpha);
}

// Start-up with a resource root: the 2D target at the render size (cleared), the shared
// text, the cutscene renderer, then the map renderer and the 2D draw list.
bool start_2d(NimbraCommandBuffer* cmd, const VekRemasterLayout& layout)
{
    const char* root = s.desc.resource_root;
    if (!VekRemaster2d_InitTarget(cmd, layout.render_width, layout.render_height, layout.generation)) return false;
    if (!load_shared_text(cmd, root)) return false;
    // A null cutscene renderer is accepted unless a fatal error is pending; the 2D scenes are then
    // set up without it.
    s.cutscene = VekScene2dCutscene_Init(root, s.desc.frontend_asset_group);
    if (!s.cutscene) {
        // The manifest reader said why (no manifests, an unreadable folder).
        if (Nimbra_FatalErrorRequested()) return false;
    }
    // Last, because it takes the text and cutscene renderers made above.
    return VekRemaster2d_InitScenesWith(cmd, s.cutscene, s.text);
}

// --- Per frame -----------------------------------------------------------------------------------

bool scene_has_2d_bundle(void) { return VekRemaster2d_HasBundle(); }

// Sets only where the ramp is heading; VekRemaster_Frame moves the ramp itself, so the change is a
// fade. The forced recording gives the fade a fresh flight picture.
void set_mode(VekPresentationMode mode)
{
    s.mode = mode;
    s.force_record = 1;
    s.ramp.target = mode == VEK_PRESENTATION_REMASTERED ? 1.0f : 0.0f;
}

void toggle(void)
{
    // While waiting, another press only flips the mode taken when the wait ends: one press heads
    // for classic, and a second before the classic frame arrives puts remastered back, so nothing
    // fades.
    if (s.waiting_for_classic_frame) {
        s.pending_mode =
            s.pending_mode == VEK_PRESENTATION_CLASSIC ? VEK_PRESENTATION_REMASTERED : VEK_PRESENTATION_CLASSIC;
        return;
    }
    if (s.mode == VEK_PRESENTATION_CLASSIC) {
        set_mode(VEK_PRESENTATION_REMASTERED);
        return;
    }
    // The classic flight picture is not being drawn: keep the remastered one until the
    // DirectX 5 path has drawn a classic frame to cross-fade to.
    if (VekGameShell_DisplayUsesDx5() && NimbraDx5_IsClassicFlightRenderingSuppressed()) {
        s.waiting_for_classic_frame = 1;
        s.pending_mode = VEK_PRESENTATION_CLASSIC;
        // The serial is noted before classic drawing is let go, so that the first classic frame
        // drawn after this point differs from it.
        s.wait_serial = classic_frame_serial();
        NimbraDx5_SetClassicFlightRenderingSuppressed(0);
        return;
    }
    s.waiting_for_classic_frame = 0;
    set_mode(VEK_PRESENTATION_CLASSIC);
}

bool modifier_touched(const NimbraInputSnapshot* input)
{
    // Held, pressed and released all count, so a modifier let go in the very frame Tab goes down
    // still marks a key combination.
    for (int32_t code = VEK_REMASTER_FIRST_MODIFIER_SCANCODE; code <= VEK_REMASTER_LAST_MODIFIER_SCANCODE; ++code)
        if (input->key_held[code] || input->key_pressed[code] || input->key_released[code]) return true;
    return false;
}

// A mission's assets, prepared on the second frame that shows its loading.
bool prepare_mission(const VekSnapshot* snapshot, int32_t generation)
{
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        fail("flight loading command-buffer acquisition");
        return false;
    }
    Nimbra_GpuDebugPush(cmd, "VEK HD mission asset preparation");
    bool ok = true;
    // A pending rebuild goes into the same command buffer ahead of the assets, which are then
    // prepared on the new renderer.
    if (s.rebuild_pending) {
        ok = rebuild_flight(cmd);
        // The flag has to stay set through rebuild_flight, because init_flight reads it to decide
        // on reloading the standard cockpit fonts.
        if (ok) s.rebuild_pending = 0;
    }
    ok = ok && s.flight && VekFlightRenderer_PrepareMissionAssets(s.flight, cmd, snapshot);
    Nimbra_GpuDebugPop(cmd);
    if (!ok) {
        Nimbra_CancelCommandBuffer(cmd);
        fail("flight loading asset preparation");
        return false;
    }
    if (!Nimbra_SubmitCommandBuffer(cmd)) {
        fail("flight loading asset submission");
        return false;
    }
    // Stored only after the submission went through, so a failed preparation does not count as
    // done.
    s.generation_prepared = generation;
    return true;
}

bool rebuild_for_source(void)
{
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        fail("flight renderer rebuild command-buffer acquisition");
        return false;
    }
    Nimbra_GpuDebugPush(cmd, "VEK HD flight renderer rebuild");
    const bool ok = rebuild_flight(cmd);
    Nimbra_GpuDebugPop(cmd);
    if (!ok) {
        Nimbra_CancelCommandBuffer(cmd);
        fail("flight renderer rebuild");
        return false;
    }
    // Cleared only now because init_flight has read it, as in prepare_mission.
    s.rebuild_pending = 0;
    if (!Nimbra_SubmitCommandBuffer(cmd)) {
        fail("flight renderer rebuild submission");
        return false;
    }
    return true;
}

uint64_t training_score(const VekSnapshot* snapshot)
{
    // Score in the low 32 bits, bonus in the high ones, so one comparison covers both: score 500
    // with bonus 2 gives 2 x 4294967296 + 500 = 8589935092.
    return (uint64_t)snapshot->hud.score | (uint64_t)(uint32_t)snapshot->hud.bonus << 32;
}

bool projection_positive(const VekSnapshot* snapshot)
{
    return snapshot->camera.half_angle_x > 0.0f && snapshot->camera.half_angle_y > 0.0f;
}

// The training HUD is drawn inside the flight picture: during a bonus countdown a
// change of its clock or score needs a new recording.
bool training_hud_changed(const VekSnapshot* snapshot)
{
    const VekSnapshotHud& hud = snapshot->hud;
    // With no countdown in the last recording only its start matters; a running training clock
    // alone does not cause a new one here.
    if (!s.last_bonus_countdown) return hud.bonus_countdown != 0;
    return hud.bonus_countdown != s.last_bonus_countdown || hud.time_left != s.last_training_clock ||
           training_score(snapshot) != s.last_training_score;
}

// The message bar is drawn inside the flight picture too: a message put on the line
// while the flight draws no frame (the pause's, which stops the frames) or the time
// read-out changed there needs a new recording, or the bar would keep what it showed.
bool message_bar_changed(const VekSnapshot* snapshot)
{
    const VekSnapshotHud& hud = snapshot->hud;
    static_assert(sizeof(hud.message_text) == sizeof(s.last_message_text), "the message text is compared whole");
    // Presence and time acceleration count at all times; kind, word and text are compared only
    // while a message is shown.
    if (hud.message_present != s.last_message_present || hud.time_acceleration != s.last_time_acceleration)
        return true;
    return hud.message_present && (hud.message_kind != s.last_message_kind || hud.message_word != s.last_message_word ||
                                   std::memcmp(hud.message_text, s.last_message_text, sizeof(s.last_message_text)) != 0);
}

bool needs_recording(const VekSnapshot* snapshot, const VekRemasterLayout* layout)
{
    // The snapshot values compared here and in the two helpers are those record_flight stores
    // after a submission; one compared but not stored would keep forcing recordings. A null layout
    // always records.
    return !s.recorded || s.force_record || !layout || layout->generation != s.flight_layout_generation ||
           (uint32_t)snapshot->flight_frame != s.last_flight_frame ||
           (uint32_t)snapshot->mission_load_generation != s.last_mission_generation ||
           (uint8_t)projection_positive(snapshot) != s.last_projection || training_hud_changed(snapshot) ||
           message_bar_changed(snapshot);
}

// Follows a layout change: the flight target is remade only when the render size
// changed. False when the flight cannot be shown this frame.
bool follow_layout(const VekRemasterLayout& layout)
{
    if (layout.generation == s.flight_layout_generation) return true;
    // The generation can change while the render size does not; noting the new number then keeps
    // the target and its picture.
    if (layout.render_width == s.flight_width && layout.render_height == s.flight_height) {
        s.flight_layout_generation = layout.generation;
        return true;
    }
    if (!VekFlightRenderer_EnsureOutputSize(s.flight, layout.render_width, layout.render_height)) return false;
    // The new target is made before the old one is destroyed, so a failure here leaves the old
    // target in place.
    NimbraRenderTarget* target =
        VekRemaster_CreateLayerTarget(layout.render_width, layout.render_height, NIMBRA_TEXTURE_FORMAT_RGBA16F, "remaster.flight");
    if (!target) {
        fail("flight target resize");
        return false;
    }
    destroy_target(&s.flight_target);
    s.flight_target = target;
    s.flight_width = layout.render_width;
    s.flight_height = layout.render_height;
    s.flight_layout_generation = layout.generation;
    return true;
}

// Renders the flight into flight_target with a single command buffer, which is submitted whole or
// cancelled on failure. The layout is followed first, so that the target has the right size before
// anything is recorded.
bool record_flight(const VekSnapshot* snapshot, int32_t dt, bool settings_open, const VekRemasterLayout* layout)
{
    if (layout && !follow_layout(*layout)) return false;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        fail("flight command-buffer acquisition");
        return false;
    }
    bool ok = VekFlightRenderer_PrepareFrame(s.flight, cmd, VekSnapshot_Previous(), snapshot, dt,
                                             (uint64_t)s.clock_us, settings_open);
    // The cockpit is linked into the flight renderer, so its data is put in the buffer before
    // RenderFrame.
    if (ok && s.cockpit) ok = VekCockpitRenderer_Prepare(s.cockpit, cmd, snapshot);
    ok = ok && VekFlightRenderer_RenderFrame(s.flight, cmd);
    if (ok) {
        NimbraRenderPassDesc pass_desc = {};
        pass_desc.color_target = s.flight_target;
        pass_desc.clear_color = 1;
        pass_desc.command_buffer = cmd;
        pass_desc.label = "VEK HD flight present";
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pass_desc);
        ok = pass != nullptr;
        if (pass) {
            const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            VekFlightRenderer_Present(s.flight, cmd, pass, white);
            Nimbra_EndRenderPass(pass);
        }
    }
    // A fatal error requested along the way cancels the frame even when each step returned true.
    if (!ok || Nimbra_FatalErrorRequested()) {
        Nimbra_CancelCommandBuffer(cmd);
        fail("flight frame recording");
        return false;
    }
    if (!Nimbra_SubmitCommandBuffer(cmd)) {
        fail("flight command-buffer submission");
        return false;
    }
    // Remembered only after the submission, for needs_recording to compare with; a failed
    // recording leaves the old values.
    s.last_flight_frame = (uint32_t)snapshot->flight_frame;
    s.last_mission_generation = (uint32_t)snapshot->mission_load_generation;
    s.last_projection = projection_positive(snapshot) ? 1 : 0;
    s.last_bonus_countdown = snapshot->hud.bonus_countdown;
    s.last_training_clock = snapshot->hud.time_left;
    s.last_training_score = training_score(snapshot);
    s.last_message_present = snapshot->hud.message_present;
    s.last_message_kind = snapshot->hud.message_kind;
    s.last_message_word = snapshot->hud.message_word;
    std::memcpy(s.last_message_text, snapshot->hud.message_text, sizeof(s.last_message_text));
    s.last_time_acceleration = snapshot->hud.time_acceleration;
    s.recorded = 1;
    s.force_record = 0;
    s.flight_recordings++;
    return true;
}

bool submit_flight_layer(const VekRemasterLayout& layout, bool with_2d, bool cursor, float alpha)
{
    // Drawing straight to the swapchain skips the texture layer, so it needs the flight to be
    // alone and fully opaque: no 2D layer or cursor, the fade finished, and the target up to date
    // with this layout.
    const bool direct = !with_2d && !cursor && s.mode == VEK_PRESENTATION_REMASTERED && s.ramp.value >= 1.0f &&
                        s.flight_layout_generation == layout.generation && !Nimbra_FatalErrorRequested() &&
                        Nimbra_CanRenderDirectToSwapchain(layout.render_width, layout.render_height);
    if (direct) {
        NimbraSwapchainLayer layer = {};
        layer.callback = VekRemaster_DrawFlightToSwapchain;
        // Handed back to VekRemaster_DrawFlightToSwapchain, which casts it, so it has to be the
        // flight renderer.
        layer.user = s.flight;
        layer.width = layout.render_width;
        layer.height = layout.render_height;
        layer.label = "VEK HD flight direct present";
        if (!Nimbra_SubmitSwapchainRenderLayer(&layer)) {
            fail("direct flight presentation");
            return false;
        }
        s.last_flight_layer = VEK_REMASTER_LAYER_DIRECT;
        return true;
    }
    NimbraTextureLayer layer = {};
    layer.texture = Nimbra_RenderTargetGetTexture(s.flight_target);
    layer.destination = NimbraRectI{layout.modern.x, layout.modern.y, layout.modern.width, layout.modern.height};
    layer.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED;
    layer.color_mode = 1;
    layer.color_adjust_enabled = 1;
    // With premultiplied blending colour and alpha have to fade together, so every factor gets the
    // same value: at 0.25 an opaque flight pixel gives a quarter and what lies below keeps three
    // quarters.
    for (float& m : layer.multiply) m = alpha;
    if (!Nimbra_SubmitTextureLayer(&layer)) {
        fail("flight texture layer submission");
        return false;
    }
    s.last_flight_layer = VEK_REMASTER_LAYER_TEXTURE;
    return true;
}

// Once the first frame is out the fonts' pages are decoded on threads of their own; a
// decoded one is uploaded in the next frame, one a frame.
bool upload_decoded_fonts(void)
{
    // The counter is raised after the test, so the first call with a text renderer returns at once
    // and decoding starts with the second.
    if (!s.text || s.frames++ == 0) return true;
    VekScene2dTextRenderer_StartDecoding(s.text);
    if (!VekScene2dTextRenderer_PageDecoded(s.text)) return true;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        fail("font upload command-buffer acquisition");
        return false;
    }
    (void)VekScene2dTextRenderer_UploadDecoded(s.text, cmd);
    if (!Nimbra_SubmitCommandBuffer(cmd)) {
        fail("font upload command-buffer submission");
        return false;
    }
    return true;
}

} // namespace

NimbraRenderTarget* VekRemaster_CreateLayerTarget(int32_t width, int32_t height, uint32_t format, const char* name)
{
    // The caller owns the new target; the flight's is given back through destroy_target.
    NimbraRenderTargetDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.sample_count = 1;
    desc.name = name;
    return Nimbra_CreateRenderTarget(&desc);
}

void VekRemaster_VideoOptionsFrom(const VekVideoOptions* video, VekRemasterVideoOptions* out)
{
    // A null on either side leaves out untouched. Switches are reduced to 0 or 1, while the other
    // values are passed on as they are.
    if (!video || !out) return;
    *out = VekRemasterVideoOptions{};
    out->hdr = video->hdr ? 1 : 0;
    out->sdr_content_gamma = video->sdr_content_gamma;
    out->paper_white_auto = video->paper_white_auto ? 1 : 0;
    out->paper_white_nits = video->paper_white_nits;
    out->ssao_quality = video->ssao_quality;
    out->shadows_mode = video->shadows_enabled ? 1 : 0;
    out->shadows_atlas_size = video->shadow_atlas_size;
    out->temporal_upscaling_mode = video->temporal_mode;
    out->temporal_upscaling_sharpness = video->sharpness;
    out->motion_blur_quality = video->motion_blur_quality;
    out->motion_blur_shutter = video->shutter;
    out->msaa_samples = video->msaa_samples;
    out->starfield_style = video->starfield_style;
}

// The order matters: options and layout first, then the cursor, then the 2D scene with the shared
// text, and the flight last because its cockpit is given s.text. Without a resource root the 2D
// scene is skipped.
bool VekRemaster_Init(NimbraCommandBuffer* startup, const VekRemasterDesc* desc)
{
    if (!desc) return false;
    if (s.initialised) {
        fail("duplicate remaster initialization");
        return false;
    }
    s = VekRemaster{};
    // Set at once, so that Shutdown also cleans up after an Init that fails further down.
    s.initialised = 1;
    s.mode = VEK_PRESENTATION_REMASTERED;
    s.pending_mode = VEK_PRESENTATION_REMASTERED;
    s.aspect_correct_legacy_scenes = desc->aspect_correct_legacy_scenes;
    s.options = desc->video;
    // Kept for rebuild_flight, which starts the renderers from this copy.
    s.desc = *desc;
    s.options_dirty = 1;
    Nimbra_BlendRampInit(&s.ramp);
    NimbraScenePresent_ApplySettings(&desc->render.tonemap);
    if (!apply_options()) return false;
    if (!startup) {
        fail("remaster startup command buffer");
        return false;
    }
    s.flight_source = desc->flight_source;
    if (!s.flight_source) {
        if (!Nimbra_FatalErrorRequested())
            Nimbra_RequestFatalError("Flight Asset Error", "selected flight model source is unavailable");
        return false;
    }
    VekRemasterLayout layout;
    if (!VekRemasterHost_Layout(&layout)) return false;
    if (!start_cursor_renderer()) return false;
    if (s.desc.resource_root && !start_2d(startup, layout)) return false;
    return init_flight(startup, s.desc.resource_root, &s.desc) && !Nimbra_FatalErrorRequested();
}

void VekRemaster_Shutdown(void)
{
    if (!s.initialised) return;
    // Users go before what they use: the cockpit and the 2D scenes were given the text renderer,
    // and the scenes the cutscene renderer.
    teardown_flight();
    VekRemaster2d_Shutdown();
    VekScene2dTextRenderer_Shutdown(s.text);
    s.text = nullptr;
    VekScene2dCutscene_Shutdown(s.cutscene);
    s = VekRemaster{};
}

void VekRemaster_BeginFrame(const NimbraInputSnapshot* input)
{
    if (!s.initialised) return;
    if (s.options_dirty && !apply_options()) return;
    const VekSnapshot* current = VekSnapshot_Current();
    // Tab is taken only when the remaster has something to show, a 2D bundle or a flight scene;
    // otherwise the key is left alone.
    const bool can_show = scene_has_2d_bundle() ||
                          (s.flight && s.flight_target && current && current->scene_kind == VEK_SCENE_FLIGHT);
    if (!can_show || !input || !input->key_pressed[VEK_REMASTER_TAB_SCANCODE]) return;
    // Tab with a modifier, or without window focus, does not toggle, but the key is suppressed all
    // the same.
    if (input->window_focus && !modifier_touched(input)) toggle();
    VekRemasterHost_SuppressKey(VEK_REMASTER_TAB_SCANCODE);
}

bool VekRemaster_SuppressesClassicFlight(const VekSnapshot* snapshot)
{
    // Classic drawing may stop only when none of it can be seen: a fade still needs it underneath,
    // and the wait begun in toggle is for one of its frames.
    return s.initialised && snapshot && snapshot->scene_kind == VEK_SCENE_FLIGHT && snapshot->flight_screen == 0 &&
           !s.waiting_for_classic_frame && s.mode == VEK_PRESENTATION_REMASTERED && s.ramp.value >= 1.0f;
}

// False means that the frame failed or a fatal error is pending; before Init the call returns true
// and does nothing.
bool VekRemaster_Frame(const VekSnapshot* snapshot, int32_t frame_delta_us, bool settings_open)
{
    if (!s.initialised) return true;
    // Only forward steps count, so the clock never runs back.
    if (frame_delta_us > 0) s.clock_us += frame_delta_us;
    s.last_flight_layer = VEK_REMASTER_LAYER_NONE;
    s.last_flight_alpha = 0.0f;
    if (Nimbra_FatalErrorRequested()) return false;
    if (!upload_decoded_fonts()) return false;

    // Flight resources: a mission's assets on the second frame of its loading, a
    // rebuild for a new source otherwise.
    if (snapshot && snapshot->scene_kind == VEK_SCENE_FLIGHT_LOADING && snapshot->mission_load_generation != 0) {
        const int32_t generation = snapshot->mission_load_generation;
        // The first frame of a new generation only notes it. With generation 7, frame one sets
        // generation_seen to 7, frame two prepares and sets generation_prepared to 7, and later
        // loading frames do nothing here.
        if (generation != s.generation_seen) {
            s.generation_seen = generation;
        } else if (generation != s.generation_prepared && !prepare_mission(snapshot, generation)) {
            return false;
        }
    } else if (snapshot && s.rebuild_pending && !rebuild_for_source()) {
        return false;
    }

    // The classic-frame wait ends with the first classic flight frame after it began.
    if (s.waiting_for_classic_frame && classic_frame_serial() != s.wait_serial) {
        s.waiting_for_classic_frame = 0;
        set_mode(s.pending_mode);
    }

    const bool with_2d = scene_has_2d_bundle();
    const bool ready = s.flight && s.flight_target && snapshot;
    // The ramp moves after any mode change above, so the fade starts in the same frame.
    Nimbra_BlendRampAdvance(&s.ramp, frame_delta_us, s.ramp.target);
    const bool flight_visible = ready && snapshot->scene_kind == VEK_SCENE_FLIGHT && snapshot->flight_screen == 0;
    const float alpha = flight_visible || with_2d ? s.ramp.value : 0.0f;
    if (snapshot) VekRemasterHost_UpdateCursor(alpha > 0.0f, snapshot->cursor.x, snapshot->cursor.y);

    VekRemasterLayout layout_value;
    const VekRemasterLayout* layout = VekRemasterHost_Layout(&layout_value) ? &layout_value : nullptr;
    // The 2D layers' view of this frame: the layout, the cursor and the aspect flag.
    VekRemaster2d_SetFrame(layout, s.aspect_correct_legacy_scenes != 0);
    bool ok = true;
    // The 2D step (only with a 2D bundle): true when the 2D layer is to be submitted.
    const bool show_2d = with_2d && VekRemaster2d_SceneStep(snapshot, alpha);
    VekRemasterCursorPlacement placement;
    // Asked before the flight layer is chosen, because a cursor on top rules out the direct path.
    const bool cursor = VekRemaster_ResolveCursorLayerPlacement(snapshot, with_2d, s.ramp.value, &placement);
    if (flight_visible && alpha > 0.0f) {
        if (s.hidden_history) {
            s.force_record = 1;
            s.hidden_history = 0;
        }
        bool shown = true;
        // When nothing changed, the picture already in the target is shown again. A null layout
        // allows the recording but gives no place to put it, so no layer is submitted.
        if (needs_recording(snapshot, layout)) {
            shown = record_flight(snapshot, frame_delta_us, settings_open, layout);
            ok = shown;
        }
        if (shown && layout) {
            ok = submit_flight_layer(*layout, with_2d, cursor, alpha) && ok;
            s.last_flight_alpha = alpha;
        }
    } else if (flight_visible) {
        // The classic picture is fully shown: the flight's history goes stale while
        // hidden, so the next visible frame starts afresh.
        if (!s.hidden_history) {
            VekFlightRenderer_InvalidateHistory(s.flight);
            s.hidden_history = 1;
        }
    } else {
        s.hidden_history = 0;
    }
    if (show_2d && !Nimbra_FatalErrorRequested()) submit_2d(snapshot, alpha);
    submit_cursor(snapshot, with_2d, alpha);
    return ok && !Nimbra_FatalErrorRequested();
}

bool VekRemaster_SetFlightSource(const VekFlightAssetSource* source)
{
    if (!s.initialised) return false;
    if (!source) {
        Nimbra_LogError("vek.assets", "%s", "flight model source for the requested engine is unavailable");
        return false;
    }
    // Sources are compared by address and only the pointer is kept, so the source has to outlive
    // its use here.
    if (source == s.flight_source) return true;
    s.flight_source = source;
    s.desc.flight_source = source;
    // The rebuild waits for VekRemaster_Frame. Clearing both generations makes a loading already
    // under way count as new, so it is seen and prepared again with the new source.
    s.rebuild_pending = 1;
    s.generation_seen = 0;
    s.generation_prepared = 0;
    Nimbra_LogInfo("vek.assets", "selected %s for the next flight", source->label ? source->label : "");
    return true;
}

void VekRemaster_ReleaseFlightResources(void)
{
    // Only the mission's assets are let go; s keeps the renderers and the target.
    if (s.initialised) VekFlightRenderer_ReleaseMissionAssets(s.flight);
}

bool VekRemaster_ApplyVideoOptions(const VekRemasterVideoOptions* options)
{
    if (!s.initialised || !options) return false;
    // Only stored here: the next BeginFrame applies it through options_dirty, and the forced
    // recording lets the change show even when the flight has no new frame.
    s.options = *options;
    s.desc.video = *options;
    // A later rebuild of the flight renderer starts from these.
    VekRenderSettings& render = s.desc.render;
    render.ssao.quality = options->ssao_quality;
    render.shadows.mode = options->shadows_mode;
    render.shadows.atlas_size = options->shadows_atlas_size;
    render.temporal_mode = options->temporal_upscaling_mode;
    render.sharpness = options->temporal_upscaling_sharpness;
    render.motion_blur_quality = options->motion_blur_quality;
    render.shutter = options->motion_blur_shutter;
    render.msaa_samples = options->msaa_samples;
    render.starfield_style = options->starfield_style;
    s.options_dirty = 1;
    s.force_record = 1;
    return true;
}

bool VekRemaster_GetVideoOptions(VekRemasterVideoOptions* out)
{
    if (!s.initialised || !out) return false;
    *out = s.options;
    return true;
}

bool VekRemaster_SetAspectCorrectLegacyScenes(bool on)
{
    if (!s.initialised) return false;
    // Picked up by the next VekRemaster_Frame, which passes it to the 2D layers.
    s.aspect_correct_legacy_scenes = on ? 1 : 0;
    return true;
}

void VekRemaster_DrawFlightToSwapchain(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, NimbraTexture* swapchain,
                                       uint32_t width, uint32_t height, void* user)
{
    (void)swapchain;
    (void)width;
    (void)height;
    VekFlightRenderer_PresentSwapchain(static_cast<VekFlightRenderer*>(user), cmd, pass);
}

// The live state, not a copy: what it points at changes from frame to frame and is reset by Init
// and Shutdown.
const VekRemaster* VekRemaster_State(void) { return &s; }

// Null brings back the DirectX 5 serial. Changing the source during a wait can end it early, as
// wait_serial came from the old one.
void VekRemaster_SetClassicFrameSerialSource(VekRemasterSerialFn fn) { s_serial_source = fn; }
VekRemasterSerialFn VekRemaster_ClassicFrameSerialSource(void) { return s_serial_source; }

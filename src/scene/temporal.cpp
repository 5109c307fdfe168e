/*
 * Turns a temporal mode into a render size, a texture LOD bias and camera jitter, and runs the
 * scene's upscaling step. The mode functions are plain arithmetic without stored state. The scene
 * functions keep their state in NimbraScene: Ensure builds the upscaler, targets and pipelines
 * once, Dispatch sends the scene's current output through the upscaler and points the output at
 * the result, and EnsureMutableOutput copies that result out when it is the upscaler's own
 * history. Ensure has to come before Dispatch, and Release before Ensure can build again.
 */
#include "scene/temporal.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d_internal.h"

#include <cmath>
#include <cstring>

namespace {

// Indexed by mode number, like kRatios below, so the two tables and the enum must keep the same
// order.
const char* const kModeNames[NIMBRA_TEMPORAL_MODE_COUNT] = {"off", "native_aa", "quality", "balanced", "performance"};

// Upscale ratios of modes 1..4.
const double kRatios[NIMBRA_TEMPORAL_MODE_COUNT] = {1.0, 1.0, 1.5, 1.7, 2.0};

// Radical inverse: mirrors the digits of index in the given base behind the point. Index 3 in base
// 2 is binary 11, giving 0.5 + 0.25 = 0.75; index 0 skips the loop and gives 0.
float halton(int32_t index, int32_t base)
{
    float f = 1.0f;
    float result = 0.0f;
    for (int32_t i = index; i > 0; i /= base) {
        f /= (float)base;
        result += f * (float)(i % base);
    }
    return result;
}

} // namespace

const char* NimbraTemporal_ModeName(uint32_t mode)
{
    return mode < NIMBRA_TEMPORAL_MODE_COUNT ? kModeNames[mode] : "invalid";
}

int NimbraTemporal_ParseMode(const char* text, uint32_t* mode)
{
    if (!text || !mode) return 0;
    for (uint32_t m = 0; m < NIMBRA_TEMPORAL_MODE_COUNT; ++m) {
        if (std::strcmp(text, kModeNames[m]) == 0) {
            *mode = m;
            return 1;
        }
    }
    return 0;
}

int NimbraTemporal_GetRenderResolution(uint32_t mode, uint32_t display_width, uint32_t display_height,
                                       uint32_t* width, uint32_t* height)
{
    // Everything is checked before the first write, so a refused call leaves both outputs
    // untouched, and mode is in range when it indexes kRatios.
    if (!width || !height || display_width == 0 || display_height == 0 || mode >= NIMBRA_TEMPORAL_MODE_COUNT)
        return 0;
    // The ratios are given to two figures; dividing in single precision as the
    // published tables do keeps 3840 / 1.7 at 2258 and 2160 / 1.7 at 1270.
    const float ratio = (float)kRatios[mode];
    *width = (uint32_t)((float)display_width / ratio);
    *height = (uint32_t)((float)display_height / ratio);
    return 1;
}

float NimbraTemporal_GetMipLodBias(uint32_t mode, uint32_t render_width, uint32_t display_width)
{
    if (mode < 1 || mode > 4 || render_width == 0 || display_width == 0 || display_width < render_width) return 0.0f;
    // Rendering 1920 wide for a 3840 display gives log2(0.5) - 1 = -2; equal widths give -1.
    return std::log2((float)render_width / (float)display_width) - 1.0f;
}

int32_t NimbraTemporal_JitterPhaseCount(uint32_t render_width, uint32_t display_width)
{
    if (render_width == 0 || display_width == 0) return 0;
    const double ratio = (double)display_width / (double)render_width;
    // The count grows with the area ratio, so each display pixel keeps about eight samples per
    // cycle: equal widths give 8 phases, 1920 to 3840 gives 8 * 2 * 2 = 32.
    return (int32_t)std::ceil(8.0 * ratio * ratio);
}

int NimbraTemporal_GetJitter(uint64_t frame_index, uint32_t render_width, uint32_t display_width, float* x, float* y)
{
    if (!x || !y) return 0;
    const int32_t phases = NimbraTemporal_JitterPhaseCount(render_width, display_width);
    if (phases <= 0) return 0;
    // The remainder is taken in 64 bits before narrowing, so large frame numbers are fine. The + 1
    // skips index 0, where both bases return 0 and the jitter would sit at the -0.5 corner. With 8
    // phases, frame 8 wraps to index 1: x = 0.5 - 0.5 = 0, y = 1/3 - 0.5 = about -0.167.
    const int32_t index = (int32_t)(frame_index % (uint64_t)phases) + 1;
    *x = halton(index, 2) - 0.5f;
    *y = halton(index, 3) - 0.5f;
    return 1;
}

// --- The scene's temporal steps -------------------------------------------------------

namespace {

const char kSceneCategory[] = "nimbra.scene";

NimbraRenderTarget* scene_target(int32_t width, int32_t height, uint32_t format, uint32_t extra_usage,
                                 const char* name)
{
    NimbraRenderTargetDesc d = {};
    d.width = width;
    d.height = height;
    d.format = format;
    d.sample_count = 1;
    d.extra_usage = extra_usage;
    d.name = name;
    return Nimbra_CreateRenderTarget(&d);
}

// The external output "scene.fsr_output", made on first need; a failure is
// remembered and not retried until release.
bool ensure_external_output(NimbraScene* s)
{
    if (s->fsr_output) return true;
    if (s->fsr_output_failed) return false;
    s->fsr_output = scene_target(s->output_width, s->output_height, s->color_format,
                                 NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE, "scene.fsr_output");
    if (!s->fsr_output) {
        s->fsr_output_failed = 1;
        Nimbra_LogError(kSceneCategory, "failed to allocate the FSR external output target");
        return false;
    }
    return true;
}

bool direct_history(const NimbraScene* s) { return NimbraTemporalUpscaler_UsesDirectHistory(s->upscaler) != 0; }

bool resources_complete(const NimbraScene* s)
{
    // The external output counts as required only without direct history; with it, the target is
    // made later by whichever step first needs it.
    return s->upscaler && s->fsr_depth && s->velocity && (s->fsr_output || direct_history(s)) &&
           s->camera_fill_pipeline && s->temporal_copy_pipeline && s->temporal_sampler;
}

NimbraGraphicsPipeline* camera_fill_pipeline(NimbraScene* s)
{
    NimbraColorTargetDesc targets[3] = {};
    targets[0].format = NIMBRA_TEXTURE_FORMAT_RG16_SNORM;
    targets[1].format = NIMBRA_TEXTURE_FORMAT_RG16F;
    targets[2].format = NIMBRA_TEXTURE_FORMAT_R32F;
    // Only the second target is written, in its two channels; zero masks leave the first and third
    // as they were.
    const uint8_t masks[3] = {0x0, 0x3, 0x0};
    for (int i = 0; i < 3; ++i) {
        targets[i].blend.write_mask_enabled = 1;
        targets[i].blend.write_mask = masks[i];
    }
    NimbraGraphicsPipelineDesc d = {};
    d.vertex_shader = s->quad_vertex_shader;
    d.fragment_shader = s->camera_fill_shader;
    d.primitive = 3;
    d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    d.color_target_count = 3;
    d.color_targets = targets;
    return Nimbra_CreateGraphicsPipeline(&d);
}

NimbraGraphicsPipeline* copy_pipeline(NimbraScene* s)
{
    NimbraColorTargetDesc target = {};
    target.format = s->color_format;
    NimbraSceneInternal_BlendOpaque(&target.blend);
    NimbraGraphicsPipelineDesc d = {};
    d.vertex_shader = s->quad_vertex_shader;
    d.fragment_shader = s->temporal_copy_shader;
    d.primitive = 3;
    d.color_target_count = 1;
    d.color_targets = &target;
    return Nimbra_CreateGraphicsPipeline(&d);
}

} // namespace

int NimbraSceneTemporal_Ensure(NimbraScene* scene)
{
    if (!scene || scene->active_mode == 0) return 0;
    NimbraScene* s = scene;
    if (s->temporal_attempted) return resources_complete(s) ? 1 : 0;
    // Set before anything is created, so a failed attempt also counts and later calls just recheck
    // the resources instead of building again.
    s->temporal_attempted = 1;

    NimbraTemporalUpscalerDesc desc = {};
    // These sizes are upper limits: the upscaler refuses a dispatch that exceeds them, so larger
    // scene targets need Release and a new Ensure.
    desc.max_render_width = (uint32_t)s->render_width;
    desc.max_render_height = (uint32_t)s->render_height;
    desc.display_width = (uint32_t)s->output_width;
    desc.display_height = (uint32_t)s->output_height;
    desc.output_format = (int32_t)s->color_format;
    // Without this the upscaler has no retained motion texture and refuses a dispatch that asks
    // for retained motion.
    desc.retain_dilated_motion = s->post.retained_motion;
    desc.debug_messages = 1;
    s->upscaler = NimbraTemporalUpscaler_Create(&desc);
    s->fsr_depth = scene_target(s->render_width, s->render_height, NIMBRA_TEXTURE_FORMAT_R32F,
                                NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ, "scene.fsr_depth");
    if (s->upscaler && !direct_history(s) && !s->fsr_output && !s->fsr_output_failed) ensure_external_output(s);

    // A velocity target made without compute read would be refused by the upscaler's input check,
    // so it is replaced here and its contents are lost.
    if (s->velocity && !(Nimbra_TextureGetUsage(&s->velocity->texture) & NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ)) {
        Nimbra_DestroyRenderTarget(s->velocity);
        s->velocity = nullptr;
    }
    if (!s->velocity) {
        s->velocity = scene_target(s->render_width, s->render_height, NIMBRA_TEXTURE_FORMAT_RG16F,
                                   NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ, "scene.velocity");
    }

    // Built only when absent, and Release leaves it alone, as it does the velocity target; both
    // survive a rebuild.
    if (!s->quad_vertex_shader)
        s->quad_vertex_shader = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
    s->camera_fill_shader = NimbraSceneInternal_CompileShader("scene_mb_camera_fill.frag", 1, 0, 1, 0);
    s->temporal_copy_shader = NimbraSceneInternal_CompileShader("scene_temporal_copy.frag", 1, 1, 0, 0);
    if (s->quad_vertex_shader && s->camera_fill_shader) s->camera_fill_pipeline = camera_fill_pipeline(s);
    if (s->quad_vertex_shader && s->temporal_copy_shader) s->temporal_copy_pipeline = copy_pipeline(s);
    NimbraSamplerDesc sd = {};
    sd.min_filter = sd.mag_filter = sd.mip_filter = 1;
    sd.min_lod = 0.0f;
    sd.max_lod = 0.0f;
    s->temporal_sampler = Nimbra_CreateSampler(&sd);

    // On failure the parts that were created stay on the scene until Release frees them.
    if (resources_complete(s)) return 1;
    Nimbra_LogError(kSceneCategory, "FSR 3.1.4 %s initialization failed", NimbraTemporal_ModeName(s->active_mode));
    return 0;
}

void NimbraSceneTemporal_Release(NimbraScene* scene)
{
    if (!scene) return;
    NimbraScene* s = scene;
    // The output may point at the upscaler's history or at fsr_output, both destroyed below, so it
    // goes back to the scene colour first; otherwise it would dangle.
    if (s->output_is_upscaler || (s->output && s->output == s->fsr_output)) {
        s->output = s->color;
        s->output_is_upscaler = 0;
    }
    Nimbra_DestroyGraphicsPipeline(s->camera_fill_pipeline);
    Nimbra_DestroyGraphicsPipeline(s->temporal_copy_pipeline);
    Nimbra_DestroyShader(s->camera_fill_shader);
    Nimbra_DestroyShader(s->temporal_copy_shader);
    Nimbra_DestroySampler(s->temporal_sampler);
    Nimbra_DestroyRenderTarget(s->fsr_depth);
    Nimbra_DestroyRenderTarget(s->fsr_output);
    NimbraTemporalUpscaler_Destroy(s->upscaler);
    s->camera_fill_pipeline = s->temporal_copy_pipeline = nullptr;
    s->camera_fill_shader = s->temporal_copy_shader = nullptr;
    s->temporal_sampler = nullptr;
    s->fsr_depth = s->fsr_output = nullptr;
    s->upscaler = nullptr;
    // Clearing both flags is what allows the next Ensure to try again.
    s->fsr_output_failed = 0;
    s->temporal_attempted = 0;
}

int NimbraSceneTemporal_Dispatch(NimbraScene* scene, NimbraCommandBuffer* cmd, int32_t use_retained_motion)
{
    if (!scene || !cmd || scene->active_mode == 0 || !scene->upscaler || !scene->output) return 0;
    NimbraScene* s = scene;

    // Direct history without sharpening or debug view writes the upscaler's own
    // history; otherwise the external output is needed.
    const bool debug_view = s->temporal.option != 0;
    // The upscaler makes the same choice from sharpness and debug view in its own dispatch, so the
    // two conditions must stay in step.
    if (!(direct_history(s) && s->temporal.sharpness <= 0.0f && !debug_view) && !ensure_external_output(s)) return 0;

    // Zeroed, so the optional reactive mask, transparency mask and exposure stay null.
    NimbraTemporalUpscalerDispatch in = {};
    in.command_buffer = cmd;
    // The input is whatever the scene's output points at now, so it must be the render-size
    // colour; a second call in one frame would feed the upscaled result back in.
    in.color = Nimbra_RenderTargetGetTexture(s->output);
    in.depth = Nimbra_RenderTargetGetTexture(s->fsr_depth);
    in.motion_vectors = Nimbra_RenderTargetGetTexture(s->velocity);
    in.output = Nimbra_RenderTargetGetTexture(s->fsr_output);
    // The viewports give the size in use, which may be smaller than the allocated targets.
    in.render_width = (uint32_t)s->render_viewport[2];
    in.render_height = (uint32_t)s->render_viewport[3];
    in.display_width = (uint32_t)s->camera.viewport_width;
    in.display_height = (uint32_t)s->camera.viewport_height;
    in.jitter_x = s->jitter_x;
    in.jitter_y = s->jitter_y;
    // The upscaler divides this scale by the render size, so a width of 1920 gives -1920 / 1920 =
    // -1: stored motion is taken as texture-coordinate units with its sign flipped.
    in.motion_vector_scale_x = -(float)s->render_viewport[2];
    in.motion_vector_scale_y = -(float)s->render_viewport[3];
    // The upscaler rejects a frame time or near plane that is not positive, hence the fallbacks
    // here and below.
    in.frame_time_ms = s->temporal.frame_time_ms > 0.0f ? s->temporal.frame_time_ms : 16.6667f;
    in.pre_exposure = 1.0f;
    in.camera_near = s->camera.near_plane > 0.0f ? s->camera.near_plane : 0.001f;
    in.camera_fov_y = 2.0f * s->camera.half_angle_y;
    in.view_to_metres = s->view_to_metres;
    in.sharpness = s->temporal.sharpness;
    in.sharpening = s->temporal.sharpness > 0.0f ? 1 : 0;
    // Either flag restarts accumulation; neither is cleared here.
    in.reset_history = (s->temporal.reset_history || s->reset_history) ? 1 : 0;
    in.debug_view = debug_view ? 1 : 0;
    in.use_retained_motion = use_retained_motion;
    // On failure the scene's output still points at the input colour.
    if (!NimbraTemporalUpscaler_Dispatch(s->upscaler, &in)) {
        Nimbra_LogError(kSceneCategory, "FSR dispatch failed: %s", NimbraTemporalUpscaler_LastError(s->upscaler));
        return 0;
    }
    // Non-null only when this dispatch wrote its result straight into a history target. That
    // target is lent until the next dispatch, and the flag tells EnsureMutableOutput and Release
    // so.
    if (NimbraRenderTarget* own = NimbraTemporalUpscaler_OutputTarget(s->upscaler)) {
        s->output = own;
        s->output_is_upscaler = 1;
    } else {
        if (!s->fsr_output) return 0;
        s->output = s->fsr_output;
        s->output_is_upscaler = 0;
    }
    return 1;
}

int NimbraSceneTemporal_EnsureMutableOutput(NimbraScene* scene, NimbraCommandBuffer* cmd)
{
    if (!scene || !cmd || !scene->output) return 0;
    NimbraScene* s = scene;
    if (!s->output_is_upscaler) return 1;
    // The next dispatch reads this history, so anything drawn on it would be accumulated into
    // later frames; drawing needs a separate copy.
    if (!ensure_external_output(s) || !s->temporal_copy_pipeline || !s->temporal_sampler) return 0;
    NimbraTexture* source = Nimbra_RenderTargetGetTexture(s->output);
    if (!NimbraScenePost_Fullscreen(cmd, s->temporal_copy_pipeline, s->fsr_output, &source, &s->temporal_sampler, 1,
                                    nullptr, 0, "Materialize FSR internal history"))
        return 0;
    // Switched only after the copy was recorded; a further call then returns early without copying
    // again.
    s->output = s->fsr_output;
    s->output_is_upscaler = 0;
    return 1;
}

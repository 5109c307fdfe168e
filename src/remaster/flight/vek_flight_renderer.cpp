/*
 * Owns the flight renderer instance: it creates the GPU resources, rebuilds those that depend on
 * output size or sample count, holds the tuning values, and applies bloom and the final present.
 * The main scene and its bloom chain form a sized group that is dropped and remade together, while
 * most other resources last until shutdown. The image to show travels through the presented
 * pointer, which bloom reads as its source and the present step draws, so bloom has to run before
 * presenting. After a rebuild the pipelines of an already warmed mission are warmed again if their
 * settings changed.
 */
#include "remaster/flight/vek_flight_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "services/vek_snapshot.h"
#include "assets/vek_flight_assets.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "remaster/flight/vek_flight_billboards.h"
#include "remaster/flight/vek_flight_frame.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_flight_hyperstars.h"
#include "remaster/flight/vek_flight_pbr.h"
#include "remaster/flight/vek_flight_pipelines.h"
#include "remaster/flight/vek_flight_scene_models.h"
#include "remaster/flight/vek_flight_point_lights.h"
#include "remaster/flight/vek_flight_sprites.h"
#include "remaster/flight/vek_flight_stars.h"
#include "scene/bloom.h"
#include "scene/directional_shadow.h"
#include "scene/present.h"
#include "scene/scene3d.h"

namespace {

constexpr const char* kCategory = "vek.flight";

// Set at the very end of a successful Init and cleared when that same instance shuts down.
VekFlightRenderer* s_current;

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

void clear_history(VekFlightRenderer* r)
{
    r->history_valid = 0;
    r->frame_interval_us = 0;
}

// Drops the main scene and its bloom chain: nothing sized is left.
void destroy_sized(VekFlightRenderer* r)
{
    // This may point at the scene's own colour target, so it is dropped before the scene is
    // destroyed.
    r->presented = nullptr;
    clear_history(r);
    NimbraSceneBloom_Destroy(r->bloom);
    r->bloom = nullptr;
    NimbraScene_Destroy(r->scene);
    r->scene = nullptr;
    r->output_width = 0;
    r->output_height = 0;
}

// Overwrites the scene and bloom pointers, so an existing pair must be released with destroy_sized
// first. When bloom creation fails the new scene is released again, so no scene is left without
// its bloom chain.
bool create_sized(VekFlightRenderer* r, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return false;
    NimbraSceneDesc desc = {};
    desc.output_width = width;
    desc.output_height = height;
    desc.color_format = (uint32_t)r->scene_color_format;
    desc.keep_normal = 1;
    desc.msaa_samples = (uint32_t)r->msaa_request;
    // Multisampling and a temporal mode exclude each other: with 4 samples requested the scene
    // gets mode 0, whatever mode the renderer holds.
    desc.temporal_mode = r->msaa_request > 1 ? 0u : (uint32_t)r->temporal.mode;
    desc.temporal_sharpness = r->temporal.sharpness;
    desc.view_to_metres = VEK_FLIGHT_UNIT_SCALE;
    r->scene = NimbraScene_Create(&desc);
    if (!r->scene) return false;
    // Read back from the scene instead of taken from the request, because pipelines must match the
    // sample count the targets really have.
    r->scene_samples = (int32_t)NimbraScene_SampleCount(r->scene);
    r->bloom = NimbraSceneBloom_Create(width, height);
    if (!r->bloom) {
        NimbraScene_Destroy(r->scene);
        r->scene = nullptr;
        return false;
    }
    r->output_width = width;
    r->output_height = height;
    r->bloom_valid_fraction = 1.0f;
    // The new targets hold no earlier frame, so temporal accumulation has to start over.
    r->temporal.reset = 1;
    r->presented = NimbraScene_ColorRt(r->scene);
    return true;
}

void destroy_pipelines(VekFlightRenderer* r, int32_t first, int32_t count)
{
    for (int32_t i = first; i < first + count; ++i) {
        Nimbra_DestroyGraphicsPipeline(r->pipelines[i]);
        // An empty slot tells EnsureOutputSize that the pipeline is missing, and it keeps a later
        // release from destroying the same one twice.
        r->pipelines[i] = nullptr;
    }
}

// The mesh, line and bolt-line pipelines from `first` on, at the sample count. A
// missing one is logged by name; true when all three exist.
bool create_pipelines(VekFlightRenderer* r, int32_t first, int32_t samples)
{
    if (!r->mesh_vs || !r->mesh_fs || !r->line_vs) return false;
    const int32_t format = r->scene_color_format;
    r->pipelines[first] = VekFlightRenderer_CreateMeshPipeline(r->mesh_vs, r->mesh_fs, format, samples);
    if (!r->pipelines[first]) Nimbra_LogError(kCategory, "mesh pipeline creation failed");
    r->pipelines[first + 1] = VekFlightRenderer_CreateLinePipeline(r->line_vs, r->mesh_fs, format, samples);
    if (!r->pipelines[first + 1]) Nimbra_LogError(kCategory, "line pipeline creation failed");
    r->pipelines[first + 2] = VekFlightRenderer_CreateBoltLinePipeline(r->line_vs, r->mesh_fs, format, samples);
    if (!r->pipelines[first + 2]) Nimbra_LogError(kCategory, "bolt-line pipeline creation failed");
    // A partial set stays in its slots: EnsureOutputSize empties all three before it tries again,
    // and Shutdown releases whatever is there.
    return r->pipelines[first] && r->pipelines[first + 1] && r->pipelines[first + 2];
}

NimbraSampler* clamp_sampler(bool linear)
{
    NimbraSamplerDesc d = {};
    d.min_filter = d.mag_filter = d.mip_filter = linear ? 1 : 0;
    // A limit of 0 keeps the point sampler on the top mip level, while 1000 lets the linear one
    // use the whole chain.
    d.max_lod = linear ? 1000.0f : 0.0f;
    return Nimbra_CreateSampler(&d);
}

NimbraTexture* named_lut(uint32_t format, int32_t width, int32_t height, const char* name)
{
    NimbraTexture* t = VekFlightRenderer_CreateDataTex(format, width, height);
    if (t) Nimbra_GpuDebugNameTexture(t, name);
    return t;
}

// Init creates many resources without testing each one, and this single check finds any that
// failed. The scene, the PIP targets and the mesh-table buffer are tested where they are made.
bool all_resources(const VekFlightRenderer* r)
{
    if (!r->mesh_vs || !r->mesh_fs || !r->line_vs) return false;
    // Covers every slot, so both the set at the scene's sample count and the single-sample set
    // must be complete.
    for (NimbraGraphicsPipeline* p : r->pipelines)
        if (!p) return false;
    return r->mesh_sampler && r->offscreen_chain && r->swapchain_chain && r->material_lut && r->palette_lut &&
           r->point_clamp && r->linear_clamp && r->sprites && r->billboards && r->backdrop && r->stars &&
           r->hyperstars && r->bloom;
}

// Gives up a partial instance: the fatal error of the step, everything released.
VekFlightRenderer* fail_init(VekFlightRenderer* r, const char* phase)
{
    // Shutdown frees the instance itself, so callers return this null at once and do not touch r
    // again.
    Nimbra_RequestFatalRendererError(phase);
    VekFlightRenderer_Shutdown(r);
    return nullptr;
}

// A NaN passes through unchanged, since both comparisons are false for it.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// --- Settings rules ----------------------------------------------------------------------

void VekFlightRenderer_DeriveSamples(int32_t msaa, int32_t temporal_mode, int32_t* samples, int32_t* mode)
{
    // Only 2, 4 and 8 count as multisampling; any other request, such as 3 or 16, becomes one
    // sample.
    const bool multisampled = msaa == 8 || msaa == 4 || msaa == 2;
    if (samples) *samples = multisampled ? msaa : 1;
    // Four samples with temporal mode 2 give mode 0. One sample with mode 2 keeps it, and one
    // sample with mode 7 falls back to mode 1.
    if (mode) *mode = multisampled ? 0 : (temporal_mode >= 0 && temporal_mode < 5 ? temporal_mode : 1);
}

// An unlisted size is not rounded to its nearest neighbour: 512, 3000 and 16384 all become 4096.
int32_t VekFlightRenderer_ShadowAtlasSize(int32_t size)
{
    return size == 1024 || size == 2048 || size == 4096 || size == 8192 ? size : 4096;
}

// Forces the settings into range in place. The atlas size is not touched here; callers pass it
// through ShadowAtlasSize themselves.
void VekFlightRenderer_ClampShadows(NimbraSceneShadowSettings* s)
{
    if (!s) return;
    s->cascade_count = std::clamp(s->cascade_count, 1, 4);
    if (s->fit_mode > 2) s->fit_mode = 2;
    s->max_distance = clampf(s->max_distance, 1.001f, 1048576.0f);
    s->split_lambda = clampf(s->split_lambda, 0.0f, 1.0f);
    // The splits are fixed in order, each at least 0.001 above the one before, and the rising
    // upper limits leave room for the later ones. Splits of 0.5, 0.3 and 0.2 become 0.5, 0.501 and
    // 0.502.
    s->split_1 = clampf(s->split_1, 0.001f, 0.997f);
    s->split_2 = std::min(std::max(s->split_2, s->split_1 + 0.001f), 0.998f);
    s->split_3 = std::min(std::max(s->split_3, s->split_2 + 0.001f), 0.999f);
    if (s->filter_quality > 3) s->filter_quality = 3;
    // Must be clamped before the two radii below, which use it as their floor and ceiling. The
    // result keeps 0.5 <= minimum PCSS radius <= filter radius <= maximum radius <= 16.
    s->filter_radius = clampf(s->filter_radius, 0.5f, 3.0f);
    s->light_angular_radius_degrees = clampf(s->light_angular_radius_degrees, 0.0f, 5.0f);
    s->max_filter_radius = std::min(std::max(s->max_filter_radius, s->filter_radius), 16.0f);
    s->pcss_min_filter_radius = std::min(std::max(s->pcss_min_filter_radius, 0.5f), s->filter_radius);
    s->normal_bias_texels = clampf(s->normal_bias_texels, 0.0f, 4.0f);
    s->depth_bias_texels = clampf(s->depth_bias_texels, 0.0f, 4.0f);
    s->transition_fraction = clampf(s->transition_fraction, 0.0f, 0.5f);
    s->distance_fade_fraction = clampf(s->distance_fade_fraction, 0.0f, 0.5f);
}

// --- Instance --------------------------------------------------------------------------

VekFlightRenderer* VekFlightRenderer_Init(int32_t width, int32_t height, int32_t scene_color_format,
                                          int32_t offscreen_format, const char* resource_root,
                                          const VekFlightAssetSource* source, const VekRenderSettings* settings,
                                          const VekPbrGlobals* pbr, const VekPointLightSettings* point_lights)
{
    // Bad arguments return null without a fatal renderer error, unlike the failures further down.
    // The asset source may be null.
    if (!settings || !pbr || !point_lights || width <= 0 || height <= 0) return nullptr;
    // Zeroed memory lets fail_init pass a half-built instance to Shutdown: slots not reached yet
    // hold null instead of garbage.
    auto* r = (VekFlightRenderer*)std::calloc(1, sizeof(VekFlightRenderer));
    if (!r) {
        Nimbra_RequestFatalRendererError("flight renderer allocation");
        return nullptr;
    }
    r->scene_color_format = scene_color_format;
    r->offscreen_format = offscreen_format;
    // Has to come before create_sized, which reads the sample request and the temporal mode from
    // the instance.
    VekFlightRenderer_DeriveSamples(settings->msaa_samples, settings->temporal_mode, &r->msaa_request,
                                    &r->temporal.mode);
    r->temporal.sharpness = settings->sharpness;
    r->starfield_style = settings->starfield_style;
    r->source = source;
    r->bloom_valid_fraction = 1.0f;
    r->scene_models = source && source->scene_models ? 1 : 0;
    r->reload_species = VEK_FLIGHT_NO_RELOAD_SPECIES;
    // A negative generation means that no mission has been warmed, and warm_again then has nothing
    // to do.
    r->warmed_generation = -1;
    r->skybox_battle = -1;

    if (!create_sized(r, width, height)) return fail_init(r, "flight scene creation");

    // The PIP scene has a fixed size, one sample and no temporal mode, so neither a resize nor a
    // quality change rebuilds it.
    NimbraSceneDesc pip = {};
    pip.output_width = VEK_FLIGHT_PIP_WIDTH;
    pip.output_height = VEK_FLIGHT_PIP_HEIGHT;
    pip.color_format = (uint32_t)scene_color_format;
    pip.keep_normal = 0;
    pip.msaa_samples = 1;
    pip.temporal_mode = 0;
    pip.temporal_sharpness = 0.0f;
    pip.view_to_metres = VEK_FLIGHT_UNIT_SCALE;
    r->pip_scene = NimbraScene_Create(&pip);
    r->pip_color = VekFlightRenderer_CreateColorRt((uint32_t)scene_color_format, VEK_FLIGHT_PIP_WIDTH,
                                                   VEK_FLIGHT_PIP_HEIGHT);
    r->pip_depth = VekFlightRenderer_CreateDepthRt(VEK_FLIGHT_PIP_WIDTH, VEK_FLIGHT_PIP_HEIGHT);
    if (!r->pip_scene || !r->pip_color || !r->pip_depth) return fail_init(r, "flight PIP resource creation");

    r->mesh_table_buffer =
        VekFlightRenderer_CreateBuffer(VEK_FLIGHT_MESH_TABLE_BUFFER_BYTES, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ);
    if (!r->mesh_table_buffer) return fail_init(r, "classic mesh-table buffer creation");
    Nimbra_GpuDebugNameBuffer(r->mesh_table_buffer, "flight.classic_mesh_tables");

    r->mesh_vs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_MESH_VS, 0, VEK_FLIGHT_MESH_VS_SAMPLERS,
                                                 VEK_FLIGHT_MESH_VS_STORAGE, VEK_FLIGHT_MESH_VS_UNIFORMS);
    r->mesh_fs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_MESH_FS, 1, VEK_FLIGHT_MESH_FS_SAMPLERS,
                                                 VEK_FLIGHT_MESH_FS_STORAGE, VEK_FLIGHT_MESH_FS_UNIFORMS);
    r->line_vs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_LINE_VS, 0, VEK_FLIGHT_MESH_VS_SAMPLERS,
                                                 VEK_FLIGHT_MESH_VS_STORAGE, VEK_FLIGHT_MESH_VS_UNIFORMS);
    // The results are not looked at here: a failed pipeline leaves its slot null, and
    // all_resources catches that below.
    if (r->mesh_vs && r->mesh_fs && r->line_vs) {
        create_pipelines(r, VEK_FLIGHT_PIPELINE_MESH, r->scene_samples);
        // A second set at one sample matches the PIP scene, which does not follow the MSAA
        // setting. For that reason a quality change replaces only the first set.
        create_pipelines(r, VEK_FLIGHT_PIPELINE_MESH_1X, 1);
    }

    VekFlightPbr_Init(resource_root, pbr);
    VekFlightPointLights_Init(point_lights);

    NimbraSamplerDesc mesh = {};
    mesh.min_filter = mesh.mag_filter = mesh.mip_filter = 1;
    mesh.address_u = mesh.address_v = 1;
    mesh.max_lod = 1000.0f;
    // A setting of 0 is raised to 1, which turns anisotropic filtering off; 40 is lowered to 16.
    mesh.max_anisotropy = clampf(settings->anisotropy, 1.0f, 16.0f);
    mesh.anisotropy_enabled = mesh.max_anisotropy > 1.0f ? 1 : 0;
    r->mesh_sampler = Nimbra_CreateSampler(&mesh);

    r->offscreen_chain = NimbraScenePresentChain_Create(offscreen_format);
    if (!r->offscreen_chain) Nimbra_LogError(kCategory, "present-chain creation failed");
    // Remembered so that ApplyQuality can notice a changed swapchain format and rebuild only this
    // chain.
    r->swapchain_format = (int32_t)Nimbra_SwapchainFormat();
    r->swapchain_chain = NimbraScenePresentChain_Create(r->swapchain_format);
    if (!r->swapchain_chain) Nimbra_LogError(kCategory, "swapchain present-chain creation failed");

    r->motion_blur = VekFlightMotionBlur{0, 0.5f, 0, 1, 1};
    r->temporal.reset = 1;
    r->presented = NimbraScene_ColorRt(r->scene);
    r->ssao = settings->ssao;
    r->shadows = settings->shadows;
    VekFlightRenderer_DeriveSamples(settings->msaa_samples, settings->temporal_mode, nullptr, &r->temporal.mode);

    r->material_lut = named_lut(NIMBRA_TEXTURE_FORMAT_R8, VEK_FLIGHT_MATERIAL_LUT_WIDTH,
                                VEK_FLIGHT_MATERIAL_LUT_HEIGHT, "flight.materialcolors_lut");
    // The sRGB format makes the GPU turn palette colours linear when they are sampled; the
    // material table above holds plain single-channel data.
    r->palette_lut = named_lut(NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB, 256, 1, "flight.palette_lut");
    r->point_clamp = clamp_sampler(false);
    r->linear_clamp = clamp_sampler(true);

    // The sprite cache comes first because the billboards and the backdrop are built on it.
    // Shutdown destroys those two before the cache.
    r->sprites = VekFlightSpriteCache_Create(source);
    r->billboards = VekFlightBillboards_Create(r->sprites);
    r->backdrop = VekFlightBackdrop_Create(r->sprites);
    r->stars = VekFlightStars_Create(scene_color_format);
    r->hyperstars = VekFlightHyperstars_Create(scene_color_format);

    if (!all_resources(r)) return fail_init(r, "flight renderer resource creation");

    // Published only after every resource is known to exist, so Current never returns a half-built
    // instance.
    s_current = r;
    // Quality and shutter take their requested values here, replacing those of the initial block
    // above.
    r->motion_blur.quality = std::clamp(settings->motion_blur_quality, 0, 2);
    r->motion_blur.shutter = clampf(settings->shutter, 0.0f, 8.0f);
    return r;
}

VekFlightRenderer* VekFlightRenderer_Current(void) { return s_current; }

// Drops what belongs to one mission, namely meshes, ships, sprites and skybox, and keeps the
// instance with its scene, pipelines and samplers for the next one.
void VekFlightRenderer_ReleaseMissionAssets(VekFlightRenderer* r)
{
    if (!r) return;
    for (uint32_t species = 0; species < VEK_CLASSIC_SPECIES; species++) {
        VekFlightRenderer_ReleaseSpeciesMesh(&r->classic_meshes[species]);
        VekFlightRenderer_ReleaseSceneSpeciesShip(r, species);
    }
    VekFlightSpriteCache_ReleaseMissionAssets(r->sprites);
    Nimbra_DestroyTexture(r->skybox);
    r->skybox = nullptr;
    r->temporal.reset = 1;
    r->skybox_battle = -1;
    // With no mission warmed, a resize or quality change before the next warm-up does not warm
    // pipelines for the released one.
    r->warmed_generation = -1;
    r->reload_all = 0;
    r->reload_species = VEK_FLIGHT_NO_RELOAD_SPECIES;
}

// Also the clean-up path of a failed Init, so any resource may be missing here.
void VekFlightRenderer_Shutdown(VekFlightRenderer* r)
{
    if (!r) return;
    // Must come first, because it still uses the sprite cache that is destroyed below.
    VekFlightRenderer_ReleaseMissionAssets(r);
    Nimbra_DestroySampler(r->mesh_sampler);
    VekFlightBillboards_Destroy(r->billboards);
    VekFlightBackdrop_Destroy(r->backdrop);
    VekFlightSpriteCache_Destroy(r->sprites);
    VekFlightStars_Destroy(r->stars);
    VekFlightHyperstars_Destroy(r->hyperstars);
    destroy_sized(r);
    destroy_pipelines(r, 0, VEK_FLIGHT_PIPELINES);
    NimbraScenePresentChain_Destroy(r->offscreen_chain);
    NimbraScenePresentChain_Destroy(r->swapchain_chain);
    VekFlightPbr_Shutdown();
    Nimbra_DestroyShader(r->mesh_vs);
    Nimbra_DestroyShader(r->mesh_fs);
    Nimbra_DestroyShader(r->line_vs);
    Nimbra_DestroySampler(r->point_clamp);
    Nimbra_DestroySampler(r->linear_clamp);
    Nimbra_DestroyTexture(r->material_lut);
    Nimbra_DestroyTexture(r->palette_lut);
    NimbraScene_Destroy(r->pip_scene);
    Nimbra_DestroyRenderTarget(r->pip_color);
    Nimbra_DestroyDepthTarget(r->pip_depth);
    Nimbra_DestroyBuffer(r->mesh_table_buffer);
    // If another instance has become current in the meantime, it stays current.
    if (s_current == r) s_current = nullptr;
    std::free(r);
}

// Changes flags only: targets, pipelines and the presented image stay as they are.
void VekFlightRenderer_InvalidateHistory(VekFlightRenderer* r)
{
    if (!r) return;
    clear_history(r);
    r->temporal.reset = 1;
}

// Gathers the values whose change calls for warming the pipelines again; warm_again compares them
// with those stored for the warmed mission.
VekFlightPipelineSettings VekFlightRenderer_PipelineSettings(const VekFlightRenderer* r)
{
    VekFlightPipelineSettings p;
    // Clears the padding as well as the fields, because warm_again compares the raw bytes and
    // stray padding could look like a changed setting.
    std::memset(&p, 0, sizeof p);
    if (!r) return p;
    p.output_width = r->output_width;
    p.output_height = r->output_height;
    p.scene_samples = r->scene_samples;
    p.temporal_mode = r->temporal.mode;
    // An intensity of 0 counts as quality 0. Going from 0.5 to 0.8 therefore changes nothing here,
    // while going to 0 does unless the quality was 0 already.
    p.ssao_quality = r->ssao.intensity > 0.0f ? r->ssao.quality : 0;
    p.shadows = r->shadows.mode;
    p.motion_blur_quality = r->motion_blur.quality;
    return p;
}

namespace {

// A warmed mission whose pipelines were made for other settings gets them now, on a
// command buffer of its own, rather than in the frame that first needs them.
bool warm_again(VekFlightRenderer* r)
{
    // Nothing warmed yet, or no scene to warm for, counts as success.
    if (r->warmed_generation < 0 || !r->scene) return true;
    const VekFlightPipelineSettings now = VekFlightRenderer_PipelineSettings(r);
    if (std::memcmp(&now, &r->warmed_settings, sizeof now) == 0) return true;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        Nimbra_RequestFatalRendererError("flight pipeline warm-up command buffer");
        return false;
    }
    if (!VekFlightRenderer_WarmPipelines(r, cmd, VekSnapshot_Current())) {
        // The command buffer was acquired here, so it must be cancelled when it will not be
        // submitted.
        Nimbra_CancelCommandBuffer(cmd);
        return false;
    }
    return Nimbra_SubmitCommandBuffer(cmd) != 0;
}

} // namespace

bool VekFlightRenderer_EnsureOutputSize(VekFlightRenderer* r, int32_t width, int32_t height)
{
    if (!r) return false;
    // Makes repeated calls with the same size cheap. The scene test matters after a failed
    // rebuild, when even an unchanged size has to build everything again.
    if (r->scene && width == r->output_width && height == r->output_height) return true;
    destroy_sized(r);
    // After a failed quality rebuild the scene's pipelines are missing too.
    bool ok = create_sized(r, width, height);
    // A plain resize keeps the sample request, so the existing pipelines normally still fit and
    // are remade only when one of the three is missing.
    if (ok && !(r->pipelines[VEK_FLIGHT_PIPELINE_MESH] && r->pipelines[VEK_FLIGHT_PIPELINE_LINE] &&
                r->pipelines[VEK_FLIGHT_PIPELINE_BOLT_LINE])) {
        destroy_pipelines(r, VEK_FLIGHT_PIPELINE_MESH, 3);
        ok = create_pipelines(r, VEK_FLIGHT_PIPELINE_MESH, r->scene_samples);
    }
    if (!ok) {
        // Leaves no scene and a stored size of 0 by 0, so the next call tries again from the
        // start.
        destroy_sized(r);
        Nimbra_RequestFatalRendererError("flight sized-resource recreation");
        return false;
    }
    Nimbra_LogInfo(kCategory, "render targets resized to %dx%d", width, height);
    return warm_again(r);
}

bool VekFlightRenderer_ApplyQuality(VekFlightRenderer* r, int32_t ssao_quality, uint8_t shadows_on,
                                    int32_t shadow_atlas_size, int32_t temporal_mode, float sharpness,
                                    int32_t motion_blur_quality, float shutter, int32_t msaa_samples)
{
    if (!r) return false;
    const int32_t format = (int32_t)Nimbra_SwapchainFormat();
    if (format != r->swapchain_format) {
        // The new chain is created before the old one is destroyed, so a failure leaves the old
        // chain and its format in place.
        NimbraScenePresentChain* chain = NimbraScenePresentChain_Create(format);
        if (!chain) {
            Nimbra_RequestFatalRendererError("flight swapchain present-chain rebuild");
            return false;
        }
        NimbraScenePresentChain_Destroy(r->swapchain_chain);
        r->swapchain_chain = chain;
        r->swapchain_format = format;
    }

    int32_t msaa = 1;
    VekFlightRenderer_DeriveSamples(msaa_samples, temporal_mode, &msaa, nullptr);

    r->shadows.mode = shadows_on;
    r->ssao.quality = ssao_quality > 2 ? 2 : ssao_quality;
    r->shadows.atlas_size = VekFlightRenderer_ShadowAtlasSize(shadow_atlas_size);
    // Clamps the whole shadow block, including fields this call does not set.
    VekFlightRenderer_ClampShadows(&r->shadows);

    // The sample count is already reduced to 1, 2, 4 or 8, so a second pass gives the matching
    // mode: any multisampling turns the temporal mode off.
    VekFlightRenderer_DeriveSamples(msaa, temporal_mode, nullptr, &r->temporal.mode);
    r->temporal.reset = 1;
    r->temporal.sharpness = sharpness;

    VekFlightRenderer_MbSetQuality(r, motion_blur_quality);
    VekFlightRenderer_MbSetShutter(r, shutter);

    // Compared with the last request and not with the scene's actual count. If the scene had
    // granted fewer samples than asked, comparing with its count would rebuild everything on each
    // call.
    if (msaa == r->msaa_request) return warm_again(r);
    r->msaa_request = msaa;
    // Saved first, because destroy_sized sets the stored size to 0.
    const int32_t width = r->output_width, height = r->output_height;
    destroy_sized(r);
    bool ok = create_sized(r, width, height);
    // The old pipelines go even when the new scene failed, since they carry the old sample count.
    // The empty slots make the next EnsureOutputSize create them afresh.
    destroy_pipelines(r, VEK_FLIGHT_PIPELINE_MESH, 3);
    ok = ok && create_pipelines(r, VEK_FLIGHT_PIPELINE_MESH, r->scene_samples);
    if (!ok) {
        // No half-made instance: without its scene it waits for the next output size.
        destroy_sized(r);
        Nimbra_RequestFatalRendererError("flight MSAA resource rebuild");
        return false;
    }
    return warm_again(r);
}

void VekFlightRenderer_SetStarfieldStyle(VekFlightRenderer* r, int32_t style)
{
    // A style outside 0 to 2 is ignored and not clamped, so the previous one stays.
    if (r && style >= 0 && style <= 2) r->starfield_style = style;
}

// The renderer only borrows the cockpit: Shutdown does not destroy it, and passing null detaches
// it.
void VekFlightRenderer_SetCockpit(VekFlightRenderer* r, VekCockpitRenderer* cockpit)
{
    if (r) r->cockpit = cockpit;
}

// Gives 0 by 0 without a renderer, and also after a failed rebuild has dropped the sized
// resources.
void VekFlightRenderer_GetRtDims(const VekFlightRenderer* r, int32_t* width, int32_t* height)
{
    if (width) *width = r ? r->output_width : 0;
    if (height) *height = r ? r->output_height : 0;
}

NimbraRenderTarget* VekFlightRenderer_SceneRt(VekFlightRenderer* r)
{
    return r ? NimbraScene_ColorRt(r->scene) : nullptr;
}

NimbraTexture* VekFlightRenderer_PipTexture(const VekFlightRenderer* r) { return r ? r->pip_texture : nullptr; }

// --- Bloom and present -----------------------------------------------------------------

int32_t VekFlightRenderer_BloomHeight(int32_t height, int32_t top, int32_t bottom, int32_t screen_height)
{
    const int32_t s = screen_height ? screen_height : VEK_FLIGHT_CLASSIC_SCREEN_HEIGHT;
    // The message line must lie inside the screen with its top above its bottom; otherwise bloom
    // covers the full height.
    if (height <= 0 || !(top > 0 && top < bottom && bottom <= s)) return height;
    // Scales the rows above the message line to the output. With a height of 1080, a screen of 200
    // and a top of 190 this is 5.4 * 189 = 1020.6, cut to 1020; a top of 1 gives 0 rows.
    const double rows = std::trunc((double)height / (double)s * (double)(top - 1));
    return (int32_t)std::min((double)height, std::max(0.0, rows));
}

bool VekFlightRenderer_ApplyBloom(VekFlightRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot)
{
    if (!cmd || !snapshot || !r || !r->scene) return false;
    // Having no bloom to apply counts as success, and the stored fraction then keeps its earlier
    // value.
    if (!r->bloom || snapshot->scene_kind != VEK_SCENE_FLIGHT) return true;
    const int32_t rows = VekFlightRenderer_BloomHeight(r->output_height, snapshot->hud.message_line_top,
                                                       snapshot->hud.message_line_bottom,
                                                       snapshot->cockpit.classic_height);
    // Read later by the present step and by BloomParams, so it has to describe the same bloom
    // image; 1020 of 1080 rows gives about 0.944.
    r->bloom_valid_fraction = (float)rows / (float)r->output_height;
    NimbraRenderTarget* source = r->presented ? r->presented : NimbraScene_ColorRt(r->scene);
    if (!source) return false;
    return NimbraSceneBloom_Apply(r->bloom, cmd, Nimbra_RenderTargetGetTexture(source), r->output_width,
                                  r->output_height, rows) != 0;
}

NimbraRenderTarget* VekFlightRenderer_BloomRt(VekFlightRenderer* r)
{
    return r ? NimbraSceneBloom_ColorRt(r->bloom) : nullptr;
}

void VekFlightRenderer_BloomParams(const VekFlightRenderer* r, float out[4])
{
    if (!out) return;
    if (!r || r->output_width <= 0 || r->output_height <= 0) {
        // Neutral values for a missing renderer or output: no bloom intensity and a fully valid
        // height.
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    out[0] = NimbraSceneBloom_Intensity();
    // The size of one texel in an image half as wide as the output, in texture coordinates: about
    // 0.00104 at a width of 1920.
    out[1] = 2.0f / (float)r->output_width;
    out[2] = 2.0f / (float)r->output_height;
    out[3] = r->bloom_valid_fraction;
}

namespace {

// Shared by the offscreen and the swapchain path, which differ in the chain and the tint they
// pass.
void present(VekFlightRenderer* r, NimbraRenderPass* pass, NimbraScenePresentChain* chain, const float tint[4])
{
    NimbraRenderTarget* target = r->presented ? r->presented : NimbraScene_ColorRt(r->scene);
    if (!target) return;
    // Without scene models the chain gets no bloom texture, even if ApplyBloom has run for this
    // frame.
    NimbraTexture* bloom = r->scene_models ? Nimbra_RenderTargetGetTexture(NimbraSceneBloom_ColorRt(r->bloom)) : nullptr;
    NimbraScenePresentChain_Draw(chain, pass, Nimbra_RenderTargetGetTexture(target), r->linear_clamp, bloom,
                                 NimbraSceneBloom_Intensity(), r->output_width, r->output_height,
                                 r->bloom_valid_fraction, tint, 0);
}

} // namespace

void VekFlightRenderer_Present(VekFlightRenderer* r, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                               const float tint[4])
{
    if (!cmd || !pass || !r || !r->scene || !r->offscreen_chain) return;
    Nimbra_GpuDebugMarker(cmd, "Flight present (tonemap+bloom)");
    // A missing tint becomes white, which leaves the colours as they are.
    present(r, pass, r->offscreen_chain, tint ? tint : kWhite);
}

void VekFlightRenderer_PresentSwapchain(VekFlightRenderer* r, NimbraCommandBuffer* cmd, NimbraRenderPass* pass)
{
    if (!cmd || !pass || !r || !r->scene || !r->swapchain_chain) return;
    present(r, pass, r->swapchain_chain, kWhite);
}

// --- Tuning --------------------------------------------------------------------------------

void VekFlightRenderer_ShadowsGet(const VekFlightRenderer* r, NimbraSceneShadowSettings* out)
{
    if (r && out) *out = r->shadows;
}

void VekFlightRenderer_ShadowsSet(VekFlightRenderer* r, const NimbraSceneShadowSettings* shadows)
{
    if (!r || !shadows) return;
    r->shadows = *shadows;
    // Checked separately, because ClampShadows leaves the atlas size alone.
    r->shadows.atlas_size = VekFlightRenderer_ShadowAtlasSize(r->shadows.atlas_size);
    VekFlightRenderer_ClampShadows(&r->shadows);
}

bool VekFlightRenderer_ShadowsDebugCascades(const VekFlightRenderer* r)
{
    // Only the low byte counts as the flag, so a stored value of 256 reads as off.
    return r ? (r->shadows.debug_cascades & 0xFF) != 0 : false;
}

void VekFlightRenderer_ShadowsSetDebugCascades(VekFlightRenderer* r, bool on)
{
    if (r) r->shadows.debug_cascades = on ? 1 : 0;
}

void VekFlightRenderer_ShadowsGetStats(const VekFlightRenderer* r, NimbraSceneDirectionalShadowStats* out)
{
    if (!out) return;
    // Cleared first, so the caller reads zeros and not stale numbers when there is no renderer or
    // scene.
    std::memset(out, 0, sizeof(*out));
    if (r && r->scene) NimbraScene_GetDirectionalShadowStats(r->scene, out);
}

void VekFlightRenderer_SsaoGet(const VekFlightRenderer* r, NimbraSceneSsaoSettings* out)
{
    if (r && out) *out = r->ssao;
}

void VekFlightRenderer_SsaoSet(VekFlightRenderer* r, const NimbraSceneSsaoSettings* ssao)
{
    if (!r || !ssao) return;
    // The limits are applied to a copy, so the caller's settings stay as they were and the
    // renderer receives only the finished result.
    NimbraSceneSsaoSettings s = *ssao;
    if (s.quality > 2) s.quality = 2;
    s.intensity = clampf(s.intensity, 0.0f, 1.0f);
    s.radius_view = std::max(s.radius_view, 0.0f);
    s.bias_view = std::max(s.bias_view, 0.0f);
    s.power = clampf(s.power, 0.1f, 8.0f);
    s.direct = clampf(s.direct, 0.0f, 1.0f);
    s.min_screen_frac = std::max(s.min_screen_frac, 0.0f);
    // Depends on the minimum being settled just before: a minimum of 0.4 with a maximum of 0.1
    // gives 0.4 for both.
    s.max_screen_frac = std::max(s.max_screen_frac, s.min_screen_frac);
    s.sample_jitter = clampf(s.sample_jitter, 0.0f, 1.0f);
    r->ssao = s;
}

int32_t VekFlightRenderer_SsaoGetQuality(const VekFlightRenderer* r) { return r ? r->ssao.quality : 0; }
void VekFlightRenderer_SsaoSetQuality(VekFlightRenderer* r, int32_t quality)
{
    if (r) r->ssao.quality = quality > 2 ? 2 : quality;
}
float VekFlightRenderer_SsaoGetIntensity(const VekFlightRenderer* r) { return r ? r->ssao.intensity : 0.0f; }
// Reaching 0 makes PipelineSettings report SSAO as off, but nothing is warmed here; the next
// resize or quality change compares the settings.
void VekFlightRenderer_SsaoSetIntensity(VekFlightRenderer* r, float value)
{
    if (r) r->ssao.intensity = clampf(value, 0.0f, 1.0f);
}
float VekFlightRenderer_SsaoGetRadiusView(const VekFlightRenderer* r) { return r ? r->ssao.radius_view : 0.0f; }
void VekFlightRenderer_SsaoSetRadiusView(VekFlightRenderer* r, float value)
{
    if (r) r->ssao.radius_view = std::max(value, 0.0f);
}
float VekFlightRenderer_SsaoGetBiasView(const VekFlightRenderer* r) { return r ? r->ssao.bias_view : 0.0f; }
void VekFlightRenderer_SsaoSetBiasView(VekFlightRenderer* r, float value)
{
    if (r) r->ssao.bias_view = std::max(value, 0.0f);
}
// The fallback is 1 and not 0, since 0 lies outside the range of 0.1 to 8 that the setter allows.
float VekFlightRenderer_SsaoGetPower(const VekFlightRenderer* r) { return r ? r->ssao.power : 1.0f; }
void VekFlightRenderer_SsaoSetPower(VekFlightRenderer* r, float value)
{
    if (r) r->ssao.power = clampf(value, 0.1f, 8.0f);
}
float VekFlightRenderer_SsaoGetDirect(const VekFlightRenderer* r) { return r ? r->ssao.direct : 0.0f; }
void VekFlightRenderer_SsaoSetDirect(VekFlightRenderer* r, float value)
{
    if (r) r->ssao.direct = clampf(value, 0.0f, 1.0f);
}
bool VekFlightRenderer_SsaoGetDebugViz(const VekFlightRenderer* r) { return r ? (r->ssao.debug_viz & 0xFF) != 0 : false; }
void VekFlightRenderer_SsaoSetDebugViz(VekFlightRenderer* r, bool on)
{
    if (r) r->ssao.debug_viz = on ? 1 : 0;
}

int32_t VekFlightRenderer_MbGetQuality(const VekFlightRenderer* r) { return r ? r->motion_blur.quality : 0; }
void VekFlightRenderer_MbSetQuality(VekFlightRenderer* r, int32_t quality)
{
    if (!r) return;
    if (quality > 2) quality = 2;
    // An unchanged quality returns early, so the presented image is left alone as well.
    if (quality == r->motion_blur.quality) return;
    r->motion_blur.quality = quality;
    // With blur switched off, the presented pointer goes back to the scene's own colour target, so
    // that bloom and present do not keep using an earlier blurred image.
    if (quality == 0) r->presented = NimbraScene_ColorRt(r->scene);
}
float VekFlightRenderer_MbGetShutter(const VekFlightRenderer* r) { return r ? r->motion_blur.shutter : 0.0f; }
void VekFlightRenderer_MbSetShutter(VekFlightRenderer* r, float shutter)
{
    // The same limits of 0 to 8 as in Init, so both ways of setting the shutter agree.
    if (r) r->motion_blur.shutter = clampf(shutter, 0.0f, 8.0f);
}
bool VekFlightRenderer_MbGetVelocityViz(const VekFlightRenderer* r) { return r ? r->motion_blur.velocity_viz : false; }
void VekFlightRenderer_MbSetVelocityViz(VekFlightRenderer* r, bool on)
{
    if (r) r->motion_blur.velocity_viz = on ? 1 : 0;
}
bool VekFlightRenderer_MbGetPauseKeepBlur(const VekFlightRenderer* r)
{
    return r ? r->motion_blur.pause_keep_blur : false;
}
void VekFlightRenderer_MbSetPauseKeepBlur(VekFlightRenderer* r, bool on)
{
    if (r) r->motion_blur.pause_keep_blur = on ? 1 : 0;
}
bool VekFlightRenderer_MbGetCameraBlur(const VekFlightRenderer* r) { return r ? r->motion_blur.camera_blur : false; }
void VekFlightRenderer_MbSetCameraBlur(VekFlightRenderer* r, bool on)
{
    if (r) r->motion_blur.camera_blur = on ? 1 : 0;
}

/*
 * Records the scene's SSAO and motion-blur passes and owns their GPU objects. Those objects live
 * in the scene's post_fx record, where the Ensure functions build most of them in a single attempt
 * and Release destroys them; sizes, uniform blocks and the tile plan come from the post_blocks
 * functions. In a temporal frame the prepare step picks retained or rebuilt velocity, the velocity
 * getter returns the matching texture, and the resolve blurs with it into the motion-blur target.
 * Flags in mb_state tell later steps which tile work is already done, so they must be cleared for
 * each new frame.
 */
#include "scene/post_effects.h"

#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/directional_shadow.h"
#include "scene/scene3d_internal.h"
#include "scene/temporal.h"

namespace {

const char* const kCategory = "nimbra.scene";

// A write mask of 0 leaves the opaque blend state as it was filled in; the motion passes pass 3 to
// write just red and green. The format has to be that of the target the pipeline will draw into.
NimbraGraphicsPipeline* fullscreen_pipeline(const NimbraShader* vs, const NimbraShader* fs, uint32_t format,
                                            uint8_t write_mask)
{
    NimbraGraphicsPipelineDesc d = {};
    d.vertex_shader = vs;
    d.fragment_shader = fs;
    d.primitive = 3;
    d.color_format = format;
    NimbraSceneInternal_BlendOpaque(&d.blend);
    if (write_mask) {
        d.blend.write_mask_enabled = 1;
        d.blend.write_mask = write_mask;
    }
    return Nimbra_CreateGraphicsPipeline(&d);
}

// The quad shader and the two post samplers, made by whichever Ensure runs first.
bool ensure_shared(NimbraScenePostState* p)
{
    // Each object is tested on its own, so a later call reuses what exists and tries again only
    // what is still null. Both effects depend on all three.
    if (!p->quad) p->quad = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
    if (!p->point_sampler) {
        NimbraSamplerDesc d = {};
        p->point_sampler = Nimbra_CreateSampler(&d);
    }
    if (!p->linear_sampler) {
        NimbraSamplerDesc d = {};
        // The filters are the only difference from the point sampler, which uses a zeroed
        // description.
        d.min_filter = d.mag_filter = d.mip_filter = 1;
        p->linear_sampler = Nimbra_CreateSampler(&d);
    }
    return p->quad && p->point_sampler && p->linear_sampler;
}

NimbraPostView post_view(const NimbraScene* s)
{
    // The jitter is passed beside the camera offsets, not added to them; the evaluate block
    // combines the two. The blur blocks use only the half angles and the near plane of this
    // record.
    NimbraPostView v = {};
    v.half_angle_x = s->camera.half_angle_x;
    v.half_angle_y = s->camera.half_angle_y;
    v.near_plane = s->camera.near_plane;
    v.offset_x = s->camera.offset_x;
    v.offset_y = s->camera.offset_y;
    NimbraSceneInternal_QuatToMat3(s->camera.orientation, v.rotation);
    v.jitter_x = s->jitter_x;
    v.jitter_y = s->jitter_y;
    v.viewport_width = s->render_viewport[2];
    v.viewport_height = s->render_viewport[3];
    return v;
}

// A tile-stage compute pipeline: 8 x 8 threads per group, one uniform block.
NimbraComputePipeline* tile_pipeline(const char* name, uint32_t samplers, uint32_t readonly_textures,
                                     uint32_t readwrite_textures)
{
    NimbraComputePipelineDesc d = {};
    d.name = name;
    d.samplers = samplers;
    d.readonly_storage_textures = readonly_textures;
    d.readwrite_storage_textures = readwrite_textures;
    d.uniform_buffers = 1;
    d.threads_x = d.threads_y = 8;
    d.threads_z = 1;
    NimbraComputePipeline* pipeline = Nimbra_CreateComputePipeline(&d);
    // The null result is kept as it is: run_tile_pass refuses a null pipeline, and the motion-blur
    // Ensure counts it as a missing piece when the current mode needs it.
    if (!pipeline) Nimbra_LogError(kCategory, "shader load failed: %s", name);
    return pipeline;
}

// One tile-stage pass: tiles x by tiles y groups writing `outputs`, reading the
// sampled inputs (point sampler) or, with `storage_input`, one read-only storage
// texture.
bool run_tile_pass(NimbraScenePostState* p, NimbraCommandBuffer* cmd, NimbraComputePipeline* pipeline,
                   NimbraTexture* const* outputs, uint32_t output_count, NimbraTexture* const* inputs,
                   uint32_t input_count, NimbraTexture* storage_input, const void* block, uint32_t block_size,
                   const char* label)
{
    // Checked before a pass is opened, so a missing pipeline records nothing and the caller can
    // fall back or give up.
    if (!pipeline) return false;
    // Callers write one or two textures, the tile maximum alone or the velocity followed by it.
    NimbraStorageTextureBinding bindings[2] = {};
    for (uint32_t i = 0; i < output_count && i < 2; ++i) bindings[i] = {outputs[i], 0, 0, 0};
    NimbraComputePassDesc cd = {};
    cd.command_buffer = cmd;
    cd.storage_textures = bindings;
    cd.storage_texture_count = output_count;
    cd.label = label;
    NimbraComputePass* pass = Nimbra_BeginComputePass(&cd);
    if (!pass) return false;
    Nimbra_BindComputePipeline(pass, pipeline);
    // The slot is the position in the input array, so the order callers list textures in is part
    // of the contract with the shader.
    for (uint32_t i = 0; i < input_count; ++i) Nimbra_BindComputeTextureSampler(pass, i, inputs[i], p->point_sampler);
    if (storage_input) Nimbra_BindComputeStorageTexture(pass, 0, storage_input);
    Nimbra_BindComputeUniformData(pass, 0, block, block_size);
    // One 8 x 8 group per tile, so 64 threads share a tile: a 2560 x 1440 output with 22-pixel
    // tiles dispatches 117 x 66 groups. The counts come from the stored tile grid, which the
    // motion-blur Ensure must have filled first.
    Nimbra_DispatchCompute(pass, (uint32_t)p->tiles.tiles_x, (uint32_t)p->tiles.tiles_y, 1);
    Nimbra_EndComputePass(pass);
    return true;
}

NimbraRenderTarget* ensure_temporal_target(NimbraScene* s)
{
    // Made on first need and then kept. Since a failed creation leaves the pointer null, the next
    // call tries again.
    NimbraScenePostState* p = &s->post_fx;
    if (!p->mb_temporal_target) {
        NimbraRenderTargetDesc d = {};
        d.width = s->output_width;
        d.height = s->output_height;
        d.format = NIMBRA_TEXTURE_FORMAT_RG16F;
        d.sample_count = 1;
        // Mode 2 writes this target from a compute pass, the other modes draw into it, so it needs
        // the storage usage on top of that of a render target.
        d.extra_usage = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE;
        d.name = "scene.mb_temporal_velocity";
        p->mb_temporal_target = Nimbra_CreateRenderTarget(&d);
    }
    return p->mb_temporal_target;
}

NimbraTexture* make_storage_texture(int32_t w, int32_t h, uint32_t format, uint32_t usage, const char* name)
{
    // The usage flags set the two callers apart: the noise is uploaded and sampled, the tile
    // texture is written by compute and sampled.
    NimbraTextureDesc d = {};
    d.width = w;
    d.height = h;
    d.mip_count = 1;
    d.format = format;
    d.usage = usage;
    d.name = name;
    return Nimbra_CreateTexture(&d);
}

} // namespace

// --- SSAO ----------------------------------------------------------------------------

bool NimbraScenePost_EnsureSsao(NimbraScene* s)
{
    if (!s) return false;
    NimbraScenePostState* p = &s->post_fx;
    // The flag is set before the work starts, so a failure is neither retried nor logged again on
    // later calls. Release zeroes the record and so allows a fresh attempt.
    if (!p->ssao_attempted) {
        p->ssao_attempted = 1;
        if (ensure_shared(p)) {
            p->ssao_shaders[0] = NimbraSceneInternal_CompileShader("scene_ssao.frag", 1, 4, 2, 0);
            p->ssao_shaders[1] = NimbraSceneInternal_CompileShader("scene_ssao_blur.frag", 1, 2, 1, 0);
            p->ssao_shaders[2] = NimbraSceneInternal_CompileShader("scene_ssao_blur_lq.frag", 1, 2, 1, 0);
            // Index 0 evaluates, 1 is the full blur and 2 the low-quality one; RunSsao picks by
            // these indices. A shader that failed leaves its pipeline null.
            for (int i = 0; i < 3; ++i) {
                if (p->ssao_shaders[i])
                    p->ssao_pipelines[i] =
                        fullscreen_pipeline(p->quad, p->ssao_shaders[i], NIMBRA_TEXTURE_FORMAT_RG8, 0);
            }
            int32_t w = 0, h = 0;
            // The size is taken from the render size at the first attempt, and the targets keep it
            // until Release.
            NimbraPost_VisibilitySize(s->render_width, s->render_height, &w, &h);
            p->visibility = NimbraSceneInternal_CreateColorRt(w, h, NIMBRA_TEXTURE_FORMAT_RG8, "scene.visibility");
            p->visibility_blur =
                NimbraSceneInternal_CreateColorRt(w, h, NIMBRA_TEXTURE_FORMAT_RG8, "scene.visibility_blur");
        }
        if (!p->ssao_pipelines[0] || !p->visibility || !p->visibility_blur) {
            Nimbra_LogError(kCategory, "SSAO initialization failed");
        }
    }
    // Judged from the pointers on every call, not from the flag. The blur pipelines are left out
    // because the effect can run unblurred.
    return p->ssao_pipelines[0] && p->visibility && p->visibility_blur;
}

// Null until the SSAO Ensure has made the target. The record keeps ownership, so the pointer must
// not be used after Release.
NimbraRenderTarget* NimbraScenePost_Visibility(NimbraScene* s) { return s ? s->post_fx.visibility : nullptr; }

bool NimbraScenePost_RunSsao(NimbraScene* s, NimbraCommandBuffer* cmd)
{
    if (!s || !cmd || !NimbraScenePost_EnsureSsao(s)) return false;
    NimbraScenePostState* p = &s->post_fx;
    NimbraTexture* depth = Nimbra_DepthTargetGetTexture(s->depth);
    if (!depth) return false;
    // A scene without a normal target binds the white texture, so that slot 1 is still filled.
    NimbraTexture* normal = s->normal ? Nimbra_RenderTargetGetTexture(s->normal) : NimbraSceneInternal_WhiteTexture();
    if (!normal) return false;
    const NimbraPostView view = post_view(s);
    // Read back from the target itself, so the viewport and the blur's texel steps match it even
    // if the scene's render size differs.
    const int32_t vw = Nimbra_RenderTargetGetTexture(p->visibility)->width;
    const int32_t vh = Nimbra_RenderTargetGetTexture(p->visibility)->height;

    NimbraRenderPassDesc pd = {};
    pd.color_target = p->visibility;
    // The old contents can be dropped because the quad covers the whole viewport.
    pd.discard_color = 1;
    pd.command_buffer = cmd;
    pd.viewport = NimbraRect{0, 0, vw, vh};
    pd.label = "AO and directional shadow evaluate";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    if (!pass) return false;
    Nimbra_BindGraphicsPipeline(pass, p->ssao_pipelines[0]);
    Nimbra_BindTextureSampler(pass, 1, 0, depth, p->point_sampler);
    Nimbra_BindTextureSampler(pass, 1, 1, normal, p->point_sampler);
    // Adds the sun shadow's inputs to the same pass, since this one draw evaluates both occlusion
    // and shadow. It has to come after the pipeline is bound and before the draw.
    NimbraSceneDirectionalShadow_BindScreen(s, pass);
    uint8_t block[NIMBRA_SSAO_EVALUATE_BLOCK];
    NimbraPost_SsaoEvaluateBlock(&s->post, &view, block);
    Nimbra_BindUniformData(pass, 1, 0, block, sizeof block);
    Nimbra_Draw(pass, 4, 0);
    Nimbra_EndRenderPass(pass);

    const bool low = NimbraPost_SsaoLowBlur(&s->post);
    NimbraGraphicsPipeline* blur = p->ssao_pipelines[low ? 2 : 1];
    if (!blur) return true; // the blur pipelines are optional
    // The blur goes from visibility to visibility_blur and back, because a pass cannot read the
    // target it writes. The result therefore ends in visibility, the same target that holds it
    // when no blur runs, and readers need not know which case applied.
    struct Step {
        NimbraRenderTarget* from;
        NimbraRenderTarget* to;
        int horizontal;
        const char* name;
    } steps[2] = {
        {p->visibility, p->visibility_blur, 1, low ? "SSAO low blur horizontal" : "SSAO blur horizontal"},
        {p->visibility_blur, p->visibility, 0, low ? "SSAO low blur vertical" : "SSAO blur vertical"},
    };
    for (const Step& st : steps) {
        uint8_t b[NIMBRA_SSAO_BLUR_BLOCK];
        NimbraPost_SsaoBlurBlock(&view, vw, vh, st.horizontal, b);
        NimbraTexture* textures[2] = {Nimbra_RenderTargetGetTexture(st.from), depth};
        NimbraSampler* samplers[2] = {p->point_sampler, p->point_sampler};
        // A failed step ends the function, so a false result can still leave the evaluate pass
        // recorded in the command buffer.
        if (!NimbraScenePost_Fullscreen(cmd, blur, st.to, textures, samplers, 2, b, sizeof b, st.name)) return false;
    }
    return true;
}

bool NimbraScenePost_DebugVisualizeSsao(NimbraScene* s, NimbraCommandBuffer* cmd)
{
    if (!s || !cmd || !NimbraScenePost_EnsureSsao(s)) return false;
    NimbraScenePostState* p = &s->post_fx;
    // Built on first use, with no attempted flag: a failed shader or pipeline is tried again on
    // the next call, and a shader that did compile is kept for it.
    if (!p->debug_pipeline) {
        if (!p->debug_shader) p->debug_shader = NimbraSceneInternal_CompileShader("scene_ssao_debug.frag", 1, 1, 0, 0);
        if (!p->debug_shader) return false;
        p->debug_pipeline = fullscreen_pipeline(p->quad, p->debug_shader, s->color_format, 0);
        if (!p->debug_pipeline) return false;
    }
    // The call comes before the output is tested and used, as this pass draws straight into the
    // scene output.
    if (!NimbraSceneTemporal_EnsureMutableOutput(s, cmd) || !s->output) return false;
    // The visibility target is about half the render size, so it is stretched with the linear
    // sampler.
    NimbraTexture* vis = Nimbra_RenderTargetGetTexture(p->visibility);
    return NimbraScenePost_Fullscreen(cmd, p->debug_pipeline, s->output, &vis, &p->linear_sampler, 1, nullptr, 0,
                                      "SSAO visibility visualization");
}

// --- Motion blur -------------------------------------------------------------------------

bool NimbraScenePost_EnsureMb(NimbraScene* s)
{
    if (!s) return false;
    NimbraScenePostState* p = &s->post_fx;
    const bool high = s->post.motion_blur_mode == 2;
    // Three states: 0 not attempted, 1 attempted, 2 attempted and its failure logged. The objects
    // are built only in the first state.
    if (!p->mb_attempted) {
        p->mb_attempted = 1;
        if (ensure_shared(p)) {
            p->mb_shaders[0] = NimbraSceneInternal_CompileShader("scene_mb_reconstruct.frag", 1, 4, 1, 0);
            p->mb_shaders[1] = NimbraSceneInternal_CompileShader("scene_mb_neighbormax.frag", 1, 1, 1, 0);
            p->mb_shaders[2] = NimbraSceneInternal_CompileShader("scene_mb_velocity_viz.frag", 1, 1, 1, 0);
            if (p->mb_shaders[2]) {
                p->mb_velocity_view = fullscreen_pipeline(p->quad, p->mb_shaders[2], s->color_format, 0);
                // Same shader as the view above, but with the depth format and sample count of the
                // forward pass, which a pipeline must match to be used inside it.
                NimbraGraphicsPipelineDesc fd = {};
                fd.vertex_shader = p->quad;
                fd.fragment_shader = p->mb_shaders[2];
                fd.primitive = 3;
                fd.color_format = s->color_format;
                fd.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;  // the forward pass's depth, not tested
                NimbraSceneInternal_BlendOpaque(&fd.blend);
                fd.sample_count = s->sample_count;
                p->mb_velocity_view_forward = Nimbra_CreateGraphicsPipeline(&fd);
            }
            if (p->mb_shaders[0])
                p->mb_reconstruct = fullscreen_pipeline(p->quad, p->mb_shaders[0], s->color_format, 0);
            if (p->mb_shaders[1])
                p->mb_neighbor = fullscreen_pipeline(p->quad, p->mb_shaders[1], NIMBRA_TEXTURE_FORMAT_RG16F, 3);
            // One sampled input, the velocity, and one written texture, the tile maximum;
            // run_tile_pass must bind exactly that.
            p->mb_tilemax = tile_pipeline("scene_mb_tilemax.comp", 1, 0, 1);

            p->noise = make_storage_texture(4, 4, NIMBRA_TEXTURE_FORMAT_RG32F,
                                            NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD,
                                            "scene.ssao_noise");
            if (!p->noise) {
                Nimbra_RequestFatalRendererError("SSAO noise texture creation");
            } else {
                NimbraTextureUpload u = {};
                u.texture = p->noise;
                u.width = 4;
                u.height = 4;
                u.raw_data = kNimbraSsaoNoise;
                // 16 pairs of two floats are 128 bytes, which is exactly 4 x 4 texels of 8 bytes
                // in RG32F.
                u.raw_size = sizeof kNimbraSsaoNoise;
                if (!Nimbra_UploadTextureData(&u)) {
                    // Clearing the pointer matters: a texture without its data would otherwise
                    // pass the completeness check at the end.
                    Nimbra_DestroyTexture(p->noise);
                    p->noise = nullptr;
                    Nimbra_RequestFatalRendererError("SSAO noise texture upload");
                }
            }
            // These pieces are built only if the temporal mode is already active at the first
            // attempt.
            if (s->active_mode != 0) {
                p->mb_temporal_shader =
                    NimbraSceneInternal_CompileShader("scene_mb_temporal_velocity.frag", 1, 2, 1, 0);
                if (p->mb_temporal_shader)
                    p->mb_temporal_velocity =
                        fullscreen_pipeline(p->quad, p->mb_temporal_shader, NIMBRA_TEXTURE_FORMAT_RG16F, 3);
                // Reads depth and motion through samplers and writes both the velocity and the
                // tile maximum. The retained variant below samples nothing: it reads one storage
                // texture and writes only the tile maximum.
                p->mb_temporal_tilemax = tile_pipeline("scene_mb_temporal_tilemax.comp", 2, 0, 2);
                p->mb_retained_tilemax = tile_pipeline("scene_mb_fsr_tilemax.comp", 0, 1, 1);
                // With retained motion asked for, the target is left out until a frame really has
                // to rebuild the velocity.
                if (!s->post.retained_motion) ensure_temporal_target(s);
            }
            // The velocity belongs to the scene, not to this record: it is made here only if
            // absent, and Release leaves it alone.
            if (!s->velocity)
                s->velocity = NimbraSceneInternal_CreateColorRt(s->render_width, s->render_height,
                                                                NIMBRA_TEXTURE_FORMAT_RG16F, "scene.velocity");
            p->motion_blur = NimbraSceneInternal_CreateColorRt(s->output_width, s->output_height, s->color_format,
                                                               "scene.motion_blur");
            // The grid is stored because later dispatches and blocks read it. The tile textures
            // hold one texel per tile, not per pixel.
            if (NimbraPost_MbTiles(s->output_width, s->output_height, &p->tiles)) {
                p->mb_tile = make_storage_texture(p->tiles.tiles_x, p->tiles.tiles_y, NIMBRA_TEXTURE_FORMAT_RG16F,
                                                  NIMBRA_TEXTURE_USAGE_SAMPLED |
                                                      NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE,
                                                  "scene.mb_tile");
                p->mb_neighbor_target = NimbraSceneInternal_CreateColorRt(p->tiles.tiles_x, p->tiles.tiles_y,
                                                                          NIMBRA_TEXTURE_FORMAT_RG16F,
                                                                          "scene.mb_neighbor");
            }
        }
    }
    // What counts as complete depends on the present settings and is checked on every call.
    // Outside mode 2, missing tile pieces do no harm; after a switch to mode 2 the same record can
    // be reported as incomplete.
    bool ok = p->mb_reconstruct && s->velocity && p->motion_blur && p->noise;
    if (s->active_mode != 0) ok = ok && p->mb_temporal_velocity && p->mb_velocity_view;
    if (high) ok = ok && p->mb_tilemax && p->mb_neighbor && p->mb_tile && p->mb_neighbor_target;
    if (high && s->active_mode != 0) ok = ok && p->mb_temporal_tilemax && p->mb_retained_tilemax;
    if (!ok && p->mb_attempted == 1) {
        Nimbra_LogError(kCategory, "motion-blur initialization failed");
        p->mb_attempted = 2; // logged once
    }
    return ok;
}

namespace {

// The tile maximum straight from the upscaler's retained dilated vectors.
bool mb_prepare_fsr_tilemax(NimbraScene* s, NimbraCommandBuffer* cmd, NimbraTexture* vectors)
{
    // Runs from two places: the prepare step, and a resolve that finds retained vectors but no
    // tile maximum yet. The vectors go in as a storage texture, so no sampler is bound, and their
    // own size goes into the block because it can differ from the output size.
    NimbraScenePostState* p = &s->post_fx;
    if (!p->mb_tile || !vectors) return false;
    uint8_t b[32];
    NimbraPost_MbRetainedTileMaxBlock(&p->tiles, vectors->width, vectors->height, s->output_width, s->output_height, b);
    return run_tile_pass(p, cmd, p->mb_retained_tilemax, &p->mb_tile, 1, nullptr, 0, vectors, b, sizeof b,
                         "Motion blur direct FSR TileMax");
}

} // namespace

bool NimbraScenePost_MbPrepareTemporalMotion(NimbraScene* s, NimbraCommandBuffer* cmd)
{
    // True means that a velocity is ready for the resolve, either the retained vectors themselves
    // or the rebuilt target; false means that neither could be recorded.
    if (!s || !cmd || !s->upscaler || s->render_width <= 0 || s->render_height <= 0) return false;
    NimbraScenePostState* p = &s->post_fx;
    const bool high = s->post.motion_blur_mode == 2;
    NimbraTexture* retained = NimbraTemporalUpscaler_RetainedDilatedMotionVectors(s->upscaler);
    // This also clears the frame's tile flags, so it has to run before the resolve and not between
    // two resolves of one frame.
    if (NimbraPost_MbChooseMotion(s->post.retained_motion, retained != nullptr, &p->mb_state) ==
        NIMBRA_MB_MOTION_RETAINED) {
        // Outside mode 2 the reconstruction reads the vectors directly, so there is nothing to
        // record.
        if (!high) return true;
        if (mb_prepare_fsr_tilemax(s, cmd, retained)) {
            // Tells the resolve that the tile maximum exists, leaving it just the neighbour pass
            // before the reconstruction.
            p->mb_state.tile_ready = 1;
            return true;
        }
        // Must be cleared before falling through, or the velocity getter would return the retained
        // vectors instead of the target rebuilt below.
        p->mb_state.retained_used = 0; // rebuild instead
    }
    NimbraRenderTarget* target = ensure_temporal_target(s);
    NimbraTexture* depth = NimbraTemporalUpscaler_DilatedDepth(s->upscaler);
    NimbraTexture* motion = NimbraTemporalUpscaler_DilatedMotionVectors(s->upscaler);
    if (!target || !depth || !motion) return false;
    // The sizes come from the dilated depth actually read, and the block compares them with the
    // output size to set its equal-size flag.
    const int32_t rw = depth->width, rh = depth->height;
    // Outside mode 2 one fullscreen draw writes the velocity, and no tile maximum is needed.
    if (!high) {
        if (!p->mb_temporal_velocity) return false;
        uint8_t b[16];
        NimbraPost_MbTemporalVelocityBlock(rw, rh, s->output_width, s->output_height, b);
        NimbraTexture* textures[2] = {depth, motion};
        NimbraSampler* samplers[2] = {p->point_sampler, p->point_sampler};
        return NimbraScenePost_Fullscreen(cmd, p->mb_temporal_velocity, target, textures, samplers, 2, b, sizeof b,
                                          "Motion blur reconstruct temporal velocity");
    }
    if (!p->mb_tile) return false;
    // A single dispatch does both jobs; the velocity must be the first output and the tile maximum
    // the second. Both are needed here, so a missing tile texture has already ended the call.
    NimbraTexture* outputs[2] = {Nimbra_RenderTargetGetTexture(target), p->mb_tile};
    NimbraTexture* inputs[2] = {depth, motion};
    uint8_t b[32];
    NimbraPost_MbTemporalTileMaxBlock(&p->tiles, rw, rh, s->output_width, s->output_height, b);
    if (!run_tile_pass(p, cmd, p->mb_temporal_tilemax, outputs, 2, inputs, 2, nullptr, b, sizeof b,
                       "Motion blur reconstruct velocity + TileMax"))
        return false;
    p->mb_state.tile_ready = 1;
    return true;
}

NimbraTexture* NimbraScenePost_MbTemporalVelocity(NimbraScene* s, int* retained)
{
    // Written before any early return, so the caller's flag is defined even for a null scene.
    if (retained) *retained = 0;
    if (!s) return nullptr;
    NimbraScenePostState* p = &s->post_fx;
    // Follows the choice made by the prepare step. The returned flag has to travel with the
    // texture into the resolve, which selects its tile pass and block values by it.
    if (p->mb_state.retained_used) {
        if (retained) *retained = 1;
        return s->upscaler ? NimbraTemporalUpscaler_RetainedDilatedMotionVectors(s->upscaler) : nullptr;
    }
    return p->mb_temporal_target ? Nimbra_RenderTargetGetTexture(p->mb_temporal_target) : nullptr;
}

bool NimbraScenePost_MbVisualizeTemporal(NimbraScene* s, NimbraCommandBuffer* cmd, NimbraTexture* velocity,
                                         int retained)
{
    if (!s || !cmd || !velocity || !s->output || !s->post_fx.mb_velocity_view) return false;
    NimbraScenePostState* p = &s->post_fx;
    uint8_t b[16];
    NimbraPost_MbVelocityViewBlock(20.0f, retained, velocity->width, velocity->height, b);
    // Retained vectors are read unfiltered, the rebuilt velocity with the linear sampler.
    NimbraSampler* sampler = retained ? p->point_sampler : p->linear_sampler;
    return NimbraScenePost_Fullscreen(cmd, p->mb_velocity_view, s->output, &velocity, &sampler, 1, b, sizeof b,
                                      "Motion blur temporal velocity visualization");
}

NimbraRenderTarget* NimbraScenePost_MotionBlurTarget(NimbraScene* s) { return s ? s->post_fx.motion_blur : nullptr; }

void NimbraScenePost_MbBeginFrame(NimbraScene* s)
{
    if (!s) return;
    // Without this, a frame that skips the prepare step would reuse the tile maxima of the frame
    // before. The retained_used flag is left alone, since the prepare step sets it.
    s->post_fx.mb_state.tile_ready = 0;
    s->post_fx.mb_state.neighbor_done = 0;
}

bool NimbraScenePost_MbResolve(NimbraScene* s, NimbraCommandBuffer* cmd, NimbraRenderTarget* source,
                               NimbraTexture* velocity, int retained)
{
    if (!s || !cmd || !source || !velocity || s->output_width <= 0 || s->output_height <= 0) return false;
    NimbraScenePostState* p = &s->post_fx;
    if (!p->mb_reconstruct || !p->motion_blur || !p->noise) return false;
    const int32_t ow = s->output_width, oh = s->output_height;
    // If one of these is missing, the plan asks for no tile pass and the velocity itself becomes
    // the third texture.
    const bool tile_resources = p->mb_neighbor && p->mb_tile && p->mb_neighbor_target;
    NimbraMbResolvePlan plan;
    // The plan marks the state as it decides. In mode 2 after a prepare step that filled the
    // tiles, the first resolve gets the neighbour pass alone and a second one goes straight to the
    // reconstruction.
    NimbraPost_MbPlanResolve(s->post.motion_blur_mode, tile_resources, retained, &p->mb_state, &plan);
    // The passes must keep this order: the neighbour pass reads the tile maximum, and the
    // reconstruction reads the neighbour result. A failure stops the chain, so no later pass reads
    // a texture that was not written.
    if (plan.retained_tile_max && !mb_prepare_fsr_tilemax(s, cmd, velocity)) return false;
    if (plan.tile_max) {
        uint8_t b[16];
        NimbraPost_MbTileMaxBlock(&p->tiles, ow, oh, b);
        if (!run_tile_pass(p, cmd, p->mb_tilemax, &p->mb_tile, 1, &velocity, 1, nullptr, b, sizeof b,
                           "Motion blur TileMax"))
            return false;
    }
    if (plan.neighbor_max) {
        uint8_t b[32];
        NimbraPost_MbNeighborBlock(&p->tiles, ow, oh, b);
        NimbraTexture* tile = p->mb_tile;
        if (!NimbraScenePost_Fullscreen(cmd, p->mb_neighbor, p->mb_neighbor_target, &tile, &p->point_sampler, 1, b,
                                        sizeof b, "Motion blur NeighborMax"))
            return false;
    }
    NimbraTexture* third = plan.neighbor_texture ? Nimbra_RenderTargetGetTexture(p->mb_neighbor_target) : velocity;
    // Slots are colour, velocity, third texture, noise. The noise takes the point sampler because
    // filtering would blend neighbouring pairs together.
    NimbraTexture* textures[4] = {Nimbra_RenderTargetGetTexture(source), velocity, third, p->noise};
    NimbraSampler* samplers[4] = {p->linear_sampler, p->linear_sampler, p->linear_sampler, p->point_sampler};
    uint8_t b[NIMBRA_MB_RECONSTRUCT_BLOCK];
    // The velocity's own size is passed, as retained vectors have the render size while the blur
    // target has the output size.
    NimbraPost_MbReconstructBlock(&s->post, ow, oh, velocity->width, velocity->height, retained, b);
    // The result goes to the separate motion-blur target, as the source is being read in the same
    // pass.
    return NimbraScenePost_Fullscreen(cmd, p->mb_reconstruct, p->motion_blur, textures, samplers, 4, b, sizeof b,
                                      "Motion blur reconstruct");
}

void NimbraScenePost_Release(NimbraScene* s)
{
    // The record is reset as a whole at the end. That nulls the pointers not cleared one by one
    // and the attempted flags, so a later Ensure builds everything again at the sizes then in
    // force.
    if (!s) return;
    NimbraScenePostState* p = &s->post_fx;
    for (auto*& x : p->ssao_pipelines) Nimbra_DestroyGraphicsPipeline(x), x = nullptr;
    for (auto*& x : p->ssao_shaders) Nimbra_DestroyShader(x), x = nullptr;
    Nimbra_DestroyGraphicsPipeline(p->debug_pipeline);
    Nimbra_DestroyShader(p->debug_shader);
    Nimbra_DestroyRenderTarget(p->visibility);
    Nimbra_DestroyRenderTarget(p->visibility_blur);
    Nimbra_DestroyGraphicsPipeline(p->mb_reconstruct);
    Nimbra_DestroyGraphicsPipeline(p->mb_neighbor);
    Nimbra_DestroyGraphicsPipeline(p->mb_velocity_view);
    Nimbra_DestroyGraphicsPipeline(p->mb_velocity_view_forward);
    for (auto*& x : p->mb_shaders) Nimbra_DestroyShader(x), x = nullptr;
    Nimbra_DestroyComputePipeline(p->mb_tilemax);
    Nimbra_DestroyTexture(p->noise);
    Nimbra_DestroyRenderTarget(p->motion_blur);
    Nimbra_DestroyTexture(p->mb_tile);
    Nimbra_DestroyRenderTarget(p->mb_neighbor_target);
    Nimbra_DestroyGraphicsPipeline(p->mb_temporal_velocity);
    Nimbra_DestroyShader(p->mb_temporal_shader);
    Nimbra_DestroyComputePipeline(p->mb_temporal_tilemax);
    Nimbra_DestroyComputePipeline(p->mb_retained_tilemax);
    Nimbra_DestroyRenderTarget(p->mb_temporal_target);
    // The quad shader and the samplers serve both effects, so they go last, after every pipeline
    // built with the quad.
    Nimbra_DestroyShader(p->quad);
    Nimbra_DestroySampler(p->point_sampler);
    Nimbra_DestroySampler(p->linear_sampler);
    *p = NimbraScenePostState{};
}

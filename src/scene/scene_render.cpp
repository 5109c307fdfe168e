/*
 * Records one scene frame into a command buffer, from data preparation and shadows through an
 * optional prepass and SSAO to the colour pass, then motion blur or temporal upscaling, overlays
 * and diagnostics. FrameFlags, derived once from the scene's settings, choose which passes run, so
 * preparation and recording agree on the path. The field s->output names the target that holds the
 * picture so far; it starts as s->color, and later steps draw into it or move it on. Resources for
 * the chosen path are ensured before the prepass opens, and a failing step leaves through fail,
 * which drops the output. The uniform blocks come from separate functions that only read the scene
 * and write bytes.
 */
#include "scene/scene_render.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/billboards3d.h"
#include "scene/clustered_lights.h"
#include "scene/directional_shadow.h"
#include "scene/mesh.h"
#include "scene/pbr.h"
#include "scene/post_effects.h"
#include "scene/scene3d_internal.h"
#include "scene/scene_storage.h"
#include "scene/temporal.h"

namespace {

// Copies the four bytes with memcpy because a uint8_t block carries no promise of float alignment.
void put_f32(uint8_t* b, uint32_t offset, float v) { std::memcpy(b + offset, &v, 4); }

// The frame's flags, derived once at the start of recording.
struct FrameFlags {
    // motion_velocity means the prepass also writes velocity for the blur; motion_resolve means
    // the blur runs straight after the colour pass, which is the path without temporal upscaling.
    bool ssao, motion_blur, temporal, msaa, geometry, prepass, motion_velocity, motion_resolve;
};

FrameFlags frame_flags(const NimbraScene* s)
{
    FrameFlags f = {};
    // Both the mode and the intensity must be above zero, so a mode of 1 with intensity 0 costs no
    // SSAO pass.
    f.ssao = s->post.ssao_mode > 0 && s->post.ssao_intensity > 0.0f;
    f.motion_blur = s->post.motion_blur_mode > 0;
    f.temporal = s->active_mode != 0;
    f.msaa = s->sample_count > 1;
    // Casters count on their own: a frame with no visible instance can still need the geometry
    // resources.
    f.geometry = s->instance_count > 0 || s->caster_count > 0;
    // MSAA asks for a prepass too, because its colour pass writes msaa_depth and leaves s->depth
    // untouched; the prepass is what fills s->depth.
    f.prepass = f.msaa || f.temporal || f.ssao || f.motion_blur;
    f.motion_velocity = f.motion_blur && s->motion_context;
    // A warm-up frame resolves whatever the blur strength (0 until a second flight frame).
    f.motion_resolve = f.motion_blur && !f.temporal && !s->post.motion_debug_view &&
                       (s->post.motion_blur_strength > 0.0f || s->warmup) && s->motion_history_valid;
    return f;
}

// Ends an open pass, clears the output and the motion-blur frame state, marks the
// command buffer failed with the sentence.
int fail(NimbraScene* s, NimbraCommandBuffer* cmd, NimbraRenderPass* pass, const char* sentence)
{
    // Callers hand over the pass only while it is open. After Nimbra_EndRenderPass they give null,
    // since otherwise the pass would be ended twice.
    if (pass) Nimbra_EndRenderPass(pass);
    s->output = nullptr;
    s->output_is_upscaler = 0;
    NimbraScenePost_MbBeginFrame(s);
    Nimbra_CommandBufferSetFailure(cmd, sentence);
    return 0;
}

// In render pixels, for the prepass, the colour pass and the sharp overlays. Passes over the
// finished picture use output_rect instead.
NimbraRect render_rect(const NimbraScene* s)
{
    return NimbraRect{s->render_viewport[0], s->render_viewport[1], s->render_viewport[2], s->render_viewport[3]};
}

// In output pixels, for passes recorded after upscaling, where the target can be larger than the
// render size.
NimbraRect output_rect(const NimbraScene* s)
{
    const NimbraSceneCamera& c = s->camera;
    return NimbraRect{c.viewport_x, c.viewport_y, c.viewport_width, c.viewport_height};
}

// Does nothing for an empty slot. The size handed to the hook must match the target it draws to:
// render size for slots 0, 1, 3 and 4, output size for slots 2 and 5. The pass may be null, as it
// is for slot 2.
void run_hook(NimbraScene* s, NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t slot, bool output_size)
{
    const NimbraScenePassHook& h = s->hooks[slot];
    if (!h.fn) return;
    if (output_size)
        h.fn(cmd, pass, s->output_width, s->output_height, h.user);
    else
        h.fn(cmd, pass, s->render_width, s->render_height, h.user);
}

// Returns the camera velocity fill for the path without temporal upscaling, or null. The attempted
// flag is set before compiling, so a failure is not retried until NimbraSceneRender_Release clears
// the state.
NimbraGraphicsPipeline* mb_fill_pipeline(NimbraScene* s)
{
    NimbraSceneRenderState& r = s->render;
    if (!r.mb_fill_attempted) {
        r.mb_fill_attempted = 1;
        r.mb_fill_shaders[0] = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
        r.mb_fill_shaders[1] = NimbraSceneInternal_CompileShader("scene_mb_camera_fill.frag", 1, 0, 1, 0);
        if (r.mb_fill_shaders[0] && r.mb_fill_shaders[1]) {
            NimbraColorTargetDesc targets[2] = {};
            targets[0].format = NIMBRA_TEXTURE_FORMAT_RG16_SNORM;
            targets[1].format = NIMBRA_TEXTURE_FORMAT_RG16F;
            // The prepass has the normal target first and velocity second, so the pipeline must
            // declare both. Mask 0 leaves the normals alone, and mask 0x3 writes just the two
            // velocity channels, red and green.
            targets[0].blend.write_mask_enabled = 1;
            targets[0].blend.write_mask = 0;
            targets[1].blend.write_mask_enabled = 1;
            targets[1].blend.write_mask = 0x3;
            NimbraGraphicsPipelineDesc d = {};
            d.vertex_shader = r.mb_fill_shaders[0];
            d.fragment_shader = r.mb_fill_shaders[1];
            d.primitive = 3;
            d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
            d.color_target_count = 2;
            d.color_targets = targets;
            r.mb_fill_pipeline = Nimbra_CreateGraphicsPipeline(&d);
        }
    }
    return r.mb_fill_pipeline;
}

// The sky pipeline, made on first use; a shader failure is final.
NimbraGraphicsPipeline* sky_pipeline(NimbraScene* s)
{
    NimbraSceneRenderState& r = s->render;
    // Shader failure and pipeline failure differ here: the first sets sky_unavailable and ends all
    // attempts, while a null pipeline is created again on the next call from the shaders already
    // held.
    if (r.sky_unavailable) return nullptr;
    if (!r.sky_attempted) {
        r.sky_attempted = 1;
        r.sky_shaders[0] = NimbraSceneInternal_CompileShader("scene_sky_cube.vert", 0, 0, 1, 0);
        r.sky_shaders[1] = NimbraSceneInternal_CompileShader("scene_sky_cube.frag", 1, 1, 1, 0);
        if (!r.sky_shaders[0] || !r.sky_shaders[1]) {
            r.sky_unavailable = 1;
            return nullptr;
        }
    }
    if (!r.sky_pipeline) {
        NimbraColorTargetDesc target = {};
        // Colour format and sample count are fixed at creation and must match the colour pass. The
        // cached pipeline keeps them until NimbraSceneRender_Release, so a change of either needs
        // a release first.
        target.format = s->color_format;
        NimbraSceneInternal_BlendOpaque(&target.blend);
        NimbraGraphicsPipelineDesc d = {};
        d.vertex_shader = r.sky_shaders[0];
        d.fragment_shader = r.sky_shaders[1];
        d.primitive = 0;
        d.color_target_count = 1;
        d.color_targets = &target;
        d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
        d.depth_test = 1;
        // The sky tests depth without writing it, so it leaves the depth that the meshes are
        // tested against unchanged.
        d.depth_write = 0;
        d.compare = 5;
        d.sample_count = s->sample_count;
        r.sky_pipeline = Nimbra_CreateGraphicsPipeline(&d);
    }
    return r.sky_pipeline;
}

bool draw_sky(NimbraScene* s, NimbraRenderPass* pass)
{
    // Having no sky cube counts as success; false is kept for a missing pipeline, which makes the
    // caller fail the frame.
    if (!s->sky_cube) return true;
    NimbraGraphicsPipeline* pipeline = sky_pipeline(s);
    if (!pipeline) return false;
    uint8_t vertex[NIMBRA_SKY_VERTEX_BLOCK], fragment[NIMBRA_SKY_FRAGMENT_BLOCK];
    NimbraSceneRender_SkyBlocks(s, vertex, fragment);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindTextureSampler(pass, 1, 0, s->sky_cube, s->samplers[5]);
    Nimbra_BindUniformData(pass, 0, 0, vertex, sizeof(vertex));
    Nimbra_BindUniformData(pass, 1, 0, fragment, sizeof(fragment));
    Nimbra_Draw(pass, 3, 0);
    return true;
}

// Serves both the temporal fill pipeline and the motion-blur one, which therefore must read the
// same block from fragment slot 0.
void camera_fill(NimbraScene* s, NimbraRenderPass* pass, NimbraGraphicsPipeline* pipeline)
{
    uint8_t block[NIMBRA_CAMERA_FILL_BLOCK];
    NimbraSceneRender_CameraFillBlock(s, block);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindUniformData(pass, 1, 0, block, sizeof(block));
    Nimbra_Draw(pass, 4, 0);
}

} // namespace

// --- Pure steps ----------------------------------------------------------------------

bool NimbraSceneRender_OrientationChanged(const float current[4], const float previous[4])
{
    // A quaternion and its negation describe the same rotation, so both count as unchanged. For
    // (0,0,0,1) against (0,0,0,-1), same turns false at the last element but negated stays true,
    // and the result is false. The comparison is exact, so the smallest difference counts as a
    // change.
    bool same = true, negated = true;
    for (int i = 0; i < 4; ++i) {
        if (current[i] != previous[i]) same = false;
        if (current[i] != -previous[i]) negated = false;
    }
    return !same && !negated;
}

void NimbraSceneRender_CameraFillBlock(const NimbraScene* s, uint8_t out[NIMBRA_CAMERA_FILL_BLOCK])
{
    // Clearing first gives the padding after each three-float column a defined value of zero.
    std::memset(out, 0, NIMBRA_CAMERA_FILL_BLOCK);
    const NimbraSceneCamera& c = s->camera;
    put_f32(out, 0, std::tan(c.half_angle_x));
    put_f32(out, 4, std::tan(c.half_angle_y));
    // The vertical offset comes before the horizontal one here, the reverse of the order in the
    // sky's vertex block. The shader's layout has to follow each block.
    put_f32(out, 8, c.offset_y);
    put_f32(out, 12, c.offset_x);
    float r[9];
    NimbraSceneInternal_QuatToMat3(c.orientation, r);
    // Stores the rotation by columns, 16 bytes apart, while r is indexed by rows. Column 1, row 2
    // goes to byte 16 + 16 + 8 = 40 and takes r[7]. The three columns fill bytes 16 to 63, and the
    // previous matrix follows at 64.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) put_f32(out, (uint32_t)(16 + 16 * col + 4 * row), r[3 * row + col]);
    std::memcpy(out + 64, s->previous_view_proj, 64);
}

void NimbraSceneRender_SkyBlocks(const NimbraScene* s, uint8_t vertex[NIMBRA_SKY_VERTEX_BLOCK],
                                 uint8_t fragment[NIMBRA_SKY_FRAGMENT_BLOCK])
{
    std::memset(vertex, 0, NIMBRA_SKY_VERTEX_BLOCK);
    std::memset(fragment, 0, NIMBRA_SKY_FRAGMENT_BLOCK);
    const NimbraSceneCamera& c = s->camera;
    float r[9];
    NimbraSceneInternal_QuatToMat3(c.orientation, r);
    const float* S = s->sky_orientation;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float u = 0.0f;
            // Multiplies the sky orientation by the transpose of the camera rotation: both factors
            // are indexed by k within a row. Element i = 1, j = 2 sums S[3..5] times r[6..8] and
            // lands at byte 24.
            for (int k = 0; k < 3; ++k) u += S[3 * i + k] * r[3 * j + k];
            put_f32(vertex, (uint32_t)(16 * i + 4 * j), u);
        }
    float ox = c.offset_x, oy = c.offset_y;
    const int32_t* vp = s->render_viewport;
    // Moves the sky by the frame's subpixel jitter. The factor 2 / size turns pixels into the -1
    // to 1 range: a jitter of 0.5 in a 1000-pixel width adds 0.001. The y term has the opposite
    // sign. An empty viewport skips this, which avoids dividing by zero.
    if (vp[2] > 0 && vp[3] > 0) {
        ox += 2.0f * s->jitter_x / (float)vp[2];
        oy -= 2.0f * s->jitter_y / (float)vp[3];
    }
    put_f32(vertex, 48, std::tan(c.half_angle_x));
    put_f32(vertex, 52, std::tan(c.half_angle_y));
    put_f32(vertex, 56, ox);
    put_f32(vertex, 60, oy);
    // An intensity of zero or below becomes 1, so a scene that never set it still shows its sky;
    // zero does not hide the sky.
    put_f32(fragment, 0, s->sky_intensity > 0.0f ? s->sky_intensity : 1.0f);
}

// --- Recording --------------------------------------------------------------------------

namespace {

// Declared ahead because NimbraScene_Render calls it before its definition.
int render_frame(NimbraScene* scene, NimbraCommandBuffer* cmd);

} // namespace

int NimbraScene_Render(NimbraScene* scene, NimbraCommandBuffer* cmd)
{
    // With no scene or command buffer this returns 0 and records no failure sentence, unlike
    // failures inside render_frame.
    if (!scene || !cmd) return 0;
    if (!scene->warmup) return render_frame(scene, cmd);
    // A warm-up frame leaves the state that frames carry to the next as it found it: the
    // cascade fits, the cluster range and the jitter sequence. (The upscaler's history is
    // its picture's, which its next frame resets.)
    NimbraScene* s = scene;
    NimbraShadowCascadeCache caches[NIMBRA_SHADOW_MAX_CASCADES];
    std::memcpy(caches, s->shadow.caches, sizeof caches);
    const NimbraClusterFar far = s->clusters.far;
    const uint64_t frame_index = s->frame_index;
    // The motion state kept from the upscaler is carried between frames as well, so it is saved
    // with the rest.
    float temporal_motion[2];
    std::memcpy(temporal_motion, s->temporal_motion, sizeof temporal_motion);
    const int ok = render_frame(s, cmd);
    // The restore runs on success and failure alike, as nothing returns between saving and here. A
    // new field that carries over between frames and is changed by render_frame needs adding to
    // both halves.
    std::memcpy(s->shadow.caches, caches, sizeof caches);
    s->clusters.far = far;
    s->frame_index = frame_index;
    std::memcpy(s->temporal_motion, temporal_motion, sizeof temporal_motion);
    return ok;
}

namespace {

// Returns 1 when the whole frame is recorded and 0 through fail. The numbered steps depend on
// their order: later ones read targets that earlier ones wrote.
int render_frame(NimbraScene* scene, NimbraCommandBuffer* cmd)
{
    NimbraScene* s = scene;
    const FrameFlags f = frame_flags(s);

    // 1-5: output, storage, feature preparations, shadows.
    s->output = s->color;
    s->output_is_upscaler = 0;
    if (!NimbraSceneStorage_Prepare(s, cmd)) return fail(s, cmd, nullptr, "Scene storage preparation failed");
    if (s->billboard_count > 0 && !NimbraSceneBb3d_Prepare(s, cmd))
        return fail(s, cmd, nullptr, "Scene billboard preparation failed");
    if (s->overlay_vertex_count > 0 && !NimbraSceneMeshOverlay_Prepare(s, cmd))
        return fail(s, cmd, nullptr, "Scene mesh-overlay preparation failed");
    // The shadow render runs only if its preparation succeeded, and both share one failure
    // sentence.
    if (!NimbraSceneDirectionalShadow_Prepare(s) || !NimbraSceneDirectionalShadow_Render(s, cmd))
        return fail(s, cmd, nullptr, "Scene directional-shadow preparation failed");

    // 6: the full path's resources.
    if (f.geometry || f.temporal || f.ssao || f.motion_blur) {
        if (!NimbraScenePbr_Ensure(s)) return fail(s, cmd, nullptr, "Scene PBR resource preparation failed");
        if (!NimbraSceneClusteredLights_Build(s, cmd))
            return fail(s, cmd, nullptr, "Scene clustered-light preparation failed");
        s->temporal_runs = f.temporal ? 1 : 0;
        // Pipelines are requested here, before the prepass opens, so a missing one fails the frame
        // with no pass to close. The numbers are the kinds that DrawInstances is given below.
        if (f.temporal && (!s->normal || !NimbraSceneTemporal_Ensure(s) || !NimbraScenePbr_Pipeline(s, 11, 0)))
            return fail(s, cmd, nullptr, "Scene temporal resource preparation failed");
        if (f.ssao && (!s->normal || !NimbraScenePbr_Pipeline(s, 1, 0) || !NimbraScenePbr_Pipeline(s, 2, 0) ||
                       !NimbraScenePost_EnsureSsao(s)))
            return fail(s, cmd, nullptr, "Scene SSAO resource preparation failed");
        if (f.motion_blur && (!s->normal || !NimbraScenePbr_Pipeline(s, 1, 0) || !NimbraScenePbr_Pipeline(s, 3, 0) ||
                              !NimbraScenePost_EnsureMb(s) || !mb_fill_pipeline(s)))
            return fail(s, cmd, nullptr, "Scene motion-blur resource preparation failed");
    } else {
        s->temporal_runs = 0;
    }
    const bool temporal = s->temporal_runs != 0;
    const NimbraRect rv = render_rect(s);

    // 7: the prepass.
    if (f.prepass) {
        NimbraRenderTarget* extra[2] = {};
        uint32_t extra_count = 0;
        if (temporal) {
            // The order is part of the contract with the pipelines: normal, then velocity, then
            // fsr_depth. Without temporal upscaling the list stops at velocity, or is empty when
            // no velocity is wanted.
            extra[extra_count++] = s->velocity;
            extra[extra_count++] = s->fsr_depth;
        } else if (f.motion_velocity) {
            extra[extra_count++] = s->velocity;
        }
        NimbraRenderPassDesc d = {};
        d.color_target = s->normal;
        d.extra_color_targets = extra;
        d.extra_color_target_count = extra_count;
        d.depth_target = s->depth;
        d.clear_color = 1;
        d.clear_depth = 1;
        d.depth_clear_value = 0.0f;
        d.viewport = rv;
        d.command_buffer = cmd;
        d.label = "Scene prepass (depth + normal + velocity)";
        if (f.motion_velocity) NimbraScenePost_MbBeginFrame(s);
        // A missing normal target takes the same exit as a pass that could not be opened.
        NimbraRenderPass* pass = s->normal ? Nimbra_BeginRenderPass(&d) : nullptr;
        if (!pass) return fail(s, cmd, nullptr, "Scene prepass creation failed");
        // Pixels that no mesh covers get their velocity from this fill. It is drawn when the
        // camera has turned since the previous orientation; movement alone does not trigger it. A
        // warm-up frame draws it regardless.
        if (s->warmup || NimbraSceneRender_OrientationChanged(s->camera.orientation, s->previous_orientation)) {
            NimbraGraphicsPipeline* fill = nullptr;
            // The temporal path fills without asking post.camera_motion. The other path needs that
            // setting and the motion context, and the latter also guarantees that velocity is
            // attached to this pass.
            if (temporal)
                fill = s->camera_fill_pipeline;
            else if (f.motion_blur && s->motion_context && s->post.camera_motion)
                fill = s->render.mb_fill_pipeline;
            if (fill) {
                Nimbra_GpuDebugMarker(cmd, "Camera velocity fill");
                // Drawn before the instances, so meshes put their own velocity over the camera's.
                camera_fill(s, pass, fill);
            }
        }
        Nimbra_GpuDebugMarker(cmd, "PBR prepass instances");
        // The kind must match the attached targets: 11 for normal, velocity and fsr_depth, 3 for
        // normal and velocity, 2 for normal alone.
        const uint32_t kind = temporal ? 11u : f.motion_velocity ? 3u : 2u;
        if (!NimbraScenePbr_DrawInstances(s, cmd, pass, kind, 1, temporal || f.motion_velocity ? 1 : 0, nullptr))
            return fail(s, cmd, pass, "Scene PBR prepass recording failed");
        if (f.motion_velocity || temporal) {
            Nimbra_GpuDebugMarker(cmd, "Billboard and game velocity");
            NimbraSceneBb3d_DrawVelocity(s, pass);
            // Slot 4 runs only when the colour targets are exactly normal and velocity; the
            // temporal prepass has a third one, which the hook's pipelines would have to declare.
            if (!temporal && s->hooks[4].fn) {
                Nimbra_GpuDebugMarker(cmd, "Game hook: prepass");
                run_hook(s, cmd, pass, 4, false);
            }
        }
        Nimbra_EndRenderPass(pass);
    }

    // 8: SSAO.
    if (f.ssao) {
        Nimbra_GpuDebugPush(cmd, "SSAO");
        const bool ok = NimbraScenePost_RunSsao(s, cmd);
        // The debug group is popped before the result is checked, so pushes and pops stay balanced
        // when the step fails.
        Nimbra_GpuDebugPop(cmd);
        if (!ok) return fail(s, cmd, nullptr, "Scene SSAO recording failed");
    }

    // 9: the colour pass.
    NimbraRenderPassDesc d = {};
    d.clear_color = 1;
    std::memcpy(d.clear_value, s->clear_color, sizeof(d.clear_value));
    d.viewport = rv;
    d.command_buffer = cmd;
    NimbraRenderTarget* drawn = s->color;
    if (f.prepass) {
        d.label = "Scene forward color";
        if (f.msaa) {
            d.color_target = s->msaa_color;
            d.resolve_target = s->color;
            d.depth_target = s->msaa_depth;
            // The prepass filled only s->depth, so the multisampled depth starts empty and is
            // built again by the forward meshes. It is discarded afterwards because the later
            // passes here attach s->depth.
            d.clear_depth = 1;
            d.depth_clear_value = 0.0f;
            d.discard_depth = 1;
            drawn = s->msaa_color;
        } else {
            // clear_depth stays 0 here, so the forward pass starts from the prepass depth.
            // Clearing it would throw that work away.
            d.color_target = s->color;
            d.depth_target = s->depth;
        }
    } else {
        d.label = "Scene main color";
        d.color_target = s->color;
        d.depth_target = s->depth;
        d.clear_depth = 1;
        d.depth_clear_value = 0.0f;
    }
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    if (!pass)
        return fail(s, cmd, nullptr, f.prepass ? "Scene forward pass creation failed" : "Scene main pass creation failed");
    Nimbra_GpuDebugMarker(cmd, "Sky cube");
    if (!draw_sky(s, pass)) return fail(s, cmd, pass, "Scene sky recording failed");
    Nimbra_GpuDebugMarker(cmd, "Game hook: before opaque");
    run_hook(s, cmd, pass, 3, false);
    // Bound after the sky and the slot 3 hook. draw_sky writes uniform slot 0 of both stages, so
    // blobs bound earlier for those slots would be overwritten.
    for (int32_t i = 0; i < s->blob_count; ++i) {
        const NimbraSceneUniformBlob& b = s->blobs[i];
        Nimbra_BindUniformData(pass, b.stage, (uint32_t)b.slot, b.data, b.size);
    }
    Nimbra_GpuDebugMarker(cmd, "Sky billboards");
    NimbraSceneBb3d_DrawStage(s, pass, 0);
    if (f.prepass) {
        Nimbra_GpuDebugMarker(cmd, "PBR forward instances");
        NimbraTexture* occlusion = nullptr;
        // Without a visibility target occlusion stays null, and the meshes are drawn without an
        // occlusion texture.
        if (f.ssao && NimbraScenePost_Visibility(s)) occlusion = Nimbra_RenderTargetGetTexture(NimbraScenePost_Visibility(s));
        if (!NimbraScenePbr_DrawInstances(s, cmd, pass, 1, 0, 0, occlusion))
            return fail(s, cmd, pass, "Scene PBR forward recording failed");
    } else {
        Nimbra_GpuDebugMarker(cmd, "PBR instances");
        if (!NimbraScenePbr_DrawInstances(s, cmd, pass, 0, 0, 0, nullptr))
            return fail(s, cmd, pass, "Scene PBR mesh recording failed");
    }
    Nimbra_GpuDebugMarker(cmd, "Game hook: after opaque");
    run_hook(s, cmd, pass, 0, false);
    Nimbra_GpuDebugMarker(cmd, "Mesh overlays");
    NimbraSceneMeshOverlay_Draw(s, pass);
    Nimbra_GpuDebugMarker(cmd, "PBR transparent instances");
    if (!NimbraScenePbr_DrawTransparentInstances(s, pass, f.prepass ? 1 : 0))
        return fail(s, cmd, pass, "Scene PBR transparent recording failed");
    if (s->after_meshes) {
        // The callback gets the target really attached, which under MSAA is msaa_color and not the
        // resolved s->color.
        s->after_meshes(cmd, pass, drawn, s->after_meshes_user);
        // The callback may have changed the viewport and scissor, so both are set back for the
        // draws that follow in this pass.
        Nimbra_SetViewport(pass, &rv);
        Nimbra_SetScissor(pass, &rv);
    }
    Nimbra_GpuDebugMarker(cmd, "Overlay billboards");
    NimbraSceneBb3d_DrawStage(s, pass, 1);
    // Shows velocity inside the colour pass when there is no temporal upscaling. motion_debug_view
    // also turns motion_resolve off, so this view takes the place of the blur.
    if (f.prepass && !temporal && f.motion_blur && s->post.motion_debug_view && s->post_fx.mb_velocity_view_forward &&
        s->velocity) {
        const float block[4] = {20.0f, 0.0f, 0.0f, 0.0f};
        Nimbra_BindGraphicsPipeline(pass, s->post_fx.mb_velocity_view_forward);
        Nimbra_BindTextureSampler(pass, 1, 0, Nimbra_RenderTargetGetTexture(s->velocity), s->post_fx.point_sampler);
        Nimbra_BindUniformData(pass, 1, 0, block, sizeof(block));
        Nimbra_Draw(pass, 4, 0);
    }
    // Slot 1 draws straight into the colour pass unless the blur resolves next; then it waits for
    // a pass of its own, so that its overlays are not blurred. With temporal upscaling it draws
    // here, before the upscale.
    if (!f.motion_resolve) {
        Nimbra_GpuDebugMarker(cmd, "Game hook: after transparent");
        run_hook(s, cmd, pass, 1, false);
        Nimbra_EndRenderPass(pass);
    } else {
        // The pass must end before the resolve samples s->color; under MSAA that target receives
        // its picture only at the end of the pass.
        Nimbra_EndRenderPass(pass);
        Nimbra_GpuDebugPush(cmd, "Motion blur");
        const bool ok = NimbraScenePost_MbResolve(s, cmd, s->color, Nimbra_RenderTargetGetTexture(s->velocity), 0);
        Nimbra_GpuDebugPop(cmd);
        if (!ok) return fail(s, cmd, nullptr, "Scene motion-blur resolve failed");
        s->output = NimbraScenePost_MotionBlurTarget(s);
        s->output_is_upscaler = 0;
        if (s->hooks[1].fn) {
            NimbraRenderPassDesc o = {};
            o.color_target = s->output;
            // Neither colour nor depth is cleared: the blurred picture stays, and the hook can
            // still test against the scene's depth.
            o.depth_target = s->depth;
            o.viewport = rv;
            o.command_buffer = cmd;
            o.label = "Scene sharp overlays after motion blur";
            NimbraRenderPass* sharp = Nimbra_BeginRenderPass(&o);
            if (!sharp) return fail(s, cmd, nullptr, "Scene sharp-overlay pass creation failed");
            run_hook(s, cmd, sharp, 1, false);
            Nimbra_EndRenderPass(sharp);
        }
    }

    // 10: temporal upscaling, then motion blur over its output.
    if (temporal) {
        char group[64];
        std::snprintf(group, sizeof(group), "FSR 3.1.4 %s", NimbraTemporal_ModeName(s->active_mode));
        Nimbra_GpuDebugPush(cmd, group);
        const int ok = NimbraSceneTemporal_Dispatch(s, cmd, f.motion_velocity && s->post.retained_motion ? 1 : 0);
        Nimbra_GpuDebugPop(cmd);
        if (!ok) return fail(s, cmd, nullptr, "Scene temporal dispatch failed");
        // The index advances and the history reset is used up only after a successful dispatch. If
        // a dispatch fails at index 7 with a reset pending, the next frame still has index 7 and
        // the reset.
        s->frame_index++;
        s->reset_history = 0;
        if (f.motion_blur) {
            Nimbra_GpuDebugPush(cmd, "Motion blur");
            bool prepared = false;
            if (f.motion_velocity) {
                if (!NimbraScenePost_MbPrepareTemporalMotion(s, cmd)) {
                    Nimbra_GpuDebugPop(cmd);
                    return fail(s, cmd, nullptr, "Temporal motion preparation failed");
                }
                prepared = true;
            }
            int retained = 0;
            // source stays null unless motion was prepared in this frame, and then neither the
            // view nor the blur below runs.
            NimbraTexture* source = prepared ? NimbraScenePost_MbTemporalVelocity(s, &retained) : nullptr;
            if (s->post.motion_debug_view) {
                // The view draws into the output itself, so the output is made writable first. The
                // group is popped by hand on each failure, as fail knows nothing of debug groups.
                if (prepared && source &&
                    (!NimbraSceneTemporal_EnsureMutableOutput(s, cmd) ||
                     !NimbraScenePost_MbVisualizeTemporal(s, cmd, source, retained))) {
                    Nimbra_GpuDebugPop(cmd);
                    return fail(s, cmd, nullptr, "Temporal motion visualization failed");
                }
            } else if ((s->post.motion_blur_strength > 0.0f || s->warmup) && prepared && source) {
                // The blur reads the upscaled picture and writes another target, so s->output must
                // move to that target for the later steps.
                if (!NimbraScenePost_MbResolve(s, cmd, s->output, source, retained)) {
                    Nimbra_GpuDebugPop(cmd);
                    return fail(s, cmd, nullptr, "Temporal motion-blur resolve failed");
                }
                s->output = NimbraScenePost_MotionBlurTarget(s);
                s->output_is_upscaler = 0;
            }
            Nimbra_GpuDebugPop(cmd);
        }
    }

    // 11: lens billboards.
    if (s->billboards.any_lens) {
        // Runs before s->output is read into the descriptor, so the pass gets the right target
        // even if the call switches it.
        if (!NimbraSceneTemporal_EnsureMutableOutput(s, cmd))
            return fail(s, cmd, nullptr, "Scene lens output materialization failed");
        // No depth is attached: s->depth has the render size, for example 1280 by 720, while the
        // output may be 1920 by 1080.
        NimbraRenderPassDesc o = {};
        o.color_target = s->output;
        o.viewport = output_rect(s);
        o.command_buffer = cmd;
        o.label = "Scene lens billboards";
        NimbraRenderPass* lens = Nimbra_BeginRenderPass(&o);
        if (!lens) return fail(s, cmd, nullptr, "Scene lens pass creation failed");
        NimbraSceneBb3d_DrawLens(s, lens);
        Nimbra_EndRenderPass(lens);
    }

    // 12: output-resolution overlays.
    if (s->hooks[5].fn) {
        // This slot also runs without temporal upscaling, on whatever s->output holds by then, and
        // before the diagnostics, which therefore can cover it.
        if (!NimbraSceneTemporal_EnsureMutableOutput(s, cmd))
            return fail(s, cmd, nullptr, "Scene overlay output materialization failed");
        NimbraRenderPassDesc o = {};
        o.color_target = s->output;
        o.viewport = output_rect(s);
        o.command_buffer = cmd;
        o.label = "Scene output-resolution overlays";
        NimbraRenderPass* over = Nimbra_BeginRenderPass(&o);
        if (!over) return fail(s, cmd, nullptr, "Scene output-overlay pass creation failed");
        Nimbra_GpuDebugMarker(cmd, "Game hook: after upscale");
        run_hook(s, cmd, over, 5, true);
        Nimbra_EndRenderPass(over);
    }

    // 13-14: diagnostics.
    if (f.ssao && s->post.ssao_debug_view && !NimbraScenePost_DebugVisualizeSsao(s, cmd))
        return fail(s, cmd, nullptr, "SSAO diagnostic visualization failed");
    // Depends only on its own setting, so the atlas view works whatever path the frame took.
    if (s->shadow.settings.atlas_view && !NimbraSceneDirectionalShadow_DebugVisualize(s, cmd))
        return fail(s, cmd, nullptr, "Directional-shadow diagnostic visualization failed");

    // 15: the hook before post.
    if (s->hooks[2].fn) {
        if (!NimbraSceneTemporal_EnsureMutableOutput(s, cmd))
            return fail(s, cmd, nullptr, "Scene post-hook output materialization failed");
        Nimbra_GpuDebugMarker(cmd, "Game hook: before post");
        // No pass is open at this point and the hook receives null, so it must open its own passes
        // on the command buffer.
        run_hook(s, cmd, nullptr, 2, true);
    }
    return 1;
}

} // namespace

void NimbraSceneRender_Release(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneRenderState& r = scene->render;
    Nimbra_DestroyGraphicsPipeline(r.sky_pipeline);
    Nimbra_DestroyGraphicsPipeline(r.mb_fill_pipeline);
    for (auto*& sh : r.sky_shaders) Nimbra_DestroyShader(sh), sh = nullptr;
    for (auto*& sh : r.mb_fill_shaders) Nimbra_DestroyShader(sh), sh = nullptr;
    // Resetting the whole state also clears the attempted and unavailable flags, so the next use
    // compiles the shaders again, even after an earlier failure.
    r = NimbraSceneRenderState{};
}

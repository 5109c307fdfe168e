/*
 * Owns a scene's render targets, samplers and per-frame lists, and sets up the camera matrices
 * that its passes use. Creation settles the sample count, temporal mode and render size, then
 * makes targets and samplers to match. Each frame starts with NimbraScene_Begin, which applies a
 * pending mode change, computes the matrices and empties the lists; instances, lights and other
 * frame data are added after it. Settings calls mostly store values, and a change of temporal mode
 * waits for the next Begin. The small helpers for shaders, blending, matrices and full-screen
 * passes are shared with the other scene modules, as are two white textures kept for the whole
 * process.
 */
#include "scene/scene3d.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d_internal.h"
#include "scene/temporal.h"

namespace {

const char* const kCategory = "nimbra.scene";

const float kDefaultClear[4] = {0.01f, 0.015f, 0.03f, 1.0f};
// Row-major identity, used as the sky orientation when the caller gives none.
const float kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Shared by all scenes and made on first use. Destroying a scene leaves them alone;
// NimbraSceneInternal_ReleaseWhiteTextures frees them.
NimbraTexture* s_white_texture;
NimbraTexture* s_white_cube;

// --- Targets ------------------------------------------------------------------------

NimbraDepthTarget* create_depth(int32_t width, int32_t height, uint32_t samples, const char* name)
{
    NimbraRenderTargetDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.format = NIMBRA_TEXTURE_FORMAT_D32F;
    desc.sample_count = samples;
    desc.extra_usage = samples > 1 ? 0u : 1u; // single-sample depth is read by later passes
    desc.name = name;
    return Nimbra_CreateDepthTarget(&desc);
}

// `output` is only a reference to the colour target or another module's result, so it is cleared
// and not destroyed. Clearing the pointers lets create_targets run again on the same scene.
void destroy_targets(NimbraScene* s)
{
    Nimbra_DestroyDepthTarget(s->msaa_depth);
    Nimbra_DestroyRenderTarget(s->msaa_color);
    Nimbra_DestroyRenderTarget(s->normal);
    Nimbra_DestroyDepthTarget(s->depth);
    Nimbra_DestroyRenderTarget(s->color);
    s->msaa_depth = nullptr;
    s->msaa_color = nullptr;
    s->normal = nullptr;
    s->depth = nullptr;
    s->color = nullptr;
    s->output = nullptr;
    s->output_is_upscaler = 0;
}

// What the post resources hold of the temporal steps' making: the velocity target
// and the shared full-screen vertex shader. Released with the post resources.
void release_post_resources(NimbraScene* s)
{
    NimbraScenePost_Release(s);
    Nimbra_DestroyRenderTarget(s->velocity);
    s->velocity = nullptr;
    Nimbra_DestroyShader(s->quad_vertex_shader);
    s->quad_vertex_shader = nullptr;
}

// Makes the targets for the current render size, mode and sample count, so those fields must be
// set first. On failure it destroys what it made, and the caller has no targets to clean up.
bool create_targets(NimbraScene* s)
{
    const int32_t w = s->render_width;
    const int32_t h = s->render_height;
    if (s->active_mode != 0) {
        // The temporal upscaler reads the render-resolution colour from compute.
        NimbraRenderTargetDesc desc = {};
        desc.width = w;
        desc.height = h;
        desc.format = s->color_format;
        desc.sample_count = 1;
        desc.extra_usage = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ;
        desc.name = "scene.color";
        s->color = Nimbra_CreateRenderTarget(&desc);
    } else {
        s->color = NimbraSceneInternal_CreateColorRt(w, h, s->color_format, "scene.color");
    }
    s->depth = create_depth(w, h, 1, "scene.depth");
    bool ok = s->color && s->depth;
    // Multisampled scenes get a single-sample normal target even when the caller did not ask to
    // keep one.
    if (ok && (s->keep_normal || s->sample_count > 1)) {
        s->normal = NimbraSceneInternal_CreateColorRt(w, h, NIMBRA_TEXTURE_FORMAT_RG16_SNORM, "scene.normal");
        ok = s->normal != nullptr;
    }
    // The multisampled pair comes in addition to the single-sample colour and depth, at the same
    // size and colour format.
    if (ok && s->sample_count > 1) {
        NimbraRenderTargetDesc desc = {};
        desc.width = w;
        desc.height = h;
        desc.format = s->color_format;
        desc.sample_count = s->sample_count;
        desc.name = "scene.msaa_color";
        s->msaa_color = Nimbra_CreateRenderTarget(&desc);
        s->msaa_depth = create_depth(w, h, s->sample_count, "scene.msaa_depth");
        ok = s->msaa_color && s->msaa_depth;
    }
    if (!ok) {
        destroy_targets(s);
        return false;
    }
    // A later step may point `output` elsewhere; until then the scene's result is its own colour
    // target.
    s->output = s->color;
    return true;
}

// --- Samplers -------------------------------------------------------------------------

// The LOD bias a temporal mode adds at the scene's output width (0 when the mode
// has no valid render size there).
float mode_lod_bias(const NimbraScene* s, uint32_t mode)
{
    // Asks for the render width the mode would have, not the current one, so the biases of all
    // modes can be worked out up front.
    uint32_t rw = 0, rh = 0;
    if (!NimbraTemporal_GetRenderResolution(mode, (uint32_t)s->output_width, (uint32_t)s->output_height, &rw, &rh) ||
        rw == 0 || rh == 0)
        return 0.0f;
    return NimbraTemporal_GetMipLodBias(mode, rw, (uint32_t)s->output_width);
}

// Slots 7 to 11 hold the scene's own copies of the caller's mesh sampler, one per mode. Slot 6,
// the caller's sampler itself, is left alone.
void destroy_mesh_variants(NimbraScene* s)
{
    for (int i = 7; i <= 11; ++i) {
        Nimbra_DestroySampler(s->samplers[i]);
        s->samplers[i] = nullptr;
    }
}

// Points the two "current" slots at the active mode's samplers: with mode 2, slot 5 becomes slot 2
// and slot 12 becomes slot 9. Both are aliases and must not be destroyed. Call it again after a
// change of active mode or of the mesh samplers, or slot 12 may point at a destroyed one.
void select_mode_samplers(NimbraScene* s)
{
    const uint32_t m = s->active_mode < NIMBRA_TEMPORAL_MODE_COUNT ? s->active_mode : 0;
    s->samplers[5] = s->samplers[m];
    s->samplers[12] = s->samplers[6] ? s->samplers[7 + m] : nullptr;
}

// --- Matrices -------------------------------------------------------------------------

void clear_temporal_motion(NimbraScene* s)
{
    s->temporal_motion[0] = 0.0f;
    s->temporal_motion[1] = 0.0f;
}

// Accepts a mode only when its render size is nonzero and no larger than the output on either
// side; w and h receive that size.
bool valid_render_size(const NimbraScene* s, uint32_t mode, uint32_t* w, uint32_t* h)
{
    return NimbraTemporal_GetRenderResolution(mode, (uint32_t)s->output_width, (uint32_t)s->output_height, w, h) &&
           *w != 0 && *h != 0 && *w <= (uint32_t)s->output_width && *h <= (uint32_t)s->output_height;
}

// The first drop of a frame warns; every drop counts.
void count_drop(int32_t* drops, const char* format, int32_t cap)
{
    if (*drops == 0) Nimbra_LogWarn(kCategory, format, cap);
    ++*drops;
}

} // namespace

// --- Shared utilities --------------------------------------------------------------------

NimbraShader* NimbraSceneInternal_CompileShader(const char* name, uint32_t stage, uint32_t samplers,
                                                uint32_t uniform_buffers, uint32_t storage_buffers)
{
    // The counts declare what the shader binds and have to agree with the shader itself. A failure
    // is logged here, so callers need only check for null.
    NimbraShaderDesc desc = {};
    desc.name = name;
    desc.stage = stage;
    desc.samplers = samplers;
    desc.uniform_buffers = uniform_buffers;
    desc.storage_buffers = storage_buffers;
    NimbraShader* shader = Nimbra_CreateShader(&desc);
    if (!shader) Nimbra_LogError(kCategory, "shader load failed: %s", name ? name : "");
    return shader;
}

NimbraRenderTarget* NimbraSceneInternal_CreateColorRt(int32_t width, int32_t height, uint32_t format,
                                                      const char* name)
{
    NimbraRenderTargetDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.sample_count = 1;
    desc.name = name;
    return Nimbra_CreateRenderTarget(&desc);
}

// Starts from a zeroed state, so blending stays off and only the write mask is set.
void NimbraSceneInternal_BlendOpaque(NimbraBlendDesc* state)
{
    if (!state) return;
    *state = NimbraBlendDesc{};
    state->write_mask_enabled = 1;
    state->write_mask = 0xF;
}

// Builds on the opaque state, which supplies the write mask. Mode 0 and mode 1 have their own
// factors; every other value shares one set, with source 1 and destination 7 for colour and alpha
// alike.
void NimbraSceneInternal_BlendMode(uint32_t mode, NimbraBlendDesc* state)
{
    if (!state) return;
    NimbraSceneInternal_BlendOpaque(state);
    state->enabled = 1;
    const bool additive = mode == 1;
    state->src_color = mode == 0 ? 6 : 1;
    state->dst_color = additive ? 1 : 7;
    state->src_alpha = additive ? 0 : 1;
    state->dst_alpha = additive ? 1 : 7;
}

// Takes the quaternion with w first and writes a row-major matrix; the input must have unit
// length, as nothing is normalised. For (0.7071, 0, 0, 0.7071) the first row is about 0, -1, 0 and
// the second 1, 0, 0, a quarter turn that takes +x to +y.
void NimbraSceneInternal_QuatToMat3(const float q[4], float out[9])
{
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y - w * z);
    out[2] = 2 * (x * z + w * y);
    out[3] = 2 * (x * y + w * z);
    out[4] = 1 - 2 * (x * x + z * z);
    out[5] = 2 * (y * z - w * x);
    out[6] = 2 * (x * z - w * y);
    out[7] = 2 * (y * z + w * x);
    out[8] = 1 - 2 * (x * x + y * y);
}

// The orientation turns world axes into view axes, so the translation is the eye turned the same
// way and negated. With no rotation and the eye at (1, 2, 3) the last column is -1, -2, -3, 1.
// Row-major, for column vectors.
void NimbraSceneInternal_ViewMatrix(const NimbraSceneCamera* c, float out[16])
{
    float r[9];
    NimbraSceneInternal_QuatToMat3(c->orientation, r);
    std::memset(out, 0, 16 * sizeof(float));
    for (int i = 0; i < 3; ++i) {
        out[4 * i + 0] = r[3 * i + 0];
        out[4 * i + 1] = r[3 * i + 1];
        out[4 * i + 2] = r[3 * i + 2];
        out[4 * i + 3] = -(r[3 * i + 0] * c->eye[0] + r[3 * i + 1] * c->eye[1] + r[3 * i + 2] * c->eye[2]);
    }
    out[15] = 1.0f;
}

// Row-major projection with reversed depth and no far plane: clip z is the near distance and clip
// w is view z, so depth is near / z. With near 0.1, a point at 0.1 gets depth 1, one at 10 gets
// 0.01, and distant points approach 0. Depth tests and clears have to follow that direction.
void NimbraSceneInternal_Projection(const NimbraSceneCamera* c, float jitter_x, float jitter_y,
                                    int32_t viewport_width, int32_t viewport_height, float out[16])
{
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 1.0f / std::tan(c->half_angle_x);
    // The offsets and the jitter sit in the z column, so the divide by w = z turns them into a
    // constant shift on screen, the same at every distance.
    out[2] = c->offset_x;
    out[5] = -1.0f / std::tan(c->half_angle_y);
    out[6] = c->offset_y;
    // A near distance of 0 or below, or NaN, would break the depth mapping, so it becomes 0.001.
    out[11] = c->near_plane > 0.0f ? c->near_plane : 0.001f;
    out[14] = 1.0f;
    // Jitter is given in pixels, while clip space is 2 units wide: half a pixel at a width of 1920
    // shifts x by 1 / 1920. The y sign is opposite because pixel rows run downwards. A viewport
    // size of 0 leaves the jitter out.
    if (viewport_width > 0) out[2] += 2.0f * jitter_x / (float)viewport_width;
    if (viewport_height > 0) out[6] -= 2.0f * jitter_y / (float)viewport_height;
}

// Computes a * b for row-major matrices, so MatMul(proj, view) applies the view first. `out` is
// written while the inputs are still being read and must not be the same array as either.
void NimbraSceneInternal_MatMul(const float a[16], const float b[16], float out[16])
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            out[4 * i + j] = sum;
        }
    }
}

// Scales a viewport from output to render pixels, rounding outwards so that the result covers
// every pixel the original touched. From 3840 to 2560 wide, x 100 and width 100 span 66.67 to
// 133.33, which gives left 66, right 134 and width 68.
void NimbraSceneInternal_MapViewport(int32_t x, int32_t y, int32_t width, int32_t height, int32_t output_width,
                                     int32_t output_height, int32_t render_width, int32_t render_height,
                                     int32_t out[4])
{
    // floor(a * r / o) and ceil(a * r / o) for a signed a and positive r, o.
    auto floor_div = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
    // C++ division rounds towards zero, so negative values need their own branch: -66.67 must
    // become -67 as a floor and -66 as a ceiling. The 64-bit operands keep the coordinate products
    // from overflowing.
    auto ceil_div = [](int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); };
    const int64_t ow = output_width > 0 ? output_width : 1;
    const int64_t oh = output_height > 0 ? output_height : 1;
    const int64_t left = floor_div((int64_t)x * render_width, ow);
    const int64_t right = ceil_div(((int64_t)x + width) * render_width, ow);
    const int64_t top = floor_div((int64_t)y * render_height, oh);
    const int64_t bottom = ceil_div(((int64_t)y + height) * render_height, oh);
    out[0] = (int32_t)left;
    out[1] = (int32_t)top;
    out[2] = (int32_t)(right - left);
    out[3] = (int32_t)(bottom - top);
}

// The cache is set only after the upload succeeded, so a failed call leaves it empty and the next
// one tries again. The texture is shared; callers must not destroy it.
NimbraTexture* NimbraSceneInternal_WhiteTexture(void)
{
    if (s_white_texture) return s_white_texture;

    NimbraTextureDesc desc = {};
    desc.width = 1;
    desc.height = 1;
    desc.mip_count = 1;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = "scene.white_1x1";
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) {
        Nimbra_RequestFatalRendererError("shared scene texture creation");
        return nullptr;
    }

    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    NimbraTextureUpload upload = {};
    upload.texture = texture;
    upload.width = 1;
    upload.height = 1;
    upload.pixels = kWhite;
    upload.pitch = 4;
    upload.pixel_format = 6; // RGBA bytes
    upload.color_space = 1;
    if (!Nimbra_UploadTextureData(&upload)) {
        Nimbra_DestroyTexture(texture);
        Nimbra_RequestFatalRendererError("shared scene texture upload");
        return nullptr;
    }
    s_white_texture = texture;
    return s_white_texture;
}

// Works like the flat white texture, but uploads one texel for each of the six faces as a single
// batch on a command buffer of its own.
NimbraTexture* NimbraSceneInternal_WhiteCubeTexture(void)
{
    if (s_white_cube) return s_white_cube;

    NimbraTextureDesc desc = {};
    desc.width = 1;
    desc.height = 1;
    desc.mip_count = 1;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.cube = 1;
    desc.name = "scene.white_cube_1x1";
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) {
        Nimbra_RequestFatalRendererError("shared scene cube texture creation");
        return nullptr;
    }

    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    NimbraTextureUpload uploads[6] = {};
    for (int32_t face = 0; face < 6; ++face) {
        NimbraTextureUpload& u = uploads[face];
        u.texture = texture;
        u.width = 1;
        u.height = 1;
        u.pixels = kWhite;
        u.pitch = 4;
        u.pixel_format = 6;
        u.color_space = 1;
        u.layer = face;
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    bool ok = cmd && Nimbra_UploadTextureBatchCmd(cmd, uploads, 6);
    // Submit stands before `&& ok` so that an acquired command buffer is submitted even when
    // recording the upload failed; swapping the two would skip it.
    if (cmd) ok = Nimbra_SubmitCommandBuffer(cmd) && ok;
    if (!ok) {
        Nimbra_DestroyTexture(texture);
        Nimbra_RequestFatalRendererError("shared scene cube texture upload");
        return nullptr;
    }
    s_white_cube = texture;
    return s_white_cube;
}

// Clearing the pointers lets the next request make the textures again. Pointers handed out earlier
// are dead after this.
void NimbraSceneInternal_ReleaseWhiteTextures(void)
{
    Nimbra_DestroyTexture(s_white_texture);
    s_white_texture = nullptr;
    Nimbra_DestroyTexture(s_white_cube);
    s_white_cube = nullptr;
}

// Records one pass that draws four vertices with no vertex buffer bound here, so the pipeline's
// vertex shader has to place the corners itself. True means the pass was recorded; submitting the
// command buffer stays with the caller.
bool NimbraScenePost_Fullscreen(NimbraCommandBuffer* cmd, NimbraGraphicsPipeline* pipeline,
                                NimbraRenderTarget* target, NimbraTexture* const* textures,
                                NimbraSampler* const* samplers, uint32_t texture_count, const void* uniform_data,
                                uint32_t uniform_size, const char* pass_name)
{
    if (!cmd || !pipeline || !target) return false;
    NimbraRenderPassDesc desc = {};
    desc.color_target = target;
    // The old contents are not loaded, so the draw must cover the whole target.
    desc.discard_color = 1;
    desc.command_buffer = cmd;
    desc.label = pass_name;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    if (!pass) return false;
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    for (uint32_t i = 0; i < texture_count; ++i) {
        // The pipeline's declared texture slots are filled in order from 0; a missing array binds
        // null for that part.
        Nimbra_BindTextureSampler(pass, 1, i, textures ? textures[i] : nullptr, samplers ? samplers[i] : nullptr);
    }
    if (uniform_size != 0) Nimbra_BindUniformData(pass, 1, 0, uniform_data, uniform_size);
    Nimbra_Draw(pass, 4, 0);
    Nimbra_EndRenderPass(pass);
    return true;
}

// --- Creation -------------------------------------------------------------------------

NimbraScene* NimbraScene_Create(const NimbraSceneDesc* desc)
{
    // Zeroed memory matters here: create_targets and the cleanup paths count on unset pointers
    // being null.
    auto* s = (NimbraScene*)std::calloc(1, sizeof(NimbraScene));
    if (!s) return nullptr;

    // A missing description or a size of 0 or less falls back to 3840 x 2160.
    s->output_width = desc && desc->output_width > 0 ? desc->output_width : 3840;
    s->output_height = desc && desc->output_height > 0 ? desc->output_height : 2160;
    s->color_format = desc && desc->color_format ? desc->color_format : NIMBRA_TEXTURE_FORMAT_R11G11B10F;
    const uint32_t requested = desc && desc->msaa_samples ? desc->msaa_samples : 1;

    // A count is usable when both the colour format and D32F take it; 1 always is.
    uint32_t samples = 1;
    if (requested == 2 || requested == 4 || requested == 8) {
        // Tries the requested count and then halves it, so 8 falls back to 4, then 2, then 1. A
        // request other than 1, 2, 4 or 8 skips the search and ends at 1 with the warning below.
        for (uint32_t n = requested; n > 1; n /= 2) {
            if (Nimbra_TextureFormatSupportsSampleCount(s->color_format, n) &&
                Nimbra_TextureFormatSupportsSampleCount(NIMBRA_TEXTURE_FORMAT_D32F, n)) {
                samples = n;
                break;
            }
        }
    }
    if (samples != requested) {
        Nimbra_LogWarn(kCategory, "requested %dx MSAA unsupported for scene color/depth; using %dx", (int)requested,
                       (int)samples);
    }
    s->sample_count = samples;
    s->keep_normal = (desc && desc->keep_normal) || samples > 1 ? 1 : 0;
    s->view_to_metres = desc && desc->view_to_metres > 0.0f ? desc->view_to_metres : 1.0f;

    uint32_t mode = desc ? desc->temporal_mode : 0;
    if (mode > 4) mode = 0;
    // MSAA wins over temporal upscaling, and the sample count never changes later, so such a scene
    // stays in mode 0; NimbraScene_SetTemporal applies the same rule.
    if (samples > 1 && mode != 0) {
        Nimbra_LogWarn(kCategory, "temporal upscaling disabled while MSAA is active");
        mode = 0;
    }
    float sharpness = desc ? desc->temporal_sharpness : 0.0f;
    // Written as a negated test so that NaN also becomes 0.
    if (!(sharpness >= 0.0f)) sharpness = 0.0f;
    if (sharpness > 1.0f) sharpness = 1.0f;
    s->temporal.mode = mode;
    s->temporal.sharpness = sharpness;
    // The first frame has no history to reuse, so both the scene's flag and the stored settings
    // ask for a reset.
    s->reset_history = 1;
    s->temporal.reset_history = 1;
    s->requested_mode = mode;
    s->active_mode = mode;

    uint32_t rw = 0, rh = 0;
    // Comes before any GPU object is made, so freeing the record is the whole cleanup.
    if (!valid_render_size(s, mode, &rw, &rh)) {
        std::free(s);
        return nullptr;
    }
    s->render_width = (int32_t)rw;
    s->render_height = (int32_t)rh;

    // Starting values for clustered lighting; NimbraScene_SetClusteredLights replaces them as a
    // whole.
    s->clustered.enabled = 1;
    s->clustered.depth_slices = 24;
    s->clustered.min_distance = 1.0f;
    s->clustered.contribution_cap = 0.0f;
    std::memcpy(s->clear_color, kDefaultClear, sizeof(kDefaultClear));
    std::memcpy(s->sky_orientation, kIdentity3, sizeof(kIdentity3));

    if (!create_targets(s)) {
        std::free(s);
        return nullptr;
    }

    // Makes one trilinear sampler for every mode, not just the active one, so a later mode change
    // only has to choose another slot. A maximum LOD of 1000 leaves the whole mip chain reachable.
    for (uint32_t m = 0; m < NIMBRA_TEMPORAL_MODE_COUNT; ++m) {
        NimbraSamplerDesc sd = {};
        sd.min_filter = 1;
        sd.mag_filter = 1;
        sd.mip_filter = 1;
        sd.min_lod = 0.0f;
        sd.max_lod = 1000.0f;
        sd.mip_lod_bias = mode_lod_bias(s, m);
        s->samplers[m] = Nimbra_CreateSampler(&sd);
        if (!s->samplers[m]) {
            for (uint32_t k = 0; k < m; ++k) Nimbra_DestroySampler(s->samplers[k]);
            destroy_targets(s);
            std::free(s);
            return nullptr;
        }
    }
    select_mode_samplers(s);
    return s;
}

// The modules release what they hang on the scene before the targets and the record itself go.
// Slots 5 and 12 are aliases and slot 6 belongs to the caller, so only slots 0 to 4 and the mesh
// variants are destroyed.
void NimbraScene_Destroy(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneRender_Release(scene);
    NimbraScenePbr_Release(scene);
    NimbraSceneStorage_Release(scene);
    NimbraSceneClusteredLights_Release(scene);
    NimbraSceneBb3d_Release(scene);
    NimbraSceneMeshOverlay_Release(scene);
    NimbraSceneDirectionalShadow_Release(scene);
    NimbraSceneTemporal_Release(scene);
    release_post_resources(scene);
    destroy_mesh_variants(scene);
    for (int i = 0; i < 5; ++i) Nimbra_DestroySampler(scene->samplers[i]);
    destroy_targets(scene);
    std::free(scene);
}

// --- Per frame --------------------------------------------------------------------------

void NimbraScene_SetTemporal(NimbraScene* scene, const NimbraSceneTemporal* settings)
{
    if (!scene) return;
    // Null turns temporal upscaling off and clears its settings. The targets of the old mode live
    // on until the next Begin sees the difference.
    if (!settings) {
        scene->requested_mode = 0;
        scene->temporal = NimbraSceneTemporal{};
        scene->reset_history = 0;
        scene->frame_index = 0;
        clear_temporal_motion(scene);
        return;
    }
    // Compared with the requested mode, not the active one, so repeating the same settings before
    // Begin does not restart the history again.
    const uint32_t before = scene->requested_mode;
    NimbraSceneTemporal t = *settings;
    if (t.mode > 4) t.mode = 0;
    if (scene->sample_count > 1) t.mode = 0;
    if (!(t.sharpness >= 0.0f)) t.sharpness = 0.0f;
    if (t.sharpness > 1.0f) t.sharpness = 1.0f;
    scene->temporal = t;
    scene->requested_mode = t.mode;
    scene->reset_history = t.reset_history ? 1 : 0;
    // A new mode makes the accumulated history useless, so the reset is forced even if the caller
    // did not ask for it, and the jitter sequence starts over at frame 0.
    if (t.mode != before) {
        scene->reset_history = 1;
        scene->temporal.reset_history = 1;
        scene->frame_index = 0;
        clear_temporal_motion(scene);
    } else if (scene->reset_history) {
        clear_temporal_motion(scene);
    }
}

// Opens a frame and returns 0 when it cannot be drawn. Call it before adding anything, since it
// empties the lists and drops the settings that last one frame.
int NimbraScene_Begin(NimbraScene* scene, const NimbraSceneCamera* camera)
{
    if (!scene || !camera) return 0;

    // Temporal reconcile.
    uint32_t target = scene->requested_mode > 4 ? 0 : scene->requested_mode;
    if (target != scene->active_mode) {
        uint32_t rw = 0, rh = 0;
        // Checked before anything is released, so a mode with no usable size leaves the old
        // targets and the active mode as they were.
        if (!valid_render_size(scene, target, &rw, &rh)) {
            Nimbra_LogError(kCategory, "failed to configure temporal mode %s", NimbraTemporal_ModeName(target));
            return 0;
        }
        // Everything sized for the old mode goes first; then the mode and render size are stored,
        // and only then are targets made, because create_targets reads those fields.
        NimbraSceneTemporal_Release(scene);
        release_post_resources(scene);
        destroy_targets(scene);
        scene->active_mode = target;
        select_mode_samplers(scene);
        scene->render_width = (int32_t)rw;
        scene->render_height = (int32_t)rh;
        scene->frame_index = 0;
        scene->reset_history = 1;
        scene->temporal.reset_history = 1;
        if (!create_targets(scene)) {
            Nimbra_LogError(kCategory, "failed to configure temporal mode %s", NimbraTemporal_ModeName(target));
            return 0;
        }
    }
    if (scene->active_mode != 0) {
        if (!NimbraSceneTemporal_Ensure(scene)) {
            Nimbra_LogError(kCategory, "temporal upscaling initialization failed");
            return 0;
        }
        // Temporal modes run without MSAA, so the normal target exists only when the scene was
        // created with keep_normal.
        if (!scene->normal) {
            Nimbra_LogError(kCategory, "temporal velocity rendering is unavailable");
            return 0;
        }
    }
    if (!scene->color || !scene->depth) return 0;

    // Has to precede the camera copy, which overwrites last frame's orientation.
    std::memcpy(scene->previous_orientation, scene->camera.orientation, sizeof(scene->previous_orientation));
    scene->camera = *camera;
    // An empty viewport means the whole output. The test is on the caller's camera, and the
    // correction goes into the stored copy used from here on.
    if (camera->viewport_width <= 0 || camera->viewport_height <= 0) {
        scene->camera.viewport_x = 0;
        scene->camera.viewport_y = 0;
        scene->camera.viewport_width = scene->output_width;
        scene->camera.viewport_height = scene->output_height;
    }
    const NimbraSceneCamera& c = scene->camera;
    NimbraSceneInternal_MapViewport(c.viewport_x, c.viewport_y, c.viewport_width, c.viewport_height,
                                    scene->output_width, scene->output_height, scene->render_width,
                                    scene->render_height, scene->render_viewport);

    float view[16], proj[16];
    NimbraSceneInternal_ViewMatrix(&c, view);
    // The zero viewport size leaves the jitter out, so view_proj stays steady from frame to frame.
    NimbraSceneInternal_Projection(&c, 0.0f, 0.0f, 0, 0, proj);
    NimbraSceneInternal_MatMul(proj, view, scene->view_proj);
    scene->jitter_x = 0.0f;
    scene->jitter_y = 0.0f;
    // Jitter depends on the frame index and on the ratio of render to output width. Without a
    // temporal mode, or when no jitter is given, `proj` is unchanged and both stored matrices are
    // equal.
    if (scene->active_mode != 0 &&
        NimbraTemporal_GetJitter(scene->frame_index, (uint32_t)scene->render_viewport[2],
                                 (uint32_t)c.viewport_width, &scene->jitter_x, &scene->jitter_y)) {
        NimbraSceneInternal_Projection(&c, scene->jitter_x, scene->jitter_y, scene->render_viewport[2],
                                       scene->render_viewport[3], proj);
    }
    NimbraSceneInternal_MatMul(proj, view, scene->jittered_view_proj);

    scene->instance_count = scene->instance_drops = 0;
    scene->light_count = scene->light_drops = 0;
    scene->caster_count = scene->caster_drops = 0;
    scene->billboard_count = scene->billboard_drops = 0;
    scene->overlay_count = scene->overlay_drops = 0;
    scene->overlay_vertex_count = 0;
    scene->blob_count = 0;
    // The frame's shadow record and what the last Prepare made of it; the cascade fit
    // states stay (they carry the fits from frame to frame).
    scene->shadow.settings = NimbraSceneDirectionalShadow{};
    NimbraShadowFitOutput* fit = &scene->shadow.fit;
    fit->active = 0;
    fit->local_active = 0;
    fit->cascade_count = 0;
    std::memset(fit->list_counts, 0, sizeof fit->list_counts);
    fit->local_count = 0;
    fit->stats = NimbraSceneDirectionalShadowStats{};
    // These settings last for one frame, so the caller sets them again after each Begin. The clear
    // colour, post settings, clustered light settings and pass hooks are not touched and carry
    // over.
    scene->environment_map = nullptr;
    scene->environment_sampler = nullptr;
    scene->clustered_frame_flags = 0;
    scene->sky_cube = nullptr;
    scene->storage_ready = 0;
    scene->after_meshes = nullptr;
    scene->after_meshes_user = nullptr;
    scene->overlay_prepared = 0;
    // Starts with the current matrix as the previous one, which means no camera motion.
    // NimbraScene_SetMotionContext must therefore come after Begin, or its matrix is overwritten
    // here.
    std::memcpy(scene->previous_view_proj, scene->view_proj, sizeof(scene->view_proj));
    scene->motion_context = 0;
    scene->output_is_upscaler = 0;
    // Drops any upscaled result of the last frame, so NimbraScene_SceneRt returns the scene colour
    // until a later step replaces it.
    scene->output = scene->color;
    scene->warmup = 0;
    return 1;
}

void NimbraScene_AddMeshInstance(NimbraScene* scene, const NimbraSceneMeshInstance* instance)
{
    if (!scene || !instance || !instance->mesh) return;
    if (scene->instance_count >= NIMBRA_SCENE_MAX_INSTANCES) {
        count_drop(&scene->instance_drops, "instance cap (%d) hit; dropping", NIMBRA_SCENE_MAX_INSTANCES);
        return;
    }
    // The record beside each instance shares its index and is cleared with it, so nothing derived
    // for last frame's instance in that slot is reused.
    scene->instance_derived[scene->instance_count] = NimbraSceneInstanceDerived{};
    scene->instances[scene->instance_count++] = *instance;
}

// Queues a mesh that only casts shadows, in a list with its own cap. Instances with bit 0 of flags
// set are skipped without a warning or a drop count.
void NimbraScene_AddShadowCaster(NimbraScene* scene, const NimbraSceneMeshInstance* instance)
{
    if (!scene || !instance || !instance->mesh || (instance->flags & 1u)) return;
    if (scene->caster_count >= NIMBRA_SCENE_MAX_SHADOW_CASTERS) {
        count_drop(&scene->caster_drops, "shadow-only caster cap (%d) hit; dropping",
                   NIMBRA_SCENE_MAX_SHADOW_CASTERS);
        return;
    }
    scene->caster_derived[scene->caster_count] = NimbraSceneInstanceDerived{};
    scene->casters[scene->caster_count++] = *instance;
}

// Copies the light into the frame's list. 0 tells the caller it was not queued; lights over the
// cap are also counted for the statistics.
int NimbraScene_AddLight(NimbraScene* scene, const NimbraScenePointLight* light)
{
    if (!scene || !light) return 0;
    if (scene->light_count >= NIMBRA_SCENE_MAX_LIGHTS) {
        count_drop(&scene->light_drops, "point-light cap (%d) hit; dropping", NIMBRA_SCENE_MAX_LIGHTS);
        return 0;
    }
    scene->lights[scene->light_count++] = *light;
    return 1;
}

void NimbraScene_SetFrameUniformData(NimbraScene* scene, uint8_t stage, int32_t slot, const void* data,
                                     uint32_t size)
{
    if (!scene) return;
    // An oversized block is refused whole, because cutting it would hand the shader a partial one.
    if (size > NIMBRA_SCENE_UNIFORM_BLOB_MAX) {
        Nimbra_LogError(kCategory, "frame uniform blob too large (%u > %u)", size,
                        (unsigned)NIMBRA_SCENE_UNIFORM_BLOB_MAX);
        return;
    }
    if (!data || size == 0) return;
    if (scene->blob_count >= NIMBRA_SCENE_MAX_UNIFORM_BLOBS) {
        Nimbra_LogWarn(kCategory, "frame uniform cap (%d) hit; dropping", NIMBRA_SCENE_MAX_UNIFORM_BLOBS);
        return;
    }
    // The data is copied, so the caller's buffer can go at once. Entries are appended in call
    // order; a second block for the same stage and slot takes another entry and does not replace
    // the first.
    NimbraSceneUniformBlob& b = scene->blobs[scene->blob_count++];
    b.stage = stage;
    b.slot = slot;
    b.size = size;
    std::memcpy(b.data, data, size);
}

// Checks everything before storing, so a rejected call leaves the earlier settings in force. The
// finite tests matter because NaN would pass a plain comparison with 0.
int NimbraScene_SetClusteredLights(NimbraScene* scene, const NimbraSceneClusteredLights* settings)
{
    if (!scene || !settings) return 0;
    if (settings->depth_slices < 4 || settings->depth_slices > 64) return 0;
    if (!std::isfinite(settings->min_distance) || settings->min_distance < 0.0f) return 0;
    if (!std::isfinite(settings->contribution_cap) || settings->contribution_cap < 0.0f) return 0;
    scene->clustered = *settings;
    scene->clustered.enabled = settings->enabled ? 1 : 0;
    scene->clustered.cluster_debug = settings->cluster_debug ? 1 : 0;
    return 1;
}

void NimbraScene_GetClusteredLightStats(const NimbraScene* scene, NimbraSceneClusteredLightStats* stats)
{
    if (!stats) return;
    *stats = NimbraSceneClusteredLightStats{};
    if (!scene) return;
    *stats = scene->clustered_stats;
    // The queued and dropped counts come from the live lists and are current even before lights
    // are processed; the other figures are those last stored in the scene.
    stats->lights_queued = scene->light_count > 0 ? (uint32_t)scene->light_count : 0u;
    stats->lights_dropped = scene->light_drops > 0 ? (uint32_t)scene->light_drops : 0u;
}

void NimbraScene_SetPost(NimbraScene* scene, const NimbraScenePost* settings)
{
    if (!scene) return;
    const int32_t retained_before = scene->post.retained_motion;
    scene->post = settings ? *settings : NimbraScenePost{};
    // Toggling retained motion drops the temporal and post resources and restarts the history; any
    // other change of settings keeps them.
    if (scene->post.retained_motion != retained_before) {
        NimbraSceneTemporal_Release(scene);
        release_post_resources(scene);
        scene->reset_history = 1;
        scene->temporal.reset_history = 1;
        clear_temporal_motion(scene);
    }
}

int NimbraScene_GetTemporalProfileInfo(NimbraScene* scene, NimbraTemporalProfileInfo* info)
{
    // Cleared first, so the caller reads zeros when the scene has no upscaler.
    if (info) *info = NimbraTemporalProfileInfo{};
    if (!scene || !scene->upscaler) return 0;
    return NimbraTemporalUpscaler_GetProfileInfo(scene->upscaler, info);
}

// Replaces the previous matrix that Begin assumed. Null means there is none: the current matrix
// stands in, and the stored motion is forgotten. `valid` marks this frame only, while
// motion_history_valid stays set over later frames until a null matrix clears it.
void NimbraScene_SetMotionContext(NimbraScene* scene, const float* previous_view_proj, int32_t valid)
{
    if (!scene) return;
    if (previous_view_proj) {
        std::memcpy(scene->previous_view_proj, previous_view_proj, sizeof(scene->previous_view_proj));
    } else {
        std::memcpy(scene->previous_view_proj, scene->view_proj, sizeof(scene->previous_view_proj));
        scene->motion_history_valid = 0;
        clear_temporal_motion(scene);
    }
    scene->motion_context = valid != 0 ? 1 : 0;
    if (valid != 0) scene->motion_history_valid = 1;
}

void NimbraScene_SetClearColor(NimbraScene* scene, const float* rgba)
{
    if (scene && rgba) std::memcpy(scene->clear_color, rgba, sizeof(scene->clear_color));
}

// The cube is kept as a plain pointer and forgotten at the next Begin, so it must be set every
// frame the sky is wanted.
void NimbraScene_SetSkyCube(NimbraScene* scene, NimbraTexture* cube, const float* orientation3x3, float intensity)
{
    if (!scene) return;
    scene->sky_cube = cube;
    std::memcpy(scene->sky_orientation, orientation3x3 ? orientation3x3 : kIdentity3, sizeof(kIdentity3));
    scene->sky_intensity = intensity;
}

// Makes a copy of the caller's sampler for each temporal mode, each with that mode's LOD bias
// added to the sampler's own. Null removes them. The caller keeps ownership of the sampler it
// passes.
int NimbraScene_SetMeshSampler(NimbraScene* scene, NimbraSampler* sampler)
{
    if (!scene) return 0;
    if (sampler == scene->samplers[6]) return 1;
    if (!sampler) {
        destroy_mesh_variants(scene);
        scene->samplers[6] = nullptr;
        select_mode_samplers(scene);
        return 1;
    }
    NimbraSamplerDesc base = {};
    if (!Nimbra_SamplerGetDesc(sampler, &base)) return 0;
    // All five copies are made before the old ones are destroyed, so a failure halfway leaves the
    // previous sampler working.
    NimbraSampler* made[5] = {};
    for (uint32_t m = 0; m < 5; ++m) {
        NimbraSamplerDesc d = base;
        d.mip_lod_bias += mode_lod_bias(scene, m);
        made[m] = Nimbra_CreateSampler(&d);
        if (!made[m]) {
            for (uint32_t k = 0; k < m; ++k) Nimbra_DestroySampler(made[k]);
            Nimbra_LogError(kCategory, "failed to create temporal mesh sampler variants");
            return 0;
        }
    }
    destroy_mesh_variants(scene);
    for (uint32_t m = 0; m < 5; ++m) scene->samplers[7 + m] = made[m];
    scene->samplers[6] = sampler;
    // Needed because slot 12 still points at a variant that was just destroyed.
    select_mode_samplers(scene);
    return 1;
}

void NimbraScene_SetPbrDebugViews(NimbraScene*) {}

void NimbraScene_SetPbrEnvironmentMap(NimbraScene* scene, NimbraTexture* texture, NimbraSampler* sampler)
{
    if (!scene) return;
    // A texture without a sampler, or the reverse, counts as no environment map, so later code
    // never sees half a pair.
    const bool both = texture && sampler;
    scene->environment_map = both ? texture : nullptr;
    scene->environment_sampler = both ? sampler : nullptr;
}

// Hooks stay installed across frames; pass a null function to clear a slot. A slot out of range is
// ignored.
void NimbraScene_SetPassHook(NimbraScene* scene, int32_t slot, NimbraScenePassHookFn fn, void* user)
{
    if (!scene || slot < 0 || slot >= NIMBRA_SCENE_HOOK_SLOTS) return;
    scene->hooks[slot] = NimbraScenePassHook{fn, user};
}

// Unlike the pass hooks, this callback is dropped by each Begin and has to be set after it.
void NimbraScene_SetAfterMeshes(NimbraScene* scene, NimbraSceneAfterMeshesFn fn, void* user)
{
    if (!scene) return;
    scene->after_meshes = fn;
    scene->after_meshes_user = user;
}

void NimbraScene_MarkWarmup(NimbraScene* scene)
{
    if (scene) scene->warmup = 1;
}

// --- Accessors --------------------------------------------------------------------------

NimbraRenderTarget* NimbraScene_ColorRt(NimbraScene* scene) { return scene ? scene->color : nullptr; }
NimbraTexture* NimbraScene_ColorTexture(NimbraScene* scene)
{
    return scene ? Nimbra_RenderTargetGetTexture(scene->color) : nullptr;
}
NimbraDepthTarget* NimbraScene_DepthRt(NimbraScene* scene) { return scene ? scene->depth : nullptr; }
NimbraRenderTarget* NimbraScene_NormalRt(NimbraScene* scene) { return scene ? scene->normal : nullptr; }
uint32_t NimbraScene_SampleCount(const NimbraScene* scene) { return scene ? scene->sample_count : 1u; }

// Gives the output size, which is larger than the render size while an upscaling mode is active;
// NimbraScene_RenderDims gives the size the targets really have.
void NimbraScene_RtDims(const NimbraScene* scene, int32_t* width, int32_t* height)
{
    if (width) *width = scene ? scene->output_width : 0;
    if (height) *height = scene ? scene->output_height : 0;
}

void NimbraScene_RenderDims(const NimbraScene* scene, int32_t* width, int32_t* height)
{
    if (width) *width = scene ? scene->render_width : 0;
    if (height) *height = scene ? scene->render_height : 0;
}

const float* NimbraScene_ViewProj(const NimbraScene* scene) { return scene ? scene->view_proj : nullptr; }
const float* NimbraScene_JitteredViewProj(const NimbraScene* scene)
{
    return scene ? scene->jittered_view_proj : nullptr;
}
// Returns the frame's result so far: the scene colour, or whatever target a later step has put in
// its place.
NimbraRenderTarget* NimbraScene_SceneRt(NimbraScene* scene)
{
    if (!scene) return nullptr;
    return scene->output ? scene->output : scene->color;
}

// Gives the same unjittered matrix that Begin stores, without needing a scene.
void NimbraScene_ComputeViewProj(const NimbraSceneCamera* camera, float out[16])
{
    if (!camera || !out) return;
    float view[16], proj[16];
    NimbraSceneInternal_ViewMatrix(camera, view);
    NimbraSceneInternal_Projection(camera, 0.0f, 0.0f, 0, 0, proj);
    NimbraSceneInternal_MatMul(proj, view, out);
}

// --- World positions ----------------------------------------------------------------------

void NimbraWorld_LocalI32(const int32_t origin[3], const int32_t point[3], float out[3])
{
    if (!origin || !point || !out) return;
    // Subtracts as 64-bit integers before going to float. With origin 2000000000 and point
    // 2000000001 the result is exactly 1; converting first would round both to the same float and
    // give 0. The wider type also keeps distant pairs from overflowing.
    for (int i = 0; i < 3; ++i) out[i] = (float)((int64_t)point[i] - (int64_t)origin[i]);
}

// Returns a minus b, whereas NimbraWorld_LocalI32 subtracts its first argument from its second.
void NimbraWorld_DeltaI32(const int32_t a[3], const int32_t b[3], float out[3])
{
    if (!a || !b || !out) return;
    for (int i = 0; i < 3; ++i) out[i] = (float)((int64_t)a[i] - (int64_t)b[i]);
}

void NimbraWorld_LocalPointI32F32(const int32_t origin[3], const int32_t point[3], const float offset[3],
                                  float out[3])
{
    if (!origin || !point || !offset || !out) return;
    // The sum is made in double and rounded to float once. A difference of 16777217 with offset
    // 0.5 gives 16777218; rounding the difference to float first would lose the 1 and the offset
    // too, leaving 16777216.
    for (int i = 0; i < 3; ++i) out[i] = (float)((double)((int64_t)point[i] - (int64_t)origin[i]) + (double)offset[i]);
}

// The temporal upscaler: reconstructs the output resolution from jittered
// render-resolution colour, reversed depth and motion, accumulating detail over
// frames. Compute passes per dispatch (shaders/temporal_*.comp):
//   dilate     render size, one invocation per 2 x 2 pixels sharing a 4 x 4 read:
//              nearest depth of 3 x 3 and its motion (the dilated depth
//              and motion), and the reconstructed previous depth (atomic maximum);
//              it also zeroes the other reconstructed-depth buffer, which the last
//              frame used, for the next frame (the two alternate);
//   accumulate output size: history reprojection (bicubic), reconstruction from the
//              jittered samples, YCoCg variance clamp, weighted blend; writes the
//              new history and, unless sharpening follows, the output. For an
//              output of exactly twice the render size (temporal_accumulate_2x)
//              one invocation serves 2 x 2 output pixels, which share their
//              render pixel, so its reads are shared: the same steps with a
//              quarter of the depth and motion reads, 16 colour samples for four
//              3 x 3 neighbourhoods and one 5 x 5 history block for four bicubic
//              footprints (texel reads weighted in the shader);
//   sharpen    output size, only with sharpening: history -> output;
//   clear      only when a buffer holds more than the dilate pass zeroes (after a
//              larger render size or a failed dispatch): zeroes it.
// The history ping-pongs between two RGBA16F targets (alpha holds the history
// weight). In direct-history mode (RGBA16F outputs) the history target written this
// frame is itself the output, lent to the caller until the next dispatch.
//
// The shapes suit a CPU Vulkan driver as well as a GPU: such a driver runs every
// branch of a shader (masked) and pays for each store and image read per lane, and
// a fixed cost per workgroup and per pass. Hence few passes, large workgroups, a
// build of each accumulate pass per output (so no pass carries a store it does not
// make), storage-image reads, and the shared reads above.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/temporal.h"

namespace {

const char kCategory[] = "fsr3";
const char kProfileName[] = "vek_temporal_fp32";
const char kManifestTag[] = "vek-temporal-1";
const char kAtomicLayout[] = "storage_buffer_atomic_max";

// The accumulate passes come in three builds each, by what they write besides the
// history: the result, nothing, or the debug view (see accumulate_kind).
enum {
    kDilate,
    kAccumulate,
    kAccumulateHistory,
    kAccumulateDebug,
    kAccumulate2x,
    kAccumulate2xHistory,
    kAccumulate2xDebug,
    kSharpen,
    kClear,
    kPassCount
};

// Workgroup sizes (the shaders' local sizes): large groups suit the CPU driver,
// which pays a fixed cost per group.
struct PassShader {
    const char* name;
    uint32_t samplers, ro_textures, ro_buffers, rw_textures, rw_buffers;
    uint32_t group_w, group_h;
};

const PassShader kPasses[kPassCount] = {
    {"temporal_dilate.comp", 0, 2, 0, 2, 2, 16, 16},
    {"temporal_accumulate.comp", 1, 3, 1, 2, 0, 16, 16},
    {"temporal_accumulate_history.comp", 1, 3, 1, 2, 0, 16, 16},
    {"temporal_accumulate_debug.comp", 1, 3, 1, 2, 0, 16, 16},
    {"temporal_accumulate_2x.comp", 0, 4, 1, 2, 0, 32, 16},
    {"temporal_accumulate_2x_history.comp", 0, 4, 1, 2, 0, 32, 16},
    {"temporal_accumulate_2x_debug.comp", 0, 4, 1, 2, 0, 32, 16},
    {"temporal_sharpen.comp", 0, 1, 0, 1, 0, 16, 16},
    {"temporal_clear.comp", 0, 0, 0, 0, 1, 16, 16},
};

// Uniform blocks (std140).
struct DilateBlock {
    int32_t render_size[2];
    float motion_to_uv[2];
};
struct AccumulateBlock {
    float render_size[2];
    float display_size[2];
    float jitter[2];
    float history_size[2];
    float reset;
    float exposure_ratio;
};
struct SharpenBlock {
    int32_t display_size[2];
    float sharpness;
    float pad;
};
struct ClearBlock {
    uint32_t count; // entries to zero
    uint32_t row;   // entries per row of the dispatch grid
    uint32_t pad[2];
};

} // namespace

struct NimbraTemporalUpscaler {
    NimbraTemporalUpscalerDesc desc;
    NimbraComputePipeline* pipelines[kPassCount];
    NimbraSampler* linear;
    NimbraTexture* dilated_depth;
    NimbraTexture* scratch_motion;
    NimbraTexture* retained_motion;
    NimbraTexture* current_motion;
    // The reconstructed previous depth, two buffers used in turn: the dispatch
    // scatters into one (all zero) and zeroes the other.
    NimbraBuffer* reconstructed_depth[2];
    uint32_t reconstructed_dirty[2]; // leading entries that may not be zero
    int32_t reconstructed_index;     // the one the next dispatch scatters into
    NimbraRenderTarget* history[2];
    NimbraTexture* unused_output; // bound in the output slot when the pass writes no output
    int32_t history_index; // the target the next dispatch writes
    uint8_t history_valid;
    NimbraRenderTarget* borrowed_output;
    char last_error[256];
    uint8_t context_created;
    uint8_t dispatched;
    uint8_t retained_valid;
    uint8_t direct_history;
    int32_t profile_attempts;
    float previous_pre_exposure;
    NimbraTemporalUpscalerDispatch last_dispatch;
    uint8_t has_last_dispatch;
};

namespace {

void set_error(NimbraTemporalUpscaler* u, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(NimbraTemporalUpscaler* u, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(u->last_error, sizeof(u->last_error), format, args);
    va_end(args);
    Nimbra_LogError(kCategory, "%s", u->last_error);
}

void release(NimbraTemporalUpscaler* u)
{
    for (NimbraComputePipeline*& p : u->pipelines) {
        Nimbra_DestroyComputePipeline(p);
        p = nullptr;
    }
    Nimbra_DestroySampler(u->linear);
    Nimbra_DestroyTexture(u->dilated_depth);
    Nimbra_DestroyTexture(u->scratch_motion);
    Nimbra_DestroyTexture(u->retained_motion);
    for (NimbraBuffer*& b : u->reconstructed_depth) {
        Nimbra_DestroyBuffer(b);
        b = nullptr;
    }
    Nimbra_DestroyTexture(u->unused_output);
    u->unused_output = nullptr;
    for (NimbraRenderTarget*& h : u->history) {
        Nimbra_DestroyRenderTarget(h);
        h = nullptr;
    }
    u->linear = nullptr;
    u->dilated_depth = u->scratch_motion = u->retained_motion = u->current_motion = nullptr;
    u->borrowed_output = nullptr;
}

NimbraTexture* shared_texture(uint32_t width, uint32_t height, uint32_t format, const char* name)
{
    NimbraTextureDesc d = {};
    d.width = (int32_t)width;
    d.height = (int32_t)height;
    d.mip_count = 1;
    d.format = format;
    d.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ |
              NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE;
    d.name = name;
    return Nimbra_CreateTexture(&d);
}

bool create_pipelines(NimbraTemporalUpscaler* u, char* failed, size_t failed_size)
{
    for (int i = 0; i < kPassCount; ++i) {
        const PassShader& s = kPasses[i];
        NimbraComputePipelineDesc d = {};
        d.name = s.name;
        d.samplers = s.samplers;
        d.readonly_storage_textures = s.ro_textures;
        d.readonly_storage_buffers = s.ro_buffers;
        d.readwrite_storage_textures = s.rw_textures;
        d.readwrite_storage_buffers = s.rw_buffers;
        d.uniform_buffers = 1;
        d.threads_x = s.group_w;
        d.threads_y = s.group_h;
        d.threads_z = 1;
        u->pipelines[i] = Nimbra_CreateComputePipeline(&d);
        if (!u->pipelines[i]) {
            std::snprintf(failed, failed_size, "%s", s.name);
            return false;
        }
    }
    NimbraSamplerDesc sd = {};
    sd.min_filter = sd.mag_filter = sd.mip_filter = 1;
    sd.max_lod = 0.0f;
    u->linear = Nimbra_CreateSampler(&sd);
    if (!u->linear) {
        std::snprintf(failed, failed_size, "%s", "history sampler");
        return false;
    }
    return true;
}

bool covers(const NimbraTexture* t, uint32_t width, uint32_t height)
{
    return Nimbra_TextureGetWidth(t) >= (int32_t)width && Nimbra_TextureGetHeight(t) >= (int32_t)height;
}

bool has_usage(const NimbraTexture* t, uint32_t usage) { return (Nimbra_TextureGetUsage(t) & usage) == usage; }

// Groups of `per_group` items covering `size` items.
uint32_t groups(uint32_t size, uint32_t per_group) { return (size + per_group - 1) / per_group; }

// The accumulate build for a dispatch: the 2 x 2 pass for an output of exactly
// twice the render size, else the general one; writing the debug view, only the
// history (it is the output, or sharpening writes the output), or the result.
int accumulate_kind(bool doubled, bool debug_view, bool history_only)
{
    const int base = doubled ? kAccumulate2x : kAccumulate;
    if (debug_view) return base + 2;
    return history_only ? base + 1 : base;
}

void dispatch_over(NimbraComputePass* pass, int kind, uint32_t width, uint32_t height)
{
    Nimbra_DispatchCompute(pass, groups(width, kPasses[kind].group_w), groups(height, kPasses[kind].group_h), 1);
}

// The checks that refuse a dispatch before any GPU work; null when it may run.
const char* check_input(const NimbraTemporalUpscaler* u, const NimbraTemporalUpscalerDispatch* in,
                        const NimbraTexture* output)
{
    if (!in->command_buffer || !in->color || !in->depth || !in->motion_vectors || !output)
        return "missing command buffer or required FSR input";
    if (in->render_width == 0 || in->render_height == 0 || in->display_width == 0 || in->display_height == 0 ||
        in->render_width > u->desc.max_render_width || in->render_height > u->desc.max_render_height ||
        in->display_width > u->desc.display_width || in->display_height > u->desc.display_height)
        return "FSR dispatch dimensions exceed the configured context";
    if (!covers(in->color, in->render_width, in->render_height) ||
        !covers(in->depth, in->render_width, in->render_height) ||
        !covers(in->motion_vectors, in->render_width, in->render_height) ||
        !covers(output, in->display_width, in->display_height))
        return "FSR resource dimensions do not cover the dispatch dimensions";
    if (!has_usage(in->color, NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ) ||
        !has_usage(in->depth, NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ) ||
        !has_usage(in->motion_vectors, NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ) ||
        !has_usage(output, NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE))
        return "FSR resources were not created with the required compute usages";
    if (Nimbra_TextureGetFormat(in->depth) != NIMBRA_TEXTURE_FORMAT_R32F)
        return "FSR depth input must be an R32_FLOAT color texture";
    if (in->reactive_mask && (!covers(in->reactive_mask, in->render_width, in->render_height) ||
                              !has_usage(in->reactive_mask, NIMBRA_TEXTURE_USAGE_SAMPLED)))
        return "invalid FSR reactive mask";
    if (in->transparency_mask && (!covers(in->transparency_mask, in->render_width, in->render_height) ||
                                  !has_usage(in->transparency_mask, NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ)))
        return "invalid FSR transparency/composition mask";
    if (in->use_retained_motion && !u->retained_motion) return "retained FSR motion was not enabled for this context";
    if (!(in->frame_time_ms > 0.0f) || !(in->pre_exposure > 0.0f) || !(in->camera_near > 0.0f) ||
        !(in->camera_fov_y > 0.0f))
        return "invalid FSR timing, exposure, or camera values";
    return nullptr;
}

NimbraComputePass* begin_pass(NimbraCommandBuffer* cmd, const NimbraStorageTextureBinding* textures,
                              uint32_t texture_count, NimbraBuffer* const* buffers, uint32_t buffer_count,
                              const char* label)
{
    NimbraStorageBufferBinding b[2] = {};
    for (uint32_t i = 0; i < buffer_count && i < 2; ++i) b[i].buffer = buffers[i];
    NimbraComputePassDesc d = {};
    d.command_buffer = cmd;
    d.storage_textures = textures;
    d.storage_texture_count = texture_count;
    d.storage_buffers = buffer_count ? b : nullptr;
    d.storage_buffer_count = buffer_count < 2 ? buffer_count : 2;
    d.label = label;
    return Nimbra_BeginComputePass(&d);
}

// Zeroes the first `count` entries of a reconstructed-depth buffer.
bool clear_reconstructed(NimbraTemporalUpscaler* u, NimbraCommandBuffer* cmd, NimbraBuffer* buffer, uint32_t count)
{
    NimbraComputePass* pass = begin_pass(cmd, nullptr, 0, &buffer, 1, "Temporal clear reconstructed depth");
    if (!pass) return false;
    ClearBlock b = {};
    b.count = count;
    b.row = u->desc.max_render_width;
    Nimbra_BindComputePipeline(pass, u->pipelines[kClear]);
    Nimbra_BindComputeUniformData(pass, 0, &b, sizeof(b));
    dispatch_over(pass, kClear, b.row, (count + b.row - 1) / b.row);
    Nimbra_EndComputePass(pass);
    return true;
}

} // namespace

NimbraTemporalUpscaler* NimbraTemporalUpscaler_Create(const NimbraTemporalUpscalerDesc* desc)
{
    if (!desc || desc->max_render_width == 0 || desc->max_render_height == 0 || desc->display_width == 0 ||
        desc->display_height == 0)
        return nullptr;
    auto* u = (NimbraTemporalUpscaler*)std::calloc(1, sizeof(NimbraTemporalUpscaler));
    if (!u) return nullptr;
    u->desc = *desc;
    u->direct_history = desc->output_format == NIMBRA_TEXTURE_FORMAT_RGBA16F ? 1 : 0;
    u->previous_pre_exposure = 1.0f;

    // One profile: count the attempt and build its passes.
    u->profile_attempts = 1;
    char failed[64] = {};
    if (!create_pipelines(u, failed, sizeof(failed))) {
        set_error(u, "ffxFsr3UpscalerContextCreate failed (0x%08x): %s%s failed at %s (0x%08x)", 0x8000000du,
                  kProfileName, u->direct_history ? " direct-history" : "", failed, 0x8000000du);
        release(u);
        std::free(u);
        return nullptr;
    }
    u->context_created = 1;

    const uint32_t rw = desc->max_render_width, rh = desc->max_render_height;
    const uint64_t bytes = (uint64_t)rw * rh * 4u;
    bool ok = bytes <= 0xFFFFFFFFull;
    if (ok) {
        u->dilated_depth = shared_texture(rw, rh, NIMBRA_TEXTURE_FORMAT_R32F, "FSR3 shared dilated depth");
        u->scratch_motion = shared_texture(rw, rh, NIMBRA_TEXTURE_FORMAT_RG16F, "FSR3 scratch dilated motion vectors");
        ok = u->dilated_depth && u->scratch_motion;
    }
    if (ok && desc->retain_dilated_motion) {
        u->retained_motion =
            shared_texture(rw, rh, NIMBRA_TEXTURE_FORMAT_RG16F, "FSR3 retained dilated motion vectors");
        ok = u->retained_motion != nullptr;
    }
    for (int i = 0; ok && i < 2; ++i) {
        NimbraBufferDesc bd = {};
        bd.size = (uint32_t)bytes;
        bd.usage = NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ | NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_WRITE;
        u->reconstructed_depth[i] = Nimbra_CreateBuffer(&bd);
        ok = u->reconstructed_depth[i] != nullptr;
        if (ok) {
            std::vector<uint8_t> zeros((size_t)bytes, 0);
            ok = Nimbra_UploadBufferData(u->reconstructed_depth[i], 0, zeros.data(), (uint32_t)bytes) != 0;
        }
    }
    for (int i = 0; ok && i < 2; ++i) {
        NimbraRenderTargetDesc td = {};
        td.width = (int32_t)desc->display_width;
        td.height = (int32_t)desc->display_height;
        td.format = NIMBRA_TEXTURE_FORMAT_RGBA16F;
        td.extra_usage = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ | NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE;
        td.name = "FSR 3.1.4 internal upscaled history";
        u->history[i] = Nimbra_CreateRenderTarget(&td);
        ok = u->history[i] != nullptr;
    }
    if (ok) {
        NimbraTextureDesc d = {};
        d.width = d.height = 1;
        d.format = NIMBRA_TEXTURE_FORMAT_RGBA16F;
        d.usage = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE;
        d.name = "temporal.unused_output";
        u->unused_output = Nimbra_CreateTexture(&d);
        ok = u->unused_output != nullptr;
    }
    if (!ok) {
        set_error(u, "could not allocate FSR shared resources");
        release(u);
        std::free(u);
        return nullptr;
    }
    Nimbra_LogInfo(kCategory, "shader profile %s%s (manifest %s)", kProfileName,
                   u->direct_history ? " with direct history output" : "", kManifestTag);
    return u;
}

void NimbraTemporalUpscaler_Destroy(NimbraTemporalUpscaler* upscaler)
{
    if (!upscaler) return;
    release(upscaler);
    std::free(upscaler);
}

int NimbraTemporalUpscaler_Dispatch(NimbraTemporalUpscaler* u, const NimbraTemporalUpscalerDispatch* in)
{
    if (!u) return 0;
    u->dispatched = 0;
    u->borrowed_output = nullptr;
    if (!in) {
        set_error(u, "missing command buffer or required FSR input");
        return 0;
    }

    // Output choice: the history target written this frame doubles as the output.
    NimbraRenderTarget* write_history = u->history[u->history_index];
    NimbraRenderTarget* read_history = u->history[1 - u->history_index];
    const bool direct = u->direct_history && !(in->sharpening && in->sharpness > 0.0f) && !in->debug_view;
    NimbraTexture* output = direct ? Nimbra_RenderTargetGetTexture(write_history) : in->output;

    if (const char* reason = check_input(u, in, output)) {
        set_error(u, "%s", reason);
        if (in->use_retained_motion) u->retained_valid = 0;
        return 0;
    }
    if (in->reset_history) u->retained_valid = 0;
    u->last_dispatch = *in;
    u->has_last_dispatch = 1;

    NimbraCommandBuffer* cmd = in->command_buffer;
    NimbraTexture* motion_out = in->use_retained_motion ? u->retained_motion : u->scratch_motion;
    const bool sharpen = in->sharpening && in->sharpness > 0.0f && !in->debug_view;
    const bool reset = in->reset_history || !u->history_valid;
    // Exactly twice the render size: one accumulate invocation per 2 x 2 output pixels.
    const bool doubled = in->display_width == 2 * in->render_width && in->display_height == 2 * in->render_height;
    const uint32_t area = in->render_width * in->render_height;
    NimbraBuffer* scatter = u->reconstructed_depth[u->reconstructed_index];
    NimbraBuffer* stale = u->reconstructed_depth[1 - u->reconstructed_index];
    bool ok = true;

    // Dilate; the buffer it scatters into must be zero.
    if (u->reconstructed_dirty[u->reconstructed_index] > 0)
        ok = clear_reconstructed(u, cmd, scatter, u->reconstructed_dirty[u->reconstructed_index]);
    if (ok) {
        NimbraStorageTextureBinding rw[2] = {{u->dilated_depth, 0, 0, 0}, {motion_out, 0, 0, 0}};
        NimbraBuffer* buffers[2] = {scatter, stale};
        NimbraComputePass* pass = begin_pass(cmd, rw, 2, buffers, 2, "Temporal dilate depth and motion");
        ok = pass != nullptr;
        if (ok) {
            DilateBlock b = {};
            b.render_size[0] = (int32_t)in->render_width;
            b.render_size[1] = (int32_t)in->render_height;
            b.motion_to_uv[0] = in->motion_vector_scale_x / (float)in->render_width;
            b.motion_to_uv[1] = in->motion_vector_scale_y / (float)in->render_height;
            Nimbra_BindComputePipeline(pass, u->pipelines[kDilate]);
            Nimbra_BindComputeStorageTexture(pass, 0, in->depth);
            Nimbra_BindComputeStorageTexture(pass, 1, in->motion_vectors);
            Nimbra_BindComputeUniformData(pass, 0, &b, sizeof(b));
            dispatch_over(pass, kDilate, (in->render_width + 1) / 2, (in->render_height + 1) / 2); // one per 2 x 2 pixels
            Nimbra_EndComputePass(pass);
        }
    }
    // Accumulate.
    if (ok) {
        NimbraTexture* history_out = Nimbra_RenderTargetGetTexture(write_history);
        NimbraTexture* direct_out = (direct || sharpen) ? u->unused_output : output;
        NimbraStorageTextureBinding rw[2] = {{history_out, 0, 0, 0}, {direct_out, 0, 0, 0}};
        NimbraComputePass* pass = begin_pass(cmd, rw, 2, nullptr, 0, "Temporal accumulate");
        ok = pass != nullptr;
        if (ok) {
            AccumulateBlock b = {};
            b.render_size[0] = (float)in->render_width;
            b.render_size[1] = (float)in->render_height;
            b.display_size[0] = (float)in->display_width;
            b.display_size[1] = (float)in->display_height;
            b.jitter[0] = in->jitter_x;
            b.jitter[1] = in->jitter_y;
            b.history_size[0] = (float)u->desc.display_width;
            b.history_size[1] = (float)u->desc.display_height;
            b.reset = reset ? 1.0f : 0.0f;
            b.exposure_ratio = in->pre_exposure / u->previous_pre_exposure;
            Nimbra_BindComputePipeline(pass, u->pipelines[accumulate_kind(doubled, in->debug_view != 0, direct || sharpen)]);
            if (doubled) {
                Nimbra_BindComputeStorageTexture(pass, 0, u->dilated_depth);
                Nimbra_BindComputeStorageTexture(pass, 1, motion_out);
                Nimbra_BindComputeStorageTexture(pass, 2, in->color);
                Nimbra_BindComputeStorageTexture(pass, 3, Nimbra_RenderTargetGetTexture(read_history));
            } else {
                Nimbra_BindComputeTextureSampler(pass, 0, Nimbra_RenderTargetGetTexture(read_history), u->linear);
                Nimbra_BindComputeStorageTexture(pass, 0, in->color);
                Nimbra_BindComputeStorageTexture(pass, 1, u->dilated_depth);
                Nimbra_BindComputeStorageTexture(pass, 2, motion_out);
            }
            Nimbra_BindComputeStorageBuffer(pass, 0, scatter);
            Nimbra_BindComputeUniformData(pass, 0, &b, sizeof(b));
            if (doubled)
                dispatch_over(pass, kAccumulate2x, in->render_width, in->render_height); // one per 2 x 2 pixels
            else
                dispatch_over(pass, kAccumulate, in->display_width, in->display_height);
            Nimbra_EndComputePass(pass);
        }
    }
    // Sharpen.
    if (ok && sharpen) {
        NimbraStorageTextureBinding rw[1] = {{output, 0, 0, 0}};
        NimbraComputePass* pass = begin_pass(cmd, rw, 1, nullptr, 0, "Temporal sharpen");
        ok = pass != nullptr;
        if (ok) {
            SharpenBlock b = {};
            b.display_size[0] = (int32_t)in->display_width;
            b.display_size[1] = (int32_t)in->display_height;
            b.sharpness = in->sharpness < 0.0f ? 0.0f : in->sharpness > 1.0f ? 1.0f : in->sharpness;
            Nimbra_BindComputePipeline(pass, u->pipelines[kSharpen]);
            Nimbra_BindComputeStorageTexture(pass, 0, Nimbra_RenderTargetGetTexture(write_history));
            Nimbra_BindComputeUniformData(pass, 0, &b, sizeof(b));
            dispatch_over(pass, kSharpen, in->display_width, in->display_height);
            Nimbra_EndComputePass(pass);
        }
    }
    if (!ok || Nimbra_CommandBufferFailed(cmd)) {
        // Whatever of the work runs, both buffers may now hold depths.
        u->reconstructed_dirty[0] = u->reconstructed_dirty[1] = u->desc.max_render_width * u->desc.max_render_height;
        set_error(u, "FSR backend did not execute the queued GPU jobs");
        if (in->use_retained_motion) u->retained_valid = 0;
        u->history_valid = 0;
        return 0;
    }

    u->last_error[0] = '\0';
    u->dispatched = 1;
    u->current_motion = motion_out;
    if (in->use_retained_motion) u->retained_valid = 1;
    if (direct) u->borrowed_output = write_history;
    u->history_valid = 1;
    u->history_index = 1 - u->history_index;
    u->previous_pre_exposure = in->pre_exposure;
    // The dilate pass zeroed the first `area` entries of the other buffer.
    uint32_t& other_dirty = u->reconstructed_dirty[1 - u->reconstructed_index];
    if (other_dirty <= area) other_dirty = 0;
    u->reconstructed_dirty[u->reconstructed_index] = area;
    u->reconstructed_index = 1 - u->reconstructed_index;
    return 1;
}

NimbraTexture* NimbraTemporalUpscaler_DilatedDepth(NimbraTemporalUpscaler* u)
{
    return u && u->dispatched ? u->dilated_depth : nullptr;
}

NimbraTexture* NimbraTemporalUpscaler_DilatedMotionVectors(NimbraTemporalUpscaler* u)
{
    return u && u->dispatched ? u->current_motion : nullptr;
}

NimbraRenderTarget* NimbraTemporalUpscaler_OutputTarget(NimbraTemporalUpscaler* u)
{
    return u && u->dispatched ? u->borrowed_output : nullptr;
}

int NimbraTemporalUpscaler_UsesDirectHistory(const NimbraTemporalUpscaler* u) { return u ? u->direct_history : 0; }

NimbraTexture* NimbraTemporalUpscaler_RetainedDilatedMotionVectors(NimbraTemporalUpscaler* u)
{
    return u && u->retained_valid ? u->retained_motion : nullptr;
}

void NimbraTemporalUpscaler_InvalidateRetainedMotionVectors(NimbraTemporalUpscaler* u)
{
    if (u) u->retained_valid = 0;
}

const char* NimbraTemporalUpscaler_LastError(const NimbraTemporalUpscaler* u)
{
    return u ? u->last_error : "invalid temporal upscaler";
}

int NimbraTemporalUpscaler_LastDispatch(const NimbraTemporalUpscaler* u, NimbraTemporalUpscalerDispatch* out)
{
    if (!u || !out || !u->has_last_dispatch) return 0;
    *out = u->last_dispatch;
    return 1;
}

int NimbraTemporalUpscaler_GetProfileInfo(const NimbraTemporalUpscaler* u, NimbraTemporalProfileInfo* info)
{
    if (!u || !info || !u->context_created) return 0;
    *info = NimbraTemporalProfileInfo{};
    info->manifest_schema = 1;
    std::snprintf(info->manifest_tag, sizeof(info->manifest_tag), "%s", kManifestTag);
    std::snprintf(info->profile_name, sizeof(info->profile_name), "%s", kProfileName);
    const char* driver = Nimbra_RenderDriverName();
    std::snprintf(info->render_driver, sizeof(info->render_driver), "%s", driver ? driver : "");
    std::snprintf(info->atomic_layout, sizeof(info->atomic_layout), "%s", kAtomicLayout);
    info->profile_attempts = u->profile_attempts;
    info->uses_direct_history = u->direct_history;
    return 1;
}

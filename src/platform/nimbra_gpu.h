// GPU objects (buffers, textures, render and depth targets, samplers, shaders,
// pipelines), staged uploads, read-back, command buffers with their sticky failure,
// render, compute and copy passes, uniform pushes and draws. Main thread only.
//
// Shader resource convention (SPIR-V), the same for every shader of the program:
//   vertex stage:   set 0 = sampled textures (combined image samplers, bindings
//                   0..samplers-1) then storage buffers; set 1 = uniform buffers.
//   fragment stage: set 2 = sampled textures then storage buffers; set 3 = uniforms.
//   compute:        set 0 = sampled textures, read-only storage textures, read-only
//                   storage buffers; set 1 = read-write storage textures then
//                   read-write storage buffers; set 2 = uniform buffers.
// Clip space: +Y is up and z runs 0..1; the viewport's origin is the target's
// top-left corner; front faces are counter-clockwise as seen with +Y up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/nimbra_render.h"

struct NimbraVkBuffer;
struct NimbraVkTexture;
struct NimbraVkSampler;
struct NimbraVkShader;
struct NimbraVkGraphicsPipeline;
struct NimbraVkComputePipeline;
struct NimbraVkCommandBuffer;
struct NimbraVkTransferBuffer;
struct NimbraVkFence;

enum : uint32_t {
    NIMBRA_BUFFER_USAGE_VERTEX = 0x01,
    NIMBRA_BUFFER_USAGE_INDEX = 0x02,
    NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ = 0x08,
    NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ = 0x20,
    NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_WRITE = 0x40,
};

enum : uint32_t {
    NIMBRA_TEXTURE_USAGE_SAMPLED = 0x01,
    NIMBRA_TEXTURE_USAGE_COLOR_TARGET = 0x02,
    NIMBRA_TEXTURE_USAGE_DEPTH_TARGET = 0x04,
    NIMBRA_TEXTURE_USAGE_UPLOAD = 0x08,
    NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ = 0x20,
    NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE = 0x40,
    NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_SIMULTANEOUS = 0x80,
};

enum { NIMBRA_UNIFORM_PUSH_MAX = 1024 };

// --- Objects -------------------------------------------------------------------

struct NimbraBuffer {
    NimbraVkBuffer* gpu;
    uint32_t size;
    uint32_t usage;
    uint32_t update_mode; // 1: cycled by the first upload of each command buffer
};
struct NimbraBufferDesc {
    uint32_t size;
    uint32_t usage;
    uint32_t update_mode;
};

// Render and depth targets begin with this record (owned 0), so a target can be
// passed wherever a texture is read.
struct NimbraTexture {
    NimbraVkTexture* gpu;
    int32_t width;
    int32_t height;
    uint32_t mip_count;
    uint32_t layer_count; // 1, 6 for a cube, 0 for colour render targets
    uint32_t format;
    uint32_t usage;
    uint32_t sample_count;
    int32_t owned;
    int32_t upload_cancelled; // an upload recorded for it was cancelled (see below)
};
struct NimbraTextureDesc {
    int32_t width;
    int32_t height;
    int32_t mip_count; // 0 or less: 1
    uint32_t format;
    uint32_t usage;
    int32_t cube;
    const char* name;
};

struct NimbraRenderTarget {
    NimbraTexture texture;
};
struct NimbraDepthTarget {
    NimbraTexture texture;
};
struct NimbraRenderTargetDesc {
    int32_t width;
    int32_t height;
    uint32_t format;
    uint32_t sample_count; // 0 means 1; 1, 2, 4 or 8
    uint32_t extra_usage;  // depth targets: any non-zero value means sampled
    const char* name;
};

struct NimbraSamplerDesc {
    int32_t min_filter; // 1 linear, else nearest
    int32_t mag_filter;
    int32_t mip_filter;
    int32_t address_u; // 1 repeat, 2 mirrored repeat, else clamp to edge
    int32_t address_v;
    int32_t address_w;
    float mip_lod_bias;
    float min_lod;
    float max_lod;
    int32_t anisotropy_enabled;
    float max_anisotropy;
    int32_t compare_enabled;
    int32_t compare_op; // 1 less, 2 less-equal, 3 equal, 4 greater, 5 greater-equal, else always
};
struct NimbraSampler {
    NimbraVkSampler* gpu;
    NimbraSamplerDesc desc;
};

struct NimbraShaderDesc {
    const char* name; // file name without folder and extension, e.g. "sky.frag"
    uint32_t stage;   // 0 vertex, 1 fragment; 2 is refused, others load as vertex
    uint32_t samplers;
    uint32_t uniform_buffers;
    uint32_t storage_buffers;
};
struct NimbraShader {
    NimbraVkShader* gpu;
    uint32_t stage;
    uint32_t sampler_count;
    uint32_t uniform_buffer_count;
    uint32_t storage_buffer_count;
};

struct NimbraComputePipelineDesc {
    const char* name;
    const char* entry_point; // null: "main"
    uint32_t samplers;
    uint32_t readonly_storage_textures;
    uint32_t readonly_storage_buffers;
    uint32_t readwrite_storage_textures;
    uint32_t readwrite_storage_buffers;
    uint32_t uniform_buffers;
    uint32_t threads_x;
    uint32_t threads_y;
    uint32_t threads_z;
};
struct NimbraComputePipeline {
    NimbraVkComputePipeline* gpu;
};

struct NimbraVertexBufferDesc {
    uint32_t slot;
    uint32_t pitch;
    int32_t per_instance;
};
// Formats: 0 float, 1 float2, 2 float3, 3 float4, 4 ubyte4 normalised, 5 short2
// normalised, 6 short4 normalised, 7 uint.
struct NimbraVertexAttribute {
    uint32_t location;
    uint32_t buffer_slot;
    uint32_t format;
    uint32_t offset;
};
// Factors 0..9: zero, one, src colour, 1 - src colour, dst colour, 1 - dst colour,
// src alpha, 1 - src alpha, dst alpha, 1 - dst alpha (others: one). Operations:
// 0 add, 1 subtract, 2 reverse subtract, 3 min, 4 max (others: add).
struct NimbraBlendDesc {
    int32_t enabled;
    int32_t src_color;
    int32_t dst_color;
    int32_t color_op;
    int32_t src_alpha;
    int32_t dst_alpha;
    int32_t alpha_op;
    int32_t write_mask_enabled;
    uint8_t write_mask; // red 1, green 2, blue 4, alpha 8
};
struct NimbraColorTargetDesc {
    uint32_t format;
    NimbraBlendDesc blend;
};
struct NimbraGraphicsPipelineDesc {
    const NimbraShader* vertex_shader;
    const NimbraShader* fragment_shader;
    int32_t primitive; // 0 triangle list, 1 line list, 2 point list, 3 triangle strip
    int32_t cull;      // 1 front, 2 back, else none
    const NimbraVertexBufferDesc* vertex_buffers;
    uint32_t vertex_buffer_count;
    const NimbraVertexAttribute* attributes;
    uint32_t attribute_count;
    uint32_t color_format; // used when color_target_count is 0; 0 for none
    uint32_t depth_format; // 0 for none
    int32_t depth_bias_enabled;
    float depth_bias_constant;
    float depth_bias_clamp;
    float depth_bias_slope;
    int32_t depth_test;
    int32_t depth_write;
    int32_t compare;
    NimbraBlendDesc blend;
    uint32_t color_target_count; // 1..4 replaces color_format and blend
    const NimbraColorTargetDesc* color_targets;
    uint32_t sample_count; // 0 means 1
    // Specialization constants of the fragment shader: constant_id i takes
    // fragment_constants[i] (32-bit integers); at most 8, none when the count is 0.
    const int32_t* fragment_constants;
    uint32_t fragment_constant_count;
};
struct NimbraGraphicsPipeline {
    NimbraVkGraphicsPipeline* gpu;
};

NimbraBuffer* Nimbra_CreateBuffer(const NimbraBufferDesc* desc);
void Nimbra_DestroyBuffer(NimbraBuffer* buffer);
uint32_t Nimbra_BufferSize(const NimbraBuffer* buffer);
uint32_t Nimbra_BufferUsageFlags(const NimbraBuffer* buffer);

NimbraTexture* Nimbra_CreateTexture(const NimbraTextureDesc* desc);
void Nimbra_DestroyTexture(NimbraTexture* texture);
// 1 once a command buffer holding an upload into the texture was cancelled (or its
// submission failed): the texture's contents are then undefined, and owners that
// hand the texture out again (caches) drop it. Stays set; 0 for null.
int Nimbra_TextureUploadCancelled(const NimbraTexture* texture);
int32_t Nimbra_TextureGetWidth(const NimbraTexture* texture);
int32_t Nimbra_TextureGetHeight(const NimbraTexture* texture);
uint32_t Nimbra_TextureGetFormat(const NimbraTexture* texture);
uint32_t Nimbra_TextureGetMipCount(const NimbraTexture* texture);
uint32_t Nimbra_TextureGetUsage(const NimbraTexture* texture);

NimbraSampler* Nimbra_CreateSampler(const NimbraSamplerDesc* desc);
void Nimbra_DestroySampler(NimbraSampler* sampler);
int Nimbra_SamplerGetDesc(const NimbraSampler* sampler, NimbraSamplerDesc* out);

NimbraShader* Nimbra_CreateShader(const NimbraShaderDesc* desc);
void Nimbra_DestroyShader(NimbraShader* shader);
NimbraComputePipeline* Nimbra_CreateComputePipeline(const NimbraComputePipelineDesc* desc);
void Nimbra_DestroyComputePipeline(NimbraComputePipeline* pipeline);
NimbraGraphicsPipeline* Nimbra_CreateGraphicsPipeline(const NimbraGraphicsPipelineDesc* desc);
void Nimbra_DestroyGraphicsPipeline(NimbraGraphicsPipeline* pipeline);

NimbraRenderTarget* Nimbra_CreateRenderTarget(const NimbraRenderTargetDesc* desc);
void Nimbra_DestroyRenderTarget(NimbraRenderTarget* target);
NimbraTexture* Nimbra_RenderTargetGetTexture(NimbraRenderTarget* target);
NimbraDepthTarget* Nimbra_CreateDepthTarget(const NimbraRenderTargetDesc* desc);
void Nimbra_DestroyDepthTarget(NimbraDepthTarget* target);
NimbraTexture* Nimbra_DepthTargetGetTexture(NimbraDepthTarget* target); // null unless sampled

// Called with every texture about to be destroyed, so the presentation module can
// drop the layers of the current frame that show it (null: nothing to do).
typedef void (*NimbraTextureDestroyHook)(const NimbraTexture* texture);
void Nimbra_SetTextureDestroyHook(NimbraTextureDestroyHook hook);
NimbraTextureDestroyHook Nimbra_TextureDestroyHookInstalled(void);
// Buffers, textures, render and depth targets, samplers, shaders and pipelines made
// by the calls here and not yet destroyed, over the whole run (what a leak check
// compares before and after).
int64_t Nimbra_GpuLiveObjectCount(void);
// Graphics and compute pipelines made by the calls here over the whole run: a
// renderer that makes its pipelines while a mission loads is checked with it not to
// make one while it draws.
uint64_t Nimbra_GpuPipelinesCreated(void);

// --- Command buffers -------------------------------------------------------------

struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraComputePass;
struct NimbraGpuFence;

struct NimbraCommandBufferUploadUsage {
    uint64_t bytes_staged;
    uint64_t chunk_bytes;
    uint32_t uploads;
    uint32_t buffer_uploads;
    uint32_t texture_uploads;
    uint32_t chunk_count;
    uint32_t upload_copy_passes;
    uint32_t largest_upload;
};

struct NimbraRect {
    int32_t x, y, w, h;
};

struct NimbraRenderPassDesc {
    NimbraRenderTarget* color_target;   // null for a depth-only pass
    NimbraRenderTarget* resolve_target; // receives the resolve of the first colour attachment
    NimbraDepthTarget* depth_target;
    NimbraRect viewport; // applied when w and h are above 0
    NimbraRect scissor;
    int32_t discard_color;
    int32_t clear_color;
    float clear_value[4];
    int32_t clear_depth;
    float depth_clear_value;
    int32_t discard_depth;
    NimbraCommandBuffer* command_buffer;
    uint32_t extra_color_target_count; // at most 3
    NimbraRenderTarget* const* extra_color_targets;
    const char* label;
};

struct NimbraStorageTextureBinding {
    NimbraTexture* texture;
    uint32_t mip_level;
    uint32_t layer;
    int32_t cycle;
};
struct NimbraStorageBufferBinding {
    NimbraBuffer* buffer;
    int32_t cycle;
};
enum { NIMBRA_COMPUTE_STORAGE_MAX = 64 };
struct NimbraComputePassDesc {
    NimbraCommandBuffer* command_buffer;
    const NimbraStorageTextureBinding* storage_textures;
    uint32_t storage_texture_count;
    const NimbraStorageBufferBinding* storage_buffers;
    uint32_t storage_buffer_count;
    const char* label;
};

struct NimbraTextureCopy {
    NimbraTexture* source;
    uint32_t source_mip;
    uint32_t source_layer;
    int32_t source_x, source_y;
    NimbraTexture* destination;
    uint32_t destination_mip;
    uint32_t destination_layer;
    int32_t destination_x, destination_y;
    uint32_t width, height;
    int32_t cycle;
};

NimbraCommandBuffer* Nimbra_AcquireCommandBuffer(void);
// Both consume the command buffer, whatever the result.
int Nimbra_SubmitCommandBuffer(NimbraCommandBuffer* cmd);
NimbraGpuFence* Nimbra_SubmitCommandBufferAndAcquireFence(NimbraCommandBuffer* cmd);
// Ends an open pass, drops the recorded work and frees the command buffer.
void Nimbra_CancelCommandBuffer(NimbraCommandBuffer* cmd);
int Nimbra_WaitForGpuFence(NimbraGpuFence* fence);
void Nimbra_ReleaseGpuFence(NimbraGpuFence* fence);
int Nimbra_WaitForGpuIdle(void);
// Marks the command buffer failed with the sentence (null or empty: "GPU
// command-buffer preparation failed"); the first sentence is kept.
void Nimbra_CommandBufferSetFailure(NimbraCommandBuffer* cmd, const char* sentence);
// The failure protocol: records the formatted sentence as render error and, with a
// command buffer not yet failed, keeps it there and counts one failure.
void Nimbra_CommandBufferFail(NimbraCommandBuffer* cmd, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Nimbra_CommandBufferFailed(const NimbraCommandBuffer* cmd);
const char* Nimbra_CommandBufferFailureText(const NimbraCommandBuffer* cmd);
int Nimbra_CommandBufferGetUploadUsage(const NimbraCommandBuffer* cmd, NimbraCommandBufferUploadUsage* out);

// --- Render passes ---------------------------------------------------------------

NimbraRenderPass* Nimbra_BeginRenderPass(const NimbraRenderPassDesc* desc);
// Ends and frees the pass; harmless after its command buffer was submitted or cancelled.
void Nimbra_EndRenderPass(NimbraRenderPass* pass);
int32_t Nimbra_RenderPassGetSampleCount(const NimbraRenderPass* pass);
uint32_t Nimbra_RenderPassGetDepthFormat(const NimbraRenderPass* pass);
float Nimbra_RenderPassOutputRgbScale(const NimbraRenderPass* pass);
void Nimbra_RenderPassSetOutputRgbScale(NimbraRenderPass* pass, float scale);
void Nimbra_SetViewport(NimbraRenderPass* pass, const NimbraRect* rect);
void Nimbra_SetScissor(NimbraRenderPass* pass, const NimbraRect* rect);
void Nimbra_BindGraphicsPipeline(NimbraRenderPass* pass, NimbraGraphicsPipeline* pipeline);
void Nimbra_BindVertexBuffer(NimbraRenderPass* pass, uint32_t slot, NimbraBuffer* buffer, uint32_t offset);
void Nimbra_BindIndexBuffer(NimbraRenderPass* pass, NimbraBuffer* buffer, int32_t index_type, uint32_t offset);
void Nimbra_BindTextureSampler(NimbraRenderPass* pass, int32_t fragment_stage, uint32_t slot, NimbraTexture* texture,
                               NimbraSampler* sampler);
void Nimbra_BindStorageBuffer(NimbraRenderPass* pass, int32_t fragment_stage, uint32_t slot, NimbraBuffer* buffer);
// stage 0 vertex, 1 fragment. More than NIMBRA_UNIFORM_PUSH_MAX bytes are logged and
// not pushed; the data stays bound for later draws of the command buffer.
void Nimbra_BindUniformData(NimbraRenderPass* pass, int32_t stage, uint32_t slot, const void* data, uint32_t size);
void Nimbra_Draw(NimbraRenderPass* pass, uint32_t vertex_count, uint32_t first_vertex);
void Nimbra_DrawIndexed(NimbraRenderPass* pass, uint32_t index_count, uint32_t first_index, int32_t vertex_offset);
void Nimbra_DrawInstanced(NimbraRenderPass* pass, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex);
void Nimbra_DrawIndexedInstanced(NimbraRenderPass* pass, uint32_t index_count, uint32_t instance_count,
                                 uint32_t first_index, int32_t vertex_offset);

// --- Compute passes and copies ---------------------------------------------------

NimbraComputePass* Nimbra_BeginComputePass(const NimbraComputePassDesc* desc);
void Nimbra_EndComputePass(NimbraComputePass* pass);
void Nimbra_BindComputePipeline(NimbraComputePass* pass, NimbraComputePipeline* pipeline);
void Nimbra_BindComputeTextureSampler(NimbraComputePass* pass, uint32_t slot, NimbraTexture* texture,
                                      NimbraSampler* sampler);
void Nimbra_BindComputeStorageTexture(NimbraComputePass* pass, uint32_t slot, NimbraTexture* texture);
void Nimbra_BindComputeStorageBuffer(NimbraComputePass* pass, uint32_t slot, NimbraBuffer* buffer);
void Nimbra_BindComputeUniformData(NimbraComputePass* pass, uint32_t slot, const void* data, uint32_t size);
void Nimbra_DispatchCompute(NimbraComputePass* pass, uint32_t groups_x, uint32_t groups_y, uint32_t groups_z);

int Nimbra_CopyTextureCmd(NimbraCommandBuffer* cmd, const NimbraTextureCopy* copy);

// --- Swapchain (for the presentation module) ----------------------------------------

// Waits until the previous frame's presentation work is done (one frame in flight).
// 0 with the reason in SDL's error text.
int Nimbra_WaitForSwapchainSlot(void);
// Acquires the window's next swapchain image for the command buffer, which presents
// it when submitted. *target is a backend-owned render target (colour target only,
// not sampleable, format Nimbra_SwapchainFormat()) valid until the command buffer is
// submitted or cancelled; it is null (with 1 returned) when the window has no area.
// 0 with the reason in SDL's error text.
int Nimbra_AcquireSwapchainTarget(NimbraCommandBuffer* cmd, NimbraRenderTarget** target, uint32_t* width,
                                  uint32_t* height);
// Marks a command buffer as not owned by its recorder (the one handed to a direct
// swapchain layer): it then refuses uploads.
void Nimbra_CommandBufferSetOwned(NimbraCommandBuffer* cmd, int owned);
// The backend command buffer under the wrapper (null once consumed), for the
// presentation module's own copies into its pixel slots.
NimbraVkCommandBuffer* Nimbra_CommandBufferBackend(NimbraCommandBuffer* cmd);

// --- Uploads and read-back ---------------------------------------------------------

struct NimbraBufferUpload {
    NimbraBuffer* buffer;
    uint32_t offset;
    const void* data;
    uint32_t size;
};

struct NimbraTextureUpload {
    NimbraTexture* texture;
    int32_t mip_level;
    int32_t x, y, width, height;
    const void* pixels;    // converted upload (texture formats 1..4)
    int32_t pitch;         // source bytes per row
    uint32_t pixel_format; // 1 8-bit indexed, 2 XRGB1555, 3 RGB565, 4 BGRX8888, 5 BGRA8888, 6 RGBA bytes, 7 ARGB8888
    int32_t color_space;   // 1 linear, otherwise sRGB
    const uint8_t* palette; // 256 x RGBA, pixel format 1
    int32_t cycle;
    const void* raw_data; // bytes in the texture's own format; replaces pixels
    uint32_t raw_size;
    int32_t layer;
};

int Nimbra_UploadBufferBatchCmd(NimbraCommandBuffer* cmd, const NimbraBufferUpload* uploads, uint32_t count);
int Nimbra_UploadTextureBatchCmd(NimbraCommandBuffer* cmd, const NimbraTextureUpload* uploads, uint32_t count);
int Nimbra_UploadBufferDataCmd(NimbraCommandBuffer* cmd, NimbraBuffer* buffer, uint32_t offset, const void* data,
                               uint32_t size);
int Nimbra_UploadTextureDataCmd(NimbraCommandBuffer* cmd, const NimbraTextureUpload* upload);
int Nimbra_UploadBufferData(NimbraBuffer* buffer, uint32_t offset, const void* data, uint32_t size);
int Nimbra_UploadTextureData(const NimbraTextureUpload* upload);
int Nimbra_UploadDepthTargetD16RegionCmd(NimbraCommandBuffer* cmd, NimbraDepthTarget* target, int32_t x, int32_t y,
                                         int32_t width, int32_t height, const void* data, uint32_t size);

int Nimbra_ReadRenderTargetRawPixels(NimbraRenderTarget* target, void* destination, uint32_t capacity,
                                     uint32_t destination_pitch);
// destination_format: 2 XRGB1555, 3 RGB565.
int Nimbra_ReadRenderTargetPixels(NimbraRenderTarget* target, uint16_t* destination, uint32_t destination_pitch,
                                  uint32_t destination_format);

// --- Upload staging, as a pure plan (exposed for tests) -----------------------------

enum : uint32_t {
    NIMBRA_UPLOAD_CHUNK_MIN = 65536,
    NIMBRA_UPLOAD_CHUNK_MAX = 16u * 1024u * 1024u,
};
// Where a slice of `request` bytes goes given the last chunk's capacity and use (a
// capacity of 0 means there is no chunk yet) and the next chunk size. Sets
// *new_chunk with the new chunk's size (0: the slice fits the last chunk),
// *offset with the slice's offset inside its chunk and *next_chunk_size with the
// updated next chunk size. False when the chunk size would overflow.
bool Nimbra_PlanUploadSlice(uint32_t last_capacity, uint32_t last_used, uint32_t next_chunk_size, uint32_t request,
                            uint32_t* new_chunk, uint32_t* offset, uint32_t* next_chunk_size_out);

// Frees the records of render passes whose command buffer was submitted or
// cancelled while they were open and that were never ended (backend shut-down).
void Nimbra_GpuReleaseDetachedPasses(void);

// The Vulkan side of the render backend, shaped like a small GPU abstraction: one
// device, objects created from plain parameters, command buffers with copy, render
// and compute work, fences, and the window's swapchain. The `Nimbra_*` render calls
// validate their arguments and then call these; nothing here re-validates caller
// input or talks to callers beyond a false or null result with the reason in SDL's
// error text. Main thread only.
//
// Resources may be released while submitted work still uses them: the Vulkan
// objects are destroyed once every command buffer acquired before the release has
// completed or been cancelled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/nimbra_gpu.h"

struct SDL_Window;

// --- Device ------------------------------------------------------------------------

// Creates instance, device and queue; with a window also its surface (no swapchain
// yet). Null window: off-screen device.
bool NimbraVk_CreateDevice(SDL_Window* window);
// Waits for the device, releases everything and destroys it. Harmless without device.
void NimbraVk_DestroyDevice(void);
bool NimbraVk_DeviceReady(void);
bool NimbraVk_HasSurface(void);
const char* NimbraVk_DriverName(void);
const char* NimbraVk_DeviceName(void);
const char* NimbraVk_DriverVersion(void);
// Compiled-shader formats the device accepts: only SPIR-V.
bool NimbraVk_AcceptsSpirv(void);

bool NimbraVk_SupportsComposition(int32_t composition);
// (Re)creates the swapchain in the composition with the FIFO present mode.
bool NimbraVk_SetSwapchainParameters(int32_t composition);
// The swapchain's format as a NimbraTextureFormat; 0 without swapchain.
uint32_t NimbraVk_SwapchainFormat(void);

// `usage` in NimbraTexture usage bits (the upload bit is ignored).
bool NimbraVk_TextureFormatSupported(uint32_t format, uint32_t usage);
bool NimbraVk_TextureFormatSupportsSampleCount(uint32_t format, uint32_t count);
bool NimbraVk_WaitForIdle(void);

// Validation: when enabled before the device is created, the Khronos validation
// layer is loaded and its warnings and errors are logged at error level and
// counted. Tests turn it on and fail on any message, and on any instance made
// without the layer.
void NimbraVk_SetValidation(bool enabled);
bool NimbraVk_ValidationActive(void);
uint32_t NimbraVk_ValidationMessageCount(void);
// Clears the count, the text and the count of instances made without the layer.
void NimbraVk_ResetValidationMessageCount(void);
// The first messages counted since the last reset, one per line (empty when none).
const char* NimbraVk_ValidationMessageText(void);
// Instances created since the last reset without the validation layer.
uint32_t NimbraVk_UnvalidatedInstanceCount(void);
// One message of the debug messenger (Vulkan severity and type bits; null text is
// "(no text)"): below warning severity nothing; a validation or performance finding is
// logged at error level and counted; the driver's general messages are logged once per
// kind (their text without its digits, at most 32 kinds since the last reset), at
// warning level when the driver calls one an error and information level otherwise,
// and later ones of a kind only counted (the device's shutdown logs the count; it and
// the reset above forget the kinds).
void NimbraVk_HandleDebugMessage(uint32_t severity, uint32_t types, const char* text);
// General messages counted and not logged since the last reset.
uint32_t NimbraVk_RepeatedDriverMessageCount(void);
// Forgets the kinds logged and the count (the next message of any kind is logged).
void NimbraVk_ForgetDriverMessages(void);

// Fault injection for tests: the next `count` calls at the point fail with the SDL
// error "injected failure" (count 0 disarms).
enum NimbraVkFault : int32_t {
    NIMBRA_VK_FAULT_CREATE_DEVICE,
    NIMBRA_VK_FAULT_SWAPCHAIN,        // any swapchain creation
    NIMBRA_VK_FAULT_SWAPCHAIN_SRGB,   // a swapchain creation in SDR-linear
    NIMBRA_VK_FAULT_HIDE_SRGB_SURFACE, // the surface reports no sRGB formats
    NIMBRA_VK_FAULT_ACQUIRE_COMMAND_BUFFER,
    NIMBRA_VK_FAULT_SUBMIT,
    NIMBRA_VK_FAULT_FENCE_WAIT,
    NIMBRA_VK_FAULT_TRANSFER_BUFFER,
    NIMBRA_VK_FAULT_MAP,
    NIMBRA_VK_FAULT_COPY_PASS,
    NIMBRA_VK_FAULT_RENDER_PASS,
    NIMBRA_VK_FAULT_COMPUTE_PASS,
    NIMBRA_VK_FAULT_CREATE_OBJECT, // buffers, textures, samplers, shaders, pipelines
    NIMBRA_VK_FAULT_COUNT
};
void NimbraVk_InjectFault(int32_t fault, uint32_t count);
// The same after `skip` calls at the point have passed: the call after them is the
// first to fail (a test reaches the N-th creation with skip N - 1).
void NimbraVk_InjectFaultAfter(int32_t fault, uint32_t skip, uint32_t count);
// The failures still armed at the point (0 once all were used or disarmed).
uint32_t NimbraVk_FaultsPending(int32_t fault);
// True (and one armed failure used up, with the SDL error set) when the point fails.
bool NimbraVk_FaultHit(int32_t fault);

// --- Objects -------------------------------------------------------------------------

NimbraVkBuffer* NimbraVk_CreateBuffer(uint32_t size, uint32_t usage);
void NimbraVk_ReleaseBuffer(NimbraVkBuffer* buffer);

// `layers` 6 makes a cube; `usage` in NimbraTexture usage bits.
NimbraVkTexture* NimbraVk_CreateTexture(uint32_t width, uint32_t height, uint32_t layers, uint32_t mips,
                                        uint32_t format, uint32_t usage, uint32_t samples);
void NimbraVk_ReleaseTexture(NimbraVkTexture* texture);

NimbraVkSampler* NimbraVk_CreateSampler(const NimbraSamplerDesc* desc);
void NimbraVk_ReleaseSampler(NimbraVkSampler* sampler);

NimbraVkShader* NimbraVk_CreateShader(const void* code, size_t size, uint32_t stage, uint32_t samplers,
                                      uint32_t uniform_buffers, uint32_t storage_buffers);
void NimbraVk_ReleaseShader(NimbraVkShader* shader);

NimbraVkComputePipeline* NimbraVk_CreateComputePipeline(const void* code, size_t size, const char* entry,
                                                        const NimbraComputePipelineDesc* desc);
void NimbraVk_ReleaseComputePipeline(NimbraVkComputePipeline* pipeline);

// The description is already validated: formats map, counts have arrays.
NimbraVkGraphicsPipeline* NimbraVk_CreateGraphicsPipeline(const NimbraGraphicsPipelineDesc* desc);
void NimbraVk_ReleaseGraphicsPipeline(NimbraVkGraphicsPipeline* pipeline);

// Host-visible staging memory for uploads (upload true) or downloads.
NimbraVkTransferBuffer* NimbraVk_CreateTransferBuffer(uint32_t size, bool upload);
void NimbraVk_ReleaseTransferBuffer(NimbraVkTransferBuffer* buffer);
// With cycle, memory still read by unfinished work is replaced by fresh memory.
void* NimbraVk_MapTransferBuffer(NimbraVkTransferBuffer* buffer, bool cycle);
void NimbraVk_UnmapTransferBuffer(NimbraVkTransferBuffer* buffer);

// --- Command buffers -------------------------------------------------------------------

NimbraVkCommandBuffer* NimbraVk_AcquireCommandBuffer(void);
// Submits and frees the command buffer (also on failure); with `fence`, a fence is
// returned for the submission (null on failure).
bool NimbraVk_Submit(NimbraVkCommandBuffer* cmd, NimbraVkFence** fence);
// Drops the recorded work and frees the command buffer; an open pass is ended.
void NimbraVk_Cancel(NimbraVkCommandBuffer* cmd);
bool NimbraVk_WaitForFence(NimbraVkFence* fence);
void NimbraVk_ReleaseFence(NimbraVkFence* fence);

// Copy pass: transfers between staging memory, buffers and textures.
bool NimbraVk_BeginCopyPass(NimbraVkCommandBuffer* cmd);
void NimbraVk_CopyToBuffer(NimbraVkCommandBuffer* cmd, NimbraVkTransferBuffer* source, uint32_t source_offset,
                           NimbraVkBuffer* buffer, uint32_t offset, uint32_t size);
// Row length and rows in texels; 0 means tightly packed for the region.
void NimbraVk_CopyToTexture(NimbraVkCommandBuffer* cmd, NimbraVkTransferBuffer* source, uint32_t source_offset,
                            uint32_t row_length, uint32_t rows, NimbraVkTexture* texture, uint32_t mip,
                            uint32_t layer, int32_t x, int32_t y, uint32_t width, uint32_t height);
void NimbraVk_CopyFromTexture(NimbraVkCommandBuffer* cmd, NimbraVkTexture* texture, uint32_t mip, uint32_t layer,
                              int32_t x, int32_t y, uint32_t width, uint32_t height,
                              NimbraVkTransferBuffer* destination, uint32_t offset);
void NimbraVk_CopyTexture(NimbraVkCommandBuffer* cmd, const NimbraTextureCopy* copy);
void NimbraVk_EndCopyPass(NimbraVkCommandBuffer* cmd);

// Render pass.
enum : int32_t { NIMBRA_VK_LOAD = 0, NIMBRA_VK_CLEAR = 1, NIMBRA_VK_DONT_CARE = 2 };
enum : int32_t { NIMBRA_VK_STORE = 0, NIMBRA_VK_DISCARD = 1, NIMBRA_VK_RESOLVE = 2 };
struct NimbraVkColorAttachment {
    NimbraVkTexture* texture;
    NimbraVkTexture* resolve; // with store NIMBRA_VK_RESOLVE
    int32_t load;
    int32_t store;
    float clear[4];
};
struct NimbraVkDepthAttachment {
    NimbraVkTexture* texture;
    int32_t load;
    int32_t store;
    float clear;
};
bool NimbraVk_BeginRenderPass(NimbraVkCommandBuffer* cmd, const NimbraVkColorAttachment* colors, uint32_t count,
                              const NimbraVkDepthAttachment* depth);
void NimbraVk_EndRenderPass(NimbraVkCommandBuffer* cmd);
void NimbraVk_SetViewport(NimbraVkCommandBuffer* cmd, float x, float y, float w, float h, float min_depth,
                          float max_depth);
void NimbraVk_SetScissor(NimbraVkCommandBuffer* cmd, int32_t x, int32_t y, int32_t w, int32_t h);
void NimbraVk_BindGraphicsPipeline(NimbraVkCommandBuffer* cmd, NimbraVkGraphicsPipeline* pipeline);
void NimbraVk_BindVertexBuffer(NimbraVkCommandBuffer* cmd, uint32_t slot, NimbraVkBuffer* buffer, uint32_t offset);
void NimbraVk_BindIndexBuffer(NimbraVkCommandBuffer* cmd, NimbraVkBuffer* buffer, uint32_t offset, bool wide);

// Resource stages: 0 vertex, 1 fragment, 2 compute.
enum : int32_t { NIMBRA_VK_STAGE_VERTEX = 0, NIMBRA_VK_STAGE_FRAGMENT = 1, NIMBRA_VK_STAGE_COMPUTE = 2 };
void NimbraVk_BindSampledTexture(NimbraVkCommandBuffer* cmd, int32_t stage, uint32_t slot, NimbraVkTexture* texture,
                                 NimbraVkSampler* sampler);
// Read-only storage buffer of the stage.
void NimbraVk_BindStorageBuffer(NimbraVkCommandBuffer* cmd, int32_t stage, uint32_t slot, NimbraVkBuffer* buffer);
// Read-only storage texture of the compute stage.
void NimbraVk_BindStorageTexture(NimbraVkCommandBuffer* cmd, uint32_t slot, NimbraVkTexture* texture);
// Copies the data (at most NIMBRA_UNIFORM_PUSH_MAX bytes) for the following work.
bool NimbraVk_PushUniform(NimbraVkCommandBuffer* cmd, int32_t stage, uint32_t slot, const void* data, uint32_t size);
void NimbraVk_Draw(NimbraVkCommandBuffer* cmd, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex);
void NimbraVk_DrawIndexed(NimbraVkCommandBuffer* cmd, uint32_t index_count, uint32_t instance_count,
                          uint32_t first_index, int32_t vertex_offset);

// Compute pass with its read-write storage textures and buffers.
struct NimbraVkStorageTexture {
    NimbraVkTexture* texture;
    uint32_t mip;
    uint32_t layer;
};
bool NimbraVk_BeginComputePass(NimbraVkCommandBuffer* cmd, const NimbraVkStorageTexture* textures,
                               uint32_t texture_count, NimbraVkBuffer* const* buffers, uint32_t buffer_count);
void NimbraVk_BindComputePipeline(NimbraVkCommandBuffer* cmd, NimbraVkComputePipeline* pipeline);
void NimbraVk_Dispatch(NimbraVkCommandBuffer* cmd, uint32_t x, uint32_t y, uint32_t z);
void NimbraVk_EndComputePass(NimbraVkCommandBuffer* cmd);

// --- Swapchain ---------------------------------------------------------------------------

// Waits until the previous presentation's work is done, so one frame is in flight.
bool NimbraVk_WaitForSwapchain(void);
// Acquires the next swapchain image for the command buffer, which presents it when
// submitted. *texture is null (and the result true) when the window has no area.
bool NimbraVk_AcquireSwapchainTexture(NimbraVkCommandBuffer* cmd, NimbraVkTexture** texture, uint32_t* width,
                                      uint32_t* height);

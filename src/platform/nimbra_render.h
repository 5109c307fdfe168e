// The render backend: the one GPU device of the program, the main window's
// swapchain (SDR, SDR-linear or HDR extended-linear), the texture-format table
// shared by every GPU module, compiled-shader loading, the two shared samplers, the
// last render error and the fatal renderer error. Main thread only.
//
// Every GPU user goes through the `Nimbra_*` calls of this header and of
// platform/nimbra_gpu.h; only the backend files (platform/nimbra_vk_*.cpp) talk to
// the graphics API.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct NimbraCommandBuffer;
struct NimbraTexture;
struct NimbraBuffer;
struct NimbraSampler;

// Texture formats of every GPU module. Values outside 1..30 are invalid everywhere.
enum NimbraTextureFormat : uint32_t {
    NIMBRA_TEXTURE_FORMAT_INVALID = 0,
    NIMBRA_TEXTURE_FORMAT_RGBA8 = 1,
    NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB = 2,
    NIMBRA_TEXTURE_FORMAT_BGRA8 = 3,
    NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB = 4,
    NIMBRA_TEXTURE_FORMAT_D16 = 5,
    NIMBRA_TEXTURE_FORMAT_D24 = 6,
    NIMBRA_TEXTURE_FORMAT_D32F = 7,
    NIMBRA_TEXTURE_FORMAT_R8 = 8,
    NIMBRA_TEXTURE_FORMAT_RG8 = 9,
    NIMBRA_TEXTURE_FORMAT_R16_SNORM = 10,
    NIMBRA_TEXTURE_FORMAT_R16F = 11,
    NIMBRA_TEXTURE_FORMAT_R32F = 12,
    NIMBRA_TEXTURE_FORMAT_R32_UINT = 13,
    NIMBRA_TEXTURE_FORMAT_RG16F = 14,
    NIMBRA_TEXTURE_FORMAT_RG16_SNORM = 15,
    NIMBRA_TEXTURE_FORMAT_RG32F = 16,
    NIMBRA_TEXTURE_FORMAT_R11G11B10F = 17,
    NIMBRA_TEXTURE_FORMAT_RGBA16F = 18,
    NIMBRA_TEXTURE_FORMAT_RGBA32F = 19,
    NIMBRA_TEXTURE_FORMAT_RGB10A2 = 20,
    NIMBRA_TEXTURE_FORMAT_BC1 = 21,
    NIMBRA_TEXTURE_FORMAT_BC1_SRGB = 22,
    NIMBRA_TEXTURE_FORMAT_BC3 = 23,
    NIMBRA_TEXTURE_FORMAT_BC3_SRGB = 24,
    NIMBRA_TEXTURE_FORMAT_BC4 = 25,
    NIMBRA_TEXTURE_FORMAT_BC5 = 26,
    NIMBRA_TEXTURE_FORMAT_BC6H_FLOAT = 27,
    NIMBRA_TEXTURE_FORMAT_BC6H_UFLOAT = 28,
    NIMBRA_TEXTURE_FORMAT_BC7 = 29,
    NIMBRA_TEXTURE_FORMAT_BC7_SRGB = 30,
    NIMBRA_TEXTURE_FORMAT_COUNT = 31,
};

bool Nimbra_TextureFormatValid(uint32_t format);           // 1..30
bool Nimbra_TextureFormatIsDepth(uint32_t format);         // 5..7
bool Nimbra_TextureFormatIsBlockCompressed(uint32_t format); // 21..30
bool Nimbra_TextureFormatIsSrgb(uint32_t format);          // 2, 4, 22, 24, 30
// Storage layout: blocks of block_size x block_size texels (1 for uncompressed
// formats) taking bytes_per_block bytes each. False for an invalid format.
bool Nimbra_TextureFormatBlockInfo(uint32_t format, uint32_t* block_size, uint32_t* bytes_per_block);
// Bytes a tightly packed width x height region of the format occupies, rounded out
// to whole blocks. False for an invalid format, a size of 0 or more than 64 bits.
bool Nimbra_TextureRegionBytes(uint32_t format, uint32_t width, uint32_t height, uint64_t* bytes);

enum NimbraSwapchainComposition : int32_t {
    NIMBRA_COMPOSITION_SDR = 0,
    NIMBRA_COMPOSITION_SDR_LINEAR = 1,
    NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR = 2,
};

enum NimbraHdrStatus : int32_t {
    NIMBRA_HDR_ACTIVE = 0,
    NIMBRA_HDR_DISABLED = 1,
    NIMBRA_HDR_DISPLAY_NOT_HDR = 2,
    NIMBRA_HDR_UNSUPPORTED = 3,
};

// Per-frame GPU traffic, reset when a frame begins.
struct NimbraRenderDataStats {
    uint32_t largest_uniform_push;
    uint32_t storage_buffer_binds;
    uint64_t uniform_bytes;
    uint64_t storage_upload_bytes;
    uint64_t staged_bytes;
    uint64_t chunk_bytes;
    uint32_t chunks_created;
    uint32_t buffer_uploads;
    uint32_t texture_uploads;
    uint32_t upload_copy_passes;
    uint32_t chunked_command_buffers_released;
    uint32_t one_shot_command_buffers_released;
    uint32_t largest_upload;
    uint32_t command_buffer_failures;
};

struct NimbraGpuDeviceInfo {
    const char* device_name;
    const char* driver_version;
    const char* reserved; // always null
};

// --- Start-up and shut-down (the platform's start-up and shut-down call these) ---

// The folder compiled shaders are loaded from (set by the platform start-up from the
// application-relative folder "shaders"); at most 1023 characters are kept.
void Nimbra_SetShaderFolder(const char* folder);
const char* Nimbra_ShaderFolder(void);

// Claims the main window (created by the window module before the backend starts).
// 1 when device, swapchain, samplers and the presentation hook are ready; else 0
// with the device left null and the reason logged.
int Nimbra_RenderBackendInit(void);
// The same device without window or swapchain, for off-screen rendering (tests and
// tools that render into targets and read pixels back).
int Nimbra_RenderBackendInitHeadless(void);
// Does nothing without a device. Harmless twice in a row.
void Nimbra_RenderBackendShutdown(void);
int Nimbra_RenderBackendReady(void);

// The presentation module's share of start-up and shut-down: `init` loads the
// composition shaders and builds the swapchain composition pipelines after the
// samplers exist (0 fails the backend start); `shutdown` releases its layer slots,
// pipelines and shaders first thing at shut-down. Without hooks the backend starts
// without them.
struct NimbraPresentationHooks {
    // After the samplers exist: the composition shaders and pipelines; 0 fails the backend start.
    int (*init)(void);
    // First thing at shut-down: releases the layer slots, pipelines and shaders.
    void (*shutdown)(void);
};
void Nimbra_SetPresentationHooks(const NimbraPresentationHooks* hooks);
// The installed hooks, or null when none are.
const NimbraPresentationHooks* Nimbra_PresentationHooksInstalled(void);

// --- Output configuration ---

int Nimbra_SetOutputHdr(int enabled);
int Nimbra_OutputSupportsHdr(void);
void Nimbra_OnOutputHdrStateChanged(void);
void Nimbra_ApplyPendingOutputHdr(void);
int Nimbra_OutputHdrEnabled(void);
int32_t Nimbra_OutputHdrStatus(void);
const char* Nimbra_OutputHdrStatusName(int32_t status);
float Nimbra_OutputHdrHeadroom(void);
float Nimbra_OutputSdrWhiteLevel(void);
void Nimbra_SetOutputPaperWhiteNits(float nits);
float Nimbra_OutputPaperWhiteNits(void);
void Nimbra_SetOutputSdrContentGamma(float gamma);
float Nimbra_OutputSdrContentGamma(void);
// The swapchain format as a NimbraTextureFormat (0 when none or unmapped).
uint32_t Nimbra_SwapchainFormat(void);
// A format reported by Nimbra_SwapchainFormat in place of the swapchain's, so a test
// without a display (or without an HDR one) can have the format change; 0 reports the
// swapchain's again. Nothing is rebuilt by the platform itself.
void Nimbra_SetSwapchainFormatOverride(uint32_t format);
int32_t Nimbra_SwapchainComposition(void);

// The display's HDR headroom and SDR white level. SDL2 windows carry neither, so
// the default source reports 1 and 1; tests and a future display probe install
// their own (null restores the default).
typedef void (*NimbraDisplayHdrSource)(float* headroom, float* sdr_white_level);
void Nimbra_SetDisplayHdrSource(NimbraDisplayHdrSource source);
NimbraDisplayHdrSource Nimbra_DisplayHdrSourceInstalled(void);  // null: the default

// The SDR white scale and reported headroom for a composition, paper white (0: the
// display's SDR white level is used), display SDR white level and headroom.
float Nimbra_ComputeSdrWhiteScale(int32_t composition, float paper_white, float sdr_white_level);
float Nimbra_ComputeReportedHeadroom(int32_t composition, float paper_white, float sdr_white_level, float headroom);

// --- Capabilities and information ---

int Nimbra_TextureFormatSupported(uint32_t format, uint32_t usage);
int Nimbra_TextureFormatSupportsSampleCount(uint32_t format, uint32_t count);
const char* Nimbra_RenderDriverName(void);
void Nimbra_RenderGpuDeviceInfo(NimbraGpuDeviceInfo* out);
void Nimbra_GetRenderDataStats(NimbraRenderDataStats* out);
// The live statistics the GPU modules count into, and their per-frame reset.
NimbraRenderDataStats* Nimbra_RenderStatsMutable(void);
void Nimbra_ResetRenderDataStats(void);
// The shared samplers: clamp to edge, nearest mip; linear or nearest filtering.
NimbraSampler* Nimbra_LinearSampler(void);
NimbraSampler* Nimbra_NearestSampler(void);

// Accepted and ignored.
void Nimbra_GpuDebugPush(NimbraCommandBuffer* cmd, const char* label);
void Nimbra_GpuDebugPop(NimbraCommandBuffer* cmd);
void Nimbra_GpuDebugMarker(NimbraCommandBuffer* cmd, const char* label);
void Nimbra_GpuDebugNameTexture(NimbraTexture* texture, const char* name);
void Nimbra_GpuDebugNameBuffer(NimbraBuffer* buffer, const char* name);

// --- Errors ---

enum { NIMBRA_RENDER_ERROR_MAX = 511 };
// Records the text (at most 511 characters) as the last render error and logs it at
// error level in category "nimbra".
void Nimbra_SetRenderError(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* Nimbra_RenderLastError(void);
void Nimbra_ClearRenderError(void);
// The fatal error "Renderer Error" naming the phase ("GPU work" when null or empty),
// the driver and the last render error.
void Nimbra_RequestFatalRendererError(const char* phase);

// --- Compiled shaders ---

// The compiled-shader format of the device: "spv" files, named "SPIR-V" in messages,
// entry point "main". False (with the reason as render error) when the device
// accepts no supported format.
bool Nimbra_ChooseShaderFormat(const char** extension, const char** format_name);
// Reads "<shader folder>/<name>.<extension>" whole into a buffer the caller frees
// with SDL_free. False with the reason in SDL's error text ("shader path is too long"
// for a null name or a path of 1024 characters or more); *path receives the path
// built (empty when it did not fit).
bool Nimbra_ReadShaderFile(const char* name, const char* extension, char path[1024], void** code, size_t* size);

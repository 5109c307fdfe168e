// Thin GPU helpers of the flight renderer and its content modules over the
// platform's GPU layer: shaders loaded by name, colour and depth targets, small data
// textures, buffers that grow by doubling, uploads recorded on the frame's command
// buffer and the two blend states the flight uses. Creation helpers return null on
// failure and leave the decision to the caller; only the shader loader logs.
// Main thread only; no state.
#pragma once

#include <cstdint>

struct NimbraShader;
struct NimbraRenderTarget;
struct NimbraDepthTarget;
struct NimbraTexture;
struct NimbraBuffer;
struct NimbraCommandBuffer;
struct NimbraColorTargetDesc;

// The first capacity a growing buffer gets.
constexpr uint32_t VEK_FLIGHT_BUFFER_MIN_CAPACITY = 4096;

// Loads the compiled shader `name` (e.g. "flight_stars.vert") for stage 0 vertex or
// 1 fragment with the given resource counts. On failure logs "shader load failed:
// <name>" on "vek.flight" and returns null.
NimbraShader* VekFlightRenderer_CompileShader(const char* name, uint32_t stage, uint32_t samplers,
                                              uint32_t storage_buffers, uint32_t uniform_buffers);
// A colour render target with 1 sample.
NimbraRenderTarget* VekFlightRenderer_CreateColorRt(uint32_t format, int32_t width, int32_t height);
// A D32F depth target with 1 sample.
NimbraDepthTarget* VekFlightRenderer_CreateDepthRt(int32_t width, int32_t height);
// A sampled 2D texture of one mip level that takes uploads (usage 9).
NimbraTexture* VekFlightRenderer_CreateDataTex(uint32_t format, int32_t width, int32_t height);
// Records an upload of width x height x bytes_per_texel bytes into mip 0 at the
// origin. True on success.
bool VekFlightRenderer_UploadToTexture(NimbraCommandBuffer* cmd, NimbraTexture* texture, int32_t width,
                                       int32_t height, uint32_t bytes_per_texel, const void* data);
NimbraBuffer* VekFlightRenderer_CreateBuffer(uint32_t size, uint32_t usage);
// Makes *buffer hold at least `needed` bytes. A capacity that covers the need changes
// nothing (so a need of 0 makes no buffer). Otherwise the old buffer is destroyed (its content is not kept) and a new
// one is made of twice the old capacity (4096 bytes when there was none), doubled
// until it covers the need. On failure *buffer is null, *capacity 0 and the result
// false; a need that no 32-bit capacity covers fails the same way.
bool VekFlightRenderer_GrowBuffer(NimbraBuffer** buffer, uint32_t* capacity, uint32_t needed, uint32_t usage);
// Records an upload of `size` bytes at offset 0. True on success.
bool VekFlightRenderer_UploadToBuffer(NimbraCommandBuffer* cmd, NimbraBuffer* buffer, const void* data,
                                      uint32_t size);
// Blending off with the given write mask (red 1, green 2, blue 4, alpha 8).
void VekFlightRenderer_BlendOpaque(NimbraColorTargetDesc* target, uint8_t write_mask);
// Premultiplied alpha over the destination, colour and alpha alike, all channels.
void VekFlightRenderer_BlendPmaOver(NimbraColorTargetDesc* target);

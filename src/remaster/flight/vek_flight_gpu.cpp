/*
 * Turns plain arguments into the platform's GPU descriptors and hands back what the platform
 * returns, so a failed creation reaches the caller as null. Each descriptor starts zeroed, which
 * leaves any member not set here at zero. For buffer data the order is grow, then upload, because
 * growing may replace the buffer and drop its content. Uploads go through the caller's command
 * buffer, and the blend helpers only edit a colour target description before its use.
 */
#include "remaster/flight/vek_flight_gpu.h"

#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"

namespace {

const char* const kCategory = "vek.flight";

// Blend factors of the platform.
enum : int32_t {
    kFactorOne = 1,
    kFactorOneMinusSrcAlpha = 7,
};

} // namespace

NimbraShader* VekFlightRenderer_CompileShader(const char* name, uint32_t stage, uint32_t samplers,
                                              uint32_t storage_buffers, uint32_t uniform_buffers)
{
    NimbraShaderDesc desc = {};
    desc.name = name;
    desc.stage = stage;
    desc.samplers = samplers;
    desc.storage_buffers = storage_buffers;
    desc.uniform_buffers = uniform_buffers;
    NimbraShader* shader = name ? Nimbra_CreateShader(&desc) : nullptr;
    // A null name skips the platform call and ends here too, logged as empty text because %s must
    // not receive null.
    if (!shader) Nimbra_LogError(kCategory, "shader load failed: %s", name ? name : "");
    return shader;
}

NimbraRenderTarget* VekFlightRenderer_CreateColorRt(uint32_t format, int32_t width, int32_t height)
{
    NimbraRenderTargetDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.sample_count = 1;
    return Nimbra_CreateRenderTarget(&desc);
}

NimbraDepthTarget* VekFlightRenderer_CreateDepthRt(int32_t width, int32_t height)
{
    NimbraRenderTargetDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.format = NIMBRA_TEXTURE_FORMAT_D32F;
    desc.sample_count = 1;
    return Nimbra_CreateDepthTarget(&desc);
}

NimbraTexture* VekFlightRenderer_CreateDataTex(uint32_t format, int32_t width, int32_t height)
{
    NimbraTextureDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.mip_count = 1;
    desc.format = format;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    return Nimbra_CreateTexture(&desc);
}

bool VekFlightRenderer_UploadToTexture(NimbraCommandBuffer* cmd, NimbraTexture* texture, int32_t width,
                                       int32_t height, uint32_t bytes_per_texel, const void* data)
{
    // An empty picture counts as failure, so a caller with nothing to upload has to skip the call.
    if (!cmd || !texture || !data || width <= 0 || height <= 0 || bytes_per_texel == 0) return false;
    const uint64_t size = (uint64_t)width * (uint64_t)height * bytes_per_texel;
    // raw_size has 32 bits: 65536 x 16384 texels of 4 bytes make 4294967296, which the cast would
    // turn into 0.
    if (size > 0xFFFFFFFFull) return false;
    NimbraTextureUpload upload = {};
    upload.texture = texture;
    upload.width = width;
    upload.height = height;
    // Rows must be tightly packed in `data`: 256 texels of 4 bytes give a pitch of 1024.
    upload.pitch = (int32_t)((uint64_t)width * bytes_per_texel);
    upload.raw_data = data;
    upload.raw_size = (uint32_t)size;
    return Nimbra_UploadTextureDataCmd(cmd, &upload) != 0;
}

NimbraBuffer* VekFlightRenderer_CreateBuffer(uint32_t size, uint32_t usage)
{
    NimbraBufferDesc desc = {};
    desc.size = size;
    desc.usage = usage;
    return Nimbra_CreateBuffer(&desc);
}

bool VekFlightRenderer_GrowBuffer(NimbraBuffer** buffer, uint32_t* capacity, uint32_t needed, uint32_t usage)
{
    if (!buffer || !capacity) return false;
    if (*capacity >= needed) return true;
    const uint32_t old = *buffer ? *capacity : 0;
    // Pointer and capacity are cleared right after this, so the failure returns below leave no
    // dangling buffer behind.
    Nimbra_DestroyBuffer(*buffer);
    *buffer = nullptr;
    *capacity = 0;
    // With 4096 held and 10000 needed, this starts at 8192 and the loop stops at 16384. In 32 bits
    // the doubling could wrap to 0 and never end.
    uint64_t grown = old ? (uint64_t)old * 2 : VEK_FLIGHT_BUFFER_MIN_CAPACITY;
    while (grown < needed) grown *= 2;
    // Doubling from 4096 passes 2147483648 straight to 4294967296, so a larger need fails here.
    if (grown > 0xFFFFFFFFull) return false;
    *buffer = VekFlightRenderer_CreateBuffer((uint32_t)grown, usage);
    if (!*buffer) return false;
    *capacity = (uint32_t)grown;
    return true;
}

bool VekFlightRenderer_UploadToBuffer(NimbraCommandBuffer* cmd, NimbraBuffer* buffer, const void* data,
                                      uint32_t size)
{
    if (!cmd || !buffer || !data || size == 0) return false;
    // The size is not compared with the buffer's capacity; the caller must have grown it first.
    return Nimbra_UploadBufferDataCmd(cmd, buffer, 0, data, size) != 0;
}

void VekFlightRenderer_BlendOpaque(NimbraColorTargetDesc* target, uint8_t write_mask)
{
    if (!target) return;
    // Clears settings left from an earlier use, including `enabled`, which stays 0; the target's
    // other members are kept.
    std::memset(&target->blend, 0, sizeof(target->blend));
    target->blend.write_mask_enabled = 1;
    target->blend.write_mask = write_mask;
}

void VekFlightRenderer_BlendPmaOver(NimbraColorTargetDesc* target)
{
    if (!target) return;
    std::memset(&target->blend, 0, sizeof(target->blend));
    target->blend.enabled = 1;
    // The source colour already carries its alpha, hence factor one: red 0.25 at alpha 0.25 over
    // red 0.8 gives 0.25 + 0.8 x 0.75 = 0.85.
    target->blend.src_color = kFactorOne;
    target->blend.dst_color = kFactorOneMinusSrcAlpha;
    target->blend.src_alpha = kFactorOne;
    target->blend.dst_alpha = kFactorOneMinusSrcAlpha;
    target->blend.write_mask_enabled = 1;
    target->blend.write_mask = 15;
}

/*
 * Moves test data to the GPU and back through the platform layer. One function uploads raw bytes
 * into a new texture; the other draws a texture into a target and reads that back. Both wait for
 * the GPU to go idle before results are read or objects destroyed, so they block the caller.
 */
#include "assets/support/gpu_sample.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "scene/draw_list2d.h"

std::vector<uint8_t> VekTest_SampleTexture(NimbraTexture* texture, int32_t width, int32_t height,
                                           uint32_t target_format)
{
    const uint32_t bpp = target_format == NIMBRA_TEXTURE_FORMAT_RGBA16F ? 8u : 4u;
    NimbraRenderTargetDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.format = target_format;
    desc.name = "test.sample_target";
    NimbraRenderTarget* target = Nimbra_CreateRenderTarget(&desc);
    if (!target) return {};
    // From here on failures fall through to the shared cleanup at the end instead of returning, so
    // the target and the list are released on each path.
    NimbraDrawList* list = NimbraDrawList_Create(16);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    std::vector<uint8_t> out;
    if (list && cmd) {
        NimbraDrawList_Begin(list, target, width, height, 0, nullptr);
        // The zeroed fields put the origin of uv and dest at 0, so the sprite maps the whole
        // texture onto the whole target. A tint of 1 leaves the values unscaled.
        NimbraDrawListSprite s = {};
        s.texture = texture;
        s.uv[2] = s.uv[3] = 1.0f;
        s.dest[2] = (float)width;
        s.dest[3] = (float)height;
        for (float& t : s.tint) t = 1.0f;
        s.blend = 0;
        s.filter = 0;
        NimbraDrawList_AddSprite(list, &s);
        NimbraDrawList_Render(list, cmd);
        const bool ok = Nimbra_SubmitCommandBuffer(cmd) != 0;
        // A submitted command buffer must not be cancelled; clearing the pointer keeps the cleanup
        // below away from it.
        cmd = nullptr;
        Nimbra_WaitForGpuIdle();
        if (ok) {
            // Rows are packed without gaps: 4 x 4 at 8 bytes per pixel reads 128 bytes with a row
            // pitch of 32.
            out.resize((size_t)width * (size_t)height * bpp);
            if (!Nimbra_ReadRenderTargetRawPixels(target, out.data(), (uint32_t)out.size(), (uint32_t)width * bpp)) {
                out.clear();
            }
        }
    }
    if (cmd) Nimbra_CancelCommandBuffer(cmd);
    NimbraDrawList_Destroy(list);
    Nimbra_DestroyRenderTarget(target);
    return out;
}

// The caller owns the texture and must supply as many bytes as the format and size call for.
NimbraTexture* VekTest_MakeRawTexture(uint32_t format, int32_t width, int32_t height, const std::vector<uint8_t>& blocks)
{
    NimbraTextureDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.mip_count = 1;
    desc.format = format;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = "test.raw_texture";
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) return nullptr;
    NimbraTextureUpload u = {};
    u.texture = texture;
    u.width = width;
    u.height = height;
    u.raw_data = blocks.data();
    u.raw_size = (uint32_t)blocks.size();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    bool ok = false;
    // A command buffer whose upload failed is cancelled, not submitted; `ok` stays false and the
    // texture is destroyed below.
    if (cmd && !Nimbra_UploadTextureBatchCmd(cmd, &u, 1)) {
        Nimbra_CancelCommandBuffer(cmd);
    } else if (cmd) {
        ok = Nimbra_SubmitCommandBuffer(cmd) != 0;
    }
    Nimbra_WaitForGpuIdle();
    if (!ok) {
        Nimbra_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

/*
 * Moves a storage buffer's words to the CPU by way of an image: a compute dispatch fills a
 * temporary target, the submission is waited for, and the pixels are turned back into integers.
 * Each handle is requested only if the one before it exists, and later failures travel in ok to
 * the shared cleanup.
 */
#include "scene/support/buffer_readback.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "scene/support/draw_target.h"

std::vector<uint32_t> VekTest_ReadBufferWords(NimbraBuffer* buffer, uint32_t count)
{
    std::vector<uint32_t> words;
    if (!buffer || count == 0) return words;
    const int32_t width = 256;
    // Rounds up to whole rows: 300 words give (300 + 255) / 256 = 2 rows, and the 212 spare texels
    // are ignored when the words are rebuilt.
    const int32_t height = (int32_t)((count + width - 1) / width);
    NimbraRenderTargetDesc td = {width, height, NIMBRA_TEXTURE_FORMAT_RGBA8, 1,
                                 NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE, "test.words"};
    NimbraRenderTarget* target = Nimbra_CreateRenderTarget(&td);
    NimbraComputePipelineDesc cd = {};
    cd.name = "test_words_to_image.comp";
    cd.readonly_storage_buffers = 1;
    cd.readwrite_storage_textures = 1;
    cd.threads_x = 8;
    cd.threads_y = 8;
    cd.threads_z = 1;
    NimbraComputePipeline* pipeline = target ? Nimbra_CreateComputePipeline(&cd) : nullptr;
    NimbraCommandBuffer* cmd = pipeline ? Nimbra_AcquireCommandBuffer() : nullptr;
    bool ok = cmd != nullptr;
    if (ok) {
        NimbraStorageTextureBinding out = {Nimbra_RenderTargetGetTexture(target), 0, 0, 1};
        NimbraComputePassDesc pd = {cmd, &out, 1, nullptr, 0, "test read-back"};
        NimbraComputePass* pass = Nimbra_BeginComputePass(&pd);
        ok = pass != nullptr;
        if (ok) {
            Nimbra_BindComputePipeline(pass, pipeline);
            Nimbra_BindComputeStorageBuffer(pass, 0, buffer);
            Nimbra_DispatchCompute(pass, (uint32_t)(width + 7) / 8, (uint32_t)(height + 7) / 8, 1);
            Nimbra_EndComputePass(pass);
        }
        // The submit stands first in the expression so that an acquired command buffer is
        // submitted even when the pass could not begin.
        ok = VekTest_SubmitAndWait(cmd) && ok;
    }
    std::vector<uint8_t> pixels((size_t)width * height * 4);
    if (ok) ok = Nimbra_ReadRenderTargetRawPixels(target, pixels.data(), (uint32_t)pixels.size(), width * 4) != 0;
    if (ok) {
        words.resize(count);
        // Rows are tightly packed, so word i starts at byte 4 * i; bytes 78 56 34 12 give
        // 0x12345678.
        for (uint32_t i = 0; i < count; ++i)
            words[i] = (uint32_t)pixels[4 * i] | (uint32_t)pixels[4 * i + 1] << 8 |
                       (uint32_t)pixels[4 * i + 2] << 16 | (uint32_t)pixels[4 * i + 3] << 24;
    }
    Nimbra_DestroyComputePipeline(pipeline);
    Nimbra_DestroyRenderTarget(target);
    return words;
}

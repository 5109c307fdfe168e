/*
 * Carries a drawing test from an off-screen target to checkable pixels: create, record elsewhere,
 * submit and wait, read, then sample or save. The wait belongs before the read, so that the pixels
 * are those of finished GPU work.
 */
#include "scene/support/draw_target.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"

VekTestTarget VekTestTarget_Create(int32_t width, int32_t height)
{
    VekTestTarget t;
    NimbraRenderTargetDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.name = "test.draw_target";
    t.target = Nimbra_CreateRenderTarget(&desc);
    // The size is stored only for a real target, so a failed one stays 0 x 0.
    if (t.target) {
        t.width = width;
        t.height = height;
    }
    return t;
}

void VekTestTarget_Destroy(VekTestTarget* t)
{
    Nimbra_DestroyRenderTarget(t->target);
    *t = VekTestTarget{};
}

bool VekTest_SubmitAndWait(NimbraCommandBuffer* cmd)
{
    const bool ok = Nimbra_SubmitCommandBuffer(cmd) != 0;
    // Runs after a failed submission too; the result was taken beforehand.
    Nimbra_WaitForGpuIdle();
    return ok;
}

std::vector<uint8_t> VekTestTarget_Read(const VekTestTarget& t)
{
    std::vector<uint8_t> pixels((size_t)t.width * (size_t)t.height * 4u);
    if (!t.target ||
        !Nimbra_ReadRenderTargetRawPixels(t.target, pixels.data(), (uint32_t)pixels.size(), (uint32_t)t.width * 4u)) {
        return {};
    }
    return pixels;
}

VekTestPixel VekTest_PixelAt(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y)
{
    // Rows are packed without padding, and x must lie within 0..width-1. At width 4, pixel (1, 2)
    // starts at byte (2 * 4 + 1) * 4 = 36.
    const size_t i = ((size_t)y * (size_t)width + (size_t)x) * 4u;
    if (i + 3 >= pixels.size()) return VekTestPixel{-1, -1, -1, -1};
    return VekTestPixel{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::string VekTestTarget_WritePng(const VekTestTarget& t, const std::vector<uint8_t>& pixels,
                                   const std::string& name)
{
    if (pixels.empty()) return "";
    return VekGpu_WritePng(name, t.width, t.height, pixels.data(), t.width * 4);
}

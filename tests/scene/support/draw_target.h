// Off-screen RGBA8 targets for 2D drawing tests: creation, submission with a wait,
// read-back of the pixels and PNG output under the build tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NimbraRenderTarget;
struct NimbraCommandBuffer;

struct VekTestTarget {
    NimbraRenderTarget* target = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// An RGBA8 render target (null target on failure).
VekTestTarget VekTestTarget_Create(int32_t width, int32_t height);
void VekTestTarget_Destroy(VekTestTarget* t);
// Submits the command buffer and waits for the GPU; false when the submission
// failed (a failed command buffer is cancelled).
bool VekTest_SubmitAndWait(NimbraCommandBuffer* cmd);
// The target's pixels, width x height x 4 bytes (empty on failure).
std::vector<uint8_t> VekTestTarget_Read(const VekTestTarget& t);
// The RGBA bytes of one pixel of a read-back image.
struct VekTestPixel {
    int r, g, b, a;
};
VekTestPixel VekTest_PixelAt(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y);
// Writes the read-back image as "<build>/test-output/<name>.png".
std::string VekTestTarget_WritePng(const VekTestTarget& t, const std::vector<uint8_t>& pixels,
                                   const std::string& name);

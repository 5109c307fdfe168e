// Samples a texture on the GPU: draws it texel for texel (nearest filtering, no
// blending) into an off-screen target of the same size and reads the target back.
// Needs the render backend (tests/platform/support/gpu_env.h).
#pragma once

#include <cstdint>
#include <vector>

struct NimbraTexture;

// Target format 1 (RGBA8, 4 bytes per pixel) or 18 (RGBA16F, 8 bytes per pixel).
// Empty on failure.
std::vector<uint8_t> VekTest_SampleTexture(NimbraTexture* texture, int32_t width, int32_t height,
                                           uint32_t target_format);
// A sampled texture of `format` (one level) holding `blocks` as uploaded bytes;
// null on failure. The upload is submitted and waited for.
NimbraTexture* VekTest_MakeRawTexture(uint32_t format, int32_t width, int32_t height, const std::vector<uint8_t>& blocks);

// Test images for the block codecs, made in code: an RGBA picture (sinusoid
// gradients, a hard-edged checker, +-8 noise and an alpha ramp), a noisy normal map
// and an HDR gradient up to 8.0; error measures; PNG output of a source, its
// decoded form and their difference under the build tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// width x height RGBA8, rows tightly packed. Deterministic.
std::vector<uint8_t> VekCodecImage_Rgba(int32_t width, int32_t height);
// Normal map (x, y in red and green, z in blue, alpha 255) with +-6 noise.
std::vector<uint8_t> VekCodecImage_NormalMap(int32_t width, int32_t height);
// width x height x 3 floats from 0 up to 8.0.
std::vector<float> VekCodecImage_Hdr(int32_t width, int32_t height);

// PSNR in dB over the given channels (a mask: red 1, green 2, blue 4, alpha 8) of
// two RGBA8 images of `count` pixels; 99 for identical images.
double VekCodec_Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t channel_mask);
// PSNR over RGB after mapping each value x to 255 x / (1 + x), rounded to 8 bits.
double VekCodec_PsnrHdr(const std::vector<float>& a, const std::vector<float>& b);
// The HDR image mapped as above to RGBA8 (alpha 255), for pictures.
std::vector<uint8_t> VekCodec_ToneMap(const std::vector<float>& rgb);

// Writes "<name>-source", "<name>-decoded" and "<name>-difference" (absolute
// difference x 8) as PNG under the build tree's test-output folder.
void VekCodec_WritePictures(const std::string& name, int32_t width, int32_t height, const std::vector<uint8_t>& source,
                            const std::vector<uint8_t>& decoded);

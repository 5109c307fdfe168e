// Photograph-like test pictures made in code from a seed: soft lighting gradients,
// several octaves of smooth noise in brightness and colour, objects with hard and
// soft edges, fine grain, and (on request) an alpha channel with smooth fades, hard
// cut-outs and fully opaque and fully clear areas. Block encoders meet on them what
// they meet on real photographs and painted textures. No other dependencies, so the
// benchmarks build them as well.
#pragma once

#include <cstdint>
#include <vector>

// width x height RGBA8, rows tightly packed. The same seed gives the same picture.
// Without alpha every texel's alpha is 255.
std::vector<uint8_t> VekPhotoImage(int32_t width, int32_t height, uint32_t seed, bool with_alpha);

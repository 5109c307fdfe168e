// Pure helpers on RGBA8 images (R, G, B, A bytes, rows tightly packed, top row
// first). Results are allocated with malloc; the caller frees them with free.
#pragma once

#include <cstddef>
#include <cstdint>

// In place: every colour channel becomes (c * a + 127) / 255.
void Nimbra_ImagePremultiplyRgba8(uint8_t* pixels, size_t pixel_count);

// Every source pixel becomes a factor x factor block. Null on bad arguments,
// size overflow or a failed allocation.
uint8_t* Nimbra_ImageUpscaleNearestRgba8(const uint8_t* source, int32_t width, int32_t height,
                                         int32_t factor, int32_t* out_width, int32_t* out_height);

// The next mip level of a premultiplied image: each channel is the rounded mean
// of its 2x2 block; a side of 1 stays 1, an odd last column or row is dropped.
uint8_t* Nimbra_ImageDownsampleRgba8(const uint8_t* source, int32_t width, int32_t height,
                                     int32_t* out_width, int32_t* out_height);

// The same blocks for straight-alpha images: colours weighted by alpha.
uint8_t* Nimbra_ImageDownsampleStraightAlphaRgba8(const uint8_t* source, int32_t width, int32_t height,
                                                  int32_t* out_width, int32_t* out_height);

// BC4 and BC5 blocks: BC4 holds one channel of 4 x 4 texels in 8 bytes; BC5 is two
// BC4 blocks, red then green, in 16 bytes. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

// ceil(w / 4) x ceil(h / 4) x 16; 0 for a non-positive size.
size_t bc5_codec_image_size(int32_t w, int32_t h);
// One BC4 block from 16 values `stride` bytes apart (rows of 4, top row first). A
// block of one value is encoded exactly.
void bc4_codec_encode_block(uint8_t out8[8], const uint8_t* values, int32_t stride);
// One BC5 block from the red and green channels of 16 RGBA8 texels.
void bc5_codec_encode_block_from_rgba(uint8_t out16[16], const uint8_t rgba_block[64]);
// A whole image from RGBA8 pixels (red and green used), blocks in rows from the top;
// blocks past the right or bottom edge repeat the last column or row. Returns the
// bytes written, or 0 for a missing argument, a non-positive size or a capacity
// below the image size.
size_t bc5_codec_encode_image_from_rgba(uint8_t* out, size_t out_capacity, const uint8_t* pixels, int32_t w,
                                        int32_t h);

// 16 values from one BC4 block; interpolated values are rounded to the nearest.
void bc4_codec_decode_block(const uint8_t block[8], uint8_t out[16]);
// 16 texels as RGBA8 from one BC5 block: red and green decoded, blue 0, alpha 255.
void bc5_codec_decode_block(const uint8_t block[16], uint8_t rgba_out[64]);
// Decodes w x h texels (RGBA8 as above). False for a missing argument, a
// non-positive size or a short input.
bool bc5_codec_decode_image(const uint8_t* blocks, size_t size, int32_t w, int32_t h, uint8_t* rgba_out);

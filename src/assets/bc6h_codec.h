// BC6H blocks: 4 x 4 RGB half-float texels in 16 bytes. The encoder writes the
// unsigned format with the one-region modes (direct 10-bit end points, or an 11-,
// 12- or 16-bit base with a delta), picking per block the one with the smallest
// error in half-float steps; the decoder reads every mode, unsigned or signed.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

// Nothing to prepare; kept so every block codec starts the same way.
void bc6h_codec_init(void);
// ceil(w / 4) x ceil(h / 4) x 16; 0 for a non-positive size.
size_t bc6h_codec_image_size(int32_t w, int32_t h);
// One block from 16 texels of 3 floats (rows of 4, top row first). Negative and
// NaN values are taken as 0, values above 65504 as 65504.
void bc6h_codec_encode_block(uint8_t out16[16], const float rgb_block[48]);
// A whole image of w x h texels of 3 floats, blocks in rows from the top; blocks
// past the right or bottom edge repeat the last column or row. Images of 256
// blocks or more are split into block ranges encoded on worker threads (one per
// hardware thread), all joined before the call returns. Returns the bytes written,
// or 0 for a missing argument, a non-positive size or a capacity below the image
// size.
size_t bc6h_codec_encode_image(uint8_t* out, size_t out_capacity, const float* rgb, int32_t w, int32_t h);

// 16 texels of three half floats (bit patterns) from one block of the unsigned
// (is_signed false) or signed format. Reserved modes decode to zero.
void bc6h_codec_decode_block(const uint8_t block[16], bool is_signed, uint16_t half_rgb_out[48]);
// Decodes w x h texels of three half floats. False for a missing argument, a
// non-positive size or a short input.
bool bc6h_codec_decode_image(const uint8_t* blocks, size_t size, int32_t w, int32_t h, bool is_signed,
                             uint16_t* half_rgb_out);

// Half-float conversions (round to nearest even; infinities and NaN kept).
uint16_t bc6h_float_to_half(float value);
float bc6h_half_to_float(uint16_t half);

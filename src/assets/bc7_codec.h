// BC7 blocks: 4 x 4 RGBA8 texels in 16 bytes. The encoder picks, per block, the
// mode, partition and endpoints with the smallest squared RGBA error among the
// candidates its quality level tries; the decoder reads every mode of the format.
// Thread-safe once bc7_codec_init has run (the encoders call it themselves).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    // Quality levels. Every level fits its candidates quickly, then fits the best
    // few again with more care (every p-bit choice, more least-squares rounds and,
    // at 2, single-step moves of the end points), and keeps the result of the level
    // below as a candidate, so its error is never larger on any block.
    // 0: mode 6, mode 5 at the likeliest rotation, modes 1 and 3 (opaque blocks) or 7
    //    on the two-subset partition and modes 2 and 0 on the three-subset partition
    //    whose subsets lie closest to lines (among 16 ranked by their spread);
    // 1: mode 5 at every rotation (and mode 4 where alpha varies), four two-subset
    //    partitions and one three-subset partition ranked among all 64, two refits;
    // 2: every mode, eight two-subset and three three-subset partitions, three
    //    refits with the most care.
    // Any other value behaves as 0.
    BC7_QUALITY_FAST = 0,
    BC7_QUALITY_BALANCED = 1,
    BC7_QUALITY_SLOW = 2,
};

// Builds the tables of the encoder once per process; safe to race.
void bc7_codec_init(void);
// ceil(w / 4) x ceil(h / 4) x 16; 0 for a non-positive size.
size_t bc7_codec_image_size(int32_t w, int32_t h);
// One block from 16 RGBA8 texels (rows of 4, top row first). A block whose texels
// are all equal is encoded exactly.
void bc7_codec_encode_block(uint8_t out[16], const uint8_t rgba_block[64], int32_t quality);
// A whole image, blocks in rows from the top, each row from the left; blocks past
// the right or bottom edge repeat the last column or row. Returns the bytes written
// (the image size), or 0 for a missing argument, a non-positive size or a capacity
// below the image size.
size_t bc7_codec_encode_image(uint8_t* out, size_t out_capacity, const uint8_t* pixels, int32_t w, int32_t h,
                              int32_t quality);

// 16 RGBA8 texels from one block. The reserved mode (no mode bit in the first byte)
// decodes to transparent black.
void bc7_codec_decode_block(const uint8_t block[16], uint8_t rgba_out[64]);
// Decodes w x h texels (rows tightly packed) from an image of bc7_codec_image_size
// bytes. False for a missing argument, a non-positive size or a short input.
bool bc7_codec_decode_image(const uint8_t* blocks, size_t size, int32_t w, int32_t h, uint8_t* rgba_out);

// The partition shapes of the format (subset of each texel), for the codecs that
// share them: two subsets (count 2) or three (count 3), partition 0..63.
uint8_t bc7_codec_partition_subset(int32_t subset_count, int32_t partition, int32_t texel);
// The anchor texel of a subset (0 for subset 0).
int32_t bc7_codec_anchor_texel(int32_t subset_count, int32_t partition, int32_t subset);

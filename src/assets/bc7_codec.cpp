#include "assets/bc7_codec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Subset of each texel for the 64 two-subset partitions, rows of four texels.
const uint8_t kPartition2[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},
    {0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1}, {0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0}, {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1},
    {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0},
    {0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0}, {0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0},
    {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0},
    {0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1},
    {0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0}, {0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0},
    {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1},
    {0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0},
    {0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1},
    {0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0},
    {0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1},
    {0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1},
};

// Subset of each texel for the 64 three-subset partitions.
const uint8_t kPartition3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

// Anchor texel of subset 1 of the two-subset partitions.
const uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6, 6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
// Anchor texels of subsets 1 and 2 of the three-subset partitions.
const uint8_t kAnchor3a[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3, 3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
    8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
};
const uint8_t kAnchor3b[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8, 15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
    15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8, 15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
};

const uint8_t kWeights2[4] = {0, 21, 43, 64};
const uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* weights_for(int bits) { return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4; }

struct ModeInfo {
    uint8_t subsets;
    uint8_t partition_bits;
    uint8_t rotation_bits;
    uint8_t index_select_bits;
    uint8_t color_bits;
    uint8_t alpha_bits;
    uint8_t endpoint_pbits; // one p-bit per endpoint
    uint8_t shared_pbits;   // one p-bit per subset
    uint8_t index_bits;
    uint8_t index2_bits;
};

const ModeInfo kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

uint8_t subset_of(int subsets, int partition, int texel)
{
    if (subsets == 2) return kPartition2[partition][texel];
    if (subsets == 3) return kPartition3[partition][texel];
    return 0;
}

int anchor_of(int subsets, int partition, int subset)
{
    if (subset == 0) return 0;
    if (subsets == 2) return kAnchor2[partition];
    return subset == 1 ? kAnchor3a[partition] : kAnchor3b[partition];
}

// --- Bits, least significant first ---------------------------------------------

// Collects the 128 bits in two words; `done` stores them little-endian.
struct BitWriter {
    uint8_t* out;
    uint32_t pos;
    uint64_t word[2] = {0, 0};
    void put(uint32_t value, int count)
    {
        if (count == 0) return;
        const uint64_t v = (uint64_t)value & ((1ull << count) - 1);
        const uint32_t at = pos & 63, w = pos >> 6;
        word[w] |= v << at;
        if (at + (uint32_t)count > 64) word[1] |= v >> (64 - at);
        pos += (uint32_t)count;
    }
    void done()
    {
        for (int i = 0; i < 8; ++i) {
            out[i] = (uint8_t)(word[0] >> (8 * i));
            out[8 + i] = (uint8_t)(word[1] >> (8 * i));
        }
    }
};

struct BitReader {
    const uint8_t* in;
    uint32_t pos;
    uint32_t get(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++pos) v |= (uint32_t)((in[pos >> 3] >> (pos & 7)) & 1u) << i;
        return v;
    }
};

// An n-bit endpoint value widened to 8 bits by repeating its top bits.
int expand(int value, int bits)
{
    if (bits >= 8) return value;
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

int interpolate(int a, int b, int weight) { return (a * (64 - weight) + b * weight + 32) >> 6; }

// --- Decoding --------------------------------------------------------------------

void decode(const uint8_t block[16], uint8_t out[64])
{
    int mode = 0;
    while (mode < 8 && !((block[0] >> mode) & 1)) ++mode;
    if (mode == 8) {
        memset(out, 0, 64);
        return;
    }
    const ModeInfo& m = kModes[mode];
    BitReader r{block, (uint32_t)mode + 1};
    const int partition = (int)r.get(m.partition_bits);
    const int rotation = (int)r.get(m.rotation_bits);
    const int index_select = (int)r.get(m.index_select_bits);

    int ep[3][2][4] = {};
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) ep[s][e][c] = (int)r.get(m.color_bits);
    if (m.alpha_bits) {
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) ep[s][e][3] = (int)r.get(m.alpha_bits);
    }
    int pbit[3][2] = {};
    if (m.endpoint_pbits) {
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) pbit[s][e] = (int)r.get(1);
    } else if (m.shared_pbits) {
        for (int s = 0; s < m.subsets; ++s) pbit[s][0] = pbit[s][1] = (int)r.get(1);
    }
    const int has_pbit = (m.endpoint_pbits || m.shared_pbits) ? 1 : 0;
    for (int s = 0; s < m.subsets; ++s) {
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 3; ++c) {
                ep[s][e][c] = expand((ep[s][e][c] << has_pbit) | (has_pbit ? pbit[s][e] : 0), m.color_bits + has_pbit);
            }
            ep[s][e][3] = m.alpha_bits ? expand((ep[s][e][3] << has_pbit) | (has_pbit ? pbit[s][e] : 0),
                                                m.alpha_bits + has_pbit)
                                       : 255;
        }
    }

    int idx[16];
    int idx2[16] = {};
    for (int i = 0; i < 16; ++i) {
        const int subset = subset_of(m.subsets, partition, i);
        const int bits = m.index_bits - (anchor_of(m.subsets, partition, subset) == i ? 1 : 0);
        idx[i] = (int)r.get(bits);
    }
    if (m.index2_bits) {
        for (int i = 0; i < 16; ++i) idx2[i] = (int)r.get(m.index2_bits - (i == 0 ? 1 : 0));
    }

    for (int i = 0; i < 16; ++i) {
        const int s = subset_of(m.subsets, partition, i);
        int color_index = idx[i], alpha_index = idx[i];
        int color_bits = m.index_bits, alpha_bits = m.index_bits;
        if (m.index2_bits) {
            if (index_select) {
                color_index = idx2[i];
                color_bits = m.index2_bits;
            } else {
                alpha_index = idx2[i];
                alpha_bits = m.index2_bits;
            }
        }
        const int cw = weights_for(color_bits)[color_index];
        const int aw = weights_for(alpha_bits)[alpha_index];
        int px[4];
        for (int c = 0; c < 3; ++c) px[c] = interpolate(ep[s][0][c], ep[s][1][c], cw);
        px[3] = interpolate(ep[s][0][3], ep[s][1][3], aw);
        if (rotation) {
            const int t = px[3];
            px[3] = px[rotation - 1];
            px[rotation - 1] = t;
        }
        for (int c = 0; c < 4; ++c) out[i * 4 + c] = (uint8_t)px[c];
    }
}

// --- Encoding --------------------------------------------------------------------

// What the packer writes: codes without their p-bits, and indices in texel order.
struct Encoded {
    int mode;
    int partition;
    int rotation;
    int index_select;
    uint8_t code[3][2][4];
    uint8_t pbit[3][2];
    uint8_t color_index[16]; // the only index set of modes 0-3, 6, 7
    uint8_t alpha_index[16]; // modes 4 and 5
};

// Turns the endpoints of every subset whose anchor index has its top bit set, so
// that the bit can be left out, and writes the block.
void pack(Encoded e, uint8_t out[16])
{
    const ModeInfo& m = kModes[e.mode];
    int color_bits = m.index_bits, alpha_bits = m.index2_bits;
    if (e.mode == 4 && e.index_select) {
        color_bits = m.index2_bits;
        alpha_bits = m.index_bits;
    }
    for (int s = 0; s < m.subsets; ++s) {
        const int anchor = anchor_of(m.subsets, e.partition, s);
        const int top = 1 << (color_bits - 1);
        if (e.color_index[anchor] < top) continue;
        const int channels = (m.alpha_bits && !m.index2_bits) ? 4 : 3;
        for (int c = 0; c < channels; ++c) {
            const uint8_t t = e.code[s][0][c];
            e.code[s][0][c] = e.code[s][1][c];
            e.code[s][1][c] = t;
        }
        const uint8_t tp = e.pbit[s][0];
        e.pbit[s][0] = e.pbit[s][1];
        e.pbit[s][1] = tp;
        const int max_index = (1 << color_bits) - 1;
        for (int i = 0; i < 16; ++i) {
            if (subset_of(m.subsets, e.partition, i) == s) e.color_index[i] = (uint8_t)(max_index - e.color_index[i]);
        }
    }
    if (m.index2_bits && e.alpha_index[0] >= (1 << (alpha_bits - 1))) {
        const uint8_t t = e.code[0][0][3];
        e.code[0][0][3] = e.code[0][1][3];
        e.code[0][1][3] = t;
        const int max_index = (1 << alpha_bits) - 1;
        for (int i = 0; i < 16; ++i) e.alpha_index[i] = (uint8_t)(max_index - e.alpha_index[i]);
    }

    memset(out, 0, 16);
    BitWriter w{out, 0};
    w.put(1u << e.mode, e.mode + 1);
    w.put((uint32_t)e.partition, m.partition_bits);
    w.put((uint32_t)e.rotation, m.rotation_bits);
    w.put((uint32_t)e.index_select, m.index_select_bits);
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < m.subsets; ++s)
            for (int p = 0; p < 2; ++p) w.put(e.code[s][p][c], m.color_bits);
    if (m.alpha_bits) {
        for (int s = 0; s < m.subsets; ++s)
            for (int p = 0; p < 2; ++p) w.put(e.code[s][p][3], m.alpha_bits);
    }
    if (m.endpoint_pbits) {
        for (int s = 0; s < m.subsets; ++s)
            for (int p = 0; p < 2; ++p) w.put(e.pbit[s][p], 1);
    } else if (m.shared_pbits) {
        for (int s = 0; s < m.subsets; ++s) w.put(e.pbit[s][0], 1);
    }
    const uint8_t* primary = e.color_index;
    const uint8_t* secondary = e.alpha_index;
    if (e.mode == 4 && e.index_select) {
        primary = e.alpha_index;
        secondary = e.color_index;
    }
    for (int i = 0; i < 16; ++i) {
        const int subset = subset_of(m.subsets, e.partition, i);
        w.put(primary[i], m.index_bits - (anchor_of(m.subsets, e.partition, subset) == i ? 1 : 0));
    }
    if (m.index2_bits) {
        for (int i = 0; i < 16; ++i) w.put(secondary[i], m.index2_bits - (i == 0 ? 1 : 0));
    }
    w.done();
}

// The texels of each subset of each partition (two and three subsets).
struct SubsetTexels {
    uint8_t count[3];
    uint8_t texel[3][16];
};
SubsetTexels s_subset_texels[2][64];

// Per index width, the index whose weight is nearest to each weight 0..64.
uint8_t s_nearest[3][65];

const uint8_t* nearest_index_for_weight(int bits) { return s_nearest[bits - 2]; }

// Solid blocks: per 8-bit value, two 7-bit codes whose index-1 mix of mode 5 gives
// exactly that value.
uint8_t s_solid_code[256][2];
std::once_flag s_init_once;

void build_tables(void)
{
    for (int subsets = 2; subsets <= 3; ++subsets) {
        for (int p = 0; p < 64; ++p) {
            SubsetTexels& st = s_subset_texels[subsets - 2][p];
            for (int i = 0; i < 16; ++i) {
                const int s = subset_of(subsets, p, i);
                st.texel[s][st.count[s]++] = (uint8_t)i;
            }
        }
    }
    for (int bits = 2; bits <= 4; ++bits) {
        const uint8_t* weights = weights_for(bits);
        for (int w = 0; w <= 64; ++w) {
            int best = 0;
            for (int k = 1; k < (1 << bits); ++k) {
                if (abs(weights[k] - w) < abs(weights[best] - w)) best = k;
            }
            s_nearest[bits - 2][w] = (uint8_t)best;
        }
    }
    for (int v = 0; v < 256; ++v) {
        int best = 1 << 30;
        const int centre = v >> 1;
        for (int a = centre - 3; a <= centre + 3; ++a) {
            if (a < 0 || a > 127) continue;
            for (int b = centre - 3; b <= centre + 3; ++b) {
                if (b < 0 || b > 127) continue;
                const int got = interpolate(expand(a, 7), expand(b, 7), kWeights2[1]);
                const int err = (got - v) * (got - v) * 16 + (a > b ? a - b : b - a);
                if (err < best) {
                    best = err;
                    s_solid_code[v][0] = (uint8_t)a;
                    s_solid_code[v][1] = (uint8_t)b;
                }
            }
        }
    }
}

struct FitSpec {
    int channels;   // 1, 3 or 4 fitted channels
    int channel[4]; // which texel channels
    int bits[4];    // code bits of each fitted channel
    int pbit_mode;  // 0 none, 1 one per endpoint, 2 shared by both endpoints
    int index_bits;
    int rounds; // least-squares refinements
};

struct FitResult {
    uint8_t code[2][4]; // by fitted channel
    uint8_t pbit[2];
    uint8_t index[16]; // by position in the texel list
    uint32_t error;
};

// Nearest code of `bits` bits (plus p-bit `p` when `with_pbit`) to an 8-bit value.
int quantize(float value, int bits, bool with_pbit, int p, int* decoded)
{
    const int total = bits + (with_pbit ? 1 : 0);
    const int top = (1 << bits) - 1;
    const float scaled = value * (float)((1 << total) - 1) / 255.0f;
    // scaled >= 0, so truncating x + 0.5 (+1 against negative) rounds.
    int guess = with_pbit ? (int)((scaled - (float)p) * 0.5f + 1.5f) - 1 : (int)(scaled + 0.5f);
    int best_code = 0, best_value = 0, best_err = 1 << 30;
    for (int c = guess - 1; c <= guess + 1; ++c) {
        const int cc = c < 0 ? 0 : c > top ? top : c;
        const int v = expand(with_pbit ? ((cc << 1) | p) : cc, total);
        const float d = (float)v - value;
        const int err = (int)(d * d * 16.0f);
        if (err < best_err) {
            best_err = err;
            best_code = cc;
            best_value = v;
        }
    }
    *decoded = best_value;
    return best_code;
}

// Endpoints, p-bits and indices for the texels of one subset.
void fit_subset(const int px[16][4], const uint8_t* texels, int n, const FitSpec& spec, FitResult* out)
{
    const int nc = spec.channels;
    float mean[4] = {};
    float lo[4], hi[4];
    for (int c = 0; c < nc; ++c) {
        lo[c] = 255.0f;
        hi[c] = 0.0f;
    }
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < nc; ++c) {
            const float v = (float)px[texels[i]][spec.channel[c]];
            mean[c] += v;
            if (v < lo[c]) lo[c] = v;
            if (v > hi[c]) hi[c] = v;
        }
    }
    for (int c = 0; c < nc; ++c) mean[c] /= (float)n;

    // Principal axis by power iteration on the covariance.
    float cov[4][4] = {};
    for (int i = 0; i < n; ++i) {
        float d[4];
        for (int c = 0; c < nc; ++c) d[c] = (float)px[texels[i]][spec.channel[c]] - mean[c];
        for (int a = 0; a < nc; ++a)
            for (int b = a; b < nc; ++b) cov[a][b] += d[a] * d[b];
    }
    for (int a = 0; a < nc; ++a)
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
    float axis[4];
    for (int c = 0; c < nc; ++c) axis[c] = hi[c] - lo[c] + 1e-3f;
    for (int it = 0; it < 6; ++it) {
        float next[4] = {};
        for (int a = 0; a < nc; ++a)
            for (int b = 0; b < nc; ++b) next[a] += cov[a][b] * axis[b];
        float len = 0.0f;
        for (int c = 0; c < nc; ++c) len += next[c] * next[c];
        if (len < 1e-12f) break;
        len = 1.0f / sqrtf(len);
        for (int c = 0; c < nc; ++c) axis[c] = next[c] * len;
    }
    {
        float len = 0.0f;
        for (int c = 0; c < nc; ++c) len += axis[c] * axis[c];
        len = len > 1e-12f ? 1.0f / sqrtf(len) : 0.0f;
        for (int c = 0; c < nc; ++c) axis[c] *= len;
    }
    float tmin = 0.0f, tmax = 0.0f;
    for (int i = 0; i < n; ++i) {
        float t = 0.0f;
        for (int c = 0; c < nc; ++c) t += ((float)px[texels[i]][spec.channel[c]] - mean[c]) * axis[c];
        if (i == 0 || t < tmin) tmin = t;
        if (i == 0 || t > tmax) tmax = t;
    }
    float e[2][4];
    for (int c = 0; c < nc; ++c) {
        e[0][c] = fminf(255.0f, fmaxf(0.0f, mean[c] + axis[c] * tmin));
        e[1][c] = fminf(255.0f, fmaxf(0.0f, mean[c] + axis[c] * tmax));
    }

    const uint8_t* weights = weights_for(spec.index_bits);
    const int levels = 1 << spec.index_bits;
    out->error = UINT32_MAX;
    for (int round = 0; round <= spec.rounds; ++round) {
        {
            FitResult cand;
            int dec[2][4];
            // Each end point quantised with either p-bit; the better one is kept
            // (shared p-bits: the better for both together).
            int codes[2][2][4], decs[2][2][4];
            float errs[2][2] = {};
            const int pbit_choices = spec.pbit_mode ? 2 : 1;
            for (int p = 0; p < 2; ++p) {
                for (int pb = 0; pb < pbit_choices; ++pb) {
                    for (int c = 0; c < nc; ++c) {
                        codes[p][pb][c] =
                            quantize(e[p][c], spec.bits[c], spec.pbit_mode != 0, pb, &decs[p][pb][c]);
                        const float d = (float)decs[p][pb][c] - e[p][c];
                        errs[p][pb] += d * d;
                    }
                }
            }
            int pbits[2] = {0, 0};
            if (spec.pbit_mode == 1) {
                for (int p = 0; p < 2; ++p) pbits[p] = errs[p][1] < errs[p][0] ? 1 : 0;
            } else if (spec.pbit_mode == 2) {
                pbits[0] = pbits[1] = errs[0][1] + errs[1][1] < errs[0][0] + errs[1][0] ? 1 : 0;
            }
            for (int p = 0; p < 2; ++p) {
                cand.pbit[p] = (uint8_t)pbits[p];
                for (int c = 0; c < nc; ++c) {
                    cand.code[p][c] = (uint8_t)codes[p][pbits[p]][c];
                    dec[p][c] = decs[p][pbits[p]][c];
                }
            }
            int pal[16][4];
            for (int k = 0; k < levels; ++k)
                for (int c = 0; c < nc; ++c) pal[k][c] = interpolate(dec[0][c], dec[1][c], weights[k]);
            // Each texel's place along the end-point line gives the index to start
            // from; its neighbours settle the rounding of the quantised palette.
            int dir[4];
            int len2 = 0;
            for (int c = 0; c < nc; ++c) {
                dir[c] = dec[1][c] - dec[0][c];
                len2 += dir[c] * dir[c];
            }
            const uint8_t* nearest = nearest_index_for_weight(spec.index_bits);
            uint32_t total = 0;
            for (int i = 0; i < n; ++i) {
                const int* p = px[texels[i]];
                int start = 0;
                if (len2 > 0) {
                    int dot = 0;
                    for (int c = 0; c < nc; ++c) dot += (p[spec.channel[c]] - dec[0][c]) * dir[c];
                    int w = (dot * 64 + len2 / 2) / len2;
                    if (dot < 0) w = 0;
                    if (w > 64) w = 64;
                    start = nearest[w];
                }
                int best = 1 << 30, best_k = 0;
                const int lo = start > 0 ? start - 1 : 0, hi = start < levels - 1 ? start + 1 : levels - 1;
                for (int k = lo; k <= hi; ++k) {
                    int err = 0;
                    for (int c = 0; c < nc; ++c) {
                        const int d = p[spec.channel[c]] - pal[k][c];
                        err += d * d;
                    }
                    if (err < best) {
                        best = err;
                        best_k = k;
                    }
                }
                cand.index[i] = (uint8_t)best_k;
                total += (uint32_t)best;
            }
            cand.error = total;
            if (total < out->error) *out = cand;
        }
        if (round == spec.rounds || out->error == 0) break;
        // Least squares: the endpoints that best explain the chosen indices.
        float aa = 0.0f, ab = 0.0f, bb = 0.0f, ax[4] = {}, bx[4] = {};
        for (int i = 0; i < n; ++i) {
            const float t = (float)weights[out->index[i]] / 64.0f;
            const float a = 1.0f - t;
            aa += a * a;
            ab += a * t;
            bb += t * t;
            for (int c = 0; c < nc; ++c) {
                const float v = (float)px[texels[i]][spec.channel[c]];
                ax[c] += a * v;
                bx[c] += t * v;
            }
        }
        const float det = aa * bb - ab * ab;
        if (fabsf(det) < 1e-6f) break;
        const float inv = 1.0f / det;
        for (int c = 0; c < nc; ++c) {
            e[0][c] = fminf(255.0f, fmaxf(0.0f, (ax[c] * bb - bx[c] * ab) * inv));
            e[1][c] = fminf(255.0f, fmaxf(0.0f, (bx[c] * aa - ax[c] * ab) * inv));
        }
    }
}

// Squared RGBA error of a block (over its 16 texels) above which the fastest level
// tries two subsets.
const uint32_t kSplitError = 16u * 4u * 16u;

struct Params {
    int rounds;
    int partitions2; // two-subset partitions tried
    int partitions3; // three-subset partitions tried
    bool modes[8];
};

Params params_for(int quality)
{
    Params p = {};
    p.modes[6] = true;
    if (quality == 1) {
        p.rounds = 1;
        p.partitions2 = 4;
        p.modes[1] = p.modes[5] = p.modes[7] = true;
    } else if (quality == 2) {
        p.rounds = 2;
        p.partitions2 = 8;
        p.partitions3 = 3;
        for (bool& m : p.modes) m = true;
    } else {
        p.rounds = 1;
        p.partitions2 = 1;
        p.modes[1] = p.modes[7] = true;
    }
    return p;
}

// Squared error of a block encoded in a partitioned or one-subset joint mode (0-3,
// 6, 7); fills the encoding.
uint32_t try_joint_mode(const int px[16][4], int mode, int partition, int rounds, Encoded* enc)
{
    const ModeInfo& m = kModes[mode];
    FitSpec spec = {};
    spec.channels = m.alpha_bits ? 4 : 3;
    for (int c = 0; c < 4; ++c) {
        spec.channel[c] = c;
        spec.bits[c] = c < 3 ? m.color_bits : m.alpha_bits;
    }
    spec.pbit_mode = m.endpoint_pbits ? 1 : m.shared_pbits ? 2 : 0;
    spec.index_bits = m.index_bits;
    spec.rounds = rounds;

    memset(enc, 0, sizeof(*enc));
    enc->mode = mode;
    enc->partition = partition;
    uint32_t total = 0;
    for (int s = 0; s < m.subsets; ++s) {
        uint8_t texels[16];
        int n = 0;
        for (int i = 0; i < 16; ++i) {
            if (subset_of(m.subsets, partition, i) == s) texels[n++] = (uint8_t)i;
        }
        FitResult fit;
        fit_subset(px, texels, n, spec, &fit);
        total += fit.error;
        for (int p = 0; p < 2; ++p) {
            for (int c = 0; c < spec.channels; ++c) enc->code[s][p][c] = fit.code[p][c];
            enc->pbit[s][p] = fit.pbit[p];
        }
        for (int i = 0; i < n; ++i) enc->color_index[texels[i]] = fit.index[i];
    }
    if (!m.alpha_bits) {
        for (int i = 0; i < 16; ++i) total += (uint32_t)((255 - px[i][3]) * (255 - px[i][3]));
    }
    return total;
}

// Modes 4 and 5: colour and alpha with their own indices, one channel rotated into
// the alpha slot.
uint32_t try_separate_mode(const int px[16][4], int mode, int rotation, int index_select, int rounds, Encoded* enc)
{
    const ModeInfo& m = kModes[mode];
    int rot[16][4];
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) rot[i][c] = px[i][c];
        if (rotation) {
            rot[i][3] = px[i][rotation - 1];
            rot[i][rotation - 1] = px[i][3];
        }
    }
    const int color_index_bits = (mode == 4 && index_select) ? m.index2_bits : m.index_bits;
    const int alpha_index_bits = (mode == 4 && index_select) ? m.index_bits : m.index2_bits;
    uint8_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = (uint8_t)i;

    FitSpec color = {};
    color.channels = 3;
    for (int c = 0; c < 3; ++c) {
        color.channel[c] = c;
        color.bits[c] = m.color_bits;
    }
    color.index_bits = color_index_bits;
    color.rounds = rounds;
    FitSpec alpha = {};
    alpha.channels = 1;
    alpha.channel[0] = 3;
    alpha.bits[0] = m.alpha_bits;
    alpha.index_bits = alpha_index_bits;
    alpha.rounds = rounds;

    FitResult fc, fa;
    fit_subset(rot, texels, 16, color, &fc);
    fit_subset(rot, texels, 16, alpha, &fa);
    memset(enc, 0, sizeof(*enc));
    enc->mode = mode;
    enc->rotation = rotation;
    enc->index_select = index_select;
    for (int p = 0; p < 2; ++p) {
        for (int c = 0; c < 3; ++c) enc->code[0][p][c] = fc.code[p][c];
        enc->code[0][p][3] = fa.code[p][0];
    }
    memcpy(enc->color_index, fc.index, 16);
    memcpy(enc->alpha_index, fa.index, 16);
    return fc.error + fa.error;
}

// Residual of each partition around its subsets' principal lines; the smallest
// `count` partitions go to `best` (best first).
int rank_partitions_by_lines(const int px[16][4], int subsets, const int* candidates, int candidate_count,
                             int count, int best[64])
{
    // Per texel its channels and their products; a subset's moments are sums of
    // these, and with two subsets the second is the whole block minus the first.
    float moment[16][14];
    float whole[14] = {};
    for (int i = 0; i < 16; ++i) {
        int k = 0;
        for (int a = 0; a < 4; ++a) moment[i][k++] = (float)px[i][a];
        for (int a = 0; a < 4; ++a)
            for (int b = a; b < 4; ++b) moment[i][k++] = (float)(px[i][a] * px[i][b]);
        for (int j = 0; j < 14; ++j) whole[j] += moment[i][j];
    }
    float score[64];
    for (int ci = 0; ci < candidate_count; ++ci) {
        const int p = candidates[ci];
        float sums[3][14] = {};
        int counts[3] = {};
        for (int i = 0; i < 16; ++i) {
            const int s = subset_of(subsets, p, i);
            if (subsets == 2 && s == 1) continue;
            counts[s]++;
            for (int j = 0; j < 14; ++j) sums[s][j] += moment[i][j];
        }
        if (subsets == 2) {
            counts[1] = 16 - counts[0];
            for (int j = 0; j < 14; ++j) sums[1][j] = whole[j] - sums[0][j];
        }
        float total = 0.0f;
        for (int s = 0; s < subsets; ++s) {
            const int n = counts[s];
            if (n == 0) continue;
            const float* m = sums[s];
            float cov[4][4];
            float trace = 0.0f;
            int k = 4;
            for (int a = 0; a < 4; ++a) {
                for (int b = a; b < 4; ++b, ++k) cov[a][b] = cov[b][a] = m[k] - m[a] * m[b] / (float)n;
                trace += cov[a][a];
            }
            float v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            float lambda = 0.0f;
            for (int it = 0; it < 3; ++it) {
                float next[4] = {};
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) next[a] += cov[a][b] * v[b];
                float len = 0.0f, dot = 0.0f, vv = 0.0f;
                for (int a = 0; a < 4; ++a) {
                    len += next[a] * next[a];
                    dot += next[a] * v[a];
                    vv += v[a] * v[a];
                }
                if (len < 1e-12f) {
                    lambda = 0.0f;
                    break;
                }
                lambda = dot / vv;
                len = 1.0f / sqrtf(len);
                for (int a = 0; a < 4; ++a) v[a] = next[a] * len;
            }
            total += trace - lambda;
        }
        score[ci] = total;
    }
    if (count > candidate_count) count = candidate_count;
    bool taken[64] = {};
    for (int k = 0; k < count; ++k) {
        int pick = -1;
        for (int ci = 0; ci < candidate_count; ++ci) {
            if (!taken[ci] && (pick < 0 || score[ci] < score[pick])) pick = ci;
        }
        taken[pick] = true;
        best[k] = candidates[pick];
    }
    return count;
}

// The partitions whose subsets lie closest around their own means (the spread
// left after splitting), smallest first; cheap enough to run on every block.
int rank_partitions_by_means(const int px[16][4], int subsets, int shapes, int count, int best[64])
{
    // Channels packed 16 bits apart, so one addition sums all four (16 x 255 fits).
    uint64_t packed[16];
    uint64_t whole = 0;
    for (int i = 0; i < 16; ++i) {
        packed[i] = (uint64_t)px[i][0] | (uint64_t)px[i][1] << 16 | (uint64_t)px[i][2] << 32 |
                    (uint64_t)px[i][3] << 48;
        whole += packed[i];
    }
    auto square = [](uint64_t s) {
        double q = 0.0;
        for (int c = 0; c < 4; ++c) {
            const double v = (double)((s >> (16 * c)) & 0xFFFFu);
            q += v * v;
        }
        return q;
    };
    double gain[64];
    for (int p = 0; p < shapes; ++p) {
        // The spread left after splitting is the block's sum of squares minus
        // |S|^2 / n per subset; the first part is the same for every partition.
        const SubsetTexels& st = s_subset_texels[subsets - 2][p];
        double g = 0.0;
        uint64_t rest = whole;
        for (int s = 1; s < subsets; ++s) {
            uint64_t sum = 0;
            for (int k = 0; k < st.count[s]; ++k) sum += packed[st.texel[s][k]];
            rest -= sum;
            g += square(sum) / st.count[s];
        }
        g += square(rest) / st.count[0];
        gain[p] = g;
    }
    if (count > shapes) count = shapes;
    bool taken[64] = {};
    for (int k = 0; k < count; ++k) {
        int pick = -1;
        for (int p = 0; p < shapes; ++p) {
            if (!taken[p] && (pick < 0 || gain[p] > gain[pick])) pick = p;
        }
        taken[pick] = true;
        best[k] = pick;
    }
    return count;
}

// The partitions to try among the first `shapes` of the table (mode 0 has room
// for 16): the one whose subsets lie closest around their means first, then the
// best fits of lines to the subsets among the closest by means.
int choose_partitions(const int px[16][4], int subsets, int shapes, int count, int chosen[64])
{
    int by_means[64];
    const int pre = count <= 1 ? 1 : (count * 3 < shapes ? count * 3 : shapes);
    rank_partitions_by_means(px, subsets, shapes, pre, by_means);
    chosen[0] = by_means[0];
    if (count <= 1) return 1;
    int by_lines[64];
    const int n = rank_partitions_by_lines(px, subsets, by_means, pre, count, by_lines);
    int total = 1;
    for (int k = 0; k < n && total < count + 1; ++k) {
        if (by_lines[k] != chosen[0]) chosen[total++] = by_lines[k];
    }
    return total;
}

void encode_solid(const uint8_t rgba[4], uint8_t out[16])
{
    Encoded e = {};
    e.mode = 5;
    for (int c = 0; c < 3; ++c) {
        e.code[0][0][c] = s_solid_code[rgba[c]][0];
        e.code[0][1][c] = s_solid_code[rgba[c]][1];
    }
    e.code[0][0][3] = e.code[0][1][3] = rgba[3];
    for (int i = 0; i < 16; ++i) {
        e.color_index[i] = 1;
        e.alpha_index[i] = 0;
    }
    pack(e, out);
}

} // namespace

void bc7_codec_init(void) { std::call_once(s_init_once, build_tables); }

size_t bc7_codec_image_size(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return 0;
    return (size_t)((w + 3) / 4) * (size_t)((h + 3) / 4) * 16u;
}

uint8_t bc7_codec_partition_subset(int32_t subset_count, int32_t partition, int32_t texel)
{
    if (partition < 0 || partition > 63 || texel < 0 || texel > 15) return 0;
    return subset_of(subset_count, partition, texel);
}

int32_t bc7_codec_anchor_texel(int32_t subset_count, int32_t partition, int32_t subset)
{
    if (partition < 0 || partition > 63 || subset < 0 || subset >= subset_count || subset_count > 3) return 0;
    return anchor_of(subset_count, partition, subset);
}

void bc7_codec_encode_block(uint8_t out[16], const uint8_t rgba_block[64], int32_t quality)
{
    bc7_codec_init();
    bool solid = true;
    for (int i = 1; i < 16 && solid; ++i) solid = memcmp(rgba_block, rgba_block + i * 4, 4) == 0;
    if (solid) {
        encode_solid(rgba_block, out);
        return;
    }
    int px[16][4];
    bool opaque = true;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) px[i][c] = rgba_block[i * 4 + c];
        if (px[i][3] != 255) opaque = false;
    }
    const Params prm = params_for(quality);
    Encoded best, cand;
    uint32_t best_err = try_joint_mode(px, 6, 0, prm.rounds, &best);

    auto consider = [&](uint32_t err) {
        if (err < best_err) {
            best_err = err;
            best = cand;
        }
    };
    if (best_err > 0 && (prm.modes[4] || prm.modes[5])) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            if (prm.modes[5]) consider(try_separate_mode(px, 5, rotation, 0, prm.rounds, &cand));
            if (prm.modes[4]) {
                consider(try_separate_mode(px, 4, rotation, 0, prm.rounds, &cand));
                consider(try_separate_mode(px, 4, rotation, 1, prm.rounds, &cand));
            }
        }
    }
    // The fastest level splits only blocks that one line fits badly.
    const bool split = quality == 1 || quality == 2 || best_err > kSplitError;
    if (best_err > 0 && prm.partitions2 > 0 && split) {
        int ranked[64];
        const int count = choose_partitions(px, 2, 64, prm.partitions2, ranked);
        for (int k = 0; k < count; ++k) {
            // Modes without alpha only pay off on opaque blocks.
            if (opaque && prm.modes[1]) consider(try_joint_mode(px, 1, ranked[k], prm.rounds, &cand));
            // The fastest level tries one two-subset mode: RGB with shared p-bits
            // for opaque blocks, RGBA otherwise.
            if (quality != 1 && quality != 2 && opaque) continue;
            if (opaque && prm.modes[3]) consider(try_joint_mode(px, 3, ranked[k], prm.rounds, &cand));
            if (prm.modes[7]) consider(try_joint_mode(px, 7, ranked[k], prm.rounds, &cand));
        }
    }
    if (best_err > 0 && prm.partitions3 > 0 && opaque) {
        int ranked[64];
        int count = choose_partitions(px, 3, 64, prm.partitions3, ranked);
        for (int k = 0; k < count && prm.modes[2]; ++k) consider(try_joint_mode(px, 2, ranked[k], prm.rounds, &cand));
        // Mode 0 writes its partition in four bits: only the first 16 shapes.
        count = choose_partitions(px, 3, 16, prm.partitions3, ranked);
        for (int k = 0; k < count && prm.modes[0]; ++k) consider(try_joint_mode(px, 0, ranked[k], prm.rounds, &cand));
    }
    pack(best, out);
}

size_t bc7_codec_encode_image(uint8_t* out, size_t out_capacity, const uint8_t* pixels, int32_t w, int32_t h,
                              int32_t quality)
{
    const size_t size = bc7_codec_image_size(w, h);
    if (!out || !pixels || size == 0 || out_capacity < size) return 0;
    bc7_codec_init();
    const int32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    uint8_t block[64];
    for (int32_t by = 0; by < bh; ++by) {
        for (int32_t bx = 0; bx < bw; ++bx) {
            for (int y = 0; y < 4; ++y) {
                const int32_t sy = by * 4 + y < h ? by * 4 + y : h - 1;
                for (int x = 0; x < 4; ++x) {
                    const int32_t sx = bx * 4 + x < w ? bx * 4 + x : w - 1;
                    memcpy(block + (y * 4 + x) * 4, pixels + ((size_t)sy * (size_t)w + (size_t)sx) * 4u, 4);
                }
            }
            bc7_codec_encode_block(out + ((size_t)by * (size_t)bw + (size_t)bx) * 16u, block, quality);
        }
    }
    return size;
}

void bc7_codec_decode_block(const uint8_t block[16], uint8_t rgba_out[64]) { decode(block, rgba_out); }

bool bc7_codec_decode_image(const uint8_t* blocks, size_t size, int32_t w, int32_t h, uint8_t* rgba_out)
{
    const size_t need = bc7_codec_image_size(w, h);
    if (!blocks || !rgba_out || need == 0 || size < need) return false;
    const int32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    uint8_t texels[64];
    for (int32_t by = 0; by < bh; ++by) {
        for (int32_t bx = 0; bx < bw; ++bx) {
            decode(blocks + ((size_t)by * (size_t)bw + (size_t)bx) * 16u, texels);
            for (int y = 0; y < 4 && by * 4 + y < h; ++y) {
                for (int x = 0; x < 4 && bx * 4 + x < w; ++x) {
                    memcpy(rgba_out + ((size_t)(by * 4 + y) * (size_t)w + (size_t)(bx * 4 + x)) * 4u,
                           texels + (y * 4 + x) * 4, 4);
                }
            }
        }
    }
    return true;
}

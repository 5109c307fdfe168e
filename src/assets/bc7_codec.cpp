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

// Solid blocks: per 8-bit value, two 7-bit codes whose index-1 mix of mode 5 gives
// exactly that value.
uint8_t s_solid_code[256][2];
std::once_flag s_init_once;

// Nearest codes of end points, by code bits (4 to 8), p-bit (none, 0 or 1) and the
// value in quarter steps (0 to 1020): the code and the 8-bit value it decodes to.
enum { kQuarterSteps = 1021 };
uint8_t s_quant_code[5][3][kQuarterSteps];
uint8_t s_quant_value[5][3][kQuarterSteps];

int quantize(float value, int bits, bool with_pbit, int p, int* decoded);

void build_tables(void)
{
    for (int bits = 4; bits <= 8; ++bits) {
        for (int variant = 0; variant < 3; ++variant) {
            for (int q = 0; q < kQuarterSteps; ++q) {
                int decoded = 0;
                const int code = quantize((float)q * 0.25f, bits, variant > 0, variant - 1 > 0 ? 1 : 0, &decoded);
                s_quant_code[bits - 4][variant][q] = (uint8_t)code;
                s_quant_value[bits - 4][variant][q] = (uint8_t)decoded;
            }
        }
    }
    for (int subsets = 2; subsets <= 3; ++subsets) {
        for (int p = 0; p < 64; ++p) {
            SubsetTexels& st = s_subset_texels[subsets - 2][p];
            for (int i = 0; i < 16; ++i) {
                const int s = subset_of(subsets, p, i);
                st.texel[s][st.count[s]++] = (uint8_t)i;
            }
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
    int effort;     // 0, 1 or 2: each runs the steps of the one below first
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

// Nearest code of an end point value through the tables (p: -1 without a p-bit).
inline int quantize_fast(float value, int bits, int p, int* decoded)
{
    int q = (int)(value * 4.0f + 0.5f);
    q = q < 0 ? 0 : q > kQuarterSteps - 1 ? kQuarterSteps - 1 : q;
    *decoded = s_quant_value[bits - 4][p + 1][q];
    return s_quant_code[bits - 4][p + 1][q];
}

// The 8-bit value a code and p-bit decode to.
int decoded_value(const FitSpec& spec, int c, int code, int pbit)
{
    return spec.pbit_mode ? expand((code << 1) | pbit, spec.bits[c] + 1) : expand(code, spec.bits[c]);
}

// The fitted channels of one subset's texels, copied together.
struct SubsetData {
    int n;
    int v[16][4];
};

// Indices of the texels for decoded end points: each texel's place along the end-
// point line falls between two palette entries; the nearer of them is taken.
// Returns the squared error.
uint32_t assign_indices(const SubsetData& d, const FitSpec& spec, const int dec[2][4], uint8_t* index)
{
    const int nc = spec.channels;
    const uint8_t* weights = weights_for(spec.index_bits);
    const int levels = 1 << spec.index_bits;
    int pal[16][4];
    for (int k = 0; k < levels; ++k)
        for (int c = 0; c < nc; ++c) pal[k][c] = interpolate(dec[0][c], dec[1][c], weights[k]);
    int dir[4] = {};
    int len2 = 0;
    for (int c = 0; c < nc; ++c) {
        dir[c] = dec[1][c] - dec[0][c];
        len2 += dir[c] * dir[c];
    }
    const float scale = len2 > 0 ? (float)(levels - 1) / (float)len2 : 0.0f;
    uint32_t total = 0;
    for (int i = 0; i < d.n; ++i) {
        const int* p = d.v[i];
        int dot = 0;
        for (int c = 0; c < nc; ++c) dot += (p[c] - dec[0][c]) * dir[c];
        int k = (int)((float)dot * scale);
        k = dot < 0 ? 0 : k > levels - 2 ? levels - 2 : k;
        int e0 = 0, e1 = 0;
        for (int c = 0; c < nc; ++c) {
            const int a = p[c] - pal[k][c], b = p[c] - pal[k + 1][c];
            e0 += a * a;
            e1 += b * b;
        }
        // Uneven weights can put the nearest entry one step further out.
        if (e0 <= e1 && k > 0) {
            int e = 0;
            for (int c = 0; c < nc; ++c) e += (p[c] - pal[k - 1][c]) * (p[c] - pal[k - 1][c]);
            if (e < e0) {
                e1 = e0;
                e0 = e;
                --k;
            }
        } else if (e1 < e0 && k + 2 < levels) {
            int e = 0;
            for (int c = 0; c < nc; ++c) e += (p[c] - pal[k + 2][c]) * (p[c] - pal[k + 2][c]);
            if (e < e1) {
                e0 = e1;
                e1 = e;
                ++k;
            }
        }
        if (e0 <= e1) {
            index[i] = (uint8_t)k;
            total += (uint32_t)e0;
        } else {
            index[i] = (uint8_t)(k + 1);
            total += (uint32_t)e1;
        }
    }
    return total;
}

// Codes for float end points with the given p-bits, scored; kept when better.
void try_endpoints(const SubsetData& d, const FitSpec& spec, const float e[2][4], const int pbits[2],
                   FitResult* out)
{
    FitResult cand;
    int dec[2][4];
    for (int p = 0; p < 2; ++p) {
        const int pb = spec.pbit_mode ? pbits[p] : -1;
        cand.pbit[p] = (uint8_t)pbits[p];
        for (int c = 0; c < spec.channels; ++c) cand.code[p][c] = (uint8_t)quantize_fast(e[p][c], spec.bits[c], pb, &dec[p][c]);
    }
    cand.error = assign_indices(d, spec, dec, cand.index);
    if (cand.error < out->error) *out = cand;
}

// The p-bits whose quantised end points lie nearest the float ones (shared p-bits:
// nearest for both together).
void nearest_pbits(const FitSpec& spec, const float e[2][4], int pbits[2])
{
    pbits[0] = pbits[1] = 0;
    if (!spec.pbit_mode) return;
    float errs[2][2] = {};
    for (int p = 0; p < 2; ++p) {
        for (int pb = 0; pb < 2; ++pb) {
            for (int c = 0; c < spec.channels; ++c) {
                int dec;
                quantize_fast(e[p][c], spec.bits[c], pb, &dec);
                const float diff = (float)dec - e[p][c];
                errs[p][pb] += diff * diff;
            }
        }
    }
    if (spec.pbit_mode == 1) {
        for (int p = 0; p < 2; ++p) pbits[p] = errs[p][1] < errs[p][0] ? 1 : 0;
    } else {
        pbits[0] = pbits[1] = errs[0][1] + errs[1][1] < errs[0][0] + errs[1][0] ? 1 : 0;
    }
}

// Every p-bit choice the mode allows for the float end points.
void try_every_pbit(const SubsetData& d, const FitSpec& spec, const float e[2][4], FitResult* out)
{
    const int combos = spec.pbit_mode == 1 ? 4 : spec.pbit_mode == 2 ? 2 : 1;
    for (int k = 0; k < combos; ++k) {
        const int pbits[2] = {spec.pbit_mode == 1 ? (k & 1) : k, spec.pbit_mode == 1 ? (k >> 1) : k};
        try_endpoints(d, spec, e, pbits, out);
    }
}

// Least squares: the float end points that best explain the indices. False when
// the indices do not determine them (all alike).
bool least_squares(const SubsetData& d, const FitSpec& spec, const uint8_t* index, float e[2][4])
{
    const uint8_t* weights = weights_for(spec.index_bits);
    float aa = 0.0f, ab = 0.0f, bb = 0.0f, ax[4] = {}, bx[4] = {};
    for (int i = 0; i < d.n; ++i) {
        const float t = (float)weights[index[i]] * (1.0f / 64.0f);
        const float a = 1.0f - t;
        aa += a * a;
        ab += a * t;
        bb += t * t;
        for (int c = 0; c < spec.channels; ++c) {
            const float v = (float)d.v[i][c];
            ax[c] += a * v;
            bx[c] += t * v;
        }
    }
    const float det = aa * bb - ab * ab;
    if (fabsf(det) < 1e-6f) return false;
    const float inv = 1.0f / det;
    for (int c = 0; c < spec.channels; ++c) {
        e[0][c] = fminf(255.0f, fmaxf(0.0f, (ax[c] * bb - bx[c] * ab) * inv));
        e[1][c] = fminf(255.0f, fmaxf(0.0f, (bx[c] * aa - ax[c] * ab) * inv));
    }
    return true;
}

// Moves single end-point codes one step up or down while that lowers the error.
void perturb_endpoints(const SubsetData& d, const FitSpec& spec, FitResult* out)
{
    for (int pass = 0; pass < 2 && out->error > 0; ++pass) {
        bool improved = false;
        for (int p = 0; p < 2; ++p) {
            for (int c = 0; c < spec.channels; ++c) {
                for (int step = -1; step <= 1; step += 2) {
                    const int code = out->code[p][c] + step;
                    if (code < 0 || code > (1 << spec.bits[c]) - 1) continue;
                    FitResult cand = *out;
                    cand.code[p][c] = (uint8_t)code;
                    int dec[2][4];
                    for (int q = 0; q < 2; ++q)
                        for (int k = 0; k < spec.channels; ++k)
                            dec[q][k] = decoded_value(spec, k, cand.code[q][k], cand.pbit[q]);
                    cand.error = assign_indices(d, spec, dec, cand.index);
                    if (cand.error < out->error) {
                        *out = cand;
                        improved = true;
                    }
                }
            }
        }
        if (!improved) break;
    }
}

// Endpoints, p-bits and indices for the texels of one subset. Effort 0: the
// principal axis, its extent, nearest p-bits, one least-squares round. Effort 1
// adds every p-bit choice and two more rounds; effort 2 two more rounds again and
// single-step moves of each end-point code. The best result of all steps is kept,
// so more effort never gives a larger error.
void fit_subset(const int px[16][4], const uint8_t* texels, int n, const FitSpec& spec, FitResult* out)
{
    const int nc = spec.channels;
    SubsetData d;
    d.n = n;
    float mean[4] = {};
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < nc; ++c) {
            d.v[i][c] = px[texels[i]][spec.channel[c]];
            mean[c] += (float)d.v[i][c];
        }
    }
    const float inv_n = 1.0f / (float)n;
    for (int c = 0; c < nc; ++c) mean[c] *= inv_n;

    // Principal axis by power iteration on the covariance, from its largest row.
    float cov[4][4] = {};
    for (int i = 0; i < n; ++i) {
        float dv[4];
        for (int c = 0; c < nc; ++c) dv[c] = (float)d.v[i][c] - mean[c];
        for (int a = 0; a < nc; ++a)
            for (int b = a; b < nc; ++b) cov[a][b] += dv[a] * dv[b];
    }
    int widest = 0;
    for (int a = 0; a < nc; ++a) {
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
        if (cov[a][a] > cov[widest][widest]) widest = a;
    }
    float axis[4];
    for (int c = 0; c < nc; ++c) axis[c] = cov[widest][c];
    for (int it = 0; it < 4; ++it) {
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
        for (int c = 0; c < nc; ++c) t += ((float)d.v[i][c] - mean[c]) * axis[c];
        if (i == 0 || t < tmin) tmin = t;
        if (i == 0 || t > tmax) tmax = t;
    }
    float e[2][4];
    for (int c = 0; c < nc; ++c) {
        e[0][c] = fminf(255.0f, fmaxf(0.0f, mean[c] + axis[c] * tmin));
        e[1][c] = fminf(255.0f, fmaxf(0.0f, mean[c] + axis[c] * tmax));
    }

    out->error = UINT32_MAX;
    int pbits[2];
    nearest_pbits(spec, e, pbits);
    try_endpoints(d, spec, e, pbits, out);
    if (out->error > 0 && least_squares(d, spec, out->index, e)) {
        nearest_pbits(spec, e, pbits);
        try_endpoints(d, spec, e, pbits, out);
    }
    if (spec.effort < 1 || out->error == 0) return;
    try_every_pbit(d, spec, e, out);
    const int rounds = spec.effort >= 2 ? 4 : 2;
    for (int round = 0; round < rounds && out->error > 0; ++round) {
        if (!least_squares(d, spec, out->index, e)) break;
        try_every_pbit(d, spec, e, out);
    }
    if (spec.effort >= 2) perturb_endpoints(d, spec, out);
}

// Squared error of a block encoded in a partitioned or one-subset joint mode (0-3,
// 6, 7); fills the encoding.
uint32_t try_joint_mode(const int px[16][4], int mode, int partition, int effort, Encoded* enc)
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
    spec.effort = effort;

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
uint32_t try_separate_mode(const int px[16][4], int mode, int rotation, int index_select, int effort, Encoded* enc)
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
    color.effort = effort;
    FitSpec alpha = {};
    alpha.channels = 1;
    alpha.channel[0] = 3;
    alpha.bits[0] = m.alpha_bits;
    alpha.index_bits = alpha_index_bits;
    alpha.effort = effort;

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

// Residual of each partition around its subsets' principal lines (the spread left
// once each subset's own line is taken away); the smallest `count` partitions go to
// `best` (best first). Channels: 3 (RGB) for opaque blocks, 4 otherwise.
int rank_partitions_by_lines(const int px[16][4], int subsets, int channels, const int* candidates,
                             int candidate_count, int count, int best[64])
{
    // Per texel its channels and their products; a subset's moments are sums of
    // these, and the first subset's are the whole block's minus the others'.
    enum { kMoments = 14 };
    int32_t moment[16][kMoments];
    int32_t whole[kMoments] = {};
    const int nm = channels == 3 ? 9 : 14;
    for (int i = 0; i < 16; ++i) {
        int k = 0;
        for (int a = 0; a < channels; ++a) moment[i][k++] = px[i][a];
        for (int a = 0; a < channels; ++a)
            for (int b = a; b < channels; ++b) moment[i][k++] = px[i][a] * px[i][b];
        for (int j = 0; j < nm; ++j) whole[j] += moment[i][j];
    }
    float score[64];
    for (int ci = 0; ci < candidate_count; ++ci) {
        const SubsetTexels& st = s_subset_texels[subsets - 2][candidates[ci]];
        int32_t sums[3][kMoments] = {};
        for (int j = 0; j < nm; ++j) sums[0][j] = whole[j];
        for (int sub = 1; sub < subsets; ++sub) {
            for (int k = 0; k < st.count[sub]; ++k) {
                const int32_t* m = moment[st.texel[sub][k]];
                for (int j = 0; j < nm; ++j) sums[sub][j] += m[j];
            }
            for (int j = 0; j < nm; ++j) sums[0][j] -= sums[sub][j];
        }
        float total = 0.0f;
        for (int sub = 0; sub < subsets; ++sub) {
            const int n = st.count[sub];
            if (n == 0) continue;
            const int32_t* m = sums[sub];
            const float inv_n = 1.0f / (float)n;
            float cov[4][4];
            float trace = 0.0f;
            int k = channels, widest = 0;
            for (int a = 0; a < channels; ++a) {
                for (int b = a; b < channels; ++b, ++k) {
                    cov[a][b] = cov[b][a] = (float)m[k] - (float)m[a] * (float)m[b] * inv_n;
                }
                trace += cov[a][a];
                if (cov[a][a] > cov[widest][widest]) widest = a;
            }
            // Two steps of power iteration from the widest row, then the Rayleigh
            // quotient: close enough to the largest eigenvalue to rank by.
            float v[4], w[4];
            for (int a = 0; a < channels; ++a) v[a] = cov[widest][a];
            for (int it = 0; it < 2; ++it) {
                float peak = 0.0f;
                for (int a = 0; a < channels; ++a) {
                    w[a] = 0.0f;
                    for (int b = 0; b < channels; ++b) w[a] += cov[a][b] * v[b];
                    const float mag = w[a] < 0.0f ? -w[a] : w[a];
                    peak = mag > peak ? mag : peak;
                }
                if (peak < 1e-6f) break;
                for (int a = 0; a < channels; ++a) v[a] = w[a] / peak;
            }
            float vv = 0.0f, vcv = 0.0f;
            for (int a = 0; a < channels; ++a) {
                float cv = 0.0f;
                for (int b = 0; b < channels; ++b) cv += cov[a][b] * v[b];
                vv += v[a] * v[a];
                vcv += v[a] * cv;
            }
            total += trace - (vv > 1e-12f ? vcv / vv : 0.0f);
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
// for 16): the `pre` whose subsets lie closest around their means, and of those
// the `count` whose subsets lie closest to lines, best first.
int choose_partitions(const int px[16][4], bool opaque, int subsets, int shapes, int count, int pre, int chosen[64])
{
    int by_means[64];
    if (pre > shapes) pre = shapes;
    if (count > pre) count = pre;
    if (pre == shapes) {
        for (int p = 0; p < shapes; ++p) by_means[p] = p;
    } else {
        rank_partitions_by_means(px, subsets, shapes, pre, by_means);
    }
    if (count == pre) {
        memcpy(chosen, by_means, sizeof(int) * (size_t)count);
        return count;
    }
    return rank_partitions_by_lines(px, subsets, opaque ? 3 : 4, by_means, pre, count, chosen);
}

// What a quality level tries on top of the levels below it: candidates are fitted
// quickly (effort 0), then the best few are fitted again with the level's effort.
// A level keeps the result of the level below as a candidate, so it never ends with
// a larger error on any block.
struct Level {
    int partitions2; // two-subset partitions tried: modes 1 and 3 (opaque) or 7
    int ranked2;     // ... chosen among this many closest by means
    int partitions3; // three-subset partitions tried: modes 2 and 0 (opaque blocks)
    int ranked3;
    bool mode3;      // mode 3 beside mode 1 on opaque blocks
    int rotations;   // mode 5 at the likeliest rotation (1), or modes 5 and 4 at all four (4)
    bool every_mode; // modes 7 and 4 on opaque blocks too
    int refits;      // best candidates fitted again with the level's effort
};
const Level kLevels[3] = {
    {1, 16, 1, 16, true, 1, false, 0},
    {4, 64, 1, 64, true, 4, false, 2},
    {8, 64, 3, 64, true, 4, true, 3},
};

enum { kMaxRefits = 4 };

// A candidate's identity: mode, then partition (joint modes) or rotation x 2 +
// index selection (modes 4 and 5).
struct Candidate {
    uint32_t err;
    int mode;
    int shape;
};

struct Search {
    int px[16][4];
    bool opaque;
    Encoded best;
    uint32_t best_err;
    uint64_t fitted[8];        // per mode, the shapes fitted quickly (bit per shape)
    uint32_t quick[8][64];     // their errors
    Candidate top[kMaxRefits]; // the best quick fits, smallest error first
    int top_count;
    int keep; // how many quick fits `top` keeps
};

void consider(Search* s, uint32_t err, const Encoded& cand)
{
    if (err < s->best_err) {
        s->best_err = err;
        s->best = cand;
    }
}

uint32_t fit_candidate(Search* s, int mode, int shape, int effort, Encoded* enc)
{
    if (mode == 4 || mode == 5) return try_separate_mode(s->px, mode, shape >> 1, shape & 1, effort, enc);
    return try_joint_mode(s->px, mode, shape, effort, enc);
}

void remember(Search* s, uint32_t err, int mode, int shape)
{
    if (s->keep == 0) return;
    for (int k = 0; k < s->top_count; ++k) {
        if (s->top[k].mode == mode && s->top[k].shape == shape) return;
    }
    if (s->top_count == s->keep && s->top[s->keep - 1].err <= err) return;
    int at = s->top_count < s->keep ? s->top_count++ : s->keep - 1;
    while (at > 0 && s->top[at - 1].err > err) {
        s->top[at] = s->top[at - 1];
        --at;
    }
    s->top[at] = Candidate{err, mode, shape};
}

// A quick fit of one candidate (once per block; later levels reuse its error).
void search(Search* s, int mode, int shape)
{
    if (s->best_err == 0) return;
    if (!((s->fitted[mode] >> shape) & 1u)) {
        s->fitted[mode] |= 1ull << shape;
        Encoded cand;
        s->quick[mode][shape] = fit_candidate(s, mode, shape, 0, &cand);
        consider(s, s->quick[mode][shape], cand);
    }
    remember(s, s->quick[mode][shape], mode, shape);
}

// The rotation of mode 5 likeliest to fit: for a block with varying alpha none
// (alpha keeps its own indices); otherwise the colour channel whose removal leaves
// the other two closest to a line gets the separate indices.
int likely_rotation(const Search* s)
{
    if (!s->opaque) return 0;
    float mean[3] = {}, cov[3][3] = {};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) mean[c] += (float)s->px[i][c] * (1.0f / 16.0f);
    for (int i = 0; i < 16; ++i) {
        float d[3];
        for (int c = 0; c < 3; ++c) d[c] = (float)s->px[i][c] - mean[c];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) cov[a][b] += d[a] * d[b];
    }
    // Residual of the best line through channels a and b: the smaller eigenvalue of
    // their 2 x 2 covariance.
    int best = 1;
    float best_residual = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const int a = c == 0 ? 1 : 0, b = c == 2 ? 1 : 2;
        const float tr = cov[a][a] + cov[b][b], det = cov[a][a] * cov[b][b] - cov[a][b] * cov[a][b];
        const float residual = 0.5f * tr - sqrtf(fmaxf(0.0f, 0.25f * tr * tr - det));
        if (c == 0 || residual < best_residual) {
            best_residual = residual;
            best = c + 1;
        }
    }
    return best;
}

void search_level(Search* s, int level)
{
    const Level& l = kLevels[level];
    search(s, 6, 0);
    if (l.rotations == 1) {
        search(s, 5, likely_rotation(s) * 2);
    } else if (l.rotations > 1) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            search(s, 5, rotation * 2);
            // Mode 4 has less room for colour; it pays off mostly where alpha varies.
            if (!s->opaque || l.every_mode) {
                search(s, 4, rotation * 2);
                search(s, 4, rotation * 2 + 1);
            }
        }
    }
    if (s->best_err == 0) return;
    int ranked[64];
    const int count2 = choose_partitions(s->px, s->opaque, 2, 64, l.partitions2, l.ranked2, ranked);
    for (int k = 0; k < count2; ++k) {
        // Modes without alpha only pay off on opaque blocks.
        if (s->opaque) {
            search(s, 1, ranked[k]);
            if (l.mode3) search(s, 3, ranked[k]);
        }
        if (!s->opaque || l.every_mode) search(s, 7, ranked[k]);
    }
    if (l.partitions3 > 0 && s->opaque) {
        int count3 = choose_partitions(s->px, s->opaque, 3, 64, l.partitions3, l.ranked3, ranked);
        for (int k = 0; k < count3; ++k) search(s, 2, ranked[k]);
        // Mode 0 writes its partition in four bits: only the first 16 shapes.
        count3 = choose_partitions(s->px, s->opaque, 3, 16, l.partitions3, l.ranked3, ranked);
        for (int k = 0; k < count3; ++k) search(s, 0, ranked[k]);
    }
}

// The block at one quality level: the level below first (its result stays a
// candidate), then this level's quick fits (those made below are not repeated but
// still compete for the refits), then the best of them fitted again.
void search_quality(Search* s, int quality)
{
    if (quality > 0) search_quality(s, quality - 1);
    if (s->best_err == 0) return;
    s->keep = kLevels[quality].refits;
    s->top_count = 0;
    for (int level = 0; level <= quality; ++level) search_level(s, level);
    for (int k = 0; k < s->top_count && s->best_err > 0; ++k) {
        Encoded cand;
        const uint32_t err = fit_candidate(s, s->top[k].mode, s->top[k].shape, quality, &cand);
        consider(s, err, cand);
    }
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
    Search s;
    memset(s.fitted, 0, sizeof(s.fitted));
    s.top_count = 0;
    s.opaque = true;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) s.px[i][c] = rgba_block[i * 4 + c];
        if (s.px[i][3] != 255) s.opaque = false;
    }
    s.best_err = UINT32_MAX;
    search_quality(&s, quality == 1 || quality == 2 ? quality : 0);
    pack(s.best, out);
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

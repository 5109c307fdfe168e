/*
 * Turns one 16-byte block into sixteen RGBA texels. The lowest set bit of the first byte picks a
 * row of field widths, and a bit cursor then reads the fields one after another. The order of the
 * reads is therefore the format itself and cannot be changed. End points are widened to eight bits
 * first, then blended per texel by the weights that the indices select.
 */
#include "assets/support/bc7_reference.h"

#include <cstring>

#include "assets/bc7_codec.h"

namespace {

// Per mode: subsets, partition bits, rotation bits, index-selection bit, colour
// bits, alpha bits, p-bits per end point, p-bits per subset, index bits, second
// index bits.
struct Mode {
    int ns, pb, rb, isb, cb, ab, epb, spb, ib, ib2;
};
// A width of 0 means the mode lacks that field. A row can be checked by adding up to 128 bits:
// mode 6 has 7 mode bits, 8 end point values of 7 bits, 2 p-bits and 16 indices of 4 bits less
// one, so 7 + 56 + 2 + 63.
const Mode kMode[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Weights are parts of 64. Widths other than 2 and 3 fall through to the 16-entry table, so bits
// must be 2, 3 or 4.
int weight(int bits, int index)
{
    static const int w2[4] = {0, 21, 43, 64};
    static const int w3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
    static const int w4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    return bits == 2 ? w2[index] : bits == 3 ? w3[index] : w4[index];
}

struct Bits {
    uint64_t lo, hi;
    int at;
    // Reads the lowest bit first and may cross from lo to hi within one field. Taking 0 bits
    // returns 0 and leaves the cursor where it is.
    int take(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++at) {
            const uint64_t word = at < 64 ? lo : hi;
            v |= (int)((word >> (at & 63)) & 1u) << i;
        }
        return v;
    }
};

// A value of `bits` bits (p-bit included) widened to eight by repeating its top.
int widen(int v, int bits)
{
    // For five bits, 22 becomes 176, and 176 >> 5 adds 5, giving 181. Full scale thus maps to 255
    // and zero to 0.
    v <<= 8 - bits;
    return v | (v >> bits);
}

} // namespace

int VekBc7Reference_Mode(const uint8_t block[16])
{
    for (int m = 0; m < 8; ++m) {
        if (block[0] & (1 << m)) return m;
    }
    return -1;
}

void VekBc7Reference_Decode(const uint8_t block[16], uint8_t rgba[64])
{
    const int mode = VekBc7Reference_Mode(block);
    if (mode < 0) {
        memset(rgba, 0, 64);
        return;
    }
    const Mode& m = kMode[mode];
    // Mode m is written as m zeros and a one, so the fields start at bit m + 1.
    Bits b = {0, 0, mode + 1};
    for (int i = 0; i < 8; ++i) {
        b.lo |= (uint64_t)block[i] << (8 * i);
        b.hi |= (uint64_t)block[8 + i] << (8 * i);
    }
    const int partition = b.take(m.pb), rotation = b.take(m.rb), selection = b.take(m.isb);
    int end[3][2][4]; // subset, end point, channel: raw codes, then 8-bit values
    // End points are stored channel by channel: all the reds of all subsets, then the greens, and
    // so on. A mode without alpha bits reads nothing and is opaque.
    for (int c = 0; c < 4; ++c) {
        const int bits = c < 3 ? m.cb : m.ab;
        for (int s = 0; s < m.ns; ++s)
            for (int e = 0; e < 2; ++e) end[s][e][c] = bits ? b.take(bits) : 255;
    }
    int pbit[3][2] = {};
    for (int s = 0; s < m.ns; ++s) {
        for (int e = 0; e < 2; ++e) {
            if (m.epb) pbit[s][e] = b.take(1);
        }
        // A p-bit per subset is shared by both of its end points.
        if (m.spb) pbit[s][0] = pbit[s][1] = b.take(1);
    }
    const bool has_pbit = m.epb || m.spb;
    for (int s = 0; s < m.ns; ++s) {
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 4; ++c) {
                const int bits = c < 3 ? m.cb : m.ab;
                // Keeps the 255 set above for a missing alpha, which must not pick up a p-bit.
                if (bits == 0) continue;
                const int v = has_pbit ? (end[s][e][c] << 1) | pbit[s][e] : end[s][e][c];
                end[s][e][c] = widen(v, bits + (has_pbit ? 1 : 0));
            }
        }
    }
    int index[16], index2[16] = {};
    for (int i = 0; i < 16; ++i) {
        const int s = m.ns > 1 ? bc7_codec_partition_subset(m.ns, partition, i) : 0;
        // The top bit of a subset's anchor index is known to be 0 and is not stored, so that index
        // is one bit shorter. Misjudging an anchor would shift all later reads.
        const bool anchor = bc7_codec_anchor_texel(m.ns, partition, s) == i;
        index[i] = b.take(m.ib - (anchor ? 1 : 0));
    }
    // Modes with a second index set have one subset, so texel 0 is the only anchor.
    for (int i = 0; i < 16 && m.ib2; ++i) index2[i] = b.take(m.ib2 - (i == 0 ? 1 : 0));
    for (int i = 0; i < 16; ++i) {
        const int s = m.ns > 1 ? bc7_codec_partition_subset(m.ns, partition, i) : 0;
        int wc, wa;
        if (m.ib2 == 0) {
            wc = wa = weight(m.ib, index[i]);
        } else if (selection == 0) {
            wc = weight(m.ib, index[i]);
            wa = weight(m.ib2, index2[i]);
        } else {
            // With the selection bit set, the second index set drives colour and the first drives
            // alpha.
            wc = weight(m.ib2, index2[i]);
            wa = weight(m.ib, index[i]);
        }
        int out[4];
        for (int c = 0; c < 4; ++c) {
            const int w = c < 3 ? wc : wa;
            // Adding 32 rounds to nearest: from 0 to 255 at weight 21, (5355 + 32) >> 6 is 84.
            out[c] = (end[s][0][c] * (64 - w) + end[s][1][c] * w + 32) >> 6;
        }
        if (rotation) {
            // Rotation 1, 2 or 3 swaps alpha with red, green or blue. It comes after blending,
            // since alpha may have used its own weights.
            const int t = out[3];
            out[3] = out[rotation - 1];
            out[rotation - 1] = t;
        }
        for (int c = 0; c < 4; ++c) rgba[i * 4 + c] = (uint8_t)out[c];
    }
}

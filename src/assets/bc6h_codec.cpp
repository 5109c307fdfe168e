/*
 * Converts between floating-point RGB and 16-byte BC6H blocks. Decoding finds the block's mode,
 * collects the scattered end point bits through the mode table, widens the end points to a 16-bit
 * scale and interpolates between them by index, giving half-float bits, signed or unsigned.
 * Encoding is unsigned and uses the one-region modes: it fits a line through the texels, tries
 * every such mode, refits by least squares and packs the best candidate. The encoder measures its
 * error with the decoder's own unquantize, interpolate and finish, so those steps affect both
 * directions. Large images are split between threads that write separate blocks.
 */
#include "assets/bc6h_codec.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "assets/bc7_codec.h"

namespace {

// End point fields: w, x (region 0), y, z (region 1) of red, green and blue, then
// the partition number.
enum Field : uint8_t { RW, RX, RY, RZ, GW, GX, GY, GZ, BW, BX, BY, BZ, PART, FIELD_COUNT };

// A run of block bits, in rising bit position, carrying field bits first, first +-1,
// ... last.
struct Segment {
    uint8_t field;
    // When first is above last the run is stored top bit first: RW 11, 10 puts bit 11 in the
    // stream before bit 10.
    uint8_t first;
    uint8_t last;
};

// Header and segments together take exactly 82 bits in a two-region mode and 65 in a one-region
// mode; the index readers start at those fixed positions.
struct Mode {
    uint8_t value;     // mode bits as read, least significant first
    uint8_t mode_bits; // 2 or 5
    uint8_t regions;
    uint8_t transformed; // x, y, z are deltas from w
    uint8_t endpoint_bits;
    // Widths of x, y and z for red, green and blue. In a transformed mode they are signed deltas,
    // otherwise plain end point values.
    uint8_t delta_bits[3];
    Segment layout[40];
    uint8_t segment_count;
};

#define S(f, a, b) Segment{f, a, b}

// The order matters: find_mode takes entries 0 and 1 directly from the two-bit header, and
// kOneRegionModes refers to entries 10 to 13 by position.
const Mode kModes[14] = {
    {0x00, 2, 2, 1, 10, {5, 5, 5},
     {S(GY, 4, 4), S(BY, 4, 4), S(BZ, 4, 4), S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 4), S(GZ, 4, 4),
      S(GY, 0, 3), S(GX, 0, 4), S(BZ, 0, 0), S(GZ, 0, 3), S(BX, 0, 4), S(BZ, 1, 1), S(BY, 0, 3), S(RY, 0, 4),
      S(BZ, 2, 2), S(RZ, 0, 4), S(BZ, 3, 3), S(PART, 0, 4)},
     20},
    {0x01, 2, 2, 1, 7, {6, 6, 6},
     {S(GY, 5, 5), S(GZ, 4, 4), S(GZ, 5, 5), S(RW, 0, 6), S(BZ, 0, 0), S(BZ, 1, 1), S(BY, 4, 4), S(GW, 0, 6),
      S(BY, 5, 5), S(BZ, 2, 2), S(GY, 4, 4), S(BW, 0, 6), S(BZ, 3, 3), S(BZ, 5, 5), S(BZ, 4, 4), S(RX, 0, 5),
      S(GY, 0, 3), S(GX, 0, 5), S(GZ, 0, 3), S(BX, 0, 5), S(BY, 0, 3), S(RY, 0, 5), S(RZ, 0, 5), S(PART, 0, 4)},
     24},
    {0x02, 5, 2, 1, 11, {5, 4, 4},
     {S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 4), S(RW, 10, 10), S(GY, 0, 3), S(GX, 0, 3), S(GW, 10, 10),
      S(BZ, 0, 0), S(GZ, 0, 3), S(BX, 0, 3), S(BW, 10, 10), S(BZ, 1, 1), S(BY, 0, 3), S(RY, 0, 4), S(BZ, 2, 2),
      S(RZ, 0, 4), S(BZ, 3, 3), S(PART, 0, 4)},
     19},
    {0x06, 5, 2, 1, 11, {4, 5, 4},
     {S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 3), S(RW, 10, 10), S(GZ, 4, 4), S(GY, 0, 3), S(GX, 0, 4),
      S(GW, 10, 10), S(GZ, 0, 3), S(BX, 0, 3), S(BW, 10, 10), S(BZ, 1, 1), S(BY, 0, 3), S(RY, 0, 3), S(BZ, 0, 0),
      S(BZ, 2, 2), S(RZ, 0, 3), S(GY, 4, 4), S(BZ, 3, 3), S(PART, 0, 4)},
     21},
    {0x0A, 5, 2, 1, 11, {4, 4, 5},
     {S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 3), S(RW, 10, 10), S(BY, 4, 4), S(GY, 0, 3), S(GX, 0, 3),
      S(GW, 10, 10), S(BZ, 0, 0), S(GZ, 0, 3), S(BX, 0, 4), S(BW, 10, 10), S(BY, 0, 3), S(RY, 0, 3), S(BZ, 1, 1),
      S(BZ, 2, 2), S(RZ, 0, 3), S(BZ, 4, 4), S(BZ, 3, 3), S(PART, 0, 4)},
     21},
    {0x0E, 5, 2, 1, 9, {5, 5, 5},
     {S(RW, 0, 8), S(BY, 4, 4), S(GW, 0, 8), S(GY, 4, 4), S(BW, 0, 8), S(BZ, 4, 4), S(RX, 0, 4), S(GZ, 4, 4),
      S(GY, 0, 3), S(GX, 0, 4), S(BZ, 0, 0), S(GZ, 0, 3), S(BX, 0, 4), S(BZ, 1, 1), S(BY, 0, 3), S(RY, 0, 4),
      S(BZ, 2, 2), S(RZ, 0, 4), S(BZ, 3, 3), S(PART, 0, 4)},
     20},
    {0x12, 5, 2, 1, 8, {6, 5, 5},
     {S(RW, 0, 7), S(GZ, 4, 4), S(BY, 4, 4), S(GW, 0, 7), S(BZ, 2, 2), S(GY, 4, 4), S(BW, 0, 7), S(BZ, 3, 3),
      S(BZ, 4, 4), S(RX, 0, 5), S(GY, 0, 3), S(GX, 0, 4), S(BZ, 0, 0), S(GZ, 0, 3), S(BX, 0, 4), S(BZ, 1, 1),
      S(BY, 0, 3), S(RY, 0, 5), S(RZ, 0, 5), S(PART, 0, 4)},
     20},
    {0x16, 5, 2, 1, 8, {5, 6, 5},
     {S(RW, 0, 7), S(BZ, 0, 0), S(BY, 4, 4), S(GW, 0, 7), S(GY, 5, 5), S(GY, 4, 4), S(BW, 0, 7), S(GZ, 5, 5),
      S(BZ, 4, 4), S(RX, 0, 4), S(GZ, 4, 4), S(GY, 0, 3), S(GX, 0, 5), S(GZ, 0, 3), S(BX, 0, 4), S(BZ, 1, 1),
      S(BY, 0, 3), S(RY, 0, 4), S(BZ, 2, 2), S(RZ, 0, 4), S(BZ, 3, 3), S(PART, 0, 4)},
     22},
    {0x1A, 5, 2, 1, 8, {5, 5, 6},
     {S(RW, 0, 7), S(BZ, 1, 1), S(BY, 4, 4), S(GW, 0, 7), S(BY, 5, 5), S(GY, 4, 4), S(BW, 0, 7), S(BZ, 5, 5),
      S(BZ, 4, 4), S(RX, 0, 4), S(GZ, 4, 4), S(GY, 0, 3), S(GX, 0, 4), S(BZ, 0, 0), S(GZ, 0, 3), S(BX, 0, 5),
      S(BY, 0, 3), S(RY, 0, 4), S(BZ, 2, 2), S(RZ, 0, 4), S(BZ, 3, 3), S(PART, 0, 4)},
     22},
    {0x1E, 5, 2, 0, 6, {6, 6, 6},
     {S(RW, 0, 5), S(GZ, 4, 4), S(BZ, 0, 0), S(BZ, 1, 1), S(BY, 4, 4), S(GW, 0, 5), S(GY, 5, 5), S(BY, 5, 5),
      S(BZ, 2, 2), S(GY, 4, 4), S(BW, 0, 5), S(GZ, 5, 5), S(BZ, 3, 3), S(BZ, 5, 5), S(BZ, 4, 4), S(RX, 0, 5),
      S(GY, 0, 3), S(GX, 0, 5), S(GZ, 0, 3), S(BX, 0, 5), S(BY, 0, 3), S(RY, 0, 5), S(RZ, 0, 5), S(PART, 0, 4)},
     24},
    {0x03, 5, 1, 0, 10, {10, 10, 10},
     {S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 9), S(GX, 0, 9), S(BX, 0, 9)},
     6},
    {0x07, 5, 1, 1, 11, {9, 9, 9},
     {S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 8), S(RW, 10, 10), S(GX, 0, 8), S(GW, 10, 10), S(BX, 0, 8),
      S(BW, 10, 10)},
     9},
    {0x0B, 5, 1, 1, 12, {8, 8, 8},
     {S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 7), S(RW, 11, 10), S(GX, 0, 7), S(GW, 11, 10), S(BX, 0, 7),
      S(BW, 11, 10)},
     9},
    {0x0F, 5, 1, 1, 16, {4, 4, 4},
     {S(RW, 0, 9), S(GW, 0, 9), S(BW, 0, 9), S(RX, 0, 3), S(RW, 15, 10), S(GX, 0, 3), S(GW, 15, 10), S(BX, 0, 3),
      S(BW, 15, 10)},
     9},
};

#undef S

// The one-region modes, in the order the encoder tries them.
const int kOneRegionModes[4] = {10, 11, 12, 13};

// Weights in 64ths for 3-bit and 4-bit indices. Both tables are symmetric (entry k plus the entry
// mirrored from the end is 64), so swapping the end points turns index k into 7 - k or 15 - k.
const int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Takes bits from the lowest of each byte upwards and puts the first one read in bit 0 of the
// result. There is no bounds check; the block layouts end at bit 128.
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

// Only sets bits and never clears them, so the output must be zeroed before the first put.
struct BitWriter {
    uint8_t* out;
    uint32_t pos;
    void put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i, ++pos) {
            if ((value >> i) & 1u) out[pos >> 3] |= (uint8_t)(1u << (pos & 7));
        }
    }
};

// Low bits 0 or 1 mean a two-bit header; any other value needs five bits. Four five-bit values
// (0x13, 0x17, 0x1B, 0x1F) match no entry and return null, leaving header_bits untouched.
const Mode* find_mode(const uint8_t block[16], int* header_bits)
{
    const int two = block[0] & 3;
    if (two < 2) {
        *header_bits = 2;
        return &kModes[two];
    }
    const int five = block[0] & 31;
    for (const Mode& m : kModes) {
        if (m.mode_bits == 5 && m.value == five) {
            *header_bits = 5;
            return &m;
        }
    }
    return nullptr;
}

int sign_extend(int value, int bits)
{
    // Moves the field's top bit into the int's sign bit and shifts back arithmetically: with 5
    // bits, 0x1F becomes -1 and 0x10 becomes -16. Higher bits of the input are dropped.
    const int shift = 32 - bits;
    return (int)((uint32_t)value << shift) >> shift;
}

// Widens an end point code to the 16-bit scale. Zero and the top code map exactly to the ends of
// the range, and codes between land in the middle of their step: unsigned 10-bit 512 becomes
// 32800.
int unquantize(int value, int bits, bool is_signed)
{
    if (!is_signed) {
        if (bits >= 15) return value;
        if (value == 0) return 0;
        if (value == (1 << bits) - 1) return 0xFFFF;
        return ((value << 15) + 0x4000) >> (bits - 1);
    }
    if (bits >= 16) return value;
    const bool negative = value < 0;
    // Signed codes are widened by magnitude, so positive and negative values mirror each other.
    // The most negative code shares a result with its neighbour: in 6 bits, -32 and -31 both give
    // -0x7FFF.
    int v = negative ? -value : value;
    int q;
    if (v == 0) {
        q = 0;
    } else if (v >= (1 << (bits - 1)) - 1) {
        q = 0x7FFF;
    } else {
        q = ((v << 15) + 0x4000) >> (bits - 1);
    }
    return negative ? -q : q;
}

uint16_t finish(int value, bool is_signed)
{
    // Scales to half-float bits so that the top value stays finite: 0xFFFF becomes 0x7BFF, which
    // is 65504.
    if (!is_signed) return (uint16_t)((value * 31) >> 6);
    // Halves store sign and magnitude, so a negative value is scaled as a positive one and gets
    // the sign bit added.
    if (value < 0) return (uint16_t)(0x8000 | ((-value * 31) >> 5));
    return (uint16_t)((value * 31) >> 5);
}

int interpolate(int a, int b, int weight) { return (a * (64 - weight) + b * weight + 32) >> 6; }

void decode(const uint8_t block[16], bool is_signed, uint16_t out[48])
{
    int header = 0;
    const Mode* m = find_mode(block, &header);
    // A reserved mode decodes to sixteen black texels, not to an error.
    if (!m) {
        memset(out, 0, 48 * sizeof(uint16_t));
        return;
    }
    // Must start at zero, since the loop below ORs in one bit at a time and a field may be spread
    // over several segments.
    int field[FIELD_COUNT] = {};
    BitReader r{block, (uint32_t)header};
    for (int s = 0; s < m->segment_count; ++s) {
        const Segment& seg = m->layout[s];
        const int step = seg.last >= seg.first ? 1 : -1;
        for (int bit = seg.first;; bit += step) {
            field[seg.field] |= (int)r.get(1) << bit;
            if (bit == seg.last) break;
        }
    }
    const int partition = field[PART];
    const int eb = m->endpoint_bits;
    const int mask = (1 << eb) - 1;
    int ep[2][2][3]; // region, end, channel
    for (int c = 0; c < 3; ++c) {
        const int base = c * 4;
        int w = field[base + 0], x = field[base + 1], y = field[base + 2], z = field[base + 3];
        // The base has to be sign-extended before the deltas are added to it.
        if (is_signed) w = sign_extend(w, eb);
        if (m->transformed) {
            const int db = m->delta_bits[c];
            // Deltas are signed even in the unsigned format. The sum wraps at the end point width,
            // and signed data then needs its sign extended again.
            x = (w + sign_extend(x, db)) & mask;
            y = (w + sign_extend(y, db)) & mask;
            z = (w + sign_extend(z, db)) & mask;
            if (is_signed) {
                x = sign_extend(x, eb);
                y = sign_extend(y, eb);
                z = sign_extend(z, eb);
            }
        } else if (is_signed) {
            x = sign_extend(x, eb);
            y = sign_extend(y, eb);
            z = sign_extend(z, eb);
        }
        ep[0][0][c] = unquantize(w, eb, is_signed);
        ep[0][1][c] = unquantize(x, eb, is_signed);
        // Region 1 is filled for every mode but read only when the mode has two regions.
        ep[1][0][c] = unquantize(y, eb, is_signed);
        ep[1][1][c] = unquantize(z, eb, is_signed);
    }
    if (m->regions == 2) {
        BitReader ir{block, 82};
        for (int i = 0; i < 16; ++i) {
            const int region = bc7_codec_partition_subset(2, partition, i);
            // Each region has one anchor texel whose top index bit is not stored and counts as 0.
            // That makes 16 * 3 - 2 = 46 bits, from bit 82 to the end of the block.
            const bool anchor = i == 0 || i == bc7_codec_anchor_texel(2, partition, 1);
            const int index = (int)ir.get(anchor ? 2 : 3);
            for (int c = 0; c < 3; ++c) {
                out[i * 3 + c] = finish(interpolate(ep[region][0][c], ep[region][1][c], kWeights3[index]), is_signed);
            }
        }
    } else {
        BitReader ir{block, 65};
        for (int i = 0; i < 16; ++i) {
            // Texel 0 is the only anchor here: 3 + 15 * 4 = 63 bits, from bit 65 to the end.
            const int index = (int)ir.get(i == 0 ? 3 : 4);
            for (int c = 0; c < 3; ++c) {
                out[i * 3 + c] = finish(interpolate(ep[0][0][c], ep[0][1][c], kWeights4[index]), is_signed);
            }
        }
    }
}

// --- Encoding (unsigned, one region) --------------------------------------------

// The unquantised value whose finished half is `half`: finish(v) = v * 31 / 64.
float target_of(uint16_t half) { return (float)half * 64.0f / 31.0f; }

// Finds the code whose unquantised value lies nearest to value, and returns that value through unq
// as well.
int quantize(float value, int bits, int* unq)
{
    const int top = (1 << bits) - 1;
    const int guess = (int)(value * (float)(1 << bits) / 65536.0f);
    int best = 0, best_unq = 0;
    float best_err = 1e30f;
    // The truncated guess can be one off, so its neighbours are compared too, clamped to the valid
    // codes. For 32800 in 10 bits the guess is 512, which unquantises to exactly 32800.
    for (int c = guess - 1; c <= guess + 1; ++c) {
        const int cc = c < 0 ? 0 : c > top ? top : c;
        const int u = unquantize(cc, bits, false);
        const float d = (float)u - value;
        if (d * d < best_err) {
            best_err = d * d;
            best = cc;
            best_unq = u;
        }
    }
    *unq = best_unq;
    return best;
}

struct Candidate {
    int mode; // index into kModes
    // Full end point codes, even for transformed modes; pack turns the second one into a delta.
    int code[2][3];
    int index[16];
    uint64_t error;
};

// Quantises the end points for one mode, picks every texel's index and returns
// the error in half-float steps.
void evaluate(const uint16_t half[16][3], const float e[2][3], int mode_index, Candidate* out)
{
    const Mode& m = kModes[mode_index];
    const int eb = m.endpoint_bits;
    int unq[2][3];
    out->mode = mode_index;
    for (int c = 0; c < 3; ++c) {
        out->code[0][c] = quantize(e[0][c], eb, &unq[0][c]);
        out->code[1][c] = quantize(e[1][c], eb, &unq[1][c]);
        if (m.transformed) {
            const int db = m.delta_bits[c];
            int delta = out->code[1][c] - out->code[0][c];
            // A second end point out of the delta's reach is pulled towards the first. With 4
            // delta bits the range is -8..7, so codes 1000 and 1020 end up as 1000 and 1007.
            const int lo = -(1 << (db - 1)), hi = (1 << (db - 1)) - 1;
            if (delta < lo) delta = lo;
            if (delta > hi) delta = hi;
            out->code[1][c] = (out->code[0][c] + delta) & ((1 << eb) - 1);
            // The clamp may have moved the code, so its value is recomputed; otherwise the palette
            // would differ from what the decoder rebuilds.
            unq[1][c] = unquantize(out->code[1][c], eb, false);
        }
    }
    int pal[16][3];
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) pal[k][c] = finish(interpolate(unq[0][c], unq[1][c], kWeights4[k]), false);
    uint64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int64_t best = INT64_MAX;
        int best_k = 0;
        for (int k = 0; k < 16; ++k) {
            int64_t err = 0;
            for (int c = 0; c < 3; ++c) {
                // 64 bits are needed: one channel's square can reach about 1.0e9, and three of
                // them exceed a 32-bit int.
                const int64_t d = (int64_t)pal[k][c] - (int64_t)half[i][c];
                err += d * d;
            }
            if (err < best) {
                best = err;
                best_k = k;
            }
        }
        out->index[i] = best_k;
        total += (uint64_t)best;
    }
    out->error = total;
}

void pack(const Candidate& cand, uint8_t out[16])
{
    const Mode& m = kModes[cand.mode];
    int field[FIELD_COUNT] = {};
    for (int c = 0; c < 3; ++c) {
        field[c * 4 + 0] = cand.code[0][c];
        // Masking keeps the delta's low bits in two's complement: -3 in 4 bits is stored as 13,
        // and the decoder's sign_extend restores it.
        field[c * 4 + 1] = m.transformed ? ((cand.code[1][c] - cand.code[0][c]) & ((1 << m.delta_bits[c]) - 1))
                                         : cand.code[1][c];
    }
    memset(out, 0, 16);
    BitWriter w{out, 0};
    w.put(m.value, m.mode_bits);
    for (int s = 0; s < m.segment_count; ++s) {
        const Segment& seg = m.layout[s];
        const int step = seg.last >= seg.first ? 1 : -1;
        // Walks the segments exactly as decode does, so both must change together.
        for (int bit = seg.first;; bit += step) {
            w.put((uint32_t)(field[seg.field] >> bit) & 1u, 1);
            if (bit == seg.last) break;
        }
    }
    // Texel 0 must have an index below 8, because its fourth bit is dropped here without notice.
    // encode_block ensures this before it calls pack.
    for (int i = 0; i < 16; ++i) w.put((uint32_t)cand.index[i], i == 0 ? 3 : 4);
}

void encode_block(uint8_t out[16], const float rgb[48])
{
    uint16_t half[16][3];
    float target[16][3];
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            float v = rgb[i * 3 + c];
            // Written as a negated test so that NaN becomes 0 along with the negative values,
            // which the unsigned format cannot hold.
            if (!(v > 0.0f)) v = 0.0f;
            // 65504 is the largest finite half; infinity is brought down to it too.
            if (v > 65504.0f) v = 65504.0f;
            half[i][c] = bc6h_float_to_half(v);
            target[i][c] = target_of(half[i][c]);
        }
    }
    // Principal axis of the targets.
    float mean[3] = {}, lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            mean[c] += target[i][c];
            lo[c] = fminf(lo[c], target[i][c]);
            hi[c] = fmaxf(hi[c], target[i][c]);
        }
    }
    for (float& v : mean) v /= 16.0f;
    // Left undivided by 16, as only the direction of the main axis is wanted.
    float cov[3][3] = {};
    for (int i = 0; i < 16; ++i) {
        float d[3];
        for (int c = 0; c < 3; ++c) d[c] = target[i][c] - mean[c];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) cov[a][b] += d[a] * d[b];
    }
    // The search starts from the extent of the colours; the small constant keeps the vector from
    // being zero in a flat block.
    float axis[3] = {hi[0] - lo[0] + 1e-3f, hi[1] - lo[1] + 1e-3f, hi[2] - lo[2] + 1e-3f};
    // Power iteration: repeated multiplication by the covariance turns the vector towards the
    // direction of greatest spread.
    for (int it = 0; it < 6; ++it) {
        float next[3] = {};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) next[a] += cov[a][b] * axis[b];
        const float len = sqrtf(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        // A flat block has no covariance, so the starting axis is kept and the division by zero
        // avoided.
        if (len < 1e-12f) break;
        for (int a = 0; a < 3; ++a) axis[a] = next[a] / len;
    }
    {
        // After an early break the axis may still have its starting length, and the projections
        // below need a unit vector.
        const float len = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (float& a : axis) a = len > 1e-12f ? a / len : 0.0f;
    }
    float tmin = 0.0f, tmax = 0.0f;
    for (int i = 0; i < 16; ++i) {
        float t = 0.0f;
        for (int c = 0; c < 3; ++c) t += (target[i][c] - mean[c]) * axis[c];
        if (i == 0 || t < tmin) tmin = t;
        if (i == 0 || t > tmax) tmax = t;
    }
    float e[2][3];
    for (int c = 0; c < 3; ++c) {
        // The fitted line can run past the representable range at either end, hence the clamp.
        e[0][c] = fminf(65535.0f, fmaxf(0.0f, mean[c] + axis[c] * tmin));
        e[1][c] = fminf(65535.0f, fmaxf(0.0f, mean[c] + axis[c] * tmax));
    }

    Candidate best{};
    best.error = UINT64_MAX;
    // Round 0 uses the ends of the axis, later rounds the refitted end points. The best result of
    // all rounds is kept, so a refit that does worse is not used.
    for (int round = 0; round < 3; ++round) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            Candidate round_best;
            round_best.error = UINT64_MAX;
            for (int mi : kOneRegionModes) {
                Candidate cand;
                evaluate(half, e, mi, &cand);
                if (cand.error < round_best.error) round_best = cand;
            }
            // The first texel's index has no top bit: turn the end points round
            // when it would need one.
            if (round_best.index[0] >= 8 && attempt == 0) {
                // After the swap an index of 11 becomes about 4. All modes are evaluated again,
                // because delta clamping now starts from the other end point.
                for (int c = 0; c < 3; ++c) {
                    const float t = e[0][c];
                    e[0][c] = e[1][c];
                    e[1][c] = t;
                }
                continue;
            }
            if (round_best.index[0] >= 8) {
                // Still set after turning round (end points that quantise alike):
                // settle for the nearest allowed index.
                round_best.index[0] = 7;
                // This error loses to any candidate with a valid first index from a later round,
                // yet is below the UINT64_MAX that marks an empty result.
                round_best.error = UINT64_MAX - 1;
            }
            if (round_best.error < best.error || best.error == UINT64_MAX) best = round_best;
            break;
        }
        // After the last round a refit would never be evaluated, so the loop ends before computing
        // one.
        if (best.error == 0 || round == 2) break;
        // Least squares on the unquantised scale for the chosen indices.
        float aa = 0.0f, ab = 0.0f, bb = 0.0f, ax[3] = {}, bx[3] = {};
        // Treats each texel as a * e0 + t * e1 with its index fixed, and sums the terms of the
        // normal equations for the two end points.
        for (int i = 0; i < 16; ++i) {
            const float t = (float)kWeights4[best.index[i]] / 64.0f;
            const float a = 1.0f - t;
            aa += a * a;
            ab += a * t;
            bb += t * t;
            for (int c = 0; c < 3; ++c) {
                ax[c] += a * target[i][c];
                bx[c] += t * target[i][c];
            }
        }
        const float det = aa * bb - ab * ab;
        // If all texels share one index the system has no single solution (all at index 0: aa =
        // 16, ab = bb = 0), so the best result so far stands.
        if (fabsf(det) < 1e-6f) break;
        for (int c = 0; c < 3; ++c) {
            e[0][c] = fminf(65535.0f, fmaxf(0.0f, (ax[c] * bb - bx[c] * ab) / det));
            e[1][c] = fminf(65535.0f, fmaxf(0.0f, (bx[c] * aa - ax[c] * ab) / det));
        }
    }
    pack(best, out);
}

// Copies one block from tightly packed RGB floats; positions beyond the right or bottom edge
// repeat the last column or row.
void gather_block(const float* rgb, int32_t w, int32_t h, int32_t bx, int32_t by, float block[48])
{
    for (int y = 0; y < 4; ++y) {
        const int32_t sy = by * 4 + y < h ? by * 4 + y : h - 1;
        for (int x = 0; x < 4; ++x) {
            const int32_t sx = bx * 4 + x < w ? bx * 4 + x : w - 1;
            memcpy(block + (y * 4 + x) * 3, rgb + ((size_t)sy * (size_t)w + (size_t)sx) * 3u, 3 * sizeof(float));
        }
    }
}

// Encodes blocks first up to but not including end, numbered row by row: with 3 blocks per row,
// block 7 is column 1, row 2. Each block writes only its own 16 bytes, so separate ranges can run
// at the same time.
void encode_range(uint8_t* out, const float* rgb, int32_t w, int32_t h, size_t first, size_t end)
{
    const int32_t bw = (w + 3) / 4;
    float block[48];
    for (size_t b = first; b < end; ++b) {
        gather_block(rgb, w, h, (int32_t)(b % (size_t)bw), (int32_t)(b / (size_t)bw), block);
        encode_block(out + b * 16u, block);
    }
}

} // namespace

// Nothing to prepare: the tables in use here are constants.
void bc6h_codec_init(void) {}

size_t bc6h_codec_image_size(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return 0;
    return (size_t)((w + 3) / 4) * (size_t)((h + 3) / 4) * 16u;
}

void bc6h_codec_encode_block(uint8_t out16[16], const float rgb_block[48]) { encode_block(out16, rgb_block); }

size_t bc6h_codec_encode_image(uint8_t* out, size_t out_capacity, const float* rgb, int32_t w, int32_t h)
{
    const size_t size = bc6h_codec_image_size(w, h);
    if (!out || !rgb || size == 0 || out_capacity < size) return 0;
    const size_t blocks = size / 16u;
    // May be 0 when the count is unknown, which also leads to the single-threaded path.
    const unsigned hw = std::thread::hardware_concurrency();
    // 256 blocks correspond to a 64 x 64 image; smaller ones are encoded on the calling thread.
    if (blocks < 256 || hw < 2) {
        encode_range(out, rgb, w, h, 0, blocks);
        return size;
    }
    const size_t ranges = hw < blocks ? hw : blocks;
    std::vector<std::thread> workers;
    workers.reserve(ranges);
    for (size_t r = 0; r < ranges; ++r) {
        // Computing both bounds from r leaves no gap or overlap: 256 blocks in 6 ranges split at
        // 42, 85, 128, 170 and 213.
        const size_t first = blocks * r / ranges, end = blocks * (r + 1) / ranges;
        workers.emplace_back(encode_range, out, rgb, w, h, first, end);
    }
    // The workers use the caller's buffers, so all must finish before the function returns.
    for (std::thread& t : workers) t.join();
    return size;
}

void bc6h_codec_decode_block(const uint8_t block[16], bool is_signed, uint16_t half_rgb_out[48])
{
    decode(block, is_signed, half_rgb_out);
}

bool bc6h_codec_decode_image(const uint8_t* blocks, size_t size, int32_t w, int32_t h, bool is_signed,
                             uint16_t* half_rgb_out)
{
    const size_t need = bc6h_codec_image_size(w, h);
    // Input beyond the needed size is ignored; on failure the output is left untouched.
    if (!blocks || !half_rgb_out || need == 0 || size < need) return false;
    const int32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    uint16_t texels[48];
    for (int32_t by = 0; by < bh; ++by) {
        for (int32_t bx = 0; bx < bw; ++bx) {
            decode(blocks + ((size_t)by * (size_t)bw + (size_t)bx) * 16u, is_signed, texels);
            // Texels of an edge block that fall outside the image are skipped.
            for (int y = 0; y < 4 && by * 4 + y < h; ++y) {
                for (int x = 0; x < 4 && bx * 4 + x < w; ++x) {
                    memcpy(half_rgb_out + ((size_t)(by * 4 + y) * (size_t)w + (size_t)(bx * 4 + x)) * 3u,
                           texels + (y * 4 + x) * 3, 3 * sizeof(uint16_t));
                }
            }
        }
    }
    return true;
}

// Rounds to the nearest half, ties to even. Values too large become infinity, values too small
// become zero, and the sign is kept in both cases.
uint16_t bc6h_float_to_half(float value)
{
    uint32_t f;
    memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 16) & 0x8000u;
    const int32_t exp = (int32_t)((f >> 23) & 0xFFu);
    uint32_t mant = f & 0x7FFFFFu;
    if (exp == 255) return (uint16_t)(sign | 0x7C00u | (mant ? 0x200u : 0u));
    // Changes the exponent bias from 127 to 15: 1.0 has exponent 127, so e is 15 and the result is
    // 0x3C00.
    const int32_t e = exp - 127 + 15;
    if (e >= 31) return (uint16_t)(sign | 0x7C00u);
    if (e <= 0) {
        // Below 2^-25, less than half the smallest subnormal, so the result rounds to zero.
        if (e < -10) return (uint16_t)sign;
        // A subnormal half has no implied leading 1, so it is made explicit before shifting. 2^-24
        // has e = -9, is shifted by 23 and gives 1.
        mant |= 0x800000u;
        const uint32_t shift = (uint32_t)(14 - e);
        uint32_t h = mant >> shift;
        const uint32_t rem = mant & ((1u << shift) - 1u);
        const uint32_t half_way = 1u << (shift - 1u);
        if (rem > half_way || (rem == half_way && (h & 1u))) ++h;
        return (uint16_t)(sign | h);
    }
    uint32_t h = sign | ((uint32_t)e << 10) | (mant >> 13);
    const uint32_t rem = mant & 0x1FFFu;
    // A carry out of the mantissa correctly raises the exponent: 65520 is a tie above the odd
    // 0x7BFF and becomes 0x7C00, infinity.
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;
    return (uint16_t)h;
}

float bc6h_half_to_float(uint16_t half)
{
    const int sign = (half >> 15) & 1;
    const int exp = (half >> 10) & 31;
    const int mant = half & 0x3FF;
    float v;
    if (exp == 0) {
        // Subnormals count in steps of 2^-24.
        v = ldexpf((float)mant, -24);
    } else if (exp == 31) {
        v = mant ? NAN : INFINITY;
    } else {
        // Restores the implied leading 1 as 1024: 0x3C00 gives 1024 * 2^-10 = 1.
        v = ldexpf((float)(1024 + mant), exp - 25);
    }
    // Negating last also keeps the sign of zero: 0x8000 returns -0.0.
    return sign ? -v : v;
}

/*
 * Packs 8-bit channel values into 4 x 4 blocks and unpacks them again. Whole-image encoding
 * gathers each block's red and green values, and encode_values chooses end points and indices for
 * each channel, which write_block lays out as 8 bytes. Decoding runs the other way: palette
 * rebuilds the eight values from the two end points and each 3-bit index picks one. The order of
 * the end points selects the palette form, so encoder and decoder must agree on it. There is no
 * shared state.
 */
#include "assets/bc5_codec.h"

#include <cstring>

namespace {

// The eight values of a block: the two end points, then the mixes between them
// (six steps when the first end point is the larger, else four steps, 0 and 255).
// Mixes are rounded to the nearest whole value.
void palette(int r0, int r1, int out[8])
{
    out[0] = r0;
    out[1] = r1;
    if (r0 > r1) {
        // Adding 3 before dividing by 7 rounds to nearest. End points 80 and 10 give (3 * 80 + 4 *
        // 10 + 3) / 7 = 40 at index 5.
        for (int i = 2; i < 8; ++i) out[i] = ((8 - i) * r0 + (i - 1) * r1 + 3) / 7;
    } else {
        for (int i = 2; i < 6; ++i) out[i] = ((6 - i) * r0 + (i - 1) * r1 + 2) / 5;
        out[6] = 0;
        out[7] = 255;
    }
}

void write_block(uint8_t out[8], int r0, int r1, const uint8_t codes[16])
{
    out[0] = (uint8_t)r0;
    out[1] = (uint8_t)r1;
    uint64_t bits = 0;
    // Sixteen 3-bit codes fill 48 bits, texel 0 lowest; the bytes are then written lowest first,
    // whatever the machine's byte order.
    for (int i = 0; i < 16; ++i) bits |= (uint64_t)codes[i] << (3 * i);
    for (int i = 0; i < 6; ++i) out[2 + i] = (uint8_t)(bits >> (8 * i));
}

} // namespace

size_t bc5_codec_image_size(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return 0;
    return (size_t)((w + 3) / 4) * (size_t)((h + 3) / 4) * 16u;
}

namespace {

// Seven-step level (0 at lo, 7 at hi) to the block's index.
const uint8_t kCodeOfLevel[8] = {1, 7, 6, 5, 4, 3, 2, 0};

void encode_values(uint8_t out8[8], const int v[16])
{
    int lo = v[0], hi = v[0];
    for (int i = 1; i < 16; ++i) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    uint8_t codes[16] = {};
    // This case must leave early, because the scale below divides by hi - lo.
    if (lo == hi) {
        // Equal end points select the four-step form, whose first value is exact.
        write_block(out8, lo, lo, codes);
        return;
    }
    // The nearest of the seven steps, by a fixed-point multiply in place of a
    // division per value.
    const int range = hi - lo;
    const int scale = (7 << 16) / range;
    // With lo 10 and hi 80 the scale is 6553; a value of 40 gives (30 * 6553 + 32768) >> 16 =
    // level 3, hence index 5, which decodes to 40.
    for (int i = 0; i < 16; ++i) {
        const int level = ((v[i] - lo) * scale + (1 << 15)) >> 16;
        codes[i] = kCodeOfLevel[level > 7 ? 7 : level];
    }
    // The larger end point goes first to select the six-step form that kCodeOfLevel is written
    // for.
    write_block(out8, hi, lo, codes);
}

} // namespace

void bc4_codec_encode_block(uint8_t out8[8], const uint8_t* values, int32_t stride)
{
    int v[16];
    for (int i = 0; i < 16; ++i) v[i] = values[(size_t)i * (size_t)stride];
    encode_values(out8, v);
}

void bc5_codec_encode_block_from_rgba(uint8_t out16[16], const uint8_t rgba_block[64])
{
    bc4_codec_encode_block(out16, rgba_block, 4);
    bc4_codec_encode_block(out16 + 8, rgba_block + 1, 4);
}

size_t bc5_codec_encode_image_from_rgba(uint8_t* out, size_t out_capacity, const uint8_t* pixels, int32_t w,
                                        int32_t h)
{
    const size_t size = bc5_codec_image_size(w, h);
    // A zero size stands for bad dimensions here, and nothing is written unless the whole image
    // fits.
    if (!out || !pixels || size == 0 || out_capacity < size) return 0;
    const int32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    int red[16], green[16];
    for (int32_t by = 0; by < bh; ++by) {
        for (int32_t bx = 0; bx < bw; ++bx) {
            for (int y = 0; y < 4; ++y) {
                // With h = 5 the second block row reads row 4 four times, so no read passes the
                // last row.
                const int32_t sy = by * 4 + y < h ? by * 4 + y : h - 1;
                const uint8_t* row = pixels + (size_t)sy * (size_t)w * 4u;
                for (int x = 0; x < 4; ++x) {
                    const int32_t sx = bx * 4 + x < w ? bx * 4 + x : w - 1;
                    red[y * 4 + x] = row[(size_t)sx * 4u];
                    green[y * 4 + x] = row[(size_t)sx * 4u + 1];
                }
            }
            uint8_t* block = out + ((size_t)by * (size_t)bw + (size_t)bx) * 16u;
            encode_values(block, red);
            encode_values(block + 8, green);
        }
    }
    return size;
}

void bc4_codec_decode_block(const uint8_t block[8], uint8_t out[16])
{
    int pal[8];
    palette(block[0], block[1], pal);
    // Rebuilds the 48-bit index word in the byte order write_block uses.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= (uint64_t)block[2 + i] << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = (uint8_t)pal[(bits >> (3 * i)) & 7u];
}

void bc5_codec_decode_block(const uint8_t block[16], uint8_t rgba_out[64])
{
    uint8_t red[16], green[16];
    bc4_codec_decode_block(block, red);
    bc4_codec_decode_block(block + 8, green);
    for (int i = 0; i < 16; ++i) {
        rgba_out[i * 4 + 0] = red[i];
        rgba_out[i * 4 + 1] = green[i];
        rgba_out[i * 4 + 2] = 0;
        rgba_out[i * 4 + 3] = 255;
    }
}

bool bc5_codec_decode_image(const uint8_t* blocks, size_t size, int32_t w, int32_t h, uint8_t* rgba_out)
{
    const size_t need = bc5_codec_image_size(w, h);
    if (!blocks || !rgba_out || need == 0 || size < need) return false;
    const int32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    // Blocks are decoded into this scratch buffer first, since an edge block holds texels outside
    // the image that must not reach rgba_out.
    uint8_t texels[64];
    for (int32_t by = 0; by < bh; ++by) {
        for (int32_t bx = 0; bx < bw; ++bx) {
            bc5_codec_decode_block(blocks + ((size_t)by * (size_t)bw + (size_t)bx) * 16u, texels);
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

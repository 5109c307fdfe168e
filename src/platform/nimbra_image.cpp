/*
 * Works on RGBA8 pixels in memory: multiplying colour by alpha, enlarging by whole factors and
 * halving for mip levels. The resizing functions check their arguments, allocate a new buffer and
 * write the output sizes only once the pixels are done, so a null result leaves those sizes
 * untouched. Where SSE2 is available, premultiplying and the plain downsample handle blocks of
 * pixels first and pass the remainder to a scalar loop that starts at the same index. Both paths
 * must round identically, or pixels would differ between the blocks and the tail.
 */
#include "platform/nimbra_image.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Adding 127 before dividing rounds to the nearest value. With c = 200 and a = 128, (25600 + 127)
// / 255 gives 100; alpha 255 leaves c unchanged and alpha 0 gives 0.
inline uint8_t premultiply_channel(uint32_t c, uint32_t a) { return (uint8_t)((c * a + 127) / 255); }

// Next mip size and the source rows/columns each output pixel reads.
bool next_level(const uint8_t* source, int32_t width, int32_t height, int32_t* out_width,
                int32_t* out_height, int32_t* nw, int32_t* nh)
{
    // Shared by both downsample functions. Halving drops the remainder, so width 5 gives 2 and the
    // fifth column is not read; width 1 stays 1 instead of becoming 0.
    if (!source || !out_width || !out_height || width <= 0 || height <= 0) return false;
    *nw = width == 1 ? 1 : width / 2;
    *nh = height == 1 ? 1 : height / 2;
    return true;
}

#if defined(__SSE2__)
// x / 255 for 0 <= x <= 65535 in 16-bit lanes: (x + 1 + (x >> 8)) >> 8.
inline __m128i div255_epu16(__m128i x)
{
    // The largest input from premultiply_half is 255 * 255 + 127 = 65152. The sum is then 65152 +
    // 1 + 254 = 65407, which still fits an unsigned 16-bit lane, and shifting by 8 gives 255.
    __m128i t = _mm_add_epi16(x, _mm_set1_epi16(1));
    t = _mm_add_epi16(t, _mm_srli_epi16(x, 8));
    return _mm_srli_epi16(t, 8);
}

// Four RGBA pixels (16 bytes in 16-bit lanes) premultiplied.
inline __m128i premultiply_half(__m128i px16)
{
    // Broadcast each pixel's alpha to its four lanes, keep alpha itself.
    __m128i alpha = _mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
    // One register holds two pixels as eight 16-bit lanes; the previous step handled the lower
    // pixel and this one handles the upper.
    alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
    // The low 16 bits of the product are enough, since 255 * 255 = 65025 fits a lane when read as
    // unsigned. The added 127 matches premultiply_channel.
    __m128i prod = _mm_add_epi16(_mm_mullo_epi16(px16, alpha), _mm_set1_epi16(127));
    __m128i res = div255_epu16(prod);
    // Arguments run from the highest lane down, so the mask selects lanes 3 and 7, the two alphas.
    // Those lanes of the result hold alpha times alpha and are replaced by the original alpha.
    const __m128i alpha_mask = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    return _mm_or_si128(_mm_andnot_si128(alpha_mask, res), _mm_and_si128(alpha_mask, px16));
}
#endif

} // namespace

void Nimbra_ImagePremultiplyRgba8(uint8_t* pixels, size_t pixel_count)
{
    if (!pixels) return;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Each round covers 16 pixels as four loads of four pixels. For 18 pixels it runs once and
    // leaves i at 16, so the scalar loop finishes the last two.
    for (; i + 16 <= pixel_count; i += 16) {
        for (int k = 0; k < 4; ++k) {
            uint8_t* p = pixels + (i + (size_t)k * 4) * 4;
            __m128i v = _mm_loadu_si128((const __m128i*)p);
            // Interleaving with zero bytes widens each channel to 16 bits, two pixels per half;
            // the pack below narrows both halves back in the same order.
            __m128i lo = premultiply_half(_mm_unpacklo_epi8(v, zero));
            __m128i hi = premultiply_half(_mm_unpackhi_epi8(v, zero));
            _mm_storeu_si128((__m128i*)p, _mm_packus_epi16(lo, hi));
        }
    }
#endif
    for (; i < pixel_count; ++i) {
        uint8_t* p = pixels + i * 4;
        // Alpha is read first and its byte is not written, so the three colour channels use the
        // same value.
        uint32_t a = p[3];
        p[0] = premultiply_channel(p[0], a);
        p[1] = premultiply_channel(p[1], a);
        p[2] = premultiply_channel(p[2], a);
    }
}

uint8_t* Nimbra_ImageUpscaleNearestRgba8(const uint8_t* source, int32_t width, int32_t height,
                                         int32_t factor, int32_t* out_width, int32_t* out_height)
{
    if (!source || !out_width || !out_height || width <= 0 || height <= 0 || factor <= 0) return nullptr;
    int64_t larger = width > height ? width : height;
    // Checking the larger side is enough to keep both output sizes within int32_t, which the final
    // casts rely on.
    if ((int64_t)factor * larger > 2147483647LL) return nullptr;
    int64_t ow = (int64_t)width * factor;
    int64_t oh = (int64_t)height * factor;
    uint64_t bytes = (uint64_t)ow * (uint64_t)oh * 4u;
    // The comparison with SIZE_MAX matters where size_t is narrower than 64 bits, because the cast
    // for malloc would otherwise cut the byte count.
    if (bytes / 4u / (uint64_t)ow != (uint64_t)oh || bytes > SIZE_MAX) return nullptr;
    uint8_t* out = (uint8_t*)malloc((size_t)bytes);
    if (!out) return nullptr;
    for (int64_t y = 0; y < oh; ++y) {
        const uint32_t* src_row = (const uint32_t*)(const void*)(source + (size_t)(y / factor) * (size_t)width * 4);
        uint8_t* dst_row = out + (size_t)y * (size_t)ow * 4;
        // Only the first row of each block is built pixel by pixel; the others copy the row above.
        // With factor 3, row 3 is built from source row 1, and rows 4 and 5 repeat it.
        if (y % factor != 0) {
            memcpy(dst_row, dst_row - (size_t)ow * 4, (size_t)ow * 4);
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            uint32_t px;
            // Copying through memcpy keeps the pixel's byte order and needs no 4-byte alignment of
            // the source.
            memcpy(&px, (const uint8_t*)src_row + x * 4, 4);
            for (int32_t k = 0; k < factor; ++k) memcpy(dst_row + (x * factor + k) * 4, &px, 4);
        }
    }
    *out_width = (int32_t)ow;
    *out_height = (int32_t)oh;
    return out;
}

uint8_t* Nimbra_ImageDownsampleRgba8(const uint8_t* source, int32_t width, int32_t height,
                                     int32_t* out_width, int32_t* out_height)
{
    int32_t nw, nh;
    if (!next_level(source, width, height, out_width, out_height, &nw, &nh)) return nullptr;
    uint8_t* out = (uint8_t*)malloc((size_t)nw * (size_t)nh * 4);
    if (!out) return nullptr;
    const size_t pitch = (size_t)width * 4;
    for (int32_t y = 0; y < nh; ++y) {
        // Output row y averages source rows 2y and 2y + 1. With height 1 both pointers name the
        // same row, so it counts twice and the divisor of 4 stays right.
        const uint8_t* r0 = source + (size_t)(height == 1 ? 0 : y * 2) * pitch;
        const uint8_t* r1 = height == 1 ? r0 : r0 + pitch;
        uint8_t* d = out + (size_t)y * (size_t)nw * 4;
        int32_t x = 0;
#if defined(__SSE2__)
        // A one-pixel-wide image is left to the scalar loop, which reads its single column twice.
        if (width > 1) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i two = _mm_set1_epi16(2);
            // Four output pixels from eight source pixels of each row.
            for (; x + 4 <= nw; x += 4) {
                // Output pixel x starts at source pixel 2x, which is byte 8x. The loop condition
                // keeps all eight source pixels within the row, because 2 * nw is at most width.
                __m128i a0 = _mm_loadu_si128((const __m128i*)(r0 + (size_t)x * 8));
                __m128i a1 = _mm_loadu_si128((const __m128i*)(r0 + (size_t)x * 8 + 16));
                __m128i b0 = _mm_loadu_si128((const __m128i*)(r1 + (size_t)x * 8));
                __m128i b1 = _mm_loadu_si128((const __m128i*)(r1 + (size_t)x * 8 + 16));
                // Sum the two rows per pixel in 16-bit lanes.
                __m128i s0l = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
                __m128i s0h = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
                __m128i s1l = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
                __m128i s1h = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
                // Each 128-bit lane holds two horizontally adjacent pixels: add them.
                __m128i p0 = _mm_add_epi16(s0l, _mm_srli_si128(s0l, 8));
                __m128i p1 = _mm_add_epi16(s0h, _mm_srli_si128(s0h, 8));
                __m128i p2 = _mm_add_epi16(s1l, _mm_srli_si128(s1l, 8));
                __m128i p3 = _mm_add_epi16(s1h, _mm_srli_si128(s1h, 8));
                // After the shift and add, only the low half of each register holds a full
                // four-pixel sum. Joining the low halves drops the rest and keeps the output
                // pixels in order.
                __m128i q01 = _mm_unpacklo_epi64(p0, p1);
                __m128i q23 = _mm_unpacklo_epi64(p2, p3);
                // Four bytes plus the rounding 2 reach at most 1022, so the lanes cannot overflow,
                // and the result after the shift fits a byte.
                q01 = _mm_srli_epi16(_mm_add_epi16(q01, two), 2);
                q23 = _mm_srli_epi16(_mm_add_epi16(q23, two), 2);
                _mm_storeu_si128((__m128i*)(d + (size_t)x * 4), _mm_packus_epi16(q01, q23));
            }
        }
#endif
        for (; x < nw; ++x) {
            const uint8_t* a = r0 + (size_t)(width == 1 ? 0 : x * 2) * 4;
            const uint8_t* b = width == 1 ? a : a + 4;
            const uint8_t* c = r1 + (size_t)(width == 1 ? 0 : x * 2) * 4;
            const uint8_t* e = width == 1 ? c : c + 4;
            // Same rounding as the vector path: 10, 11, 12 and 13 sum to 46, and (46 + 2) >> 2
            // gives 12. Averaging channels separately suits premultiplied colours, which already
            // carry their alpha weight.
            for (int k = 0; k < 4; ++k) d[x * 4 + k] = (uint8_t)((a[k] + b[k] + c[k] + e[k] + 2) >> 2);
        }
    }
    *out_width = nw;
    *out_height = nh;
    return out;
}

uint8_t* Nimbra_ImageDownsampleStraightAlphaRgba8(const uint8_t* source, int32_t width, int32_t height,
                                                  int32_t* out_width, int32_t* out_height)
{
    int32_t nw, nh;
    if (!next_level(source, width, height, out_width, out_height, &nw, &nh)) return nullptr;
    uint8_t* out = (uint8_t*)malloc((size_t)nw * (size_t)nh * 4);
    if (!out) return nullptr;
    const size_t pitch = (size_t)width * 4;
    for (int32_t y = 0; y < nh; ++y) {
        for (int32_t x = 0; x < nw; ++x) {
            // The distinct pixels of the block: a side of 1 reads its pixel once.
            const uint8_t* px[4];
            int n = 0;
            // The block has 1, 2 or 4 pixels, and n ends up as that count. It is the divisor for
            // alpha below.
            int32_t xs = width == 1 ? 1 : 2;
            int32_t ys = height == 1 ? 1 : 2;
            for (int32_t dy = 0; dy < ys; ++dy)
                for (int32_t dx = 0; dx < xs; ++dx)
                    px[n++] = source + (size_t)(y * ys + dy) * pitch + (size_t)(x * xs + dx) * 4;
            uint32_t s = 0;
            uint32_t sum[3] = {0, 0, 0};
            for (int i = 0; i < n; ++i) {
                uint32_t a = px[i][3];
                s += a;
                for (int k = 0; k < 3; ++k) sum[k] += px[i][k] * a;
            }
            uint8_t* d = out + ((size_t)y * (size_t)nw + (size_t)x) * 4;
            // A fully transparent block has no colour weight; writing zeros avoids dividing by
            // zero.
            if (s == 0) {
                memset(d, 0, 4);
                continue;
            }
            // Colour is divided by the alpha sum and alpha by the pixel count. One opaque pixel
            // with red 255 beside three transparent ones gives s = 255, red (65025 + 127) / 255 =
            // 255 and alpha (255 + 2) / 4 = 64, so the hidden colours do not darken the edge.
            for (int k = 0; k < 3; ++k) d[k] = (uint8_t)((sum[k] + s / 2) / s);
            d[3] = (uint8_t)((s + (uint32_t)n / 2) / (uint32_t)n);
        }
    }
    *out_width = nw;
    *out_height = nh;
    return out;
}

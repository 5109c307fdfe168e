/*
 * Builds KTX2 files in memory from level images and either hands the buffer out or writes it to a
 * path. The functions with generated mips copy the source pixels, shrink them step by step, encode
 * every step and pass the list of levels to build_ktx2_buf, directly or through write_ktx2_levels.
 * That function checks the level sizes, compresses the levels if asked to, and lays out header,
 * level index, format descriptor and data. It copies the level bytes, so the generators free their
 * own buffers once it has returned. A buffer handed out belongs to the caller, who releases it
 * with free.
 */
#include "assets/ktx2_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zstd.h>

#include "assets/bc5_codec.h"
#include "assets/bc6h_codec.h"
#include "assets/bc7_codec.h"
#include "platform/nimbra_image.h"

namespace {

// Sixteen levels take a side of 32768 down to 1. The limit sizes the arrays of the mip generators
// only; build_ktx2_buf takes its level count from the caller.
enum { kHeaderBytes = 80, kIndexEntryBytes = 24, kMaxLevels = 16, kZstdLevel = 19 };
const uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

void wr32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
void wr64(uint8_t* p, uint64_t v)
{
    wr32(p, (uint32_t)v);
    wr32(p + 4, (uint32_t)(v >> 32));
}

// The five formats with these numbers share a block size of 16 bytes; ktx2_expected_raw_size and
// the alignment of raw levels rely on it.
bool is_block_format(uint32_t vk_format) { return vk_format == 141 || (vk_format >= 143 && vk_format <= 146); }

// --- Data format descriptor ------------------------------------------------------

// Colour models, primaries, transfer functions and channel ids of the Khronos data
// format descriptor.
enum : uint32_t {
    DF_MODEL_RGBSDA = 1,
    DF_MODEL_BC5 = 132,
    DF_MODEL_BC6H = 133,
    DF_MODEL_BC7 = 134,
    DF_PRIMARIES_BT709 = 1,
    DF_TRANSFER_LINEAR = 1,
    DF_TRANSFER_SRGB = 2,
    DF_CHANNEL_ALPHA = 15,
    DF_SAMPLE_LINEAR = 0x10,
    DF_SAMPLE_SIGNED = 0x40,
    DF_SAMPLE_FLOAT = 0x80,
};

struct Sample {
    uint32_t bit_offset;
    uint32_t bit_length;
    uint32_t channel; // id and qualifier bits
    uint32_t lower;
    uint32_t upper;
};

// The size word, the 24 fixed bytes and the four samples that RGBA8 needs, 92 bytes in all.
enum { kMaxDfdBytes = 4 + 24 + 16 * 4 };

// The basic descriptor block of a written format, preceded by the total size;
// returns its size, 0 for a format without one here.
size_t build_dfd(uint32_t vk_format, uint8_t out[kMaxDfdBytes])
{
    uint32_t model = 0, transfer = DF_TRANSFER_LINEAR, block = 0, plane_bytes = 0;
    Sample samples[4] = {};
    uint32_t count = 0;
    switch (vk_format) {
    case KTX2_VK_R8G8B8A8_UNORM:
    case KTX2_VK_R8G8B8A8_SRGB: {
        const bool srgb = vk_format == KTX2_VK_R8G8B8A8_SRGB;
        model = DF_MODEL_RGBSDA;
        transfer = srgb ? DF_TRANSFER_SRGB : DF_TRANSFER_LINEAR;
        plane_bytes = 4;
        for (uint32_t c = 0; c < 4; ++c) samples[c] = Sample{c * 8, 8, c, 0, 255};
        // Alpha is never sRGB-encoded.
        samples[3].channel = DF_CHANNEL_ALPHA | (srgb ? DF_SAMPLE_LINEAR : 0u);
        count = 4;
        break;
    }
    case KTX2_VK_BC5_UNORM:
        model = DF_MODEL_BC5;
        block = 3;
        plane_bytes = 16;
        // A BC5 block is two independent 64-bit halves, one for each channel, hence two samples
        // where BC7 has one of 128 bits.
        samples[0] = Sample{0, 64, 0, 0, 0xFFFFFFFFu};
        samples[1] = Sample{64, 64, 1, 0, 0xFFFFFFFFu};
        count = 2;
        break;
    case KTX2_VK_BC6H_UFLOAT:
    case KTX2_VK_BC6H_SFLOAT: {
        const bool is_signed = vk_format == KTX2_VK_BC6H_SFLOAT;
        model = DF_MODEL_BC6H;
        block = 3;
        plane_bytes = 16;
        // The bounds are the bit patterns of floats: 0x3F800000 is 1.0 and 0xBF800000 is -1.0, so
        // only the signed format reaches below zero.
        samples[0] = Sample{0, 128, DF_SAMPLE_FLOAT | (is_signed ? DF_SAMPLE_SIGNED : 0u),
                            is_signed ? 0xBF800000u : 0u, 0x3F800000u};
        count = 1;
        break;
    }
    case KTX2_VK_BC7_UNORM:
    case KTX2_VK_BC7_SRGB:
        model = DF_MODEL_BC7;
        transfer = vk_format == KTX2_VK_BC7_SRGB ? DF_TRANSFER_SRGB : DF_TRANSFER_LINEAR;
        block = 3;
        plane_bytes = 16;
        samples[0] = Sample{0, 128, 0, 0, 0xFFFFFFFFu};
        count = 1;
        break;
    default:
        return 0;
    }
    // RGBA8 gives 24 + 4 * 16 = 88 and BC7 gives 24 + 16 = 40. This size excludes the leading
    // word, whose total counts itself as well: 92 and 44.
    const uint32_t block_size = 24 + 16 * count;
    memset(out, 0, kMaxDfdBytes);
    wr32(out, 4 + block_size);
    uint8_t* b = out + 4;
    wr32(b + 0, 0);                       // vendor 0, descriptor type 0 (basic)
    wr32(b + 4, 2u | (block_size << 16)); // version 2
    wr32(b + 8, model | (DF_PRIMARIES_BT709 << 8) | (transfer << 16));
    wr32(b + 12, block | (block << 8)); // texel block of 4 x 4 (stored minus one) or 1 x 1
    wr32(b + 16, plane_bytes);
    wr32(b + 20, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* s = b + 24 + 16 * i;
        // The length is stored less one, and the qualifier bits share the top byte with the
        // channel id. The second BC5 sample becomes 64 | 63 << 16 | 1 << 24 = 0x013F0040.
        wr32(s + 0, samples[i].bit_offset | ((samples[i].bit_length - 1) << 16) | (samples[i].channel << 24));
        wr32(s + 4, 0);
        wr32(s + 8, samples[i].lower);
        wr32(s + 12, samples[i].upper);
    }
    return 4 + block_size;
}

// --- Mip chains ------------------------------------------------------------------

enum Encoding { ENC_RGBA8, ENC_BC7, ENC_BC5 };

// The levels of one image, largest first, with the texels and their encoded form side by side. The
// struct owns both sets of buffers and must start zeroed, because free_chain goes through every
// slot and not just the first count.
struct Chain {
    uint8_t* pixels[kMaxLevels];
    int32_t width[kMaxLevels];
    int32_t height[kMaxLevels];
    uint8_t* encoded[kMaxLevels];
    size_t encoded_size[kMaxLevels];
    int32_t count;
};

void free_chain(Chain* c)
{
    for (int32_t i = 0; i < kMaxLevels; ++i) {
        free(c->pixels[i]);
        free(c->encoded[i]);
    }
    memset(c, 0, sizeof(*c));
}

// Encodes one RGBA8 image; the result is exactly the expected raw size or null.
uint8_t* encode_level(Encoding enc, const uint8_t* pixels, int32_t w, int32_t h, int32_t quality, size_t* out_size)
{
    // The format serves only to work out the size, so the linear variant does for sRGB images too:
    // both take the same number of bytes.
    const uint32_t vk = enc == ENC_BC7 ? KTX2_VK_BC7_UNORM : enc == ENC_BC5 ? KTX2_VK_BC5_UNORM : KTX2_VK_R8G8B8A8_UNORM;
    const size_t expected = ktx2_expected_raw_size(vk, w, h, 1);
    if (expected == 0) return nullptr;
    uint8_t* out = (uint8_t*)malloc(expected);
    if (!out) return nullptr;
    size_t got = 0;
    if (enc == ENC_RGBA8) {
        memcpy(out, pixels, expected);
        got = expected;
    } else if (enc == ENC_BC7) {
        got = bc7_codec_encode_image(out, expected, pixels, w, h, quality);
    } else {
        got = bc5_codec_encode_image_from_rgba(out, expected, pixels, w, h);
    }
    // build_ktx2_buf refuses a level of another size, so a mismatch is caught here, where the
    // encoder can be named as the cause.
    if (got != expected) {
        fprintf(stderr, "[ktx2-write] encoder returned %zu bytes for a %dx%d level, %zu expected\n", got, w, h,
                expected);
        free(out);
        return nullptr;
    }
    *out_size = expected;
    return out;
}

// Shared by the writers of single images. A limit of 0 means no limit besides kMaxLevels, and 1
// means the base level alone. srgb changes only the format number in the file, not the texels.
bool generated_core(const char* path, int32_t w, int32_t h, const uint8_t* pixels, Encoding enc, int32_t quality,
                    int32_t srgb, uint8_t zstd, int32_t limit, int32_t keep_alpha, uint8_t** out, size_t* out_size)
{
    // Exactly one destination is allowed: a path, or both out and out_size. The next line catches
    // a buffer request with only one of the two.
    if ((path != nullptr) == (out != nullptr || out_size != nullptr)) return false;
    if (!path && (!out || !out_size)) return false;
    // Cleared before the remaining checks, so a caller of the buffer form finds null and 0 after
    // those failures.
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    if (w <= 0 || h <= 0 || limit < 0 || !pixels) return false;
    if (keep_alpha != 0 && keep_alpha != 1) return false;
    if (enc == ENC_BC7) bc7_codec_init();

    Chain chain = {};
    const size_t bytes = (size_t)w * (size_t)h * 4u;
    // Works on a copy because premultiplying changes the pixels in place and the source is const.
    chain.pixels[0] = (uint8_t*)malloc(bytes);
    if (!chain.pixels[0]) return false;
    memcpy(chain.pixels[0], pixels, bytes);
    // Colour has to be multiplied by alpha before the first shrink; plain averages would otherwise
    // let the colour of transparent texels bleed into the smaller levels. BC5 keeps two channels
    // and no alpha, so its texels are left as given.
    const bool premultiply = enc != ENC_BC5 && keep_alpha == 0;
    if (premultiply) Nimbra_ImagePremultiplyRgba8(chain.pixels[0], (size_t)w * (size_t)h);
    chain.width[0] = w;
    chain.height[0] = h;
    chain.count = 1;
    // An image with a side of 1 gets its base level only, whatever the length of the other side.
    if (w >= 2 && h >= 2 && limit != 1) {
        while (chain.count < kMaxLevels && (limit == 0 || chain.count < limit)) {
            const int32_t i = chain.count;
            // Texels that still have straight alpha need the downsampler made for them;
            // premultiplied and BC5 texels can be averaged directly.
            uint8_t* next = (enc != ENC_BC5 && keep_alpha == 1)
                                ? Nimbra_ImageDownsampleStraightAlphaRgba8(chain.pixels[i - 1], chain.width[i - 1],
                                                                           chain.height[i - 1], &chain.width[i],
                                                                           &chain.height[i])
                                : Nimbra_ImageDownsampleRgba8(chain.pixels[i - 1], chain.width[i - 1],
                                                              chain.height[i - 1], &chain.width[i], &chain.height[i]);
            if (!next) {
                free_chain(&chain);
                return false;
            }
            chain.pixels[i] = next;
            chain.count++;
            // The chain ends as soon as one side is below 2, so a long image doesn't go on to 1 x
            // 1: 8 x 2, once halved to 4 x 1, is finished with two levels.
            if (chain.width[i] < 2 || chain.height[i] < 2) break;
        }
    }

    ktx2_level_desc levels[kMaxLevels] = {};
    for (int32_t i = 0; i < chain.count; ++i) {
        chain.encoded[i] = encode_level(enc, chain.pixels[i], chain.width[i], chain.height[i], quality,
                                        &chain.encoded_size[i]);
        if (!chain.encoded[i]) {
            free_chain(&chain);
            return false;
        }
        // The descriptors borrow the encoded buffers, so the chain has to stay alive until the
        // file is built.
        levels[i] = ktx2_level_desc{chain.width[i], chain.height[i], chain.encoded[i], chain.encoded_size[i]};
    }
    uint32_t vk;
    if (enc == ENC_BC7) {
        vk = srgb == 1 ? KTX2_VK_BC7_SRGB : KTX2_VK_BC7_UNORM;
    } else if (enc == ENC_BC5) {
        vk = KTX2_VK_BC5_UNORM;
    } else {
        vk = srgb == 1 ? KTX2_VK_R8G8B8A8_SRGB : KTX2_VK_R8G8B8A8_UNORM;
    }
    bool ok;
    if (path) {
        ok = write_ktx2_levels(path, vk, 1, levels, chain.count, zstd);
    } else {
        *out = build_ktx2_buf(vk, 1, levels, chain.count, zstd, out_size);
        ok = *out != nullptr;
        if (!ok) *out_size = 0;
    }
    free_chain(&chain);
    return ok;
}

bool rgba_with_generated_mips_core(const char* path, int32_t w, int32_t h, const uint8_t* pixels, int32_t srgb,
                                   uint8_t zstd, int32_t limit, int32_t keep_alpha, uint8_t** out, size_t* out_size)
{
    return generated_core(path, w, h, pixels, ENC_RGBA8, 0, srgb, zstd, limit, keep_alpha, out, out_size);
}

bool bc7_with_generated_mips_core(const char* path, int32_t w, int32_t h, const uint8_t* pixels, int32_t quality,
                                  int32_t srgb, uint8_t zstd, int32_t limit, int32_t keep_alpha, uint8_t** out,
                                  size_t* out_size)
{
    return generated_core(path, w, h, pixels, ENC_BC7, quality, srgb, zstd, limit, keep_alpha, out, out_size);
}

// The 2 x 2 average of a float RGB face (an odd last row or column is dropped, a
// side of 1 stays 1).
float* downsample_float(const float* src, int32_t size, int32_t* out_size)
{
    const int32_t n = size > 1 ? size / 2 : 1;
    float* dst = (float*)malloc((size_t)n * (size_t)n * 3u * sizeof(float));
    if (!dst) return nullptr;
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            // For a side of 5, n is 2 and the columns read are 0 to 3. For a side of 1 both
            // indices are 0, so the average of four equal reads returns the texel itself.
            const int32_t x0 = size > 1 ? x * 2 : 0, x1 = size > 1 ? x * 2 + 1 : 0;
            const int32_t y0 = size > 1 ? y * 2 : 0, y1 = size > 1 ? y * 2 + 1 : 0;
            for (int c = 0; c < 3; ++c) {
                const float sum = src[((size_t)y0 * (size_t)size + (size_t)x0) * 3u + c] +
                                  src[((size_t)y0 * (size_t)size + (size_t)x1) * 3u + c] +
                                  src[((size_t)y1 * (size_t)size + (size_t)x0) * 3u + c] +
                                  src[((size_t)y1 * (size_t)size + (size_t)x1) * 3u + c];
                dst[((size_t)y * (size_t)n + (size_t)x) * 3u + c] = sum * 0.25f;
            }
        }
    }
    *out_size = n;
    return dst;
}

} // namespace

// Counts incomplete blocks in full: 10 x 6 texels are 3 x 2 blocks and 96 bytes in a block format,
// or 240 bytes at 4 per texel. 0 marks unusable dimensions, which the callers here treat as a
// failure.
size_t ktx2_expected_raw_size(uint32_t vk_format, int32_t width, int32_t height, int32_t faces)
{
    if (width <= 0 || height <= 0 || faces <= 0) return 0;
    if (is_block_format(vk_format)) {
        return (size_t)((width + 3) / 4) * (size_t)((height + 3) / 4) * (size_t)faces * 16u;
    }
    return (size_t)width * (size_t)height * (size_t)faces * 4u;
}

// Levels are expected largest first, and level 0 supplies the size in the header. On failure the
// result is null, *out_size is 0 when given, and nothing stays allocated.
uint8_t* build_ktx2_buf(uint32_t vk_format, int32_t faces, const ktx2_level_desc* levels, int32_t level_count,
                        uint8_t zstd, size_t* out_size)
{
    if (out_size) *out_size = 0;
    if ((faces != 1 && faces != 6) || level_count < 1 || !levels || !out_size) return nullptr;
    for (int32_t i = 0; i < level_count; ++i) {
        const size_t expected = ktx2_expected_raw_size(vk_format, levels[i].width, levels[i].height, faces);
        if (!levels[i].data || levels[i].size != expected || expected == 0) {
            fprintf(stderr, "[ktx2-write] level %d size %zu != expected %zu (w=%d h=%d fmt=%u faces=%d)\n", i,
                    levels[i].size, expected, levels[i].width, levels[i].height, vk_format, faces);
            return nullptr;
        }
    }

    uint8_t** packed = (uint8_t**)calloc((size_t)level_count, sizeof(uint8_t*));
    size_t* stored = (size_t*)calloc((size_t)level_count, sizeof(size_t));
    uint64_t* offsets = (uint64_t*)calloc((size_t)level_count, sizeof(uint64_t));
    // Usable at each later exit: calloc left unused slots null, and the arrays themselves may be
    // null.
    auto cleanup = [&]() {
        if (packed) {
            for (int32_t i = 0; i < level_count; ++i) free(packed[i]);
        }
        free(packed);
        free(stored);
        free(offsets);
    };
    if (!packed || !stored || !offsets) {
        cleanup();
        return nullptr;
    }
    // Compression comes before the layout because offsets can be assigned only when each level's
    // stored size is known.
    for (int32_t i = 0; i < level_count; ++i) {
        if (!zstd) {
            stored[i] = levels[i].size;
            continue;
        }
        const size_t bound = ZSTD_compressBound(levels[i].size);
        packed[i] = (uint8_t*)malloc(bound);
        if (!packed[i]) {
            cleanup();
            return nullptr;
        }
        const size_t n = ZSTD_compress(packed[i], bound, levels[i].data, levels[i].size, kZstdLevel);
        if (ZSTD_isError(n)) {
            fprintf(stderr, "[ktx2-write] zstd compress failed: %s\n", ZSTD_getErrorName(n));
            cleanup();
            return nullptr;
        }
        stored[i] = n;
    }

    uint8_t dfd[kMaxDfdBytes];
    const size_t dfd_size = build_dfd(vk_format, dfd);
    const uint64_t index_end = (uint64_t)kHeaderBytes + (uint64_t)kIndexEntryBytes * (uint64_t)level_count;
    // Raw levels start on a multiple of the texel block (and of 4); supercompressed
    // levels are packed one after the other without padding, as the container
    // requires.
    const uint64_t align = zstd ? 1 : is_block_format(vk_format) ? 16 : 4;
    uint64_t cursor = index_end + dfd_size;
    // The data goes in from the smallest level to the largest, as KTX2 requires, while the index
    // keeps level 0 first. Take two raw BC7 levels of 8 x 8 and 4 x 4: index and descriptor end at
    // 128 + 44 = 172, the 16 bytes of level 1 start at the next multiple of 16, 176, the 64 of
    // level 0 at 192, and the file has 256 bytes.
    for (int32_t i = level_count - 1; i >= 0; --i) {
        cursor = (cursor + align - 1) / align * align;
        offsets[i] = cursor;
        cursor += stored[i];
    }
    const size_t total = (size_t)cursor;
    // Zeroed memory supplies the padding between levels and the header fields from byte 56 on,
    // which aren't written.
    uint8_t* file = (uint8_t*)calloc(1, total);
    if (!file) {
        cleanup();
        return nullptr;
    }
    memcpy(file, kIdentifier, sizeof(kIdentifier));
    wr32(file + 12, vk_format);
    wr32(file + 16, 1);
    wr32(file + 20, (uint32_t)levels[0].width);
    wr32(file + 24, (uint32_t)levels[0].height);
    wr32(file + 28, 0);
    wr32(file + 32, 0);
    wr32(file + 36, (uint32_t)faces);
    wr32(file + 40, (uint32_t)level_count);
    wr32(file + 44, zstd ? 2u : 0u);
    wr32(file + 48, dfd_size ? (uint32_t)index_end : 0u);
    wr32(file + 52, (uint32_t)dfd_size);
    // No key/value data and no supercompression global data.
    for (int32_t i = 0; i < level_count; ++i) {
        uint8_t* entry = file + kHeaderBytes + (size_t)i * kIndexEntryBytes;
        wr64(entry, offsets[i]);
        wr64(entry + 8, stored[i]);
        // The size before compression, which for raw levels equals the stored size.
        // ktx2_reader.cpp refuses a supercompressed level that unpacks to another size.
        wr64(entry + 16, levels[i].size);
        memcpy(file + offsets[i], zstd ? packed[i] : levels[i].data, stored[i]);
    }
    if (dfd_size) memcpy(file + index_end, dfd, dfd_size);
    cleanup();
    *out_size = total;
    return file;
}

// The file is complete in memory before the path is opened, so refused levels or a failed
// compression leave an existing file as it was; opening it with "wb" empties it.
bool write_ktx2_levels(const char* path, uint32_t vk_format, int32_t faces, const ktx2_level_desc* levels,
                       int32_t level_count, uint8_t zstd)
{
    if (!path) return false;
    size_t size = 0;
    uint8_t* file = build_ktx2_buf(vk_format, faces, levels, level_count, zstd, &size);
    if (!file) return false;
    FILE* f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "[ktx2-write] open %s failed\n", path);
        free(file);
        return false;
    }
    size_t written = fwrite(file, 1, size, f);
    // Buffered bytes may be written out only in fclose, so its failure counts as a failed write
    // even when fwrite accepted everything.
    if (fclose(f) != 0 && written == size) written = 0;
    free(file);
    if (written != size) {
        fprintf(stderr, "[ktx2-write] short write to %s (%zu/%zu)\n", path, written, size);
        return false;
    }
    return true;
}

bool write_ktx2_rgba_mips(const char* path, const ktx2_level_desc* levels, int32_t level_count, int32_t srgb,
                          uint8_t zstd)
{
    return write_ktx2_levels(path, srgb == 1 ? KTX2_VK_R8G8B8A8_SRGB : KTX2_VK_R8G8B8A8_UNORM, 1, levels, level_count,
                             zstd);
}

bool write_ktx2_bc7_mips(const char* path, const ktx2_level_desc* levels, int32_t level_count, int32_t srgb,
                         uint8_t zstd)
{
    return write_ktx2_levels(path, srgb == 1 ? KTX2_VK_BC7_SRGB : KTX2_VK_BC7_UNORM, 1, levels, level_count, zstd);
}

bool write_ktx2_rgba_with_generated_mips(const char* path, int32_t w, int32_t h, const uint8_t* pixels, int32_t srgb,
                                         uint8_t zstd)
{
    if (!path) return false;
    return rgba_with_generated_mips_core(path, w, h, pixels, srgb, zstd, 0, 0, nullptr, nullptr);
}

bool write_ktx2_rgba_with_generated_mips_to_buffer(int32_t w, int32_t h, const uint8_t* pixels, int32_t srgb,
                                                   uint8_t zstd, uint8_t** out, size_t* out_size)
{
    return write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(w, h, pixels, srgb, zstd, 0, 0, out, out_size);
}

bool write_ktx2_rgba_with_generated_mips_to_buffer_limited(int32_t w, int32_t h, const uint8_t* pixels, int32_t srgb,
                                                           uint8_t zstd, int32_t limit, uint8_t** out,
                                                           size_t* out_size)
{
    return write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(w, h, pixels, srgb, zstd, limit, 0, out,
                                                                       out_size);
}

// The RGBA8 buffer functions above forward to this one with keep_alpha 0, the first of them also
// with limit 0 for the full chain.
bool write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(int32_t w, int32_t h, const uint8_t* pixels,
                                                                 int32_t srgb, uint8_t zstd, int32_t limit,
                                                                 int32_t keep_alpha, uint8_t** out, size_t* out_size)
{
    if (!out || !out_size) return false;
    return rgba_with_generated_mips_core(nullptr, w, h, pixels, srgb, zstd, limit, keep_alpha, out, out_size);
}

bool write_ktx2_bc7_with_generated_mips(const char* path, int32_t w, int32_t h, const uint8_t* pixels, int32_t quality,
                                        int32_t srgb, uint8_t zstd)
{
    if (!path) return false;
    return bc7_with_generated_mips_core(path, w, h, pixels, quality, srgb, zstd, 0, 0, nullptr, nullptr);
}

bool write_ktx2_bc7_with_generated_mips_to_buffer(int32_t w, int32_t h, const uint8_t* pixels, int32_t quality,
                                                  int32_t srgb, uint8_t zstd, uint8_t** out, size_t* out_size)
{
    return write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(w, h, pixels, quality, srgb, zstd, 0, 0, out,
                                                                      out_size);
}

bool write_ktx2_bc7_with_generated_mips_to_buffer_limited(int32_t w, int32_t h, const uint8_t* pixels,
                                                          int32_t quality, int32_t srgb, uint8_t zstd, int32_t limit,
                                                          uint8_t** out, size_t* out_size)
{
    return write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(w, h, pixels, quality, srgb, zstd, limit, 0, out,
                                                                      out_size);
}

// A keep_alpha of 1 stores the colour as given and shrinks it with the straight-alpha downsampler;
// values other than 0 and 1 fail.
bool write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(int32_t w, int32_t h, const uint8_t* pixels,
                                                                int32_t quality, int32_t srgb, uint8_t zstd,
                                                                int32_t limit, int32_t keep_alpha, uint8_t** out,
                                                                size_t* out_size)
{
    if (!out || !out_size) return false;
    return bc7_with_generated_mips_core(nullptr, w, h, pixels, quality, srgb, zstd, limit, keep_alpha, out, out_size);
}

bool write_ktx2_bc5_with_generated_mips_to_buffer(int32_t w, int32_t h, const uint8_t* pixels, uint8_t zstd,
                                                  uint8_t** out, size_t* out_size)
{
    return write_ktx2_bc5_with_generated_mips_to_buffer_limited(w, h, pixels, zstd, 0, out, out_size);
}

bool write_ktx2_bc5_with_generated_mips_to_buffer_limited(int32_t w, int32_t h, const uint8_t* pixels, uint8_t zstd,
                                                          int32_t limit, uint8_t** out, size_t* out_size)
{
    if (!out || !out_size) return false;
    // Quality, srgb and keep_alpha have no influence on BC5, so their arguments are 0.
    return generated_core(nullptr, w, h, pixels, ENC_BC5, 0, 0, zstd, limit, 0, out, out_size);
}

// Unlike the single-image writers, this one doesn't premultiply: the faces are encoded as given,
// each size x size texels of RGBA8. One round of the loop makes one level of all six faces.
bool write_ktx2_bc7_cubemap_with_generated_mips(const char* path, int32_t size, const uint8_t* const faces[6],
                                                int32_t quality, int32_t srgb, uint8_t zstd)
{
    if (!path || !faces || size <= 0) return false;
    for (int f = 0; f < 6; ++f) {
        if (!faces[f]) return false;
    }
    bc7_codec_init();
    uint8_t* level_pixels[6] = {};
    uint8_t* encoded[kMaxLevels] = {};
    ktx2_level_desc levels[kMaxLevels] = {};
    int32_t count = 0;
    int32_t side = size;
    bool ok = true;
    // Copies are needed because each shrink frees the previous pixels, and the caller's faces must
    // not be freed.
    for (int f = 0; f < 6 && ok; ++f) {
        level_pixels[f] = (uint8_t*)malloc((size_t)size * (size_t)size * 4u);
        if (!level_pixels[f]) ok = false;
        else memcpy(level_pixels[f], faces[f], (size_t)size * (size_t)size * 4u);
    }
    while (ok) {
        const size_t face_bytes = bc7_codec_image_size(side, side);
        // A level holds its six faces back to back in one buffer. At 16 x 16 a BC7 face has 16
        // blocks of 16 bytes, so the level takes 1536 bytes and face 5 starts at 1280.
        encoded[count] = (uint8_t*)malloc(face_bytes * 6u);
        if (!encoded[count]) {
            ok = false;
            break;
        }
        for (int f = 0; f < 6 && ok; ++f) {
            ok = bc7_codec_encode_image(encoded[count] + face_bytes * (size_t)f, face_bytes, level_pixels[f], side, side,
                                        quality) == face_bytes;
        }
        levels[count] = ktx2_level_desc{side, side, encoded[count], face_bytes * 6u};
        ++count;
        if (!ok || side < 2 || count == kMaxLevels) break;
        // side must keep its old value until the sixth face is shrunk, as each call needs the size
        // of its input.
        int32_t next = side;
        for (int f = 0; f < 6 && ok; ++f) {
            int32_t nw = 0, nh = 0;
            uint8_t* smaller = Nimbra_ImageDownsampleRgba8(level_pixels[f], side, side, &nw, &nh);
            if (!smaller) ok = false;
            // The old pixels go even when shrinking failed; the slot then holds null, which the
            // final clean-up passes to free without effect.
            free(level_pixels[f]);
            level_pixels[f] = smaller;
            next = nw;
        }
        side = next;
    }
    if (ok) ok = write_ktx2_levels(path, srgb == 1 ? KTX2_VK_BC7_SRGB : KTX2_VK_BC7_UNORM, 6, levels, count, zstd);
    for (int f = 0; f < 6; ++f) free(level_pixels[f]);
    for (int32_t i = 0; i < kMaxLevels; ++i) free(encoded[i]);
    return ok;
}

// Follows the same course as the BC7 cube map, but on float RGB faces with three floats per texel
// and no alpha. quality has no effect.
bool write_ktx2_bc6h_cubemap_with_generated_mips(const char* path, int32_t size, const float* const faces[6],
                                                 int32_t quality, uint8_t zstd)
{
    (void)quality;
    if (!path || !faces || size <= 0) return false;
    for (int f = 0; f < 6; ++f) {
        if (!faces[f]) return false;
    }
    bc6h_codec_init();
    float* level_pixels[6] = {};
    uint8_t* encoded[kMaxLevels] = {};
    ktx2_level_desc levels[kMaxLevels] = {};
    int32_t count = 0;
    int32_t side = size;
    bool ok = true;
    const size_t face_floats = (size_t)size * (size_t)size * 3u;
    for (int f = 0; f < 6 && ok; ++f) {
        level_pixels[f] = (float*)malloc(face_floats * sizeof(float));
        if (!level_pixels[f]) ok = false;
        else memcpy(level_pixels[f], faces[f], face_floats * sizeof(float));
    }
    while (ok) {
        const size_t face_bytes = bc6h_codec_image_size(side, side);
        encoded[count] = (uint8_t*)malloc(face_bytes * 6u);
        if (!encoded[count]) {
            ok = false;
            break;
        }
        for (int f = 0; f < 6 && ok; ++f) {
            ok = bc6h_codec_encode_image(encoded[count] + face_bytes * (size_t)f, face_bytes, level_pixels[f], side,
                                         side) == face_bytes;
        }
        levels[count] = ktx2_level_desc{side, side, encoded[count], face_bytes * 6u};
        ++count;
        // The side halves with the remainder dropped, so a size of 5 gives levels of 5, 2 and 1.
        if (!ok || side == 1 || count == kMaxLevels) break;
        int32_t next = side;
        for (int f = 0; f < 6 && ok; ++f) {
            float* smaller = downsample_float(level_pixels[f], side, &next);
            if (!smaller) ok = false;
            free(level_pixels[f]);
            level_pixels[f] = smaller;
        }
        side = next;
    }
    // The unsigned format is fixed here; the caller has no choice of the signed one.
    if (ok) ok = write_ktx2_levels(path, KTX2_VK_BC6H_UFLOAT, 6, levels, count, zstd);
    for (int f = 0; f < 6; ++f) free(level_pixels[f]);
    for (int32_t i = 0; i < kMaxLevels; ++i) free(encoded[i]);
    return ok;
}

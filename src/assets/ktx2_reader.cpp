/*
 * Turns the bytes of a KTX2 container into a table of levels that point at data ready for upload.
 * The opening functions end in parse, which checks the header, then the level index, then the size
 * of each level, and either returns a complete texture or frees what it had built and reports a
 * status. Raw levels stay inside the input bytes, while Zstandard levels get buffers that the
 * texture frees. The accessors read the finished table without changing it, so the pointers they
 * hand out last no longer than the texture and its bytes.
 */
#include "assets/ktx2_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zstd.h>

#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"

namespace {

const char* const kCategory = "nimbra.scene";
const uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
enum { kHeaderBytes = 80, kIndexEntryBytes = 24 };

// Assembles the value from single bytes, least significant first, so neither the alignment of p
// nor the byte order of the machine matters. The casts come before the shifts because a byte would
// otherwise be shifted as a signed int.
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t rd64(const uint8_t* p) { return (uint64_t)rd32(p) | (uint64_t)rd32(p + 4) << 32; }

struct FormatEntry {
    uint32_t vk_format;
    uint32_t format;
    // 0 marks an uncompressed format, which the size calculation counts as 4 bytes per texel.
    uint32_t block_bytes;
};

const FormatEntry kFormats[] = {
    {37, NIMBRA_TEXTURE_FORMAT_RGBA8, 0},        {43, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, 0},
    {133, NIMBRA_TEXTURE_FORMAT_BC1, 8},         {134, NIMBRA_TEXTURE_FORMAT_BC1_SRGB, 8},
    {137, NIMBRA_TEXTURE_FORMAT_BC3, 16},        {138, NIMBRA_TEXTURE_FORMAT_BC3_SRGB, 16},
    {139, NIMBRA_TEXTURE_FORMAT_BC4, 8},         {141, NIMBRA_TEXTURE_FORMAT_BC5, 16},
    {143, NIMBRA_TEXTURE_FORMAT_BC6H_UFLOAT, 16}, {144, NIMBRA_TEXTURE_FORMAT_BC6H_FLOAT, 16},
    {145, NIMBRA_TEXTURE_FORMAT_BC7, 16},        {146, NIMBRA_TEXTURE_FORMAT_BC7_SRGB, 16},
};

const FormatEntry* find_vk_format(uint32_t vk_format)
{
    for (const FormatEntry& f : kFormats) {
        if (f.vk_format == vk_format) return &f;
    }
    return nullptr;
}

// Looks the other way, from the engine's format number, because ktx2_expected_level_size is given
// that one and not the file's.
const FormatEntry* find_format(uint32_t format)
{
    for (const FormatEntry& f : kFormats) {
        if (f.format == format) return &f;
    }
    return nullptr;
}

// Tests by division before multiplying, since an unsigned product would wrap silently; a value of
// 0 for a skips the division. On false *out is left as it was.
bool mul_u64(uint64_t a, uint64_t b, uint64_t* out)
{
    if (a != 0 && b > UINT64_MAX / a) return false;
    *out = a * b;
    return true;
}

// Also releases a half-built texture: parse zeroes its allocations, so unused slots are null and
// owns_bytes is still 0 until parsing has succeeded. The slots must be freed before the array that
// holds them.
void free_texture(ktx2_texture* t)
{
    if (!t) return;
    if (t->decompressed) {
        for (uint32_t i = 0; i < t->level_count; ++i) free(t->decompressed[i]);
    }
    free(t->decompressed);
    free(t->levels);
    if (t->owns_bytes) free(const_cast<uint8_t*>(t->bytes));
    free(t);
}

// The texture takes over the bytes only on success with owns set; after a failure they are still
// the caller's to free. Null bytes give KTX2_STATUS_INVALID without a message.
ktx2_texture* parse(const uint8_t* bytes, size_t size, const char* name, bool owns, int32_t* status)
{
    *status = KTX2_STATUS_INVALID;
    if (!bytes) return nullptr;
    if (!name) name = "<mem>";
    auto fail = [&](int32_t code) -> ktx2_texture* {
        *status = code;
        return nullptr;
    };
    // The size test comes first because the identifier comparison and the header reads below need
    // these 80 bytes.
    if (size < kHeaderBytes || memcmp(bytes, kIdentifier, sizeof(kIdentifier)) != 0) {
        Nimbra_LogError(kCategory, "[ktx2] %s: bad magic / too small", name);
        return fail(KTX2_STATUS_INVALID);
    }
    const uint32_t vk_format = rd32(bytes + 12);
    const uint32_t width = rd32(bytes + 20);
    const uint32_t height = rd32(bytes + 24);
    const uint32_t depth = rd32(bytes + 28);
    const uint32_t layers = rd32(bytes + 32);
    const uint32_t faces = rd32(bytes + 36);
    const uint32_t level_count = rd32(bytes + 40);
    const uint32_t scheme = rd32(bytes + 44);

    const FormatEntry* fmt = find_vk_format(vk_format);
    if (!fmt) {
        Nimbra_LogError(kCategory, "[ktx2] %s: unsupported vkFormat=%u", name, vk_format);
        return fail(KTX2_STATUS_INVALID);
    }
    if ((faces != 1 && faces != 6) || depth > 1 || layers > 1) {
        Nimbra_LogError(kCategory, "[ktx2] %s: only 2D or cubemap textures supported (faces=%u layers=%u depth=%u)",
                        name, faces, layers, depth);
        return fail(KTX2_STATUS_INVALID);
    }
    if (width == 0 || height == 0) {
        Nimbra_LogError(kCategory, "[ktx2] %s: a 2D texture needs both sides (%u x %u)", name, width, height);
        return fail(KTX2_STATUS_INVALID);
    }
    if (faces == 6 && width != height) {
        Nimbra_LogError(kCategory, "[ktx2] %s: cubemap requires square faces (%u x %u)", name, width, height);
        return fail(KTX2_STATUS_INVALID);
    }
    if (scheme != 0 && scheme != 2) {
        Nimbra_LogError(kCategory, "[ktx2] %s: supercompression scheme %u not supported (only 0=raw and 2=zstd)",
                        name, scheme);
        return fail(KTX2_STATUS_INVALID);
    }
    if (level_count == 0) {
        Nimbra_LogError(kCategory, "[ktx2] %s: levelCount=0 (runtime mip generation) not supported", name);
        return fail(KTX2_STATUS_INVALID);
    }
    // Level sizes come from shifting the sides by the level number.
    if (level_count > KTX2_MAX_LEVELS) {
        Nimbra_LogError(kCategory, "[ktx2] %s: levelCount=%u is more than %d", name, level_count, KTX2_MAX_LEVELS);
        return fail(KTX2_STATUS_INVALID);
    }
    // Three levels, for example, need 80 + 3 * 24 = 152 bytes. With this known, the level loop can
    // read each index entry without a bounds check of its own.
    if ((uint64_t)size < (uint64_t)kHeaderBytes + (uint64_t)kIndexEntryBytes * level_count) {
        Nimbra_LogError(kCategory, "[ktx2] %s: file truncated before level index", name);
        return fail(KTX2_STATUS_INVALID);
    }

    ktx2_texture* t = (ktx2_texture*)calloc(1, sizeof(ktx2_texture));
    if (!t) return fail(KTX2_STATUS_NO_MEMORY);
    t->level_count = level_count;
    t->levels = (ktx2_level_data*)calloc(level_count, sizeof(ktx2_level_data));
    t->decompressed = (uint8_t**)calloc(level_count, sizeof(uint8_t*));
    if (!t->levels || !t->decompressed) {
        free_texture(t);
        return fail(KTX2_STATUS_NO_MEMORY);
    }

    for (uint32_t level = 0; level < level_count; ++level) {
        const uint8_t* entry = bytes + kHeaderBytes + (size_t)level * kIndexEntryBytes;
        const uint64_t offset = rd64(entry);
        const uint64_t length = rd64(entry + 8);
        const uint64_t unpacked = rd64(entry + 16);
        // A level's bytes lie after the level index and inside the file; a level
        // without bytes has nothing to upload.
        const uint64_t index_end = (uint64_t)kHeaderBytes + (uint64_t)kIndexEntryBytes * level_count;
        // offset is compared with size before the subtraction, which would otherwise wrap, and the
        // sum offset + length is avoided for the same reason. In a file of 200 bytes with one
        // level the data may start at 104, and then length may be at most 96.
        if (offset < index_end || offset > size || length == 0 || length > (uint64_t)size - offset) {
            Nimbra_LogError(kCategory, "[ktx2] %s: level %u index out of range (off=%llu len=%llu file=%zu)", name,
                            level, (unsigned long long)offset, (unsigned long long)length, size);
            free_texture(t);
            return fail(KTX2_STATUS_INVALID);
        }
        // A 5 x 2 image gives 2 x 1 at level 1 and 1 x 0 at level 2, which the clamp makes 1 x 1.
        uint32_t lw = width >> level, lh = height >> level;
        if (lw == 0) lw = 1;
        if (lh == 0) lh = 1;
        // The upload copies the bytes a level of this size needs, so a shorter
        // level would be read past its end.
        uint64_t expected = 0;
        if (!ktx2_expected_level_size(fmt->format, lw, lh, faces, &expected)) {
            Nimbra_LogError(kCategory, "[ktx2] %s: level %u of %u x %u texels is too large", name, level, lw, lh);
            free_texture(t);
            return fail(KTX2_STATUS_INVALID);
        }
        // For a supercompressed level this is only the index's claim; the result of the
        // decompression is held against it further down.
        const uint64_t stored = scheme == 2 ? unpacked : length;
        if (stored < expected) {
            Nimbra_LogError(kCategory, "[ktx2] %s: level %u holds %llu bytes, %llu expected", name, level,
                            (unsigned long long)stored, (unsigned long long)expected);
            free_texture(t);
            return fail(KTX2_STATUS_INVALID);
        }
        if (scheme == 2) {
            // The limit also keeps the cast of expected to size_t below from cutting it off where
            // size_t has 32 bits.
            if (expected > KTX2_MAX_UNPACKED_LEVEL_BYTES) {
                Nimbra_LogError(kCategory, "[ktx2] %s: level %u unpacks to %llu bytes, more than %llu", name, level,
                                (unsigned long long)expected, (unsigned long long)KTX2_MAX_UNPACKED_LEVEL_BYTES);
                free_texture(t);
                return fail(KTX2_STATUS_INVALID);
            }
            const uint8_t* packed = bytes + offset;
            // A first frame that states more than the indexed size cannot match;
            // that is known before anything is allocated.
            const unsigned long long declared = ZSTD_getFrameContentSize(packed, (size_t)length);
            // The two special results are very large unsigned numbers, so they have to be ruled
            // out before the comparison. Both cases go on to ZSTD_decompress, which judges the
            // data itself.
            if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR && declared > unpacked) {
                Nimbra_LogError(kCategory, "[ktx2] %s: level %u zstd decompress failed (%s)", name, level,
                                "size mismatch");
                free_texture(t);
                return fail(KTX2_STATUS_INVALID);
            }
            // Never more than the level needs: longer content fails below.
            const size_t capacity = (size_t)expected;
            uint8_t* copy = (uint8_t*)malloc(capacity ? capacity : 1u);
            if (!copy) {
                Nimbra_LogError(kCategory, "[ktx2] %s: level %u alloc %llu failed", name, level,
                                (unsigned long long)capacity);
                free_texture(t);
                return fail(KTX2_STATUS_NO_MEMORY);
            }
            // The slot takes the buffer before decompression so that free_texture releases it on
            // the error path too.
            t->decompressed[level] = copy;
            const size_t got = ZSTD_decompress(copy, capacity, packed, (size_t)length);
            // unpacked is at least expected here and got cannot exceed expected, so equality means
            // the level has exactly the size its dimensions need.
            if (ZSTD_isError(got) || got != unpacked) {
                Nimbra_LogError(kCategory, "[ktx2] %s: level %u zstd decompress failed (%s)", name, level,
                                ZSTD_isError(got) ? ZSTD_getErrorName(got) : "size mismatch");
                free_texture(t);
                return fail(KTX2_STATUS_INVALID);
            }
            t->levels[level].data = copy;
            t->levels[level].size = got;
        } else {
            t->levels[level].data = bytes + offset;
            t->levels[level].size = (size_t)length;
        }
        t->levels[level].width = lw;
        t->levels[level].height = lh;
    }

    // Set only now, after the last failure exit: an earlier owns_bytes would make free_texture
    // release bytes that ktx2_open frees as well.
    t->bytes = bytes;
    t->size = size;
    t->owns_bytes = owns ? 1 : 0;
    t->format = fmt->format;
    t->width = width;
    t->height = height;
    t->face_count = faces;
    t->block_compressed = fmt->block_bytes ? 1 : 0;
    t->block_bytes = fmt->block_bytes;
    *status = KTX2_STATUS_OK;
    return t;
}

} // namespace

// Blocks cover 4 x 4 texels and partly filled ones count in full: 10 x 6 texels of BC1 are 3 x 2
// blocks of 8 bytes, 48 for one face. The sides are widened before 3 is added so that one near the
// 32-bit limit doesn't wrap.
bool ktx2_expected_level_size(uint32_t format, uint32_t width, uint32_t height, uint32_t faces, uint64_t* bytes)
{
    const FormatEntry* fmt = find_format(format);
    if (!fmt || !bytes) return false;
    uint64_t n = 0;
    if (fmt->block_bytes) {
        const uint64_t bw = ((uint64_t)width + 3) / 4, bh = ((uint64_t)height + 3) / 4;
        return mul_u64(bw, bh, &n) && mul_u64(n, faces, &n) && mul_u64(n, fmt->block_bytes, bytes);
    }
    return mul_u64(width, height, &n) && mul_u64(n, faces, &n) && mul_u64(n, 4, bytes);
}

ktx2_texture* ktx2_open(const char* path)
{
    if (!path) return nullptr;
    void* data = nullptr;
    size_t size = 0;
    if (!NimbraInputFile_ReadAll(path, KTX2_MAX_FILE_BYTES, &data, &size)) return nullptr;
    int32_t status = 0;
    ktx2_texture* t = parse((const uint8_t*)data, size, path, true, &status);
    // parse leaves the bytes alone when it fails, so they are freed here.
    if (!t) free(data);
    return t;
}

ktx2_texture* ktx2_open_mem(const uint8_t* bytes, size_t size, const char* name)
{
    int32_t status = 0;
    return parse(bytes, size, name, false, &status);
}

ktx2_texture* ktx2_open_mem_status(const uint8_t* bytes, size_t size, const char* name, int32_t* status)
{
    int32_t local = 0;
    ktx2_texture* t = parse(bytes, size, name, false, &local);
    if (status) *status = local;
    return t;
}

void ktx2_close(ktx2_texture* texture) { free_texture(texture); }

uint32_t ktx2_format(const ktx2_texture* t) { return t ? t->format : 0; }
uint32_t ktx2_width(const ktx2_texture* t) { return t ? t->width : 0; }
uint32_t ktx2_height(const ktx2_texture* t) { return t ? t->height : 0; }
uint32_t ktx2_level_count(const ktx2_texture* t) { return t ? t->level_count : 0; }
uint32_t ktx2_face_count(const ktx2_texture* t) { return t ? t->face_count : 0; }
int32_t ktx2_is_block_compressed(const ktx2_texture* t) { return t ? t->block_compressed : 0; }

ktx2_level_data ktx2_level(const ktx2_texture* t, uint32_t level)
{
    if (!t || level >= t->level_count) return ktx2_level_data{};
    return t->levels[level];
}

ktx2_level_data ktx2_level_face(const ktx2_texture* t, uint32_t level, uint32_t face)
{
    if (!t || level >= t->level_count || face >= t->face_count || !t->levels[level].data) return ktx2_level_data{};
    ktx2_level_data out = t->levels[level];
    // The faces lie one after the other in equal parts: a BC7 cube level of 8 x 8 texels has 6 *
    // 64 = 384 bytes, so face 2 starts at 128.
    out.size = t->levels[level].size / t->face_count;
    out.data = t->levels[level].data + (size_t)face * out.size;
    return out;
}

int32_t ktx2_block_info(const ktx2_texture* t, uint32_t* block_width, uint32_t* block_height, uint32_t* block_bytes)
{
    const bool block = t && t->block_compressed;
    if (block_width) *block_width = block ? 4 : 0;
    if (block_height) *block_height = block ? 4 : 0;
    if (block_bytes) *block_bytes = block ? t->block_bytes : 0;
    return block ? 4 : 0;
}

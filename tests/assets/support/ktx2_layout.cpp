/*
 * Checks the byte layout of a KTX2 file strictly and returns one line of text per problem, or an
 * empty list. The check goes through the file in order: header, level index, descriptor, key/value
 * data, global data, levels. Stages return early when they find problems, because later ones use
 * the checked values as divisors, shifts and read offsets. A running end position says where the
 * next section has to start, so gaps and overlaps show up as wrong offsets.
 */
#include "assets/support/ktx2_layout.h"

#include <cstdio>
#include <cstring>

namespace {

// Puts the value together byte by byte, lowest first, so neither the host's byte order nor the
// alignment of p matters.
uint32_t rd32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint64_t rd64(const uint8_t* p) { return (uint64_t)rd32(p) | ((uint64_t)rd32(p + 4) << 32); }

// Bytes of one texel block and its width and height in texels; 0 for a format the
// check does not know.
uint32_t block_bytes(uint32_t vk_format, uint32_t* block_side)
{
    *block_side = 1;
    // Formats are either single texels of 4 bytes or 4 x 4 blocks of 8 or 16 bytes. A new format
    // needs its size here, and block_side is set to 1 unless the case changes it.
    switch (vk_format) {
    case 37:
    case 43: return 4;
    case 133:
    case 134:
    case 139: *block_side = 4; return 8;
    case 137:
    case 138:
    case 141:
    case 143:
    case 144:
    case 145:
    case 146: *block_side = 4; return 16;
    default: return 0;
    }
}

// Rounds v up to a multiple of a, which must not be 0 but need not be a power of two: 13 to 8
// gives 16, and 16 stays 16.
uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Collects messages. The arguments are all unsigned long long, so formats must use %llu whatever
// the type at the call; unused ones are ignored, and text past 255 characters is cut.
struct Problems {
    std::vector<std::string> lines;
    void add(const char* format, unsigned long long a = 0, unsigned long long b = 0, unsigned long long c = 0)
    {
        char line[256];
        snprintf(line, sizeof(line), format, a, b, c);
        lines.push_back(line);
    }
};

} // namespace

std::vector<std::string> VekKtx2_LayoutProblems(const uint8_t* f, size_t size)
{
    Problems p;
    static const uint8_t kId[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // The fixed header takes 80 bytes, so the reads below stay inside the file once this passes.
    if (f == nullptr || size < 80 || memcmp(f, kId, 12) != 0) {
        p.add("not a KTX2 file (identifier or size %llu)", size);
        return p.lines;
    }
    const uint32_t vk_format = rd32(f + 12), type_size = rd32(f + 16), width = rd32(f + 20), height = rd32(f + 24);
    const uint32_t depth = rd32(f + 28), layers = rd32(f + 32), faces = rd32(f + 36), levels = rd32(f + 40);
    const uint32_t scheme = rd32(f + 44);
    const uint32_t dfd_offset = rd32(f + 48), dfd_length = rd32(f + 52);
    const uint32_t kvd_offset = rd32(f + 56), kvd_length = rd32(f + 60);
    const uint64_t sgd_offset = rd64(f + 64), sgd_length = rd64(f + 72);

    uint32_t side = 1;
    const uint32_t block = block_bytes(vk_format, &side);
    if (block == 0) p.add("vkFormat %llu is not one the check knows", vk_format);
    if (type_size != 1) p.add("typeSize %llu, 1 expected for vkFormat %llu", type_size, vk_format);
    if (width == 0) p.add("pixelWidth 0");
    if (height == 0) p.add("pixelHeight 0 (a 2D texture or cube map needs a height)");
    if (depth != 0) p.add("pixelDepth %llu in a 2D texture", depth);
    if (layers != 0) p.add("layerCount %llu: the files are not arrays", layers);
    if (faces != 1 && faces != 6) p.add("faceCount %llu", faces);
    if (faces == 6 && width != height) p.add("cube map faces of %llu x %llu are not square", width, height);
    uint32_t max_levels = 1;
    // Counts halvings of the longer side down to 1: 10, 5, 2, 1 allows 4 levels.
    for (uint32_t s = width > height ? width : height; s > 1; s >>= 1) ++max_levels;
    if (levels == 0 || levels > max_levels) p.add("levelCount %llu outside 1..%llu", levels, max_levels);
    if (scheme != 0 && scheme != 2) p.add("supercompressionScheme %llu is neither none nor Zstandard", scheme);
    // The rest relies on these values: a block size of 0 would make the alignment 0 and align_up
    // divide by it, and a huge level count would shift too far.
    if (!p.lines.empty()) return p.lines;

    // An index entry is 24 bytes, so 4 levels end at 80 + 96 = 176.
    const uint64_t index_end = 80 + 24ull * levels;
    if (index_end > size) {
        p.add("level index of %llu levels ends at %llu, past the file's %llu bytes", levels, index_end, size);
        return p.lines;
    }
    // The descriptor follows the level index directly and states its own length.
    if (dfd_length == 0 || dfd_offset == 0) p.add("no data format descriptor (offset %llu length %llu)", dfd_offset, dfd_length);
    if (dfd_offset != index_end) p.add("dfdByteOffset %llu, the level index ends at %llu", dfd_offset, index_end);
    if ((uint64_t)dfd_offset + dfd_length > size) p.add("descriptor ends past the file (%llu + %llu)", dfd_offset, dfd_length);
    uint64_t section_end = index_end;
    // The descriptor is read just when no problem was found so far, which proves that it lies
    // inside the file, and when it is long enough for the words used here.
    if (p.lines.empty() && dfd_length >= 4 + 24) {
        const uint8_t* d = f + dfd_offset;
        if (rd32(d) != dfd_length) p.add("dfdTotalSize %llu, dfdByteLength %llu", rd32(d), dfd_length);
        const uint8_t* b = d + 4;
        // The upper 16 bits hold the block's size and the lower 16 its version. The size is 24
        // bytes plus 16 per sample, and the total adds the 4-byte length in front: one sample
        // gives 40 and 44.
        const uint32_t block_size = rd32(b + 4) >> 16;
        if (rd32(b) != 0) p.add("descriptor block is not the basic block of vendor 0 (word %llu)", rd32(b));
        if ((rd32(b + 4) & 0xFFFF) != 2) p.add("descriptor version %llu, 2 expected", rd32(b + 4) & 0xFFFF);
        if (block_size < 24 || (block_size - 24) % 16 != 0 || 4 + block_size != dfd_length)
            p.add("descriptor block size %llu in a descriptor of %llu bytes", block_size, dfd_length);
        // Block dimensions are stored less one, so a 4 x 4 block has 3 in each of the two low
        // bytes.
        const uint32_t dims = rd32(b + 12);
        if ((dims & 0xFF) + 1 != side || ((dims >> 8) & 0xFF) + 1 != side)
            p.add("texel block of %llu x %llu, the format's is %llu", (dims & 0xFF) + 1, ((dims >> 8) & 0xFF) + 1, side);
        section_end = (uint64_t)dfd_offset + dfd_length;
    }
    // Key/value data: none, or right after the descriptor; global data: none, or
    // after them on a multiple of 8. Zstandard has no global data.
    if (kvd_length == 0 && kvd_offset != 0) p.add("kvdByteOffset %llu without key/value data", kvd_offset);
    if (kvd_length != 0) {
        if (kvd_offset != section_end) p.add("kvdByteOffset %llu, the descriptor ends at %llu", kvd_offset, section_end);
        if ((uint64_t)kvd_offset + kvd_length > size) p.add("key/value data end past the file");
        section_end = (uint64_t)kvd_offset + kvd_length;
    }
    if (sgd_length == 0 && sgd_offset != 0) p.add("sgdByteOffset %llu without global data", sgd_offset);
    if (sgd_length != 0) {
        // The header check lets just schemes 0 and 2 through, so global data of any length is
        // reported here.
        if (scheme != 1) p.add("supercompression global data (%llu bytes) with scheme %llu", sgd_length, scheme);
        if (sgd_offset != align_up(section_end, 8)) p.add("sgdByteOffset %llu, expected %llu", sgd_offset, align_up(section_end, 8));
        section_end = sgd_offset + sgd_length;
    }
    // Level offsets are measured from section_end, which means nothing if a section before it was
    // wrong.
    if (!p.lines.empty()) return p.lines;

    // Levels, smallest first, each at the next aligned place after the one before.
    const uint64_t alignment = scheme == 0 ? (block % 4 == 0 ? block : block * 4) : 1;
    uint64_t expected_offset = align_up(section_end, alignment);
    uint64_t padding_from = section_end;
    // Runs from the last index entry, the smallest level, down to 0; the signed counter lets the
    // loop end at -1. A 10 x 6 image in 16-byte blocks, with a 44-byte descriptor after the index,
    // ends its sections at 220, so levels 3 to 0 start at 224, 240, 256 and 288.
    for (int32_t level = (int32_t)levels - 1; level >= 0; --level) {
        const uint8_t* e = f + 80 + 24 * (size_t)level;
        const uint64_t offset = rd64(e), length = rd64(e + 8), raw = rd64(e + 16);
        if (offset != expected_offset) p.add("level %llu: byteOffset %llu, expected %llu", (unsigned)level, offset, expected_offset);
        // Comparing with size - offset avoids the overflow that offset + length could have. The
        // function stops here because the next positions would be built on a bad range.
        if (offset > size || length > size - offset) {
            p.add("level %llu lies outside the file (offset %llu length %llu)", (unsigned)level, offset, length);
            return p.lines;
        }
        // Looks at the gap between the previous end and this level, and reports just the first
        // nonzero byte of it.
        for (uint64_t i = padding_from; i < offset && i < size; ++i) {
            if (f[i] != 0) {
                p.add("padding byte %llu before level %llu is not zero", i, (unsigned)level);
                break;
            }
        }
        // Sides halve but stay at least 1, and partial blocks count as whole ones. At 10 x 6 with
        // 16-byte blocks, level 1 is 5 x 3, so 2 x 1 blocks and 32 bytes; a cube map has six times
        // that.
        const uint64_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
        const uint64_t expected_raw = (w + side - 1) / side * ((h + side - 1) / side) * block * faces;
        if (raw != expected_raw) p.add("level %llu: uncompressedByteLength %llu, expected %llu", (unsigned)level, raw, expected_raw);
        if (scheme == 0 && length != raw) p.add("level %llu: byteLength %llu differs from the raw %llu", (unsigned)level, length, raw);
        if (length == 0) p.add("level %llu is empty", (unsigned)level);
        // The next level is expected after where this one really ends, so one wrong offset is not
        // reported again for each level that follows.
        padding_from = offset + length;
        expected_offset = align_up(offset + length, alignment);
    }
    // After level 0 this is the end of the image data, which must also be the end of the file.
    if (padding_from != size) p.add("%llu bytes after the last level (file of %llu)", size - padding_from, size);
    return p.lines;
}

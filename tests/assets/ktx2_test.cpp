/*
 * Checks the KTX2 writer and reader against each other and against fixed byte offsets. Small
 * helpers read and patch little-endian fields in a file held as a byte vector, so a test can write
 * a file, look at its header and level index, or damage one field and see how the reader answers.
 * The writer returns malloc buffers, which are turned into vectors at once. Raw levels are read in
 * place, so the vector behind an open texture must outlive it. A separate layout check is run over
 * the writer's files and is itself tested with broken ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zstd.h>

#include "assets/ktx2_reader.h"
#include "assets/ktx2_writer.h"
#include "assets/support/codec_images.h"
#include "assets/support/ktx2_layout.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "support/time_limit.h"

namespace {

// Little-endian whatever the machine's own order. Each byte is widened before the shift, so a top
// byte of 128 or more cannot overflow a signed int. The four bytes must lie within the file.
uint32_t rd32(const std::vector<uint8_t>& f, size_t at)
{
    return (uint32_t)f[at] | (uint32_t)f[at + 1] << 8 | (uint32_t)f[at + 2] << 16 | (uint32_t)f[at + 3] << 24;
}
// The low word comes first, and the high word is widened before it is shifted into place.
uint64_t rd64(const std::vector<uint8_t>& f, size_t at) { return rd32(f, at) | (uint64_t)rd32(f, at + 4) << 32; }
// Overwrites four bytes in place and does not grow the vector, so the field must already exist.
void wr32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) f[at + i] = (uint8_t)(v >> (8 * i));
}
void wr64(std::vector<uint8_t>& f, size_t at, uint64_t v)
{
    wr32(f, at, (uint32_t)v);
    wr32(f, at + 4, (uint32_t)(v >> 32));
}

// Takes ownership of a buffer from a successful writer call: the bytes are copied and the malloc
// block is freed, so the caller must not use the pointer again.
std::vector<uint8_t> take(uint8_t* data, size_t size)
{
    std::vector<uint8_t> v(data, data + size);
    free(data);
    return v;
}

// Wraps the container builder for hand-made levels. An empty vector means it refused. The level
// descriptions only point at their bytes, which must stay alive during the call.
std::vector<uint8_t> build(uint32_t vk, int32_t faces, const std::vector<ktx2_level_desc>& levels, uint8_t zstd)
{
    size_t size = 0;
    uint8_t* data = build_ktx2_buf(vk, faces, levels.data(), (int32_t)levels.size(), zstd, &size);
    if (!data) return {};
    return take(data, size);
}

// A varied pattern whose alpha is then set to 255 throughout. With opaque pixels, premultiplying
// changes nothing, so tests of layout and size need not think about alpha.
std::vector<uint8_t> gradient(int32_t w, int32_t h)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)(i * 7 + (i >> 5));
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

// Writes a linear RGBA8 file with at most limit levels, where 0 sets no limit. Without pixels it
// uses the gradient; given pixels must hold w * h * 4 bytes. A refused write gives an empty
// vector.
std::vector<uint8_t> rgba_mips(int32_t w, int32_t h, int32_t limit, int32_t keep_alpha = 0, uint8_t zstd = 0,
                               const std::vector<uint8_t>& pixels = {})
{
    const std::vector<uint8_t> px = pixels.empty() ? gradient(w, h) : pixels;
    uint8_t* out = nullptr;
    size_t size = 0;
    if (!write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(w, h, px.data(), 0, zstd, limit, keep_alpha, &out,
                                                                     &size)) {
        return {};
    }
    return take(out, size);
}

// Pins the smallest complete container byte by byte. 5 x 3 texels need 2 x 1 blocks of 16 bytes,
// hence the 32 bytes of level data.
TEST(Ktx2Writer, ContainerOfOneBc7LevelOfFiveByThreeTexels)
{
    std::vector<uint8_t> blocks(32);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = (uint8_t)(i + 1);
    const std::vector<uint8_t> f = build(KTX2_VK_BC7_UNORM, 1, {{5, 3, blocks.data(), 32}}, 0);
    ASSERT_EQ(f.size(), 192u);
    const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(memcmp(f.data(), id, 12), 0);
    // The 13 fields from offset 12: format, type size, width, height, depth, layers, faces,
    // levels, scheme, then offset and length of the descriptor and of the key/value data. The
    // descriptor starts at 104, which is the 80-byte header plus one index entry of 24 bytes.
    const uint32_t header[] = {145, 1, 5, 3, 0, 0, 1, 1, 0, 104, 44, 0, 0};
    for (size_t i = 0; i < sizeof(header) / 4; ++i) EXPECT_EQ(rd32(f, 12 + i * 4), header[i]) << "field at " << 12 + i * 4;
    // Offsets 64 and 72 hold the position and length of the supercompression global data, which
    // this file does not have.
    EXPECT_EQ(rd64(f, 64), 0u);
    EXPECT_EQ(rd64(f, 72), 0u);
    // Level index: the level starts at the first multiple of 16 after the
    // descriptor (104 + 44 = 148).
    EXPECT_EQ(rd64(f, 80), 160u);
    EXPECT_EQ(rd64(f, 88), 32u);
    EXPECT_EQ(rd64(f, 96), 32u);
    EXPECT_EQ(memcmp(&f[160], blocks.data(), 32), 0);
    // The gap between the descriptor's end at 148 and the level at 160 must be filled with zeros.
    for (size_t i = 148; i < 160; ++i) EXPECT_EQ(f[i], 0) << i;
    // The basic descriptor: total size, block of 40 bytes version 2, BC7 model,
    // BT.709 primaries, linear, 4 x 4 texel blocks of 16 bytes, one 128-bit sample.
    const uint32_t dfd[] = {44, 0, 2u | (40u << 16), 134u | (1u << 8) | (1u << 16), 3u | (3u << 8), 16, 0,
                            127u << 16, 0, 0, 0xFFFFFFFFu};
    for (size_t i = 0; i < sizeof(dfd) / 4; ++i) EXPECT_EQ(rd32(f, 104 + i * 4), dfd[i]) << "descriptor word " << i;
}

TEST(Ktx2Writer, RgbaLevelsSmallestFirstAfterTheIndex)
{
    const std::vector<uint8_t> f = rgba_mips(4, 4, 0);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(rd32(f, 40), 3u);
    // Index 80 + 72 = 152, descriptor of four samples 92 bytes: data from 244.
    EXPECT_EQ(rd32(f, 48), 152u);
    // The descriptor's length is 4 bytes for its total size, 24 for the block header and 4 x 16
    // for the samples.
    EXPECT_EQ(rd32(f, 52), 92u);
    // Offset and length per level, largest level first as in the index. In the file the order is
    // reversed: 1 x 1 fills 244 to 248, 2 x 2 runs on to 264 and 4 x 4 to 328, which is the end of
    // the file.
    const uint64_t expected[3][2] = {{264, 64}, {248, 16}, {244, 4}};
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(rd64(f, 80 + l * 24), expected[l][0]) << "level " << l;
        EXPECT_EQ(rd64(f, 88 + l * 24), expected[l][1]);
        EXPECT_EQ(rd64(f, 96 + l * 24), expected[l][1]);
    }
    EXPECT_EQ(f.size(), 328u);
    // sRGB format and descriptor: transfer 2, alpha sample marked linear.
    uint8_t* out = nullptr;
    size_t size = 0;
    const std::vector<uint8_t> px = gradient(4, 4);
    ASSERT_TRUE(write_ktx2_rgba_with_generated_mips_to_buffer(4, 4, px.data(), 1, 0, &out, &size));
    const std::vector<uint8_t> s = take(out, size);
    EXPECT_EQ(rd32(s, 12), 43u);
    // The transfer function is the third byte of the descriptor's fourth word, where the linear
    // BC7 file above has a 1.
    EXPECT_EQ((rd32(s, 152 + 12) >> 16) & 0xFF, 2u);
    // Samples begin 28 bytes into the descriptor and take 16 bytes each, so this is the fourth
    // one, alpha. Its top byte joins channel 15 with the linear flag 0x10, giving 0x1F.
    EXPECT_EQ(rd32(s, 152 + 28 + 3 * 16) >> 24, 0x1Fu);
}

// Sides are halved and rounded down, and the chain ends with the first level that has a side of 1.
// So 5 x 3 goes to 2 x 1 and stops, and 2048 x 4 ends at 512 x 1. A limit other than 0 can end it
// earlier.
TEST(Ktx2Writer, MipChainStopsAtTheFirstSideOfOneAtSixteenOrAtTheLimit)
{
    struct Case {
        int32_t w, h, limit;
        std::vector<std::pair<uint32_t, uint32_t>> levels;
    };
    const Case cases[] = {
        {1, 1, 0, {{1, 1}}},
        {4, 4, 0, {{4, 4}, {2, 2}, {1, 1}}},
        {2048, 4, 0, {{2048, 4}, {1024, 2}, {512, 1}}},
        {5, 3, 0, {{5, 3}, {2, 1}}},
        {7, 1, 0, {{7, 1}}},
        {64, 64, 1, {{64, 64}}},
        {64, 64, 2, {{64, 64}, {32, 32}}},
        {2048, 2048, 3, {{2048, 2048}, {1024, 1024}, {512, 512}}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> f = rgba_mips(c.w, c.h, c.limit);
        ktx2_texture* t = ktx2_open_mem(f.data(), f.size(), "mips");
        ASSERT_NE(t, nullptr) << c.w << "x" << c.h;
        // Fatal on a mismatch, because the loop below asks for as many levels as the case lists.
        ASSERT_EQ(ktx2_level_count(t), c.levels.size()) << c.w << "x" << c.h << " limit " << c.limit;
        for (size_t l = 0; l < c.levels.size(); ++l) {
            const ktx2_level_data d = ktx2_level(t, (uint32_t)l);
            EXPECT_EQ(d.width, c.levels[l].first);
            EXPECT_EQ(d.height, c.levels[l].second);
            EXPECT_EQ(d.size, (size_t)d.width * d.height * 4);
        }
        ktx2_close(t);
    }
    uint8_t* out = nullptr;
    size_t size = 0;
    const std::vector<uint8_t> px = gradient(4, 4);
    // A negative limit, an alpha mode other than 0 or 1, a zero width and missing pixels are all
    // refused. After the four calls the outputs are still null and 0, so there is nothing to free.
    EXPECT_FALSE(write_ktx2_rgba_with_generated_mips_to_buffer_limited(4, 4, px.data(), 0, 0, -1, &out, &size));
    EXPECT_FALSE(write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(4, 4, px.data(), 0, 0, 0, 2, &out, &size));
    EXPECT_FALSE(write_ktx2_rgba_with_generated_mips_to_buffer(0, 4, px.data(), 0, 0, &out, &size));
    EXPECT_FALSE(write_ktx2_rgba_with_generated_mips_to_buffer(4, 4, nullptr, 0, 0, &out, &size));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(Ktx2Writer, KeepAlphaChoosesPremultiplyOrTheStraightAlphaFilter)
{
    // One opaque red texel and three fully transparent green ones.
    const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0};
    // The same pixels go through both alpha modes. The 2 x 2 image has just one smaller level, a
    // single texel made from all four, so its value can be worked out by hand.
    for (int32_t keep = 0; keep <= 1; ++keep) {
        const std::vector<uint8_t> f = rgba_mips(2, 2, 0, keep, 0, px);
        ktx2_texture* t = ktx2_open_mem(f.data(), f.size(), "alpha");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(ktx2_level_count(t), 2u);
        const ktx2_level_data l0 = ktx2_level(t, 0), l1 = ktx2_level(t, 1);
        if (keep == 0) {
            // Transparent texels become transparent black; the mean is premultiplied.
            EXPECT_EQ(l0.data[5], 0);
            // Red and alpha are both 255 in one texel of four: 255 / 4 = 63.75, rounded to 64.
            // Green is 0 because it was multiplied by an alpha of 0 before averaging.
            EXPECT_EQ(std::vector<uint8_t>(l1.data, l1.data + 4), (std::vector<uint8_t>{64, 0, 0, 64}));
        } else {
            // Their colour stays at level 0 and carries no weight in the mip.
            EXPECT_EQ(l0.data[5], 255);
            // Colour is weighted by alpha, so the one opaque texel alone decides it and red stays
            // 255. Alpha is still the plain mean, 64.
            EXPECT_EQ(std::vector<uint8_t>(l1.data, l1.data + 4), (std::vector<uint8_t>{255, 0, 0, 64}));
        }
        ktx2_close(t);
    }
}

TEST(Ktx2Writer, ZstdStoresCompressedAndRawLengths)
{
    // Uniform pixels give repeating blocks, so the largest level is sure to shrink when
    // compressed.
    const std::vector<uint8_t> px(64 * 64 * 4, 200);
    uint8_t* out = nullptr;
    size_t size = 0;
    ASSERT_TRUE(write_ktx2_bc7_with_generated_mips_to_buffer(64, 64, px.data(), 0, 0, 1, &out, &size));
    const std::vector<uint8_t> f = take(out, size);
    EXPECT_EQ(rd32(f, 44), 2u);
    const uint32_t levels = rd32(f, 40);
    // 64, 32, 16, 8, 4, 2 and 1 make seven levels.
    ASSERT_EQ(levels, 7u);
    for (uint32_t l = 0; l < levels; ++l) {
        const uint64_t off = rd64(f, 80 + l * 24), len = rd64(f, 88 + l * 24), raw = rd64(f, 96 + l * 24);
        const uint64_t side = 64u >> l;
        // Supercompressed levels follow each other without padding.
        if (l + 1 < levels) { EXPECT_EQ(off, rd64(f, 80 + (l + 1) * 24) + rd64(f, 88 + (l + 1) * 24)) << l; }
        // Sides are rounded up to whole blocks of 16 bytes: 64 texels are 16 x 16 blocks or 4096
        // bytes, and a side of 1 still takes one block.
        EXPECT_EQ(raw, ((side + 3) / 4) * ((side + 3) / 4) * 16);
        // The size stored in the Zstandard frame itself must agree with the level index.
        EXPECT_EQ(ZSTD_getFrameContentSize(&f[off], len), raw);
        // Asked of the largest level alone. The smallest hold a single 16-byte block, where the
        // frame's own overhead can outweigh any saving.
        if (l == 0) { EXPECT_LT(len, raw); }
    }
    ASSERT_TRUE(write_ktx2_bc7_with_generated_mips_to_buffer(64, 64, px.data(), 0, 0, 0, &out, &size));
    const std::vector<uint8_t> g = take(out, size);
    EXPECT_EQ(rd32(g, 44), 0u);
    // Without Zstandard both lengths in each index entry are the same.
    for (uint32_t l = 0; l < levels; ++l) EXPECT_EQ(rd64(g, 88 + l * 24), rd64(g, 96 + l * 24));
}

TEST(Ktx2Writer, BuilderRefusesWrongLevelsAndFaceCounts)
{
    VekTestLogCapture log;
    std::vector<uint8_t> bytes(64);
    // Starts at 1 so that the reset to 0 by a refused call can be seen.
    size_t size = 1;
    EXPECT_EQ(build_ktx2_buf(37, 2, nullptr, 1, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // A 4 x 4 RGBA8 level needs 64 bytes, and this one is described as one byte short.
    ktx2_level_desc one = {4, 4, bytes.data(), 63};
    EXPECT_EQ(build_ktx2_buf(37, 1, &one, 1, 0, &size), nullptr);
    EXPECT_EQ(build_ktx2_buf(37, 1, &one, 0, 0, &size), nullptr);
    one.size = 64;
    // With 64 bytes the level is right for one face, but six faces need 384.
    EXPECT_EQ(build_ktx2_buf(37, 6, &one, 1, 0, &size), nullptr);
    EXPECT_EQ(build_ktx2_buf(37, 1, &one, 1, 0, nullptr), nullptr);
    // One missing face out of six is enough to refuse the cube map, and no file may be left
    // behind.
    const uint8_t* none[6] = {bytes.data(), bytes.data(), bytes.data(), nullptr, bytes.data(), bytes.data()};
    VekTempDir dir;
    EXPECT_FALSE(write_ktx2_bc7_cubemap_with_generated_mips(dir.at("cube.ktx2").c_str(), 4, none, 0, 0, 0));
    EXPECT_FALSE(dir.exists("cube.ktx2"));
}

// --- Reader ---------------------------------------------------------------------------

std::vector<uint8_t> small_file(uint8_t zstd = 0) { return rgba_mips(4, 4, 1, 0, zstd); }

// Damages one aspect of a good file at a time and expects a null texture, the invalid status and a
// single log line. The raw file is 260 bytes: 80 of header, 24 of index, 92 of descriptor and 64
// of pixels from offset 196. These are the numbers in the messages.
TEST(Ktx2Reader, RefusesMalformedFilesWithTheirMessages)
{
    // A null message stands for a packed file, whose length depends on the compressor. There the
    // test looks just for the part of the text without numbers. The zstd field chooses which kind
    // of file is edited.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* message;
        uint8_t zstd;
    };
    // Some cases sit right on a boundary. An offset of 103 still touches the index, which ends at
    // 104. The wrapping offset is 4 below 2^64, so adding its length of 64 would give 60 and seem
    // to fit. The huge case claims 65536 x 65536 x 4 = 17179869184 bytes and is refused for its
    // size. An unpacked length of 65 gets as far as the decompressor, which produces 64.
    const Case cases[] = {
        {"79 bytes", [](std::vector<uint8_t>& f) { f.resize(79); }, "[ktx2] t: bad magic / too small", 0},
        {"magic", [](std::vector<uint8_t>& f) { f[5] = 'X'; }, "[ktx2] t: bad magic / too small", 0},
        {"format", [](std::vector<uint8_t>& f) { wr32(f, 12, 99); }, "[ktx2] t: unsupported vkFormat=99", 0},
        {"faces", [](std::vector<uint8_t>& f) { wr32(f, 36, 2); },
         "[ktx2] t: only 2D or cubemap textures supported (faces=2 layers=0 depth=0)", 0},
        {"layers", [](std::vector<uint8_t>& f) { wr32(f, 32, 2); },
         "[ktx2] t: only 2D or cubemap textures supported (faces=1 layers=2 depth=0)", 0},
        {"depth", [](std::vector<uint8_t>& f) { wr32(f, 28, 2); },
         "[ktx2] t: only 2D or cubemap textures supported (faces=1 layers=0 depth=2)", 0},
        {"cube", [](std::vector<uint8_t>& f) { wr32(f, 36, 6); wr32(f, 20, 64); wr32(f, 24, 32); },
         "[ktx2] t: cubemap requires square faces (64 x 32)", 0},
        {"scheme", [](std::vector<uint8_t>& f) { wr32(f, 44, 1); },
         "[ktx2] t: supercompression scheme 1 not supported (only 0=raw and 2=zstd)", 0},
        {"no levels", [](std::vector<uint8_t>& f) { wr32(f, 40, 0); },
         "[ktx2] t: levelCount=0 (runtime mip generation) not supported", 0},
        {"33 levels", [](std::vector<uint8_t>& f) { wr32(f, 40, 33); }, "[ktx2] t: levelCount=33 is more than 32", 0},
        {"index", [](std::vector<uint8_t>& f) { f.resize(80); }, "[ktx2] t: file truncated before level index", 0},
        {"range", [](std::vector<uint8_t>& f) { wr64(f, 88, rd64(f, 88) + 1); },
         "[ktx2] t: level 0 index out of range (off=196 len=65 file=260)", 0},
        {"wrapping offset", [](std::vector<uint8_t>& f) { wr64(f, 80, ~0ull - 3); },
         "[ktx2] t: level 0 index out of range (off=18446744073709551612 len=64 file=260)", 0},
        {"no width", [](std::vector<uint8_t>& f) { wr32(f, 20, 0); }, "[ktx2] t: a 2D texture needs both sides (0 x 4)", 0},
        {"no height", [](std::vector<uint8_t>& f) { wr32(f, 24, 0); }, "[ktx2] t: a 2D texture needs both sides (4 x 0)", 0},
        {"level in the header", [](std::vector<uint8_t>& f) { wr64(f, 80, 0); },
         "[ktx2] t: level 0 index out of range (off=0 len=64 file=260)", 0},
        {"level in the index", [](std::vector<uint8_t>& f) { wr64(f, 80, 103); },
         "[ktx2] t: level 0 index out of range (off=103 len=64 file=260)", 0},
        {"empty level at the end", [](std::vector<uint8_t>& f) { wr64(f, 80, 260); wr64(f, 88, 0); },
         "[ktx2] t: level 0 index out of range (off=260 len=0 file=260)", 0},
        {"past the end", [](std::vector<uint8_t>& f) { wr64(f, 80, 261); wr64(f, 88, 0); },
         "[ktx2] t: level 0 index out of range (off=261 len=0 file=260)", 0},
        {"one byte past the end", [](std::vector<uint8_t>& f) { wr64(f, 80, 197); },
         "[ktx2] t: level 0 index out of range (off=197 len=64 file=260)", 0},
        {"packed level past the end", [](std::vector<uint8_t>& f) { wr64(f, 80, f.size()); wr64(f, 88, 0); },
         nullptr, 1},
        {"short level", [](std::vector<uint8_t>& f) { wr64(f, 88, 63); wr64(f, 96, 63); },
         "[ktx2] t: level 0 holds 63 bytes, 64 expected", 0},
        {"short unpacked", [](std::vector<uint8_t>& f) { wr64(f, 96, 63); },
         "[ktx2] t: level 0 holds 63 bytes, 64 expected", 1},
        {"unpacked one too many", [](std::vector<uint8_t>& f) { wr64(f, 96, 65); },
         "[ktx2] t: level 0 zstd decompress failed (size mismatch)", 1},
        {"huge unpacked", [](std::vector<uint8_t>& f) { wr32(f, 20, 65536); wr32(f, 24, 65536); wr64(f, 96, ~0ull); },
         "[ktx2] t: level 0 unpacks to 17179869184 bytes, more than 1073741824", 1},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh file, so the edits do not add up.
        std::vector<uint8_t> f = small_file(c.zstd);
        ASSERT_FALSE(f.empty());
        c.edit(f);
        VekTestLogCapture log;
        int32_t status = -1;
        EXPECT_EQ(ktx2_open_mem_status(f.data(), f.size(), "t", &status), nullptr) << c.what;
        EXPECT_EQ(status, KTX2_STATUS_INVALID) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.contains(std::string("nimbra.scene: ") + c.message)) << c.what;
        } else {
            EXPECT_TRUE(log.contains("index out of range")) << c.what;
        }
        // The reader reports the first fault it meets and stops, so one damaged file gives one
        // line.
        EXPECT_EQ(log.lines().size(), 1u) << c.what;
    }
    EXPECT_EQ(ktx2_open_mem(nullptr, 100, "t"), nullptr);
}

TEST(Ktx2Reader, AcceptsSingleLayersDepthsAndFilesWithoutDescriptor)
{
    std::vector<uint8_t> f = small_file();
    // A layer count and a depth of 1 still mean a plain 2D texture. The value 2 in either field is
    // refused in the test above.
    wr32(f, 32, 1);
    wr32(f, 28, 1);
    ktx2_texture* t = ktx2_open_mem(f.data(), f.size(), nullptr);
    ASSERT_NE(t, nullptr);
    ktx2_close(t);
    // Without a descriptor (as older files are written) it opens the same.
    wr32(f, 48, 0);
    wr32(f, 52, 0);
    t = ktx2_open_mem(f.data(), f.size(), nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ktx2_format(t), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
    EXPECT_EQ(ktx2_is_block_compressed(t), 0);
    // Filled with 9 beforehand, so the zero sum below shows that the call wrote all three outputs
    // even for a format without blocks.
    uint32_t bw = 9, bh = 9, bb = 9;
    EXPECT_EQ(ktx2_block_info(t, &bw, &bh, &bb), 0);
    EXPECT_EQ(bw + bh + bb, 0u);
    ktx2_close(t);
    // Level data may start right after the level index (here 80 + 24 bytes).
    wr64(f, 80, 104);
    t = ktx2_open_mem(f.data(), f.size(), nullptr);
    ASSERT_NE(t, nullptr);
    // An unpacked level is not copied: the pointer leads straight into the caller's buffer. The
    // bytes at 104 are left over from the old descriptor, but only the position matters here.
    EXPECT_EQ(ktx2_level(t, 0).data, f.data() + 104);
    ktx2_close(t);
    // The 24-byte index of an 80-byte header is needed, then the data.
    std::vector<uint8_t> header(f.begin(), f.begin() + 80);
    EXPECT_EQ(ktx2_open_mem(header.data(), header.size(), "h"), nullptr);
}

// Covers the size, position and end of the level and face queries. 100 x 60 halves to 50 x 30, 25
// x 15 and 12 x 7, rounding down each time.
TEST(Ktx2Reader, LevelSizesFacesAndBlockInfo)
{
    // Level 3 of 100 x 60 is 12 x 7.
    const std::vector<uint8_t> f = rgba_mips(100, 60, 4);
    ktx2_texture* t = ktx2_open_mem(f.data(), f.size(), "sizes");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ktx2_level(t, 3).width, 12u);
    EXPECT_EQ(ktx2_level(t, 3).height, 7u);
    // Four levels are numbered 0 to 3. Asking for level 4 gives an empty result instead of an
    // error, and so does a null texture.
    EXPECT_EQ(ktx2_level(t, 4).data, nullptr);
    EXPECT_EQ(ktx2_level(nullptr, 0).size, 0u);
    ktx2_close(t);

    // A cube level of 6 x 16 bytes: face 5 is the last 16, face 6 is nothing.
    std::vector<uint8_t> cube(96);
    // Each byte holds its own index, so the first byte of a face reveals where it was read from:
    // face 5 starts at 5 x 16 = 80.
    for (size_t i = 0; i < cube.size(); ++i) cube[i] = (uint8_t)i;
    const std::vector<uint8_t> c = build(KTX2_VK_BC7_UNORM, 6, {{4, 4, cube.data(), 96}}, 0);
    t = ktx2_open_mem(c.data(), c.size(), "cube");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ktx2_face_count(t), 6u);
    const ktx2_level_data face5 = ktx2_level_face(t, 0, 5);
    EXPECT_EQ(face5.size, 16u);
    EXPECT_EQ(face5.data[0], 80);
    EXPECT_EQ(ktx2_level_face(t, 0, 6).data, nullptr);
    EXPECT_EQ(ktx2_level_face(t, 1, 0).size, 0u);
    ktx2_close(t);

    // BC1 blocks are 8 bytes.
    std::vector<uint8_t> bc1(64);
    const std::vector<uint8_t> b = build(133, 1, {{4, 4, bc1.data(), 64}}, 0);
    t = ktx2_open_mem(b.data(), b.size(), "bc1");
    ASSERT_NE(t, nullptr);
    uint32_t bw = 0, bh = 0, bb = 0;
    EXPECT_EQ(ktx2_block_info(t, &bw, &bh, &bb), 4);
    EXPECT_EQ(bw, 4u);
    EXPECT_EQ(bh, 4u);
    EXPECT_EQ(bb, 8u);
    EXPECT_EQ(ktx2_format(t), (uint32_t)NIMBRA_TEXTURE_FORMAT_BC1);
    ktx2_close(t);
}

// Write -> read in every written format, with and without zstd.
TEST(Ktx2RoundTrip, EveryFormatReadsBackAsWritten)
{
    // 12 x 8 halves to 6 x 4, 3 x 2 and 1 x 1, which gives the four levels expected of the cases
    // without a limit.
    const int32_t w = 12, h = 8;
    const std::vector<uint8_t> px = VekCodecImage_Rgba(w, h);
    struct Case {
        const char* what;
        std::function<bool(uint8_t**, size_t*)> write;
        uint32_t format;
        uint32_t levels;
    };
    // The lambdas hold w, h and px by reference and are called within this test. The cases mix
    // formats, transfer functions and compression, and the limit of 2 in the sRGB BC7 case cuts
    // its chain to two levels.
    const Case cases[] = {
        {"rgba8", [&](uint8_t** o, size_t* s) { return write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), 0, 1, o, s); },
         NIMBRA_TEXTURE_FORMAT_RGBA8, 4},
        {"rgba8 srgb", [&](uint8_t** o, size_t* s) { return write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), 1, 0, o, s); },
         NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, 4},
        {"bc7", [&](uint8_t** o, size_t* s) { return write_ktx2_bc7_with_generated_mips_to_buffer(w, h, px.data(), 0, 0, 1, o, s); },
         NIMBRA_TEXTURE_FORMAT_BC7, 4},
        {"bc7 srgb", [&](uint8_t** o, size_t* s) { return write_ktx2_bc7_with_generated_mips_to_buffer_limited(w, h, px.data(), 1, 1, 0, 2, o, s); },
         NIMBRA_TEXTURE_FORMAT_BC7_SRGB, 2},
        {"bc5", [&](uint8_t** o, size_t* s) { return write_ktx2_bc5_with_generated_mips_to_buffer(w, h, px.data(), 1, o, s); },
         NIMBRA_TEXTURE_FORMAT_BC5, 4},
    };
    for (const Case& c : cases) {
        uint8_t* out = nullptr;
        size_t size = 0;
        ASSERT_TRUE(c.write(&out, &size)) << c.what;
        const std::vector<uint8_t> f = take(out, size);
        ktx2_texture* t = ktx2_open_mem(f.data(), f.size(), c.what);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(ktx2_format(t), c.format) << c.what;
        EXPECT_EQ(ktx2_width(t), (uint32_t)w);
        EXPECT_EQ(ktx2_height(t), (uint32_t)h);
        EXPECT_EQ(ktx2_level_count(t), c.levels) << c.what;
        EXPECT_EQ(ktx2_face_count(t), 1u);
        for (uint32_t l = 0; l < c.levels; ++l) {
            uint64_t expected = 0;
            // The reader's own size rule gives the expected bytes. A packed level is compared by
            // its unpacked size, so the check is the same with and without Zstandard.
            ASSERT_TRUE(ktx2_expected_level_size(c.format, ktx2_level(t, l).width, ktx2_level(t, l).height, 1, &expected));
            EXPECT_EQ(ktx2_level(t, l).size, expected) << c.what << " level " << l;
        }
        // Adding 127 before the division by 255 rounds to the nearest value: colour 200 at alpha
        // 128 gives 25727 / 255 = 100.
        if (c.format == NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB) {
            // Level 0 holds the premultiplied pixels.
            EXPECT_EQ(ktx2_level(t, 0).data[0], (uint8_t)((px[0] * px[3] + 127) / 255));
        }
        ktx2_close(t);
    }

    // Cube maps go to files.
    VekTempDir dir;
    std::vector<std::vector<uint8_t>> faces8(6, std::vector<uint8_t>(8 * 8 * 4, 90));
    const uint8_t* f8[6];
    for (int i = 0; i < 6; ++i) {
        faces8[i][0] = (uint8_t)(i * 40);
        f8[i] = faces8[i].data();
    }
    ASSERT_TRUE(write_ktx2_bc7_cubemap_with_generated_mips(dir.at("sky7.ktx2").c_str(), 8, f8, 0, 1, 1));
    std::vector<std::vector<float>> facesf(6, std::vector<float>(8 * 8 * 3, 2.5f));
    const float* ff[6];
    for (int i = 0; i < 6; ++i) ff[i] = facesf[i].data();
    ASSERT_TRUE(write_ktx2_bc6h_cubemap_with_generated_mips(dir.at("sky6.ktx2").c_str(), 8, ff, 0, 0));
    for (const char* name : {"sky7.ktx2", "sky6.ktx2"}) {
        ktx2_texture* t = ktx2_open(dir.at(name).c_str());
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(ktx2_face_count(t), 6u);
        EXPECT_EQ(ktx2_level_count(t), 4u) << name;
        // Level 3 of an 8 x 8 face is 1 x 1, which still takes a whole block of 16 bytes per face
        // in both formats.
        EXPECT_EQ(ktx2_level_face(t, 3, 5).size, 16u);
        EXPECT_EQ(ktx2_format(t), strcmp(name, "sky7.ktx2") == 0 ? (uint32_t)NIMBRA_TEXTURE_FORMAT_BC7_SRGB
                                                                 : (uint32_t)NIMBRA_TEXTURE_FORMAT_BC6H_UFLOAT);
        ktx2_close(t);
    }
    EXPECT_EQ(ktx2_open(dir.at("missing.ktx2").c_str()), nullptr);
}

// Opening by path must refuse what is not a regular file or is larger than KTX2_MAX_FILE_BYTES,
// and say why. An empty reason marks a file that has to open.
TEST(Ktx2Reader, OpensOnlyRegularFilesOfBoundedSize)
{
    VekTempDir dir;
    dir.writeBytes("small.ktx2", small_file());
    std::vector<VekHostilePath> cases = VekTest_HostilePaths(dir, "ktx2", KTX2_MAX_FILE_BYTES);
    // Fixes the number of cases from the shared helper, so a change there is noticed here.
    ASSERT_EQ(cases.size(), 3u);
    cases.push_back({"/dev/zero", "it is not a regular file"});
    // One good file among the bad ones shows that the checks do not simply refuse everything.
    cases.push_back({dir.at("small.ktx2"), ""});
    // Reading from /dev/zero has no end, so without the limit a reader that tried it could hang
    // the whole run.
    VekTestTimeLimit limit(20, "opening KTX2 files");
    for (const VekHostilePath& c : cases) {
        SCOPED_TRACE(c.path);
        ktx2_texture* t = ktx2_open(c.path.c_str());
        EXPECT_EQ(t != nullptr, c.reason.empty());
        // Read right after the open, before another call can replace the error text.
        const std::string error = Nimbra_GetError();
        if (!c.reason.empty()) { EXPECT_NE(error.find(c.reason), std::string::npos) << error; }
        ktx2_close(t);
    }
}

// Puts each problem on its own line. No problems give an empty string, so comparing with "" prints
// the full list on failure.
std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// Every kind of file the writer makes, raw and supercompressed, follows the
// container's layout rules field by field.
TEST(Ktx2Writer, EveryWrittenFileFollowsTheContainerLayoutRules)
{
    const int32_t w = 20, h = 12;
    const std::vector<uint8_t> px = VekCodecImage_Rgba(w, h);
    VekTempDir dir;
    std::vector<std::vector<uint8_t>> faces8(6, std::vector<uint8_t>(8 * 8 * 4, 77));
    std::vector<std::vector<float>> facesf(6, std::vector<float>(8 * 8 * 3, 1.5f));
    const uint8_t* f8[6];
    const float* ff[6];
    for (int i = 0; i < 6; ++i) {
        faces8[i][1] = (uint8_t)(i * 30);
        facesf[i][2] = (float)i;
        f8[i] = faces8[i].data();
        ff[i] = facesf[i].data();
    }
    int checked = 0;
    for (uint8_t zstd = 0; zstd <= 1; ++zstd) {
        const struct {
            // Six kinds written to memory. The 1 x 1 case uses only the first pixel and produces a
            // file with a single one-block level.
            const char* what;
            std::function<bool(uint8_t**, size_t*)> write;
        } memory[] = {
            {"rgba8", [&](uint8_t** o, size_t* s) { return write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), 0, zstd, o, s); }},
            {"rgba8 srgb limited", [&](uint8_t** o, size_t* s) { return write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(w, h, px.data(), 1, zstd, 2, 1, o, s); }},
            {"bc7", [&](uint8_t** o, size_t* s) { return write_ktx2_bc7_with_generated_mips_to_buffer(w, h, px.data(), 1, 0, zstd, o, s); }},
            {"bc7 srgb", [&](uint8_t** o, size_t* s) { return write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(w, h, px.data(), 0, 1, zstd, 0, 1, o, s); }},
            {"bc5", [&](uint8_t** o, size_t* s) { return write_ktx2_bc5_with_generated_mips_to_buffer_limited(w, h, px.data(), zstd, 3, o, s); }},
            {"1x1", [&](uint8_t** o, size_t* s) { return write_ktx2_bc7_with_generated_mips_to_buffer(1, 1, px.data(), 0, 0, zstd, o, s); }},
        };
        for (const auto& c : memory) {
            uint8_t* out = nullptr;
            size_t size = 0;
            ASSERT_TRUE(c.write(&out, &size)) << c.what;
            const std::vector<uint8_t> f = take(out, size);
            EXPECT_EQ(joined(VekKtx2_LayoutProblems(f.data(), f.size())), "") << c.what << " zstd " << (int)zstd;
            ++checked;
        }
        const std::string z = zstd ? "-zstd" : "";
        ASSERT_TRUE(write_ktx2_bc7_cubemap_with_generated_mips(dir.at("cube-bc7" + z).c_str(), 8, f8, 0, 0, zstd));
        ASSERT_TRUE(write_ktx2_bc6h_cubemap_with_generated_mips(dir.at("cube-bc6h" + z).c_str(), 8, ff, 0, zstd));
        ASSERT_TRUE(write_ktx2_bc7_with_generated_mips(dir.at("file-bc7" + z).c_str(), w, h, px.data(), 0, 0, zstd));
        ASSERT_TRUE(write_ktx2_rgba_with_generated_mips(dir.at("file-rgba8" + z).c_str(), w, h, px.data(), 0, zstd));
        for (const char* name : {"cube-bc7", "cube-bc6h", "file-bc7", "file-rgba8"}) {
            // The file comes back as a string and is turned into bytes for the same check as the
            // files made in memory.
            const std::string text = dir.read(name + z);
            const std::vector<uint8_t> f(text.begin(), text.end());
            EXPECT_EQ(joined(VekKtx2_LayoutProblems(f.data(), f.size())), "") << name << z;
            ++checked;
        }
    }
    // Six files in memory and four on disk, each raw and compressed, make 20. The count catches a
    // loop that ran short.
    EXPECT_EQ(checked, 20);
}

// The file laid out as supercompressed files were before they lost their padding:
// every level on a multiple of 16.
std::vector<uint8_t> with_padded_levels(const std::vector<uint8_t>& f)
{
    // Keeps header, index and descriptor as they are. This relies on the level data following the
    // descriptor with nothing between them, as the writer lays it out.
    std::vector<uint8_t> g(f.begin(), f.begin() + (long)(rd32(f, 48) + rd32(f, 52)));
    // Runs from the last level to the first, because the smallest is stored first. The counter is
    // signed so that it can drop below 0 and end the loop.
    for (int l = (int)rd32(f, 40) - 1; l >= 0; --l) {
        const uint64_t off = rd64(f, 80 + l * 24), len = rd64(f, 88 + l * 24);
        // Rounds up to a multiple of 16 with zero bytes: 220 becomes 224, and 224 stays.
        g.resize((g.size() + 15) / 16 * 16, 0);
        // The offset is taken before the bytes are added, while the vector's end is still the
        // level's start. The lengths in the index stay valid because the data itself is unchanged.
        wr64(g, 80 + l * 24, g.size());
        g.insert(g.end(), f.begin() + (long)off, f.begin() + (long)(off + len));
    }
    return g;
}

// The check itself: each broken rule is found, on both sides of its boundary.
TEST(Ktx2Writer, LayoutCheckFindsEachBrokenRule)
{
    // 8 x 8 gives four levels, so the index ends at 80 + 4 x 24 = 176 and the descriptor at 220.
    // The first stored level, number 3, starts at 224 in the raw file.
    const std::vector<uint8_t> px = VekCodecImage_Rgba(8, 8);
    uint8_t* out = nullptr;
    size_t size = 0;
    ASSERT_TRUE(write_ktx2_bc7_with_generated_mips_to_buffer(8, 8, px.data(), 0, 0, 1, &out, &size));
    const std::vector<uint8_t> zstd_file = take(out, size);
    ASSERT_TRUE(write_ktx2_bc7_with_generated_mips_to_buffer(8, 8, px.data(), 0, 0, 0, &out, &size));
    const std::vector<uint8_t> raw_file = take(out, size);
    ASSERT_EQ(rd32(zstd_file, 40), 4u);
    ASSERT_EQ(rd32(raw_file, 40), 4u);
    struct Case {
        const char* what;
        bool zstd;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* problem; // a piece of the expected line; null: none
    };
    // The two untouched files must pass, and each other case breaks a rule by a small edit. The
    // padding case sets byte 223, the last one before the smallest level. The length case writes
    // 32 where level 0 has 2 x 2 blocks, or 64 bytes. Five levels are one more than 8 x 8 allows.
    const Case cases[] = {
        {"as written", true, [](std::vector<uint8_t>&) {}, nullptr},
        {"as written raw", false, [](std::vector<uint8_t>&) {}, nullptr},
        {"supercompressed level padded to 16", true, [](std::vector<uint8_t>& f) { f = with_padded_levels(f); },
         "byteOffset"},
        {"raw level one byte late", false,
         [](std::vector<uint8_t>& f) { wr64(f, 80 + 2 * 24, rd64(f, 80 + 2 * 24) + 1); }, "level 2: byteOffset"},
        {"level past the end", false, [](std::vector<uint8_t>& f) { wr64(f, 88, rd64(f, 88) + 1); }, "outside the file"},
        {"descriptor moved", false, [](std::vector<uint8_t>& f) { wr32(f, 48, rd32(f, 48) + 4); }, "dfdByteOffset"},
        {"no descriptor", false,
         [](std::vector<uint8_t>& f) {
             wr32(f, 48, 0);
             wr32(f, 52, 0);
         },
         "no data format descriptor"},
        {"key/value offset without data", false, [](std::vector<uint8_t>& f) { wr32(f, 56, 200); }, "kvdByteOffset"},
        {"global data under Zstandard", true,
         [](std::vector<uint8_t>& f) {
             // Announces 8 bytes of global data at 152, which a file compressed with Zstandard
             // must not have.
             wr64(f, 64, 152);
             wr64(f, 72, 8);
         },
         "global data"},
        {"raw length differs", false, [](std::vector<uint8_t>& f) { wr64(f, 96, 32); }, "uncompressedByteLength"},
        {"trailing byte", false, [](std::vector<uint8_t>& f) { f.push_back(0); }, "after the last level"},
        {"non-zero padding", false, [](std::vector<uint8_t>& f) { f[rd64(f, 80 + 3 * 24) - 1] = 1; }, "padding byte"},
        {"layers", false, [](std::vector<uint8_t>& f) { wr32(f, 32, 1); }, "layerCount"},
        {"too many levels", false, [](std::vector<uint8_t>& f) { wr32(f, 40, 5); }, "levelCount"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = c.zstd ? zstd_file : raw_file;
        c.change(f);
        const std::string problems = joined(VekKtx2_LayoutProblems(f.data(), f.size()));
        if (c.problem == nullptr) {
            EXPECT_EQ(problems, "") << c.what;
        } else {
            // Looks for a piece of the text, as one edit can break several rules at once and so
            // give more than one line.
            EXPECT_NE(problems.find(c.problem), std::string::npos) << c.what << ": " << problems;
        }
    }
}

// Files written before supercompressed levels lost their padding (every level on a
// multiple of 16) still open, with the same levels.
TEST(Ktx2Reader, ReadsSupercompressedLevelsWithAndWithoutPadding)
{
    const std::vector<uint8_t> px = VekCodecImage_Rgba(16, 8);
    uint8_t* out = nullptr;
    size_t size = 0;
    ASSERT_TRUE(write_ktx2_bc7_with_generated_mips_to_buffer(16, 8, px.data(), 0, 0, 1, &out, &size));
    const std::vector<uint8_t> packed = take(out, size);
    const uint32_t levels = rd32(packed, 40);
    ASSERT_EQ(levels, 4u);
    const std::vector<uint8_t> padded = with_padded_levels(packed);
    // If padding changed nothing, both files would be the same and the comparison below would
    // prove nothing.
    ASSERT_NE(padded, packed);
    ktx2_texture* a = ktx2_open_mem(packed.data(), packed.size(), "packed");
    ktx2_texture* b = ktx2_open_mem(padded.data(), padded.size(), "padded");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (uint32_t l = 0; l < levels; ++l) {
        const ktx2_level_data la = ktx2_level(a, l), lb = ktx2_level(b, l);
        ASSERT_EQ(la.size, lb.size) << l;
        // Compares the unpacked contents, so the position of the packed bytes in the file must
        // make no difference to what is read.
        EXPECT_EQ(memcmp(la.data, lb.data, la.size), 0) << l;
        EXPECT_EQ(la.width, lb.width);
    }
    ktx2_close(a);
    ktx2_close(b);
}

} // namespace

// The BC7 decoder on the CPU against hand-laid blocks: endpoint expansion with and
// without p-bits, the rounded interpolation at the values where rounding up, down or
// to the nearer side differ, index selection and channel rotation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "assets/bc7_codec.h"

namespace {

struct Case {
    const char* name;
    uint8_t block[16];
    // Texels in rows of four, RGBA each.
    uint8_t texels[64];
};

const Case kCases[] = {
    // Mode 6, even endpoints: red runs 0 to 8, so the weights 4 and 60 give x.5 exactly
    // (texel 1: 1, texel 14: 8), as do green 2 to 10 and alpha 254 to 246 the other way.
    {"mode 6, halves",
     {0x40, 0x00, 0x21, 0x50, 0x50, 0x18, 0xFE, 0x7B, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE},
     {0, 2, 20, 254, 1, 3, 20, 254, 1, 3, 19, 253, 2, 4, 18, 252,
      2, 4, 18, 252, 3, 5, 17, 251, 3, 5, 17, 251, 4, 6, 16, 250,
      4, 6, 16, 250, 5, 7, 15, 249, 5, 7, 15, 249, 6, 8, 14, 248,
      6, 8, 14, 248, 7, 9, 13, 247, 8, 10, 13, 247, 8, 10, 12, 246}},
    // Mode 6 with the second endpoint's p-bit set: red 0 to 39 at weight 9 is 5.98,
    // just below 6 (texel 3).
    {"mode 6, p-bits",
     {0x40, 0xC0, 0xA4, 0x80, 0x01, 0xB6, 0xC8, 0x77, 0x21, 0x98, 0x31, 0x54, 0x76, 0xBA, 0xDC, 0xFE},
     {0, 10, 128, 200, 5, 15, 123, 205, 21, 31, 108, 221, 23, 33, 106, 223,
      2, 12, 126, 202, 8, 18, 120, 208, 10, 20, 118, 210, 13, 23, 116, 213,
      16, 26, 113, 216, 18, 28, 111, 218, 26, 36, 103, 226, 29, 39, 101, 229,
      31, 41, 99, 231, 34, 44, 96, 234, 37, 47, 93, 237, 39, 49, 91, 239}},
    // Mode 5 (7-bit colour, 8-bit alpha, two index sets) with alpha and green swapped.
    {"mode 5, rotation 2",
     {0xA0, 0x81, 0xE0, 0x1F, 0x00, 0xFC, 0x0D, 0x20, 0xCB, 0xC9, 0xC9, 0xC9, 0xB3, 0xB1, 0xB1, 0xB1},
     {2, 68, 129, 255, 44, 3, 128, 171, 89, 200, 127, 84, 131, 135, 126, 0,
      2, 68, 129, 255, 44, 3, 128, 171, 89, 200, 127, 84, 131, 135, 126, 0,
      2, 68, 129, 255, 44, 3, 128, 171, 89, 200, 127, 84, 131, 135, 126, 0,
      2, 68, 129, 255, 44, 3, 128, 171, 89, 200, 127, 84, 131, 135, 126, 0}},
    // Mode 4 (5-bit colour, 6-bit alpha): colour from the 3-bit indices, alpha from the
    // 2-bit ones, then alpha and red swapped.
    {"mode 4, rotation 1, index selection 1",
     {0xB0, 0xC1, 0x7F, 0x00, 0x63, 0xE0, 0xCB, 0xC9, 0xC9, 0xC9, 0x89, 0xC6, 0xFA, 0x88, 0xC6, 0xFA},
     {4, 255, 132, 8, 85, 219, 133, 42, 170, 183, 134, 75, 251, 147, 135, 109,
      4, 108, 137, 146, 85, 72, 138, 180, 170, 36, 139, 213, 251, 0, 140, 247,
      4, 255, 132, 8, 85, 219, 133, 42, 170, 183, 134, 75, 251, 147, 135, 109,
      4, 108, 137, 146, 85, 72, 138, 180, 170, 36, 139, 213, 251, 0, 140, 247}},
    {"mode 4, no rotation, index selection 0",
     {0x10, 0x83, 0x83, 0x9F, 0x6C, 0xC1, 0x1F, 0x1B, 0x1B, 0x1B, 0x3F, 0x22, 0xD6, 0x77, 0x39, 0x05},
     {92, 84, 109, 114, 231, 255, 181, 243, 24, 0, 74, 20, 163, 171, 146, 51,
      92, 84, 109, 83, 231, 255, 181, 149, 24, 0, 74, 180, 163, 171, 146, 212,
      92, 84, 109, 243, 231, 255, 181, 212, 24, 0, 74, 180, 163, 171, 146, 149,
      92, 84, 109, 114, 231, 255, 181, 83, 24, 0, 74, 51, 163, 171, 146, 20}},
};

TEST(Bc7Decode, HandLaidBlocksGiveTheirTexelsExactly)
{
    bc7_codec_init();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        uint8_t out[64] = {};
        bc7_codec_decode_block(c.block, out);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(+out[i], +c.texels[i]) << "texel " << i / 4 << " channel " << i % 4;
    }
}

TEST(Bc7Decode, AnImageDecodesBlockByBlockInRowOrder)
{
    bc7_codec_init();
    // Two blocks side by side, cut to 6 x 3 texels: the second block's first three
    // rows and first two columns.
    std::vector<uint8_t> blocks(bc7_codec_image_size(6, 3));
    ASSERT_EQ(blocks.size(), 32u);
    std::copy(kCases[0].block, kCases[0].block + 16, blocks.begin());
    std::copy(kCases[1].block, kCases[1].block + 16, blocks.begin() + 16);
    std::vector<uint8_t> out(6 * 3 * 4);
    ASSERT_TRUE(bc7_codec_decode_image(blocks.data(), blocks.size(), 6, 3, out.data()));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            const Case& c = kCases[x < 4 ? 0 : 1];
            const int t = (y * 4 + (x & 3)) * 4;
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(+out[(y * 6 + x) * 4 + ch], +c.texels[t + ch]) << x << "," << y;
        }
    }
    EXPECT_FALSE(bc7_codec_decode_image(blocks.data(), blocks.size() - 1, 6, 3, out.data()));
}

}  // namespace

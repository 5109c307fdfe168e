#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "assets/bc5_codec.h"
#include "assets/bc6h_codec.h"
#include "assets/bc7_codec.h"
#include "assets/support/bc7_reference.h"
#include "assets/support/codec_images.h"
#include "assets/support/photo_images.h"

namespace {

const int32_t kSide = 256;

std::vector<uint8_t> decode_bc7(const std::vector<uint8_t>& blocks, int32_t w, int32_t h)
{
    std::vector<uint8_t> out((size_t)w * (size_t)h * 4u);
    EXPECT_TRUE(bc7_codec_decode_image(blocks.data(), blocks.size(), w, h, out.data()));
    return out;
}

std::vector<uint8_t> encode_bc7(const std::vector<uint8_t>& px, int32_t w, int32_t h, int32_t quality)
{
    std::vector<uint8_t> blocks(bc7_codec_image_size(w, h));
    EXPECT_EQ(bc7_codec_encode_image(blocks.data(), blocks.size(), px.data(), w, h, quality), blocks.size());
    return blocks;
}

std::vector<uint8_t> solid_block(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> px(64);
    for (int i = 0; i < 16; ++i) {
        px[i * 4 + 0] = r;
        px[i * 4 + 1] = g;
        px[i * 4 + 2] = b;
        px[i * 4 + 3] = a;
    }
    return px;
}

// One quality level on the 256 x 256 test image, with its pictures.
void expect_bc7_psnr(int32_t quality)
{
    const std::vector<uint8_t> src = VekCodecImage_Rgba(kSide, kSide);
    const std::vector<uint8_t> decoded = decode_bc7(encode_bc7(src, kSide, kSide, quality), kSide, kSide);
    const double psnr = VekCodec_Psnr(src, decoded, 15);
    printf("BC7 quality %d: %.2f dB over RGBA\n", quality, psnr);
    EXPECT_GE(psnr, 36.0);
    VekCodec_WritePictures("bc7-q" + std::to_string(quality), kSide, kSide, src, decoded);
}

TEST(Bc7Codec, QualityZeroReachesItsPsnr) { expect_bc7_psnr(0); }
TEST(Bc7Codec, QualityOneReachesItsPsnr) { expect_bc7_psnr(1); }
TEST(Bc7Codec, QualityTwoReachesItsPsnr) { expect_bc7_psnr(2); }

TEST(Bc7Codec, HigherQualityNeverLosesABlock)
{
    // Every level tries what the level below tries, so no block gets worse; a
    // corner of the test image holds every kind of content.
    const int32_t side = 64;
    const std::vector<uint8_t> full = VekCodecImage_Rgba(kSide, kSide);
    std::vector<uint8_t> src((size_t)side * side * 4);
    for (int32_t y = 0; y < side; ++y) {
        // Rows from the top and the bottom half (gradients and the checker).
        const int32_t sy = y < side / 2 ? y : kSide / 2 + y;
        memcpy(&src[(size_t)y * side * 4], &full[(size_t)sy * kSide * 4], (size_t)side * 4);
    }
    std::vector<double> errors[3];
    for (int32_t quality = 0; quality <= 2; ++quality) {
        const std::vector<uint8_t> decoded = decode_bc7(encode_bc7(src, side, side, quality), side, side);
        for (int32_t b = 0; b < (side / 4) * (side / 4); ++b) {
            const int32_t bx = b % (side / 4), by = b / (side / 4);
            double err = 0.0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 16; ++x) {
                    const size_t i = ((size_t)(by * 4 + y) * side + bx * 4) * 4 + x;
                    err += ((double)src[i] - decoded[i]) * ((double)src[i] - decoded[i]);
                }
            errors[quality].push_back(err);
        }
    }
    for (size_t b = 0; b < errors[0].size(); ++b) {
        EXPECT_LE(errors[1][b], errors[0][b]) << "block " << b;
        EXPECT_LE(errors[2][b], errors[1][b]) << "block " << b;
    }
}

// Squared RGBA error of each 4 x 4 block of two images.
std::vector<double> block_errors(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t side)
{
    std::vector<double> errors;
    for (int32_t by = 0; by < side / 4; ++by) {
        for (int32_t bx = 0; bx < side / 4; ++bx) {
            double err = 0.0;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const size_t i = ((size_t)(by * 4 + y) * side + bx * 4) * 4 + x;
                    err += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
                }
            }
            errors.push_back(err);
        }
    }
    return errors;
}

// Photograph-like pictures, two opaque and one with alpha: each level is at least as
// good as the one below on the picture and on every block, every block the encoder
// writes decodes the same through the plain reference decoder of its mode, and each
// level reaches its PSNR (measured: the floors sit 0.3 dB below).
TEST(Bc7Codec, PhotoLikePicturesGainWithQualityOnEveryBlock)
{
    const int32_t side = 64;
    const struct {
        const char* name;
        uint32_t seed;
        bool alpha;
        double floor[3]; // PSNR over RGB (opaque) or RGBA
    } cases[] = {
        {"leaves", 11, false, {34.95, 35.12, 35.33}},
        {"shapes", 12, false, {35.31, 35.51, 35.74}},
        {"cut-out", 13, true, {33.50, 34.00, 34.12}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> src = VekPhotoImage(side, side, c.seed, c.alpha);
        std::vector<double> errors[3];
        double psnr[3];
        for (int32_t quality = 0; quality <= 2; ++quality) {
            const std::vector<uint8_t> blocks = encode_bc7(src, side, side, quality);
            const std::vector<uint8_t> decoded = decode_bc7(blocks, side, side);
            for (size_t k = 0; k < blocks.size(); k += 16) {
                uint8_t reference[64], ours[64];
                ASSERT_GE(VekBc7Reference_Mode(&blocks[k]), 0) << c.name << " block " << k / 16;
                VekBc7Reference_Decode(&blocks[k], reference);
                bc7_codec_decode_block(&blocks[k], ours);
                ASSERT_EQ(memcmp(reference, ours, 64), 0)
                    << c.name << " quality " << quality << " block " << k / 16 << " mode "
                    << VekBc7Reference_Mode(&blocks[k]);
            }
            errors[quality] = block_errors(src, decoded, side);
            psnr[quality] = VekCodec_Psnr(src, decoded, c.alpha ? 15u : 7u);
            printf("BC7 %s quality %d: %.2f dB\n", c.name, quality, psnr[quality]);
            EXPECT_GE(psnr[quality], c.floor[quality]) << c.name << " quality " << quality;
            VekCodec_WritePictures(std::string("bc7-") + c.name + "-q" + std::to_string(quality), side, side, src,
                                   decoded);
        }
        EXPECT_GE(psnr[1], psnr[0]) << c.name;
        EXPECT_GE(psnr[2], psnr[1]) << c.name;
        for (size_t b = 0; b < errors[0].size(); ++b) {
            EXPECT_LE(errors[1][b], errors[0][b]) << c.name << " block " << b;
            EXPECT_LE(errors[2][b], errors[1][b]) << c.name << " block " << b;
        }
    }
}

// Three subsets, each an eight-step ramp that only mode 0 (eight index steps, end
// points of five bits) holds exactly, in the shape of every three-subset partition.
// Mode 0 has room for the first 16 shapes only: those blocks come back exact, and
// every other shape is still drawn in its own shape by another mode (a wrong shape
// mixes the three far-apart colours).
TEST(Bc7Codec, ModeZeroKeepsToTheShapesItsPartitionFieldHolds)
{
    // Five-bit values widened to eight (the three of an end point share their low
    // bit, the mode's p-bit), and the mode's eight-step palette between them; each
    // subset holds both ends and steps between.
    auto widen5 = [](int v) { return (v << 3) | (v >> 2); };
    const int weights[8] = {0, 9, 18, 27, 37, 46, 55, 64};
    const int ends[3][2][3] = {{{31, 3, 5}, {20, 8, 0}}, {{1, 29, 5}, {8, 18, 12}}, {{0, 6, 28}, {11, 3, 19}}};
    for (int32_t quality = 1; quality <= 2; ++quality) {
        for (int32_t p = 0; p < 64; ++p) {
            uint8_t px[64];
            int seen[3] = {};
            for (int i = 0; i < 16; ++i) {
                const int s = bc7_codec_partition_subset(3, p, i);
                const int k = seen[s]++;
                const int w = weights[k == 0 ? 0 : k == 1 ? 7 : (k * 3 + s) % 8];
                for (int c = 0; c < 3; ++c) {
                    const int a = widen5(ends[s][0][c]), b = widen5(ends[s][1][c]);
                    px[i * 4 + c] = (uint8_t)((a * (64 - w) + b * w + 32) >> 6);
                }
                px[i * 4 + 3] = 255;
            }
            uint8_t block[16], out[64];
            bc7_codec_encode_block(block, px, quality);
            VekBc7Reference_Decode(block, out);
            double err = 0.0;
            for (int i = 0; i < 64; ++i) err += ((double)px[i] - out[i]) * ((double)px[i] - out[i]);
            const int mode = VekBc7Reference_Mode(block);
            if (p < 16) {
                EXPECT_EQ(err, 0.0) << "partition " << p << " quality " << quality << " mode " << mode;
            }
            EXPECT_LT(err / 48.0, 60.0) << "partition " << p << " quality " << quality << " mode " << mode;
        }
    }
}

TEST(Bc7Codec, SolidBlocksAreExactAtEveryQuality)
{
    std::vector<std::vector<uint8_t>> blocks = {
        solid_block(0, 0, 0, 255),     solid_block(255, 255, 255, 255), solid_block(0, 0, 0, 0),
        solid_block(255, 255, 255, 0), solid_block(1, 2, 3, 4),         solid_block(127, 128, 129, 200),
        solid_block(254, 1, 126, 255),
    };
    for (int v = 0; v < 256; ++v) blocks.push_back(solid_block((uint8_t)v, (uint8_t)(255 - v), (uint8_t)(v * 7), (uint8_t)v));
    for (const auto& px : blocks) {
        for (int32_t quality = 0; quality <= 2; ++quality) {
            uint8_t block[16];
            uint8_t out[64];
            bc7_codec_encode_block(block, px.data(), quality);
            bc7_codec_decode_block(block, out);
            ASSERT_EQ(memcmp(out, px.data(), 64), 0) << "colour " << (int)px[0] << "," << (int)px[1] << ","
                                                     << (int)px[2] << "," << (int)px[3] << " quality " << quality;
        }
    }
}

TEST(Bc7Codec, AnchorTexelsLieInTheirSubsets)
{
    for (int32_t subsets = 2; subsets <= 3; ++subsets) {
        for (int32_t p = 0; p < 64; ++p) {
            for (int32_t s = 0; s < subsets; ++s) {
                const int32_t anchor = bc7_codec_anchor_texel(subsets, p, s);
                EXPECT_EQ(bc7_codec_partition_subset(subsets, p, anchor), s) << subsets << " subsets, partition " << p;
            }
        }
    }
}

TEST(Bc7Codec, EdgeBlocksRepeatTheLastColumnAndRow)
{
    // 5 x 3 texels: two blocks in one row, 32 bytes.
    std::vector<uint8_t> small(5 * 3 * 4);
    for (size_t i = 0; i < small.size(); ++i) small[i] = (uint8_t)(i * 37 + 11);
    ASSERT_EQ(bc7_codec_image_size(5, 3), 32u);
    const std::vector<uint8_t> blocks = encode_bc7(small, 5, 3, 0);

    // The same texels spelled out as 8 x 4 with the last column and row repeated.
    std::vector<uint8_t> padded(8 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int sx = x < 5 ? x : 4, sy = y < 3 ? y : 2;
            memcpy(&padded[(y * 8 + x) * 4], &small[(sy * 5 + sx) * 4], 4);
        }
    }
    EXPECT_EQ(encode_bc7(padded, 8, 4, 0), blocks);
}

TEST(Bc7Codec, ReservedModeDecodesToTransparentBlack)
{
    uint8_t block[16] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t out[64];
    memset(out, 0x55, sizeof(out));
    bc7_codec_decode_block(block, out);
    for (uint8_t v : out) ASSERT_EQ(v, 0);
}

TEST(Bc7Codec, ImageCallsRefuseMissingArgumentsAndShortCapacity)
{
    std::vector<uint8_t> px(8 * 8 * 4, 9);
    std::vector<uint8_t> out(64);
    EXPECT_EQ(bc7_codec_image_size(0, 4), 0u);
    EXPECT_EQ(bc7_codec_image_size(4, -1), 0u);
    EXPECT_EQ(bc7_codec_image_size(1, 1), 16u);
    EXPECT_EQ(bc7_codec_encode_image(out.data(), 63, px.data(), 8, 8, 0), 0u);
    EXPECT_EQ(bc7_codec_encode_image(nullptr, 64, px.data(), 8, 8, 0), 0u);
    EXPECT_EQ(bc7_codec_encode_image(out.data(), 64, nullptr, 8, 8, 0), 0u);
    EXPECT_EQ(bc7_codec_encode_image(out.data(), 64, px.data(), 8, 8, 0), 64u);
    std::vector<uint8_t> back(8 * 8 * 4);
    EXPECT_FALSE(bc7_codec_decode_image(out.data(), 63, 8, 8, back.data()));
}

TEST(Bc5Codec, NormalMapReachesItsPsnrOverRedAndGreen)
{
    const std::vector<uint8_t> src = VekCodecImage_NormalMap(kSide, kSide);
    std::vector<uint8_t> blocks(bc5_codec_image_size(kSide, kSide));
    ASSERT_EQ(bc5_codec_encode_image_from_rgba(blocks.data(), blocks.size(), src.data(), kSide, kSide), blocks.size());
    std::vector<uint8_t> decoded(src.size());
    ASSERT_TRUE(bc5_codec_decode_image(blocks.data(), blocks.size(), kSide, kSide, decoded.data()));
    const double psnr = VekCodec_Psnr(src, decoded, 3);
    printf("BC5: %.2f dB over red and green\n", psnr);
    EXPECT_GE(psnr, 42.0);
    // Blue is left out of the format; show the picture with the source's blue.
    for (size_t i = 0; i < decoded.size(); i += 4) decoded[i + 2] = src[i + 2];
    VekCodec_WritePictures("bc5", kSide, kSide, src, decoded);
}

TEST(Bc5Codec, SolidBlocksAreExact)
{
    for (int v = 0; v < 256; ++v) {
        const std::vector<uint8_t> px = solid_block((uint8_t)v, (uint8_t)(255 - v), 9, 255);
        uint8_t block[16], out[64];
        bc5_codec_encode_block_from_rgba(block, px.data());
        bc5_codec_decode_block(block, out);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(out[i * 4 + 0], v);
            ASSERT_EQ(out[i * 4 + 1], 255 - v);
        }
    }
}

TEST(Bc5Codec, DecodesBothPaletteForms)
{
    struct Case {
        uint8_t r0, r1;
        int code;
        int expected;
    };
    // Seven steps when r0 > r1 ((8 - c) r0 + (c - 1) r1) / 7 rounded; else five
    // steps, then 0 and 255.
    const Case cases[] = {
        {200, 10, 0, 200}, {200, 10, 1, 10}, {200, 10, 2, 173}, {200, 10, 7, 37},
        {10, 200, 2, 48},  {10, 200, 5, 162}, {10, 200, 6, 0},  {10, 200, 7, 255},
        {9, 9, 0, 9},      {9, 9, 3, 9},
    };
    for (const Case& c : cases) {
        uint8_t block[8] = {c.r0, c.r1, 0, 0, 0, 0, 0, 0};
        // The code goes to texel 5 (bits 15..17).
        const uint64_t bits = (uint64_t)c.code << 15;
        for (int i = 0; i < 6; ++i) block[2 + i] = (uint8_t)(bits >> (8 * i));
        uint8_t out[16];
        bc4_codec_decode_block(block, out);
        EXPECT_EQ(out[5], c.expected) << (int)c.r0 << "/" << (int)c.r1 << " code " << c.code;
        EXPECT_EQ(out[4], c.r0);
    }
}

TEST(Bc6hCodec, HdrGradientReachesItsPsnrAfterToneMapping)
{
    const std::vector<float> src = VekCodecImage_Hdr(kSide, kSide);
    std::vector<uint8_t> blocks(bc6h_codec_image_size(kSide, kSide));
    ASSERT_EQ(bc6h_codec_encode_image(blocks.data(), blocks.size(), src.data(), kSide, kSide), blocks.size());
    std::vector<uint16_t> half((size_t)kSide * kSide * 3u);
    ASSERT_TRUE(bc6h_codec_decode_image(blocks.data(), blocks.size(), kSide, kSide, false, half.data()));
    std::vector<float> decoded(half.size());
    for (size_t i = 0; i < half.size(); ++i) decoded[i] = bc6h_half_to_float(half[i]);
    const double psnr = VekCodec_PsnrHdr(src, decoded);
    printf("BC6H: %.2f dB after x/(1+x)\n", psnr);
    EXPECT_GE(psnr, 42.0);
    VekCodec_WritePictures("bc6h", kSide, kSide, VekCodec_ToneMap(src), VekCodec_ToneMap(decoded));
}

TEST(Bc6hCodec, SmallImagesEncodeOnTheCallingThreadLikeLargeOnes)
{
    // 60 x 60 texels (225 blocks, below the split) and the same texels inside a
    // 64 x 64 image (256 blocks, split across threads) give the same blocks.
    const std::vector<float> big = VekCodecImage_Hdr(64, 64);
    std::vector<float> small(60 * 60 * 3);
    for (int y = 0; y < 60; ++y) memcpy(&small[(size_t)y * 60 * 3], &big[(size_t)y * 64 * 3], 60 * 3 * sizeof(float));
    std::vector<uint8_t> a(bc6h_codec_image_size(60, 60)), b(bc6h_codec_image_size(64, 64));
    ASSERT_EQ(bc6h_codec_encode_image(a.data(), a.size(), small.data(), 60, 60), a.size());
    ASSERT_EQ(bc6h_codec_encode_image(b.data(), b.size(), big.data(), 64, 64), b.size());
    // Blocks away from the right and bottom edges hold the same texels.
    for (int by = 0; by < 14; ++by) {
        for (int bx = 0; bx < 14; ++bx) {
            ASSERT_EQ(memcmp(&a[(size_t)(by * 15 + bx) * 16], &b[(size_t)(by * 16 + bx) * 16], 16), 0);
        }
    }
}

TEST(Bc6hCodec, SolidBlocksAndZeroRoundTrip)
{
    const float values[] = {0.0f, 1.0f, 0.5f, 8.0f, 1000.0f, 65504.0f};
    for (float v : values) {
        float px[48];
        for (int i = 0; i < 48; ++i) px[i] = v;
        uint8_t block[16];
        uint16_t out[48];
        bc6h_codec_encode_block(block, px);
        bc6h_codec_decode_block(block, false, out);
        const float got = bc6h_half_to_float(out[0]);
        EXPECT_NEAR(got, v, v * 0.002f) << v;
    }
    // Negative and NaN input are taken as 0.
    float px[48];
    for (int i = 0; i < 48; ++i) px[i] = (i & 1) ? -4.0f : NAN;
    uint8_t block[16];
    uint16_t out[48];
    bc6h_codec_encode_block(block, px);
    bc6h_codec_decode_block(block, false, out);
    for (uint16_t h : out) EXPECT_EQ(h, 0);
}

TEST(Bc6hCodec, DecodesTheDirectTenBitMode)
{
    // Mode 0x03: red, green, blue of end point 0, then of end point 1, 10 bits
    // each; all indices 15 select end point 1.
    uint8_t block[16] = {};
    uint32_t pos = 0;
    auto put = [&](uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++pos) {
            if ((value >> i) & 1u) block[pos >> 3] |= (uint8_t)(1u << (pos & 7));
        }
    };
    put(0x03, 5);
    put(0, 10);
    put(1023, 10);
    put(512, 10);
    put(1023, 10);
    put(0, 10);
    put(256, 10);
    put(7, 3);
    for (int i = 1; i < 16; ++i) put(15, 4);
    uint16_t out[48];
    bc6h_codec_decode_block(block, false, out);
    // 1023 -> 0xFFFF -> 0x7BFF; 0 -> 0; 256 -> ((256 << 15) + 0x4000) >> 9 = 16416
    // -> 16416 * 31 >> 6 = 7951. Texel 0 index 7 of 16: weight 30.
    EXPECT_EQ(out[3 + 0], 0x7BFF);
    EXPECT_EQ(out[3 + 1], 0);
    EXPECT_EQ(out[3 + 2], 7951);
    const int u = ((0 * 34) + 0xFFFF * 30 + 32) >> 6;
    EXPECT_EQ(out[0], (uint16_t)((u * 31) >> 6));
}

TEST(Bc6hCodec, HalfConversionsRoundToNearestEven)
{
    EXPECT_EQ(bc6h_float_to_half(1.0f), 0x3C00);
    EXPECT_EQ(bc6h_float_to_half(65504.0f), 0x7BFF);
    EXPECT_EQ(bc6h_float_to_half(65520.0f), 0x7C00);
    EXPECT_EQ(bc6h_float_to_half(-2.0f), 0xC000);
    EXPECT_EQ(bc6h_float_to_half(5.9604645e-08f), 0x0001);
    // 1 + 2^-11 lies halfway between 1 and the next half: even wins.
    EXPECT_EQ(bc6h_float_to_half(1.00048828125f), 0x3C00);
    EXPECT_EQ(bc6h_float_to_half(1.00146484375f), 0x3C02);
    EXPECT_FLOAT_EQ(bc6h_half_to_float(0x3555), 0.33325195f);
    EXPECT_FLOAT_EQ(bc6h_half_to_float(0x0001), 5.9604645e-08f);
}

} // namespace

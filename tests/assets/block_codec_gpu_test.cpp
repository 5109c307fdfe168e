// The CPU driver samples BC5, BC6H and BC7 textures itself: our encoders' blocks
// (and random blocks of every mode) are uploaded, sampled texel for texel and
// compared with our decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/bc5_codec.h"
#include "assets/bc6h_codec.h"
#include "assets/bc7_codec.h"
#include "assets/support/codec_images.h"
#include "assets/support/gpu_sample.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "scene/scene3d.h"

namespace {

// Each test builds one vector of compressed blocks, has the fixture's sample() upload and read it
// back through the driver, decodes the same bytes on the CPU and compares the two. The random
// blocks come from generators with fixed seeds, so a failure repeats on the next run. Dimensions
// and block order are tied together: the tests that cover every mode lay the blocks out by mode
// and work the mode back out of a texel's position. BC7 must agree byte for byte, while BC5 and
// BC6H are compared within a small tolerance.
struct Rng {
    uint64_t state;
    uint8_t byte()
    {
        // The multiplication wraps modulo 2^64, which is well defined for unsigned values. The top
        // byte is returned because the low bits of such a generator repeat after very short
        // periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint8_t)(state >> 56);
    }
};

// The GPU is started once for the whole suite and its outcome kept in s_gpu, so every test shares
// one start.
class BlockCodecGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // Comes before VekGpu_End, while the GPU is still up.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    // A fatal failure here keeps the test body from running, so no test reaches sample() without a
    // GPU.
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    void TearDown() override { EXPECT_EQ(VekGpu_ValidationMessages(), 0u); }

    // Samples `blocks` as a w x h texture of `format` into a target of `target`.
    std::vector<uint8_t> sample(uint32_t format, int32_t w, int32_t h, const std::vector<uint8_t>& blocks,
                                uint32_t target)
    {
        // An unsupported format fails the test rather than skipping it. ASSERT macros need a void
        // function, so failures are recorded with ADD_FAILURE and the caller gets an empty vector,
        // which it has to check before indexing.
        if (!Nimbra_TextureFormatSupported(format, NIMBRA_TEXTURE_USAGE_SAMPLED)) {
            ADD_FAILURE() << "format " << format << " is not sampled by the driver";
            return {};
        }
        NimbraTexture* texture = VekTest_MakeRawTexture(format, w, h, blocks);
        if (!texture) {
            ADD_FAILURE() << "upload failed: " << Nimbra_RenderLastError();
            return {};
        }
        std::vector<uint8_t> out = VekTest_SampleTexture(texture, w, h, target);
        // Destroyed before the result is checked, so a failed read-back does not leak the texture.
        Nimbra_DestroyTexture(texture);
        EXPECT_FALSE(out.empty()) << Nimbra_RenderLastError();
        return out;
    }

    static bool s_gpu;
};
bool BlockCodecGpu::s_gpu = false;

// 32 x 16 blocks (128 x 64 texels): 64 random blocks of each BC7 mode.
std::vector<uint8_t> random_bc7_blocks(void)
{
    Rng rng{99};
    std::vector<uint8_t> blocks(32 * 16 * 16);
    for (size_t b = 0; b < 512; ++b) {
        uint8_t* p = &blocks[b * 16];
        for (int i = 0; i < 16; ++i) p[i] = rng.byte();
        const int mode = (int)(b / 64);
        // A BC7 block gives its mode as the position of the lowest set bit in its first byte. For
        // block 200 the mode is 3: the mask becomes 0xF0, clearing bits 0 to 3, and 0x08 sets bit
        // 3. For mode 7 the mask is 0 and the byte is 0x80.
        p[0] = (uint8_t)((p[0] & (uint8_t)(0xFEu << mode)) | (1u << mode));
    }
    return blocks;
}

TEST_F(BlockCodecGpu, Bc7RandomBlocksOfEveryModeDecodeAsTheDriverSamplesThem)
{
    const int32_t w = 128, h = 64;
    const std::vector<uint8_t> blocks = random_bc7_blocks();
    const std::vector<uint8_t> gpu = sample(NIMBRA_TEXTURE_FORMAT_BC7, w, h, blocks, NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_FALSE(gpu.empty());
    std::vector<uint8_t> cpu((size_t)w * h * 4);
    ASSERT_TRUE(bc7_codec_decode_image(blocks.data(), blocks.size(), w, h, cpu.data()));
    int mismatched_modes[8] = {};
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = ((size_t)y * w + x) * 4;
            // Turns the texel back into its block number and then its mode, 32 blocks to a row and
            // two rows to a mode. Texel (5, 9) lies in block 2 * 32 + 1 = 65, so it counts against
            // mode 1.
            if (memcmp(&gpu[i], &cpu[i], 4) != 0) mismatched_modes[((y / 4) * 32 + x / 4) / 64]++;
        }
    }
    for (int m = 0; m < 8; ++m) EXPECT_EQ(mismatched_modes[m], 0) << "mode " << m;
}

TEST_F(BlockCodecGpu, Bc7EncodedBlocksDecodeAsTheDriverSamplesThem)
{
    // The slowest level uses every mode.
    const int32_t side = 64;
    const std::vector<uint8_t> src = VekCodecImage_Rgba(side, side);
    std::vector<uint8_t> blocks(bc7_codec_image_size(side, side));
    ASSERT_EQ(bc7_codec_encode_image(blocks.data(), blocks.size(), src.data(), side, side, 2), blocks.size());
    const std::vector<uint8_t> gpu = sample(NIMBRA_TEXTURE_FORMAT_BC7, side, side, blocks, NIMBRA_TEXTURE_FORMAT_RGBA8);
    std::vector<uint8_t> cpu(src.size());
    ASSERT_TRUE(bc7_codec_decode_image(blocks.data(), blocks.size(), side, side, cpu.data()));
    // An empty sample fails here too, since cpu is never empty.
    EXPECT_EQ(gpu, cpu);
    VekCodec_WritePictures("bc7-driver", side, side, src, gpu);
}

TEST_F(BlockCodecGpu, Bc5BlocksDecodeAsTheDriverSamplesThem)
{
    // The normal map's blocks, then random blocks of both palette forms.
    const int32_t side = 64;
    std::vector<uint8_t> src = VekCodecImage_NormalMap(side, side);
    std::vector<uint8_t> blocks(bc5_codec_image_size(side, side));
    ASSERT_EQ(bc5_codec_encode_image_from_rgba(blocks.data(), blocks.size(), src.data(), side, side), blocks.size());
    Rng rng{5};
    // The blocks take 4096 bytes, so the random ones start at byte 2048, which is block 128 and
    // texel row 32. The order of a block's two end points picks the palette form, so random bytes
    // reach both.
    for (size_t b = blocks.size() / 2; b < blocks.size(); ++b) blocks[b] = rng.byte();
    const std::vector<uint8_t> gpu = sample(NIMBRA_TEXTURE_FORMAT_BC5, side, side, blocks, NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_FALSE(gpu.empty());
    std::vector<uint8_t> cpu(src.size());
    ASSERT_TRUE(bc5_codec_decode_image(blocks.data(), blocks.size(), side, side, cpu.data()));
    // The driver works the mixes between the end points out less exactly than the
    // format's fractions (up to two steps off); end points match exactly.
    int far = 0, exact = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
        // BC5 stores only red and green; blue and alpha are left out.
        if ((i & 3) >= 2) continue;
        const int d = abs((int)gpu[i] - (int)cpu[i]);
        if (d > 2) ++far;
        if (d == 0) ++exact;
    }
    EXPECT_EQ(far, 0);
    // Of 16384 bytes, 8192 are compared, so more than half of them must match exactly.
    EXPECT_GT(exact, (int)(cpu.size() / 4));
    uint8_t solid_block[16];
    const std::vector<uint8_t> solid(64, 77);
    bc5_codec_encode_block_from_rgba(solid_block, solid.data());
    const std::vector<uint8_t> solid_gpu = sample(NIMBRA_TEXTURE_FORMAT_BC5, 4, 4,
                                                  std::vector<uint8_t>(solid_block, solid_block + 16),
                                                  NIMBRA_TEXTURE_FORMAT_RGBA8);
    // Also guards the indexing below against an empty sample.
    ASSERT_EQ(solid_gpu.size(), 64u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(solid_gpu[i * 4 + 0], 77);
        EXPECT_EQ(solid_gpu[i * 4 + 1], 77);
    }
}

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Compares half floats, one unit in the last place apart at most.
int half_mismatches(const std::vector<uint8_t>& gpu, const std::vector<uint16_t>& cpu, int32_t w, int32_t h,
                    std::vector<int>* per_block_row)
{
    int bad = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The driver's texels are four halves, 8 bytes each, against three values on the
                // CPU side, so alpha is not compared.
                const int a = rd16(&gpu[((size_t)y * w + x) * 8 + c * 2]);
                const int b = cpu[((size_t)y * w + x) * 3 + c];
                // The bit patterns are compared as integers: 0x3C00 and 0x3C01 pass, 0x3C00 and
                // 0x3C02 do not. Zeros of opposite sign count as a mismatch.
                if (abs(a - b) > 1) {
                    ++bad;
                    // The caller's vector needs an entry for each row of blocks, h / 4 in all.
                    if (per_block_row) (*per_block_row)[y / 4]++;
                }
            }
        }
    }
    return bad;
}

TEST_F(BlockCodecGpu, Bc6hEncodedBlocksDecodeAsTheDriverSamplesThem)
{
    const int32_t side = 64;
    const std::vector<float> src = VekCodecImage_Hdr(side, side);
    std::vector<uint8_t> blocks(bc6h_codec_image_size(side, side));
    ASSERT_EQ(bc6h_codec_encode_image(blocks.data(), blocks.size(), src.data(), side, side), blocks.size());
    const std::vector<uint8_t> gpu =
        sample(NIMBRA_TEXTURE_FORMAT_BC6H_UFLOAT, side, side, blocks, NIMBRA_TEXTURE_FORMAT_RGBA16F);
    ASSERT_FALSE(gpu.empty());
    std::vector<uint16_t> cpu((size_t)side * side * 3);
    ASSERT_TRUE(bc6h_codec_decode_image(blocks.data(), blocks.size(), side, side, false, cpu.data()));
    EXPECT_EQ(half_mismatches(gpu, cpu, side, side, nullptr), 0);
}

// 14 rows of 16 blocks: one row per mode, random end points and indices.
std::vector<uint8_t> random_bc6h_blocks(void)
{
    // The first two modes have two-bit codes, the rest five-bit codes whose low two bits are 10 or
    // 11, so the two kinds cannot be confused.
    static const uint8_t kModeValues[14] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12,
                                            0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F};
    Rng rng{2024};
    std::vector<uint8_t> blocks(14 * 16 * 16);
    for (size_t b = 0; b < 14 * 16; ++b) {
        uint8_t* p = &blocks[b * 16];
        for (int i = 0; i < 16; ++i) p[i] = rng.byte();
        const uint8_t mode = kModeValues[b / 16];
        if (mode < 2) {
            p[0] = (uint8_t)((p[0] & 0xFC) | mode);
        } else {
            // Keeps the top three random bits: 0xB7 with mode 0x0A becomes 0xAA.
            p[0] = (uint8_t)((p[0] & 0xE0) | mode);
        }
    }
    return blocks;
}

TEST_F(BlockCodecGpu, Bc6hRandomBlocksOfEveryModeDecodeAsTheDriverSamplesThem)
{
    // 16 x 14 blocks, so a row of blocks is exactly one mode.
    const int32_t w = 64, h = 56;
    const std::vector<uint8_t> blocks = random_bc6h_blocks();
    for (int is_signed = 0; is_signed <= 1; ++is_signed) {
        const uint32_t format = is_signed ? NIMBRA_TEXTURE_FORMAT_BC6H_FLOAT : NIMBRA_TEXTURE_FORMAT_BC6H_UFLOAT;
        const std::vector<uint8_t> gpu = sample(format, w, h, blocks, NIMBRA_TEXTURE_FORMAT_RGBA16F);
        ASSERT_FALSE(gpu.empty());
        std::vector<uint16_t> cpu((size_t)w * h * 3);
        ASSERT_TRUE(bc6h_codec_decode_image(blocks.data(), blocks.size(), w, h, is_signed != 0, cpu.data()));
        std::vector<int> per_mode(14, 0);
        // The total is dropped; the counts per row name the failing mode.
        half_mismatches(gpu, cpu, w, h, &per_mode);
        for (int m = 0; m < 14; ++m) EXPECT_EQ(per_mode[m], 0) << "mode row " << m << (is_signed ? " signed" : " unsigned");
    }
}

} // namespace

// The render backend's formats, output values and errors without a device; the
// device itself is in nimbra_render_display_test.cpp.
#include "platform/nimbra_render.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "support/test_hooks.h"

namespace {

// --- Without a device ------------------------------------------------------------------

TEST(NimbraRenderFormats, GroupsAndBlockSizes)
{
    // Runs one step past the valid formats at both ends, so 0 and 31 must be rejected by each of
    // the four predicates.
    for (uint32_t f = 0; f <= 31; ++f) {
        EXPECT_EQ(Nimbra_TextureFormatValid(f), f >= 1 && f <= 30) << f;
        EXPECT_EQ(Nimbra_TextureFormatIsDepth(f), f >= 5 && f <= 7) << f;
        EXPECT_EQ(Nimbra_TextureFormatIsBlockCompressed(f), f >= 21 && f <= 30) << f;
        EXPECT_EQ(Nimbra_TextureFormatIsSrgb(f), f == 2 || f == 4 || f == 22 || f == 24 || f == 30) << f;
    }
    // Uncompressed sizes are width times height times pixel size: RGBA8 at 3x2 is 6 * 4 = 24. BC
    // formats count 4x4 blocks, rounded up: BC1 at 5x4 needs 2 blocks of 8 bytes, and a 1x1 region
    // still costs one full block. The last case is 2^34 bytes, which would not fit in 32 bits.
    struct Case {
        uint32_t format, width, height;
        uint64_t bytes;
    } cases[] = {
        {NIMBRA_TEXTURE_FORMAT_RGBA8, 3, 2, 24},      {NIMBRA_TEXTURE_FORMAT_D16, 5, 1, 10},
        {NIMBRA_TEXTURE_FORMAT_RGBA32F, 2, 2, 64},    {NIMBRA_TEXTURE_FORMAT_BC1, 4, 4, 8},
        {NIMBRA_TEXTURE_FORMAT_BC1, 5, 4, 16},        {NIMBRA_TEXTURE_FORMAT_BC1, 1, 1, 8},
        {NIMBRA_TEXTURE_FORMAT_BC7_SRGB, 8, 8, 64},   {NIMBRA_TEXTURE_FORMAT_BC4, 16, 4, 32},
        {NIMBRA_TEXTURE_FORMAT_RGBA8, 65536, 65536, 17179869184ull},
    };
    for (const auto& c : cases) {
        uint64_t bytes = 0;
        ASSERT_TRUE(Nimbra_TextureRegionBytes(c.format, c.width, c.height, &bytes)) << c.format;
        EXPECT_EQ(bytes, c.bytes) << c.format << " " << c.width << "x" << c.height;
    }
    uint64_t bytes = 0;
    EXPECT_FALSE(Nimbra_TextureRegionBytes(0, 4, 4, &bytes));
    EXPECT_FALSE(Nimbra_TextureRegionBytes(31, 4, 4, &bytes));
    // An empty region is refused instead of being reported as 0 bytes.
    EXPECT_FALSE(Nimbra_TextureRegionBytes(1, 0, 4, &bytes));
    // Sizes whose byte count does not fit in 64 bits are refused, not wrapped.
    EXPECT_FALSE(Nimbra_TextureRegionBytes(NIMBRA_TEXTURE_FORMAT_RGBA32F, UINT32_MAX, UINT32_MAX, &bytes));
    EXPECT_FALSE(Nimbra_TextureRegionBytes(NIMBRA_TEXTURE_FORMAT_RGBA8, UINT32_MAX, UINT32_MAX, &bytes));
    // The square of UINT32_MAX still fits in 64 bits at one byte per pixel, while the four bytes
    // of RGBA8 above do not.
    ASSERT_TRUE(Nimbra_TextureRegionBytes(NIMBRA_TEXTURE_FORMAT_R8, UINT32_MAX, UINT32_MAX, &bytes));
    EXPECT_EQ(bytes, (uint64_t)UINT32_MAX * UINT32_MAX);
    // UINT32_MAX rounds up to 2^30 blocks a side, a step that must not wrap in 32 bits. BC1 then
    // needs 2^60 * 8 = 2^63 bytes, which fits; the 16-byte blocks of BC7 below reach 2^64, one
    // more than 64 bits can hold.
    ASSERT_TRUE(Nimbra_TextureRegionBytes(NIMBRA_TEXTURE_FORMAT_BC1, UINT32_MAX, UINT32_MAX, &bytes));
    EXPECT_EQ(bytes, (uint64_t)0x40000000u * 0x40000000u * 8u);
    EXPECT_FALSE(Nimbra_TextureRegionBytes(NIMBRA_TEXTURE_FORMAT_BC7, UINT32_MAX, UINT32_MAX, &bytes));
}

TEST(NimbraRenderOutput, PaperWhiteAndGammaAreClamped)
{
    // Zero and negative values become 0, which leaves paper white unset. Other values are clamped
    // to 80 to 1000, both ends included.
    struct Case {
        float in, out;
    } paper[] = {{50, 80}, {5000, 1000}, {-1, 0}, {0, 0}, {200, 200}, {80, 80}, {1000, 1000}};
    for (const auto& c : paper) {
        Nimbra_SetOutputPaperWhiteNits(c.in);
        EXPECT_FLOAT_EQ(Nimbra_OutputPaperWhiteNits(), c.out) << c.in;
    }
    // The same rule with the range 1 to 3: 0.5 is raised to 1 while -2 becomes 0.
    Case gamma[] = {{0.5f, 1}, {7, 3}, {0, 0}, {-2, 0}, {2.4f, 2.4f}};
    for (const auto& c : gamma) {
        Nimbra_SetOutputSdrContentGamma(c.in);
        EXPECT_FLOAT_EQ(Nimbra_OutputSdrContentGamma(), c.out) << c.in;
    }
    // Both settings are process-wide and would otherwise carry the last case into later tests.
    Nimbra_SetOutputPaperWhiteNits(0);
    Nimbra_SetOutputSdrContentGamma(2.2f);
}

TEST(NimbraRenderOutput, SdrWhiteScaleAndReportedHeadroom)
{
    const int32_t hdr = NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR;
    // A set paper white wins over the white level passed in: 200 / 80 = 2.5, and the 1.5 is
    // ignored. The next line reaches the same 2.5 the other way, since a paper white of 0 falls
    // back to the level.
    EXPECT_FLOAT_EQ(Nimbra_ComputeSdrWhiteScale(hdr, 200, 1.5f), 2.5f);
    EXPECT_FLOAT_EQ(Nimbra_ComputeSdrWhiteScale(hdr, 0, 2.5f), 2.5f);
    // Outside HDR composition the scale is 1, whatever the other two arguments are.
    EXPECT_FLOAT_EQ(Nimbra_ComputeSdrWhiteScale(NIMBRA_COMPOSITION_SDR_LINEAR, 200, 2.5f), 1.0f);
    // The headroom is restated relative to the chosen paper white: 4 * 1.5 * 80 = 480 over 200
    // gives 2.4.
    EXPECT_FLOAT_EQ(Nimbra_ComputeReportedHeadroom(hdr, 200, 1.5f, 4), 4 * 1.5f * 80 / 200);
    EXPECT_FLOAT_EQ(Nimbra_ComputeReportedHeadroom(hdr, 1000, 1.0f, 4), 1.0f); // 0.32, never below 1
    // With no paper white, or without HDR composition as in the next line, the display's headroom
    // passes through unchanged.
    EXPECT_FLOAT_EQ(Nimbra_ComputeReportedHeadroom(hdr, 0, 1.0f, 4), 4.0f);
    EXPECT_FLOAT_EQ(Nimbra_ComputeReportedHeadroom(NIMBRA_COMPOSITION_SDR, 200, 1.0f, 4), 4.0f);
}

TEST(NimbraRenderOutput, StatusNames)
{
    // Literal numbers pin the status values as well as their names. Values outside 0 to 3,
    // negative ones included, give "unknown".
    EXPECT_STREQ(Nimbra_OutputHdrStatusName(0), "active");
    EXPECT_STREQ(Nimbra_OutputHdrStatusName(1), "disabled");
    EXPECT_STREQ(Nimbra_OutputHdrStatusName(2), "display not in HDR mode");
    EXPECT_STREQ(Nimbra_OutputHdrStatusName(3), "unsupported by the render backend");
    EXPECT_STREQ(Nimbra_OutputHdrStatusName(4), "unknown");
    EXPECT_STREQ(Nimbra_OutputHdrStatusName(-1), "unknown");
}

// Holds the tests that start no backend. It clears the shared quit flags, boxes and error text,
// because the tests compare default messages.
class NimbraRenderNoDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        Nimbra_ClearRenderError();
    }
    void TearDown() override { Nimbra_ResetQuitFlags(); }
};

TEST_F(NimbraRenderNoDevice, QueriesAnswerQuietly)
{
    // Shutting down without a running backend must be harmless, and so must doing it twice.
    Nimbra_RenderBackendShutdown();
    Nimbra_RenderBackendShutdown();
    EXPECT_STREQ(Nimbra_RenderDriverName(), "unavailable");
    NimbraGpuDeviceInfo info{};
    Nimbra_RenderGpuDeviceInfo(&info);
    EXPECT_STREQ(info.device_name, "unavailable");
    EXPECT_STREQ(info.driver_version, "unavailable");
    EXPECT_EQ(info.reserved, nullptr);
    EXPECT_EQ(Nimbra_TextureFormatSupported(1, NIMBRA_TEXTURE_USAGE_SAMPLED), 0);
    EXPECT_EQ(Nimbra_TextureFormatSupportsSampleCount(1, 1), 0);
    // With a device this request returns 1 even where HDR is impossible; without one it is turned
    // down.
    EXPECT_EQ(Nimbra_SetOutputHdr(1), 0);
    EXPECT_EQ(Nimbra_SwapchainFormat(), 0u);
    // The order of these checks matters: none of the queries so far may have recorded an error,
    // whereas the HDR support query that follows does record one.
    EXPECT_STREQ(Nimbra_RenderLastError(), "No renderer diagnostic was recorded.");
    EXPECT_EQ(Nimbra_OutputSupportsHdr(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Cannot reconfigure output without a GPU device and window");
}

TEST_F(NimbraRenderNoDevice, SwapchainFormatOverride)
{
    EXPECT_EQ(Nimbra_SwapchainFormat(), 0u);
    // The override answers even without a swapchain. Setting it to 0 removes it, which also keeps
    // it from reaching later tests.
    Nimbra_SetSwapchainFormatOverride(NIMBRA_TEXTURE_FORMAT_RGBA16F);
    EXPECT_EQ(Nimbra_SwapchainFormat(), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA16F);
    Nimbra_SetSwapchainFormatOverride(0);
    EXPECT_EQ(Nimbra_SwapchainFormat(), 0u);
}

TEST_F(NimbraRenderNoDevice, RenderErrorIsCutAndLogged)
{
    VekTestLogCapture cap;
    std::string long_text(700, 'e');
    Nimbra_SetRenderError("%s", long_text.c_str());
    // The 700 characters are cut to 511, and the log receives the same shortened text.
    EXPECT_EQ(std::string(Nimbra_RenderLastError()), std::string(511, 'e'));
    EXPECT_TRUE(cap.contains("nimbra: " + std::string(511, 'e')));
    // The previous line may be an argument of the next one.
    Nimbra_SetRenderError("again: %s", Nimbra_RenderLastError());
    // The new text has to be formatted before the stored one is overwritten. Ten characters are
    // enough to show it: the 7 of "again: " and the first 3 of the old error.
    EXPECT_EQ(std::string(Nimbra_RenderLastError()).substr(0, 10), "again: eee");
}

TEST_F(NimbraRenderNoDevice, FatalRendererErrorNamesPhaseDriverAndError)
{
    // A null phase is worded as "GPU work". SetUp cleared the last error, so the box shows the
    // default diagnostic.
    Nimbra_RequestFatalRendererError(nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Renderer Error");
    EXPECT_EQ(VekTest_Boxes()[0].text,
              "An unexpected rendering error occurred during GPU work.\n\nGPU backend: unavailable\nError: No "
              "renderer diagnostic was recorded.\n\nThe application cannot continue safely. See the log for "
              "additional context.");
    // The request also raises the fatal flag, which is why the fixture resets the quit flags on
    // both sides of a test.
    EXPECT_EQ(Nimbra_FatalErrorRequested(), 1);
}

} // namespace

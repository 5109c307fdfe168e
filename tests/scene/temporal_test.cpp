/*
 * Checks the mode names, render sizes, mip bias and jitter sequence that temporal upscaling is
 * configured with. The tests call plain functions with literal inputs, share no state and can run
 * in any order. Expected values come from small formulas: a per-axis ratio for the sizes, its
 * square for the jitter phase count. Refusals are checked next to the accepted cases.
 */
#include "scene/temporal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(TemporalModes, NamesAndCaseSensitiveParse)
{
    const char* names[] = {"off", "native_aa", "quality", "balanced", "performance"};
    for (uint32_t m = 0; m < 5; ++m) {
        EXPECT_STREQ(NimbraTemporal_ModeName(m), names[m]);
        // The odd starting value makes a parse that reports success without writing its output
        // fail the next check.
        uint32_t parsed = 99;
        EXPECT_EQ(NimbraTemporal_ParseMode(names[m], &parsed), 1);
        EXPECT_EQ(parsed, m);
    }
    EXPECT_STREQ(NimbraTemporal_ModeName(5), "invalid");
    // Case, trailing space and hyphen all matter. A refused name must also leave the caller's
    // value at 77.
    for (const char* bad : {"Quality", "QUALITY", "quality ", "", "native-aa"}) {
        uint32_t parsed = 77;
        EXPECT_EQ(NimbraTemporal_ParseMode(bad, &parsed), 0) << bad;
        EXPECT_EQ(parsed, 77u) << bad;
    }
    uint32_t parsed = 0;
    EXPECT_EQ(NimbraTemporal_ParseMode(nullptr, &parsed), 0);
    EXPECT_EQ(NimbraTemporal_ParseMode("off", nullptr), 0);
}

TEST(TemporalModes, RenderResolutionTable)
{
    // Sizes are the display divided by 1, 1.5, 1.7 or 2 and rounded down: 3840 / 1.7 = 2258.8
    // gives 2258. A 1 x 1 display at half size still succeeds with 0 x 0, so callers must check
    // for zero themselves.
    struct Case {
        uint32_t mode, dw, dh;
        int ok;
        uint32_t w, h;
    } cases[] = {
        {0, 3840, 2160, 1, 3840, 2160}, {1, 3840, 2160, 1, 3840, 2160}, {2, 3840, 2160, 1, 2560, 1440},
        {3, 3840, 2160, 1, 2258, 1270}, {4, 3840, 2160, 1, 1920, 1080}, {5, 3840, 2160, 0, 0, 0},
        {2, 1921, 1081, 1, 1280, 720},  {4, 1, 1, 1, 0, 0},             {2, 0, 1080, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(NimbraTemporal_GetRenderResolution(c.mode, c.dw, c.dh, &w, &h), c.ok) << c.mode << " " << c.dw;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.mode << " " << c.dw;
            EXPECT_EQ(h, c.h) << c.mode << " " << c.dh;
        }
    }
    uint32_t w = 0;
    EXPECT_EQ(NimbraTemporal_GetRenderResolution(2, 100, 100, &w, nullptr), 0);
}

TEST(TemporalModes, MipLodBias)
{
    // The bias is log2(render / display) - 1: equal widths give -1, half the width gives -2. Off,
    // an unknown mode and unusable widths give 0.
    EXPECT_FLOAT_EQ(NimbraTemporal_GetMipLodBias(1, 3840, 3840), -1.0f);
    EXPECT_FLOAT_EQ(NimbraTemporal_GetMipLodBias(4, 1920, 3840), -2.0f);
    EXPECT_FLOAT_EQ(NimbraTemporal_GetMipLodBias(2, 2560, 3840), std::log2(2.0f / 3.0f) - 1.0f);
    EXPECT_FLOAT_EQ(NimbraTemporal_GetMipLodBias(0, 1920, 3840), 0.0f);
    EXPECT_FLOAT_EQ(NimbraTemporal_GetMipLodBias(5, 1920, 3840), 0.0f);
    EXPECT_FLOAT_EQ(NimbraTemporal_GetMipLodBias(2, 3841, 3840), 0.0f); // render above display
    EXPECT_FLOAT_EQ(NimbraTemporal_GetMipLodBias(2, 0, 3840), 0.0f);
}

TEST(TemporalModes, JitterPhaseCounts)
{
    // The count is 8 times the squared ratio, rounded up: 3840 / 2560 = 1.5, and 8 * 2.25 = 18.
    EXPECT_EQ(NimbraTemporal_JitterPhaseCount(3840, 3840), 8);
    EXPECT_EQ(NimbraTemporal_JitterPhaseCount(2560, 3840), 18);
    EXPECT_EQ(NimbraTemporal_JitterPhaseCount(2258, 3840), 24); // 23.14 rounds up
    EXPECT_EQ(NimbraTemporal_JitterPhaseCount(1920, 3840), 32);
    EXPECT_EQ(NimbraTemporal_JitterPhaseCount(0, 3840), 0);
}

TEST(TemporalModes, JitterIsHaltonDeterministicPeriodicAndCentred)
{
    float x = 0, y = 0;
    // Index 1 of Halton (2, 3) is (1/2, 1/3); index 2 is (1/4, 2/3); index 3 (3/4, 1/9).
    ASSERT_EQ(NimbraTemporal_GetJitter(0, 2560, 3840, &x, &y), 1);
    // Each offset is the Halton value minus 0.5, so 1/2 becomes 0. Frame 0 uses sequence index 1.
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 1.0f / 3.0f - 0.5f);
    ASSERT_EQ(NimbraTemporal_GetJitter(1, 2560, 3840, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, -0.25f);
    EXPECT_FLOAT_EQ(y, 2.0f / 3.0f - 0.5f);
    ASSERT_EQ(NimbraTemporal_GetJitter(2, 2560, 3840, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 1.0f / 9.0f - 0.5f);

    const uint32_t render = 2258, display = 3840;
    const int32_t phases = NimbraTemporal_JitterPhaseCount(render, display);
    double sx = 0, sy = 0;
    for (int32_t i = 0; i < phases; ++i) {
        // The three pairs start out different, so an output left unwritten cannot compare equal.
        float ax = 0, ay = 0, bx = 1, by = 1, cx = 2, cy = 2;
        ASSERT_EQ(NimbraTemporal_GetJitter((uint64_t)i, render, display, &ax, &ay), 1);
        ASSERT_EQ(NimbraTemporal_GetJitter((uint64_t)i, render, display, &bx, &by), 1);
        ASSERT_EQ(NimbraTemporal_GetJitter((uint64_t)i + (uint64_t)phases * 1000003u, render, display, &cx, &cy), 1);
        // Comparing bytes demands bit-identical repeats, which also tells 0 from -0.
        EXPECT_EQ(std::memcmp(&ax, &bx, 4), 0);
        EXPECT_EQ(std::memcmp(&ay, &by, 4), 0);
        EXPECT_EQ(ax, cx) << i;
        EXPECT_EQ(ay, cy) << i;
        EXPECT_GE(ax, -0.5f);
        EXPECT_LT(ax, 0.5f);
        EXPECT_GE(ay, -0.5f);
        EXPECT_LT(ay, 0.5f);
        sx += ax;
        sy += ay;
    }
    EXPECT_LT(std::fabs(sx / phases), 0.05);
    EXPECT_LT(std::fabs(sy / phases), 0.05);
    // The next phase starts the sequence again.
    float a = 0, b = 0, c = 0, d = 0;
    NimbraTemporal_GetJitter(0, render, display, &a, &b);
    NimbraTemporal_GetJitter((uint64_t)phases, render, display, &c, &d);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    // The last phase must differ from the first, or the sequence would repeat a position across
    // the wrap.
    NimbraTemporal_GetJitter((uint64_t)phases - 1, render, display, &c, &d);
    EXPECT_NE(a, c);

    EXPECT_EQ(NimbraTemporal_GetJitter(0, 0, display, &x, &y), 0);
    EXPECT_EQ(NimbraTemporal_GetJitter(0, render, 0, &x, &y), 0);
    EXPECT_EQ(NimbraTemporal_GetJitter(0, render, display, nullptr, &y), 0);
}

} // namespace

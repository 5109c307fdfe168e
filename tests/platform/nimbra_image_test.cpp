#include "platform/nimbra_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Px = std::vector<uint8_t>;

struct Freer {
    void operator()(uint8_t* p) const { free(p); }
};
using Owned = std::unique_ptr<uint8_t, Freer>;

TEST(NimbraImage, PremultiplyMatchesFormulaForEveryPair)
{
    // Every (colour, alpha) pair, laid out so both the 16-pixel and the tail paths see them.
    Px px;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) px.insert(px.end(), {(uint8_t)c, (uint8_t)(255 - c), (uint8_t)(c / 2), (uint8_t)a});
    px.insert(px.end(), {200, 100, 50, 77}); // one pixel for the scalar tail
    Px ref = px;
    Nimbra_ImagePremultiplyRgba8(px.data(), px.size() / 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        uint32_t a = ref[i + 3];
        for (int k = 0; k < 3; ++k) ASSERT_EQ(px[i + k], (ref[i + k] * a + 127) / 255) << i;
        ASSERT_EQ(px[i + 3], ref[i + 3]);
    }
}

TEST(NimbraImage, PremultiplyExample)
{
    Px p = {255, 128, 0, 128};
    Nimbra_ImagePremultiplyRgba8(p.data(), 1);
    EXPECT_EQ(p, (Px{128, 64, 0, 128}));
    Nimbra_ImagePremultiplyRgba8(p.data(), 0);
    EXPECT_EQ(p, (Px{128, 64, 0, 128}));
}

TEST(NimbraImage, UpscaleNearest)
{
    Px src = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t w = 0, h = 0;
    Owned out(Nimbra_ImageUpscaleNearestRgba8(src.data(), 2, 1, 3, &w, &h));
    ASSERT_TRUE(out);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(out.get()[(y * 6 + x) * 4 + k], src[(x / 3) * 4 + k]);

    EXPECT_EQ(Nimbra_ImageUpscaleNearestRgba8(nullptr, 2, 1, 3, &w, &h), nullptr);
    EXPECT_EQ(Nimbra_ImageUpscaleNearestRgba8(src.data(), 0, 1, 3, &w, &h), nullptr);
    EXPECT_EQ(Nimbra_ImageUpscaleNearestRgba8(src.data(), 2, 1, 0, &w, &h), nullptr);
    EXPECT_EQ(Nimbra_ImageUpscaleNearestRgba8(src.data(), 2, 1, 3, nullptr, &h), nullptr);
    EXPECT_EQ(Nimbra_ImageUpscaleNearestRgba8(src.data(), 2, 1, 1073741824, &w, &h), nullptr);
}

Px reference_box(const Px& src, int w, int h, int* ow, int* oh)
{
    *ow = w == 1 ? 1 : w / 2;
    *oh = h == 1 ? 1 : h / 2;
    Px out((size_t)*ow * *oh * 4);
    for (int y = 0; y < *oh; ++y)
        for (int x = 0; x < *ow; ++x) {
            int x0 = w == 1 ? 0 : 2 * x, x1 = w == 1 ? 0 : 2 * x + 1;
            int y0 = h == 1 ? 0 : 2 * y, y1 = h == 1 ? 0 : 2 * y + 1;
            for (int k = 0; k < 4; ++k) {
                int s = src[(y0 * w + x0) * 4 + k] + src[(y0 * w + x1) * 4 + k] + src[(y1 * w + x0) * 4 + k] +
                        src[(y1 * w + x1) * 4 + k];
                out[(y * *ow + x) * 4 + k] = (uint8_t)((s + 2) >> 2);
            }
        }
    return out;
}

TEST(NimbraImage, DownsampleMatchesReferenceOnManySizes)
{
    std::mt19937 rng(7);
    const int sizes[][2] = {{1, 1}, {5, 3}, {1, 7}, {9, 1}, {16, 16}, {17, 9}, {33, 2}, {2, 33}};
    for (const auto& s : sizes) {
        Px src((size_t)s[0] * s[1] * 4);
        for (auto& b : src) b = (uint8_t)rng();
        int rw, rh;
        Px ref = reference_box(src, s[0], s[1], &rw, &rh);
        int32_t w = 0, h = 0;
        Owned out(Nimbra_ImageDownsampleRgba8(src.data(), s[0], s[1], &w, &h));
        ASSERT_TRUE(out);
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        EXPECT_EQ(Px(out.get(), out.get() + ref.size()), ref) << s[0] << "x" << s[1];
    }
    int32_t w, h;
    EXPECT_EQ(Nimbra_ImageDownsampleRgba8(nullptr, 2, 2, &w, &h), nullptr);
    EXPECT_EQ(Nimbra_ImageDownsampleRgba8(Px(16).data(), 2, 0, &w, &h), nullptr);
}

TEST(NimbraImage, StraightAlphaWeightsByAlpha)
{
    // One opaque red pixel and three transparent black ones.
    Px block = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t w, h;
    Owned straight(Nimbra_ImageDownsampleStraightAlphaRgba8(block.data(), 2, 2, &w, &h));
    ASSERT_TRUE(straight);
    EXPECT_EQ(Px(straight.get(), straight.get() + 4), (Px{255, 0, 0, 64}));
    Owned plain(Nimbra_ImageDownsampleRgba8(block.data(), 2, 2, &w, &h));
    EXPECT_EQ(Px(plain.get(), plain.get() + 4), (Px{64, 0, 0, 64}));

    Px clear(16, 0);
    clear[0] = 200; // colour under zero alpha is dropped
    Owned zero(Nimbra_ImageDownsampleStraightAlphaRgba8(clear.data(), 2, 2, &w, &h));
    EXPECT_EQ(Px(zero.get(), zero.get() + 4), (Px{0, 0, 0, 0}));

    // A side of 1 counts its distinct pixels only: n = 2.
    Px column = {100, 0, 0, 255, 0, 0, 0, 1};
    Owned col(Nimbra_ImageDownsampleStraightAlphaRgba8(column.data(), 1, 2, &w, &h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(Px(col.get(), col.get() + 4), (Px{(uint8_t)((100 * 255 + 128) / 256), 0, 0, 128}));
}

} // namespace

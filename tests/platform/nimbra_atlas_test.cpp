/*
 * Checks sprite packing at three levels: placing bare rectangles, building whole RGBA pages and
 * copying one image with a border. Rectangles and sprites are updated in place, so the tests read
 * the positions from the arrays they passed in. Solid sprites with distinct red values show
 * whether the pixels went where those positions say. A successful build owns its pages until it is
 * freed, and a refused one leaves nothing to free.
 */
#include "platform/nimbra_atlas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// With a padding of 1 each 10x10 rectangle takes up 12x12. Two fit side by side in a width of 32;
// the third would need 36, so it starts a row at height 12. Positions lie inside the padding,
// hence 1 and 13, and the result 24 is the height used.
TEST(NimbraAtlas, SkylinePacksLowestLeftmost)
{
    NimbraAtlasRect r[3] = {{10, 10, 0, 0, 1}, {10, 10, 0, 0, 2}, {10, 10, 0, 0, 3}};
    EXPECT_EQ(Nimbra_AtlasPackRects(r, 3, 32, 1), 24);
    EXPECT_EQ(r[0].x, 1);
    EXPECT_EQ(r[0].y, 1);
    EXPECT_EQ(r[1].x, 13);
    EXPECT_EQ(r[1].y, 1);
    EXPECT_EQ(r[2].x, 1);
    EXPECT_EQ(r[2].y, 13);
    EXPECT_EQ(r[2].id, 3);
}

TEST(NimbraAtlas, PackRefusals)
{
    // 31 plus the padding of 1 on both sides is 33, one more than the width.
    NimbraAtlasRect wide[1] = {{31, 4, 0, 0, 0}};
    EXPECT_EQ(Nimbra_AtlasPackRects(wide, 1, 32, 1), -1);
    NimbraAtlasRect ok[1] = {{4, 4, 0, 0, 0}};
    // No rectangles is a valid request of height 0, unlike the negative count below.
    EXPECT_EQ(Nimbra_AtlasPackRects(ok, 0, 32, 1), 0);
    EXPECT_EQ(Nimbra_AtlasPackRects(nullptr, 1, 32, 1), -1);
    EXPECT_EQ(Nimbra_AtlasPackRects(ok, -1, 32, 1), -1);
    EXPECT_EQ(Nimbra_AtlasPackRects(ok, 1, 0, 1), -1);
    EXPECT_EQ(Nimbra_AtlasPackRects(ok, 1, 32, -1), -1);
    NimbraAtlasRect empty[1] = {{0, 4, 0, 0, 0}};
    EXPECT_EQ(Nimbra_AtlasPackRects(empty, 1, 32, 0), -1);
    // Adding the padding to this width would overflow an int, so it must be refused without
    // relying on that sum.
    NimbraAtlasRect huge[1] = {{2147483647, 4, 0, 0, 0}};
    EXPECT_EQ(Nimbra_AtlasPackRects(huge, 1, 32, 1), -1);
}

// Makes an opaque RGBA image whose red value tells the sprites apart.
std::vector<uint8_t> solid(int w, int h, uint8_t r)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 3] = 255;
    }
    return px;
}

TEST(NimbraAtlas, BuildOrdersByLargerSideThenArea)
{
    auto a = solid(300, 10, 1), b = solid(10, 300, 2), c = solid(20, 20, 3);
    // Given smallest first, so the result shows the sorting. The array itself keeps its order:
    // s[1] is still the 300x10 sprite.
    NimbraAtlasSprite s[3] = {{c.data(), 20, 20, 0, 0, 0}, {a.data(), 300, 10, 0, 0, 0}, {b.data(), 10, 300, 0, 0, 0}};
    NimbraAtlasOptions opt{0, 1024, 0};
    NimbraAtlasBuild build{};
    ASSERT_EQ(Nimbra_AtlasBuildRgba8(s, 3, &opt, &build), 1);
    ASSERT_EQ(build.page_count, 1);
    // 300x10 comes first (input order kept among equals) on a 512 side, then 10x300
    // beside it, then 20x20 at the next lowest spot.
    EXPECT_EQ(s[1].x, 0);
    EXPECT_EQ(s[1].y, 0);
    EXPECT_EQ(s[2].x, 300);
    EXPECT_EQ(s[2].y, 0);
    EXPECT_EQ(s[0].x, 310);
    EXPECT_EQ(s[0].y, 0);
    // The sprites end at 310 + 20 = 330, which is rounded up to a multiple of 4.
    EXPECT_EQ(build.pages[0].width, 332u);
    EXPECT_EQ(build.pages[0].height, 300u);
    EXPECT_EQ(build.pages[0].width % 4, 0u);
    EXPECT_EQ(build.pages[0].height % 4, 0u);
    // The pixels landed where the sprites say.
    const NimbraAtlasPage& p = build.pages[0];
    EXPECT_EQ(p.pixels[((size_t)s[0].y * p.width + s[0].x) * 4], 3);
    EXPECT_EQ(p.pixels[((size_t)s[2].y * p.width + s[2].x) * 4], 2);
    Nimbra_AtlasBuildFree(&build);
    EXPECT_EQ(build.pages, nullptr);
    EXPECT_EQ(build.page_count, 0);
    // Freeing null must do nothing.
    Nimbra_AtlasBuildFree(nullptr);
}

TEST(NimbraAtlas, SecondPageAndPageLimit)
{
    auto big = solid(64, 64, 9), dot = solid(1, 1, 7);
    // The 64x64 sprite is placed first and fills page 0, so the dot given before it moves to page
    // 1. That page is cut down to the dot and rounded up to 4x4.
    NimbraAtlasSprite s[2] = {{dot.data(), 1, 1, 0, 0, 0}, {big.data(), 64, 64, 0, 0, 0}};
    NimbraAtlasOptions opt{0, 64, 0};
    NimbraAtlasBuild build{};
    ASSERT_EQ(Nimbra_AtlasBuildRgba8(s, 2, &opt, &build), 1);
    EXPECT_EQ(build.page_count, 2);
    EXPECT_EQ(s[1].page, 0);
    EXPECT_EQ(s[0].page, 1);
    EXPECT_EQ(build.pages[0].width, 64u);
    EXPECT_EQ(build.pages[1].width, 4u);
    EXPECT_EQ(build.pages[1].height, 4u);
    Nimbra_AtlasBuildFree(&build);

    // The same sprites need two pages, so the build fails as a whole and hands back no partial
    // result.
    opt.max_pages = 1;
    EXPECT_EQ(Nimbra_AtlasBuildRgba8(s, 2, &opt, &build), 0);
    EXPECT_EQ(build.page_count, 0);
    EXPECT_EQ(build.pages, nullptr);
}

TEST(NimbraAtlas, BuildRefusals)
{
    auto px = solid(4, 4, 1);
    NimbraAtlasSprite s[1] = {{px.data(), 4, 4, 0, 0, 0}};
    NimbraAtlasBuild build{};
    // A side of 60 is refused although it is a multiple of 4.
    const NimbraAtlasOptions bad[] = {{-1, 64, 0}, {0, 60, 0}, {0, 66, 0}, {0, 64, -1}};
    for (const auto& o : bad) EXPECT_EQ(Nimbra_AtlasBuildRgba8(s, 1, &o, &build), 0);
    NimbraAtlasOptions ok{0, 64, 0};
    EXPECT_EQ(Nimbra_AtlasBuildRgba8(s, 0, &ok, &build), 0);
    NimbraAtlasSprite none[1] = {{nullptr, 4, 4, 0, 0, 0}};
    EXPECT_EQ(Nimbra_AtlasBuildRgba8(none, 1, &ok, &build), 0);
    auto huge = solid(1, 1, 1);
    // Claims 65 pixels over a buffer of one, so the size must be refused before any pixel is read.
    NimbraAtlasSprite toobig[1] = {{huge.data(), 65, 1, 0, 0, 0}};
    EXPECT_EQ(Nimbra_AtlasBuildRgba8(toobig, 1, &ok, &build), 0);
}

TEST(NimbraAtlas, BlitExtendAndWrap)
{
    uint8_t red[4] = {255, 0, 0, 255};
    std::vector<uint8_t> dst(5 * 5 * 4, 0);
    // One pixel at (2,2) with a border of 2 covers all of the 5x5 target.
    ASSERT_EQ(Nimbra_AtlasBlitRgba8(dst.data(), 5, 5, red, 1, 1, 2, 2, 2, 0), 1);
    for (size_t i = 0; i < dst.size(); i += 4) {
        EXPECT_EQ(dst[i], 255);
        EXPECT_EQ(dst[i + 3], 255);
    }

    uint8_t ab[8] = {'A', 0, 0, 1, 'B', 0, 0, 1};
    std::vector<uint8_t> w(4 * 3 * 4, 0);
    // In wrap mode the column left of A takes B and the column right of B takes A, giving BABA.
    // The single source row repeats above and below.
    ASSERT_EQ(Nimbra_AtlasBlitRgba8(w.data(), 4, 3, ab, 2, 1, 1, 1, 1, 1), 1);
    const char expect[] = "BABA";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(w[(y * 4 + x) * 4], (uint8_t)expect[x]) << x << "," << y;

    EXPECT_EQ(Nimbra_AtlasBlitRgba8(w.data(), 4, 3, ab, 2, 1, 0, 1, 1, 1), 0); // border leaves left edge
    EXPECT_EQ(Nimbra_AtlasBlitRgba8(w.data(), 4, 3, ab, 2, 1, 2, 1, 1, 1), 0); // and the right edge
    EXPECT_EQ(Nimbra_AtlasBlitRgba8(w.data(), 4, 3, ab, 2, 1, 1, 1, 1, 2), 0); // no such edge mode
    EXPECT_EQ(Nimbra_AtlasBlitRgba8(w.data(), 4, 3, ab, 2, 1, 1, 1, -1, 0), 0);
    EXPECT_EQ(Nimbra_AtlasBlitRgba8(nullptr, 4, 3, ab, 2, 1, 1, 1, 1, 0), 0);
}

} // namespace

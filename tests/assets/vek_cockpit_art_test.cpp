/*
 * Checks the cockpit picture code on small inputs built in memory: the 256-colour palette, the
 * mask that cuts windows out of a panel, the finished base picture, the rectangles that cover
 * opaque pixels, the transparent keys of the parts, the frames made from shape streams and the CRT
 * masks. Helper functions make the inputs or turn results into text and plain lists, so that a
 * test can hold a table of cases and compare whole values. Outputs are often filled with a marker
 * before a call, which shows whether the call wrote or cleared them. Refused input is checked by
 * its error code and often by its message.
 */
#include "assets/vek_cockpit_art.h"

#include "assets/support/classic_art_builder.h"
#include "platform/support/gpu_env.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// ---- Palette -----------------------------------------------------------------------

VekBytes flight_palette()
{
    // 576 bytes are 192 colours of three components, the part of the palette from colour 64 up.
    // The modulo keeps each component within six bits, so the widening (v << 2) | (v >> 4) maps 0
    // to 0 and 63 to 255.
    VekBytes vga(576);
    for (size_t i = 0; i < vga.size(); ++i) vga[i] = (uint8_t)(i % 64);
    return vga;
}

VekBytes pltt_payload()
{
    // 194 bytes are 2 leading bytes and 64 colours of three components, the lower part of the
    // palette: palette byte k comes from byte k + 2 here. Unlike the six-bit colours above, these
    // use all eight bits.
    VekBytes pltt(194, 0);
    pltt[0] = 0xAA;  // the two leading bytes are not colours
    pltt[1] = 0xBB;
    for (size_t i = 2; i < pltt.size(); ++i) pltt[i] = (uint8_t)(i * 37);
    return pltt;
}

// The two inputs are widened by different rules. A lower component keeps its top six bits and
// repeats its top two below them, so 0x40 becomes 0x40 | 1 = 0x41. An upper one is a six-bit value
// shifted up, so 32 becomes 128 | 2 = 130.
TEST(CockpitPalette, Conversions)
{
    VekBytes vga = flight_palette();
    VekBytes pltt = pltt_payload();
    vga[0] = 63;
    vga[1] = 32;
    // Were the top bits kept, 0xC0 | 32 = 224 would come out as 128 | 14 = 142 and not as the 130
    // that a plain 32 gives.
    vga[2] = 0xC0 | 32;  // the top two bits are ignored
    vga[575] = 1;
    pltt[2] = 0xFF;
    pltt[3] = 0x40;
    pltt[4] = 0x00;
    pltt[193] = 0x83;
    uint8_t palette[768];
    // The marker matches none of the values expected below, so a component that the build leaves
    // out is noticed.
    memset(palette, 0x5A, sizeof(palette));
    VekFormatError error{};
    ASSERT_TRUE(VekCockpitPalette_Build(vga.data(), vga.size(), pltt.data(), pltt.size(), palette, &error));
    EXPECT_EQ(palette[0], 255);
    EXPECT_EQ(palette[1], 0x41);
    EXPECT_EQ(palette[2], 0);
    EXPECT_EQ(palette[63 * 3 + 2], 0x82) << "(0x83 & 0xFC) | (0x83 >> 6)";
    EXPECT_EQ(palette[64 * 3 + 0], 255);
    EXPECT_EQ(palette[64 * 3 + 1], 130);
    EXPECT_EQ(palette[64 * 3 + 2], 130);
    EXPECT_EQ(palette[255 * 3 + 2], 4);
    // A component well inside the upper part: 100 * 3 + 1 = 301, and 301 - 64 * 3 = 109 is its
    // place in the six-bit input.
    EXPECT_EQ(palette[100 * 3 + 1], (uint8_t)((vga[109] << 2) | (vga[109] >> 4)));

    struct Bad {
        size_t vga, pltt;
        bool null_vga, null_pltt, null_out;
    };
    // Two sizes that are one byte short, then each pointer null in turn with both sizes right. A
    // missing output is reported with the same code and message as a short input.
    const Bad bad[] = {{575, 194, false, false, false}, {576, 193, false, false, false}, {576, 194, true, false, false},
                       {576, 194, false, true, false},  {576, 194, false, false, true}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(VekCockpitPalette_Build(b.null_vga ? nullptr : vga.data(), b.vga, b.null_pltt ? nullptr : pltt.data(),
                                             b.pltt, b.null_out ? nullptr : palette, &error));
        EXPECT_EQ(error.code, 50);
        EXPECT_STREQ(error.message, "cockpit palette input is truncated");
    }
}

// ---- Panel mask --------------------------------------------------------------------

// An opaque image; the row's alpha as text ('#' opaque, '.' cleared).
struct Image {
    int width, height;
    std::vector<uint8_t> rgba;
    // Every byte starts at 255, so a '.' in a row can only come from the mask, and a change to the
    // colours would show as well.
    Image(int w, int h) : width(w), height(h), rgba((size_t)w * h * 4, 255) {}
    std::string row(int y) const
    {
        std::string out;
        // Alpha of any value but 0 counts as '#'. The text tells cleared pixels from the rest and
        // does not show partial alpha.
        for (int x = 0; x < width; ++x) out += rgba[((size_t)y * width + x) * 4 + 3] ? '#' : '.';
        return out;
    }
};

// Builds an expected row from three runs. A length of 0 adds nothing, so mark(0, 10, 0) is just a
// window of 10, and joined calls describe rows that begin with a window.
std::string mark(int opaque_before, int cleared, int opaque_after)
{
    return std::string((size_t)opaque_before, '#') + std::string((size_t)cleared, '.') +
           std::string((size_t)opaque_after, '#');
}

TEST(PanelMask, RowTable)
{
    // Each mask holds one row. A length byte of 0 announces a long run: 0, d stands for d + 256
    // and 0, 0, e for e + 512. So 0xFF, 0, 1, 43 is 257 opaque and 43 cleared pixels, 300 in all,
    // while 1, 0, 44 asks for 300 pixels and is cut at the width of 64.
    struct Case {
        std::string what;
        int width;
        VekBytes mask;
        std::string row;
    };
    // The first byte acts as a signed number that changes sign after each run, with a run cleared
    // while the number is not negative. So 1 gives cleared, opaque, cleared, and 0xFF, which is
    // -1, gives the reverse. Zero has no opposite, which makes each run a window, and -128 negated
    // in eight bits is -128 again, which leaves none.
    const Case cases[] = {
        {"window first", 60, {1, 10, 20, 30}, mark(0, 10, 0) + mark(20, 0, 0) + mark(0, 30, 0)},
        {"wall first", 60, {0xFF, 10, 20, 30}, mark(10, 20, 30)},
        {"start 0: every run a window", 60, {0, 10, 20, 30}, mark(0, 60, 0)},
        {"start -128: no window", 60, {0x80, 10, 20, 30}, mark(60, 0, 0)},
        {"start 127 alternates", 6, {127, 2, 2, 2}, "..##.."},
        {"long run is cut", 64, {1, 0, 44}, mark(0, 64, 0)},
        {"run of d + 256", 300, {0xFF, 0, 1, 43}, mark(257, 43, 0)},
        {"run of e + 512", 600, {0xFF, 0, 0, 2, 86}, mark(514, 86, 0)},
        {"zero e: a run of 512", 520, {0xFF, 0, 0, 0, 8}, mark(512, 8, 0)},
    };
    for (const Case& c : cases) {
        Image image(c.width, 1);
        // Starts at a count no mask can give, so the 1 expected below must have been written by
        // the call.
        int32_t rows = -1;
        VekFormatError error{};
        ASSERT_TRUE(VekCockpitMask_Apply(c.mask.data(), c.mask.size(), 0, 0, c.width, 1, c.width, 1,
                                         image.rgba.data(), &rows, &error))
            << c.what;
        EXPECT_EQ(rows, 1) << c.what;
        EXPECT_EQ(image.row(0), c.row) << c.what;
        EXPECT_EQ(image.rgba[0], 255) << "colour untouched";
    }
}

TEST(PanelMask, ViewportAndShortMasks)
{
    // Viewport (2, 1, 4, 2) of an 8 x 4 image; a cut run ends its row, the next byte
    // starts the next row.
    Image image(8, 4);
    // Row 1 starts with 0 and its run of 9 is cut to the viewport's 4 pixels, x 2 to 5. The next
    // byte, 0xFF, is then the start of row 2: 2 pixels stay opaque and 2 are cleared, at x 4 and
    // 5.
    const VekBytes mask = {0, 9, 0xFF, 2, 2};
    int32_t rows = 0;
    ASSERT_TRUE(VekCockpitMask_Apply(mask.data(), mask.size(), 2, 1, 4, 2, 8, 4, image.rgba.data(), &rows, nullptr));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(image.row(0), "########");
    EXPECT_EQ(image.row(1), "##....##");
    EXPECT_EQ(image.row(2), "####..##");
    EXPECT_EQ(image.row(3), "########");

    // A mask that ends early still applies its rows and says so.
    struct Case {
        std::string what;
        VekBytes mask;
        int32_t rows;
        std::string log;
    };
    // A row is counted once its runs fill the viewport's width. With 0, 4, 0, 2 the second row
    // gets 2 of its 4 pixels, so the count stays at 1 although those two pixels are cleared.
    const Case cases[] = {
        {"ends between rows", {0, 4}, 1, "cockpit mask ends after 1 of 3 rows"},
        {"ends inside a row", {0, 4, 0, 2}, 1, "cockpit mask ends after 1 of 3 rows"},
        {"ends inside a long run", {0, 4, 0, 0}, 1, "cockpit mask ends after 1 of 3 rows"},
        {"empty", {}, 0, "cockpit mask ends after 0 of 3 rows"},
        {"complete", {0, 4, 0, 4, 0, 4}, 3, ""},
    };
    for (const Case& c : cases) {
        Image img(4, 3);
        VekTestLogCapture log;
        int32_t applied = -1;
        // A short mask is a success with a log line, so the call has to bring this code back to 0
        // even then.
        VekFormatError error{-1, "untouched"};
        // The data() of an empty vector may be null, and a null mask is refused. Pointing at a
        // spare byte with length 0 keeps the empty case about the length.
        static const uint8_t nothing = 0;
        ASSERT_TRUE(VekCockpitMask_Apply(c.mask.empty() ? &nothing : c.mask.data(), c.mask.size(), 0, 0, 4, 3, 4, 3,
                                         img.rgba.data(), &applied, &error))
            << c.what;
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(applied, c.rows) << c.what;
        if (c.log.empty()) {
            EXPECT_FALSE(log.contains("cockpit mask ends")) << c.what;
        } else {
            EXPECT_TRUE(log.contains(c.log)) << c.what;
        }
        if (c.rows >= 1) { EXPECT_EQ(img.row(0), "....") << c.what; }
    }
    Image partial(4, 3);
    const VekBytes cut = {0, 4, 0, 2};
    // The row count and the error are optional outputs: both are null here and the runs are still
    // applied.
    ASSERT_TRUE(VekCockpitMask_Apply(cut.data(), cut.size(), 0, 0, 4, 3, 4, 3, partial.rgba.data(), nullptr, nullptr));
    EXPECT_EQ(partial.row(1), "..##") << "the runs read before the end stay applied";

    struct Bad {
        int x, y, w, h, iw, ih;
    };
    // In order: wider than the image, past the right edge by its offset (1 + 8 > 8), past the
    // bottom (2 + 3 > 4), a negative x, a negative y, no width, no height, and an image without
    // width. Each sets the row count to 0.
    const Bad bad[] = {{0, 0, 9, 1, 8, 4}, {1, 0, 8, 1, 8, 4}, {0, 2, 8, 3, 8, 4}, {-1, 0, 2, 1, 8, 4},
                       {0, -1, 2, 1, 8, 4}, {0, 0, 0, 1, 8, 4}, {0, 0, 1, 0, 8, 4},  {0, 0, 1, 1, 0, 4}};
    for (const Bad& b : bad) {
        Image img(8, 4);
        int32_t applied = -1;
        VekFormatError error{};
        EXPECT_FALSE(VekCockpitMask_Apply(mask.data(), mask.size(), b.x, b.y, b.w, b.h, b.iw, b.ih, img.rgba.data(),
                                          &applied, &error));
        EXPECT_EQ(error.code, 51);
        EXPECT_STREQ(error.message, "invalid cockpit mask viewport");
        EXPECT_EQ(applied, 0);
    }
    Image img(8, 4);
    VekFormatError error{};
    // 4 + 4 = 8 and 3 + 1 = 4: both ends may touch the image's edge exactly.
    EXPECT_TRUE(VekCockpitMask_Apply(mask.data(), mask.size(), 4, 3, 4, 1, 8, 4, img.rgba.data(), nullptr, &error))
        << "a viewport in the bottom-right corner";
    EXPECT_FALSE(VekCockpitMask_Apply(nullptr, 4, 0, 0, 1, 1, 8, 4, img.rgba.data(), nullptr, &error));
    EXPECT_EQ(error.code, 51);
    EXPECT_FALSE(VekCockpitMask_Apply(mask.data(), mask.size(), 0, 0, 1, 1, 8, 4, nullptr, nullptr, &error));
    EXPECT_EQ(error.code, 51);
}

// ---- Base picture -------------------------------------------------------------------

// A 48 x 32 panel: a frame of colour 70 around a field of colour 3, with a hole of
// index 253 and a 3D window cut by the mask.
VekBytes synthetic_panel()
{
    // The stream is run-coded: 253, n, c stands for n + 1 pixels of colour c, 254 ends a row and
    // 255 ends the picture. The first and last two rows are one run of 47 + 1 = 48 pixels of the
    // frame's colour.
    VekBytes out;
    for (int y = 0; y < 32; ++y) {
        if (y < 2 || y >= 30) {
            out.insert(out.end(), {253, 47, 70});
        } else {
            // From the left: 2 frame pixels, 4 pixels of colour 67 from a short run, 16 of colour
            // 3, 4 of index 253, 20 of colour 3 and 2 frame pixels, 48 in all. 251, 64 sets the
            // base that the short run 0x0F adds its 3 to. In 253, 3, 253 the last byte is a colour
            // although it has the value of a run code.
            out.insert(out.end(), {253, 1, 70, 251, 64, 0x0F, 253, 15, 3, 253, 3, 253, 253, 19, 3, 253, 1, 70});
        }
        out.push_back(y < 31 ? 254 : 255);
    }
    return out;
}

TEST(CockpitBase, BuildsAndMasks)
{
    const VekBytes panl = synthetic_panel();
    VekBytes mask;
    // Placed at (12, 8), each row keeps 4 pixels at x 12 to 15, clears 16 at x 16 to 31 and keeps
    // 4 at x 32 to 35, which fills the viewport's width of 24. The ten rows are y 8 to 17.
    for (int y = 0; y < 10; ++y) mask.insert(mask.end(), {0xFF, 4, 16, 4});
    const VekBytes vga = flight_palette();
    const VekBytes pltt = pltt_payload();
    VekCockpitBaseImage base{};
    uint8_t palette[768];
    int32_t rows = 0;
    VekFormatError error{};
    ASSERT_TRUE(VekCockpitBase_Build(panl.data(), panl.size(), mask.data(), mask.size(), pltt.data(), pltt.size(),
                                     vga.data(), vga.size(), 12, 8, 24, 10, &base, palette, &rows, &error))
        << error.message;
    ASSERT_EQ(base.width, 48);
    ASSERT_EQ(base.height, 32);
    EXPECT_EQ(rows, 10);
    auto px = [&](int x, int y) { return base.pixels + ((size_t)y * base.width + x) * 4; };
    // Colour 70 is six above 64, so its red comes from byte 18 of the six-bit input: 18 widens to
    // 72 | 1 = 73.
    EXPECT_EQ(px(0, 0)[0], palette[70 * 3]);
    EXPECT_EQ(px(0, 0)[3], 255);
    EXPECT_EQ(px(2, 5)[0], palette[67 * 3]) << "short runs use the base";
    EXPECT_EQ(px(22, 5)[3], 0) << "index 253 stays transparent";
    EXPECT_EQ(px(23, 5)[3], 0);
    EXPECT_EQ(px(25, 5)[3], 0);
    EXPECT_EQ(px(26, 5)[3], 255);
    EXPECT_EQ(px(15, 8)[3], 255) << "left wall of the window";
    EXPECT_EQ(px(16, 8)[3], 0) << "the window";
    EXPECT_EQ(px(31, 17)[3], 0);
    EXPECT_EQ(px(32, 17)[3], 255);
    EXPECT_EQ(px(16, 18)[3], 255) << "below the viewport";
    EXPECT_NE(VekGpu_WritePng("cockpit_base", base.width, base.height, base.pixels, base.width * 4), "");
    // Freeing also clears the pointer in the struct, and a null struct is accepted.
    VekCockpitBaseImage_Free(&base);
    EXPECT_EQ(base.pixels, nullptr);
    VekCockpitBaseImage_Free(nullptr);
}

TEST(CockpitBase, Failures)
{
    const VekBytes panl = synthetic_panel();
    const VekBytes mask = {0, 4};
    const VekBytes vga = flight_palette();
    const VekBytes pltt = pltt_payload();
    uint8_t palette[768];
    VekCockpitBaseImage base{};
    VekFormatError error{};
    // Missing outputs have their own code, apart from the one for a short palette input tested
    // below.
    EXPECT_FALSE(VekCockpitBase_Build(panl.data(), panl.size(), mask.data(), mask.size(), pltt.data(), pltt.size(),
                                      vga.data(), vga.size(), 0, 0, 4, 1, nullptr, palette, nullptr, &error));
    EXPECT_EQ(error.code, 59);
    EXPECT_STREQ(error.message, "invalid cockpit base output");
    EXPECT_FALSE(VekCockpitBase_Build(panl.data(), panl.size(), mask.data(), mask.size(), pltt.data(), pltt.size(),
                                      vga.data(), vga.size(), 0, 0, 4, 1, &base, nullptr, nullptr, &error));
    EXPECT_EQ(error.code, 59);
    EXPECT_FALSE(VekCockpitBase_Build(panl.data(), panl.size(), mask.data(), mask.size(), pltt.data(), 100,
                                      vga.data(), vga.size(), 0, 0, 4, 1, &base, palette, nullptr, &error));
    EXPECT_EQ(error.code, 50);

    // A bad panel bitmap still leaves the palette built.
    memset(palette, 0, sizeof(palette));
    // A stream with just the end code describes a picture without any pixels, which the bitmap
    // reader refuses with code 43.
    const uint8_t lone[] = {255};
    EXPECT_FALSE(VekCockpitBase_Build(lone, 1, mask.data(), mask.size(), pltt.data(), pltt.size(), vga.data(),
                                      vga.size(), 0, 0, 4, 1, &base, palette, nullptr, &error));
    EXPECT_EQ(error.code, 43);
    EXPECT_EQ(palette[64 * 3 + 1], (uint8_t)((vga[1] << 2) | (vga[1] >> 4)));
    // The palette was zeroed before the call. An expected value of 0 would match even if nothing
    // had been built; here it is 4, widened from a 1.
    EXPECT_NE(palette[64 * 3 + 1], 0);
    EXPECT_EQ(base.pixels, nullptr);

    // A viewport outside the panel frees the picture.
    int32_t rows = -1;
    // 40 + 9 = 49 is one column more than the panel's 48. The picture has been decoded by the time
    // the mask is refused, so the caller must get back an empty struct and a row count of 0.
    EXPECT_FALSE(VekCockpitBase_Build(panl.data(), panl.size(), mask.data(), mask.size(), pltt.data(), pltt.size(),
                                      vga.data(), vga.size(), 40, 0, 9, 1, &base, palette, &rows, &error));
    EXPECT_EQ(error.code, 51);
    EXPECT_EQ(base.pixels, nullptr);
    EXPECT_EQ(base.width, 0);
    EXPECT_EQ(rows, 0);
}

// ---- Coverage -------------------------------------------------------------------

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The test library prints values through this operator, so a failed comparison of lists shows the
// rectangles in readable form.
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// Opaque pixels at the listed spots of a width x height image.
std::vector<Rect> coverage(int width, int height, const std::vector<std::pair<int, int>>& opaque, bool all = false)
{
    std::vector<uint8_t> rgba((size_t)width * height * 4, 0);
    if (all) {
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    }
    // Alpha 1 is the faintest a pixel can be without being clear. The expected rectangles thus
    // show that any alpha above 0 counts as covered.
    for (auto [x, y] : opaque) rgba[((size_t)y * width + x) * 4 + 3] = 1;
    VekCockpitCoverage cov{};
    VekFormatError error{};
    EXPECT_TRUE(VekCockpitCoverage_Build(rgba.data(), width, height, &cov, &error)) << error.message;
    EXPECT_EQ(cov.width, width);
    EXPECT_EQ(cov.height, height);
    std::vector<Rect> out;
    // The rectangles are copied out first because the free below releases the list they stand in.
    for (uint32_t i = 0; i < cov.count; ++i) out.push_back({cov.rects[i].x, cov.rects[i].y, cov.rects[i].w, cov.rects[i].h});
    VekCockpitCoverage_Free(&cov);
    return out;
}

// The image is divided into blocks of 4 x 4 pixels, and a block is covered once one of its pixels
// is. Neighbouring covered blocks of a row are joined into a run, and the run then grows down for
// as long as all its blocks are covered below.
TEST(Coverage, Examples)
{
    EXPECT_EQ(coverage(1, 1, {}), std::vector<Rect>{});
    EXPECT_EQ(coverage(10, 6, {}, true), (std::vector<Rect>{{0, 0, 10, 6}}));
    // The blocks at x 0, 4 and 8 of the top row form a run 12 wide. Below it just the first block
    // is covered, so the run stays 4 high and that block becomes a rectangle of its own.
    EXPECT_EQ(coverage(16, 8, {{0, 0}, {5, 3}, {11, 0}, {3, 4}}),
              (std::vector<Rect>{{0, 0, 12, 4}, {0, 4, 4, 4}}));
    EXPECT_EQ(coverage(9, 9, {{8, 8}}), (std::vector<Rect>{{8, 8, 1, 1}})) << "edge blocks are cut";
    EXPECT_EQ(coverage(12, 8, {{0, 0}, {4, 0}, {0, 4}, {4, 4}, {8, 4}}),
              (std::vector<Rect>{{0, 0, 8, 8}, {8, 4, 4, 4}}))
        << "a run grows down while the whole run is covered";
    // The top row has a gap at x 4, which makes two runs, and each grows down to height 8. The
    // block left between them comes last, since the list follows the order in which the runs
    // begin, row by row.
    EXPECT_EQ(coverage(12, 8, {{0, 0}, {8, 0}, {0, 4}, {4, 4}, {8, 4}}),
              (std::vector<Rect>{{0, 0, 4, 8}, {8, 0, 4, 8}, {4, 4, 4, 4}}));
    EXPECT_EQ(coverage(4, 12, {{1, 1}, {2, 9}}), (std::vector<Rect>{{0, 0, 4, 4}, {0, 8, 4, 4}}));

    NimbraImageCoverage plain{};
    uint8_t pixel[4] = {0, 0, 0, 255};
    EXPECT_FALSE(NimbraImageCoverage_BuildRgba8(nullptr, 1, 1, &plain));
    EXPECT_FALSE(NimbraImageCoverage_BuildRgba8(pixel, 0, 1, &plain));
    // 65536 is one more than 16 bits can hold.
    EXPECT_FALSE(NimbraImageCoverage_BuildRgba8(pixel, 1, 65536, &plain));
    EXPECT_FALSE(NimbraImageCoverage_BuildRgba8(pixel, 1, 1, nullptr));
    ASSERT_TRUE(NimbraImageCoverage_BuildRgba8(pixel, 1, 1, &plain));
    EXPECT_EQ(plain.count, 1u);
    EXPECT_EQ(plain.width, 1);
    NimbraImageCoverage_Free(&plain);
    EXPECT_EQ(plain.rects, nullptr);
    NimbraImageCoverage_Free(nullptr);

    VekCockpitCoverage cov{};
    VekFormatError error{};
    // Both refusals share code 90 and differ in the message: a missing output is named as such, an
    // image without width as a failed construction.
    EXPECT_FALSE(VekCockpitCoverage_Build(pixel, 1, 1, nullptr, &error));
    EXPECT_EQ(error.code, 90);
    EXPECT_STREQ(error.message, "invalid coverage output");
    EXPECT_FALSE(VekCockpitCoverage_Build(pixel, 0, 1, &cov, &error));
    EXPECT_EQ(error.code, 90);
    EXPECT_STREQ(error.message, "image coverage construction failed");
    VekCockpitCoverage_Free(nullptr);
}

// ---- Part transparency ----------------------------------------------------------------

// The entries an instrument of `id` with first shape 10 sets to its key 7 in a table of
// 40 (all other entries keep 253).
std::string keyed_entries(uint32_t id, int32_t x = 1, int32_t y = 0, uint16_t first = 10, uint32_t size = 40)
{
    // All records but the one under test are zero, and an instrument with x and y both 0 counts as
    // missing, so the keys found below can come from this one alone.
    std::vector<VekCockpitInstrumentRecord> records(93, VekCockpitInstrumentRecord{0, 0, 0, 0});
    records[id] = {x, y, first, 7};
    std::vector<uint16_t> table(size, 0);
    VekFormatError error{};
    EXPECT_TRUE(VekCockpitPartTransparency_Build(records.data(), (uint32_t)records.size(), size, table.data(), &error));
    std::string out;
    for (uint32_t i = 0; i < size; ++i) {
        // The table starts out as zeros, so an entry that the build skipped fails here: each one
        // has to be either the key or the default 253.
        if (table[i] == 7) out += std::to_string(i) + " ";
        else EXPECT_EQ(table[i], 253) << i;
    }
    return out;
}

TEST(PartTransparency, ByInstrument)
{
    struct Case {
        uint32_t id;
        std::string entries;
    };
    // The id decides how many entries from the first shape on take the key: none, one, five or
    // nine. Ids 45 and 57 take the first and the one 13 further on, so 10 and 23. An empty result
    // does not prove that an id writes nothing: id 26 writes 253, which looks like the default
    // here.
    const Case cases[] = {
        {3, ""},  {10, ""},  {19, "10 "}, {22, "10 "}, {11, "10 11 12 13 14 "}, {14, "10 11 12 13 14 "},
        {23, "10 11 12 13 14 "}, {31, "10 11 12 13 14 "}, {36, "10 11 12 13 14 "}, {44, "10 11 12 13 14 "},
        {66, "10 11 12 13 14 "}, {68, "10 11 12 13 14 "}, {73, "10 11 12 13 14 "}, {76, "10 11 12 13 14 "},
        {83, "10 11 12 13 14 "}, {85, "10 11 12 13 14 "}, {91, "10 11 12 13 14 "},
        {35, "10 11 12 13 14 15 16 17 18 "}, {45, "10 23 "}, {57, "10 23 "},
        {0, ""}, {2, ""}, {15, ""}, {18, ""}, {24, ""}, {26, ""}, {30, ""}, {58, ""}, {65, ""}, {90, ""}, {92, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(keyed_entries(c.id), c.entries) << "id " << c.id;
    // Missing means that both coordinates are 0. The next line has x 0 and y 5 and is keyed.
    EXPECT_EQ(keyed_entries(11, 0, 0), "") << "an instrument the cockpit lacks";
    EXPECT_EQ(keyed_entries(11, 0, 5), "10 11 12 13 14 ");
    EXPECT_EQ(keyed_entries(45, 1, 0, 40, 50), "40 ") << "53 lies beyond the table";
    // Of the nine entries 36 to 44, those that the table of 40 has are still written.
    EXPECT_EQ(keyed_entries(35, 1, 0, 36, 40), "36 37 38 39 ");
}

TEST(PartTransparency, LaterIdsOverwrite)
{
    std::vector<VekCockpitInstrumentRecord> records(92, VekCockpitInstrumentRecord{0, 0, 0, 0});
    records[11] = {5, 5, 4, 9};   // entries 4-8 keyed 9
    records[26] = {5, 5, 5, 1};   // power: 5 and 6 back to 253
    records[45] = {5, 5, 0, 2};   // crack: 0 and 13
    uint16_t table[16];
    // Records are applied in order of id. Id 11 keys entries 4 to 8 with 9, id 26 then puts 5 and
    // 6 back to 253 and leaves its own key 1 unused, and id 45 adds 0 and 0 + 13. The order
    // explains the 9 at entry 4 and at entries 7 and 8.
    ASSERT_TRUE(VekCockpitPartTransparency_Build(records.data(), 92, 16, table, nullptr));
    const uint16_t expected[16] = {2, 253, 253, 253, 9, 253, 253, 9, 9, 253, 253, 253, 253, 2, 253, 253};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(table[i], expected[i]) << i;

    VekFormatError error{};
    // 92 records are the least accepted, and the helper above shows that 93 are fine too. One
    // fewer is refused.
    EXPECT_FALSE(VekCockpitPartTransparency_Build(records.data(), 91, 16, table, &error));
    EXPECT_EQ(error.code, 93);
    EXPECT_STREQ(error.message, "invalid cockpit part transparency input");
    EXPECT_FALSE(VekCockpitPartTransparency_Build(records.data(), 92, 0, table, &error));
    EXPECT_EQ(error.code, 93);
    EXPECT_FALSE(VekCockpitPartTransparency_Build(nullptr, 92, 16, table, &error));
    EXPECT_EQ(error.code, 93);
    EXPECT_FALSE(VekCockpitPartTransparency_Build(records.data(), 92, 16, nullptr, &error));
    EXPECT_EQ(error.code, 93);
}

// ---- Shape frames -------------------------------------------------------------------

TEST(ShapeFrames, OneFramePerShape)
{
    // Shape 0: colours 7, 253, 8; shape 1: two rows of colour 9.
    const VekBytes stream = {253, 0, 7, 253, 0, 253, 253, 0, 8, 255, 253, 1, 9, 254, 253, 1, 9, 255};
    VekShapeList shapes{};
    ASSERT_TRUE(VekShapeList_Parse(stream.data(), stream.size(), 8, &shapes, nullptr));
    ASSERT_EQ(shapes.count, 2u);
    uint8_t palette[768];
    // Each colour is a grey whose three components equal its index, so a pixel's byte can be read
    // directly as the index it came from.
    for (int i = 0; i < 768; ++i) palette[i] = (uint8_t)(i / 3);
    // One key per shape. 256 is beyond any 8-bit index, so the second shape has no key of its own
    // and just the shared 253 would be transparent in it.
    const uint16_t keys[2] = {7, 256};
    VekRgbaFrames frames{};
    VekFormatError error{};
    ASSERT_TRUE(VekCockpitShapeFrames_Build(&shapes, palette, keys, 253, &frames, &error)) << error.message;
    ASSERT_EQ(frames.count, 2);
    const VekRgbaFrame& f0 = frames.frames[0];
    EXPECT_EQ(f0.width, 3);
    EXPECT_EQ(f0.height, 1);
    EXPECT_EQ(f0.frame_index, 0);
    // Four bytes per pixel: 3, 7 and 11 are the alphas of the three pixels, and 8 is the red of
    // the third. In the second frame, 2 pixels wide, byte 12 begins the pixel at (1, 1).
    EXPECT_EQ(f0.pixels[3], 0) << "its key 7 is transparent";
    EXPECT_EQ(f0.pixels[7], 0) << "253 is transparent";
    EXPECT_EQ(f0.pixels[8], 8);
    EXPECT_EQ(f0.pixels[11], 255);
    const VekRgbaFrame& f1 = frames.frames[1];
    EXPECT_EQ(f1.width, 2);
    EXPECT_EQ(f1.height, 2);
    EXPECT_EQ(f1.frame_index, 1);
    EXPECT_EQ(f1.origin_x, 0);
    EXPECT_EQ(f1.pixels[12], 9);
    EXPECT_EQ(f1.pixels[15], 255);
    VekRgbaFrames_Free(&frames);

    EXPECT_FALSE(VekCockpitShapeFrames_Build(nullptr, palette, keys, 253, &frames, &error));
    EXPECT_EQ(error.code, 94);
    EXPECT_STREQ(error.message, "invalid shape frame input");
    VekShapeList empty{};
    EXPECT_FALSE(VekCockpitShapeFrames_Build(&empty, palette, keys, 253, &frames, &error));
    EXPECT_EQ(error.code, 94);
    EXPECT_FALSE(VekCockpitShapeFrames_Build(&shapes, nullptr, keys, 253, &frames, &error));
    EXPECT_EQ(error.code, 94);
    EXPECT_FALSE(VekCockpitShapeFrames_Build(&shapes, palette, nullptr, 253, &frames, &error));
    EXPECT_EQ(error.code, 94);
    EXPECT_FALSE(VekCockpitShapeFrames_Build(&shapes, palette, keys, 253, nullptr, &error));
    EXPECT_EQ(error.code, 94);
    // The frames hold their own pixels and do not take over the list. Both are freed by the
    // caller, each by its own function.
    VekShapeList_Free(&shapes);

    // A list may hold an empty bitmap; a frame cannot: everything is released.
    const VekBytes with_empty = {253, 0, 7, 255, 255};
    ASSERT_TRUE(VekShapeList_Parse(with_empty.data(), with_empty.size(), 8, &shapes, nullptr));
    // A pointer and a count that must not survive. The first shape is good and the second fails,
    // so the call has to drop the finished frame and also overwrite what the struct held before.
    frames = VekRgbaFrames{(VekRgbaFrame*)1, 4};
    EXPECT_FALSE(VekCockpitShapeFrames_Build(&shapes, palette, keys, 253, &frames, &error));
    EXPECT_EQ(error.code, 43);
    EXPECT_EQ(frames.frames, nullptr);
    EXPECT_EQ(frames.count, 0);
    VekShapeList_Free(&shapes);
}

// ---- CRT masks --------------------------------------------------------------------

TEST(CrtMask, CompiledMasks)
{
    struct Case {
        uint8_t type;
        uint16_t width;
        size_t bytes;
        int32_t w, h;
        int32_t first_on, last_on;  // first row's opaque span
    };
    const Case cases[] = {
        {0, 640, 480, 160, 111, 9, 149},   {1, 640, 480, 224, 116, 12, 199}, {2, 640, 480, 224, 108, 7, 207},
        {3, 640, 480, 224, 105, 12, 207},  {4, 640, 480, 176, 108, 24, 164}, {5, 640, 480, 160, 104, 9, 147},
        {6, 640, 480, 208, 120, 25, 191},  {0, 320, 200, 72, 44, 7, 65},     {1, 320, 200, 112, 48, 8, 99},
        {2, 320, 200, 104, 42, 1, 96},     {6, 320, 200, 104, 45, 7, 91},
    };
    for (const Case& c : cases) {
        size_t length = 0;
        const uint8_t* data = VekCockpitMaskData_Get(c.type, c.width, &length);
        ASSERT_NE(data, nullptr) << (int)c.type << "/" << c.width;
        EXPECT_EQ(length, c.bytes);
        uint8_t* pixels = nullptr;
        int32_t w = 0, h = 0;
        VekFormatError error{};
        ASSERT_TRUE(VekCockpitCrtMask_Decode(data, length, &pixels, &w, &h, &error)) << error.message;
        EXPECT_EQ(w, c.w) << (int)c.type << "/" << c.width;
        EXPECT_EQ(h, c.h) << (int)c.type << "/" << c.width;
        // Records the first and last opaque pixel of the top row. Gaps between them would go
        // unnoticed, but each pixel has to be black with an alpha of exactly 0 or 255.
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = pixels + (size_t)x * 4;
            EXPECT_EQ(p[0] | p[1] | p[2], 0);
            if (p[3] == 255) {
                if (first < 0) first = x;
                last = x;
            } else {
                EXPECT_EQ(p[3], 0);
            }
        }
        EXPECT_EQ(first, c.first_on) << (int)c.type << "/" << c.width;
        EXPECT_EQ(last, c.last_on) << (int)c.type << "/" << c.width;
        VekGpu_WritePng("crt_mask_" + std::to_string(c.width) + "_" + std::to_string(c.type), w, h, pixels, w * 4);
        // The decoded pixels belong to the caller and are released with free. The mask data is
        // handed out without being released.
        free(pixels);
    }
    // The last row of the width 640 type 6 mask is its data's last 4 bytes.
    size_t length = 0;
    const uint8_t* six = VekCockpitMaskData_Get(6, 640, &length);
    EXPECT_EQ(six[length - 4], 255);
    EXPECT_EQ(six[length - 1], 12);

    // Pairs of type and width without a mask. The length is set to 99 each time to show that a
    // failed lookup writes 0.
    const std::pair<int, int> none[] = {{3, 320}, {4, 320}, {5, 320}, {7, 640}, {0, 480}, {255, 640}, {0, 0}};
    for (auto [type, width] : none) {
        length = 99;
        EXPECT_EQ(VekCockpitMaskData_Get((uint8_t)type, (uint16_t)width, &length), nullptr) << type << "/" << width;
        EXPECT_EQ(length, 0u);
    }
    // 262 - 256 = 6 and 65536 + 320 wraps to 320, so both lookups give the same pointer as the
    // plain values. The length is optional.
    EXPECT_EQ(VekCockpitMaskData_Get((uint8_t)262, 640, &length), VekCockpitMaskData_Get(6, 640, nullptr))
        << "the type is compared as 8 bits";
    EXPECT_EQ(VekCockpitMaskData_Get(0, (uint16_t)(65536 + 320), &length), VekCockpitMaskData_Get(0, 320, nullptr));
}

TEST(CrtMask, EdgeTable)
{
    // Each row is 4 bytes: a start byte and three runs of 1, so 3 pixels wide. The second list is
    // one row longer, to test both sides of the limit of 4096 rows.
    VekBytes tall;
    for (int i = 0; i < 4096; ++i) tall.insert(tall.end(), {255, 1, 1, 1});
    VekBytes taller = tall;
    taller.insert(taller.end(), {255, 1, 1, 1});
    struct Case {
        std::string what;
        VekBytes bytes;
        std::string result;  // "W x H: first row" or "code: message"
    };
    // The first row has exactly three runs and their sum sets the width: 2 + 3 + 1 = 6. A later
    // row takes runs until it reaches that width, so a single 6 is enough, 5 with nothing after it
    // is truncated, and 5 + 2 = 7 is inconsistent. A start byte of 0 ends the mask, and so does
    // the end of the data between rows.
    const Case cases[] = {
        {"long runs", {1, 0, 1, 0, 0, 1, 5}, "772 x 1"},
        {"two rows", {0xFF, 2, 3, 1, 1, 6, 0, 0, 0}, "6 x 2"},
        {"two runs, then the end", {0xFF, 2, 3}, "54: truncated CRT mask"},
        {"run split by the end", {0xFF, 2, 3, 0}, "54: truncated CRT mask"},
        {"later row short", {0xFF, 2, 3, 1, 1, 5}, "54: truncated CRT mask"},
        {"start byte last", {0xFF, 2, 3, 1, 0xFF}, "54: truncated CRT mask"},
        {"later row too wide", {0xFF, 2, 3, 1, 1, 5, 2}, "55: inconsistent CRT mask geometry"},
        {"4096 rows", tall, "3 x 4096"},
        {"4097 rows", taller, "55: inconsistent CRT mask geometry"},
        {"no rows", {0, 255, 1, 1, 1}, "56: empty CRT mask"},
        {"empty data", {}, "56: empty CRT mask"},
    };
    for (const Case& c : cases) {
        static const uint8_t nothing = 0;
        // A pointer that is not null, so the check below proves that a failed decode clears it.
        uint8_t* pixels = (uint8_t*)1;
        int32_t w = 0, h = 0;
        VekFormatError error{};
        std::string result;
        if (VekCockpitCrtMask_Decode(c.bytes.empty() ? &nothing : c.bytes.data(), c.bytes.size(), &pixels, &w, &h,
                                     &error)) {
            result = std::to_string(w) + " x " + std::to_string(h);
            free(pixels);
        } else {
            result = std::to_string(error.code) + ": " + error.message;
            EXPECT_EQ(pixels, nullptr) << c.what;
        }
        EXPECT_EQ(result, c.result) << c.what;
    }

    // Runs alternate from the start byte: 1 is on first, 255 off first.
    const VekBytes runs = {1, 0, 1, 0, 0, 1, 5, 0xFF, 0, 1, 0, 0, 1, 5};
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(VekCockpitCrtMask_Decode(runs.data(), runs.size(), &pixels, &w, &h, nullptr));
    ASSERT_EQ(w, 772);
    ASSERT_EQ(h, 2);
    auto alpha = [&](int x, int y) { return pixels[((size_t)y * w + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 255);
    EXPECT_EQ(alpha(255, 0), 255);
    EXPECT_EQ(alpha(256, 0), 0);
    EXPECT_EQ(alpha(766, 0), 0);
    EXPECT_EQ(alpha(767, 0), 255);
    EXPECT_EQ(alpha(771, 0), 255);
    EXPECT_EQ(alpha(0, 1), 0);
    EXPECT_EQ(alpha(256, 1), 255);
    EXPECT_EQ(alpha(767, 1), 0);
    free(pixels);

    VekFormatError error{};
    // The output pointer, the data, the width and the height are each required and are left out
    // one at a time.
    EXPECT_FALSE(VekCockpitCrtMask_Decode(runs.data(), runs.size(), nullptr, &w, &h, &error));
    EXPECT_EQ(error.code, 53);
    EXPECT_STREQ(error.message, "invalid CRT mask input");
    EXPECT_FALSE(VekCockpitCrtMask_Decode(nullptr, 4, &pixels, &w, &h, &error));
    EXPECT_EQ(error.code, 53);
    EXPECT_FALSE(VekCockpitCrtMask_Decode(runs.data(), runs.size(), &pixels, nullptr, &h, &error));
    EXPECT_EQ(error.code, 53);
    EXPECT_FALSE(VekCockpitCrtMask_Decode(runs.data(), runs.size(), &pixels, &w, nullptr, &error));
    EXPECT_EQ(error.code, 53);
}

} // namespace

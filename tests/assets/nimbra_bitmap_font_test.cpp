/*
 * Checks how glyph bitmap files are decoded into atlases, with input built in memory by
 * VekBitmapFont_Build or spelled out as raw bytes. A glyph record is a width byte, a height byte,
 * the ink rows and then the second rows, so it takes 2 + 2 x row bytes x height bytes. The plain
 * decoder yields two planes of one byte per pixel; the cockpit decoder yields 32-bit pixels from
 * the ink alone, with codes starting at 32. A decoded font goes to its Free call, which also
 * clears the struct for the next decode.
 */
#include "assets/nimbra_bitmap_font.h"

#include "assets/support/classic_art_builder.h"
#include "platform/support/gpu_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both row lists stay empty, yet the builder still writes records of full size: 4 glyphs of height
// 2 at 1 byte per row make 4 x 6 = 24 bytes. Tests fill in only the rows they look at.
std::vector<VekFontGlyph> glyphs(int count, uint8_t width)
{
    return std::vector<VekFontGlyph>((size_t)count, VekFontGlyph{width, {}, {}});
}

// The set columns of one atlas row of a plane, from x for `width` pixels, as text.
std::string row_bits(const uint8_t* plane, int atlas_width, int x, int y, int width)
{
    std::string out;
    // Any non-zero byte counts as set, so the tests do not depend on the value the decoder writes
    // for ink.
    for (int i = 0; i < width; ++i) out += plane[(size_t)y * atlas_width + x + i] ? '#' : '.';
    return out;
}

TEST(BitmapFont, BitOrder)
{
    // `ink` is the row as one number whose highest bit is the leftmost pixel: bit 31 at 4 bytes
    // per row, bit 7 at 1 byte per row.
    struct Case {
        int row_bytes;
        uint8_t width;
        uint32_t ink;
        std::string row;
    };
    // 0xC0100000 has bits 31, 30 and 20 set, which land in columns 0, 1 and 11 of the 12-pixel
    // glyph. The last case sets all 8 bits of a 3-pixel glyph, so the five beyond its width must
    // be dropped.
    const Case cases[] = {
        {4, 32, 0x80000000u, "#" + std::string(31, '.')},
        {4, 32, 0x00000001u, std::string(31, '.') + "#"},
        {4, 32, 0x00800000u, std::string(8, '.') + "#" + std::string(23, '.')},
        {4, 12, 0xC0100000u, "##.........#"},
        {1, 8, 0x80u, "#......."},
        {1, 8, 0x41u, ".#.....#"},
        {1, 3, 0xFFu, "###"},
    };
    for (const Case& c : cases) {
        VekBytes file = VekBitmapFont_Build(c.row_bytes, 1, {{c.width, {c.ink}, {}}});
        NimbraDecodedFont font{};
        VekFormatError error{};
        ASSERT_TRUE(NimbraBitmapFont_Decode(file.data(), file.size(), c.row_bytes, 65, &font, &error)) << error.message;
        const NimbraDecodedGlyph& g = font.glyphs[0];
        EXPECT_EQ(row_bits(font.ink, font.atlas_width, g.x, g.y, c.width), c.row) << std::hex << c.ink;
        // Cells are one pixel wider than the widest glyph, so this column still lies inside the
        // glyph's own cell.
        EXPECT_EQ(row_bits(font.ink, font.atlas_width, g.x + c.width, g.y, 1), ".") << "nothing past the glyph's width";
        NimbraDecodedFont_Free(&font);
    }
    // The bytes themselves: R = 4 with bytes 0, 0, 0, 0x80 sets only the leftmost pixel.
    const uint8_t raw[] = {32, 1, 0, 0, 0, 0x80, 0, 0, 0, 0};
    NimbraDecodedFont font{};
    // The 10 bytes are width 32, height 1, four ink bytes and four second bytes. The row is
    // little-endian, which puts 0x80 of its last byte at bit 31. A null error pointer is allowed.
    ASSERT_TRUE(NimbraBitmapFont_Decode(raw, sizeof(raw), 4, 0, &font, nullptr));
    EXPECT_EQ(row_bits(font.ink, font.atlas_width, 2, 2, 32), "#" + std::string(31, '.'));
    NimbraDecodedFont_Free(&font);
}

TEST(BitmapFont, Geometry)
{
    std::vector<VekFontGlyph> ten = glyphs(10, 4);
    // The widest glyph sets the cell width for the whole font: 6 + 1 = 7. A glyph of width 0 is
    // legal as long as another one has a width.
    ten[3].width = 6;
    ten[5].width = 0;
    // Rows run from the top. 0x80 and 0x40 set column 0 of row 0 and column 1 of row 1; 0x20 in
    // the third row of the second plane sets column 2 of row 2.
    ten[2].ink = {0x80, 0x40};
    ten[2].second = {0x00, 0x00, 0x20};
    VekBytes file = VekBitmapFont_Build(1, 8, ten);
    NimbraDecodedFont font{};
    VekFormatError error{};
    ASSERT_TRUE(NimbraBitmapFont_Decode(file.data(), file.size(), 1, 48, &font, &error)) << error.message;
    // An atlas row has 16 cells, each with a border of 2 on both sides: 16 x (7 + 4) = 176. Ten
    // glyphs need one row, 8 + 4 = 12 high.
    EXPECT_EQ(font.atlas_width, 176);
    EXPECT_EQ(font.atlas_height, 12);
    EXPECT_EQ(font.first_code, 48);
    EXPECT_EQ(font.glyph_count, 10);
    EXPECT_EQ(font.cell_width, 7);
    EXPECT_EQ(font.glyph_height, 8);
    EXPECT_EQ(font.line_height, 8);
    const NimbraDecodedGlyph& g0 = font.glyphs[0];
    EXPECT_EQ(g0.x, 2);
    EXPECT_EQ(g0.y, 2);
    // The rectangle covers the whole cell; the glyph's own width is kept apart in glyph_width.
    EXPECT_EQ(g0.w, 7);
    EXPECT_EQ(g0.h, 8);
    EXPECT_EQ(g0.glyph_width, 4);
    EXPECT_EQ(g0.offset, 0u);
    EXPECT_EQ(font.glyphs[9].x, 9 * 11 + 2);
    // The offset is where the glyph's record starts in the file, and records here take 2 + 2 x 1 x
    // 8 = 18 bytes.
    EXPECT_EQ(font.glyphs[9].offset, 9u * 18);
    EXPECT_EQ(font.glyphs[5].glyph_width, 0);
    EXPECT_EQ(font.glyphs[3].glyph_width, 6);
    const NimbraDecodedGlyph& g2 = font.glyphs[2];
    EXPECT_EQ(row_bits(font.ink, 176, g2.x, g2.y, 4), "#...");
    EXPECT_EQ(row_bits(font.ink, 176, g2.x, g2.y + 1, 4), ".#..");
    EXPECT_EQ(row_bits(font.second, 176, g2.x, g2.y + 2, 4), "..#.");
    EXPECT_EQ(row_bits(font.second, 176, g2.x, g2.y, 4), "....");
    NimbraDecodedFont_Free(&font);
    // Free resets the struct, which is why the same variable can take the next decode.
    EXPECT_EQ(font.ink, nullptr);
    EXPECT_EQ(font.glyph_count, 0);
    NimbraDecodedFont_Free(nullptr);

    // Width 2 gives a cell pitch of 3 + 4 = 7, and height 3 gives 7 as well. Glyph 16 is the first
    // that no longer fits in the top row.
    file = VekBitmapFont_Build(1, 3, glyphs(17, 2));
    ASSERT_TRUE(NimbraBitmapFont_Decode(file.data(), file.size(), 1, 32, &font, &error));
    EXPECT_EQ(font.atlas_height, 2 * 7) << "two rows of cells";
    EXPECT_EQ(font.glyphs[16].x, 2);
    EXPECT_EQ(font.glyphs[16].y, 7 + 2);
    EXPECT_EQ(font.glyphs[15].x, 15 * 7 + 2);
    NimbraDecodedFont_Free(&font);
}

TEST(BitmapFont, FaultTable)
{
    VekBytes good = VekBitmapFont_Build(1, 2, glyphs(4, 3));
    VekBytes wide = VekBitmapFont_Build(1, 2, glyphs(4, 3));
    // Records are 6 bytes here, so this is the width byte of glyph 2; 9 pixels exceed the 8 that a
    // one-byte row holds.
    wide[2 * 6] = 9;
    VekBytes wide4 = VekBitmapFont_Build(4, 2, glyphs(2, 32));
    // Records are 18 bytes at 4 bytes per row, so this is the width byte of glyph 1.
    wide4[1 * 18] = 33;
    VekBytes mixed = VekBitmapFont_Build(1, 2, glyphs(4, 3));
    // The byte after the width is the height: glyph 3 now claims 3 rows while the others have 2.
    mixed[3 * 6 + 1] = 3;
    struct Case {
        std::string what;
        VekBytes bytes;
        int row_bytes;
        uint32_t first_code;
        std::string result;
    };
    // Limits are tried on both sides: six glyphs from code 65530 end at 65535, a seventh would
    // need 65536. "other variant" fails because 24 bytes are no multiple of the 18-byte records
    // that height 2 takes at 4 bytes per row.
    const Case cases[] = {
        {"good", good, 1, 32, ""},
        {"row bytes 2", good, 2, 32, "80: invalid cockpit font input"},
        {"one byte", VekBytes{3}, 1, 32, "80: invalid cockpit font input"},
        {"height 0", VekBitmapFont_Build(1, 0, glyphs(1, 1)), 1, 32, "81: invalid cockpit font height"},
        {"height 65", VekBitmapFont_Build(1, 65, glyphs(1, 1)), 1, 32, "81: invalid cockpit font height"},
        {"height 64", VekBitmapFont_Build(1, 64, glyphs(1, 1)), 1, 32, ""},
        {"a byte short", VekBytes(good.begin(), good.end() - 1), 1, 32,
         "82: cockpit font size does not match its variant"},
        {"other variant", good, 4, 32, "82: cockpit font size does not match its variant"},
        {"256 glyphs", VekBitmapFont_Build(1, 1, glyphs(256, 1)), 1, 0, ""},
        {"257 glyphs", VekBitmapFont_Build(1, 1, glyphs(257, 1)), 1, 0, "83: invalid cockpit font glyph count"},
        {"up to code 65535", VekBitmapFont_Build(1, 1, glyphs(6, 1)), 1, 65530, ""},
        {"past code 65535", VekBitmapFont_Build(1, 1, glyphs(7, 1)), 1, 65530, "83: invalid cockpit font glyph count"},
        {"glyph wider than its row", wide, 1, 32, "84: cockpit font glyph 2 is invalid"},
        {"glyph wider than 32", wide4, 4, 32, "84: cockpit font glyph 1 is invalid"},
        {"glyph of another height", mixed, 1, 32, "84: cockpit font glyph 3 is invalid"},
        {"no glyph has a width", VekBitmapFont_Build(1, 2, glyphs(3, 0)), 1, 32, "85: cockpit font is empty"},
    };
    for (const Case& c : cases) {
        NimbraDecodedFont font{};
        // A stale count shows that a failed decode clears the font rather than leaving it as it
        // was.
        font.glyph_count = 9;
        VekFormatError error{-1, "untouched"};
        bool ok = NimbraBitmapFont_Decode(c.bytes.data(), c.bytes.size(), c.row_bytes, c.first_code, &font, &error);
        EXPECT_EQ(ok ? "" : std::to_string(error.code) + ": " + error.message, c.result) << c.what;
        if (!ok) {
            EXPECT_EQ(font.ink, nullptr) << c.what;
            EXPECT_EQ(font.glyph_count, 0) << c.what;
        }
        NimbraDecodedFont_Free(&font);
    }
    VekFormatError error{};
    EXPECT_FALSE(NimbraBitmapFont_Decode(good.data(), good.size(), 1, 32, nullptr, &error));
    EXPECT_EQ(error.code, 80);
    NimbraDecodedFont font{};
    EXPECT_FALSE(NimbraBitmapFont_Decode(nullptr, 12, 1, 32, &font, &error));
    EXPECT_EQ(error.code, 80);
}

// A cockpit font: a few letter shapes at code 32 onwards, as a white RGBA atlas.
TEST(CockpitFont, WhiteInkFromCode32)
{
    std::vector<VekFontGlyph> set = glyphs(20, 5);
    for (size_t i = 0; i < set.size(); ++i) {
        set[i].ink = {0x70, 0x88, 0xF8, 0x88, 0x88};
        // The extra bit is column 2 of row i mod 5. For glyph 1 that turns row 1 from 0x88 into
        // 0xA8; rows 0 and 2 of the shape have the pixel already.
        set[i].ink[i % 5] |= 0x20;
        set[i].second = {0xFF, 0xFF};  // never drawn
    }
    set[0].width = 3;
    VekBytes file = VekBitmapFont_Build(1, 5, set);
    VekCockpitFont font{};
    VekFormatError error{};
    ASSERT_TRUE(VekCockpitFont_Decode(file.data(), file.size(), 1, &font, &error)) << error.message;
    EXPECT_EQ(font.first_code, 32);
    EXPECT_EQ(font.glyph_count, 20);
    // Cells are 5 + 1 wide and 5 high, so with the border the pitch is 10 by 9. Twenty glyphs fill
    // two rows, and glyph 17 starts at y = 9 + 2 = 11.
    EXPECT_EQ(font.atlas_width, 16 * 10);
    EXPECT_EQ(font.atlas_height, 2 * 9);
    EXPECT_EQ(font.cell_width, 6);
    EXPECT_EQ(font.glyph_height, 5);
    EXPECT_EQ(font.line_height, 5);
    EXPECT_EQ(font.glyphs[0].advance, 3);
    EXPECT_EQ(font.glyphs[1].advance, 5);
    EXPECT_EQ(font.glyphs[1].x, 12);
    EXPECT_EQ(font.glyphs[1].w, 6);
    EXPECT_EQ(font.glyphs[17].y, 11);
    const VekCockpitGlyph& g = font.glyphs[1];
    auto at = [&](int x, int y) { return font.pixels[(size_t)(g.y + y) * font.atlas_width + g.x + x]; };
    // Row 0 is 0x70, which leaves column 0 clear; the 0xFF of the second plane would have set it.
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(at(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(2, 1), 0xFFFFFFFFu) << "the extra bit of glyph 1 sits in its row 1";
    EXPECT_EQ(at(2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(font.pixels[0], 0u) << "cell borders stay clear";
    EXPECT_NE(VekGpu_WritePng("cockpit_font_atlas", font.atlas_width, font.atlas_height, font.pixels,
                              font.atlas_width * 4),
              "");
    VekCockpitFont_Free(&font);
    EXPECT_EQ(font.pixels, nullptr);
    VekCockpitFont_Free(nullptr);
}

TEST(CockpitFont, GlyphLimit)
{
    // Codes 32 to 255 make 224 glyphs, so one more would reach code 256.
    VekBytes full = VekBitmapFont_Build(1, 1, glyphs(224, 1));
    VekBytes over = VekBitmapFont_Build(1, 1, glyphs(225, 1));
    VekCockpitFont font{};
    VekFormatError error{};
    ASSERT_TRUE(VekCockpitFont_Decode(full.data(), full.size(), 1, &font, &error));
    EXPECT_EQ(font.glyph_count, 224);
    VekCockpitFont_Free(&font);
    NimbraDecodedFont plain{};
    ASSERT_TRUE(NimbraBitmapFont_Decode(over.data(), over.size(), 1, 32, &plain, &error)) << "a plain font accepts 225";
    NimbraDecodedFont_Free(&plain);
    EXPECT_FALSE(VekCockpitFont_Decode(over.data(), over.size(), 1, &font, &error));
    EXPECT_EQ(error.code, 83);
    EXPECT_STREQ(error.message, "invalid cockpit font glyph count");
    EXPECT_EQ(font.pixels, nullptr);
    EXPECT_EQ(font.glyph_count, 0);
    EXPECT_FALSE(VekCockpitFont_Decode(full.data(), full.size(), 1, nullptr, &error));
    EXPECT_EQ(error.code, 80);
    EXPECT_STREQ(error.message, "invalid cockpit font output");
    EXPECT_FALSE(VekCockpitFont_Decode(full.data(), full.size(), 3, &font, &error));
    EXPECT_EQ(error.code, 80);
    EXPECT_STREQ(error.message, "invalid cockpit font input");
}

} // namespace

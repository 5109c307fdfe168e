/*
 * Checks the font metrics parser and validator against byte images made by the font builder. A
 * table of cases changes one property of a good font at a time and pairs it with the exact log
 * message expected, or with null when the font must parse. Further tests read every header field
 * back, check the glyph order, and pass null pointers. A successful parse hands the caller a glyph
 * table to release with free, while a failed one must leave the output zeroed.
 */
#include "scene/font_metrics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scene/support/font_builder.h"
#include "support/test_hooks.h"

namespace {

// The defaults give a 4 by 4 glyph at the origin with advance 5. Only x and width can be varied,
// which is enough to probe the right edge of the page.
std::vector<VekTestFontGlyph> one_glyph(uint16_t x = 0, uint16_t width = 4)
{
    return {VekTestFontGlyph{x, 0, width, 4, 5}};
}

struct ParseCase {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* message; // null: parses
};

std::vector<ParseCase> parse_cases(void)
{
    std::vector<ParseCase> cases;
    VekTestFontHeader h;
    cases.push_back({"one glyph, 34 bytes", VekTestFont_Metrics(h, one_glyph()), nullptr});

    std::vector<uint8_t> short_file = VekTestFont_Metrics(h, one_glyph());
    // A glyph is five 16-bit fields, so 10 of the 34 bytes are glyph data and 24 are header. 23
    // bytes is one short of a full header.
    short_file.resize(23);
    cases.push_back({"23 bytes", short_file, "font: 'f' bad magic / truncated"});

    VekTestFontHeader bad_magic;
    bad_magic.magic[3] = 'f';
    cases.push_back({"magic spelled differently", VekTestFont_Metrics(bad_magic, one_glyph()),
                     "font: 'f' bad magic / truncated"});

    VekTestFontHeader v1;
    v1.version = 1;
    cases.push_back({"version 1", VekTestFont_Metrics(v1, one_glyph()), "font: 'f' unsupported version 1"});

    std::vector<uint8_t> long_file = VekTestFont_Metrics(h, one_glyph());
    // The length must match the glyph count exactly: 24 + 10 * 1 is 34, so a single trailing byte
    // is refused.
    long_file.push_back(0);
    cases.push_back({"35 bytes", long_file, "font: 'f' invalid record length"});

    VekTestFontHeader zero_count;
    cases.push_back({"no glyphs", VekTestFont_Metrics(zero_count, {}), "font: 'f' invalid record length"});

    // The right edge is exclusive: 12 + 4 = 16 still fits the builder's default page, 13 + 4 = 17
    // does not.
    cases.push_back({"glyph ends on the page edge", VekTestFont_Metrics(h, one_glyph(12, 4)), nullptr});
    cases.push_back({"glyph one pixel past the edge", VekTestFont_Metrics(h, one_glyph(13, 4)),
                     "font: 'f' invalid metrics"});

    VekTestFontHeader last_code;
    // Character codes must stay within 16 bits. One glyph uses code 65535 itself, a second would
    // need 65536.
    last_code.first_code = 65535;
    cases.push_back({"first 65535, one glyph", VekTestFont_Metrics(last_code, one_glyph()), nullptr});
    cases.push_back({"first 65535, two glyphs", VekTestFont_Metrics(last_code, {{0, 0, 1, 1, 1}, {0, 0, 1, 1, 1}}),
                     "font: 'f' invalid metrics"});

    VekTestFontHeader low_line;
    low_line.line_height = 3;
    low_line.third_line_metric = 4;
    cases.push_back({"line height below third metric", VekTestFont_Metrics(low_line, one_glyph()),
                     "font: 'f' invalid metrics"});
    low_line.line_height = 4;
    cases.push_back({"line height equal to third metric", VekTestFont_Metrics(low_line, one_glyph()), nullptr});

    VekTestFontHeader no_metric;
    no_metric.first_line_metric = 0;
    cases.push_back({"first line metric 0", VekTestFont_Metrics(no_metric, one_glyph()), "font: 'f' invalid metrics"});

    VekTestFontHeader no_width;
    no_width.page_width = 0;
    // The glyph has no width either, so it cannot be what overruns the page; the zero page width
    // itself must be refused.
    cases.push_back({"page width 0", VekTestFont_Metrics(no_width, {{0, 0, 0, 0, 1}}), "font: 'f' invalid metrics"});

    VekTestFontHeader no_line;
    no_line.line_height = 0;
    // Lowered too, so that the line height is not below the third metric and only its being zero
    // is left to fail.
    no_line.third_line_metric = 0;
    cases.push_back({"line height 0", VekTestFont_Metrics(no_line, one_glyph()), "font: 'f' invalid metrics"});
    return cases;
}

TEST(FontMetrics, ParseTable)
{
    for (const ParseCase& c : parse_cases()) {
        VekTestLogCapture log;
        // Left uninitialised on purpose of the checks below: on failure the parser itself has to
        // write the zeros, which also makes the free at the end of the loop valid.
        NimbraFontMetrics m;
        const bool ok = font_metrics_parse(c.bytes.data(), c.bytes.size(), "f", &m);
        EXPECT_EQ(ok, c.message == nullptr) << c.label;
        if (c.message) {
            EXPECT_TRUE(log.contains(std::string("nimbra.scene: ") + c.message)) << c.label;
            EXPECT_EQ(m.glyphs, nullptr) << c.label;
            EXPECT_EQ(m.glyph_count, 0) << c.label;
            EXPECT_EQ(m.page_width, 0) << c.label;
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.label;
        }
        free(m.glyphs);
    }
}

TEST(FontMetrics, FieldsAndGlyphsInFileOrder)
{
    VekTestFontHeader h;
    h.first_code = 65;
    h.page_width = 300;
    h.page_height = 40;
    h.first_line_metric = 11;
    h.line_height = 18;
    h.third_line_metric = 3;
    // The second glyph touches both page edges, 290 + 10 = 300 and 30 + 10 = 40. The third has no
    // area but keeps its advance, as a blank character would.
    const auto bytes = VekTestFont_Metrics(h, {{1, 2, 3, 4, 5}, {290, 30, 10, 10, 9}, {0, 0, 0, 0, 7}});
    NimbraFontMetrics m;
    ASSERT_TRUE(font_metrics_parse(bytes.data(), bytes.size(), "f", &m));
    EXPECT_EQ(m.page_width, 300);
    EXPECT_EQ(m.page_height, 40);
    EXPECT_EQ(m.first_code, 65);
    EXPECT_EQ(m.glyph_count, 3);
    EXPECT_EQ(m.first_line_metric, 11);
    EXPECT_EQ(m.line_height, 18);
    EXPECT_EQ(m.third_line_metric, 3);
    ASSERT_NE(m.glyphs, nullptr);
    EXPECT_EQ(m.glyphs[0].x, 1);
    EXPECT_EQ(m.glyphs[0].y, 2);
    EXPECT_EQ(m.glyphs[0].width, 3);
    EXPECT_EQ(m.glyphs[0].height, 4);
    EXPECT_EQ(m.glyphs[0].advance, 5);
    EXPECT_EQ(m.glyphs[1].x, 290);
    EXPECT_EQ(m.glyphs[2].advance, 7);
    EXPECT_TRUE(font_metrics_valid(&m));
    free(m.glyphs);
}

TEST(FontMetrics, NullInputsAndValidatorWithoutTable)
{
    VekTestLogCapture log;
    NimbraFontMetrics m;
    // The size of 40 would be long enough for a font, so the null data pointer alone causes the
    // refusal.
    EXPECT_FALSE(font_metrics_parse(nullptr, 40, "n", &m));
    EXPECT_TRUE(log.contains("font: 'n' bad magic / truncated"));
    EXPECT_FALSE(font_metrics_parse(nullptr, 0, "n", nullptr));
    // The other fields are filled with acceptable values, which leaves the null glyph table as the
    // reason for refusal.
    NimbraFontMetrics empty = {};
    empty.page_width = 4;
    empty.page_height = 4;
    empty.glyph_count = 1;
    empty.first_line_metric = 1;
    empty.line_height = 1;
    EXPECT_FALSE(font_metrics_valid(&empty)); // no glyph table
    EXPECT_FALSE(font_metrics_valid(nullptr));
}

} // namespace

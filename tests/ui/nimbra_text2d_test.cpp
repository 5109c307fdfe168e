/*
 * Measures, decodes, draws and wraps short strings with a test font whose glyphs share one
 * advance, so every expected number can be worked out by hand. A style ties the font to a scale
 * and colour, and the text calls take that style by pointer. Drawing goes into a draw list whose
 * records are then read back field by field, while wrapping fills a caller's array of spans that
 * index into the source text. The font has to outlive the style and the list has to be begun
 * before anything is drawn into it.
 */
#include "ui/nimbra_text2d.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/draw_list2d.h"
#include "support/test_hooks.h"
#include "ui/support/ui_harness.h"

namespace {

// The style keeps a pointer into the font, so the font must live as long as the style. Fields not
// set here stay zero, which means no tracking and no shadow unless a test asks for them.
NimbraTextStyle Style(const VekUiTestFont& font, float scale = 1.0f)
{
    NimbraTextStyle style = {};
    style.font = &font.atlas;
    style.scale = scale;
    style.color[0] = style.color[1] = style.color[2] = style.color[3] = 1.0f;
    style.filter = 1;
    return style;
}

// The list is created and begun in one step, so a test can draw at once. The guard owns a raw
// pointer and destroys it, so it must not be copied: the second destructor would destroy the same
// list again.
struct ListGuard {
    ListGuard() : list(NimbraDrawList_Create(256)) { NimbraDrawList_Begin(list, nullptr, 640, 480, 1, nullptr); }
    ~ListGuard() { NimbraDrawList_Destroy(list); }
    NimbraDrawList* list;
};

TEST(NimbraText, WidthCountsAdvanceScaleAndTracking)
{
    VekUiTestFont font(10, 20);
    NimbraTextStyle style = Style(font, 1.5f);
    style.tracking = 2.0f;
    // Tracking is added after each character, the last included, and is not scaled: 10 * 1.5 + 2 =
    // 17 per character, 51 for three.
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "abc", -1), 3 * (15.0f + 2.0f));
    // A length of 2 stops after "ab", while -1 reads up to the terminating zero.
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "abc", 2), 2 * 17.0f);
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "", -1), 0.0f);
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, nullptr, -1), 0.0f);
    EXPECT_FLOAT_EQ(NimbraText_LineHeight(&style), 30.0f);

    // A style that cannot be drawn, with scale 0 or no font, measures as 0 instead of failing.
    NimbraTextStyle bad = style;
    bad.scale = 0.0f;
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&bad, "abc", -1), 0.0f);
    EXPECT_FLOAT_EQ(NimbraText_LineHeight(&bad), 0.0f);
    bad = style;
    bad.font = nullptr;
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&bad, "abc", -1), 0.0f);
}

TEST(NimbraText, CharactersOutsideTheAtlasFallBackToQuestionMark)
{
    VekUiTestFont font(10, 20);
    // Make '?' wider so the fallback is visible in the width.
    font.glyphs['?' - 32].advance = 14;
    NimbraTextStyle style = Style(font);
    // The two bytes form one character, so one '?' of 14 is counted, not two.
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "\xC3\xA9", -1), 14.0f); // U+00E9
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "a\xC3", -1), 24.0f);     // lone lead at the end
    // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
    // \x escape. The width is 14 for the broken lead plus 10 for 'a'.
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "\xC3" "a", -1), 24.0f);  // cut short: 'a' still counts
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "\xFF", -1), 14.0f);

    // Without '?' in the atlas the character is skipped.
    VekUiTestFont letters(10, 20, 'a', 26);
    // This font holds only 'a' to 'z', so the accented letter adds nothing and the width is 10 +
    // 10.
    NimbraTextStyle plain = Style(letters);
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&plain, "a\xC3\xA9z", -1), 20.0f);

    // A glyph of advance 0 is neither drawn nor advanced.
    font.glyphs['b' - 32].advance = 0;
    EXPECT_FLOAT_EQ(NimbraText_MeasureWidth(&style, "abc", -1), 20.0f);
}

TEST(NimbraText, DecodingResumesAtTheByteThatBrokeASequence)
{
    // A sequence cut short yields a single U+FFFD for all of its bytes, and the byte that broke it
    // is decoded afresh: E2 82 'A' gives U+FFFD and then 'A', so no valid character is lost.
    struct Case {
        const char* text;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"A", {'A'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xE2\x82" "A", {0xFFFD, 'A'}},
        {"\x80" "A", {0xFFFD, 'A'}},
        {"\xC3", {0xFFFD}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        // The length is in bytes, as are the positions the decoder takes and returns.
        const int32_t n = (int32_t)std::string(c.text).size();
        for (int32_t pos = 0; pos < n;) {
            uint32_t code = 0;
            // The returned position must lie beyond the one passed in, even for a bad byte, or
            // this loop would not end.
            pos = text2d_decode(c.text, n, pos, &code);
            got.push_back(code);
        }
        EXPECT_EQ(got, c.codes) << c.text;
    }
}

TEST(NimbraText, DrawAlignsPremultipliesAndSnaps)
{
    VekUiTestFont font(10, 20);
    NimbraTextStyle style = Style(font);
    style.color[0] = 0.5f;
    style.color[3] = 0.5f;
    ListGuard g;
    NimbraRect clip{1, 2, 3, 4};
    NimbraText_Draw(g.list, &style, 100.0f, 10.4f, 1, "a b!", -1, &clip); // 40 wide, centred: starts at 80
    // The space still advances the pen although it leaves no record, which is why 'b' in record 1
    // starts at 80 + 10 + 10 = 100.
    ASSERT_EQ(g.list->record_count, 3); // the space has no image
    const NimbraDrawListRecord& first = g.list->records[0];
    EXPECT_FLOAT_EQ(first.payload.sprite.dest[0], 80.0f);
    // The y of 10.4 is snapped to a whole pixel.
    EXPECT_FLOAT_EQ(first.payload.sprite.dest[1], 10.0f);
    EXPECT_FLOAT_EQ(first.payload.sprite.dest[2], 10.0f);
    EXPECT_FLOAT_EQ(first.payload.sprite.dest[3], 20.0f);
    // Colour is multiplied by alpha, 0.5 * 0.5 = 0.25, while the alpha itself stays 0.5.
    EXPECT_FLOAT_EQ(first.payload.sprite.tint[0], 0.25f);
    EXPECT_FLOAT_EQ(first.payload.sprite.tint[3], 0.5f);
    EXPECT_EQ(first.blend, 1);
    EXPECT_EQ(first.filter, 1);
    EXPECT_EQ(first.scissor.x, 1);
    EXPECT_EQ(first.scissor.h, 4);
    EXPECT_FLOAT_EQ(g.list->records[1].payload.sprite.dest[0], 100.0f);
    const NimbraFontGlyph& a = font.glyphs['a' - 32];
    // Texture coordinates are atlas pixels divided by the atlas size, here 1024 wide and 64 high.
    EXPECT_FLOAT_EQ(first.payload.sprite.uv[0], a.x / 1024.0f);
    EXPECT_FLOAT_EQ(first.payload.sprite.uv[2], (a.x + a.width) / 1024.0f);
    EXPECT_FLOAT_EQ(first.payload.sprite.uv[3], 20.0f / 64.0f);

    // Beginning the list again drops the earlier records, so record 0 below belongs to the new
    // text.
    NimbraDrawList_Begin(g.list, nullptr, 640, 480, 1, nullptr);
    // Alignment 2 puts the right edge at x: 100 - 2 * 10 = 80.
    NimbraText_Draw(g.list, &style, 100.0f, 0.0f, 2, "ab", -1, nullptr);
    EXPECT_FLOAT_EQ(g.list->records[0].payload.sprite.dest[0], 80.0f);

    NimbraDrawList_Begin(g.list, nullptr, 640, 480, 1, nullptr);
    NimbraText_Draw(g.list, &style, 0.0f, 0.0f, 0, "", -1, nullptr);
    EXPECT_EQ(g.list->record_count, 0);
}

TEST(NimbraText, ShadowOffsetFollowsTheLineHeight)
{
    // The offsets agree with a twelfth of the line height rounded to whole pixels: 40 / 12 = 3.33
    // gives 3, and 8 / 12 = 0.67 gives 1.
    struct Case {
        uint16_t line_height;
        float scale;
        float offset;
    } cases[] = {{24, 1.0f, 2.0f}, {12, 1.0f, 1.0f}, {8, 1.0f, 1.0f}, {40, 1.0f, 3.0f}};
    for (const Case& c : cases) {
        VekUiTestFont font(10, c.line_height);
        NimbraTextStyle style = Style(font, c.scale);
        // Style leaves the shadow's alpha at 0; raising it is what adds the second record.
        style.shadow[3] = 0.5f;
        ListGuard g;
        NimbraText_Draw(g.list, &style, 10.0f, 10.0f, 0, "a", -1, nullptr);
        ASSERT_EQ(g.list->record_count, 2);
        // The shadow is recorded before the glyph, so the glyph is painted over it.
        EXPECT_FLOAT_EQ(g.list->records[0].payload.sprite.dest[0], 10.0f + c.offset) << c.line_height;
        EXPECT_FLOAT_EQ(g.list->records[0].payload.sprite.dest[1], 10.0f + c.offset);
        EXPECT_FLOAT_EQ(g.list->records[0].payload.sprite.tint[3], 0.5f);
        EXPECT_FLOAT_EQ(g.list->records[1].payload.sprite.dest[0], 10.0f);
    }
}

// Turns the spans into strings that are easy to compare. Each span is a start and a length within
// the text, so the text must still be alive here; a null text gives empty strings because no
// pointer may be formed from it.
std::vector<std::string> Wrap(const NimbraTextStyle& style, const char* text, float width, int32_t capacity = 32)
{
    std::vector<NimbraTextLine> lines((size_t)capacity);
    const int32_t n = NimbraText_Wrap(&style, text, -1, width, lines.data(), capacity);
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; ++i) out.emplace_back(text ? std::string(text + lines[i].start, lines[i].length) : "");
    return out;
}

TEST(NimbraText, WrapTable)
{
    VekUiTestFont font(10, 20);
    const NimbraTextStyle style = Style(font);
    // With 10 pixels per character, "abc def" needs 70: it stays whole at exactly 70 and is split
    // at 50. A width of 5 is less than one character, yet each line still takes one, so wrapping
    // moves forward.
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"abc def", 50.0f, {"abc", "def"}},                 // first word + space + one letter
        {"abc def", 70.0f, {"abc def"}},                    // fits exactly
        {"abcdefgh", 30.0f, {"abc", "def", "gh"}},          // a long word is broken
        {"abcdefgh", 5.0f, {"a", "b", "c", "d", "e", "f", "g", "h"}}, // one character per piece
        {"a\n\nb", 100.0f, {"a", "", "b"}},
        {"abc   ", 100.0f, {"abc"}},                        // trailing spaces belong to no line
        {"abc    def", 60.0f, {"abc", "def"}},              // the spaces do not fit: the next line starts after them
        {"", 100.0f, {""}},
        {"  ab", 100.0f, {"  ab"}},
        {"ab cd ef", 50.0f, {"ab cd", "ef"}},
        {"a\n", 100.0f, {"a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Wrap(style, c.text, c.width), c.lines) << c.text << " @" << c.width;

    std::vector<NimbraTextLine> lines(4);
    ASSERT_EQ(NimbraText_Wrap(&style, "abc def", -1, 50.0f, lines.data(), 4), 2);
    EXPECT_EQ(lines[0].length, 3);
    EXPECT_FLOAT_EQ(lines[0].width, 30.0f);
    // The second line starts at 4 because the space at index 3 belongs to neither line.
    EXPECT_EQ(lines[1].start, 4);
    EXPECT_EQ(lines[1].length, 3);
    // A null text gives one empty line just as "" does, whereas a missing or zero-sized output
    // array gives 0 lines.
    EXPECT_EQ(NimbraText_Wrap(&style, nullptr, -1, 50.0f, lines.data(), 4), 1);
    EXPECT_EQ(lines[0].length, 0);
    EXPECT_EQ(NimbraText_Wrap(&style, "abc", -1, 50.0f, nullptr, 4), 0);
    EXPECT_EQ(NimbraText_Wrap(&style, "abc", -1, 50.0f, lines.data(), 0), 0);
}

TEST(NimbraText, WrapCapIsWarnedOnce)
{
    VekUiTestFont font(10, 20);
    const NimbraTextStyle style = Style(font);
    std::string text;
    // Twenty lines plus the last "ab" make 21, five more than the array holds; the warning is
    // expected once, not once per dropped line.
    for (int i = 0; i < 20; ++i) text += "ab\n";
    text += "ab";
    VekTestLogCapture log;
    NimbraTextLine lines[16];
    EXPECT_EQ(NimbraText_Wrap(&style, text.c_str(), -1, 1000.0f, lines, 16), 16);
    EXPECT_EQ(log.count("text wrap line cap (16) hit; dropping"), 1u);
}

} // namespace

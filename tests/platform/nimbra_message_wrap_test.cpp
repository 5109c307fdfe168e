#include "platform/nimbra_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string wrap(const std::string& text, int32_t columns)
{
    std::vector<char> out(text.size() * 2 + 1);
    EXPECT_TRUE(Nimbra_WrapMessageText(text.c_str(), columns, out.data(), out.size())) << text;
    return out.data();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return lines;
        at = end + 1;
    }
}

size_t code_points(const std::string& line)
{
    size_t n = 0;
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

std::string without(const std::string& text, const char* drop)
{
    std::string kept;
    for (char c : text)
        if (!strchr(drop, c)) kept += c;
    return kept;
}

TEST(NimbraMessageWrap, ColumnsFollowTheScreenWidthWithinTheirBounds)
{
    const struct {
        int32_t width;
        int32_t columns;
    } cases[] = {
        {1280, 100}, {1920, 100}, {1029, 100}, {1020, 100}, {1019, 99}, {1000, 97},
        {640, 57},   {417, 33},   {416, 32},   {300, 32},   {0, 100},   {-5, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(Nimbra_MessageBoxColumns(c.width), c.columns) << c.width;
}

TEST(NimbraMessageWrap, LinesBreakAtSpacesSeparatorsOrWhereTheyAreFull)
{
    const struct {
        const char* what;
        const char* text;
        int32_t columns;
        const char* wrapped;
    } cases[] = {
        {"fits exactly", "aaa bbb", 7, "aaa bbb"},
        {"one over", "aaa bbb", 6, "aaa\nbbb"},
        {"last space that fits", "aaa bbb ccc", 7, "aaa bbb\nccc"},
        {"space right after the line", "aaaa bbb", 4, "aaaa\nbbb"},
        {"a run of spaces is one break", "aaa    bbb", 5, "aaa\nbbb"},
        {"a path after its last fitting separator", "see /home/user/games/vek95/STRINGS.DAT now", 20,
         "see\n/home/user/games/\nvek95/STRINGS.DAT\nnow"},
        {"a folder separator before other punctuation", "aa/bb-cc", 6, "aa/\nbb-cc"},
        {"other punctuation without a folder separator", "aabb-cc", 6, "aabb-\ncc"},
        {"a word without separators", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"a leading separator is no break", "/abcdefg", 4, "/abc\ndefg"},
        {"the text's own breaks stay", "ab\ncd ef\n\ngh", 2, "ab\ncd\nef\n\ngh"},
        {"a break where the text breaks anyway", "aaaa  \nbb", 4, "aaaa\nbb"},
        {"spaces at the end go with the break", "aaaa   ", 4, "aaaa"},
        {"code points, not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"no wrapping", "aaa bbb ccc", 0, "aaa bbb ccc"},
        {"empty", "", 5, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap(c.text, c.columns), c.wrapped) << c.what;
}

// The box of a truncated strings file in an installation deep in a user's folders:
// every line fits the columns of a 1280-pixel screen and no character but the spaces
// that became line breaks is lost.
TEST(NimbraMessageWrap, AFatalMessageWithALongPathKeepsEveryWord)
{
    const std::string folder = "/home/a-player-with-a-long-name/Games/Collections/Space Flight Classics (1995-1998)/"
                               "Vekstrike CD 1995/installed copy of the disc";
    const std::string text = "The flight texts cannot be read from " + folder +
                             "/STRINGS.DAT: the file ends after 1234 of 56789 bytes. Copy the file from your disc "
                             "again, or choose another installation.";
    const int32_t columns = Nimbra_MessageBoxColumns(1280);
    const std::string wrapped = wrap(text, columns);
    const std::vector<std::string> lines = lines_of(wrapped);
    ASSERT_GT(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_LE(code_points(line), (size_t)columns) << line;
        EXPECT_FALSE(line.empty());
        EXPECT_NE(line.front(), ' ') << line;
        EXPECT_NE(line.back(), ' ') << line;
    }
    EXPECT_EQ(without(wrapped, " \n"), without(text, " "));
    EXPECT_NE(wrapped.find("/STRINGS.DAT:"), std::string::npos) << wrapped;
}

TEST(NimbraMessageWrap, RefusesWhatDoesNotFit)
{
    char out[8] = "xxxxxxx";
    EXPECT_FALSE(Nimbra_WrapMessageText("abcdefgh", 4, out, sizeof(out)));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(Nimbra_WrapMessageText("abc def", 4, out, sizeof(out)));
    EXPECT_STREQ(out, "abc\ndef");
    EXPECT_FALSE(Nimbra_WrapMessageText(nullptr, 4, out, sizeof(out)));
    EXPECT_FALSE(Nimbra_WrapMessageText("abc", 4, nullptr, 4));
    EXPECT_FALSE(Nimbra_WrapMessageText("abc", 4, out, 0));
}

} // namespace

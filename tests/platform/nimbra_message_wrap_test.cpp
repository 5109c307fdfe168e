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

// SDL's X11 box placed over a parent at (px, py) of size (pw, ph) that it takes for
// lying at (px, py) within its X parent too (an unmapped window, or any window without
// a frame around it): centred across, a third of the way down, the place counted twice.
void sdl_x11_box_place(const NimbraMessageBoxStandIn& p, int32_t box_w, int32_t box_h, int32_t* x, int32_t* y)
{
    *x = p.x + (p.x + (p.width - box_w) / 2);
    *y = p.y + (p.y + (p.height - box_h) / 3);
}

// The stand-in SDL's box is given in place of the window brings the box where it
// belongs: centred across the window, a third of the way down it, for windows at even,
// odd and negative places (a display left of or above the first).
TEST(NimbraMessageBoxPlace, TheStandInPutsSdlsBoxCentredOverTheWindow)
{
    const struct {
        int32_t x, y, width, height;
    } windows[] = {{312, 54, 1296, 972}, {313, 55, 1296, 972}, {0, 0, 1920, 1080}, {1, 1, 921, 691},
                   {-1921, -7, 800, 600}, {-1, -2, 640, 481}, {2560, 1441, 1024, 768}};
    const struct {
        int32_t width, height;
    } boxes[] = {{695, 100}, {402, 131}, {1, 1}};
    for (const auto& w : windows) {
        for (const auto& b : boxes) {
            SCOPED_TRACE(std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
                         std::to_string(w.height) + ", box " + std::to_string(b.width) + "x" + std::to_string(b.height));
            const NimbraMessageBoxStandIn s = Nimbra_MessageBoxStandIn(w.x, w.y, w.width, w.height);
            int32_t x = 0, y = 0;
            sdl_x11_box_place(s, b.width, b.height, &x, &y);
            EXPECT_EQ(x, w.x + (w.width - b.width) / 2);
            EXPECT_EQ(y, w.y + (w.height - b.height) / 3);
        }
    }
}

} // namespace

// Frontend texts as number formats: only integer conversions take the numbers, other
// "%" sequences stay as text, and the buffer is never overrun.
#include "game/frontend/text_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Length prefixes as in %ld and %hd are accepted, and a conversion with no value left prints 0.
// %s, %x and %n stay as text, %% becomes a single sign, and a lone or closing % is kept.
TEST(TextFormat, FillsIntegerConversionsOnly)
{
    const struct {
        const char* fmt;
        std::vector<int32_t> values;
        const char* want;
    } cases[] = {
        {"Battle %d", {7}, "Battle 7"},
        {"%d of %d (%d%%)", {3, 40, 7}, "3 of 40 (7%)"},
        {"%i and %u", {-5, 12}, "-5 and 12"},
        {"[%4d]", {31}, "[  31]"},
        {"[%-4d]", {31}, "[31  ]"},
        {"[%03d]", {7}, "[007]"},
        {"%ld %hd", {70000, 2}, "70000 2"},
        {"%d %d", {9}, "9 0"},
        {"%s and %x %n", {1, 2}, "%s and %x %n"},
        {"100%", {}, "100%"},
        {"%", {4}, "%"},
        {"no numbers", {1}, "no numbers"},
        {"%d", {-2147483647 - 1}, "-2147483648"},
    };
    for (const auto& c : cases) {
        char out[64];
        VekText_Format_Ints(out, sizeof out, c.fmt, c.values.data(), (int32_t)c.values.size());
        EXPECT_STREQ(out, c.want) << c.fmt;
    }
}

TEST(TextFormat, CutToTheBufferAndSafeWithoutText)
{
    int32_t v = 123456;
    char out[8];
    memset(out, 'Z', sizeof out);
    // The full text would be ab123456cd; size 6 leaves five characters and the terminator, and the
    // Z fill would reveal a write beyond them.
    VekText_Format_Ints(out, 6, "ab%dcd", &v, 1);
    EXPECT_STREQ(out, "ab123");
    EXPECT_EQ(out[6], 'Z') << "nothing past the size";
    VekText_Format_Ints(out, sizeof out, nullptr, &v, 1);
    EXPECT_STREQ(out, "");
    out[0] = 'Q';
    // Size 0 has no room even for a terminator, so the buffer must stay untouched.
    VekText_Format_Ints(out, 0, "x", &v, 1);
    EXPECT_EQ(out[0], 'Q');
    VekText_Format_Ints(nullptr, 4, "x", &v, 1);
    // Size 1 has room for the terminator alone, so no digit appears.
    VekText_Format_Ints(out, 1, "%d", &v, 1);
    EXPECT_STREQ(out, "");
}

} // namespace

/*
 * Checks the conversion between ASCII text and floating-point numbers in both directions, and the
 * widening of an f32 to the double that its shortest text stands for. The tables cover ordinary
 * values and the limits; the refusal tests put known content into the output first, so that a
 * stray write or a missing reset shows. The last test repeats the main conversions under a locale
 * with a decimal comma, where the plain C library gives other results.
 */
#include "platform/nimbra_number.h"

#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The length comes from the string object, so an embedded NUL would count as part of the text.
bool parse(const std::string& text, double* out) { return Nimbra_ParseAsciiDouble(text.data(), text.size(), out); }

TEST(NimbraNumber, ParseTable)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},     {"-0.25", true, -0.25}, {"1e3", true, 1000.0}, {"0x10", true, 16.0},
        {"1.5x", false, 0.0},   {"", false, 0.0},       {"abc", false, 0.0},   {"1e999", false, 0.0},
        {"-1e999", false, 0.0}, {".", false, 0.0},      {"7", true, 7.0},
    };
    for (const auto& c : cases) {
        // No table value equals -99, so a write on failure cannot pass unnoticed.
        double value = -99.0;
        EXPECT_EQ(parse(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, -99.0) << "output written on failure for " << c.text;
        }
    }
}

// The NUL case below is written as two literals because "\05" would be read as one octal escape;
// split, it is three characters: '1', NUL and '5'.
TEST(NimbraNumber, ParseUsesExactLength)
{
    double value = 0.0;
    // Only the first three characters of a longer buffer are read.
    EXPECT_TRUE(Nimbra_ParseAsciiDouble("1.5x", 3, &value));
    EXPECT_EQ(value, 1.5);
    EXPECT_FALSE(Nimbra_ParseAsciiDouble("1.5x", 4, &value));
    // An embedded NUL stops the conversion before the length: not everything consumed.
    EXPECT_FALSE(Nimbra_ParseAsciiDouble("1\0" "5", 3, &value));
}

TEST(NimbraNumber, ParseRejectsBadArguments)
{
    double value = 3.0;
    EXPECT_FALSE(Nimbra_ParseAsciiDouble(nullptr, 3, &value));
    EXPECT_FALSE(Nimbra_ParseAsciiDouble("1.5", 3, nullptr));
    // Adding one to the largest size_t for a terminator would wrap to zero, so this length has to
    // be refused before the text is copied or read.
    EXPECT_FALSE(Nimbra_ParseAsciiDouble("1.5", std::numeric_limits<size_t>::max(), &value));
    EXPECT_EQ(value, 3.0);
}

TEST(NimbraNumber, LongTextGoesThroughHeapCopy)
{
    // 200 characters: "1." followed by 197 zeros and a 1, which rounds to one.
    std::string text = "1." + std::string(197, '0') + "1";
    ASSERT_EQ(text.size(), 200u);
    double value = 0.0;
    // The final digit adds 1e-198, far below the spacing of doubles near one (about 2.2e-16),
    // hence the exact comparison.
    ASSERT_TRUE(parse(text, &value));
    EXPECT_EQ(value, 1.0);
    // The wrong character is the very last one, so a copy that cut the text short would wrongly
    // accept it.
    std::string bad = text + "z";
    EXPECT_FALSE(parse(bad, &value));
    // Lengths around the stack/heap boundary behave alike.
    for (size_t len : {126u, 127u, 128u, 129u}) {
        // A length of 126 gives "2." and 124 fives; the digits past the seventeenth hardly matter,
        // so one expected value serves the four lengths.
        std::string t = "2." + std::string(len - 2, '5');
        ASSERT_EQ(t.size(), len);
        ASSERT_TRUE(parse(t, &value)) << len;
        EXPECT_NEAR(value, 2.5555555555555554, 1e-15) << len;
    }
}

// The precision counts significant digits, not decimals: 0.1 at 17 digits shows the stored double,
// while 0.5 at 6 drops its trailing zeros. Negative zero keeps its sign.
TEST(NimbraNumber, FormatTable)
{
    struct Case {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {0.1, 17, "0.10000000000000001"}, {0.5, 6, "0.5"}, {1e100, 3, "1e+100"},
        {-2.25, 17, "-2.25"},             {0.0, 1, "0"},   {-0.0, 5, "-0"},
    };
    for (const auto& c : cases) {
        char buf[64];
        ASSERT_TRUE(Nimbra_FormatAsciiDouble(buf, sizeof(buf), c.value, c.precision)) << c.text;
        EXPECT_STREQ(buf, c.text);
    }
}

// Together with the table above this fixes the precision range: 1 and 17 are accepted, 0 and 18
// refused.
TEST(NimbraNumber, FormatRefusals)
{
    char buf[64];
    struct Case {
        double value;
        int precision;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), 6},
        {-std::numeric_limits<double>::infinity(), 6},
        {std::numeric_limits<double>::quiet_NaN(), 6},
        {1.0, 0},
        {1.0, 18},
        {1.0, -1},
    };
    for (const auto& c : cases) {
        // The old content must be gone after a refusal, so a caller who ignores the result reads
        // empty text instead of a stale number.
        strcpy(buf, "junk");
        EXPECT_FALSE(Nimbra_FormatAsciiDouble(buf, sizeof(buf), c.value, c.precision));
        EXPECT_STREQ(buf, "");
    }
    EXPECT_FALSE(Nimbra_FormatAsciiDouble(nullptr, 8, 1.0, 6));
    EXPECT_FALSE(Nimbra_FormatAsciiDouble(buf, 0, 1.0, 6));
}

TEST(NimbraNumber, FormatTooSmallBufferLeavesEmptyText)
{
    // Five bytes hold "0.25" and its terminator exactly; 0.1 at 17 digits needs 19 characters plus
    // the terminator and must not be cut to a shorter, wrong number.
    char buf[5];
    EXPECT_FALSE(Nimbra_FormatAsciiDouble(buf, sizeof(buf), 0.1, 17));
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(Nimbra_FormatAsciiDouble(buf, sizeof(buf), 0.25, 6));
    EXPECT_STREQ(buf, "0.25");
}

TEST(NimbraNumber, ShortestDoubleOfFloatTable)
{
    // The double is the value of the shortest text for the f32; narrowed again it is the
    // same f32, sign of zero included.
    struct Case {
        float value;
        double expected;
    } cases[] = {
        {0.1f, 0.1},
        {0.3f, 0.3},
        {-0.3f, -0.3},
        {1e-7f, 1e-7},
        {36.0f / 127.0f, 0.28346458},
        {1.0f / 3.0f, 0.33333334},
        {0.375f, 0.375},
        // Its shortest text, 7.038531e-26, read as a double narrows to the next f32.
        {7.038531e-26f, 7.0385307e-26},
        {-7.038531e-26f, -7.0385307e-26},
        {16777216.0f, 16777216.0},
        {3e9f, 3e9},
        {std::numeric_limits<float>::max(), 3.4028235e38},
        {std::numeric_limits<float>::min(), 1.1754944e-38},
        {std::numeric_limits<float>::denorm_min(), 1e-45},
        {0.0f, 0.0},
        {-0.0f, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const double got = Nimbra_ShortestDoubleOfFloat(c.value);
        // Bytes are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        EXPECT_EQ(memcmp(&got, &c.expected, sizeof(got)), 0) << got;
        const float back = (float)got;
        EXPECT_EQ(memcmp(&back, &c.value, sizeof(back)), 0);
    }
    // Values with no text pass unchanged.
    EXPECT_EQ(Nimbra_ShortestDoubleOfFloat(std::numeric_limits<float>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(Nimbra_ShortestDoubleOfFloat(std::numeric_limits<float>::quiet_NaN())));
}

TEST(NimbraNumber, IgnoresCommaDecimalLocale)
{
    VekCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale installed (scripts/install-deps.sh makes one)";
    // The process locale really does use a comma: the plain C library reads "1.5" as 1.
    char* end = nullptr;
    // Without this proof the checks below could pass merely because the locale had not taken
    // effect. strtod stops at the point, which is no decimal separator here.
    EXPECT_EQ(strtod("1.5", &end), 1.0);
    char plain[32];
    snprintf(plain, sizeof(plain), "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5");

    double value = 0.0;
    ASSERT_TRUE(parse("1.5", &value));
    EXPECT_EQ(value, 1.5);
    // A parser that followed the process locale would accept this text as 1.5.
    EXPECT_FALSE(parse("1,5", &value));
    char buf[64];
    ASSERT_TRUE(Nimbra_FormatAsciiDouble(buf, sizeof(buf), 0.1, 17));
    EXPECT_STREQ(buf, "0.10000000000000001");
    EXPECT_EQ(Nimbra_ShortestDoubleOfFloat(0.1f), 0.1);
    // The process locale is left as it was.
    EXPECT_EQ(localeconv()->decimal_point[0], ',');
}

} // namespace

/*
 * Checks the arithmetic expressions that position 2D scene elements, from plain numbers to
 * variables read from a context. Good texts are compared with values worked out by hand, and texts
 * in error must give 0. The failing texts go through both evaluators: the quiet one puts its
 * message in a buffer, the other writes it to the log. Further tests cover the nesting limit, the
 * rectangle helper, which leaves a value alone when its text is not given, and two parser
 * functions called directly on a parser state.
 */
#include "remaster/scene2d/vek_scene2d_expression.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_hooks.h"

namespace {

// The numbers agree with each other: a region 1440 wide, centred in 1920, starts at (1920 - 1440)
// / 2 = 240, and the scales are 1440 / 320 = 4.5 and 1080 / 200 = 5.4.
VekScene2dExpressionContext context(void)
{
    VekScene2dExpressionContext c;
    c.classic_x = 84;
    c.classic_y = 42;
    c.classic_w = 64;
    c.classic_h = 32;
    c.sprite_w = 128;
    c.sprite_h = 96;
    c.entry_index = 3;
    c.viewport_w = 1920;
    c.viewport_h = 1080;
    c.region_x = 240;
    c.region_y = 0;
    c.region_w = 1440;
    c.region_h = 1080;
    c.scale_x = 4.5f;
    c.scale_y = 5.4f;
    return c;
}

TEST(Scene2dExpression, ValuesTable)
{
    const VekScene2dExpressionContext ctx = context();
    struct Case {
        const char* text;
        float value;
    };
    // Repeated operators must group from the left: 10-4-3 is (10-4)-3 = 3, where the other
    // grouping gives 9, and 24/4/3 is 2 instead of 18.
    const Case cases[] = {
        {"2*(3+4)", 14.0f},
        {"-2*3", -6.0f},
        {"- 2 * 3", -6.0f},
        {"10-4-3", 3.0f},
        {"24/4/3", 2.0f},
        {"2+3*4", 14.0f},
        {"+5", 5.0f},
        {"--5", 5.0f},
        {"-(1+2)*2", -6.0f},
        {"1.5e2", 150.0f},
        {"2.5E-1", 0.25f},
        {".5", 0.5f},
        {"3.", 3.0f},
        {" \t7 ", 7.0f},
        {"classic_x + classic_w/2", 116.0f},
        {"region_x+classic_x*scale_x", 240.0f + 84.0f * 4.5f},
        {"sprite_w*sprite_h", 128.0f * 96.0f},
        {"entry_index+viewport_w+viewport_h+region_y+region_w+region_h+scale_y+classic_y+classic_h",
         3 + 1920 + 1080 + 0 + 1440 + 1080 + 5.4f + 42 + 32},
        {"", 0.0f},
    };
    for (const Case& c : cases) {
        // The buffer starts as "x", so the check for an empty string proves that a successful call
        // clears it.
        char error[VEK_SCENE2D_EXPRESSION_ERROR_MAX] = "x";
        EXPECT_FLOAT_EQ(VekScene2dExpression_EvaluateQuiet(c.text, &ctx, error, sizeof(error)), c.value) << c.text;
        EXPECT_STREQ(error, "") << c.text;
    }
    EXPECT_EQ(VekScene2dExpression_Evaluate(nullptr, &ctx), 0.0f);
}

TEST(Scene2dExpression, ErrorsGiveZeroAndAreLogged)
{
    const VekScene2dExpressionContext ctx = context();
    struct Case {
        const char* text;
        const char* error;
    };
    const std::string long_name(70, 'q');
    // The table stores bare pointers, so the long text needs a named string that outlives the
    // loop.
    const std::string long_text = "1+" + long_name;
    // Blanks alone are an error, although the empty text in ValuesTable is a valid 0.
    const Case cases[] = {
        {"1/0", "divide by zero"},
        {"5/(2-2)", "divide by zero"},
        {"3 4", "trailing garbage"},
        {"2)", "trailing garbage"},
        {"(1+2", "missing ')'"},
        {"((1)", "missing ')'"},
        {"foo", "unknown variable 'foo'"},
        {"classic_x*Classic_y", "unknown variable 'Classic_y'"},
        {"1+", "unexpected end of expression"},
        {"   ", "unexpected end of expression"},
        {"-", "unexpected end of expression"},
        {"2*#", "unexpected token"},
        {"1,5", "trailing garbage"},
        {".", "bad number"},
        {".e5", "bad number"},
        {"1e999", "bad number"},
        // The first error wins.
        {"1/0+foo", "divide by zero"},
        {"foo/0", "unknown variable 'foo'"},
        {"(foo", "unknown variable 'foo'"},
        {long_text.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        // A null entry stands for the long name: the message keeps 63 of its 70 letters.
        const std::string want = c.error ? c.error : "unknown variable '" + std::string(63, 'q') + "'";
        char error[VEK_SCENE2D_EXPRESSION_ERROR_MAX];
        EXPECT_EQ(VekScene2dExpression_EvaluateQuiet(c.text, &ctx, error, sizeof(error)), 0.0f) << c.text;
        EXPECT_EQ(std::string(error), want) << c.text;
        // A new capture for each case, created after the quiet call, ties the single expected
        // message to the logging evaluator.
        VekTestLogCapture log;
        EXPECT_EQ(VekScene2dExpression_Evaluate(c.text, &ctx), 0.0f) << c.text;
        EXPECT_TRUE(log.contains("vek.manifest: expr '" + std::string(c.text) + "': " + want)) << c.text;
        EXPECT_EQ(log.count("expr '"), 1u) << c.text;
    }
}

TEST(Scene2dExpression, NestingIsBounded)
{
    char error[VEK_SCENE2D_EXPRESSION_ERROR_MAX];
    std::string nested(VEK_SCENE2D_EXPRESSION_MAX_DEPTH, '(');
    nested += "1" + std::string(VEK_SCENE2D_EXPRESSION_MAX_DEPTH, ')');
    EXPECT_EQ(VekScene2dExpression_EvaluateQuiet(nested.c_str(), nullptr, error, sizeof(error)), 1.0f);
    EXPECT_STREQ(error, "");
    const std::string deeper = "(" + nested + ")";
    EXPECT_EQ(VekScene2dExpression_EvaluateQuiet(deeper.c_str(), nullptr, error, sizeof(error)), 0.0f);
    EXPECT_STREQ(error, "expression nested too deeply");
    // Signs count towards the same limit as parentheses. The number of signs is even, so without
    // the limit the result would be 1, not 0.
    const std::string signs = std::string(100000, '-') + "1";
    EXPECT_EQ(VekScene2dExpression_EvaluateQuiet(signs.c_str(), nullptr, error, sizeof(error)), 0.0f);
    EXPECT_STREQ(error, "expression nested too deeply");
}

TEST(Scene2dExpression, RectReplacesGivenValues)
{
    const VekScene2dExpressionContext ctx = context();
    float x = 1, y = 2, w = 3, h = 4;
    EXPECT_FALSE(VekScene2dExpression_Rect("", "", "", "", &ctx, &x, &y, &w, &h));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(h, 4.0f);
    // Null and empty both mean "not given": x and w keep 1 and 3, while y becomes 42 * 2 = 84.
    EXPECT_TRUE(VekScene2dExpression_Rect("", "classic_y*2", nullptr, "sprite_h", &ctx, &x, &y, &w, &h));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 84.0f);
    EXPECT_EQ(w, 3.0f);
    EXPECT_EQ(h, 96.0f);
    // A text in error still counts as given, with the value 0.
    EXPECT_TRUE(VekScene2dExpression_Rect("nope", "", "", "", &ctx, &x, &y, &w, &h));
    EXPECT_EQ(x, 0.0f);
}

TEST(Scene2dExpression, ParserLevels)
{
    const VekScene2dExpressionContext ctx = context();
    VekScene2dExpressionParser p = {};
    p.text = "2*3+1";
    p.context = &ctx;
    // A term takes in the product and stops before the '+', which leaves pos at 3.
    EXPECT_EQ(VekScene2dExpression_ParseTerm(&p), 6.0f);
    EXPECT_EQ(p.pos, 3u);
    p = {};
    p.text = "-4*2";
    p.context = &ctx;
    // The sign belongs to the factor, so "-4" is consumed and "*2" is left for the term level.
    EXPECT_EQ(VekScene2dExpression_ParseFactor(&p), -4.0f);
    EXPECT_EQ(p.pos, 2u);
}

} // namespace

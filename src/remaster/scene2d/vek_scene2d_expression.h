// The small arithmetic language of cutscene manifests: a manifest computes a sprite's
// destination or tiling from the actor's classic rectangle and the output geometry.
//
//   expression: term { ("+" | "-") term }
//   term:       factor { ("*" | "/") factor }
//   factor:     "(" expression ")" | "+" factor | "-" factor | number | name
//
// Single-precision floats; spaces and tabs separate tokens. A number starts with a
// digit or "." and is the longest decimal literal there (exponent allowed). Names
// are the fifteen values of VekScene2dExpressionContext. The first error wins and
// makes the result 0; it is logged as "expr '<text>': <message>" (warning,
// "vek.manifest"). Any thread; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

// The names an expression may use.
struct VekScene2dExpressionContext {
    float classic_x, classic_y, classic_w, classic_h;  // the actor's rectangle in source units
    float sprite_w, sprite_h;                          // the image in texture pixels
    float entry_index;
    float viewport_w, viewport_h;                      // output size
    float region_x, region_y, region_w, region_h;      // the 4:3 content rectangle
    float scale_x, scale_y;                            // output pixels per source unit
};

enum : int32_t {
    VEK_SCENE2D_EXPRESSION_ERROR_MAX = 96,
    // Parentheses and signs nest at most this deep; deeper text is refused as
    // "expression nested too deeply" instead of exhausting the stack.
    VEK_SCENE2D_EXPRESSION_MAX_DEPTH = 64,
};

// The parser's state over one text.
struct VekScene2dExpressionParser {
    const char* text;
    size_t pos;
    const VekScene2dExpressionContext* context;
    int32_t depth;
    char error[VEK_SCENE2D_EXPRESSION_ERROR_MAX];  // empty until the first error
};

// The value of `text`: 0 for a null or empty text and on error (logged).
float VekScene2dExpression_Evaluate(const char* text, const VekScene2dExpressionContext* context);
// The same without logging; `error` (when given) receives the message, or "".
float VekScene2dExpression_EvaluateQuiet(const char* text, const VekScene2dExpressionContext* context, char* error,
                                         size_t error_size);
// Replaces each of x, y, w, h whose text is not empty by its value; true when any
// was replaced.
bool VekScene2dExpression_Rect(const char* x_text, const char* y_text, const char* w_text, const char* h_text,
                               const VekScene2dExpressionContext* context, float* x, float* y, float* w, float* h);

// The parser's levels; each sets the parser's error on failure and then yields 0.
float VekScene2dExpression_ParseExpression(VekScene2dExpressionParser* parser);
float VekScene2dExpression_ParseTerm(VekScene2dExpressionParser* parser);
float VekScene2dExpression_ParseFactor(VekScene2dExpressionParser* parser);

// Measuring, wrapping and drawing UTF-8 text with a bitmap font atlas into a 2D
// draw list. Stateless; main thread only (the draw list is). Every function gives 0
// or draws nothing when the style, its font, the glyph table or the glyph count is
// missing or the scale is 0 or less; drawing also needs the page texture.
//
// A character outside the atlas is drawn as '?' when the atlas holds '?', else
// skipped; a glyph whose advance is 0 is neither drawn nor advanced. A broken
// UTF-8 sequence decodes as U+FFFD (so as '?') and decoding resumes at the byte
// that broke it. A length below 0 means the text is zero-terminated.
#pragma once

#include <cstdint>

#include "platform/nimbra_gpu.h"

struct NimbraFontAtlas;
struct NimbraDrawList;

struct NimbraTextStyle {
    const NimbraFontAtlas* font;
    float scale;     // output pixels per atlas pixel
    float color[4];  // straight alpha
    float shadow[4]; // straight alpha; alpha 0 = no shadow
    float tracking;  // pixels added after every glyph advance
    int32_t filter;  // handed to every glyph sprite (1 linear)
};

struct NimbraTextLine {
    int32_t start;  // byte offset into the text
    int32_t length; // bytes
    float width;    // pixels
};

enum { NIMBRA_TEXT_ALIGN_LEFT = 0, NIMBRA_TEXT_ALIGN_CENTER = 1, NIMBRA_TEXT_ALIGN_RIGHT = 2 };

// Sum of advance x scale + tracking over the characters that have a glyph.
float NimbraText_MeasureWidth(const NimbraTextStyle* style, const char* text, int32_t length);
// The atlas line height x scale.
float NimbraText_LineHeight(const NimbraTextStyle* style);
// One line with its top at y: align 0 starts at x, 1 is centred on x, any other
// value ends at x. A shadow (when its alpha is above 0) goes first, offset down and
// right by max(nearest(line height x scale / 16), 1) pixels. `clip` may be null.
void NimbraText_Draw(NimbraDrawList* list, const NimbraTextStyle* style, float x, float y, int32_t align,
                     const char* text, int32_t length, const NimbraRect* clip);
// Greedy wrapping into lines no wider than max_width (a word wider than that is
// broken inside, keeping at least one character per line). Newlines end lines;
// spaces at a line's end belong to no line. Lines past the capacity are dropped
// with one warning and the capacity is returned. Null or empty text is one empty
// line. 0 without a usable style, without `lines` or with capacity 0 or less.
int32_t NimbraText_Wrap(const NimbraTextStyle* style, const char* text, int32_t length, float max_width,
                        NimbraTextLine* lines, int32_t capacity);

// Appends one sprite per drawable glyph with its pen starting at (x, y) in the
// given premultiplied colour.
void text2d_emit(NimbraDrawList* list, const NimbraTextStyle* style, float x, float y, const float color[4],
                 const char* text, int32_t length, const NimbraRect* clip);
// Decodes the character at `pos` (pos < length): writes its code point and returns
// the position after it.
int32_t text2d_decode(const char* text, int32_t length, int32_t pos, uint32_t* code);

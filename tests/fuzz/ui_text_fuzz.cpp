// Arbitrary bytes as UI text: wrapping and measuring with a font atlas, strict
// UTF-8 validation and whole-or-nothing insertion into a small field buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/font_atlas.h"
#include "ui/nimbra_text2d.h"
#include "ui/nimbra_ui_text_input.h"

// One input supplies both the text and its settings: the first three bytes choose the wrap width
// and the replaced range, and they stay part of the text, which is cut at 4096 bytes. Every
// wrapped line must lie inside that text before it is measured. The replaced range runs from 0 to
// 7 at either end over a five-byte field, so it can be reversed or reach past the end. An accepted
// insertion must leave valid UTF-8 whose strlen equals the reported length, which also traps on a
// zero byte let into the middle; a refused one must leave "field" as it was.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<NimbraFontGlyph> glyphs = [] {
        std::vector<NimbraFontGlyph> g(95);
        for (uint16_t i = 0; i < 95; ++i) g[i] = NimbraFontGlyph{(uint16_t)(i * 7), 0, 7, 12, (uint16_t)(i % 9)};
        return g;
    }();
    NimbraFontAtlas atlas = {};
    atlas.page_width = 700;
    atlas.page_height = 12;
    atlas.first_code = 32;
    atlas.glyph_count = 95;
    atlas.line_height = 12;
    atlas.glyphs = glyphs.data();
    NimbraTextStyle style = {};
    style.font = &atlas;
    style.scale = 1.5f;
    style.tracking = 0.5f;

    const char* text = reinterpret_cast<const char*>(data);
    const int32_t length = (int32_t)(size > 4096 ? 4096 : size);
    const float max_width = size > 0 ? (float)(data[0] % 64) : 10.0f;
    NimbraTextLine lines[16];
    const int32_t count = NimbraText_Wrap(&style, text, length, max_width, lines, 16);
    for (int32_t i = 0; i < count; ++i) {
        if (lines[i].start < 0 || lines[i].length < 0 || lines[i].start + lines[i].length > length) __builtin_trap();
        (void)NimbraText_MeasureWidth(&style, text + lines[i].start, lines[i].length);
    }

    char buffer[24] = "field";
    size_t buffer_length = std::strlen(buffer), cursor = 0;
    const size_t from = size > 1 ? data[1] % 8 : 0;
    const size_t to = size > 2 ? data[2] % 8 : 0;
    const bool valid = text_utf8_valid(text, (size_t)length);
    if (text_insert(buffer, sizeof(buffer), &buffer_length, from, to, text, (size_t)length, &cursor)) {
        if (!valid || buffer[buffer_length] != 0 || std::strlen(buffer) != buffer_length) __builtin_trap();
        if (!text_utf8_valid(buffer, buffer_length)) __builtin_trap();
    } else if (std::strcmp(buffer, "field") != 0) {
        __builtin_trap();
    }
    return 0;
}

/*
 * Turns UTF-8 text into glyph sprites, and measures and wraps it. All paths walk the bytes with
 * the same decoder and pick glyphs through the same lookup, so a measured width agrees with the
 * pen travel of the drawn text. Drawing settles length and alignment first, then emits the string
 * once for the shadow and once for the text itself. The advance formula stands in both the width
 * helper and the emitter; changing one alone shifts centred and right-aligned text.
 */
#include "ui/nimbra_text2d.h"

#include <cmath>
#include <cstring>

#include "platform/nimbra_log.h"
#include "scene/draw_list2d.h"
#include "scene/font_atlas.h"

namespace {

const char* const kCategory = "nimbra.scene";

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
float nearest(float v) { return std::floor(v + 0.5f); }

bool style_usable(const NimbraTextStyle* style)
{
    return style && style->font && style->font->glyphs && style->font->glyph_count > 0 && style->scale > 0.0f;
}

int32_t text_length(const char* text, int32_t length)
{
    if (!text) return 0;
    if (length < 0) return (int32_t)std::strlen(text);
    return length;
}

// The glyph a character is drawn with, or null when it is skipped.
const NimbraFontGlyph* glyph_for(const NimbraFontAtlas* font, uint32_t code)
{
    const uint32_t first = font->first_code;
    const uint32_t count = font->glyph_count;
    const NimbraFontGlyph* glyph = nullptr;
    // With first 32 and count 95, code 65 takes entry 33; code 233 lies outside, so '?' (63) is
    // tried and takes entry 31.
    if (code >= first && code < first + count) {
        glyph = &font->glyphs[code - first];
    } else if (63u >= first && 63u < first + count) {
        glyph = &font->glyphs[63u - first];
    }
    // This runs after the fallback, so a glyph that is in the atlas with advance 0 is skipped and
    // not replaced by '?'.
    if (glyph && glyph->advance == 0) return nullptr;
    return glyph;
}

float char_width(const NimbraTextStyle* style, uint32_t code)
{
    const NimbraFontGlyph* glyph = glyph_for(style->font, code);
    if (!glyph) return 0.0f;
    return (float)glyph->advance * style->scale + style->tracking;
}

void premultiply(const float in[4], float out[4])
{
    out[0] = in[0] * in[3];
    out[1] = in[1] * in[3];
    out[2] = in[2] * in[3];
    out[3] = in[3];
}

} // namespace

// The returned position is past pos in each case, which is what ends the loops that call it. The
// bytes C3 A9 start with value 3 and become 3 << 6 | 0x29 = 0xE9, with 2 bytes consumed.
int32_t text2d_decode(const char* text, int32_t length, int32_t pos, uint32_t* code)
{
    const uint8_t lead = (uint8_t)text[pos];
    if (lead < 0x80) {
        *code = lead;
        return pos + 1;
    }
    int32_t need;
    uint32_t value;
    if ((lead & 0xE0) == 0xC0) {
        need = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 4;
        value = lead & 0x07;
    } else {
        *code = 0xFFFD;
        // A stray continuation byte or a lead of 0xF8 and above costs one byte, so the next byte
        // can start a character.
        return pos + 1;
    }
    for (int32_t i = 1; i < need; ++i) {
        // The bounds test comes first so no byte at or past length is read. For E2 82 41 the check
        // fails at i = 2, the return is pos + 2, and 0x41 is decoded next as 'A'.
        if (pos + i >= length || ((uint8_t)text[pos + i] & 0xC0) != 0x80) {
            *code = 0xFFFD;
            return pos + i;
        }
        value = (value << 6) | ((uint8_t)text[pos + i] & 0x3F);
    }
    *code = value;
    return pos + need;
}

float NimbraText_MeasureWidth(const NimbraTextStyle* style, const char* text, int32_t length)
{
    if (!style_usable(style)) return 0.0f;
    const int32_t n = text_length(text, length);
    float width = 0.0f;
    for (int32_t pos = 0; pos < n;) {
        uint32_t code = 0;
        pos = text2d_decode(text, n, pos, &code);
        width += char_width(style, code);
    }
    return width;
}

float NimbraText_LineHeight(const NimbraTextStyle* style)
{
    if (!style_usable(style)) return 0.0f;
    return (float)style->font->line_height * style->scale;
}

void text2d_emit(NimbraDrawList* list, const NimbraTextStyle* style, float x, float y, const float color[4],
                 const char* text, int32_t length, const NimbraRect* clip)
{
    if (!list || !style_usable(style) || !style->font->page) return;
    const NimbraFontAtlas* font = style->font;
    const int32_t n = text_length(text, length);
    // A page size of 0 would divide by zero below, so anything under 1 counts as 1.
    const float page_w = font->page_width < 1 ? 1.0f : (float)font->page_width;
    const float page_h = font->page_height < 1 ? 1.0f : (float)font->page_height;
    float pen_x = x;
    for (int32_t pos = 0; pos < n;) {
        uint32_t code = 0;
        pos = text2d_decode(text, n, pos, &code);
        const NimbraFontGlyph* glyph = glyph_for(font, code);
        if (!glyph) continue;
        // A glyph without area adds no sprite but still moves the pen below.
        if (glyph->width > 0 && glyph->height > 0) {
            NimbraDrawListSprite sprite = {};
            sprite.texture = font->page;
            sprite.uv[0] = (float)glyph->x / page_w;
            sprite.uv[1] = (float)glyph->y / page_h;
            sprite.uv[2] = (float)(glyph->x + glyph->width) / page_w;
            sprite.uv[3] = (float)(glyph->y + glyph->height) / page_h;
            // Only the sprite position is rounded; pen_x keeps its fraction so rounding errors
            // don't add up. With an advance of 13.5 from 0 the sprites land at 0, 14 and 27.
            sprite.dest[0] = nearest(pen_x);
            sprite.dest[1] = nearest(y);
            sprite.dest[2] = (float)glyph->width * style->scale;
            sprite.dest[3] = (float)glyph->height * style->scale;
            std::memcpy(sprite.tint, color, sizeof(sprite.tint));
            sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
            sprite.filter = style->filter;
            if (clip) sprite.scissor = *clip;
            NimbraDrawList_AddSprite(list, &sprite);
        }
        pen_x += (float)glyph->advance * style->scale + style->tracking;
    }
}

void NimbraText_Draw(NimbraDrawList* list, const NimbraTextStyle* style, float x, float y, int32_t align,
                     const char* text, int32_t length, const NimbraRect* clip)
{
    if (!list || !style_usable(style) || !style->font->page) return;
    const int32_t n = text_length(text, length);
    if (n <= 0) return;
    if (align != NIMBRA_TEXT_ALIGN_LEFT) {
        const float width = NimbraText_MeasureWidth(style, text, n);
        x -= align == NIMBRA_TEXT_ALIGN_CENTER ? width * 0.5f : width;
    }
    float color[4];
    if (style->shadow[3] > 0.0f) {
        float offset = nearest((float)style->font->line_height * style->scale * 0.0625f);
        if (offset < 1.0f) offset = 1.0f;
        premultiply(style->shadow, color);
        text2d_emit(list, style, x + offset, y + offset, color, text, n, clip);
    }
    premultiply(style->color, color);
    text2d_emit(list, style, x, y, color, text, n, clip);
}

// One pass over the bytes, taking a newline, a run of spaces or a word at a time. Spaces wait in
// pending until a word follows them, so a line's width and length stop at its last word. Comparing
// single bytes is enough, since the bytes of a multi-byte UTF-8 character are 0x80 or above.
int32_t NimbraText_Wrap(const NimbraTextStyle* style, const char* text, int32_t length, float max_width,
                        NimbraTextLine* lines, int32_t capacity)
{
    if (!style_usable(style) || !lines || capacity <= 0) return 0;
    const int32_t n = text_length(text, length);
    if (n <= 0) {
        lines[0] = NimbraTextLine{0, 0, 0.0f};
        return 1;
    }

    int32_t count = 0;
    bool dropped = false;
    int32_t line_start = 0;   // where the current line's text begins
    int32_t line_end = 0;     // end of its last word
    float line_width = 0.0f;  // width up to the end of its last word
    bool has_content = false; // the line holds a word
    float pending = 0.0f;     // spaces passed over since the last word (or the line start)

    auto finish = [&](int32_t start, int32_t end, float width) {
        if (count < capacity) {
            lines[count++] = NimbraTextLine{start, end - start, width};
        } else {
            dropped = true;
        }
    };
    auto restart = [&](int32_t at) {
        line_start = at;
        line_end = at;
        line_width = 0.0f;
        has_content = false;
        pending = 0.0f;
    };

    int32_t pos = 0;
    while (pos < n) {
        const char c = text[pos];
        // A newline finishes the line even when it is empty, so two newlines between two words
        // give three lines.
        if (c == '\n') {
            finish(line_start, line_end, line_width);
            restart(pos + 1);
            pos += 1;
            continue;
        }
        if (c == ' ') {
            int32_t end = pos;
            float spaces = 0.0f;
            while (end < n && text[end] == ' ') {
                spaces += char_width(style, ' ');
                ++end;
            }
            // Spaces that overflow after a word end the line, and the next one starts behind the
            // run. At the start of a line they stay in pending as an indent that counts towards
            // the width.
            if (has_content && line_width + pending + spaces > max_width) {
                finish(line_start, line_end, line_width);
                restart(end);
            } else {
                pending += spaces;
            }
            pos = end;
            continue;
        }

        // A word: up to the next space or newline.
        int32_t end = pos;
        float word = 0.0f;
        while (end < n && text[end] != ' ' && text[end] != '\n') {
            uint32_t code = 0;
            end = text2d_decode(text, n, end, &code);
            word += char_width(style, code);
        }
        if (has_content && line_width + pending + word > max_width) {
            finish(line_start, line_end, line_width);
            // Restarting clears has_content and drops the spaces before the word, so the block
            // below places it as the first word of a new line.
            restart(pos);
        }
        if (!has_content) {
            // The word starts the line: break inside it where it stops fitting,
            // keeping at least one character on every piece.
            float width = pending;
            bool piece_has_char = false;
            int32_t at = pos;
            while (at < end) {
                uint32_t code = 0;
                const int32_t next = text2d_decode(text, n, at, &code);
                const float cw = char_width(style, code);
                // With 10 pixels per character and a max_width of 25, "abcdef" becomes "ab", "cd"
                // and "ef". The piece_has_char test prevents empty pieces when a single character
                // is already too wide.
                if (piece_has_char && width + cw > max_width) {
                    finish(line_start, at, width);
                    restart(at);
                    width = 0.0f;
                    piece_has_char = false;
                }
                width += cw;
                piece_has_char = true;
                at = next;
            }
            line_end = end;
            line_width = width;
            has_content = true;
            pending = 0.0f;
        } else {
            line_width += pending + word;
            line_end = end;
            pending = 0.0f;
        }
        pos = end;
    }
    // A trailing newline adds no empty line here, while text made of spaces alone still gives one
    // line of length 0.
    if (has_content || count == 0) finish(line_start, line_end, line_width);
    if (dropped) {
        Nimbra_LogWarn(kCategory, "text wrap line cap (%d) hit; dropping", capacity);
        return capacity;
    }
    return count;
}

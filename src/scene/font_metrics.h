// Font metrics files ("QFNT", version 2): the parser and the validity rules shared
// by every font-atlas loader. Messages go to the log category "nimbra.scene".
//
// Metrics file, little-endian, exactly 24 + 10 x glyph count bytes:
//   0 "QFNT"; 4 u16 version (2); 6 u16 first code; 8 u16 glyph count (>= 1);
//   10 u16 page width; 12 u16 page height (>= 1 each); 14 u16 first line metric
//   (not 0); 16 u16 line height (not 0, not below the third line metric);
//   18 u16 third line metric; 20 four bytes not read; 24 the glyph records.
// Glyph record (10 bytes): u16 x, y, width, height (0 for a glyph without image),
// advance. Record i is character code first + i and must lie on the page; first
// code + count is at most 65536.
//
// Glyph lookup: code c has a glyph when first <= c < first + count, at index
// c - first; its source rectangle is (x / page width, y / page height) to
// ((x + width) / page width, (y + height) / page height); lines are line height apart.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraFontGlyph {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t advance;
};
static_assert(sizeof(NimbraFontGlyph) == 10, "glyph record layout");

enum {
    NIMBRA_FONT_HEADER_SIZE = 24,
    NIMBRA_FONT_GLYPH_SIZE = 10,
};

// The parsed metrics file; the glyph table is malloc'd (the caller frees it with free()).
struct NimbraFontMetrics {
    int32_t page_width;
    int32_t page_height;
    uint16_t first_code;
    uint16_t glyph_count;
    uint16_t first_line_metric;
    uint16_t line_height;
    uint16_t third_line_metric;
    NimbraFontGlyph* glyphs;
};

// Parses a metrics file; `name` (the base path) is used in messages only. The
// output is zeroed first and stays zero on failure.
bool font_metrics_parse(const uint8_t* bytes, size_t size, const char* name, NimbraFontMetrics* out);
// The validity rules of the format: a glyph table, page sides 1..65535, a glyph
// count and first line metric not 0, a line height not 0 nor below the third line
// metric, first code + count at most 65536, every glyph on the page.
bool font_metrics_valid(const NimbraFontMetrics* metrics);

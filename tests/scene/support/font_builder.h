// Builders of font fixtures: "QFNT" metrics bytes and small PNG images of every
// colour type (grey, RGB, palette, grey with alpha, RGBA), written with stored
// deflate blocks so that any size and pixel pattern can be made exactly.
#pragma once

#include <cstdint>
#include <vector>

struct VekTestFontGlyph {
    uint16_t x, y, width, height, advance;
};

struct VekTestFontHeader {
    char magic[4] = {'Q', 'F', 'N', 'T'};
    uint16_t version = 2;
    uint16_t first_code = 32;
    uint16_t glyph_count = 0; // 0: the number of glyphs given
    uint16_t page_width = 16;
    uint16_t page_height = 16;
    uint16_t first_line_metric = 12;
    uint16_t line_height = 16;
    uint16_t third_line_metric = 4;
};

// Header, four zero bytes, then the glyph records, all little-endian.
std::vector<uint8_t> VekTestFont_Metrics(const VekTestFontHeader& header, const std::vector<VekTestFontGlyph>& glyphs);

// PNG colour types: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA; 8 bits per
// sample. `samples` holds width x height pixels of the type's sample count (one
// index per pixel for palette images); `palette` holds RGB triples for type 3.
std::vector<uint8_t> VekTestPng_Encode(int32_t width, int32_t height, int32_t color_type,
                                       const std::vector<uint8_t>& samples,
                                       const std::vector<uint8_t>& palette = {});
// An RGBA PNG whose header claims width x height but carries no pixel data (for
// checks that must refuse it before decoding).
std::vector<uint8_t> VekTestPng_HeaderOnly(uint32_t width, uint32_t height);

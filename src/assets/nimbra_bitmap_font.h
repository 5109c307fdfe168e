// Classic bitmap fonts (the cockpit's small fonts): glyph records of equal size back
// to back, no header. With R bytes per glyph row (1 or 4, known by the caller) and H
// the height byte of the first record, a record is 2 + 2 x R x H bytes: glyph width
// (0 to 8 x R), height (H in every record, 1-64), then H rows of R ink bytes and R
// bytes of a second plane. A row's R bytes read as one little-endian integer whose
// top bit is the leftmost pixel. Record i is the glyph of character first code + i.
//
// The decoded atlas has 16 cells per row; with M the widest glyph a cell is M + 5 x
// H + 4 pixels and glyph i sits 2 pixels inside its cell. Pure functions; failures
// fill a VekFormatError (codes 80-87).
#pragma once

#include "assets/vek_classic_format.h"

#include <cstddef>
#include <cstdint>

struct NimbraDecodedGlyph {
    uint16_t x;
    uint16_t y;
    uint16_t w;            // cell width M + 1
    uint16_t h;            // glyph height H
    uint16_t glyph_width;  // the record's own width
    uint32_t offset;       // of the glyph's record in the file
};

struct NimbraDecodedFont {
    uint8_t* ink;     // atlas_width x atlas_height, 255 where a bit is set
    uint8_t* second;  // the second plane, same layout
    NimbraDecodedGlyph* glyphs;
    uint16_t atlas_width;
    uint16_t atlas_height;
    uint16_t first_code;
    uint16_t glyph_count;
    uint16_t cell_width;
    uint16_t glyph_height;
    uint16_t line_height;
};

// 80 "invalid cockpit font input", 81 "invalid cockpit font height", 82 "cockpit font
// size does not match its variant", 83 "invalid cockpit font glyph count" (1-256 and
// not past code 65535), 84 "cockpit font glyph %u is invalid", 85 "cockpit font is
// empty", 87 "cockpit font allocation failed".
bool NimbraBitmapFont_Decode(const uint8_t* bytes, size_t size, int32_t row_bytes, uint32_t first_code,
                             NimbraDecodedFont* out_font, VekFormatError* error);
void NimbraDecodedFont_Free(NimbraDecodedFont* font);

struct VekCockpitGlyph {
    uint16_t x;
    uint16_t y;
    uint16_t w;
    uint16_t h;
    uint16_t advance;  // the glyph's own width
};

// A cockpit font: characters from 32, white ink on transparent RGBA8.
struct VekCockpitFont {
    uint32_t* pixels;  // atlas_width x atlas_height RGBA8 words
    VekCockpitGlyph* glyphs;
    uint16_t atlas_width;
    uint16_t atlas_height;
    uint16_t first_code;
    uint16_t glyph_count;
    uint16_t cell_width;
    uint16_t glyph_height;
    uint16_t line_height;
};

// At most 224 glyphs (up to character 255). 80 "invalid cockpit font output", the
// bitmap font's failures, 83 "invalid cockpit font glyph count", 87 "cockpit font
// allocation failed".
bool VekCockpitFont_Decode(const uint8_t* bytes, size_t size, int32_t row_bytes, VekCockpitFont* out_font,
                           VekFormatError* error);
void VekCockpitFont_Free(VekCockpitFont* font);

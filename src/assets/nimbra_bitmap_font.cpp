/*
 * Unpacks fixed-height bitmap glyphs with two one-bit planes into atlases 16 cells wide.
 * NimbraBitmapFont_Decode validates the records, sizes every cell by the widest glyph, and writes
 * the planes to two byte images of equal layout. VekCockpitFont_Decode builds on it: it keeps only
 * the first plane, as white 32-bit pixels, copies the glyph boxes and metrics, and frees the
 * intermediate font. Each decoder clears its output first and fills it only on success; the
 * matching free function then releases the buffers.
 */
#include "assets/nimbra_bitmap_font.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : uint32_t {
    kMaxBytes = 64u * 1024u * 1024u,
    kMaxHeight = 64,
    kMaxGlyphs = 256,
    kCellsPerRow = 16,
    kCockpitFirstCode = 32,
    // Codes 32 to 255 make 224 glyphs, so the cockpit font stays within one byte per character.
    kCockpitMaxGlyphs = 224,
};

// Pixel column l of a glyph row: bit 7 - (l mod 8) of byte R - 1 - (l div 8).
bool row_bit(const uint8_t* row, uint32_t row_bytes, uint32_t l)
{
    // Bytes run right to left while bits within a byte run left to right. With 4-byte rows, column
    // 10 is bit 5 of byte 2, and column 0 is bit 7 of byte 3.
    return (row[row_bytes - 1 - l / 8] >> (7 - l % 8)) & 1u;
}

} // namespace

bool NimbraBitmapFont_Decode(const uint8_t* bytes, size_t size, int32_t row_bytes, uint32_t first_code,
                             NimbraDecodedFont* out_font, VekFormatError* error)
{
    VekFormat_ClearError(error);
    // The struct is overwritten without freeing what it held, so a font already decoded into it
    // must be freed beforehand.
    if (out_font) memset(out_font, 0, sizeof(*out_font));
    if (!out_font || !bytes || (row_bytes != 1 && row_bytes != 4) || size < 2 || size > kMaxBytes)
        return VekFormat_SetError(error, 80, "invalid cockpit font input");
    const uint32_t r = (uint32_t)row_bytes;
    // The first record's height stands for the whole font, as it fixes the record size; the loop
    // below rejects any record that differs.
    const uint32_t h = bytes[1];
    if (h < 1 || h > kMaxHeight) return VekFormat_SetError(error, 81, "invalid cockpit font height");
    // A width byte and a height byte, then h rows, each holding r bytes of the first plane
    // followed by r bytes of the second. One-byte rows at height 8 give 2 * 1 * 8 + 2 = 18 bytes.
    const size_t record = 2u * r * h + 2u;
    if (size % record != 0) return VekFormat_SetError(error, 82, "cockpit font size does not match its variant");
    const size_t count = size / record;
    // The last code, first_code + count - 1, must not pass 65535, which also lets first_code fit
    // its 16-bit field.
    if (count < 1 || count > kMaxGlyphs || first_code > 65536u || count > 65536u - first_code)
        return VekFormat_SetError(error, 83, "invalid cockpit font glyph count");
    uint32_t widest = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* rec = bytes + i * record;
        // A glyph cannot be wider than the bits in its row, 8 or 32. Width 0 is accepted for
        // single glyphs, as long as some glyph has ink columns.
        if (rec[0] > 8u * r || rec[1] != h) return VekFormat_SetError(error, 84, "cockpit font glyph %u is invalid", (unsigned)i);
        if (rec[0] > widest) widest = rec[0];
    }
    if (widest == 0) return VekFormat_SetError(error, 85, "cockpit font is empty");

    // Two empty pixels on either side of a box of widest + 1; vertically, two above and two below
    // the height. At most 37 x 68 per cell, so the atlas sizes fit 16 bits.
    const uint32_t cell_w = widest + 5;
    const uint32_t cell_h = h + 4;
    const uint32_t atlas_w = kCellsPerRow * cell_w;
    // Rounds up to whole rows: 20 glyphs take (20 + 15) / 16 = 2 rows.
    const uint32_t atlas_h = (uint32_t)((count + kCellsPerRow - 1) / kCellsPerRow) * cell_h;
    const size_t area = (size_t)atlas_w * atlas_h;
    uint8_t* ink = (uint8_t*)calloc(area, 1);
    uint8_t* second = (uint8_t*)calloc(area, 1);
    auto* glyphs = (NimbraDecodedGlyph*)calloc(count, sizeof(NimbraDecodedGlyph));
    // One test for all three allocations; free accepts null, so whichever succeeded are released.
    if (!ink || !second || !glyphs) {
        free(ink);
        free(second);
        free(glyphs);
        return VekFormat_SetError(error, 87, "cockpit font allocation failed");
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* rec = bytes + i * record;
        NimbraDecodedGlyph& g = glyphs[i];
        g.x = (uint16_t)((i % kCellsPerRow) * cell_w + 2);
        g.y = (uint16_t)((i / kCellsPerRow) * cell_h + 2);
        // All boxes share this width, one blank column beyond the widest glyph; the glyph's own
        // width is kept in glyph_width.
        g.w = (uint16_t)(widest + 1);
        g.h = (uint16_t)h;
        g.glyph_width = rec[0];
        // Byte position of the glyph's record in the input.
        g.offset = (uint32_t)(i * record);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* ink_row = rec + 2 + (size_t)y * 2u * r;
            const uint8_t* second_row = ink_row + r;
            uint8_t* ink_out = ink + (size_t)(g.y + y) * atlas_w + g.x;
            uint8_t* second_out = second + (size_t)(g.y + y) * atlas_w + g.x;
            // Only the glyph's own columns are read, so set bits beyond its width never reach the
            // atlas.
            for (uint32_t l = 0; l < rec[0]; ++l) {
                if (row_bit(ink_row, r, l)) ink_out[l] = 255;
                if (row_bit(second_row, r, l)) second_out[l] = 255;
            }
        }
    }
    out_font->ink = ink;
    out_font->second = second;
    out_font->glyphs = glyphs;
    out_font->atlas_width = (uint16_t)atlas_w;
    out_font->atlas_height = (uint16_t)atlas_h;
    out_font->first_code = (uint16_t)first_code;
    out_font->glyph_count = (uint16_t)count;
    out_font->cell_width = (uint16_t)(widest + 1);
    out_font->glyph_height = (uint16_t)h;
    out_font->line_height = (uint16_t)h;
    return true;
}

// Clearing the struct drops the freed pointers, so a second call on it does nothing harmful. Null
// is accepted.
void NimbraDecodedFont_Free(NimbraDecodedFont* font)
{
    if (!font) return;
    free(font->ink);
    free(font->second);
    free(font->glyphs);
    memset(font, 0, sizeof(*font));
}

bool VekCockpitFont_Decode(const uint8_t* bytes, size_t size, int32_t row_bytes, VekCockpitFont* out_font,
                           VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!out_font) return VekFormat_SetError(error, 80, "invalid cockpit font output");
    memset(out_font, 0, sizeof(*out_font));
    NimbraDecodedFont decoded{};
    if (!NimbraBitmapFont_Decode(bytes, size, row_bytes, kCockpitFirstCode, &decoded, error)) return false;
    // The general decoder allows 256 glyphs, so the tighter limit is checked here, once there is a
    // decoded font to release.
    if (decoded.glyph_count > kCockpitMaxGlyphs) {
        NimbraDecodedFont_Free(&decoded);
        return VekFormat_SetError(error, 83, "invalid cockpit font glyph count");
    }
    const size_t area = (size_t)decoded.atlas_width * decoded.atlas_height;
    auto* pixels = (uint32_t*)calloc(area, sizeof(uint32_t));
    auto* glyphs = (VekCockpitGlyph*)calloc(decoded.glyph_count, sizeof(VekCockpitGlyph));
    if (!pixels || !glyphs) {
        free(pixels);
        free(glyphs);
        NimbraDecodedFont_Free(&decoded);
        return VekFormat_SetError(error, 87, "cockpit font allocation failed");
    }
    // Covered pixels have all bits set and the others none, so the result is the same in any
    // channel order. The second plane is not carried over.
    for (size_t k = 0; k < area; ++k) pixels[k] = decoded.ink[k] ? 0xFFFFFFFFu : 0u;
    for (uint16_t i = 0; i < decoded.glyph_count; ++i) {
        const NimbraDecodedGlyph& g = decoded.glyphs[i];
        // Positions carry over unchanged because the pixel image has the same dimensions as the
        // decoded atlas.
        glyphs[i] = VekCockpitGlyph{g.x, g.y, g.w, g.h, g.glyph_width};
    }
    out_font->pixels = pixels;
    out_font->glyphs = glyphs;
    out_font->atlas_width = decoded.atlas_width;
    out_font->atlas_height = decoded.atlas_height;
    out_font->first_code = decoded.first_code;
    out_font->glyph_count = decoded.glyph_count;
    out_font->cell_width = decoded.cell_width;
    out_font->glyph_height = decoded.glyph_height;
    out_font->line_height = decoded.line_height;
    // The output owns its own buffers by now, so the intermediate font can go.
    NimbraDecodedFont_Free(&decoded);
    return true;
}

void VekCockpitFont_Free(VekCockpitFont* font)
{
    if (!font) return;
    free(font->pixels);
    free(font->glyphs);
    memset(font, 0, sizeof(*font));
}

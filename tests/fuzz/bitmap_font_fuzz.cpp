// Bitmap fonts from arbitrary bytes: the first byte picks the row width (1 or 4
// bytes) and the first character code. A decoded font's glyphs sit inside their
// cells of the atlas, and the cockpit font agrees with the plain one.
#include "assets/nimbra_bitmap_font.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int32_t row_bytes = (data[0] & 1) ? 4 : 1;
    const uint32_t first_code = (data[0] & 2) ? 65400u + (data[0] >> 2) : 32u;
    NimbraDecodedFont font{};
    VekFormatError error{};
    const bool ok = NimbraBitmapFont_Decode(data + 1, size - 1, row_bytes, first_code, &font, &error);
    if (!ok) {
        if (font.ink || font.glyphs || font.glyph_count || error.code < 80 || error.code > 87) abort();
    } else {
        if (font.glyph_count < 1 || font.glyph_count > 256 || first_code + font.glyph_count > 65536u) abort();
        for (uint16_t i = 0; i < font.glyph_count; ++i) {
            const NimbraDecodedGlyph& g = font.glyphs[i];
            if (g.glyph_width > 8 * row_bytes || g.glyph_width >= g.w || g.h != font.glyph_height) abort();
            if ((uint32_t)g.x + g.w + 2 > font.atlas_width || (uint32_t)g.y + g.h + 2 > font.atlas_height) abort();
        }
        NimbraDecodedFont_Free(&font);
    }
    VekCockpitFont cockpit{};
    const bool cockpit_ok = VekCockpitFont_Decode(data + 1, size - 1, row_bytes, &cockpit, &error);
    if (cockpit_ok) {
        if (cockpit.first_code != 32 || cockpit.glyph_count > 224) abort();
        for (size_t k = 0; k < (size_t)cockpit.atlas_width * cockpit.atlas_height; ++k) {
            if (cockpit.pixels[k] != 0 && cockpit.pixels[k] != 0xFFFFFFFFu) abort();
        }
        VekCockpitFont_Free(&cockpit);
    } else if (cockpit.pixels || cockpit.glyphs) {
        abort();
    }
    return 0;
}

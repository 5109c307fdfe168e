/*
 * Fills the plain structs the tests feed to the renderer, mostly by clearing one and setting the
 * fields that matter. Both font builders take their glyph table from one helper, so layout tests
 * and drawing tests see the same glyphs. The font and page structs they fill hold pointers into
 * vectors of the same output object, which must outlive every use of them.
 */
#include "remaster/scene2d/support/scene2d_fixtures.h"

#include <cstring>
#include <filesystem>

#include "assets/ktx2_writer.h"

NimbraTexture* VekScene2dTest_FakeTexture(int32_t n)
{
    // The address only tells textures apart and must not be followed: 1 gives 0x1000, 2 gives
    // 0x2000, and 0 would give a null pointer.
    return reinterpret_cast<NimbraTexture*>((uintptr_t)(0x1000 * n));
}

VekSnapshotUiText VekScene2dTest_Text(const char* text, int16_t x, int16_t y, uint8_t colour)
{
    return VekScene2dTest_TextBytes(std::string(text), x, y, colour);
}

VekSnapshotUiText VekScene2dTest_TextBytes(const std::string& bytes, int16_t x, int16_t y, uint8_t colour)
{
    VekSnapshotUiText r;
    std::memset(&r, 0, sizeof(r));
    // Longer bytes are cut at the field's size and then leave no terminator; shorter ones are
    // followed by the zeros set above.
    std::memcpy(r.text, bytes.data(), bytes.size() < sizeof(r.text) ? bytes.size() : sizeof(r.text));
    r.x = x;
    r.y = y;
    r.colour = colour;
    return r;
}

VekSnapshotPaintCmd VekScene2dTest_Paint(uint8_t kind, int16_t x, int16_t y, int16_t width, int16_t height,
                                         std::vector<uint8_t> colours)
{
    VekSnapshotPaintCmd c;
    std::memset(&c, 0, sizeof(c));
    c.kind = kind;
    // A sixth colour or later is dropped, and colours not given stay 0.
    for (size_t i = 0; i < colours.size() && i < 5; ++i) c.colours[i] = colours[i];
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    c.clip_left = 0;
    c.clip_top = 0;
    c.clip_right = 320;
    c.clip_bottom = 200;
    return c;
}

namespace {

std::vector<NimbraFontGlyph> glyph_table(const std::vector<VekScene2dTestGlyph>& glyphs)
{
    std::vector<NimbraFontGlyph> table(96);
    std::memset(table.data(), 0, table.size() * sizeof(NimbraFontGlyph));
    for (const VekScene2dTestGlyph& g : glyphs) {
        // Only codes 32 to 127 have an entry, at code - 32, so 'A' (65) lands at 33. Without this
        // check a lower code would write before the table. A code listed twice keeps its last
        // rectangle.
        if (g.code < 32 || g.code >= 128) continue;
        table[g.code - 32] = NimbraFontGlyph{g.x, g.y, g.width, g.height, g.advance};
    }
    return table;
}

} // namespace

void VekScene2dTest_MakeFont(VekScene2dTestFont* out, const std::vector<VekScene2dTestGlyph>& glyphs,
                             int32_t line_height)
{
    out->glyphs = glyph_table(glyphs);
    std::memset(&out->font, 0, sizeof(out->font));
    out->font.texture = VekScene2dTest_FakeTexture();
    out->font.page_width = 256;
    out->font.page_height = 128;
    out->font.line_height = line_height;
    out->font.first_code = 32;
    out->font.glyph_count = 96;
    // Borrowed from the vector filled above. Copying the whole test font would leave the copy
    // pointing at the first one's glyphs.
    out->font.glyphs = out->glyphs.data();
    out->font.loaded = 1;
}

void VekScene2dTest_MakeFontPage(VekScene2dTestFontPage* out, const std::vector<VekScene2dTestGlyph>& glyphs,
                                 int32_t line_height)
{
    out->glyphs = glyph_table(glyphs);
    out->pixels.assign(256u * 128u * 4u, 0);
    // Unlisted glyphs have size 0 and paint nothing, and a rectangle that leaves the page is cut
    // at its edges.
    for (const NimbraFontGlyph& g : out->glyphs)
        for (uint32_t y = g.y; y < (uint32_t)g.y + g.height && y < 128u; ++y)
            for (uint32_t x = g.x; x < (uint32_t)g.x + g.width && x < 256u; ++x)
                std::memset(&out->pixels[(y * 256u + x) * 4u], 0xFF, 4);
    std::memset(&out->desc, 0, sizeof(out->desc));
    out->desc.pixels = out->pixels.data();
    out->desc.page_width = 256;
    out->desc.page_height = 128;
    out->desc.pitch = 256u * 4u;
    out->desc.first_code = 32;
    // One less than the line height but at least 1: 40 gives 39, while 1 and 0 both give 1.
    out->desc.first_line_metric = (uint16_t)(line_height > 1 ? line_height - 1 : 1);
    out->desc.line_height = (uint16_t)line_height;
    out->desc.third_line_metric = 0;
    out->desc.glyphs = out->glyphs.data();
    out->desc.glyph_count = 96;
    out->desc.format = 1;
    // Holds for these pixels as they are, since opaque white and all-zero texels read the same
    // premultiplied or straight.
    out->desc.premultiplied = 1;
    out->desc.name = "test.scene2d_font";
}

std::vector<uint32_t> VekScene2dTest_Palette(void)
{
    std::vector<uint32_t> palette(256);
    // Red equals the index, so a wrong index shows up as another colour. Entry 138 is 0x8A7545.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = (i << 16) | ((255u - i) << 8) | (i / 2u);
    return palette;
}

std::vector<NimbraDrawListRecord> VekScene2dTest_Records(const NimbraDrawList* list)
{
    if (!list) return {};
    return std::vector<NimbraDrawListRecord>(list->records, list->records + list->record_count);
}

bool VekScene2dTest_WriteSprite(const std::string& path, int32_t width, int32_t height, uint32_t rgba)
{
    std::error_code ec;
    // The error code keeps this from throwing and is not looked at: a folder that could not be
    // made shows as a failed write below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::vector<uint8_t> pixels((size_t)width * (size_t)height * 4u);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Red is the top byte and alpha the lowest, so 0xFF0000FF is opaque red.
        pixels[i] = (uint8_t)(rgba >> 24);
        pixels[i + 1] = (uint8_t)(rgba >> 16);
        pixels[i + 2] = (uint8_t)(rgba >> 8);
        pixels[i + 3] = (uint8_t)rgba;
    }
    const ktx2_level_desc level = {width, height, pixels.data(), pixels.size()};
    return write_ktx2_rgba_mips(path.c_str(), &level, 1, 0, 0);
}

// Builders for the 2D renderer's tests: text and paint records, synthetic fonts,
// KTX2 sprites and manifest trees on disk, and a reader of what a draw list holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/vek_snapshot.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "scene/draw_list2d.h"

class VekTempDir;

// A texture pointer for recording tests that never draw: the draw list only keeps it.
NimbraTexture* VekScene2dTest_FakeTexture(int32_t n = 1);

// A UI text record at (x, y) in the colour, every other field 0 (no clip).
VekSnapshotUiText VekScene2dTest_Text(const char* text, int16_t x, int16_t y, uint8_t colour);
// The text's bytes copied as they are (a terminator included may be followed by more).
VekSnapshotUiText VekScene2dTest_TextBytes(const std::string& bytes, int16_t x, int16_t y, uint8_t colour);
// A paint command of the kind with its rectangle and colours, clipped to the whole
// 320x200 picture.
VekSnapshotPaintCmd VekScene2dTest_Paint(uint8_t kind, int16_t x, int16_t y, int16_t width, int16_t height,
                                         std::vector<uint8_t> colours);

// A glyph of the synthetic fonts: code, rectangle on the page and advance.
struct VekScene2dTestGlyph {
    uint8_t code;
    uint16_t x, y, width, height, advance;
};

// A font for layout tests: glyphs from code 32 to 127 (those not listed empty), a
// page of 256 x 128 and a line height, with the fake texture.
struct VekScene2dTestFont {
    std::vector<NimbraFontGlyph> glyphs;
    VekScene2dFont font;
};
void VekScene2dTest_MakeFont(VekScene2dTestFont* out, const std::vector<VekScene2dTestGlyph>& glyphs,
                             int32_t line_height);
// The same glyphs as an RGBA8 page description, every glyph rectangle opaque white
// (for drawing tests); the description points into `pixels` and `glyphs`.
struct VekScene2dTestFontPage {
    std::vector<uint8_t> pixels;
    std::vector<NimbraFontGlyph> glyphs;
    NimbraFontAtlasRgba8Desc desc;
};
void VekScene2dTest_MakeFontPage(VekScene2dTestFontPage* out, const std::vector<VekScene2dTestGlyph>& glyphs,
                                 int32_t line_height);

// A 256-entry palette (0x00RRGGBB) where entry i is (i, 255 - i, i / 2), with a few
// entries set by the caller afterwards.
std::vector<uint32_t> VekScene2dTest_Palette(void);

// The draw list's records, in order.
std::vector<NimbraDrawListRecord> VekScene2dTest_Records(const NimbraDrawList* list);

// A w x h KTX2 sprite (RGBA8, one level) of one colour, written to `path` (folders
// made); false on failure.
bool VekScene2dTest_WriteSprite(const std::string& path, int32_t width, int32_t height, uint32_t rgba);

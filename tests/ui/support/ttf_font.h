// Fonts on the GPU for pictures of the UI: a page of the printable ASCII characters
// made by the test, or those of a TrueType file baked into an RGBA8 atlas page. The
// draw list puts a glyph's image at the top of the line, so every glyph occupies a
// cell as high as the line with the baseline baked in.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/font_atlas.h"

struct NimbraCommandBuffer;

// A TrueType file present on the test machine (Debian's DejaVu Sans), or null.
const char* VekTestFont_SystemTtf(void);
// Bakes `ttf_path` at `pixel_height` into `atlas`, recording the page upload on
// `cmd`. False when the file cannot be read or the atlas cannot be made.
bool VekTestFont_BakeTtf(const char* ttf_path, float pixel_height, NimbraCommandBuffer* cmd,
                         NimbraFontAtlas* atlas);
// Makes `atlas` from a premultiplied RGBA8 page (rows of page_width x 4 bytes) with
// one glyph per code from 32 on, `baseline` pixels below the top of a line of
// `line_height`, recording the page upload on `cmd`. False when the atlas refuses it.
bool VekTestFont_InitAsciiPage(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const std::vector<uint8_t>& rgba,
                               int32_t page_width, int32_t page_height, const std::vector<NimbraFontGlyph>& glyphs,
                               uint16_t baseline, uint16_t line_height, const char* name);

// A real font for pictures of the UI: the printable ASCII characters of a TrueType
// file baked into an RGBA8 atlas page. The draw list puts a glyph's image at the top
// of the line, so every glyph occupies a cell as high as the line with the baseline
// baked in.
#pragma once

#include "scene/font_atlas.h"

struct NimbraCommandBuffer;

// A TrueType file present on the test machine (Debian's DejaVu Sans), or null.
const char* VekTestFont_SystemTtf(void);
// Bakes `ttf_path` at `pixel_height` into `atlas`, recording the page upload on
// `cmd`. False when the file cannot be read or the atlas cannot be made.
bool VekTestFont_BakeTtf(const char* ttf_path, float pixel_height, NimbraCommandBuffer* cmd,
                         NimbraFontAtlas* atlas);

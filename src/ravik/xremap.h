// The interface remap: for 37 fixed interface colours (black, then grey, red, green,
// blue, magenta and yellow in six levels each, darkest first) the nearest entries of
// the current screen palette, so that panels and buttons can be painted in those tones
// whatever palette a room shows. Main thread only.
#pragma once

#include <cstdint>

enum { XREMAP_COLORS = 37 };

void xremap_Create_Remap_Module(void);
void xremap_Destroy_Remap_Module(void);
// Rebuilds the table from the screen palette; nothing when it has no data.
void xremap_Remap_Interface(void);
// The screen palette index for interface colour 0..36 (0 for any other index).
int16_t xremap_Get_Remap(int16_t index);

// The flight's text colour remap table: a text colour above 63 is replaced by its
// entry. The flight fills it as it loads its palette.
#pragma once

#include <cstdint>

extern uint8_t color_remap_table[256];

// The flight's text colour remap table: a text colour above 63 is replaced by its
// entry (entries 0-63 are never read). Entries 64-95 repeat the flight text colours
// and 96-103 the message line's colours by message kind.
#pragma once

#include <cstdint>

extern const uint8_t color_remap_table[256];

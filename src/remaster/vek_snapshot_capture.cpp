#include "remaster/vek_snapshot_capture.h"

#include "game/flight/vek_flight_text.h"

const uint8_t* VekTextSnapshot_ColorRemapTable(void) { return color_remap_table; }

#include "remaster/vek_snapshot_capture.h"

#include "game/flight/vek_flight_text.h"

namespace {
const uint8_t* s_color_remap_override;
} // namespace

const uint8_t* VekTextSnapshot_ColorRemapTable(void)
{
    return s_color_remap_override ? s_color_remap_override : color_remap_table;
}

void VekTextSnapshot_SetColorRemapTableForTest(const uint8_t* table) { s_color_remap_override = table; }

/*
 * Picks the text colour remap table: the override when set, otherwise the flight's. An override is
 * kept by pointer.
 */
#include "remaster/vek_snapshot_capture.h"

#include "game/flight/vek_flight_text.h"

namespace {
const uint8_t* s_color_remap_override;
} // namespace

const uint8_t* VekSnapshotCapture_TextColorRemapTable(void)
{
    return s_color_remap_override ? s_color_remap_override : color_remap_table;
}

void VekSnapshotCapture_SetTextColorRemapTableForTest(const uint8_t* table) { s_color_remap_override = table; }

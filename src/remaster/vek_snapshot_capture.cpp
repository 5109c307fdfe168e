#include "remaster/vek_snapshot_capture.h"

#include "game/flight/vek_flight_text.h"

// Nothing is captured until the flight, the HUD and the frontend rooms that feed these
// captures exist; the snapshot then keeps only what the classic library reports.
void VekFlightSnapshot_Capture(void) {}
void VekHudSnapshot_Capture(void) {}
void VekFrontendSnapshot_CaptureText(void) {}
void VekFrontendSnapshot_CaptureTitle(void) {}
void VekFrontendSnapshot_CaptureLogo(void) {}

const uint8_t* VekTextSnapshot_ColorRemapTable(void) { return color_remap_table; }

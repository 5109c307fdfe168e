// The remaster's captures into the snapshot being built, run at the end of every game
// tick by the runtime: the flight scene, the HUD and cockpit, and the frontend's own
// texts, title crawl and logo actors. The records they write are defined with the
// snapshot.
#pragma once

#include <cstdint>

void VekFlightSnapshot_Capture(void);
void VekHudSnapshot_Capture(void);
void VekFrontendSnapshot_CaptureText(void);
void VekFrontendSnapshot_CaptureTitle(void);
void VekFrontendSnapshot_CaptureLogo(void);

// The flight's text colour remap table (256 entries).
const uint8_t* VekTextSnapshot_ColorRemapTable(void);

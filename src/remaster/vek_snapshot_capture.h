// The remaster's captures into the snapshot being built, run at the end of every game
// tick by the runtime: the flight scene, the HUD and cockpit, and the frontend's own
// texts, title crawl and logo actors. The records they write are defined with the
// snapshot.
#pragma once

#include <cstddef>
#include <cstdint>

void VekFlightSnapshot_Capture(void);
void VekHudSnapshot_Capture(void);
void VekFrontendSnapshot_CaptureText(void);
void VekFrontendSnapshot_CaptureTitle(void);
void VekFrontendSnapshot_CaptureLogo(void);

// Texts of the cockpit for a HUD text field of `size` bytes, always terminated (nothing
// is written for size 0): as they stand, or with the flight text's inline colour codes
// (254 and a colour, and the bytes 1-15) left out. A null text copies as empty.
void VekHudSnapshot_CopyText(char* buffer, size_t size, const char* text);
void VekHudSnapshot_CopyFestringText(char* buffer, size_t size, const char* text);
// The flight's text colour remap table (256 entries).
const uint8_t* VekTextSnapshot_ColorRemapTable(void);

// The remaster's captures into the snapshot being built, run at the end of every game
// tick by the runtime: the flight scene (flight and flight-loading ticks), the HUD and
// cockpit (flight ticks), and the frontend's own texts, title crawl and logo sprites.
// They only read the game and write through the snapshot builder; the records they
// write are defined with the snapshot (services/vek_snapshot.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekObject;

void VekSnapshotCapture_Flight(void);
void VekSnapshotCapture_Hud(void);
void VekFrontendSnapshot_CaptureText(void);
void VekFrontendSnapshot_CaptureTitle(void);
void VekFrontendSnapshot_CaptureLogo(void);

// Appends the mesh records of one object (handle: its slot, or 0x3800 + a static's
// index for a static's record) and returns how many it appended: none unless the handle
// is a static's or the object has a craft record and is of type 0..5 or 14; fewer when
// the component part fills up. `highlight` is the object's highlight (1 keeps the
// targeted group unmarked).
uint16_t VekSnapshotCapture_EmitFlightComponents(const VekObject* object, uint16_t handle, uint8_t highlight);

// The flight's text colour remap table (256 entries).
const uint8_t* VekSnapshotCapture_TextColorRemapTable(void);
// Tests: a 256-entry table the text builders use instead of the flight's (null: the
// flight's again).
void VekSnapshotCapture_SetTextColorRemapTableForTest(const uint8_t* table);

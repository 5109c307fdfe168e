// The world-eye basis of the last flight screen update, kept for the flight snapshot:
// the screen update (and the replay view) record it right after the view is computed,
// and the flight capture turns it into the camera's orientation. The copy survives from
// flight to flight; until the first recording there is none. Main thread only.
#pragma once

#include <cstdint>

// Copies worldeyeA1, A2, A3, B1, B2, B3, C1, C2, C3 and marks the copy valid.
void VekFlightSnapshot_RecordCameraBasis(void);
// The nine values in that order; false (out untouched) before the first recording.
bool VekFlightSnapshot_CameraBasis(int32_t out[9]);
// Forgets the copy (start-up and tests).
void VekFlightSnapshot_ResetCameraBasis(void);

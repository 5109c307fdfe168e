// Pilot records for tests: a record with a distinct value in every field (so a field
// written to the wrong place shows), a new pilot as registration makes it, and the
// bytes of the record, of a pilot file (current, then backup) and of a temporary file.
#pragma once

#include "game/frontend/pilot.h"

#include <cstdint>
#include <vector>

// Every field and array element non-zero and different from its neighbours; `seed`
// shifts all values so two records differ everywhere.
PilotRecord VekTestPilot_Distinct(uint8_t seed = 1);
// All zero but the training slots' highest level 2 and the difficulty.
PilotRecord VekTestPilot_New(uint8_t difficulty = 1);
// The 1928-byte disk form.
std::vector<uint8_t> VekTestPilot_Bytes(const PilotRecord& record);
// A 3856-byte pilot file.
std::vector<uint8_t> VekTestPilot_File(const PilotRecord& current, const PilotRecord& backup);

// The game's catalogue: the initial rows of the species table (161 object types) and
// of the craft data tables (69 rows). This file is the one place their values come
// from. Only the genus of each species range and the edition flags of
// species 145-147 (set by VekSpecies_ApplyFlightEdition) are known; every other value
// is missing from this build and reads as zero, with no craft data row (255) for
// any species.
#pragma once

#include <cstdint>

enum : int32_t { VEK_PLAN_COUNT = 69 };

// The flight message a wingman reports for each pilot AI plan (0-68). The values are
// missing from this build: every plan reports message 0.
extern const uint16_t convertmessage[VEK_PLAN_COUNT];

// Restores both tables to their initial rows and re-applies the current flight
// edition's species flags. The tables hold these rows from program start.
void VekCatalogue_Reset(void);

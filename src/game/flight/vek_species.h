// The species table's edition rows: the flight edition selects which rows its three
// species lookups read (edition times 64 as the row offset).
#pragma once

#include <cstdint>

// vek98: 0 for the VEK95 logic, 1 for the VEK98 logic.
void VekSpecies_ApplyFlightEdition(int32_t vek98);
// The row offset the lookups use now (0 or 64).
int32_t VekSpecies_FlightEditionRowOffset(void);

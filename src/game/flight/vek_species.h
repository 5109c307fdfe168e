// The flight edition's mark in the species table: on the VEK98 logic the warhead
// species 145, 146 and 147 draw by model variant (flags bit 6); on the VEK95 logic they
// carry no flags at all.
#pragma once

#include <cstdint>

// vek98: 1 for the VEK98 logic, 0 for the VEK95 logic (any non-zero value counts as 1).
// Writes vek98 x 64 into the flags byte of species 145-147. The runtime profile calls
// it when the flight edition is set or a pending profile is applied.
void VekSpecies_ApplyFlightEdition(int32_t vek98);
// The edition last applied (0 or 1).
int32_t VekSpecies_FlightEdition(void);

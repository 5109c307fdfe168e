// The game's catalogue: the initial rows of the species table (161 object types) and
// of the craft specifications (69 rows). This file is the one place their values come
// from. The design gives only the genus of each species range and the edition flags of
// species 145-147 (set by VekSpecies_ApplyFlightEdition); every other catalogue value
// is missing from this build and reads as zero, with no craft specification (255) for
// any species.
#pragma once

// Restores both tables to their initial rows and re-applies the current flight
// edition's species flags. The tables hold these rows from program start.
void VekCatalogue_Reset(void);

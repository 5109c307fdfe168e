// The game's exported data accessors: data the remaster recovers per mission and
// rebuilds when a new mission loads, and game data it reads out of the flight's tables
// (so far only the species archive location of classic models). They live with the game
// so that they read its tables directly; the layers above call them, and the asset
// pipeline reaches the archive location through its host (assets/vek_asset_host.h).
#pragma once

#include <cstdint>

// Counts one more mission load.
void VekRecoveredData_AdvanceMissionLoadGeneration(void);
// Mission loads counted so far.
uint32_t VekRecoveredData_MissionLoadGeneration(void);

// Where the species' classic model lives in the species archives: out[0] the archive
// entry, out[1] the archive number x 256 plus 1 in the 640x480 flight modes (257, 273,
// 511), plus 0 otherwise. False (out cleared) for a null out, a species above 160, a
// species not stored in an archive or an archive number above 2.
bool VekRecoveredData_SpeciesDosModelLocation(uint16_t species, uint16_t out[2]);

// The game's exported data accessors: data the remaster recovers per mission and
// rebuilds when a new mission loads, and game data it reads out of the flight's tables
// (the species archive locations of classic models and sprite sheets). They live with
// the game so that they read its tables directly; the layers above call them, and the
// asset pipeline reaches the model location through its host (assets/vek_asset_host.h).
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

// Where the species' XACT sprite sheet lives, in the same two words. True only for a
// species the current mission needs as a sprite: the species table marks it as stored
// in a species archive, as always or currently needed (load bits 3 or 4) and as a
// sprite (load bits 0..1 equal to 2), its shape data is loaded, a training-only species
// counts in a training mission only, and its archive number is at most 2. False (out
// cleared) otherwise, for a null out and for a species above 160.
bool VekRecoveredData_SpeciesXactLocation(uint16_t species, uint16_t out[2]);

// Game data the remaster reads out of the flight's tables. Only the species archive
// location of classic models exists so far.
#pragma once

#include <cstdint>

// Where the species' classic model lives in the species archives: out[0] the archive
// entry, out[1] the archive number x 256 plus 1 in the 640x480 flight modes (257, 273,
// 511), plus 0 otherwise. False (out cleared) for a null out, a species above 160, a
// species not stored in an archive or an archive number above 2.
bool VekRecoveredData_SpeciesDosModelLocation(uint16_t species, uint16_t out[2]);

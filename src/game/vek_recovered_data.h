// The game's exported data accessors: what the remaster reads out of the game's own
// tables (mesh types, material colours, highlight and target colour mappings, the
// training labels, craft hardpoints, the built-in projectile shapes and the species
// archive locations of the mission's models and sprites) and the count of mission
// loads, by which it rebuilds its per-mission data. They live with the game so that
// they read its tables directly; the layers above call them, and the asset pipeline
// reaches the model location through its host (assets/vek_asset_host.h). No state of
// their own but the mission-load count. Main thread only.
#pragma once

#include <cstdint>

struct VekProjectileLevel;

enum : int32_t {
    VEK_RECOVERED_MATERIAL_ROWS = 45,      // of 16 palette indices each (720 bytes)
    VEK_RECOVERED_HIGHLIGHT_COLOURS = 9,
    VEK_RECOVERED_TARGET_MAPPING = 32,
    VEK_RECOVERED_HARDPOINT_WORDS = 9,
};

// What a mission needs of a species, by the species table: nothing, its classic model
// or its sprites.
enum VekSpeciesRequirement : int32_t {
    VEK_SPECIES_NOT_REQUIRED = 0,
    VEK_SPECIES_REQUIRED_MODEL = 1,
    VEK_SPECIES_REQUIRED_SPRITES = 2,
};

// Counts one more mission load (the flight's species loading calls it).
void VekRecoveredData_AdvanceMissionLoadGeneration(void);
// Mission loads counted so far; only grows.
uint32_t VekRecoveredData_MissionLoadGeneration(void);

// A species (0..160) is required when it is stored in a species archive (first flag
// byte bit 1), always or currently needed (second flag byte bit 3 or 4) and its shape
// data is loaded; one marked training-only (bit 6) only in a training mission. Load
// bits 0..1 equal to 1 then require its model, equal to 2 its sprites; other values
// nothing. A species past the table is not required.
VekSpeciesRequirement VekRecoveredData_SpeciesRequirement(uint16_t species);

// Where a required species' classic model (sprite sheet) lives in the species archives:
// out[0] the archive entry, out[1] the archive number x 256 plus 1 in the 640x480
// flight modes (257, 273, 511), plus 0 otherwise. False (out cleared) for a null out, a
// species above 160, a species not required as a model (as sprites) or an archive
// number above 2.
bool VekRecoveredData_SpeciesDosModelLocation(uint16_t species, uint16_t out[2]);
bool VekRecoveredData_SpeciesXactLocation(uint16_t species, uint16_t out[2]);

// The initial damage state of mesh type 0..31; -1 (all bits set) for a larger type.
int32_t VekRecoveredData_MeshTypeInitialHp(uint32_t type);
// The shade ramps of the 45 materials: 45 rows of 16 palette indices.
const uint8_t* VekRecoveredData_MaterialColors(void);
// The nine palette indices of a highlighted target.
const uint8_t* VekRecoveredData_HighlightMapping(void);
// The target colour class of each of 32 mesh types.
const uint8_t* VekRecoveredData_TargetMapping(void);
// The training read-out labels: 0 level, 1 gates remaining, 2 gates passed, 3 targets
// hit, 4 score (the flight's text table cells); null for any other kind.
const char* VekRecoveredData_GateLabel(int32_t kind);
// Clears the nine words, then for a species whose craft data row is 0..68 copies
// the first nine 16-bit words of that row's hardpoint table; false otherwise.
bool VekRecoveredData_ShipHardpoints(uint16_t species, uint16_t out[VEK_RECOVERED_HARDPOINT_WORDS]);

// The built-in shape of projectile species 137..154 (its detail levels); `kind` gets
// 186 for the torpedo, concussion missile, rocket and magnetic pulse shapes, 183 for the
// others, 0 (and the result null) for a species without one.
const VekProjectileLevel* vek_laser_species_poly(uint16_t species, uint16_t* kind);

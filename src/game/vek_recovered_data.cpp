/*
 * Answers questions about species, materials, labels, hardpoints and projectiles from the game's
 * own tables, partly as values and partly as pointers straight into the data. Both archive lookups
 * share one helper, which first runs the requirement test, so a species can be located as a model
 * or as sprites but not as both at once. That test reads the current load flags, shape handle and
 * training state, so its answer can change as these do.
 */
#include "game/vek_recovered_data.h"

#include <cstring>

#include "game/flight/create.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/draw_projectile.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"

namespace {

// Unsigned, so it wraps to 0 after 4294967295; compare it for a change, not for order.
uint32_t s_generation;

const uint8_t kHighlightMapping[VEK_RECOVERED_HIGHLIGHT_COLOURS] = {24, 25, 26, 40, 41, 42, 43, 44, 45};
const uint8_t kTargetMapping[VEK_RECOVERED_TARGET_MAPPING] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 1, 0, 2, 0, 1, 2, 2, 0, 0, 0, 0, 0};

// The 640x480 flight modes read the archives of the high-resolution art.
uint16_t resolution_flag(void)
{
    return flightResolution == 257 || flightResolution == 273 || flightResolution == 511 ? 1 : 0;
}

bool location(uint16_t species, VekSpeciesRequirement wanted, uint16_t out[2])
{
    if (!out) return false;
    out[0] = out[1] = 0;
    // This also guards the index below: a species past the table comes back as not required, which
    // matches neither of the two values the callers pass as wanted.
    if (VekRecoveredData_SpeciesRequirement(species) != wanted) return false;
    const VekSpecies& s = species_table[species];
    if (s.archive > 2) return false;
    out[0] = s.entry;
    // Archive 2 gives 513 when flightResolution is 257, and 512 in a mode outside the three
    // listed.
    out[1] = (uint16_t)(s.archive * 256 + resolution_flag());
    return true;
}

} // namespace

void VekRecoveredData_AdvanceMissionLoadGeneration(void) { ++s_generation; }

uint32_t VekRecoveredData_MissionLoadGeneration(void) { return s_generation; }

VekSpeciesRequirement VekRecoveredData_SpeciesRequirement(uint16_t species)
{
    if (species >= VEK_SPECIES_COUNT) return VEK_SPECIES_NOT_REQUIRED;
    const VekSpecies& s = species_table[species];
    if (!(s.source_flags & 0x02) || !(s.load_flags & 0x18) || s.shape_handle == 0) return VEK_SPECIES_NOT_REQUIRED;
    if ((s.load_flags & 0x40) && !mission.training) return VEK_SPECIES_NOT_REQUIRED;
    // For example, load_flags 0x49 has 0x08 set and passes the first test, 0x40 limits it to
    // training missions, and the low bits 1 ask for the model.
    switch (s.load_flags & 3) {
    case 1: return VEK_SPECIES_REQUIRED_MODEL;
    case 2: return VEK_SPECIES_REQUIRED_SPRITES;
    default: return VEK_SPECIES_NOT_REQUIRED;
    }
}

bool VekRecoveredData_SpeciesDosModelLocation(uint16_t species, uint16_t out[2])
{
    return location(species, VEK_SPECIES_REQUIRED_MODEL, out);
}

bool VekRecoveredData_SpeciesXactLocation(uint16_t species, uint16_t out[2])
{
    return location(species, VEK_SPECIES_REQUIRED_SPRITES, out);
}

int32_t VekRecoveredData_MeshTypeInitialHp(uint32_t type) { return type < 32 ? initialdamagestate[type] : -1; }

// Rows lie end to end, so shade 5 of row 2 is at 2 * 16 + 5 = 37.
const uint8_t* VekRecoveredData_MaterialColors(void) { return &materialcolors[0][0]; }

const uint8_t* VekRecoveredData_HighlightMapping(void) { return kHighlightMapping; }

const uint8_t* VekRecoveredData_TargetMapping(void) { return kTargetMapping; }

const char* VekRecoveredData_GateLabel(int32_t kind)
{
    switch (kind) {
    case 0: return gatelevelstr;
    case 1: return gateremainstr;
    case 2: return gatepassedstr;
    case 3: return targetshitstr;
    case 4: return scorestr;
    default: return nullptr;
    }
}

bool VekRecoveredData_ShipHardpoints(uint16_t species, uint16_t out[VEK_RECOVERED_HARDPOINT_WORDS])
{
    if (!out) return false;
    // Cleared before the species checks, so a failed lookup leaves zeros and not the caller's old
    // words.
    std::memset(out, 0, sizeof(uint16_t) * VEK_RECOVERED_HARDPOINT_WORDS);
    if (species >= VEK_SPECIES_COUNT) return false;
    const uint8_t spec = spec_getspecnum(species);
    if (spec >= VEK_SPEC_COUNT) return false;
    const uint8_t* table = (const uint8_t*)spec_data[spec].hardpoints;
    // Words are built low byte first, so bytes 0x34, 0x12 give 0x1234 whatever the table's
    // alignment or the host's byte order.
    for (int32_t i = 0; i < VEK_RECOVERED_HARDPOINT_WORDS; ++i)
        out[i] = (uint16_t)(table[2 * i] | (table[2 * i + 1] << 8));
    return true;
}

const VekProjectileLevel* vek_laser_species_poly(uint16_t species, uint16_t* kind)
{
    // Set before any early return, so a null result comes with kind 0.
    if (kind) *kind = 0;
    if (species < DRAW_PROJECTILE_FIRST || species > DRAW_PROJECTILE_LAST) return nullptr;
    const VekProjectileLevel* data = draw_projectiledata((uint8_t)species);
    if (!data) return nullptr;
    // Torpedo, concussion missile, rocket and magnetic pulse: the warhead shapes.
    const bool warhead = data == draw_projectiledata(143) || data == draw_projectiledata(144) ||
                         data == draw_projectiledata(151) || data == draw_projectiledata(152);
    if (kind) *kind = warhead ? 186 : 183;
    return data;
}

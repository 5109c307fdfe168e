#include "game/vek_recovered_data.h"

#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"

namespace {
uint32_t s_generation;
} // namespace

void VekRecoveredData_AdvanceMissionLoadGeneration(void) { ++s_generation; }

uint32_t VekRecoveredData_MissionLoadGeneration(void) { return s_generation; }

// Until the mission's model requirements are recorded, a species counts as having a
// classic model when the species table marks it as stored in a species archive.
bool VekRecoveredData_SpeciesDosModelLocation(uint16_t species, uint16_t out[2])
{
    if (!out) return false;
    out[0] = out[1] = 0;
    if (species >= VEK_SPECIES_COUNT) return false;
    const VekSpecies& s = species_table[species];
    if (!(s.source_flags & 2) || s.archive > 2) return false;
    const bool hires = flightResolution == 257 || flightResolution == 273 || flightResolution == 511;
    out[0] = s.entry;
    out[1] = (uint16_t)(s.archive * 256 + (hires ? 1 : 0));
    return true;
}

#include "game/vek_recovered_data.h"

#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"

namespace {

uint32_t s_generation;

// The 640x480 flight modes take the archives of the high-resolution art.
uint16_t resolution_flag(void)
{
    return flightResolution == 257 || flightResolution == 273 || flightResolution == 511 ? 1 : 0;
}

// The mission loads the species: stored in an archive, needed always or in this
// mission, loaded, and a training-only species only in a training mission.
bool needed_by_mission(const VekSpecies& s)
{
    if (!(s.source_flags & 2) || !(s.load_flags & 0x18) || s.shape_handle == 0) return false;
    return !(s.load_flags & 0x40) || mission.training != 0;
}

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
    out[0] = s.entry;
    out[1] = (uint16_t)(s.archive * 256 + resolution_flag());
    return true;
}

bool VekRecoveredData_SpeciesXactLocation(uint16_t species, uint16_t out[2])
{
    if (!out) return false;
    out[0] = out[1] = 0;
    if (species >= VEK_SPECIES_COUNT) return false;
    const VekSpecies& s = species_table[species];
    if (!needed_by_mission(s) || (s.load_flags & 3) != 2 || s.archive > 2) return false;
    out[0] = s.entry;
    out[1] = (uint16_t)(s.archive * 256 + resolution_flag());
    return true;
}

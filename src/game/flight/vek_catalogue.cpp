#include "game/flight/vek_catalogue.h"

#include "game/flight/vek_species.h"
#include "game/flight/vek_world.h"

#include <cstring>

VekSpecies species_table[VEK_SPECIES_COUNT];
VekSpec spec_data[VEK_SPEC_COUNT];
const uint16_t convertmessage[VEK_PLAN_COUNT] = {};

namespace {

// Genus by species range (first, last inclusive, genus).
constexpr uint8_t kGenusRanges[][3] = {
    {1, 16, 0},    {17, 23, 1},   {24, 25, 2},   {26, 41, 3},   {55, 59, 3},   {42, 54, 4},
    {60, 69, 5},   {70, 74, 9},   {80, 84, 9},   {75, 79, 8},   {86, 86, 10},  {100, 109, 10},
    {85, 85, 11},  {89, 97, 11},  {110, 113, 11}, {87, 87, 12}, {114, 126, 12}, {88, 88, 14},
    {98, 99, 14},  {127, 136, 13}, {137, 160, 7},
};

void fill(void)
{
    memset(species_table, 0, sizeof(species_table));
    memset(spec_data, 0, sizeof(spec_data));
    for (VekSpecies& s : species_table) s.spec = VEK_SPEC_NONE;
    for (const auto& range : kGenusRanges) {
        for (int32_t i = range[0]; i <= range[1]; ++i) species_table[i].genus = range[2];
    }
}

struct StartRows {
    StartRows() { fill(); }
};

StartRows s_start_rows;

} // namespace

void VekCatalogue_Reset(void)
{
    fill();
    VekSpecies_ApplyFlightEdition(VekSpecies_FlightEdition());
}

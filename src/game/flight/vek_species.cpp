/*
 * Reduces the edition to 0 or 1 and overwrites the whole flags byte of three species with 0 or 64.
 */
#include "game/flight/vek_species.h"

#include "game/flight/vek_world.h"

namespace {
int32_t s_vek98;
} // namespace

void VekSpecies_ApplyFlightEdition(int32_t vek98)
{
    s_vek98 = vek98 ? 1 : 0;
    for (int32_t species = 145; species <= 147; ++species) species_table[species].flags = (uint8_t)(s_vek98 * 64);
}

int32_t VekSpecies_FlightEdition(void) { return s_vek98; }

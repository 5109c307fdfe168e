#include "game/flight/vek_species.h"

namespace {
int32_t s_row_offset;
} // namespace

void VekSpecies_ApplyFlightEdition(int32_t vek98) { s_row_offset = vek98 ? 64 : 0; }
int32_t VekSpecies_FlightEditionRowOffset(void) { return s_row_offset; }

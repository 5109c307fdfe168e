/*
 * Keeps the game's callbacks in one static table that starts out empty; installing copies the
 * whole struct, so the caller's may go away, and each wrapper tests its own slot, so a host may
 * fill only some.
 */
#include "assets/vek_asset_host.h"

namespace {
VekAssetHost s_host;
} // namespace

void VekAssetHost_Install(const VekAssetHost* host) { s_host = host ? *host : VekAssetHost{}; }
const VekAssetHost* VekAssetHost_Installed(void) { return &s_host; }

int32_t VekAssetHost_SpeciesCraftType(int32_t species)
{
    return s_host.species_craft_type ? s_host.species_craft_type(species) : 255;
}

bool VekAssetHost_SpeciesArchiveLocation(uint16_t species, uint16_t out[2])
{
    if (s_host.species_archive_location) return s_host.species_archive_location(species, out);
    if (out) out[0] = out[1] = 0;
    return false;
}

void VekAssetHost_ProgramExit(const char* message)
{
    if (s_host.program_exit) s_host.program_exit(message);
}

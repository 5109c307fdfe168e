/*
 * Fills three tables of function pointers through which the profile, string table and asset
 * services call game code. Small adapters fit game functions to those slots; the engine sound
 * switch also changes the flag shared with the engine sound code.
 */
#include "game/vek_game_hooks.h"

#include "assets/vek_asset_host.h"
#include "assets/vek_flight_assets.h"
#include "game/flight/fediskio.h"
#include "game/flight/vek_species.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "game/sound/vek_engine_sound.h"
#include "game/vek_recovered_data.h"
#include "services/vek_profile.h"
#include "services/vek_string_table.h"

namespace {

void set_player_engine_sound(bool on)
{
    // The flag still holds the old state here, so voices are stopped only when it goes from on to
    // off.
    if (!on && g_playerEngineSoundUpdateEnabled) VekPlayerEngineSound_StopActive();
    g_playerEngineSoundUpdateEnabled = on ? 1 : 0;
}

void string_table_out_of_memory(void) { fediskio_fatalerror(0); }

int32_t species_craft_type(int32_t species)
{
    // The range test guards the table index; 255 answers for a species outside it.
    return species >= 0 && species < VEK_SPECIES_COUNT ? species_table[species].spec : 255;
}

void program_exit(const char* message) { shell_programexit(message); }

} // namespace

void VekGame_InstallHooks(void)
{
    const VekProfileHooks profile = {VekFlightAssets_SelectProfile, VekSpecies_ApplyFlightEdition,
                                     set_player_engine_sound};
    VekProfile_InstallHooks(&profile);
    const VekStringTableHooks strings = {string_table_out_of_memory};
    VekStringTable_InstallHooks(&strings);
    const VekAssetHost assets = {species_craft_type, VekRecoveredData_SpeciesDosModelLocation, program_exit};
    VekAssetHost_Install(&assets);
}

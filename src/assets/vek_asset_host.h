// The asset pipeline layer (src/assets/): texture codecs (BC5, BC6H, BC7, KTX2), the
// flight asset catalog, classic art decoders, OPT and glTF models and the flight model
// stores. It uses the services; the game reaches it through the host table below.
//
// What the asset pipeline asks of the game it loads for: facts from the game's species
// table and the game's way out on a fatal model error. The game installs the table at
// start-up. Asset modules call the wrappers below, never the table; every wrapper is
// safe without a host and then gives the fixed default it names. Every slot is called
// on the main thread only and may not call back into the model stores.
#pragma once

#include <cstdint>

struct VekAssetHost {
    // The craft type of species 0..160 (its row of the craft data rows); 69 or
    // more when it has none. Read by the species names. Default: 255.
    int32_t (*species_craft_type)(int32_t species);
    // Where the classic model of a species of the loaded mission lives in the species
    // archives: out[0] the archive entry, out[1] the archive number x 256 plus the
    // directory; false (out cleared) when it has none. Read by the VEK95 store.
    // Default: false.
    bool (*species_archive_location)(uint16_t species, uint16_t out[2]);
    // Ends the program with the message: a model the frontend's craft preview needs
    // cannot be had. Default: nothing.
    void (*program_exit)(const char* message);
};

// Installs a copy of the table; null removes it.
void VekAssetHost_Install(const VekAssetHost* host);
const VekAssetHost* VekAssetHost_Installed(void);

int32_t VekAssetHost_SpeciesCraftType(int32_t species);
bool VekAssetHost_SpeciesArchiveLocation(uint16_t species, uint16_t out[2]);
void VekAssetHost_ProgramExit(const char* message);

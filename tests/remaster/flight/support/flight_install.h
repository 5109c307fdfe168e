// Synthetic flight model installations for the remastered flight frame: for the species
// a mission needs, a VEK95 installation whose species archives hold a small ship shape
// (models) or a small sprite sheet (sprites) where the game's species table places them;
// a VEK98 installation with the same archives, a models list naming one small OPT craft
// for every model species and the projectiles 137..154; and a remastered catalog naming
// one small GLB model for each of them and a 4 x 4 KTX2 sky cube. Both installations
// also hold the cockpit the harness's flight flies with (flight palette, cockpit fonts,
// view art and parts of both widths), and the catalog names remastered art for each of
// its views, its parts and every CRT mask. The flight asset stores
// over them are made directly (the flight asset service is left alone), so a flight on
// the game's own models runs unchanged beside them. No GoogleTest in here: the remaster
// probe uses it too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/vek_flight_assets.h"

class VekTempDir;
struct NimbraVfs;

// The frames of every sprite sheet of the installations: a sheet holds each frame the
// flight's animation lists name for its species, as an installation's sheets do.
enum : int32_t { VEK_TEST_SPRITE_FRAMES = 10 };

enum : int32_t {
    VEK_TEST_SOURCE_VEK95 = 0,
    VEK_TEST_SOURCE_VEK98 = 1,
    VEK_TEST_SOURCE_REMASTERED = 2,
};

struct VekTestFlightInstall {
    VekTestFlightInstall();
    ~VekTestFlightInstall();
    std::unique_ptr<VekTempDir> tmp95, tmp98;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
    VekFlightAssetStore stores[3] = {};  // VEK95 original, VEK98 original, VEK98 remastered
    bool started[3] = {false, false, false};
};

// Writes the installations for the model and sprite species (the game's species table
// decides where the classic archives hold them) and starts the three stores. `glb_half`
// is the half extent of the remastered models in metres; the OPT craft spans the same.
bool VekTestFlightInstall_Create(VekTestFlightInstall* install, const std::vector<uint16_t>& model_species,
                                 const std::vector<uint16_t>& sprite_species, std::string* error);
// The source of VEK_TEST_SOURCE_*; null when that store did not start.
const VekFlightAssetSource* VekTestFlightInstall_Source(const VekTestFlightInstall* install, int32_t which);
// A KTX2 cube of 4 x 4 faces, face i filled with colours[i] (0xRRGGBB).
std::vector<uint8_t> VekTestFlightInstall_Cube(const uint32_t colours[6]);

// The game runtime: the bridge between the frame loop and the game.
#pragma once

#include "app/vek_profile.h"
#include "assets/vek_flight_assets.h"
#include "ozmel/vek_audio_config.h"

#include <cstdint>

struct NimbraVfs;

// The start-up record of the runtime, filled by the application from its
// configuration and installations. Its first five fields are game storage's state.
struct VekRuntimeConfig {
    NimbraVfs* app_vfs;        // the application's file system (user roots 1 and 2)
    NimbraVfs* vek95_vfs;      // null when there is no VEK95 installation
    NimbraVfs* vek98_vfs;      // null when there is no VEK98 installation
    int32_t frontend_edition;  // 0 VEK95, 1 VEK98
    int32_t flight_edition;
    VekFlightAssetConfig flight_assets;
    int32_t profile_frontend_edition;
    VekFlightProfile profile_flight;
    VekAudioConfig audio;
};

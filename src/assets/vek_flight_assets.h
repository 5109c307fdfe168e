// Where flight models come from: one model store per edition and model source over
// the installations (0 VEK95 original, 1 VEK98 original, 2 VEK98 remastered), of
// which one is current. Main thread only.
#pragma once

#include "app/vek_profile.h"
#include "assets/vek_flight_catalog.h"

#include <cstddef>
#include <cstdint>

struct NimbraVfs;

// Given by the runtime at start.
struct VekFlightAssetConfig {
    NimbraVfs* vek95;  // null when there is no VEK95 installation
    NimbraVfs* vek98;  // null when there is no VEK98 installation
    VekFlightProfile profile;
    float smooth_angle_degrees;
    float opt_emissive_strength;
    float projectile_emissive_strength;
};

struct VekFlightAssetCatalog;

// The current store's record as the presentation and the remaster see it.
struct VekFlightAssetSource {
    NimbraVfs* vfs;
    const VekFlightAssetCatalog* catalog;  // null for the VEK95 store
    const char* label;                     // "VEK95 original", "VEK98 original", "VEK98 remastered"
    int32_t edition;
    int32_t model_source;
    int32_t aspect_width;   // presentation aspect: 4:3 for original models
    int32_t aspect_height;
    float smooth_angle_degrees;
    float projectile_emissive_strength;
    const VekFlightAssetSource* fallback;
};

// Creates the stores the installations allow and selects the profile's store; on
// failure writes a reason and keeps nothing.
bool VekFlightAssets_Init(const VekFlightAssetConfig* config, char* reason, size_t reason_size);
// Releases every store; accepts a service that never started.
void VekFlightAssets_Shutdown(void);
// The VEK98 original model store exists.
bool VekFlightAssets_Vek98Available(void);
// Makes the store of the profile's edition and model source current and raises the
// profile generation, also when it was current already; "requested flight model
// source is unavailable" when that store does not exist.
bool VekFlightAssets_SelectProfile(const VekFlightProfile* profile, char* reason, size_t reason_size);
// Raised by every successful selection; 1 after a successful start.
int32_t VekFlightAssets_ProfileGeneration(void);
// The current store's source, or null before a successful start.
const VekFlightAssetSource* VekFlightAssets_CurrentSource(void);
// Empties the flight model and native model caches of every store.
void VekFlightAssets_ClearRuntimeCaches(void);

// Where flight models come from: one model store per edition and model source over
// the installations (0 VEK95 original, 1 VEK98 original, 2 VEK98 remastered), of
// which one is current. Main thread only.
#pragma once

#include "app/vek_profile.h"

#include <cstddef>
#include <cstdint>

struct NimbraVfs;
struct NimbraConfigFile;

// Given by the runtime at start.
struct VekFlightAssetConfig {
    NimbraVfs* vek95;  // null when there is no VEK95 installation
    NimbraVfs* vek98;  // null when there is no VEK98 installation
    VekFlightProfile profile;
    float smooth_angle_degrees;
    float opt_emissive_strength;
    float projectile_emissive_strength;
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
// Empties the flight model and native model caches of every store.
void VekFlightAssets_ClearRuntimeCaches(void);

// --- Flight asset catalogs ----------------------------------------------------------
// A catalog names the file of each species' flight model. Only the VEK98 models list
// is read for now: "flight/vek98-models.yaml" on the resources root (root 3), which
// maps species to model files on root 0 of a VEK98 installation. It holds
//   version: 1
//   models: [{species: <0..160 or its number as text>, path: <relative path>}, ...]
// and nothing else. Paths are non-empty, relative, never climb out of their root
// ("../", "/..") and have at most 255 characters; a species occurs at most once.

enum : int32_t {
    VEK_FLIGHT_CATALOG_REMASTERED = 0,
    VEK_FLIGHT_CATALOG_VEK98_MODELS = 1,
    VEK_FLIGHT_CATALOG_SPECIES = 161,  // species 0..160
    VEK_FLIGHT_CATALOG_PATH_MAX = 256, // a path holds at most 255 characters
};

struct VekFlightAssetModelRow {
    int16_t species;
    char path[VEK_FLIGHT_CATALOG_PATH_MAX];
};

// One open catalog, immutable until closed.
struct VekFlightAssetCatalog {
    int32_t kind;
    VekFlightAssetModelRow models[VEK_FLIGHT_CATALOG_SPECIES];  // document order
    int32_t model_count;
};

// Opens the catalog of that kind from the file system; null with the one message of
// the failure in `error` (emptied on entry when given). A failed load reads
// "<path>:<line>: <loader message>"; a schema fault "<source>:<line>: <key path>:
// <message>", the source being "flight catalog" with line 0 for a missing node.
// The remastered catalog (kind 0) is not available yet and always fails.
VekFlightAssetCatalog* VekFlightAssets_Open(NimbraVfs* vfs, int32_t kind, char* error, size_t error_size);
// The checking half of an open: reads an already parsed document as a catalog of
// that kind, with the same messages.
VekFlightAssetCatalog* VekFlightAssets_ReadDocument(const NimbraConfigFile* document, int32_t kind, char* error,
                                                    size_t error_size);
// Frees a catalog; null is accepted.
void VekFlightAssets_Close(VekFlightAssetCatalog* catalog);
// Model rows; 0 for null.
int32_t VekFlightAssets_Count(const VekFlightAssetCatalog* catalog);
// The first model row of that species, or null (also for a null catalog).
const VekFlightAssetModelRow* VekFlightAssets_Find(const VekFlightAssetCatalog* catalog, int16_t species);

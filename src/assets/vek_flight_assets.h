// Where flight models come from: one model store per edition and model source over
// the installations (0 "VEK95 original", 1 "VEK98 original", 2 "VEK98 remastered"), of
// which one is current. The service hands out the model table of the current store,
// the native OPT table of store 1 and the current store's source record; it also keeps
// the frontend's two preview models (the render objects of statics live with the
// flight, vek_static_render_objects.h; the mesh explosion-type overrides with the
// model interface, vek_model_api.h). What it needs of the game comes through the asset
// host (vek_asset_host.h). Main thread only.
#pragma once

#include "assets/vek_flight_catalog.h"
#include "assets/vek_model_api.h"
#include "assets/vek_species_archive.h"
#include "services/vek_profile.h"

#include <cstddef>
#include <cstdint>

struct NimbraVfs;
struct NimbraFlightModel;
struct VekFlightModelCache;
struct VekFlightModelFile;
struct Vek98NativeOptCache;
struct VekFlightAssetStore;

enum : int32_t {
    VEK_FLIGHT_STORE_VEK95_ORIGINAL = 0,
    VEK_FLIGHT_STORE_VEK98_ORIGINAL = 1,
    VEK_FLIGHT_STORE_VEK98_REMASTERED = 2,
    VEK_FLIGHT_STORES = 3,
    VEK_FLIGHT_MODEL_MAX_BYTES = 64 * 1024 * 1024,
    VEK_FLIGHT_ASSET_PATH_MAX = 287,  // a composed model path of more characters counts as missing
};

// Given by the runtime at start.
struct VekFlightAssetConfig {
    NimbraVfs* vek95;  // null when there is no VEK95 installation
    NimbraVfs* vek98;  // null when there is no VEK98 installation
    VekFlightProfile profile;
    float smooth_angle_degrees;
    float opt_emissive_strength;
    float projectile_emissive_strength;
};

struct VekFlightAssetSettings {
    int32_t edition;        // 0 VEK95, 1 VEK98
    int32_t model_source;   // 0 original, 1 remastered
    int32_t renderer;       // 0 software, 1 Direct3D
    int32_t update_rate;
    uint8_t engine_sound;
    int32_t engine_sound_volume;
    float smooth_angle_degrees;
    float opt_emissive_strength;
    float projectile_emissive_strength;
};

// The current store as the presentation sees it.
struct VekFlightAssetSource {
    NimbraVfs* vfs;
    const VekFlightAssetCatalog* catalog;  // null for store 0
    const char* label;
    bool scene_models;  // VEK98 stores: models are drawn as scene meshes
    int32_t edition;
    int32_t model_source;
    int32_t aspect_width;  // 4 x 3, or the remastered catalog's aspect
    int32_t aspect_height;
    float smooth_angle_degrees;
    float projectile_emissive_strength;
    const VekFlightAssetSource* fallback;
    VekFlightAssetStore* owner;
};

struct VekFlightAssetStore {
    NimbraVfs* vfs;  // not owned
    VekFlightAssetSettings settings;
    VekFlightAssetCatalog* catalog;  // stores 1 and 2
    VekOriginalArchiveCache archives;
    VekFlightModelCache* model_cache;     // stores 1 and 2
    Vek98NativeOptCache* native_cache;    // store 1
    VekFlightAssetStore* fallback;
    VekFlightAssetSource source;
};

// --- Service -------------------------------------------------------------------------
// Creates the stores the installations allow and selects the configured one; on failure
// keeps nothing and leaves the message. A remastered store that cannot start is left out
// (its reason is logged under "vek.assets").
bool VekFlightAssets_Init(const VekFlightAssetConfig* config, char* reason, size_t reason_size);
// Releases every store; accepts a service that never started.
void VekFlightAssets_Shutdown(void);
// Makes the store of the profile's edition and model source current and raises the
// profile generation, also when it was current already; "requested flight model source
// is unavailable" when that store does not exist.
bool VekFlightAssets_SelectProfile(const VekFlightProfile* profile, char* reason, size_t reason_size);
const VekFlightAssetSource* VekFlightAssets_CurrentSource(void);
// 1 after a successful start, raised by every successful selection, 0 when stopped.
int32_t VekFlightAssets_ProfileGeneration(void);
// The current store's model table and store 1's native OPT table (empty slots when
// absent); a store installed through VekFlightAssets_InstallModelStore takes their place.
VekModelApi VekFlightAssets_ModelApi(void);
VekModelApi VekFlightAssets_Vek98OriginalModelApi(void);
VekNativeOptApi VekFlightAssets_NativeOptApi(void);
// The VEK98 original model store exists.
bool VekFlightAssets_Vek98Available(void);
// The largest span of store 1's model view of the species, truncated toward zero.
bool VekFlightAssets_Vek98OriginalMaxExtent(uint16_t species, int32_t* out_extent, char* error, size_t error_size);
// Empties the native OPT cache and the flight model cache of every store.
void VekFlightAssets_ClearRuntimeCaches(void);

// --- Stores and sources --------------------------------------------------------------
bool VekFlightAssetStore_Init(VekFlightAssetStore* store, NimbraVfs* vfs, const VekFlightAssetSettings* settings,
                              char* error, size_t error_size);
void VekFlightAssetStore_Release(VekFlightAssetStore* store);
void VekFlightAssetStore_SetFallback(VekFlightAssetStore* store, VekFlightAssetStore* fallback);
void VekFlightAssetStore_ClearRuntimeCaches(VekFlightAssetStore* store);
VekModelApi VekFlightAssetStore_ModelApi(VekFlightAssetStore* store);
VekNativeOptApi VekFlightAssetStore_NativeOptApi(VekFlightAssetStore* store);
// The species' model file (a new allocation the caller frees) and, when asked for, its
// catalog row (null for store 0). Messages read "flight model source <label>: ...".
bool VekFlightAssetStore_ReadModel(VekFlightAssetStore* store, uint16_t species, uint8_t** out_bytes,
                                   size_t* out_size, const VekFlightAssetModelRow** out_row, char* error,
                                   size_t error_size);
bool VekFlightAssetSource_ReadModel(const VekFlightAssetSource* source, uint16_t species, uint8_t** out_bytes,
                                    size_t* out_size, const VekFlightAssetModelRow** out_row, char* error,
                                    size_t error_size);
// True for every "original" store; for the remastered store when the catalog names a
// file for the species that exists.
bool VekFlightAssetStore_HasModel(const VekFlightAssetStore* store, uint16_t species);
NimbraFlightModel* VekFlightAssetStore_AcquireModel(VekFlightAssetStore* store, uint16_t species, char* error,
                                                    size_t error_size);
NimbraFlightModel* VekFlightAssetSource_AcquireModel(const VekFlightAssetSource* source, uint16_t species,
                                                     char* error, size_t error_size);
// The model file a species' model is built from, loaded as AcquireModel loads the
// species but without building its render mesh again: species naming one file of the
// store (or of its fallback) give the same file until the store's cache is cleared,
// others another. Null with the message (also for a store without a model cache).
const VekFlightModelFile* VekFlightAssetStore_AcquireModelFile(VekFlightAssetStore* store, uint16_t species,
                                                               char* error, size_t error_size);
const VekFlightModelFile* VekFlightAssetSource_AcquireModelFile(const VekFlightAssetSource* source, uint16_t species,
                                                                char* error, size_t error_size);
void VekFlightAssetStore_ReleaseModelRenderData(VekFlightAssetStore* store, uint16_t species);
void VekFlightAssetSource_ReleaseModelRenderData(const VekFlightAssetSource* source, uint16_t species);
// One entry of the classic species archives, payload unchanged.
bool VekFlightAssetSource_ReadOriginalEntry(const VekFlightAssetSource* source,
                                            const VekSpeciesArchiveLocation* location, uint8_t** out_bytes,
                                            size_t* out_size, char* error, size_t error_size);
// Writes "flight model source <label>: <message>" ("invalid" for a null store); false.
bool VekFlightAssetStore_Error(const VekFlightAssetStore* store, char* error, size_t error_size, const char* format,
                               ...) __attribute__((format(printf, 4, 5)));
// A refusal of one species' model file: writes "flight model source <label>: model
// <species> (<symbolic name>, <file>): <message>", the species' symbolic name or
// "unknown species", the file as the models list or catalog names it or "unknown file"
// (file null or empty); false.
bool VekFlightAssetStore_ModelError(const VekFlightAssetStore* store, uint16_t species, const char* file, char* error,
                                    size_t error_size, const char* format, ...) __attribute__((format(printf, 6, 7)));

// --- Previews and flight queries -----------------------------------------------------
bool VekFlightAssets_LoadPreviewModel(int32_t slot, const char* file_name);
VekNativeOpt* VekFlightAssets_PreviewModel(int32_t slot);
void VekFlightAssets_ClearPreviewModels(void);
// Ends the program (the host's program_exit, vek_asset_host.h) when the extent cannot
// be had.
int32_t VekFlightAssets_PreviewModelMaxExtent(int32_t slot);
int32_t vek98_preview_primary_model_max_extent(void);

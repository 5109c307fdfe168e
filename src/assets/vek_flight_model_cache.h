// The flight model cache of a VEK98 model store: per species (0..160) the render model
// and the game's model view derived from it. A remastered store builds the model from
// the cooked GLB its catalog names, the "VEK98 original" store from the OPT file of the
// models list; a remastered store whose catalog or files lack a species takes it from
// its fallback store. The view gives the model in game units: lengths x 40.96 (as a
// single-precision float) and unit vectors x 32768. Main thread only.
#pragma once

#include "assets/flight_model.h"
#include "assets/vek_flight_assets.h"

#include <cstddef>
#include <cstdint>

// The game's model view (VekModelView and its meshes) is declared with the model
// interface in vek_model_api.h.

enum : int32_t {
    VEK_FLIGHT_MODEL_CACHE_SLOTS = 161,
    VEK_MODEL_VIEW_MAX_MESHES = 39,
};

// Game units per model-frame unit, as a single-precision float (40.959999).
constexpr float kVekModelUnitScale = 40.96f;
constexpr float kVekModelAxisScale = 32768.0f;

// One model file built for the load: its render model and the arrays its view points
// into, shared by every species whose row names the file on the same store (a file is
// read and built once however many species name it). Freed with the last slot that
// holds it.
struct VekFlightModelFile {
    VekFlightAssetStore* source;  // the store the file was read from
    char path[VEK_FLIGHT_CATALOG_PATH_MAX];  // as the store's list names it
    uint32_t holders;             // slots holding it; 0: the entry is free
    uint32_t render_holders;      // of them, those that have not released the render mesh
    uint8_t render_released;      // the render mesh is freed (every holder released it)
    // Which build of the entry this is (the cache's build count when it was built): an
    // entry freed and built again, for another load, is another file.
    uint32_t serial;
    NimbraFlightModel model;
    VekModelView view;            // the view of the model, with species 0
    // The arrays the view points into, owned by the file.
    VekModelMesh* meshes;
    float* vertices;
    VekModelHardpoint* hardpoints;
    VekModelTriangle* triangles;
    VekModelMeshBounds* mesh_bounds;
    VekModelNode* nodes;
};

struct VekFlightModelCacheSlot {
    uint8_t loaded;
    VekFlightModelFile* file;  // the species' model file, shared
    VekModelView view;         // the file's view with this species
    uint8_t render_released;   // this species released the render mesh after upload
};

struct VekFlightModelCache {
    VekFlightAssetStore* store;
    VekFlightModelCacheSlot slots[VEK_FLIGHT_MODEL_CACHE_SLOTS];
    VekFlightModelFile files[VEK_FLIGHT_MODEL_CACHE_SLOTS];  // at most one per slot
    // Model files read and built since the cache was made (refused ones and render
    // meshes built again included): what a load costs, for tests and benchmarks.
    uint32_t builds;
};

// Null for a null store or a failed allocation (nothing is written then).
VekFlightModelCache* VekFlightModelCache_Create(VekFlightAssetStore* store, char* error, size_t error_size);
// Frees every slot; the cache stays usable.
void VekFlightModelCache_Clear(VekFlightModelCache* cache);
// The same as a clear; false only for a null cache.
bool VekModelCache_BeginGeneration(void* cache, char* error, size_t error_size);
void VekFlightModelCache_Destroy(VekFlightModelCache* cache);
VekModelApi VekFlightModelCache_Api(VekFlightModelCache* cache);
// The species' view, loading it on first use; null with the message.
const VekModelView* VekFlightModelCache_Acquire(void* cache, uint16_t species, char* error, size_t error_size);
// The species' render model, loaded as Acquire does; species naming one file get one
// model. After every species holding it released its render data, the render mesh
// alone is built again from the model file; the semantics and the view stay where
// they are.
NimbraFlightModel* VekFlightModelCache_AcquireRenderModel(VekFlightModelCache* cache, uint16_t species, char* error,
                                                          size_t error_size);
// The model file the species' model comes from, the species loaded as Acquire loads
// it (no render mesh is built again): every species naming one file of one store gets
// the same file until the cache is cleared, so a caller can tell which species share a
// render model before it asks for one. Null with the message.
const VekFlightModelFile* VekFlightModelCache_AcquireFile(VekFlightModelCache* cache, uint16_t species, char* error,
                                                          size_t error_size);
// Releases a loaded slot's hold on the render mesh, which is freed once no species
// holding its file keeps it; the semantics and view stay.
void VekFlightModelCache_ReleaseRenderData(VekFlightModelCache* cache, uint16_t species);
// Loads a slot from the given store (messages carry the cache's own store label): the
// file its row names is shared when a slot of this load holds it already, else read
// and built.
bool VekModelCache_LoadModelFromStore(VekFlightModelCache* cache, VekFlightAssetStore* store, uint16_t species,
                                      VekFlightModelCacheSlot* slot, char* error, size_t error_size);

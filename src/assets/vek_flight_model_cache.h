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

struct VekFlightModelCacheSlot {
    uint8_t loaded;
    NimbraFlightModel model;
    VekModelView view;
    // The arrays the view points into, owned by the slot.
    VekModelMesh* meshes;
    float* vertices;
    VekModelHardpoint* hardpoints;
    VekModelTriangle* triangles;
    VekModelMeshBounds* mesh_bounds;
    VekModelNode* nodes;
    VekFlightAssetStore* source;  // the store the model was read from
    uint8_t render_released;      // the render mesh was released after upload
};

struct VekFlightModelCache {
    VekFlightAssetStore* store;
    VekFlightModelCacheSlot slots[VEK_FLIGHT_MODEL_CACHE_SLOTS];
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
// The species' render model, loaded as Acquire does. After its render data were
// released, the render mesh alone is built again from the model file; the semantics
// and the view stay where they are.
NimbraFlightModel* VekFlightModelCache_AcquireRenderModel(VekFlightModelCache* cache, uint16_t species, char* error,
                                                          size_t error_size);
// Releases a loaded slot's render mesh; its semantics and view stay.
void VekFlightModelCache_ReleaseRenderData(VekFlightModelCache* cache, uint16_t species);
// Loads a slot from the given store (messages carry the cache's own store label).
bool VekModelCache_LoadModelFromStore(VekFlightModelCache* cache, VekFlightAssetStore* store, uint16_t species,
                                      VekFlightModelCacheSlot* slot, char* error, size_t error_size);

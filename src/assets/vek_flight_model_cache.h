// The flight model cache of a VEK98 model store: per species the render model and the
// game's model view derived from it. Render models are not built yet: the cache can be
// created, cleared and destroyed, and every acquire fails with a message saying so.
#pragma once

#include "assets/vek_flight_assets.h"

#include <cstddef>
#include <cstdint>

// The game's model view (VekModelView and its meshes) is declared with the model
// interface in vek_model_api.h.

struct VekFlightModelCache {
    VekFlightAssetStore* store;
};

// Null for a null store or a failed allocation (nothing is written then).
VekFlightModelCache* VekFlightModelCache_Create(VekFlightAssetStore* store, char* error, size_t error_size);
void VekFlightModelCache_Clear(VekFlightModelCache* cache);
// The same as a clear; false only for a null cache.
bool VekModelCache_BeginGeneration(void* cache, char* error, size_t error_size);
void VekFlightModelCache_Destroy(VekFlightModelCache* cache);
VekModelApi VekFlightModelCache_Api(VekFlightModelCache* cache);
const VekModelView* VekFlightModelCache_Acquire(void* cache, uint16_t species, char* error, size_t error_size);
NimbraFlightModel* VekFlightModelCache_AcquireRenderModel(VekFlightModelCache* cache, uint16_t species, char* error,
                                                          size_t error_size);
void VekFlightModelCache_ReleaseRenderData(VekFlightModelCache* cache, uint16_t species);

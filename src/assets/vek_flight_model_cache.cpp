#include "assets/vek_flight_model_cache.h"

#include "platform/nimbra_log.h"

#include <cstdio>
#include <cstdlib>

VekFlightModelCache* VekFlightModelCache_Create(VekFlightAssetStore* store, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!store) return nullptr;
    auto* cache = (VekFlightModelCache*)calloc(1, sizeof(VekFlightModelCache));
    if (cache) cache->store = store;
    return cache;
}

void VekFlightModelCache_Clear(VekFlightModelCache*) {}

bool VekModelCache_BeginGeneration(void* cache, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    VekFlightModelCache_Clear((VekFlightModelCache*)cache);
    return cache != nullptr;
}

void VekFlightModelCache_Destroy(VekFlightModelCache* cache)
{
    VekFlightModelCache_Clear(cache);
    free(cache);
}

VekModelApi VekFlightModelCache_Api(VekFlightModelCache* cache)
{
    if (!cache) return VekModelApi{};
    return VekModelApi{cache, VekModelCache_BeginGeneration, VekFlightModelCache_Acquire};
}

const VekModelView* VekFlightModelCache_Acquire(void* cache, uint16_t species, char* error, size_t error_size)
{
    if (error && error_size) snprintf(error, error_size, "flight model views are not available yet (species %u)", species);
    (void)cache;
    return nullptr;
}

NimbraFlightModel* VekFlightModelCache_AcquireRenderModel(VekFlightModelCache* cache, uint16_t species, char* error,
                                                          size_t error_size)
{
    if (error && error_size)
        snprintf(error, error_size, "flight render models are not available yet (species %u)", species);
    (void)cache;
    return nullptr;
}

void VekFlightModelCache_ReleaseRenderData(VekFlightModelCache*, uint16_t) {}

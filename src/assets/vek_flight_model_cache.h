// The flight model cache of a VEK98 model store: per species the render model and the
// game's model view derived from it. Render models are not built yet: the cache can be
// created, cleared and destroyed, and every acquire fails with a message saying so.
#pragma once

#include "assets/vek_flight_assets.h"

#include <cstddef>
#include <cstdint>

struct VekModelHardpoint {
    int32_t type;
    float position[3];
};

struct VekModelMesh {
    uint8_t has_descriptor;
    int32_t mesh_type;
    uint32_t explosion_flags;
    float span[3];
    float centre[3];
    float bounds_min[3];
    float bounds_max[3];
    int32_t target_id;
    float target[3];
    uint8_t has_rotation;
    float pivot[3];
    float axes[9];
    uint32_t hardpoint_count;
    VekModelHardpoint* hardpoints;
    uint32_t vertex_count;
    float* vertices;
    int32_t first_node;
};

struct VekModelNode;
struct VekModelMeshBounds;
struct VekModelTriangle;

struct VekModelView {
    uint16_t species;
    uint16_t mesh_count;
    float bounds_min[3];
    float bounds_max[3];
    float max_extent;
    int16_t bridge_mesh;
    VekModelMesh* meshes;
    uint32_t node_count;
    VekModelNode* nodes;
    uint32_t bounds_count;
    VekModelMeshBounds* mesh_bounds;
    uint32_t triangle_count;
    VekModelTriangle* triangles;
};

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

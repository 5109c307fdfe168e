// The flight's view of the VEK98 model stores: loaded models (`VekModelView`) through
// the model interface, the table of parsed OPT files and the per-mesh explosion
// override bits. The flight model stores (vek_flight_assets.h) hand out the tables;
// a store installed from outside takes their place. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_MODEL_TYPES = 161,         // object types 0..160
    VEK_MODEL_OVERRIDE_MESHES = 40, // override bits are kept for meshes 0..39
};

// One hardpoint: its type and position in game units.
struct VekModelHardpoint {
    uint32_t type;
    float x, y, z;
};

// A mesh's hinge: pivot in game units, then the hinge axis and two further unit
// vectors, each x 32768.
struct VekModelRotScale {
    float pivot[3];
    float axis[3];
    float second[3];
    float third[3];
};
static_assert(sizeof(VekModelRotScale) == 48);

struct VekModelMesh {
    uint8_t present;          // 0: an empty slot
    int32_t type;
    int32_t explosion_bits;   // bit 0 type 1, bit 1 type 2 (damageable)
    float extent[3];
    float center[3];
    float box_min[3];
    float box_max[3];
    int32_t target_id;        // non-zero for a targetable component
    float focus[3];
    float focus_extent[3];
    uint8_t has_rotation;
    VekModelRotScale rotscale;
    int32_t hardpoint_count;
    const VekModelHardpoint* hardpoints;
    int32_t vertex_count;
    const float* vertices;    // x, y, z per vertex
};

// A loaded model in game units (model lengths x 40.96).
struct VekModelView {
    uint16_t mesh_count;
    const VekModelMesh* meshes;
    float box_min[3];         // the whole model
    float box_max[3];
};

struct VekNativeOpt;

// The model interface of a model store (the current store's flight model cache).
// begin_generation drops every cached model (false with a message on failure); acquire
// gives the species' model or null with the message.
struct VekModelApi {
    void* context;
    bool (*begin_generation)(void* context, char* error, size_t error_size);
    const VekModelView* (*acquire)(void* context, uint16_t species, char* error, size_t error_size);
};

// How the VEK98 renderer, collision code and previews read parsed OPT files; always
// the "VEK98 original" store's native OPT cache, whichever store is current.
struct VekNativeOptApi {
    void* context;
    VekNativeOpt* (*acquire)(void* context, uint16_t species, char* error, size_t error_size);
    VekNativeOpt* (*acquire_named)(void* context, const char* file_name, uint16_t* out_species, char* error,
                                   size_t error_size);
};

// A model store installed from outside (tests); it takes the place of the flight model
// stores' tables while installed.
struct VekModelStoreOps {
    VekModelApi models;
    VekNativeOptApi native;
};

// Installs a store (kept by pointer); null removes it. Either way the explosion
// override bits are cleared.
void VekFlightAssets_InstallModelStore(const VekModelStoreOps* store);
// The installed store, or null.
const VekModelStoreOps* VekFlightAssets_InstalledModelStore(void);

// Explosion override bits per object type for meshes 0..39: the enable call ORs bits
// in, the query reads them; a type above 160 or a mesh outside 0..39 has none.
void VekFlightAssets_EnableMeshExplosionType(int32_t type, int32_t mesh, int32_t bits);
int32_t VekFlightAssets_MeshExplosionTypeOverride(int32_t type, int32_t mesh);

// The flight's view of the VEK98 model store: loaded models (`VekModelView`) through
// the model interface, the raw parsed OPT node tree (`VekNativeOpt`) and the per-mesh
// explosion override bits. Until the model store is built a store is installed from
// outside (the runtime or a test); with none installed the interface's operations are
// null and no raw model can be had. Main thread only.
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

// A node of a raw OPT model, in OPT units. Kind 3 holds vertices, kind 25 a mesh
// descriptor whose first i32 is the mesh type; null children are empty slots.
struct VekNativeOptNode {
    int32_t kind;
    int32_t child_count;
    const VekNativeOptNode* const* children;
    int64_t vertex_count;
    const float* vertices;    // x, y, z per vertex
    const void* data;         // kind 25: the descriptor
};

// A raw OPT model: its top-level nodes; null entries are empty nodes.
struct VekNativeOpt {
    int32_t node_count;
    const VekNativeOptNode* const* nodes;
};

// The model interface. begin_generation drops every cached model (false with a
// message on failure); acquire gives the type's model or null with the message.
struct VekModelApi {
    bool (*begin_generation)(char* message, size_t message_size);
    const VekModelView* (*acquire)(int32_t type, char* message, size_t message_size);
};

// A model store as the runtime installs it.
struct VekModelStoreOps {
    bool (*begin_generation)(char* message, size_t message_size);
    const VekModelView* (*acquire)(int32_t type, char* message, size_t message_size);
    const VekNativeOpt* (*acquire_native)(int32_t type, char* message, size_t message_size);
};

// Installs a store (kept by pointer); null removes it. Either way the explosion
// override bits are cleared.
void VekFlightAssets_InstallModelStore(const VekModelStoreOps* store);
// Fills the interface from the installed store; null operations without one.
void VekFlightAssets_ModelApi(VekModelApi* api);
// The raw model of the type, or null; a null is logged at level 0 as
// "VEK98 native OPT model %u: %s" with the store's message.
const VekNativeOpt* VekNativeOpt_Acquire(int32_t type);

// Explosion override bits per object type for meshes 0..39: the enable call ORs bits
// in, the query reads them; a type above 160 or a mesh outside 0..39 has none.
void VekFlightAssets_EnableMeshExplosionType(int32_t type, int32_t mesh, int32_t bits);
int32_t VekFlightAssets_MeshExplosionTypeOverride(int32_t type, int32_t mesh);

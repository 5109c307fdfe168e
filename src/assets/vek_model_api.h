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

// A mesh's hinge: pivot in game units, then the hinge axis, the direction axis and
// the up axis, each x 32768.
struct VekModelRotScale {
    float pivot[3];
    float axis[3];
    float second[3];
    float third[3];
};
static_assert(sizeof(VekModelRotScale) == 48);

// One component of a model, lengths in game units (model lengths x 40.96).
struct VekModelMesh {
    uint8_t present;          // the component has a descriptor
    int32_t type;
    int32_t explosion_bits;   // bit 0 type 1, bit 1 type 2 (damageable)
    float extent[3];          // span
    float center[3];
    float box_min[3];
    float box_max[3];
    int32_t target_id;        // non-zero for a targetable component
    float focus[3];           // target point
    uint8_t has_rotation;
    VekModelRotScale rotscale;  // zero without rotation data
    int32_t hardpoint_count;
    const VekModelHardpoint* hardpoints;
    int32_t vertex_count;
    const float* vertices;    // x, y, z per vertex
    int32_t first_node;       // the component's group node in the view's node list
};

// The bounds of a component's vertices and the vertices themselves.
struct VekModelMeshBounds {
    float min[3];
    float max[3];
    uint32_t vertex_count;
    const float* vertices;
};

// A triangle of a component: its face normal as stored (not scaled) and three indices
// into the component's own vertices.
struct VekModelTriangle {
    float normal[3];
    uint32_t index[3];
    int32_t end;  // -1
};

// An OPT-like node list, per mesh: a group (type 0) whose children follow it, the
// rotation node (type 23) when the mesh rotates, its vertices (type 3) and its faces
// (type 1). Fields a node's type does not use are zero.
enum : uint16_t {
    VEK_MODEL_NODE_GROUP = 0,
    VEK_MODEL_NODE_FACES = 1,
    VEK_MODEL_NODE_VERTICES = 3,
    VEK_MODEL_NODE_ROTATION = 23,
};
struct VekModelNode {
    uint16_t type;
    uint16_t rotation_mesh;   // rotation nodes
    int32_t first_child;      // group nodes
    uint16_t child_count;     // group nodes
    int32_t mesh;             // vertex and face nodes; -1 for groups and rotation nodes
    int32_t first_triangle;   // face nodes
    int32_t triangle_count;   // face nodes
};

// A loaded model in game units.
struct VekModelView {
    uint16_t species;
    uint16_t mesh_count;      // at most 39
    float box_min[3];         // the whole model
    float box_max[3];
    float max_extent;
    int16_t bridge_mesh;      // -1 without a bridge
    const VekModelMesh* meshes;
    uint32_t node_count;
    const VekModelNode* nodes;
    uint32_t bounds_count;    // mesh_count again
    const VekModelMeshBounds* mesh_bounds;
    uint32_t triangle_count;  // all meshes
    const VekModelTriangle* triangles;
};

struct VekNativeOpt;

// The model interface of a model store (the current store's flight model cache).
// begin_generation drops every cached model (false with a message on failure); acquire
// gives the species' model or null with the message.
struct VekModelApi {
    void* context;
    // Drops every cached model (views handed out die); false with a message on failure.
    bool (*begin_generation)(void* context, char* error, size_t error_size);
    // The species' model, valid until the next begin_generation; null with the message.
    const VekModelView* (*acquire)(void* context, uint16_t species, char* error, size_t error_size);
};

// How the VEK98 renderer, collision code and previews read parsed OPT files; always
// the "VEK98 original" store's native OPT cache, whichever store is current.
struct VekNativeOptApi {
    void* context;
    // The species' parsed OPT, cached; null with the message.
    VekNativeOpt* (*acquire)(void* context, uint16_t species, char* error, size_t error_size);
    // The parsed OPT of a file name, with the species it belongs to; null with the message.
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

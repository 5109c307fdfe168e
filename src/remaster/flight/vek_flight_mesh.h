// The GPU side of a species' classic model and the per-object data every flight mesh
// draw reads: one slot per species (0..160) holding the uploaded mesh, line, marking
// buffers, line levels and component rotation records; the per-object mesh-table
// entries (component transforms, visibility, highlight, markings switch, emissive
// factor) for classic and converted models; the per-draw vertex uniform block of the
// classic mesh and line pipelines; the line level picked by distance; and the line
// floor multiplier read once from the environment. Main thread only.
#pragma once

#include <cstdint>

#include "remaster/flight/vek_ship_model_converter.h"

struct NimbraBuffer;
struct NimbraCommandBuffer;
struct NimbraSceneMeshTable;
struct VekSnapshot;
struct VekSnapshotFlight;
struct VekFlightRenderer;

enum : uint32_t {
    VEK_CLASSIC_SPECIES = 161,
    VEK_CLASSIC_COMPONENTS = 50,
    VEK_CLASSIC_MESH_VS_BYTES = 240,
};

struct VekClassicSpeciesMesh {
    NimbraBuffer* mesh_vertex_buffer;  // null without triangles
    NimbraBuffer* mesh_index_buffer;
    NimbraBuffer* line_vertex_buffer;  // null without lines
    NimbraBuffer* line_index_buffer;
    uint32_t line_index_count;
    VekClassicLineLod* line_lods;  // owned
    uint32_t line_lod_count;
    uint32_t mesh_index_count;
    uint32_t mesh_vertex_count;
    NimbraBuffer* decal_record_buffer;  // null without markings
    NimbraBuffer* decal_vertex_buffer;
    uint32_t decal_record_count;
    uint32_t decal_vertex_count;
    VekClassicComponentRotation* rotations;  // owned, at most 50
    uint32_t rotation_count;
    uint8_t has_rotation;
    uint8_t owns_buffers;  // 0: a copy of a slot that shares the same archive entry
    uint8_t attempted;
    uint8_t ready;
    uint8_t size_code;
    float radius;  // classic model units
};

// The vertex-stage uniform block of the classic mesh and line pipelines.
struct VekClassicMeshVs {
    float view_projection[16];
    float model[16];
    float training_gate;  // 1.0 for object type 14
    float gouraud;
    float pad0[2];
    float light_direction[3];
    float pad1;
    float normal_rows[3][4];  // model elements k, 4 + k, 8 + k over scale squared
    float camera_relative[3];
    float pad2;
    uint32_t table_index;
    uint32_t pad3[3];
};
static_assert(sizeof(VekClassicMeshVs) == VEK_CLASSIC_MESH_VS_BYTES, "classic mesh vertex block");

// The bounding radius of a converted model: per axis the bound of larger magnitude
// (the maximum on a tie), the vector's length, times 0.5, times 4 for size code 2.
float VekFlightMesh_BoundingRadius(const VekShipModelMesh* mesh);

// Makes the species' slot ready: converts the shape (a projectile's built-in shape with
// `projectile`) and uploads it on `cmd`. A ready slot returns true at once, an attempted
// one false without retrying. Conversion failures return false (the caller names the
// species); GPU failures also request the fatal renderer error of their phase.
bool VekFlightRenderer_EnsureSpeciesMesh(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, uint32_t species,
                                         const uint8_t* bytes, uint32_t length, bool projectile);
// Fills a slot from a converted model (the upload steps of the above).
bool VekFlightMesh_UploadSlot(VekClassicSpeciesMesh* slot, NimbraCommandBuffer* cmd, uint32_t species,
                              const VekShipModelMesh* mesh);
// The built-in shape of projectile species 137..154 laid out as the projectile
// converter reads it (its detail table, then each level's shape), written to `out`.
// Returns the length, 0 for a species without one or a buffer too small.
uint32_t VekFlightMesh_ProjectileShapeBytes(uint32_t species, uint8_t* out, uint32_t capacity);
// Destroys an owning slot's buffers and arrays, then zeroes it; null is accepted.
void VekFlightRenderer_ReleaseSpeciesMesh(VekClassicSpeciesMesh* slot);

// The object of draw index `index`: a flight object below the flight count; above it
// a visible static (type 8..11) as a flight record built in `scratch` (type 2); null
// otherwise.
const VekSnapshotFlight* VekFlightMesh_ClassicObject(const VekSnapshot* snapshot, uint32_t index,
                                                     VekSnapshotFlight* scratch);
// One classic mesh-table entry; mode 0 the main view, 1 the target display.
void VekFlightMesh_BuildclassicMeshTable(const VekClassicSpeciesMesh* slot, const VekSnapshotFlight* object,
                                         const VekSnapshot* snapshot, int32_t mode, NimbraSceneMeshTable* entry);
// One converted-model entry; `rotations` are the scene mesh's 50 rotation records.
void VekFlightMesh_BuildmeshTable(const VekClassicComponentRotation* rotations, const VekSnapshotFlight* object,
                                  const VekSnapshot* snapshot, NimbraSceneMeshTable* entry);
// 2.0 for object types 6 and 7, else 1.0.
float VekFlightMesh_EmissiveforMesh(uint8_t type);
// The vertex block of one draw (its table index is the caller's).
void VekFlightMesh_BuildmeshVs(VekClassicMeshVs* out, const VekClassicSpeciesMesh* slot,
                               const VekSnapshotFlight* object, const VekSnapshot* snapshot,
                               const float camera_relative[3], const float view_projection[16]);
// The first level whose maximum distance is at least `distance`, the last past all;
// null when the slot has no levels (draw every line index).
const VekClassicLineLod* VekFlightMeshCommon_PickLineLod(const VekClassicSpeciesMesh* slot, float distance);
// "VEK_LINE_FLOOR_MUL" clamped to 0..4; 0.5 when unset, empty or not a number. Read
// once, then kept for the run.
float VekFlightMesh_LineFloorMultiplier(void);

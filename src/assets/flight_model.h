// A flight model: the render mesh of a cooked flight-model document and the flight
// semantics the game reads from it (per component its mesh type, flags, target,
// bounds, rotation data, geometry, hardpoints, and the model's engine glows and
// bounds). Everything is in the model frame of gltf_mesh.h: a glTF point (X, Y, Z) is
// stored as (-X, -Z, Y).
//
// A document is accepted only whole: one model root, components below it, hardpoints
// and engine glows below the components, rigid component frames (positive uniform
// scale) and valid extension values. Any other document fails with one
// "[flight_model] '<name>' has an invalid NIMBRA_flight_model contract: <reason>" line.
#pragma once

#include "assets/gltf_mesh.h"

#include <cstddef>
#include <cstdint>

struct NimbraGltf;

struct NimbraFlightHardpoint {
    uint32_t type;  // 0..39
    float position[3];
};

struct NimbraFlightTriangle {
    uint32_t indices[3];  // into the component's vertices
    float normal[3];
};

struct NimbraFlightComponent {
    int32_t mesh_type;
    uint32_t explosion_flags;
    int32_t target_id;
    float target[3];
    uint8_t has_descriptor;
    float span[3];
    float center[3];
    float bounds_min[3];
    float bounds_max[3];
    uint8_t has_rotation;
    float pivot[3];
    float rotation_axis[3];
    float direction_axis[3];
    float up_axis[3];
    // Its primitives' positions, each POSITION accessor's once (primitives reading one
    // accessor share its vertices), in the order the primitives first name them.
    uint32_t vertex_count;
    float (*vertices)[3];
    uint32_t triangle_count;
    NimbraFlightTriangle* triangles;
    float mesh_bounds_min[3];
    float mesh_bounds_max[3];
    float mesh_size[3];
    float mesh_center[3];
    uint32_t hardpoint_count;
    NimbraFlightHardpoint* hardpoints;
    uint32_t first_engine_glow;
    uint32_t engine_glow_count;
};

struct NimbraEngineGlow {
    float position[3];
    float axis_z[3];
    float axis_y[3];
    float axis_x[3];
    float size_x;
    float size_y;
    float size_z;  // signed like the node's own Z scale
    float core_color[4];
    float outer_color[4];
    uint32_t component;
    uint8_t enabled;
};

struct NimbraFlightModel {
    NimbraGltfMesh mesh;
    uint32_t component_count;
    NimbraFlightComponent* components;
    uint32_t engine_glow_count;
    NimbraEngineGlow* engine_glows;
    float bounds_min[3];
    float bounds_max[3];
    float max_extent;
    int32_t bridge_component;  // first component of mesh type 7, -1 without
};

// Every build below fails with its reason in `error` (when given; 256 bytes hold any
// of them): the parser's ("glTF 'craft.glb': the document has 200005 nodes, at most
// 4096"), or the broken rule of the contract ("'craft.glb' has an invalid
// NIMBRA_flight_model contract: node 4 (hardpoint): \"type\" is not an integer from 0
// to 39"), which is also logged with the "[flight_model] " tag.
//
// Parses a GLB or glTF held in memory and builds the model. Every buffer must hold its
// data (a GLB's BIN chunk); nothing is read from files.
bool NimbraFlightModel_BuildMemory(const uint8_t* bytes, size_t size, const char* name, NimbraFlightModel* out,
                                   char* error, size_t error_size);
// Parses the file (buffers from its folder) and builds the model; not used by the game.
bool NimbraFlightModel_Build(const char* path, NimbraFlightModel* out, char* error, size_t error_size);
// Checks the contract and builds semantics and mesh. `out` is zeroed first and left
// zeroed on failure.
bool NimbraFlightModel_BuildData(const NimbraGltf* data, const char* name, NimbraFlightModel* out, char* error,
                                 size_t error_size);
// Finds the first placed value of the model that is not finite (an infinity, or a NaN
// made by placing a huge value): false with the component it belongs to in `component`
// and what it is ("hardpoint 2", "target", "engine glow 1", "render vertex 5 normal")
// in `what`; true when every value is finite. The semantics come first, then the
// normals of the render mesh when it is built. Both builds refuse such a model.
bool NimbraFlightModel_FindNonFinite(const NimbraFlightModel* model, int32_t* component, char* what, size_t what_size);
// Frees the render mesh alone; the semantics stay.
void NimbraFlightModel_ReleaseRenderData(NimbraFlightModel* model);
// Frees everything and zeroes the record; null is accepted.
void NimbraFlightModel_Free(NimbraFlightModel* model);

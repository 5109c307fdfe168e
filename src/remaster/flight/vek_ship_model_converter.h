// The classic ship model converter: turns one species' classic shape into the arrays
// the remastered flight uploads (a triangle mesh with per-face colours, smooth or flat
// normals and face-plane coordinates for markings; line quads for two-vertex faces; the
// markings of each face as small 2D primitives; one rotation record per component), and
// a built-in projectile shape into line quads with distance levels of detail. Species
// bytes come from outside: every read is checked against the length first, and any
// inconsistency fails the conversion with nothing left allocated. CPU only, main
// thread, no state.
#pragma once

#include <cstdint>

// Mesh vertex buffer format (stride 68).
struct VekClassicMeshVertex {
    float position[3];        // the shape's vertex values
    float face_normal[3];     // stored face normal / 32768, negated
    float shading_normal[3];
    float colour_index;       // face colour byte & 0x7F
    float colour_index_again;
    float component;
    float shading_flags;      // 1.0: smooth-shaded face
    float plane_s, plane_t;   // face-plane coordinates (0 without a plane basis)
    float decal_first;        // the face's first decal record
    float decal_count;
};
static_assert(sizeof(VekClassicMeshVertex) == 68, "mesh vertex stride");

// Line (bolt) vertex buffer format (stride 64); four corners per line.
struct VekClassicLineVertex {
    float a[3];
    float b[3];
    float normal[3];
    float along;         // 0 at A, 1 at B
    float side;          // -1 or +1
    float colour_byte;   // all 8 bits
    float colour_index;  // colour byte & 0x7F
    float word;          // the line's 16-bit word
    float component;
    float smooth;        // 1.0: smooth normals
};
static_assert(sizeof(VekClassicLineVertex) == 64, "line vertex stride");

// One marking primitive (storage-buffer record).
struct VekClassicDecalRecord {
    uint32_t first_vertex;
    uint32_t vertex_count;  // 2 segment, 3..16 polygon
    uint32_t colour;        // the primitive's colour byte
    uint32_t packed;        // bits 0-5 colour & 0x3F, bits 8-15 segment width
    float bounds[4];        // min s, min t, max s, max t
};
static_assert(sizeof(VekClassicDecalRecord) == 32, "decal record size");

struct VekClassicDecalVertex {
    float s, t;
};

struct VekClassicLineLod {
    uint32_t first_index;
    uint32_t index_count;
    float max_distance;  // +infinity for the last level
};

struct VekClassicComponentRotation {
    float axis[3];     // stored / 32768
    float pivot[3];    // model units
    uint8_t has_rotation;
    uint8_t mesh_type;  // low byte of the component's type
};

struct VekShipModelMesh {
    VekClassicMeshVertex* mesh_vertices;
    uint16_t* mesh_indices;
    uint32_t mesh_vertex_count;
    uint32_t mesh_index_count;
    VekClassicComponentRotation* components;
    uint32_t component_count;
    VekClassicLineVertex* line_vertices;
    uint16_t* line_indices;
    uint32_t line_vertex_count;
    uint32_t line_index_count;
    VekClassicLineLod* line_lods;
    uint32_t line_lod_count;
    VekClassicDecalRecord* decal_records;
    VekClassicDecalVertex* decal_vertices;
    uint32_t decal_record_count;
    uint32_t decal_vertex_count;
    float bounds_min[3];
    float bounds_max[3];
    uint8_t size_code;
};

// Growable output lists of the shape reader; each doubles when full.
template <typename T> struct VekShipModelList {
    T* items;
    uint32_t count;
    uint32_t capacity;
};

struct VekShipModelLists {
    VekShipModelList<VekClassicMeshVertex> mesh_vertices;
    VekShipModelList<uint16_t> mesh_indices;
    VekShipModelList<VekClassicLineVertex> line_vertices;
    VekShipModelList<uint16_t> line_indices;
    VekShipModelList<VekClassicDecalVertex> decal_vertices;
    VekShipModelList<VekClassicDecalRecord> decal_records;
};

// Converts a species shape (the 2-byte prefix, then the object block). The smoothing
// angle is in degrees (0..180). False on any inconsistency; `out` is then zeroed and
// nothing stays allocated.
bool VekShipModelConverter_Build(const uint8_t* bytes, uint32_t length, float smooth_angle_degrees,
                                 VekShipModelMesh* out);
// Converts a built-in projectile shape: a detail table {i32 distance, u16 offset from
// the entry}, at most 16 entries ending at distance 0x7FFFFFFF, and wire shapes.
bool VekShipModelConverter_BuildLaser(const uint8_t* bytes, uint32_t length, VekShipModelMesh* out);
// Frees every array and zeroes the record; accepts null.
void VekShipModelConverter_Free(VekShipModelMesh* mesh);

// The welding order: x, y, z (float less-than), then the index before sorting.
struct VekShipModelWeldKey {
    float x, y, z;
    uint32_t index;
};
int VekShipModelConverter_CompareCanonicalPosition(const void* a, const void* b);

// Reads one polygon shape of `remaining_bytes` bytes (the shape up to the end of the
// species data) as component `component_index`, appending to the lists. False on a
// fatal inconsistency (the caller frees the lists).
bool VekShipModelConverter_ExtractMeshPolys(const uint8_t* shape, uint32_t remaining_bytes, uint32_t component_index,
                                            VekShipModelLists* lists);
// Frees the six lists and zeroes them.
void VekShipModelConverter_FreeLists(VekShipModelLists* lists);

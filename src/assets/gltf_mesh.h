// The render mesh of a cooked flight model: every component's primitives merged into
// one vertex array in the GPU layout and one 16-bit index list partitioned into an
// opaque, a mask and a blend run (the primitives of a component that read the same
// vertex attributes share those vertices, held once), the materials with their atlas transforms, the
// per-primitive material table of the material variants, and copies of the four KTX2
// channel atlases. The record holds no reference into the document it came from.
//
// Model frame: a glTF position (X, Y, Z) is stored as (-X, -Z, Y); normals and tangents
// turn the same way, and since that change of axes is a reflection, a tangent's
// handedness w is negated.
//
// Messages are "[flight_gltf] ..." lines through the plain log call.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraGltf;

enum : uint32_t {
    NIMBRA_GLTF_MESH_MAX_VERTICES = 65535,
    NIMBRA_GLTF_MESH_MAX_MATERIALS = 128,
    NIMBRA_GLTF_MESH_MAX_COMPONENTS = 50,
    // Two triangles for each of the most vertices: what a closed surface over them
    // holds.
    NIMBRA_GLTF_MESH_MAX_INDICES = 6 * NIMBRA_GLTF_MESH_MAX_VERTICES,
    // Material variants (the converter writes at most 4); each is a column of the
    // primitive material table.
    NIMBRA_GLTF_MESH_MAX_VARIANTS = NIMBRA_GLTF_MESH_MAX_MATERIALS,
    NIMBRA_GLTF_MESH_ATLASES = 4,
    NIMBRA_GLTF_NO_MATERIAL = 0xFFFFFFFFu,
};

// One vertex as the GPU reads it (56 bytes).
struct NimbraGltfVertex {
    float position[3];  // model frame
    float normal[3];    // unit, model frame
    float tangent[4];   // xyz model frame; w negated from the document's
    float uv[2];        // TEXCOORD_0 as stored
    float component;    // the root child the vertex belongs to
    // The row of primitive_materials of the triangles that start at the vertex (the
    // renderer takes a triangle's material from its first vertex): primitives sharing
    // vertices have their triangles rotated to start at one of their own, and a copy of
    // a vertex is made for a primitive that has none in a triangle.
    uint32_t primitive;
};
static_assert(sizeof(NimbraGltfVertex) == 56);
static_assert(offsetof(NimbraGltfVertex, normal) == 12);
static_assert(offsetof(NimbraGltfVertex, tangent) == 24);
static_assert(offsetof(NimbraGltfVertex, uv) == 40);
static_assert(offsetof(NimbraGltfVertex, component) == 48);
static_assert(offsetof(NimbraGltfVertex, primitive) == 52);

enum : int32_t {
    NIMBRA_ALPHA_OPAQUE = 0,
    NIMBRA_ALPHA_MASK = 1,
    NIMBRA_ALPHA_BLEND = 2,
};

struct NimbraGltfMaterial {
    float base_color_factor[4];    // 1, 1, 1, 1
    float emissive_factor[3];      // 0, 0, 0
    float emissive_strength;       // 1
    float metallic_factor;         // 0 without pbrMetallicRoughness
    float roughness_factor;        // 1
    uint32_t double_sided;
    int32_t alpha_mode;            // NIMBRA_ALPHA_*
    float alpha_cutoff;            // 0.5; taken from the document in mask mode only
    uint32_t legacy_srgb_srcalpha; // extras "nimbraEmissiveMode": "legacy_srgb_srcalpha"
    // Per channel (base colour, normal, metallic-roughness, emissive): offset x, offset
    // y, scale x, scale y of the texture's transform; all zero without one.
    float uv_transform[NIMBRA_GLTF_MESH_ATLASES][4];
    // Bit c: the material names a texture in channel c (same order). A channel without
    // one is the factor alone (a texture value of 1; no normal perturbation), whatever
    // its atlas holds there.
    uint32_t textured;
};

struct NimbraGltfAtlas {
    uint8_t* data;  // a KTX2 file, owned
    size_t size;
};

struct NimbraGltfMesh {
    NimbraGltfVertex* vertices;
    uint32_t vertex_count;
    uint16_t* indices;
    uint32_t index_count;
    uint32_t opaque_count;  // indices 0 .. opaque_count - 1
    uint32_t mask_first;
    uint32_t mask_count;
    uint32_t blend_first;
    uint32_t blend_count;
    NimbraGltfAtlas atlases[NIMBRA_GLTF_MESH_ATLASES];  // base colour, normal, metallic-roughness, emissive
    uint32_t material_count;
    NimbraGltfMaterial* materials;
    uint32_t variant_count;
    uint32_t variant_stride;   // variant_count, or 1
    uint32_t primitive_count;
    // primitive_count rows of variant_stride material indices (NIMBRA_GLTF_NO_MATERIAL
    // for none).
    uint32_t* primitive_materials;
};

// The image names of the four atlases, in channel order.
extern const char* const kNimbraAtlasNames[NIMBRA_GLTF_MESH_ATLASES];

// Builds the render mesh of a validated flight-model document. `name` labels the log
// lines (null: "<memory glTF>"). A record that still holds a mesh is freed first. On
// failure `out` is left zeroed, the reason is in `error` (when given) and false is
// returned; a fault of the document's data also logs its line ("[flight_gltf] 'craft'
// material 1 has invalid alpha state", the reason after the name).
bool NimbraGltfMesh_BuildData(const NimbraGltf* data, const char* name, NimbraGltfMesh* out, char* error,
                              size_t error_size);
// Checks, before anything is built, the layout and the counts the build caps (the
// material variants, the distinct vertices and the indices of the components), so that
// a caller reading the components itself reads no more than the build would accept: it
// reads each POSITION accessor of a component once. False on a fault with the reason in
// `error` (when given); a count over its cap logs its line ("[flight_gltf] 'craft' index
// count 393211 over cap 393210"; "[flight_gltf] 'craft' component 0 (mesh 0) has 65536
// distinct vertices, more than the 65535 a flight model holds").
bool NimbraGltfMesh_CheckCaps(const NimbraGltf* data, const char* name, char* error, size_t error_size);
// Frees every array and atlas copy and zeroes the record; null and zeroed records are
// accepted.
void NimbraGltfMesh_Free(NimbraGltfMesh* mesh);

// A column-major glTF matrix applied to a point (w = 1) or a direction (w = 0).
void NimbraGltfMesh_Transform(const float matrix[16], const float v[3], float w, float out[3]);
// A glTF vector in the model frame: (X, Y, Z) -> (-X, -Z, Y); `out` may be `v`.
void NimbraGltfMesh_ToModelFrame(const float v[3], float out[3]);

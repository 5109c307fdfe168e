// Scene meshes and mesh overlays. A scene mesh is the GPU form of one flight model:
// its vertices and 16-bit indices uploaded verbatim with the opaque, mask and blend
// index ranges, its four texture atlases, the material records and the material
// variant table as storage buffers, and CPU copies (geometry, components, bounds,
// engine glows) for shadows and the flight renderer. Mesh overlays are per-frame
// textured triangle lists with a transform, drawn in the colour pass after the
// opaque instances. Main thread only.
//
// Material record (128 bytes, eight vec4 rows): rows 0 to 3 the texture transforms of
// the base-colour, normal, metallic-roughness and emissive channels (offset u, offset v,
// scale u, scale v; all zero: none), row 4 the base-colour factor, row 5 the emissive
// factor and strength, row 6 metallic, roughness and alpha cutoff, then the flags word
// (offset 112): bit 0 normal, bit 1 metallic-roughness, bit 2 emissive transform
// present, bit 3 blend, bit 4 legacy sRGB source-alpha emissive, bit 5 mask, bits 6 to
// 9 the base-colour, normal, metallic-roughness and emissive channels have a texture.
// The shaders sample a channel only when it has one and take the factor alone
// otherwise.
//
// Material variant table: S blocks (the variant stride) of P = ceil(n / 4) rows of
// four u32 (n the primitive count; P is 1 for none); word 4 P k + i is the material
// of primitive i under variant k, every other word 0xFFFFFFFF.
#pragma once

#include <cstdint>

#include "scene/scene3d.h"

struct NimbraBuffer;
struct NimbraTexture;
struct NimbraShader;
struct NimbraGraphicsPipeline;
struct NimbraFlightModel;
struct NimbraGltfMesh;
struct NimbraGltfMaterial;
struct NimbraEngineGlow;

enum : uint32_t {
    NIMBRA_MESH_MATERIAL_SIZE = 128,
    NIMBRA_MESH_MATERIAL_TEXTURED = 64, // flags bit of the base-colour channel; << c for channel c
    NIMBRA_MESH_MAX_MATERIALS = 128,
    NIMBRA_MESH_COMPONENTS = 50,
    NIMBRA_MESH_STATUS_OK = 0,
    NIMBRA_MESH_STATUS_INVALID = 1,
    NIMBRA_MESH_STATUS_RESOURCE = 2,
    NIMBRA_OVERLAY_MAX_VERTICES = 262144,
    NIMBRA_OVERLAY_VERTEX_SIZE = 24,
    NIMBRA_OVERLAY_FIRST_CAPACITY = 4096,
    NIMBRA_OVERLAY_BUFFER_START = 65536,
    NIMBRA_OVERLAY_VERTEX_BLOCK = 160,
    NIMBRA_OVERLAY_FRAGMENT_BLOCK = 48,
};

struct NimbraSceneMeshVertex {
    float position[3];
    float normal[3];
    float component;
};

struct NimbraSceneMeshComponent {
    float rotation_axis[3];
    float pivot[3];
    uint8_t has_rotation;
    uint8_t mesh_type;
};

struct NimbraSceneMesh {
    NimbraBuffer* vertex_buffer; // "<name>.vertices", 56 bytes per vertex
    NimbraBuffer* index_buffer;  // "<name>.indices", u16
    uint32_t vertex_count;
    uint32_t index_count;
    uint32_t opaque_count;
    uint32_t mask_first, mask_count;
    uint32_t blend_first, blend_count;
    NimbraSceneMeshVertex* retained_vertices;
    uint16_t* retained_indices;
    NimbraTexture* atlases[4]; // base colour, normal, metallic-roughness, emissive; all null or all set
    NimbraBuffer* materials;         // "<name>.materials"
    NimbraBuffer* material_variants; // "<name>.material_variants"
    uint32_t material_count;
    uint32_t primitive_count;
    uint32_t variant_stride;
    uint32_t variant_count;
    uint32_t rows_per_variant;
    uint8_t single_sided;
    NimbraSceneMeshComponent components[NIMBRA_MESH_COMPONENTS];
    uint8_t any_rotation;
    float bounds_min[3], bounds_max[3];
    float radius;
    NimbraEngineGlow* engine_glows;
    uint32_t engine_glow_count;
};

// --- Pure steps ---------------------------------------------------------------------

// Whether the opaque, mask and blend ranges tile the index list in order, with
// every start and count of the mask and blend ranges a multiple of 3.
bool NimbraSceneMesh_RangesValid(const NimbraGltfMesh* mesh);
// -1 when no atlas or all four are given, else the channel of the first missing one.
int32_t NimbraSceneMesh_MissingAtlas(const NimbraGltfMesh* mesh);
// The 128-byte GPU record of a material.
void NimbraSceneMesh_MaterialRecord(const NimbraGltfMaterial* material, uint8_t out[NIMBRA_MESH_MATERIAL_SIZE]);
// Rows per variant for a primitive count: ceil(n / 4), 1 for none.
uint32_t NimbraSceneMesh_VariantRows(uint32_t primitive_count);
// Fills the whole table (stride x rows x 4 words, stride at least 1).
void NimbraSceneMesh_VariantTable(const NimbraGltfMesh* mesh, uint32_t* words);
// sqrt(ax^2 + ay^2 + az^2) with a = the larger absolute value of min and max per axis.
float NimbraSceneMesh_Radius(const float bounds_min[3], const float bounds_max[3]);

// --- Meshes ---------------------------------------------------------------------------

// Uploads the model on `cmd` (one batch for geometry and tables, plus the atlases).
// The name (null: "<mesh>") prefixes messages and buffer names. *status (optional):
// 0 success, 1 unacceptable model data, 2 a GPU or memory failure.
NimbraSceneMesh* NimbraScene_MeshCreate(NimbraCommandBuffer* cmd, const NimbraFlightModel* model, const char* name,
                                        int32_t* status);
void NimbraScene_MeshDestroy(NimbraSceneMesh* mesh);

// --- Mesh overlays ----------------------------------------------------------------------

// What the client queues (copied at queue time).
struct NimbraSceneMeshOverlay {
    const void* vertices; // 24 bytes each: position (3 f32), uv (2 f32), one f32
    uint32_t vertex_count;
    NimbraTexture* texture;
    float model[16];
    const NimbraSceneMeshTable* mesh_table; // null: the identity table
    float fragment_params[3][4];
    float vertex_param;
    uint8_t blend_mode; // 0 alpha, 1 additive, 2 premultiplied; others 0
    uint8_t cull_mode;  // 0 none, 1 front, 2 back; others 0
};

struct NimbraOverlayRecord {
    NimbraTexture* texture;
    float model[16];
    const NimbraSceneMeshTable* mesh_table;
    float fragment_params[3][4];
    float vertex_param;
    uint8_t blend_mode;
    uint8_t cull_mode;
    uint32_t first_vertex;
    uint32_t vertex_count;
    uint32_t table_index; // filled by the storage preparation
};

struct NimbraSceneOverlayState {
    NimbraOverlayRecord records[NIMBRA_SCENE_MAX_OVERLAYS];
    uint8_t* vertices; // 24 bytes per vertex
    uint32_t capacity; // in vertices
    NimbraBuffer* buffer; // "scene.mesh_overlays.vertices"
    uint8_t attempted;
    uint8_t unavailable; // a shader failed: preparation fails every frame
    NimbraShader* vertex_shader;
    NimbraShader* fragment_shader;
    NimbraGraphicsPipeline* pipelines[9]; // blend mode * 3 + cull mode
};

// The two uniform blocks of an overlay draw.
void NimbraSceneMeshOverlay_VertexBlock(const float jittered_view_proj[16], const NimbraOverlayRecord* record,
                                        uint8_t out[NIMBRA_OVERLAY_VERTEX_BLOCK]);

void NimbraScene_AddMeshOverlay(NimbraScene* scene, const NimbraSceneMeshOverlay* overlay);
int NimbraSceneMeshOverlay_Prepare(NimbraScene* scene, NimbraCommandBuffer* cmd);
void NimbraSceneMeshOverlay_Draw(NimbraScene* scene, NimbraRenderPass* pass);
void NimbraSceneMeshOverlay_Release(NimbraScene* scene);

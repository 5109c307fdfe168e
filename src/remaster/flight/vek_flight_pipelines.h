// The flight's graphics pipelines: one compact description, its translation into the
// platform's full pipeline description, the two vertex layouts of the classic meshes
// and lines, and the mesh, line and bolt-line pipelines built from it. Creation
// returns null on failure; the caller decides. Main thread only; no state.
#pragma once

#include <cstdint>

struct NimbraShader;
struct NimbraGraphicsPipeline;
struct NimbraVertexBufferDesc;
struct NimbraVertexAttribute;

// Vertex layouts of the compact description; any other value has no vertex input.
enum : int32_t {
    VEK_FLIGHT_LAYOUT_NONE = 0,
    VEK_FLIGHT_LAYOUT_MESH = 1,  // 68 bytes: three float3, then eight floats
    VEK_FLIGHT_LAYOUT_LINE = 2,  // 64 bytes: three float3, then seven floats
};

enum : uint32_t {
    VEK_FLIGHT_MESH_STRIDE = 68,
    VEK_FLIGHT_MESH_ATTRIBUTES = 11,
    VEK_FLIGHT_LINE_STRIDE = 64,
    VEK_FLIGHT_LINE_ATTRIBUTES = 10,
};

// The platform's comparison "greater or equal" (reversed depth).
constexpr int32_t VEK_FLIGHT_COMPARE_GREATER_EQUAL = 5;

// The shader programs of the classic meshes and lines and their resources: vertex
// stage 1 storage buffer (the mesh tables) and 2 uniform blocks (the per-draw block,
// then the light or line block); fragment stage 2 samplers (material colours,
// palette), 2 storage buffers (decal records and vertices) and 1 uniform block. The
// line and bolt-line pipelines draw with the mesh fragment program.
constexpr const char* VEK_FLIGHT_SHADER_MESH_VS = "flight_mesh.vert";
constexpr const char* VEK_FLIGHT_SHADER_MESH_FS = "flight_mesh_classic_lut.frag";
constexpr const char* VEK_FLIGHT_SHADER_LINE_VS = "flight_line.vert";
enum : uint32_t {
    VEK_FLIGHT_MESH_VS_SAMPLERS = 0,
    VEK_FLIGHT_MESH_VS_STORAGE = 1,
    VEK_FLIGHT_MESH_VS_UNIFORMS = 2,
    VEK_FLIGHT_MESH_FS_SAMPLERS = 2,
    VEK_FLIGHT_MESH_FS_STORAGE = 2,
    VEK_FLIGHT_MESH_FS_UNIFORMS = 1,
};

// The compact pipeline description.
struct VekFlightPipelineDesc {
    int32_t vertex_layout;     // VEK_FLIGHT_LAYOUT_*
    int32_t primitive;         // the platform's primitive type; 0 triangle list
    uint8_t depth_attachment;  // non-zero: a D32F depth target
    uint8_t depth_test;
    uint8_t depth_write;
    int32_t compare;           // the platform's comparison; 5 greater or equal
    int32_t color_format;      // NimbraTextureFormat of colour target 0
    uint8_t write_mask;        // target 0 when it does not blend; 15 all channels
    uint8_t blend;             // non-zero: target 0 blends premultiplied alpha over
    int32_t color_format2;     // the same for colour target 1
    uint8_t write_mask2;
    uint8_t blend2;
    int32_t color_target_count;  // 0, 1 or 2
    int32_t sample_count;        // 1, 2, 4 or 8
};

// The vertex buffer and attribute table of a layout: fills *buffer and up to
// `capacity` attributes and returns the attribute count (0 for no vertex input).
uint32_t VekFlightPipelines_VertexLayout(int32_t layout, NimbraVertexBufferDesc* buffer,
                                         NimbraVertexAttribute* attributes, uint32_t capacity);
// Translates the description (no face culling) and creates the platform pipeline;
// null on failure or for a missing shader.
NimbraGraphicsPipeline* VekFlightPipelines_CreateGraphicsPipeline(const NimbraShader* vertex_shader,
                                                                  const NimbraShader* fragment_shader,
                                                                  const VekFlightPipelineDesc* desc);
// Triangle lists into one colour target (no blending, all channels) with a D32F depth
// test of greater or equal. Mesh and line write depth; the bolt-line pipeline tests
// depth without writing it.
NimbraGraphicsPipeline* VekFlightRenderer_CreateMeshPipeline(const NimbraShader* vertex_shader,
                                                             const NimbraShader* fragment_shader,
                                                             int32_t color_format, int32_t sample_count);
NimbraGraphicsPipeline* VekFlightRenderer_CreateLinePipeline(const NimbraShader* vertex_shader,
                                                             const NimbraShader* fragment_shader,
                                                             int32_t color_format, int32_t sample_count);
NimbraGraphicsPipeline* VekFlightRenderer_CreateBoltLinePipeline(const NimbraShader* vertex_shader,
                                                                 const NimbraShader* fragment_shader,
                                                                 int32_t color_format, int32_t sample_count);

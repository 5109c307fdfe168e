// Hyperspace streaks of the remastered flight: while a craft jumps into or out of
// hyperspace (hyperspace states 3 and 5) the snapshot's streak points are drawn as
// screen-facing quads between a start and an end point, coloured by the star's class,
// added onto the scene after the opaque geometry and tested against its reversed depth
// without writing it. The geometry is built on the CPU every display frame (at most
// 1024 vertices, 256 quads) and uploaded into two GPU buffers that only grow.
//
// Vertices, 48 bytes: start point (float3, the camera-relative point plus (0, start
// offset / 2, 0)), end point (float3, likewise with the end offset), along (0 start,
// 1 end), side (-1 or +1), colour (float4: the class colour, linear, alpha 1). A quad's
// vertices have (along, side) (0, -1), (1, -1), (1, 1), (0, 1) and indices base + 0, 1,
// 2, 0, 2, 3 (16-bit).
// The vertex uniform block, 80 bytes: the frame camera's view-projection (row-major),
// 2 / render width, 2 / render height, render height / 200 (2, 2 and 1 without a
// render size), 0.
// Main thread only.
#pragma once

#include <cstdint>

struct NimbraShader;
struct NimbraGraphicsPipeline;
struct NimbraBuffer;
struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraRect;
struct VekSnapshot;
struct VekSnapshotHyperstar;
struct VekFlightRenderCamera;

enum : uint32_t {
    VEK_FLIGHT_HYPERSTAR_VERTICES = 1024,
    VEK_FLIGHT_HYPERSTAR_INDICES = 1536,
    VEK_FLIGHT_HYPERSTAR_VERTEX_BYTES = 48,
    VEK_FLIGHT_HYPERSTAR_UNIFORM_BYTES = 80,
    VEK_FLIGHT_HYPERSTAR_SNAPSHOT_MAX = 64,
};

// The snapshot's hyperspace as the streaks read it: the state, the streak points
// (each star's class is its index among the captured points), the four class colours
// (palette entries 252 to 255, 0xRRGGBB), the class limit (the captured streak
// detail) and the streak's start and end offsets (the classic streak's two point
// heights).
struct VekFlightHyperspaceView {
    uint8_t state;
    uint32_t star_count;
    const VekSnapshotHyperstar* stars;
    uint32_t colours[4];
    uint16_t class_limit;
    int16_t start_offset;
    int16_t end_offset;
};

struct VekFlightHyperstarVertex {
    float start[3];
    float end[3];
    float along;
    float side;
    float colour[4];
};
static_assert(sizeof(VekFlightHyperstarVertex) == VEK_FLIGHT_HYPERSTAR_VERTEX_BYTES, "a streak vertex is 48 bytes");

struct VekFlightHyperstars {
    NimbraShader* vertex_shader;    // "flight_hyperstars.vert": 1 uniform block
    NimbraShader* fragment_shader;  // "flight_hyperstars.frag": no resources
    NimbraGraphicsPipeline* pipeline;
    int32_t color_format;
    int32_t pipeline_samples;
    NimbraBuffer* vertex_buffer;    // "flight.hyperstars.vb"
    uint32_t vertex_capacity;
    NimbraBuffer* index_buffer;     // "flight.hyperstars.ib"
    uint32_t index_capacity;
    uint32_t index_count;           // this frame's; 0 draws nothing
    uint32_t vertex_count;
    VekFlightHyperstarVertex vertices[VEK_FLIGHT_HYPERSTAR_VERTICES];
    uint16_t indices[VEK_FLIGHT_HYPERSTAR_INDICES];
};

// Loads both shaders and makes the pipeline at 1 sample; null (with "hyperstar shader
// load failed" or "hyperstar pipeline creation failed" on "vek.flight") otherwise.
VekFlightHyperstars* VekFlightHyperstars_Create(int32_t color_format);
// Destroys pipeline, shaders and both buffers; null is accepted.
void VekFlightHyperstars_Destroy(VekFlightHyperstars* hyperstars);
// The additive streak pipeline for the colour format and sample count, with a D32F
// depth test of greater or equal that writes no depth.
NimbraGraphicsPipeline* VekFlightHyperstars_CreatePipeline(const NimbraShader* vertex_shader,
                                                           const NimbraShader* fragment_shader, int32_t color_format,
                                                           int32_t sample_count);
// Fills the view from the snapshot; false for a null argument.
bool VekFlightHyperstars_View(const VekSnapshot* snapshot, VekFlightHyperspaceView* out);
// Builds this frame's streaks relative to the camera origin and uploads them. The
// index count is 0 first; nothing is built without snapshot, origin, command buffer,
// pipeline or streak points, outside hyperspace states 3 and 5, or with a class limit
// of 0. A star below the class limit gives the points (x, y, z) and (x, y, -z), one
// also below half the limit (limit >> 1) also (-x / 2, y, -z / 2) and (-x / 4, y,
// z / 4), the divisions truncating toward zero. Buffer failures request the fatal
// renderer error of their phase and give false.
bool VekFlightHyperstars_Prepare(VekFlightHyperstars* hyperstars, NimbraCommandBuffer* cmd,
                                 const VekSnapshot* snapshot, const int32_t camera_origin[3]);
// Makes the pipeline again when the one there was made for another sample count (the
// mission warm-up calls it with the scene's, so the first streaks make none); false
// when it cannot be made.
bool VekFlightHyperstars_EnsurePipeline(VekFlightHyperstars* hyperstars, int32_t sample_count);
// Draws the prepared streaks into the pass, remaking the pipeline first when the
// pass's sample count differs from the one it was made for (a failure marks the
// command buffer failed with "Hyperstar pipeline preparation failed").
void VekFlightHyperstars_DrawInPass(VekFlightHyperstars* hyperstars, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                    const NimbraRect* viewport, const VekFlightRenderCamera* camera);
// The 80-byte vertex block for a camera.
void VekFlightHyperstars_UniformBlock(const VekFlightRenderCamera* camera,
                                      uint8_t block[VEK_FLIGHT_HYPERSTAR_UNIFORM_BYTES]);

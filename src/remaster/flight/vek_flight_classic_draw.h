// Classic mesh and line drawing of the remastered flight: every visible craft, static
// object and projectile drawn from its species slot (the triangle meshes with their
// markings, then the line quads of two-vertex faces and projectiles), each craft lit
// by up to 16 nearby explosions of the snapshot. The main-view passes run inside the
// scene's before-opaque hook; the single-object variants draw the target display's
// object. Draws are sorted by species so buffers are bound once per species. Main
// thread only.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct VekSnapshot;
struct VekSnapshotFlight;
struct VekFlightRenderer;

enum : uint32_t {
    VEK_CLASSIC_LIGHT_POOL = 128,
    VEK_CLASSIC_LIGHTS_PER_CRAFT = 16,
};

struct VekClassicLight {
    float position[3];  // camera-relative
    float intensity;
    float colour[3];
    float reach;  // always 64
};

// The second vertex-stage uniform block of a mesh draw.
struct VekClassicLightBlock {
    uint32_t count;
    uint32_t pad[3];
    // position x, y, z, intensity x k, colour r, g, b, (64 x k) squared;
    // k = 1 / (2 x model scale)
    float lights[VEK_CLASSIC_LIGHTS_PER_CRAFT][8];
};
static_assert(sizeof(VekClassicLightBlock) == 528, "classic light block");

// Every explosion (type 13) of the snapshot, in order, up to `capacity`, as a light at
// its position relative to `camera_origin`. Returns the count.
uint32_t VekFlightClassicLights_BuildPool(const VekSnapshot* snapshot, const int32_t camera_origin[3],
                                          VekClassicLight* pool, uint32_t capacity);
// The first 16 lights of the pool that reach the sphere (intensity x 64 + radius),
// packed for a model of the given scale; none without a pool or a positive scale.
void VekFlightClassicLights_CullForCraft(const VekClassicLight* pool, uint32_t count, const float position[3],
                                         float radius, float model_scale, VekClassicLightBlock* block);

// Main-view meshes (the classic mesh pipeline) and lines (line and bolt-line pipelines).
void VekFlightRenderer_ClassicDrawPass(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                       const VekSnapshot* snapshot, const float view_projection[16]);
void VekFlightRenderer_LinesDrawPass(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                     const VekSnapshot* snapshot, const float view_projection[16]);
// The target display's object at the origin, with the single-sample pipelines.
void VekFlightRenderer_ClassicDrawSingle(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd,
                                         NimbraRenderPass* pass, const VekSnapshot* snapshot,
                                         const VekSnapshotFlight* object, const float view_projection[16],
                                         int32_t target_width, int32_t target_height);
void VekFlightRenderer_LinesDrawSingle(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                       const VekSnapshot* snapshot, const VekSnapshotFlight* object,
                                       const float view_projection[16], int32_t target_width, int32_t target_height);

// Clustered point lights: per frame the queued point lights are split into a short
// direct list (lights touching the near plane or covering a quarter of the screen,
// evaluated by every pixel) and the cluster list, which a compute pass assigns to a
// grid of screen tiles times logarithmic depth slices. The PBR fragment shaders read
// the 112-byte parameter block (fragment uniform 2), the cluster headers (fragment
// storage 3) and the cluster index lists (fragment storage 4). With 16 lights or
// fewer (and no cluster debug) no grid is built and the shaders loop over the plain
// light list. Main thread only.
//
// Grid layout shared with the shaders: cluster (tx, ty, slice) has the index
// (slice * tiles down + ty) * tiles across + tx. Its 8-byte header holds the number
// of lights listed (at most 32) and the first word of its list in the index buffer
// (cluster * 32); its 128 bytes of index list hold the "scene.point_lights" indices
// of the first 32 cluster-list lights (in cluster-list order) whose spheres reach
// the cluster. Slice k spans view depths near * 2^(k / scale) .. near * 2^((k + 1) /
// scale) with scale the block's slice scale; a pixel's slice is
// clamp(floor(log2(z / near) * scale), 0, slices - 1).
#pragma once

#include <cstdint>

struct NimbraScene;
struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraBuffer;
struct NimbraComputePipeline;
struct NimbraScenePointLight;

enum : uint32_t {
    NIMBRA_CLUSTER_DIRECT_MAX = 4,
    NIMBRA_CLUSTER_LIGHT_SLOTS = 32,
    NIMBRA_CLUSTER_PARAMS_SIZE = 112,
    NIMBRA_CLUSTER_HEADER_SIZE = 8,
    NIMBRA_CLUSTER_INDEX_SIZE = 128,
    NIMBRA_CLUSTER_CLUSTERED_ABOVE = 16, // more lights than this cluster
    NIMBRA_CLUSTER_SHRINK_FRAMES = 120,
    NIMBRA_CLUSTER_MAX_LIGHTS = 256,
};

// Places in the cluster parameter block that the forward draws read as well: the
// point-light count, and the flags (bit 0 clustered, bit 1 debug view, bits 8-15 the
// direct lights, bits 16-31 the classified lights).
constexpr uint32_t NIMBRA_CLUSTER_PARAM_LIGHT_COUNT = 76;
constexpr uint32_t NIMBRA_CLUSTER_PARAM_FLAGS = 92;

// One light as the grid build reads it ("scene.cluster_lights", 32 bytes).
struct NimbraClusterLight {
    float position[3]; // view space
    float radius;
    uint32_t index; // into "scene.point_lights"
    float luminance;
    uint32_t zero[2];
};
static_assert(sizeof(NimbraClusterLight) == 32);

// What classification needs of the camera.
struct NimbraClusterView {
    float near_plane; // not positive: 0.001
    float tan_x, tan_y;
    float offset_x, offset_y;
};

struct NimbraClusterGrid {
    uint32_t tile_size;
    uint32_t tiles_x, tiles_y, slices;
    uint64_t clusters;
};

// The far distance of the slices and its hysteresis; carried across frames.
struct NimbraClusterFar {
    float far_distance; // 0: none yet
    float near_plane;   // the near distance it was computed for
    uint32_t shrink;    // frames in a row in which half the far would do
};

// Per-scene state (zeroed with the scene record).
struct NimbraSceneClusterState {
    // Per frame.
    NimbraClusterLight lights[NIMBRA_CLUSTER_MAX_LIGHTS]; // the cluster list after classification
    uint32_t light_count;                                  // cluster-list count
    uint32_t direct[NIMBRA_CLUSTER_DIRECT_MAX];
    uint32_t direct_count;
    uint8_t clustered;
    uint8_t built;
    uint8_t params[NIMBRA_CLUSTER_PARAMS_SIZE];
    NimbraClusterGrid grid;
    // Across frames.
    NimbraClusterFar far;
    uint8_t pipeline_attempted;
    NimbraComputePipeline* pipeline;
    NimbraBuffer* headers; // "scene.cluster_headers"
    NimbraBuffer* indices; // "scene.cluster_indices"
    // "scene.cluster_lights": grown and uploaded by the storage preparation; the
    // ensure step makes it as one zeroed record when nothing has made it yet.
    NimbraBuffer* light_buffer;
};

// --- Pure steps (no GPU) ---------------------------------------------------------------

// The element of a point light: view position R (position - eye), radius, index,
// luminance 0.2126 r + 0.7152 g + 0.0722 b.
void NimbraClusteredLights_MakeElement(const float rotation[9], const float eye[3],
                                       const NimbraScenePointLight* light, uint32_t index, NimbraClusterLight* out);
// Classifies `count` elements in place: fills the direct list (only when clustered)
// and compacts every other light, in order, to the front of `lights`; returns the
// cluster-list count. An empty cluster list zeroes lights[0] when count > 0.
uint32_t NimbraClusteredLights_Classify(const NimbraClusterView* view, int clustered, NimbraClusterLight* lights,
                                        uint32_t count, uint32_t direct[NIMBRA_CLUSTER_DIRECT_MAX],
                                        uint32_t* direct_count);
// 8 floor((height + 135) 32 / 8640) clamped to 32..64.
uint32_t NimbraClusteredLights_TileSize(int32_t viewport_height);
// Tile size, tiles (ceilings) and cluster count of a render viewport.
NimbraClusterGrid NimbraClusteredLights_Grid(int32_t viewport_width, int32_t viewport_height, uint32_t slices);
// The far distance for this frame from the cluster list (near * a power of two up
// to 2^30, shrinking only after 120 frames in a row in which half would do).
float NimbraClusteredLights_UpdateFar(NimbraClusterFar* state, float near_plane, const NimbraClusterLight* lights,
                                      uint32_t count);
// Size a grid buffer grows to: 256 first, doubled until `needed` fits (exactly
// `needed` when doubling would overflow); `current` when it already fits.
uint32_t NimbraClusteredLights_GrowSize(uint32_t current, uint32_t needed);

// --- Per frame on the scene --------------------------------------------------------------

// Writes the cluster-light element of every queued point light (current camera).
void NimbraSceneClusteredLights_WriteElements(NimbraScene* scene);
// Computes the clustered flag, the direct list and the cluster list.
void NimbraSceneClusteredLights_Classify(NimbraScene* scene);
// 1 when the compute pipeline and both grid buffers exist (and the light buffer).
int NimbraSceneClusteredLights_Ensure(NimbraScene* scene);
// Steps of the build before any GPU work: far distance, parameter block, grid.
void NimbraSceneClusteredLights_WriteParams(NimbraScene* scene);
// Writes the parameter block and, when clustered, records the grid build. 1 or 0.
int NimbraSceneClusteredLights_Build(NimbraScene* scene, NimbraCommandBuffer* cmd);
// Binds the grid and the block for the PBR fragment shaders once built.
void NimbraSceneClusteredLights_Bind(NimbraScene* scene, NimbraRenderPass* pass);
void NimbraSceneClusteredLights_Release(NimbraScene* scene);

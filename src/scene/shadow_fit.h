// The CPU side of the sun's cascaded shadows: clamping the shadow settings, the
// light basis, the split distances, fitting each cascade's light-space square and
// depth range, choosing the casters of each cascade and of the receiver-local map,
// and filling the 640-byte shadow blocks the shaders read. A pure function over
// caller-owned records; only the per-cascade fit state is carried across frames.
//
// Light space: x along the right axis, y along the up axis, z along L (towards the
// light), all in camera-relative world units. The texel grid and the depth steps are
// snapped against the absolute origin (double precision), so they stay fixed in the
// world while the camera moves.
#pragma once

#include <cstdint>

enum : int32_t {
    NIMBRA_SHADOW_MAX_CASCADES = 4,
    NIMBRA_SHADOW_LIST_MAX = 4096,
    NIMBRA_SHADOW_CANDIDATES_MAX = 4096,
    NIMBRA_SHADOW_CASTER_ENTRY_BASE = 2048, // list entries from here are shadow-only casters
    NIMBRA_SHADOW_BLOCK_SIZE = 640,
    NIMBRA_SHADOW_LOCAL_SIZE = 1024,
    NIMBRA_SHADOW_SHRINK_FRAMES = 30,
};

// The frame's sun shadow, copied whole by NimbraScene_SetDirectionalShadow. Prepare
// writes the values it actually used back into the scene's copy.
struct NimbraSceneDirectionalShadow {
    uint32_t enabled;
    float light_direction[3]; // towards the light, camera-relative world space
    double origin[3];         // absolute position of the camera-relative origin
    int32_t atlas_size;
    int32_t cascade_count;
    int32_t fit_mode; // 0 stable, 1 frustum, 2 scene-dependent
    float max_distance;
    float split_lambda;
    uint32_t explicit_splits;
    float splits[3];
    int32_t filter_quality;
    float filter_radius;
    uint32_t contact_hardening;
    float light_angular_radius; // degrees
    float max_filter_radius;
    float min_filter_radius;
    float normal_bias;
    float depth_bias;
    float transition_fraction;
    float distance_fade_fraction;
    uint32_t debug_cascades;
    uint32_t atlas_view;
    int32_t atlas_view_cascade; // -1 all
};

// Fit state of one cascade, kept across frames.
struct NimbraShadowCascadeCache {
    uint8_t valid;
    int32_t fit_mode;
    int32_t tile_size;
    float light[3];
    float right[3];
    float radius;
    double held[2]; // half extents x and y
    uint16_t shrink[2];
};

struct NimbraSceneDirectionalShadowStats {
    uint32_t active;
    uint32_t atlas_size;
    uint32_t cascade_count;
    uint32_t fit_mode;
    float split_near[4];
    float split_far[4];
    float largest_texel[4];
    float texel_x[4];
    float texel_y[4];
    float texel_ratio[4];
    uint32_t receivers[4];
    uint32_t caster_candidates;
    uint32_t casters[4];
    uint32_t triangles[4];
    uint32_t casters_dropped;
    uint32_t local_map_active;
    uint32_t local_map_size;
    uint32_t local_casters;
};
static_assert(sizeof(NimbraSceneDirectionalShadowStats) == 180);

// What the fit needs of the camera (camera-relative world space).
struct NimbraShadowFitCamera {
    float position[3];
    float rotation[9]; // row-major, world directions into view space (rows: right, down, forward)
    float half_angle_x, half_angle_y;
    float near_plane; // not positive: 0.001
    float offset_x, offset_y;
};

// One mesh instance or shadow-only caster with its bounding sphere.
struct NimbraShadowCandidate {
    float center[3];
    float radius;
    uint16_t entry;      // list entry: instance index, or 2048 + shadow-only caster index
    uint8_t flags;       // instance flags: 0 never casts, 1 no shadow, 2 atlas only, 3 local map
    uint8_t has_indices; // the mesh has opaque or mask indices
};

struct NimbraShadowFitInput {
    const NimbraShadowFitCamera* camera;
    const NimbraShadowCandidate* candidates; // instances first, then shadow-only casters
    int32_t candidate_count;                 // at most NIMBRA_SHADOW_CANDIDATES_MAX are read
    uint32_t casters_dropped;                // shadow-only casters the scene could not queue
    int32_t reset_history;
    int32_t temporal_active;
    uint64_t temporal_frame;
};

struct NimbraShadowFitOutput {
    uint8_t active;
    uint8_t local_active; // the receiver-local map exists this frame
    int32_t cascade_count;
    int32_t tile_size, inner_size;
    uint8_t atlas_block[NIMBRA_SHADOW_BLOCK_SIZE];
    uint8_t local_block[NIMBRA_SHADOW_BLOCK_SIZE];
    float light_view_proj[NIMBRA_SHADOW_MAX_CASCADES][16];
    float local_view_proj[16];
    // Light-space square of each cascade: centre x, y and half extents x, y.
    double center[NIMBRA_SHADOW_MAX_CASCADES][2];
    double half_extent[NIMBRA_SHADOW_MAX_CASCADES][2];
    double z_min[NIMBRA_SHADOW_MAX_CASCADES], z_range[NIMBRA_SHADOW_MAX_CASCADES];
    float split[NIMBRA_SHADOW_MAX_CASCADES + 1];
    uint16_t lists[NIMBRA_SHADOW_MAX_CASCADES][NIMBRA_SHADOW_LIST_MAX];
    uint32_t list_counts[NIMBRA_SHADOW_MAX_CASCADES];
    uint16_t local_list[NIMBRA_SHADOW_LIST_MAX];
    uint32_t local_count;
    NimbraSceneDirectionalShadowStats stats;
};

// The light basis: right = normalise(a x L) with a = +Z, or +Y when |L.z| >= 0.9;
// up = L x right. False when L or the right axis degenerates.
bool NimbraShadowFit_Basis(const float light[3], float L[3], float right[3], float up[3]);

// Clamps the record in place to the values the fit uses (counts, atlas size, fit
// mode, splits, filter values, origin, atlas-view cascade); leaves the light alone.
void NimbraShadowFit_Clamp(NimbraSceneDirectionalShadow* shadow);

// Fits the frame. `shadow` is clamped in place (light direction normalised). Clears
// the caches and returns true with an inactive output when shadows are off or the
// light has no direction; false when the light basis degenerates.
bool NimbraShadowFit_Prepare(NimbraSceneDirectionalShadow* shadow, const NimbraShadowFitInput* input,
                             NimbraShadowCascadeCache caches[NIMBRA_SHADOW_MAX_CASCADES],
                             NimbraShadowFitOutput* out);

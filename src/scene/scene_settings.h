// The scene's quality settings that are not per-frame state: screen-space ambient
// occlusion, cascaded directional shadows and tonemapping, read from a YAML map with
// the three maps "ssao", "shadows" and "tonemap" into three plain records.
//
// The shipped defaults ("nimbra/scene3d_defaults.yaml" on the resources root) are
// read strictly, every key required; the user's configuration may then override any
// subset through its "render" map with the overlay. A failed read reports the first
// problem in a NimbraConfigError (code 5, the node's root, document path, line and
// column) and leaves the records as they were (overlay) or zeroed (strict). Plain
// functions over caller-owned records; any thread, no shared state.
#pragma once

#include <cstdint>

struct NimbraConfigNode;
struct NimbraConfigError;

// The SSAO record: the first ten fields of the scene's post settings, in key order.
struct NimbraSceneSsaoSettings {
    int32_t quality;  // 0 off, 1 and 2 quality levels
    float intensity;  // >= 0
    float power;      // > 0
    float radius_view;  // > 0
    float bias_view;  // >= 0
    float direct;     // 0..1
    int32_t debug_viz;  // 0 or 1
    float min_screen_frac;  // >= 0
    float max_screen_frac;  // >= 0 and >= min_screen_frac
    float sample_jitter;    // 0..1
};

enum : int32_t {
    NIMBRA_SHADOW_MODE_OFF = 0,
    NIMBRA_SHADOW_MODE_PCF = 1,
    NIMBRA_SHADOW_FIT_STABLE = 0,
    NIMBRA_SHADOW_FIT_FRUSTUM = 1,
    NIMBRA_SHADOW_FIT_SCENE_DEPENDENT = 2,
};

// The directional-shadow record (21 fields): mode, atlas size, cascade count, fit
// mode, then the other keys in table order.
struct NimbraSceneShadowSettings {
    int32_t mode;           // NIMBRA_SHADOW_MODE_*
    int32_t atlas_size;     // power of two in 1024..8192
    int32_t cascade_count;  // 1..4
    int32_t fit_mode;       // NIMBRA_SHADOW_FIT_*
    float max_distance;     // > 1
    float split_lambda;     // 0..1
    int32_t explicit_splits;  // 0 or 1
    float split_1;          // > 0
    float split_2;          // > split_1
    float split_3;          // > split_2 and < 1
    int32_t filter_quality;   // 0..3
    float filter_radius;      // 0.5..3
    int32_t contact_hardening;  // 0 or 1
    float light_angular_radius_degrees;  // 0..5
    float max_filter_radius;       // >= filter_radius and <= 16
    float pcss_min_filter_radius;  // >= 0.5 and <= filter_radius
    float normal_bias_texels;      // 0..4
    float depth_bias_texels;       // 0..4
    float transition_fraction;     // 0..0.5
    float distance_fade_fraction;  // 0..0.5
    int32_t debug_cascades;        // 0 or 1
};

enum : int32_t {
    NIMBRA_TONEMAP_ACES = 0,
    NIMBRA_TONEMAP_AGX = 1,
    NIMBRA_AGX_LOOK_BASE = 0,
    NIMBRA_AGX_LOOK_PUNCHY = 1,
};

// The tonemap record of the present chain.
struct NimbraTonemapSettings {
    int32_t tonemap_operator;  // NIMBRA_TONEMAP_*
    int32_t agx_look;          // NIMBRA_AGX_LOOK_*
    float agx_eotf_exponent;   // 1.8..2.6
    float agx_punchy_power;    // 0.5..2
    float agx_punchy_saturation;  // 0..2
    float aces_pre_exposure;   // 1..3
};

// The three records together, for owners that keep them side by side.
struct NimbraSceneSettings {
    NimbraSceneSsaoSettings ssao;
    NimbraSceneShadowSettings shadows;
    NimbraTonemapSettings tonemap;
};

// Strict read of a document root: zeroes the three records, then reads the maps
// "ssao", "shadows" and "tonemap" with every key required. Any output missing:
// "missing scene settings output". Returns false with `error` filled (when given).
bool NimbraSceneSettings_Load(const NimbraConfigNode* root, NimbraSceneSsaoSettings* ssao,
                              NimbraSceneShadowSettings* shadows, NimbraTonemapSettings* tonemap,
                              NimbraConfigError* error);
// The same reader over the records as they are, every key optional: each key present
// in the node's "ssao", "shadows" or "tonemap" map replaces that field, an absent map
// is skipped. On failure nothing is changed. Keys of `node` other than the three maps
// are not looked at.
bool NimbraSceneSettings_Overlay(const NimbraConfigNode* node, NimbraSceneSsaoSettings* ssao,
                                 NimbraSceneShadowSettings* shadows, NimbraTonemapSettings* tonemap,
                                 NimbraConfigError* error);

// The presentation's settings records: the video page's options, the scene renderer's
// settings, the PBR lighting globals and the point lights, as the configuration parses
// them (app/vek_app_config.h) and the remaster presentation takes them at start-up.
#pragma once

#include "scene/scene_settings.h"

#include <cstdint>

enum : int32_t {
    VEK_GAMMA_2_2 = 0,
    VEK_GAMMA_2_4 = 1,
    VEK_GAMMA_SRGB = 2,
};

enum : int32_t {
    VEK_TEMPORAL_OFF = 0,
    VEK_TEMPORAL_NATIVE_AA = 1,
    VEK_TEMPORAL_QUALITY = 2,
    VEK_TEMPORAL_BALANCED = 3,
    VEK_TEMPORAL_PERFORMANCE = 4,
};

enum : int32_t {
    VEK_STARFIELD_AUTO = 0,
    VEK_STARFIELD_VEK95 = 1,
    VEK_STARFIELD_VEK98 = 2,
};

// The settings of the video page, copied out of the parsed settings.
struct VekVideoOptions {
    uint8_t fullscreen;
    uint8_t hdr;
    int32_t sdr_content_gamma;  // VEK_GAMMA_*
    uint8_t paper_white_auto;
    float paper_white_nits;     // 0 when auto
    int32_t ssao_quality;
    uint8_t shadows_enabled;
    int32_t shadow_atlas_size;
    int32_t temporal_mode;      // VEK_TEMPORAL_*
    float sharpness;
    int32_t motion_blur_quality;
    float shutter;
    int32_t msaa_samples;
    int32_t starfield_style;    // VEK_STARFIELD_*
};

struct VekRenderSettings {
    float anisotropy;            // 1 plain .. 16
    NimbraSceneSsaoSettings ssao;
    NimbraTonemapSettings tonemap;
    int32_t temporal_mode;       // VEK_TEMPORAL_*
    float sharpness;
    int32_t motion_blur_quality;
    float shutter;
    int32_t msaa_samples;
    int32_t starfield_style;     // VEK_STARFIELD_*
    NimbraSceneShadowSettings shadows;
};

// Ambient colours of the PBR lighting, in this order.
enum : int32_t {
    VEK_AMBIENT_POS_X = 0,
    VEK_AMBIENT_NEG_X = 1,
    VEK_AMBIENT_POS_Y = 2,
    VEK_AMBIENT_NEG_Y = 3,
    VEK_AMBIENT_POS_Z = 4,
    VEK_AMBIENT_NEG_Z = 5,
    VEK_AMBIENT_SUN = 6,
    VEK_AMBIENT_COLOURS = 7,
};

struct VekPbrGlobals {
    float light_intensity;
    float global_specular_multiplier;
    float light_wrap;
    uint8_t geometric_specular_adaptation;
    float ambient[VEK_AMBIENT_COLOURS][4];  // r, g, b; the fourth float is padding
};

struct VekPointLightSettings {
    uint8_t enabled;
    uint8_t clustered;
    int32_t cluster_depth_slices;
    uint8_t cluster_debug;
    float scale;
    float range_scale;
    float min_distance;
    float spec_weight;
    float diffuse_wrap;
    float contrib_cap;
    uint8_t headlight_enabled;
    float headlight_color[3];
    float headlight_intensity;
    float headlight_range_m;
    float headlight_nose_offset_m;
};

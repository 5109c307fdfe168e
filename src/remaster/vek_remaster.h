// The remaster presentation: draws the game again from each tick's snapshot as a
// modern picture over (or in place of) the classic one. Main thread only.
#pragma once

#include "remaster/vek_remaster_settings.h"

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraInputSnapshot;
struct VekSnapshot;
struct VekFlightAssetSource;

// The video options after the fullscreen switch, 13 fields of 4 bytes, as the
// settings window hands them over. They are not range-checked here: the flight
// renderer clamps what it takes.
struct VekRemasterVideoOptions {
    uint32_t hdr;                   // 0 or 1
    int32_t sdr_content_gamma;      // VEK_GAMMA_*; the sRGB choice gives the platform 0.0
    uint32_t paper_white_auto;      // 0 or 1: the platform receives 0 nits
    float paper_white_nits;
    int32_t ssao_quality;
    uint32_t shadows_mode;          // 0 or 1
    int32_t shadows_atlas_size;
    int32_t temporal_upscaling_mode;  // VEK_TEMPORAL_*
    float temporal_upscaling_sharpness;
    int32_t motion_blur_quality;
    float motion_blur_shutter;
    int32_t msaa_samples;
    int32_t starfield_style;        // VEK_STARFIELD_*
};

// What the application hands the remaster at start-up.
struct VekRemasterDesc {
    const char* resource_root;           // null: no remastered resources
    const char* frontend_asset_group;    // "vek95" or "vek98"
    const VekFlightAssetSource* flight_source;
    uint8_t aspect_correct_legacy_scenes;
    VekVideoOptions video;               // every option after the fullscreen switch is used
    VekRenderSettings render;
    VekPbrGlobals pbr;
    VekPointLightSettings point_lights;
};

bool VekRemaster_Init(NimbraCommandBuffer* startup, const VekRemasterDesc* desc);
void VekRemaster_Shutdown(void);
// Applies pending video options and switches between the remastered and the classic
// picture on a bare Tab press.
void VekRemaster_BeginFrame(const NimbraInputSnapshot* input);
// Renders one presentation frame; held while the settings window is open or the game
// is paused.
void VekRemaster_Frame(const VekSnapshot* snapshot, uint64_t elapsed_us, bool held);
// The remastered flight picture fully replaces the classic one this frame.
bool VekRemaster_SuppressesClassicFlight(const VekSnapshot* snapshot);
bool VekRemaster_SetFlightSource(const VekFlightAssetSource* source);
void VekRemaster_ReleaseFlightResources(void);
// Takes new video options for the next frame, also as the starting point of a later
// flight renderer rebuild. False unless initialised and given options.
bool VekRemaster_ApplyVideoOptions(const VekRemasterVideoOptions* options);
// The aspect correction of the 320x200 frontend scenes. False unless initialised.
bool VekRemaster_SetAspectCorrectLegacyScenes(bool on);

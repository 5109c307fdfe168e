// The remaster presentation: draws the game again from each tick's snapshot as a
// modern picture over (or in place of) the classic one. Main thread only.
#pragma once

#include "remaster/vek_remaster_settings.h"

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraInputSnapshot;
struct VekSnapshot;
struct VekFlightAssetSource;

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

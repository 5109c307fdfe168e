// Dynamic point lights of the remastered flight: laser bolts, projectiles and
// explosions light the craft around them (and a headlight sits on the player's craft
// in training missions). Lights are derived from a snapshot into a list per view,
// scaled and filtered by the `point_lights` settings, submitted to a scene, and the
// scene's clustered lighting is configured from the same settings.
//
// One metre is 40.96 world units; sRGB colours become linear before they are scaled
// by the intensity. Module state: the current and default settings and the statistics
// of the last main-view submission. Main thread only.
#pragma once

#include <cstdint>

#include "scene/scene3d.h"

struct NimbraScene;
struct VekSnapshot;
struct VekPointLightSettings;
struct VekFlightRenderCamera;

enum : uint32_t {
    VEK_POINT_LIGHT_MAX = 256,
    VEK_POINT_LIGHT_FLOATS = 7,  // x, y, z, range, red, green, blue
};

// The lights of one view, filled on the caller's stack.
struct VekPointLightList {
    float lights[VEK_POINT_LIGHT_MAX][VEK_POINT_LIGHT_FLOATS];  // scene coordinates, linear colour x intensity
    uint32_t count;
    uint32_t rejected;  // at submission
    uint32_t dropped;   // the list was full
};

struct VekFlightPointLightStats {
    uint32_t candidates;  // lights in the list before submission plus dropped ones
    uint32_t passed;      // lights handed to the scene
    uint32_t rejected;
    uint32_t dropped;
    NimbraSceneClusteredLightStats scene;  // the scene's, of the last rendered frame
};

// Clears the module and stores the settings as current and default.
void VekFlightPointLights_Init(const VekPointLightSettings* settings);
void VekFlightPointLights_GetParams(VekPointLightSettings* out);
void VekFlightPointLights_SetParams(const VekPointLightSettings* settings);
void VekFlightPointLights_GetDefaultParams(VekPointLightSettings* out);

// Fills the list for the main view (origin: the camera's): the training headlight on
// the player's craft, then the dynamic sources. Empty when the lights are off.
void VekFlightPointLights_DerivePrimaryView(VekPointLightList* list, const VekSnapshot* snapshot,
                                            const VekFlightRenderCamera* camera);
// Fills the list with the dynamic sources around a world position (the target
// display). Empty when the lights are off.
void VekFlightPointLights_Derive(VekPointLightList* list, const VekSnapshot* snapshot, const int32_t origin[3]);
// Appends a light per explosion and per projectile with a light of its own; past
// 256 lights only the dropped counter grows.
void VekFlightPointLights_AppendDynamicSources(VekPointLightList* list, const VekSnapshot* snapshot,
                                               const int32_t origin[3]);
// An explosion's base intensity (before the factor 8 of its light). The stage index
// is the stage byte - 2; a negative index counts as past the table's end.
int32_t VekFlightPointLights_SourceexplosionIntensity(uint8_t species, uint8_t stage, uint8_t size);
// Scales every light by the range scale and colour scale, rejects lights whose range
// or luminance is not above 0 or that hold a non-finite value, compacts the rest in
// order and adds them to the scene. Returns how many the scene accepted. With the
// primary flag the statistics are replaced.
uint32_t VekFlightPointLights_Submit(NimbraScene* scene, VekPointLightList* list, bool primary);
// Hands the clustered-light settings to the scene; false when it refuses them.
bool VekFlightPointLights_ConfigureScene(NimbraScene* scene);
// Copies the scene's clustered-light statistics into the module statistics.
void VekFlightPointLights_CaptureSceneStats(const NimbraScene* scene);
void VekFlightPointLights_GetStats(VekFlightPointLightStats* out);

// The physically based shading values of the remastered flight: the PBR globals of
// the configuration, the world ambient library with the ambient of the current battle,
// and the 368-byte pass uniform block the flight renderer hands to the scene every
// frame (frame uniform data, slot 1).
//
// One instance for the process: initialised by the first flight renderer creation,
// kept across renderer rebuilds (a second Init while initialised does nothing) and
// cleared by the renderer's shutdown. Main thread only.
#pragma once

#include <cstdint>

#include "remaster/flight/vek_world_ambient.h"

struct NimbraSceneCamera;
struct VekPbrGlobals;
struct VekPointLightSettings;

enum : uint32_t { VEK_FLIGHT_PBR_BLOCK_SIZE = 368 };

// The globals, read and written whole.
struct VekFlightPbrUniforms {
    float light_intensity;
    float global_specular_multiplier;
    float third;                 // 0 at start
    float light_wrap;
    float unused[6];             // 0 at start; not in the block
    float geometric_specular_adaptation;  // 1.0 or 0.0
    float last;                  // 0
};

// The SSAO values of the block.
struct VekFlightPbrSsao {
    float intensity;
    float power;
    float render_width;   // pixels
    float render_height;
    float direct;
};

// Once per start (ignored while initialised or without globals): globals, default and
// active ambient from the configuration, the library filled with the default and no
// entry present, no active battle; then, when the resource root text is not empty,
// the library file "flight/world_ambient.yaml" of the global file system's resources
// root is applied ("world ambient loaded: <path>" on "vek.flight").
void VekFlightPbr_Init(const char* resource_root, const VekPbrGlobals* globals);
void VekFlightPbr_Shutdown(void);

// Fills the block (zeroed first): little-endian 32-bit floats at
//   0 light intensity, 4 global specular multiplier, 8 the third global, 12 light
//   wrap, 16 1.0 when the flag is set, 20..36 SSAO intensity, power, render width,
//   render height, direct (0, 1, 0, 0, 0 without SSAO values), 40 geometric specular
//   adaptation, 48 the camera eye (scene coordinates), 64 the light direction, 80
//   the sun colour, 96..176 the ambient from +X, -X, +Y, -Y, +Z, -Z (16 bytes apart),
//   288 point-light min_distance, 292 spec_weight, 296 diffuse_wrap, 300
//   contrib_cap.
// Nothing without block, camera, light direction or point-light settings.
void VekFlightPbr_BuildPassUniforms(uint8_t block[VEK_FLIGHT_PBR_BLOCK_SIZE], const NimbraSceneCamera* camera,
                                    const float light_direction[3], uint8_t flag, const VekFlightPbrSsao* ssao,
                                    const VekPointLightSettings* point_lights);

// Makes the battle's ambient active: entry 1 + battle for a battle below 32 whose
// entry is present, else the default entry. Nothing while not initialised or when
// the battle is already active.
void VekFlightPbr_RefreshForBattle(uint8_t battle);

void VekFlightPbr_GetUniforms(VekFlightPbrUniforms* out);
// Only while initialised.
void VekFlightPbr_SetUniforms(const VekFlightPbrUniforms* uniforms);
void VekFlightPbr_GetWorldAmbient(VekWorldAmbient* out);
// Only while initialised.
void VekFlightPbr_SetWorldAmbient(const VekWorldAmbient* ambient);
void VekFlightPbr_GetWorldAmbientDefault(VekWorldAmbient* out);
// Not initialised: 33 copies of the default and no entry present.
void VekFlightPbr_GetWorldAmbientLibrary(VekWorldAmbientLibrary* out);
// Only while initialised; clears the active battle, so the next refresh selects again.
void VekFlightPbr_SetWorldAmbientLibrary(const VekWorldAmbientLibrary* library);
// The active battle, -1 for none or when not initialised.
int32_t VekFlightPbr_GetActiveBattle(void);

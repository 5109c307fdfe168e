// The VEK98 scene renderer's frame entry points as the frontend's craft previews call
// them. Until the scene renderer is built they count the calls; no face is drawn.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

// The frame entry points' slots of the game's VEK98 calls (game/vek_game_vek98.h):
// RenderTexture_SyncFlightPalette, RenderScene_Initialize_vek98 (starts a frame; with
// occluders set, its occluder spans come from the view mask),
// RenderScene_DrawVisibleFaces and sw3d_UnlockSceneBuffers.
void VekSceneServices_FillGameCalls(VekGameVek98* calls);

// Call counts since the last reset, and what the last face draw saw.
struct VekSceneServiceCounts {
    int32_t palette_syncs, initializes, face_draws, unlocks;
    int32_t surface_locked;  // g_flightSurfaceAlreadyLocked during the last face draw
};
const VekSceneServiceCounts* VekSceneServices_Counts(void);
void VekSceneServices_Reset(void);

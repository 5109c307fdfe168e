// The VEK98 scene renderer's frame entry points as the frontend's craft previews call
// them. Until the scene renderer is built they count the calls; no face is drawn.
#pragma once

#include <cstdint>

// The preview model (an OPT model of the preview slots) drawn in place of the object's
// own for one FlightModel_Draw_Object call; null otherwise.
extern const void* g_flightPreviewModelOverride;

void RenderTexture_SyncFlightPalette(void);
// Starts a frame; with occluders set, its occluder spans come from the view mask.
void RenderScene_Initialize_vek98(int32_t occluders);
void RenderScene_DrawVisibleFaces(void);
void sw3d_UnlockSceneBuffers(void);

// Call counts since the last reset, and what the last face draw saw.
struct VekSceneServiceCounts {
    int32_t palette_syncs, initializes, face_draws, unlocks;
    int32_t surface_locked;  // g_flightSurfaceAlreadyLocked during the last face draw
};
const VekSceneServiceCounts* VekSceneServices_Counts(void);
void VekSceneServices_Reset(void);

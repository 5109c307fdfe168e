// The VEK98 scene renderer's entry points as the frontend's craft previews call them.
// Until the scene renderer is built they keep the frame state and count the calls; no
// face is drawn.
#pragma once

#include <cstdint>

extern int32_t g_flightInitialTextureCacheFlushPending;
extern int32_t g_flightSurfaceAlreadyLocked;
// The model drawn in place of the object's own for one FlightModel_Draw_Object call.
extern void* g_flightModelOverride;

void RenderTexture_SyncFlightPalette(void);
// Starts a frame; with occluders set, its occluder spans come from the view mask.
void RenderScene_Initialize_vek98(int32_t occluders);
void FlightModel_Draw_Object(int32_t object_slot);
void RenderScene_DrawVisibleFaces(void);
void sw3d_UnlockSceneBuffers(void);

// Call counts since the last reset, and what the last draw saw.
struct VekSceneServiceCounts {
    int32_t palette_syncs, initializes, object_draws, face_draws, unlocks;
    void* last_override;       // g_flightModelOverride during the last object draw
    int32_t last_object_slot;
    int32_t surface_locked;    // g_flightSurfaceAlreadyLocked during the last face draw
};
const VekSceneServiceCounts* VekSceneServices_Counts(void);
void VekSceneServices_Reset(void);

#include "vek98/vek98_scene_services.h"

#include <cstring>

int32_t g_flightInitialTextureCacheFlushPending = 0;
int32_t g_flightSurfaceAlreadyLocked = 0;
void* g_flightModelOverride = nullptr;

namespace {
VekSceneServiceCounts s_counts;
}

const VekSceneServiceCounts* VekSceneServices_Counts(void) { return &s_counts; }
void VekSceneServices_Reset(void) { memset(&s_counts, 0, sizeof s_counts); }

void RenderTexture_SyncFlightPalette(void) { s_counts.palette_syncs++; }
void RenderScene_Initialize_vek98(int32_t) { s_counts.initializes++; }

void FlightModel_Draw_Object(int32_t object_slot)
{
    s_counts.object_draws++;
    s_counts.last_override = g_flightModelOverride;
    s_counts.last_object_slot = object_slot;
}

void RenderScene_DrawVisibleFaces(void)
{
    s_counts.face_draws++;
    s_counts.surface_locked = g_flightSurfaceAlreadyLocked;
}

void sw3d_UnlockSceneBuffers(void) { s_counts.unlocks++; }

#include "vek98/vek98_scene_services.h"

#include "vek98/vek98_scene.h"

#include <cstring>

const void* g_flightPreviewModelOverride = nullptr;

namespace {
VekSceneServiceCounts s_counts;
}

const VekSceneServiceCounts* VekSceneServices_Counts(void) { return &s_counts; }
void VekSceneServices_Reset(void) { memset(&s_counts, 0, sizeof s_counts); }

void RenderTexture_SyncFlightPalette(void) { s_counts.palette_syncs++; }
void RenderScene_Initialize_vek98(int32_t) { s_counts.initializes++; }

void RenderScene_DrawVisibleFaces(void)
{
    s_counts.face_draws++;
    s_counts.surface_locked = g_flightSurfaceAlreadyLocked;
}

void sw3d_UnlockSceneBuffers(void) { s_counts.unlocks++; }

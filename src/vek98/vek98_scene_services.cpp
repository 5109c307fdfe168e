#include "vek98/vek98_scene_services.h"

#include "vek98/vek98_scene.h"

#include <cstring>

namespace {
VekSceneServiceCounts s_counts;

void sync_flight_palette(void) { s_counts.palette_syncs++; }
void scene_initialize(int32_t) { s_counts.initializes++; }

void scene_draw_visible_faces(void)
{
    s_counts.face_draws++;
    s_counts.surface_locked = g_flightSurfaceAlreadyLocked;
}

void scene_unlock_buffers(void) { s_counts.unlocks++; }
} // namespace

const VekSceneServiceCounts* VekSceneServices_Counts(void) { return &s_counts; }
void VekSceneServices_Reset(void) { memset(&s_counts, 0, sizeof s_counts); }

void VekSceneServices_FillGameCalls(VekGameVek98* calls)
{
    calls->sync_flight_palette = sync_flight_palette;
    calls->scene_initialize = scene_initialize;
    calls->scene_draw_visible_faces = scene_draw_visible_faces;
    calls->scene_unlock_buffers = scene_unlock_buffers;
}

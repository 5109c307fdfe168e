/*
 * Stores four renderer functions in the game's call table, so the game reaches the scene code
 * through pointers; other slots stay untouched.
 */
#include "vek98/vek98_scene_services.h"

#include "vek98/vek98_render_texture.h"
#include "vek98/vek98_scene_mesh.h"

void VekSceneServices_FillGameCalls(VekGameVek98* calls)
{
    calls->sync_flight_palette = Vek98RenderTexture_SyncFlightPalette;
    calls->scene_initialize = Vek98Scene_Initialize;
    calls->scene_draw_visible_faces = Vek98Scene_DrawVisibleFaces;
    calls->scene_unlock_buffers = Vek98Scene_UnlockSceneBuffers;
}

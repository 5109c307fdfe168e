// The VEK98 scene renderer's frame entry points as the game calls them: the flight
// palette for the textures, the scene start, the scene end and the buffer release
// (vek98_scene_mesh.h, vek98_render_texture.h).
#pragma once

#include "game/vek_game_vek98.h"

// The frame entry points' slots of the game's VEK98 calls (game/vek_game_vek98.h):
// VekGameVek98_SyncFlightPalette, VekGameVek98_SceneInitialize,
// VekGameVek98_SceneDrawVisibleFaces and VekGameVek98_SceneUnlockBuffers.
void VekSceneServices_FillGameCalls(VekGameVek98* calls);

// The VEK98 palette services of the flight: the RGB565-to-palette inverse table, the
// software shade-table cache and the renderer switches the species loader reads.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

// The palette services' slots of the game's VEK98 calls (game/vek_game_vek98.h):
// VekGameVek98_BuildInversePalette fills, for every RGB565 colour, the nearest
// palette index in [first, end) of the classic renderer's palette;
// Vek98RenderTexture_ResetSoftwareShadeTableCache forgets all cached software shade tables.
void Vek98Palette_FillGameCalls(VekGameVek98* calls);
// Where the render-texture cache looked last; -1 after a reset (the Direct3D bring-up
// and the mission release reset it): keys and loaded flags are cleared at the next
// lookup (vek98_render_texture.h).
extern int32_t g_renderTextureCacheCursor;

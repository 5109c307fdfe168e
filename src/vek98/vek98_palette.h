// The VEK98 palette services of the flight: the RGB565-to-palette inverse table, the
// software shade-table cache and the renderer switches the species loader reads.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

// The palette services' slots of the game's VEK98 calls (game/vek_game_vek98.h):
// Color_BuildRgb565ToPaletteIndexTable fills, for every RGB565 colour, the nearest
// palette index in [first, end) of the classic renderer's palette;
// RenderTexture_ResetSoftwareShadeTableCache forgets all cached software shade tables.
void Vek98Palette_FillGameCalls(VekGameVek98* calls);
// Where the render-texture cache looks next; -1 after a reset (the Direct3D bring-up
// resets it). Until the render textures are built nothing else reads it.
extern int32_t g_renderTextureCacheCursor;
// Times the shade-table cache was reset (for the callers' tests).
int32_t RenderTexture_SoftwareShadeTableResets(void);

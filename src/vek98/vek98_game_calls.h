// The VEK98 compatibility layer (src/vek98/): its display modes, drawing lock and
// renderer switch, palettes and presentation with the software cursor; the std3D layer
// (device choice, execute-buffer writer, textures and their cache, depth clear and the
// cockpit mask); and the OPT renderer: the node walk over the native OPT models, the
// scene stage (culling, projection, vertex lighting with optional self-occlusion,
// texture levels, clipping, batches staged into execute buffers), render textures and
// shade tables, the software span buffer and span rasteriser, rotated sprites and
// target boxes, and the flight view (render list, objects and statics, cockpit coverage
// composition). It uses the game and reaches the emulated DirectX below it.
//
// The VEK98 layer's side of the game's VEK98 calls (game/vek_game_vek98.h): one table
// filled from the display, its presentation, the flight surface, the model drawing, the palette services
// and the scene renderer, installed into the game. The application installs it at
// start-up, before the game runs; tests and tools install it through their support.
#pragma once

// Builds the table and installs it; safe to call again.
void Vek98_InstallGameCalls(void);

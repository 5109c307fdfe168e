// The VEK98 layer's side of the game's VEK98 calls (game/vek_game_vek98.h): one table
// filled from the display, its presentation, the flight surface, the model drawing, the palette services
// and the scene renderer, installed into the game. The application installs it at
// start-up, before the game runs; tests and tools install it through their support.
#pragma once

// Builds the table and installs it; safe to call again.
void Vek98_InstallGameCalls(void);

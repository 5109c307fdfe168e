// The VEK98 flight drawing surface as the flight code reaches it. Until the VEK98
// display is built, locking changes nothing and the values keep their start values.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

// The surface's slots of the game's VEK98 calls (game/vek_game_vek98.h): locking the
// flight drawing surface for direct pixel access (g_surfacePitch,
// g_flight16bppBytesPerPixel), releasing it, and the 16-bit pixel format (true for
// 5-5-5, false for 5-6-5). Until the VEK98 display is built, locking changes nothing
// and the format is `g_flightPixelFormat555`.
void Vek98FlightSurface_FillGameCalls(VekGameVek98* calls);
extern bool g_flightPixelFormat555;

// The VEK98 display: its current mode, its surface size, the flight's off-screen
// surface, and the calls the classic display and framebuffer make of it. Until the
// VEK98 display is built these hold their start values and the calls change nothing.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

struct IDirectDrawSurface;

// Current VEK98 display mode (19, 257, 273 or 511; 0 before the display starts).
extern uint16_t g_displayMode;
// Size of the off-screen and frontend surfaces.
extern int32_t g_surfaceWidth;
extern int32_t g_surfaceHeight;
// The flight's off-screen drawing surface (null before the display starts).
extern IDirectDrawSurface* g_flightOffscreenSurface;

// Fills a surface with colour 0; a null surface is ignored.
void FrontendDisplay_ClearSurface(IDirectDrawSurface* surface);
// Takes `count` 6-bit RGB triples of `palette` from entry `first` on.
void FrontendDisplay_UpdatePalette(const uint8_t* palette, int32_t first, int32_t count);
// Presents the front surface.
void FrontendDisplay_PresentFrontSurface(void);
// Switches the display mode (19, 257, 273 or 511).
void FrontendDisplay_SetDisplayMode(uint16_t mode);
// Bytes per row of the locked draw surface.
int32_t FrontendDisplay_GetDrawSurfacePitch(void);
// Keep the frontend draw surface across a loss of focus.
void FrontendDisplay_SaveBackBuffer(void);
void FrontendDisplay_RestoreBackBuffer(void);

// Starts the display in a mode; false when it cannot. Shutdown is harmless when the
// display never started.
bool Vek98Display_Startup(uint16_t mode);
void Vek98Display_Shutdown(void);
// Test seam: the next Vek98Display_Startup fails.
void Vek98Display_FailNextStartup(void);

// Set by the runtime when the player asks to quit.
extern int32_t g_quitRequested;
// Window focus: active, and reactivated once focus came back.
extern int32_t g_windowActive;
extern int32_t g_windowReactivated;
// The display's slots of the game's VEK98 calls (game/vek_game_vek98.h): presenting a
// frame, the off-screen blit, clearing the presentation surfaces (nothing is kept yet),
// the screenshot key (no screenshot is taken) and the renderer switch between flight
// frames (until the VEK98 renderers are built there is nothing to switch: true).
void Vek98Display_FillGameCalls(VekGameVek98* calls);

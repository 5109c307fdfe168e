// The classic display: who owns the classic picture, the frontend or the flight, and
// the classic library's video back end that goes with it (the software framebuffer
// for VEK95, the VEK98 DirectDraw display for VEK98). Main thread only.
#pragma once

#include "game/vek_game_shell.h"

#include <cstdint>

enum : int32_t {
    VEK_CLASSIC_OWNER_FRONTEND = 0,
    VEK_CLASSIC_OWNER_FLIGHT = 1,
};

// Owner frontend; the captured VEK98 frame is invalidated.
void VekClassicDisplay_Reset(void);
bool VekClassicDisplay_FrontendActive(void);
// The owner is the frontend: the classic cursor is drawn by the presentation, not into
// the picture.
bool VekClassicDisplay_UsesExternalCursor(void);
// Sets the library's initial video back end for the frontend edition; on success the
// frontend owns the display and the cursor is presented externally.
bool VekClassicDisplay_InitializeFrontend(void);
// The display's slots of the game's shell calls (game/vek_game_shell.h, where the game
// calls them by these names):
// - VekGameShell_ActivateFrontendDisplay selects the frontend's back end at the shell's
//   frontend mode; a VEK98 frontend also needs the VEK98 display in that mode.
// - VekGameShell_FlightDisplayMode: VEK98 flight: 511 with the Direct3D renderer, else
//   273; VEK95 flight: 257 when the frontend preferences' flight resolution flag is 1,
//   else 19.
// - VekGameShell_ActivateFlightDisplay / VekGameShell_ActivateFlightDisplayMode store the
//   mode as the flight display mode and select the flight's back end; a VEK98 flight
//   also needs the VEK98 display in that mode, and its off-screen surface is cleared
//   when the frontend owned the display. On success the flight owns it and the cursor
//   is drawn into the picture.
// - VekGameShell_DisplayUsesDx5: the output kind is 1.
// - VekGameShell_ClassicDimensions: the VEK98 display's surface size for output kind 1,
//   else the classic framebuffer's (0 when there is none).
void VekClassicDisplay_FillGameShell(VekGameShell* shell);
// Hands the display to the flight at the flight display mode, as the game's
// activate_flight_display slot does; also the VEK98 display's host call.
bool VekClassicDisplay_ActivateFlight(void);
// 1 when the owner's edition is VEK98 (the DirectDraw picture), else 0 (the classic
// framebuffer).
int32_t VekClassicDisplay_OutputKind(void);

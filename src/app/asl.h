// The frontend module set: the classic library's modules the frontend runs on,
// created and destroyed in one fixed order. The frontend's shell opens it once.
#pragma once

#include "game/vek_game_shell.h"

// The module set's slots of the game's shell calls (game/vek_game_shell.h):
// VekGameShell_OpenFrontendModules creates the modules for the frontend profile (when the display cannot
// be set up or the surface module cannot be created, library error 12 is set instead;
// the caller checks the library error); VekGameShell_CloseFrontendModules destroys them in the reverse
// order of creation.
void asl_FillGameShell(VekGameShell* shell);
// The library's bail function: destroys the modules, then closes the frontend's
// sound. Result 1.
int asl_Case_Bail(void);

// The tables through which the layers below the application call up, installed in one
// place: the game's hooks into the services and the asset pipeline
// (game/vek_game_hooks.h), the VEK98 layer's calls for the game
// (vek98/vek98_game_calls.h), the VEK98 display's call up (vek98/vek98_display.h) and
// the shell's own calls for the game
// (game/vek_game_shell.h), filled by the display, framebuffer, frontend module set,
// input bridge, runtime, in-flight options and replay timing. The application runs it
// first thing at start-up and again when the runtime starts; tests and tools run it
// through their support.
#pragma once

struct VekGameShell;

// Installs every table; safe to call again.
void VekLayers_Install(void);
// The shell's calls for the game as VekLayers_Install installs them (tests replace a
// slot and install the copy).
void VekLayers_FillGameShell(VekGameShell* shell);

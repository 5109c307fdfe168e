/*
 * Wires the application's functions into the layers below it, passing one shell table through
 * seven modules in turn so that each can add its own calls before the table is installed.
 */
#include "app/vek_layers.h"

#include "app/asl.h"
#include "app/vek_classic_display.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_inflight_options.h"
#include "app/vek_input.h"
#include "app/vek_replay_timing.h"
#include "app/vek_runtime.h"
#include "game/vek_game_hooks.h"
#include "game/vek_game_shell.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_game_calls.h"

void VekLayers_Install(void)
{
    VekGame_InstallHooks();
    Vek98_InstallGameCalls();
    const Vek98DisplayHost display_host = {VekClassicDisplay_ActivateFlight};
    Vek98Display_InstallHost(&display_host);
    // Starts value-initialised, because VekLayers_FillGameShell does not clear it and a slot that
    // no module fills must not hold garbage.
    VekGameShell shell{};
    VekLayers_FillGameShell(&shell);
    VekGameShell_Install(&shell);
}

void VekLayers_FillGameShell(VekGameShell* shell)
{
    VekClassicDisplay_FillGameShell(shell);
    VekClassicFramebuffer_FillGameShell(shell);
    asl_FillGameShell(shell);
    VekInput_FillGameShell(shell);
    VekRuntime_FillGameShell(shell);
    VekInflightOptions_FillGameShell(shell);
    VekReplayTiming_FillGameShell(shell);
}

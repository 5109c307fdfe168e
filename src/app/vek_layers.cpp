#include "app/vek_layers.h"

#include "app/asl.h"
#include "app/vek_classic_display.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_inflight_options.h"
#include "app/vek_input.h"
#include "app/vek_presentation.h"
#include "app/vek_replay_timing.h"
#include "app/vek_runtime.h"
#include "game/vek_game_hooks.h"
#include "game/vek_game_shell.h"
#include "remaster/vek_remaster_2d.h"
#include "remaster/vek_remaster_host.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_game_calls.h"

namespace {

bool remaster_layout(VekRemasterLayout* out)
{
    const VekPresentationLayout* layout = VekPresentation_Layout();
    if (!layout) return false;
    auto rect = [](const VekPresentationRect& r) { return VekRemasterRect{r.x, r.y, r.width, r.height}; };
    out->logical = rect(layout->logical);
    out->modern = rect(layout->modern);
    out->classic = rect(layout->classic);
    out->render_width = layout->render_width;
    out->render_height = layout->render_height;
    out->generation = layout->generation;
    return true;
}

bool presented_vga(void) { return VekClassicFramebuffer_PresentedVga(nullptr); }

} // namespace

void VekLayers_Install(void)
{
    VekGame_InstallHooks();
    Vek98_InstallGameCalls();
    const Vek98DisplayHost display_host = {VekClassicDisplay_ActivateFlight};
    Vek98Display_InstallHost(&display_host);
    VekGameShell shell{};
    VekLayers_FillGameShell(&shell);
    VekGameShell_Install(&shell);
    const VekRemasterHost remaster_host = {remaster_layout, VekInput_SuppressKey, VekInput_UpdateCursor};
    VekRemasterHost_Install(&remaster_host);
    const VekRemaster2dHost remaster_2d_host = {VekInput_CursorFramebufferPosition,
                                                VekClassicDisplay_UsesExternalCursor, presented_vga};
    VekRemaster2d_InstallHost(&remaster_2d_host);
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

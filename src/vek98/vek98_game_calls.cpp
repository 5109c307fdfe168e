/*
 * Fills one table with the VEK98 side of the game's calls and hands it to the game. The layer's
 * modules write their own slots in turn, and the install comes last so that the game gets the
 * finished table.
 */
#include "vek98/vek98_game_calls.h"

#include "game/vek_game_vek98.h"
#include "vek98/vek98_ddraw.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_flight_view.h"
#include "vek98/vek98_palette.h"
#include "vek98/vek98_scene.h"
#include "vek98/vek98_scene_services.h"
#include "vek98/std3d.h"

namespace {

void clear_cockpit_crt_zbuffer(void) { (void)Renderer_ClearCockpitCrtZBuffer(); }

} // namespace

void Vek98_InstallGameCalls(void)
{
    VekGameVek98 calls{};
    Vek98Display_FillGameCalls(&calls);
    Vek98Present_FillGameCalls(&calls);
    Vek98FlightSurface_FillGameCalls(&calls);
    Vek98FlightModel_FillGameCalls(&calls);
    Vek98Palette_FillGameCalls(&calls);
    Vek98Scene_FillGameCalls(&calls);
    VekSceneServices_FillGameCalls(&calls);
    Vek98FlightView_FillGameCalls(&calls);
    // Set after the fillers, so this adapter is what the slot holds; it drops the renderer's
    // result.
    calls.clear_cockpit_crt_zbuffer = clear_cockpit_crt_zbuffer;
    VekGameVek98_Install(&calls);
}

#include "vek98/vek98_flight_view.h"

#include "game/render/rtsvga2.h"
#include "game/vek_game_vek98.h"
#include "vek98/dx/ddraw_objects.h"
#include "vek98/std3d.h"
#include "vek98/vek98_display.h"

int32_t RenderScene_ClearFrameBuffers(void)
{
    if (g_lpRenderSurface) {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(DDBLTFX);
        fx.dwFillColor = g_flightTextPalette[g_flightColorKeyIndex];
        (void)g_lpRenderSurface->lpVtbl->Blt(g_lpRenderSurface, nullptr, nullptr, nullptr,
                                              DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    return std3D_ClearZBuffer();
}

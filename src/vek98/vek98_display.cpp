#include "vek98/vek98_display.h"

#include "vek98/vek98_flight_surface.h"

uint16_t g_displayMode = 0;
int32_t g_surfaceWidth = 0;
int32_t g_surfaceHeight = 0;
IDirectDrawSurface* g_flightOffscreenSurface = nullptr;

void FrontendDisplay_ClearSurface(IDirectDrawSurface* surface) { (void)surface; }

void FrontendDisplay_UpdatePalette(const uint8_t* palette, int32_t first, int32_t count)
{
    (void)palette;
    (void)first;
    (void)count;
}

void FrontendDisplay_PresentFrontSurface(void) {}

int32_t g_quitRequested = 0;
int32_t g_windowActive = 1;
int32_t g_windowReactivated = 0;

namespace {
bool s_fail_next_startup;

void present_frame(void) {}
void clear_presentation_surfaces(void) {}
void capture_screenshot(void) {}
void blit_offscreen(void) {}
bool apply_pending_renderer(void) { return true; }
} // namespace

void FrontendDisplay_SetDisplayMode(uint16_t mode) { g_displayMode = mode; }

int32_t FrontendDisplay_GetDrawSurfacePitch(void) { return g_surfacePitch; }

void FrontendDisplay_SaveBackBuffer(void) {}

void FrontendDisplay_RestoreBackBuffer(void) {}

bool Vek98Display_Startup(uint16_t mode)
{
    if (s_fail_next_startup) {
        s_fail_next_startup = false;
        return false;
    }
    g_displayMode = mode;
    return true;
}

void Vek98Display_Shutdown(void) { g_displayMode = 0; }

void Vek98Display_FailNextStartup(void) { s_fail_next_startup = true; }

void Vek98Display_FillGameCalls(VekGameVek98* calls)
{
    calls->present_frame = present_frame;
    calls->blit_offscreen = blit_offscreen;
    calls->clear_presentation_surfaces = clear_presentation_surfaces;
    calls->capture_screenshot = capture_screenshot;
    calls->apply_pending_renderer = apply_pending_renderer;
}

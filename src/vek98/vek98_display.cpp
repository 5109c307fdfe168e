#include "vek98/vek98_display.h"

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

void FrontendDisplay_PresentFrame(void) {}

void FrontendDisplay_BlitOffscreenToRenderSurface(void) {}

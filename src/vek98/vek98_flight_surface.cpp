#include "vek98/vek98_flight_surface.h"

int32_t g_surfacePitch;
int32_t g_flight16bppBytesPerPixel = 1;
int32_t g_flightDrawToOffscreenSurface;

void FlightSurface_Lock(void) {}
void FlightSurface_Unlock(void) {}
bool g_flightPixelFormat555;

bool FrontendDisplay_GetPixelFormat555(void) { return g_flightPixelFormat555; }

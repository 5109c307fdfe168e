// The VEK98 flight drawing surface as the flight code reaches it. Until the VEK98
// display is built, locking changes nothing and the values keep their start values.
#pragma once

#include <cstdint>

// Bytes per row of the locked flight surface.
extern int32_t g_surfacePitch;
// Bytes per pixel of the VEK98 flight picture (1 or 2).
extern int32_t g_flight16bppBytesPerPixel;
// Non-zero: flight frames go to the off-screen surface.
extern int32_t g_flightDrawToOffscreenSurface;

// Locks the flight drawing surface for direct pixel access, and releases it.
void FlightSurface_Lock(void);
void FlightSurface_Unlock(void);

// True when the 16-bit surface format is 5-5-5, false for 5-6-5. Until the VEK98
// display is built it reports `g_flightPixelFormat555`.
bool FrontendDisplay_GetPixelFormat555(void);
extern bool g_flightPixelFormat555;

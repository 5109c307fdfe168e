// The VEK98 drawing surface: the one linear pixel buffer the classic library, the
// flight raster layer, the cockpit and the in-flight rooms draw into, a DirectDraw
// surface that must be locked while drawn into. The lock nests; the outermost level
// chooses the surface (in flight the software flight picture or the render surface,
// else the frontend picture), locks it and publishes its pixels and pitch to the
// classic video buffer and the raster layer. Also the switch of the VEK98 flight
// between the software and the Direct3D renderer, and two grow-only work buffers of
// the flight renderer. Main thread only.
#pragma once

#include <cstdint>

struct IDirectDrawSurface;

// Bytes per row of the locked drawing surface.
extern int32_t g_surfacePitch;
// Bytes per pixel of the VEK98 pictures (1 or 2).
extern int32_t g_flight16bppBytesPerPixel;
// While set, flight drawing goes to the offscreen surface, else to the render surface.
extern int32_t g_flightDrawToOffscreenSurface;
// Nesting depth of the drawing lock; 0 when unlocked.
extern int32_t g_surfaceLockCount;

// Takes the drawing lock (nested). The outermost lock publishes the surface's first
// pixel to the classic video buffer, `vgapointer` and `xtrans2_videobaseptr`, the
// linear size (pitch x the surface's height) and, when the pitch changed, the raster
// layer's row pointers. A missing surface or a failed lock leaves the count at 0,
// publishes null and logs a game diagnostic.
void FlightSurface_Lock(void);
// Releases one level; the last one unlocks the surface the lock took.
void FlightSurface_Unlock(void);
int32_t FlightSurface_GetLockCount(void);
// The surface the outermost lock holds (null while unlocked).
IDirectDrawSurface* FlightSurface_LockedSurface(void);
// The surface the next lock takes.
IDirectDrawSurface* FlightSurface_DrawSurface(void);
// Drops every level of the lock (returning how many there were) and takes them again:
// palettes and blits never run under a locked surface.
int32_t FlightSurface_DropLocks(void);
void FlightSurface_RetakeLocks(int32_t levels);
// Bytes per row published by the last lock.
int32_t FrontendDisplay_GetDrawSurfacePitch(void);

// True when 16-bit colours are 5-5-5 (else 5-6-5): the std3D texture format with the
// Direct3D renderer once the species are loaded, else the display's format.
bool FrontendDisplay_GetPixelFormat555(void);

// Applies a pending renderer change between flight frames: true when nothing failed
// (also when there was nothing to do or the switch waits for a lock to go), false
// after a failure, which requests the fatal error "VEK98 original renderer switch".
bool Vek98Renderer_ApplyPending(void);

// Grow-only work buffers of the flight renderer (never shrunk; null when they cannot
// grow, the old buffer then stays).
uint8_t* Vek98Display_ReserveCockpitCoverage(uint32_t bytes);
uint32_t* Vek98Display_ReserveEmittedVertexMap(uint32_t count);

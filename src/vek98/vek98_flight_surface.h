// The VEK98 drawing surface: the one linear pixel buffer the classic library, the
// flight raster layer, the cockpit and the in-flight rooms draw into, a DirectDraw
// surface that must be locked while drawn into. The lock nests; the outermost level
// chooses the surface (in flight the software flight picture or the render surface,
// else the frontend picture), locks it and publishes its pixels and pitch to the
// classic video buffer and the raster layer. Also the switch of the VEK98 flight
// between the software and the Direct3D renderer, and two grow-only work buffers of
// the flight renderer. Main thread only.
//
// The VEK98 drawing takes the lock here directly. The game reaches the lock, the pixel
// format and the renderer switch through its VEK98 calls (game/vek_game_vek98.h, which
// also holds the pitch, pixel size and offscreen flag the two share: g_surfacePitch,
// g_flight16bppBytesPerPixel, g_flightDrawToOffscreenSurface); this module fills those
// slots.
#pragma once

#include <cstdint>

#include "game/vek_game_vek98.h"

struct IDirectDrawSurface;

// Nesting depth of the drawing lock; 0 when unlocked.
extern int32_t g_surfaceLockCount;

// The slots VekGameVek98_LockFlightSurface, VekGameVek98_UnlockFlightSurface,
// VekGameVek98_PixelFormat555 and VekGameVek98_ApplyPendingRenderer of the game's
// VEK98 calls.
void Vek98FlightSurface_FillGameCalls(VekGameVek98* calls);

// Exists for tests: stands in for the drawing lock, so a test without a display keeps
// its own memory surface published. Each set slot replaces the lock or the unlock below
// for every taker, the VEK98 drawing and the game's slot alike; a null slot is the real
// one. Neither slot may take or drop the real lock.
struct Vek98FlightSurfaceSeam {
    // Called instead of Vek98FlightSurface_Lock: receives nothing, returns nothing.
    void (*lock)(void);
    // Called instead of Vek98FlightSurface_Unlock: receives nothing, returns nothing.
    void (*unlock)(void);
};
// Installs a copy of the seam; null gives the real lock back.
void Vek98FlightSurface_SetSeam(const Vek98FlightSurfaceSeam* seam);

// Takes the drawing lock (nested). The outermost lock publishes the surface's first
// pixel to the classic video buffer, `vgapointer` and `xtrans2_videobaseptr`, the
// linear size (pitch x the surface's height) and, when the pitch changed, the raster
// layer's row pointers. A missing surface or a failed lock leaves the count at 0,
// publishes null and logs a game diagnostic.
void Vek98FlightSurface_Lock(void);
// Releases one level; the last one unlocks the surface the lock took.
void Vek98FlightSurface_Unlock(void);
int32_t Vek98FlightSurface_GetLockCount(void);
// The surface the outermost lock holds (null while unlocked).
IDirectDrawSurface* Vek98FlightSurface_LockedSurface(void);
// The surface the next lock takes.
IDirectDrawSurface* Vek98FlightSurface_DrawSurface(void);
// Drops every level of the lock (returning how many there were) and takes them again:
// palettes and blits never run under a locked surface.
int32_t Vek98FlightSurface_DropLocks(void);
void Vek98FlightSurface_RetakeLocks(int32_t levels);

// True when 16-bit colours are 5-5-5 (else 5-6-5): the std3D texture format with the
// Direct3D renderer once the species are loaded, else the display's format.
bool Vek98FlightSurface_PixelFormat555(void);

// Applies a pending renderer change between flight frames: true when nothing failed
// (also when there was nothing to do or the switch waits for a lock to go), false
// after a failure, which requests the fatal error "VEK98 original renderer switch".
bool Vek98FlightSurface_ApplyPendingRenderer(void);

// Grow-only work buffers of the flight renderer (never shrunk; null when they cannot
// grow, the old buffer then stays).
uint8_t* Vek98Display_ReserveCockpitCoverage(uint32_t bytes);
uint32_t* Vek98Display_ReserveEmittedVertexMap(uint32_t count);

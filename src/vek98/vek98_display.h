// The VEK98 display: the DirectDraw object with its four surfaces, created for one of
// four display modes and switched between them.
//
//   mode  size     bytes/pixel  Direct3D
//   19    320x200  1            no
//   257   640x480  1            no
//   273   640x480  2            no (software 3D)
//   511   640x480  2            yes
//
// The primary surface has one back buffer, the render surface every frame is composed
// in and flipped from (with Direct3D also the Direct3D render target, with a Z-buffer
// attached); two offscreen surfaces of the surface size hold the software-drawn
// flight picture and the classic library's frontend picture. The 8-bit modes have a
// palette attached to the primary. Entering or leaving mode 511 recreates the
// DirectDraw object with the driver named in "video.cfg" (first 16 bytes) of the
// VEK98 installation, when that file exists.
//
// The runtime starts and stops the display; the classic library's mode requests
// switch it (through the host adapter). Drawing locks are vek98_flight_surface.h,
// palettes and presentation vek98_ddraw.h. Main thread only.
#pragma once

#include <cstdint>

#include "game/vek_game_vek98.h"
#include "dx/dx5_types.h"
#include "vek98/vek98_ddraw.h"
#include "vek98/vek98_flight_surface.h"

// --- Display state --------------------------------------------------------------------

extern IDirectDraw* g_flightDirectDraw;
extern IDirectDrawSurface* g_primarySurface;
// The back buffer: every frame is composed in it and flipped from it.
extern IDirectDrawSurface* g_lpRenderSurface;
// The software-drawn flight picture.
extern IDirectDrawSurface* g_flightOffscreenSurface;
// The classic library's frontend picture.
extern IDirectDrawSurface* g_ravikSurface;
// The 8-bit modes' palette (null in 16-bit modes) and the entries it is set from.
extern IDirectDrawPalette* g_ddPalette;
extern PALETTEENTRY g_directDrawPaletteEntries[256];
extern IDirectDrawSurface* g_rendererAttachedZBufferSurface;
// Current mode (19, 257, 273 or 511; 0 before the display starts).
extern uint16_t g_displayMode;
extern int32_t g_displayWidth, g_displayHeight;
// Size of the offscreen and frontend surfaces.
extern int32_t g_surfaceWidth, g_surfaceHeight;
// Pitch of the primary as last described (the drawing lock keeps it current).
extern int32_t g_flightPrimaryPitch;
// 8, 555 or 565, from the primary's pixel format.
extern int32_t g_displayPixelFormat;
extern uint8_t g_configuredDirectDrawDriverGuid[16];
extern int32_t g_configuredDirectDrawDriverGuidValid;
// (The window handle g_flightWindowHandle is the game's, game/vek_game_vek98.h.)

// Set by the runtime when the player asks to quit.
extern int32_t g_quitRequested;
// Window focus: active, and reactivated once focus came back.
extern int32_t g_windowActive;
extern int32_t g_windowReactivated;

// The slot VekGameVek98_ClearPresentationSurfaces of the game's VEK98 calls.
void Vek98Display_FillGameCalls(VekGameVek98* calls);

// --- What the display asks of the application --------------------------------------------

// Installed by the application before the display starts; one contract per slot.
struct Vek98DisplayHost {
    // Switches the classic display to the current flight profile's video mode (which
    // sets this display's mode through FrontendDisplay_SetDisplayMode); false when the
    // display is not in that mode afterwards. Called by the renderer switch between
    // flight frames, never while a drawing lock is held.
    bool (*activate_flight)(void);
};
// Copies the table; null removes it.
void Vek98Display_InstallHost(const Vek98DisplayHost* host);
const Vek98DisplayHost* Vek98Display_Host(void);

// --- Start-up, modes and shut-down -----------------------------------------------------------

// Sets the mode's numbers and creates the surfaces; false after a reported failure.
// Ends the headless state.
bool Vek98Display_Startup(uint16_t mode);
// Releases everything; harmless when the display never started. Ends the headless
// state.
void Vek98Display_Shutdown(void);
// A run without presentation (a headless harness flying or walking the VEK98 code with
// no window): the display is not started, so there are no surfaces, by design. While
// headless, a drawing lock publishes no picture and a presentation or picture copy does
// nothing and succeeds, without the error a display missing its surfaces reports
// otherwise. Off until set; starting or shutting the display down turns it off.
void Vek98Display_SetHeadless(bool headless);
// Headless at a display mode: the mode's numbers (surface and display size, bytes per
// pixel, the Direct3D flag) as a started display has them, so that what the flight
// reads of the display is the same whether or not its pictures are made; no surfaces.
void Vek98Display_StartHeadless(uint16_t mode);
bool Vek98Display_Headless(void);
// Test seam: the next Vek98Display_Startup fails.
void Vek98Display_FailNextStartup(void);
// Test seam: the next step of a set-up or switch that reports `code` fails: 1 the
// DirectDraw object, 2 its cooperative level, 4 the primary, 5 the back buffer, 6 the
// offscreen surfaces, 102/103 the DirectDraw object made again on leaving/entering
// mode 511, 104/105 its cooperative level, 7 the Direct3D bring-up's Z-buffer fetch.
void Vek98Display_FailNextStep(int32_t code);

// Clears the primary, the render surface and the frontend surface.
void Vek98Display_ClearPresentationSurfaces(void);
// Brings Direct3D up on the render surface through the std3D layer; without a fitting
// device or Z-buffer the display falls back to software 3D.
void Renderer_InitD3DDevice(void);
// Detaches and releases the Z-buffer of the render surface.
void Renderer_ReleaseHardwareZBuffer(void);

// Stamps the cockpit's view mask into the Z-buffer (blocked where the cockpit covers
// the view: nearest, else farthest by the compare function) and commits the
// rectangle for the next scene segment. Runs are cut at the row, the rectangle at the
// surface, and reading stops at the end of the flight data block. The lock's or the
// commit's result.
HRESULT Renderer_ClearCockpitCrtZBuffer(void);

// Builds the coverage mask of the flight surface and composes the offscreen surface
// over the render surface's draw target through it.
void Renderer_CopyDirtyRectsToHardwareSurface(void);

/*
 * Hands out the memory of one DirectDraw surface at a time and drives the change between the two
 * renderers. An outermost lock picks a surface, records it, and writes its address and pitch into
 * globals the drawing code reads; nested locks just raise a depth count. That count is the state
 * the rest depends on: dropping and retaking locks works through it, and a renderer change waits
 * until it is zero. The two work buffers at the end are independent of the lock.
 */
#include "vek98/vek98_flight_surface.h"

#include <cstdlib>

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/vek_flight_switches.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/vek_camera.h"
#include "ravik/xvesa.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "dx/ddraw_objects.h"
#include "vek98/std3d.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_palette.h"

int32_t g_surfaceLockCount;

namespace {

// DDLOCK_WAIT retries while the surface is busy instead of returning an error at once;
// DDLOCK_NOSYSLOCK avoids holding the system-wide lock while drawing goes on.
constexpr uint32_t kLockFlags = DDLOCK_WAIT | DDLOCK_NOSYSLOCK; // 0x801

// The surface the outermost lock took: the unlock gives back that one, whatever the
// flags say by then.
IDirectDrawSurface* s_locked;

Vek98FlightSurfaceSeam s_seam;

uint8_t* s_coverage;
uint32_t s_coverage_capacity;
uint32_t* s_vertex_map;
uint32_t s_vertex_map_capacity;

// The three pointers start out equal. A null here, after a failed lock, replaces the address of
// the previous surface so that it does not linger.
void publish(uint8_t* pixels)
{
    xvesa_Set_Video_Buffer(pixels);
    vgapointer = pixels;
    xtrans2_videobaseptr = pixels;
}

bool flight_running(void) { return replayviewmode != 0 || maingameflag != 0 || reentersimflag != 0; }

} // namespace

IDirectDrawSurface* Vek98FlightSurface_DrawSurface(void)
{
    // The flags are read at each call, so the answer can change while a lock is held. Use
    // Vek98FlightSurface_LockedSurface for the surface that is actually held.
    if (flight_running()) return g_flightDrawToOffscreenSurface ? g_flightOffscreenSurface : g_lpRenderSurface;
    return g_ravikSurface;
}

IDirectDrawSurface* Vek98FlightSurface_LockedSurface(void) { return g_surfaceLockCount > 0 ? s_locked : nullptr; }

void Vek98FlightSurface_SetSeam(const Vek98FlightSurfaceSeam* seam) { s_seam = seam ? *seam : Vek98FlightSurfaceSeam{}; }

void Vek98FlightSurface_Lock(void)
{
    // A replaced lock returns before the depth count, so the count stays as it was.
    if (s_seam.lock) {
        s_seam.lock();
        return;
    }
    // A nested lock neither chooses a surface again nor republishes pointers, so a flag changed in
    // between takes effect at the next outermost lock.
    if (g_surfaceLockCount > 0) {
        ++g_surfaceLockCount;
        return;
    }
    IDirectDrawSurface* surface = Vek98FlightSurface_DrawSurface();
    // The count stays 0, so the caller's matching unlock finds nothing to release. The log line is
    // skipped when running headless.
    if (!surface) {
        publish(nullptr);
        if (!Vek98Display_Headless())
            VekDiagnostics_Log(0, "VEK98 drawing surface lock: there is no surface to draw into\n");
        return;
    }
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(DDSURFACEDESC);
    const HRESULT result = surface->lpVtbl->Lock(surface, nullptr, &desc, kLockFlags, nullptr);
    if (result != DD_OK || !desc.lpSurface) {
        publish(nullptr);
        VekDiagnostics_Log(0, "VEK98 drawing surface lock failed (%x)\n", (unsigned)result);
        return;
    }
    g_surfaceLockCount = 1;
    s_locked = surface;
    auto* pixels = (uint8_t*)desc.lpSurface;
    g_flightPrimaryPitch = desc.lPitch;
    publish(pixels);
    DDSURFACEDESC current = {};
    current.dwSize = sizeof(DDSURFACEDESC);
    int32_t height = (int32_t)desc.dwHeight;
    // The surface's own description overrides the pitch and height from the lock; if the query
    // fails, the lock's values stay.
    if (surface->lpVtbl->GetSurfaceDesc(surface, &current) == DD_OK) {
        g_flightPrimaryPitch = current.lPitch;
        height = (int32_t)current.dwHeight;
    }
    const int32_t pitch = g_flightPrimaryPitch;
    // The render and frontend surfaces are centred in the display.
    if (surface == g_lpRenderSurface || surface == g_ravikSurface) {
        // Byte offset of the centred picture. For a 640 x 480 picture in an 800 x 600 display with
        // 2 bytes per pixel and pitch 1600, it is 80 * 2 + 1600 * 60 = 96160. Equal sizes give 0.
        // The classic video buffer keeps the unshifted address.
        const int32_t offset = (g_displayWidth - g_surfaceWidth) / 2 * g_flight16bppBytesPerPixel +
                               pitch * ((g_displayHeight - g_surfaceHeight) / 2);
        vgapointer += offset;
        xtrans2_videobaseptr += offset;
    }
    xvesa_Set_Linear_Buffer_Size(pitch * height);
    // g_surfacePitch remembers the pitch last handed to the raster layer. The base passed here
    // already includes the centring offset.
    if (pitch != g_surfacePitch) {
        g_surfacePitch = pitch;
        rtsvga2_setvgapointers(xtrans2_videobaseptr, (uint16_t)pitch, (uint16_t)height);
    }
}

void Vek98FlightSurface_Unlock(void)
{
    if (s_seam.unlock) {
        s_seam.unlock();
        return;
    }
    if (g_surfaceLockCount > 1) {
        --g_surfaceLockCount;
        return;
    }
    // An unmatched unlock leaves the depth at 0 instead of driving it negative, which would upset
    // the next lock's count.
    if (g_surfaceLockCount <= 0) {
        g_surfaceLockCount = 0;
        return;
    }
    g_surfaceLockCount = 0;
    IDirectDrawSurface* surface = s_locked;
    s_locked = nullptr;
    if (surface) surface->lpVtbl->Unlock(surface, vgapointer);
}

int32_t Vek98FlightSurface_GetLockCount(void) { return g_surfaceLockCount; }

int32_t Vek98FlightSurface_DropLocks(void)
{
    const int32_t levels = g_surfaceLockCount > 0 ? g_surfaceLockCount : 0;
    if (levels > 0) {
        // Forcing the depth to 1 makes a single unlock release the surface. From depth 3 this
        // returns 3, and Vek98FlightSurface_RetakeLocks(3) then takes one outermost and two nested
        // locks.
        g_surfaceLockCount = 1;
        Vek98FlightSurface_Unlock();
    }
    return levels;
}

void Vek98FlightSurface_RetakeLocks(int32_t levels)
{
    for (int32_t i = 0; i < levels; ++i) Vek98FlightSurface_Lock();
}

int32_t FrontendDisplay_GetDrawSurfacePitch(void) { return g_flightPrimaryPitch; }

bool Vek98FlightSurface_PixelFormat555(void)
{
    if (g_hardwarePixelFormatAvailable && g_useHardware3D)
        return g_pFmtRGB565 != nullptr && g_pFmtRGB565->format.green_bits == 5;
    return g_displayPixelFormat == 555;
}

bool Vek98FlightSurface_ApplyPendingRenderer(void)
{
    if (!VekProfile_RendererChangePending()) return true;
    const VekFlightProfile* profile = VekProfile_Flight();
    const bool direct3d = profile && profile->vek98_renderer == 1;
    // Names the step in progress for the failure log. Each later step runs only while ok holds, so
    // the name stays at the step that failed.
    const char* stage = "runtime-profile reconciliation";
    bool ok = profile && profile->flight_edition == 1;
    // The wanted renderer is already active, so the request is closed without touching the
    // display.
    if (ok && (g_useHardware3D != 0) == direct3d) {
        VekProfile_CompleteRendererChange();
        return true;
    }
    // The surfaces go away in the switch: it waits for every drawing lock to go.
    if (ok && g_surfaceLockCount > 0) return true;

    if (ok) {
        stage = "display-mode activation";
        const Vek98DisplayHost* host = Vek98Display_Host();
        ok = host->activate_flight && host->activate_flight();
    }
    if (ok) {
        stage = "display readiness";
        ok = g_displayMode == (direct3d ? 511 : 273) && g_flight16bppBytesPerPixel == 2 && g_primarySurface &&
             g_lpRenderSurface && g_flightOffscreenSurface && g_ravikSurface && g_surfaceWidth == 640 &&
             g_surfaceHeight == 480 && g_displayWidth == 640 && g_displayHeight == 480;
        if (ok && direct3d) ok = g_useHardware3D && g_d3dDevice && g_rendererAttachedZBufferSurface;
        if (ok && !direct3d) ok = !g_useHardware3D;
    }
    if (ok) {
        stage = "cockpit and HUD reconstruction";
        lastpilotpaneldraw = -1;
        // Set before the lock, because in flight this flag makes the lock choose the offscreen
        // surface for the cockpit.
        g_flightDrawToOffscreenSurface = 1;
        g_flightSurfaceAlreadyLocked = 0;
        Vek98FlightSurface_Lock();
        // The count was 0 before this lock, so anything but 1 means it was not taken.
        if (g_surfaceLockCount != 1) {
            if (g_surfaceLockCount > 0) Vek98FlightSurface_Unlock();
            ok = false;
        } else {
            panel_dosetnewpilotview(camera.view);
            msg_messageinit();
            msg_messagerestore();
            Vek98FlightSurface_Unlock();
            ok = g_surfaceLockCount == 0;
        }
    }
    if (!ok) {
        VekDiagnostics_Log(0, "VEK98 original renderer switch to %s failed during %s\n",
                           direct3d ? "Direct3D" : "software", stage);
        VekDiagnostics_RendererFailure("VEK98 original renderer switch");
        return false;
    }
    Vek98StarColors_Invalidate();
    VekProfile_CompleteRendererChange();
    return true;
}

uint8_t* Vek98Display_ReserveCockpitCoverage(uint32_t bytes)
{
    if (bytes <= s_coverage_capacity && s_coverage) return s_coverage;
    // Growing may move the block, so pointers from earlier calls must not be kept. Asking for at
    // least one byte keeps a null result meaning failure.
    auto* grown = (uint8_t*)realloc(s_coverage, bytes ? bytes : 1);
    if (!grown) return nullptr;
    s_coverage = grown;
    s_coverage_capacity = bytes;
    return s_coverage;
}

uint32_t* Vek98Display_ReserveEmittedVertexMap(uint32_t count)
{
    if (count <= s_vertex_map_capacity && s_vertex_map) return s_vertex_map;
    // Keeps the byte count from wrapping where size_t is 32 bits: 0x40000000 entries of 4 bytes
    // would come out as 0.
    if ((size_t)count > SIZE_MAX / sizeof(uint32_t)) return nullptr;
    auto* grown = (uint32_t*)realloc(s_vertex_map, (size_t)(count ? count : 1) * sizeof(uint32_t));
    if (!grown) return nullptr;
    s_vertex_map = grown;
    s_vertex_map_capacity = count;
    return s_vertex_map;
}

void Vek98FlightSurface_FillGameCalls(VekGameVek98* calls)
{
    calls->flight_surface_lock = Vek98FlightSurface_Lock;
    calls->flight_surface_unlock = Vek98FlightSurface_Unlock;
    calls->pixel_format_555 = Vek98FlightSurface_PixelFormat555;
    calls->apply_pending_renderer = Vek98FlightSurface_ApplyPendingRenderer;
}

/*
 * Builds, switches and tears down the DirectDraw display, publishing its surfaces, sizes and pixel
 * format as globals. Start-up applies the mode's numbers first, then creates the DirectDraw
 * object, the primary with its back buffer, two offscreen surfaces, the palette and last the
 * Direct3D device. A mode switch releases the surfaces and repeats most of that order; a failed
 * start returns false, while a switch that loses an object requests the fatal error. Without a
 * usable Direct3D device the display carries on with g_useHardware3D at 0. A headless start sets
 * the mode's numbers and creates nothing.
 */
#include "vek98/vek98_display.h"

#include <cstdio>
#include <cstring>

#include "platform/nimbra_log.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"
#include "dx/ddraw_objects.h"
#include "vek98/std3d.h"
#include "vek98/vek98_palette.h"

IDirectDraw* g_flightDirectDraw;
IDirectDrawSurface* g_primarySurface;
IDirectDrawSurface* g_lpRenderSurface;
IDirectDrawSurface* g_flightOffscreenSurface;
IDirectDrawSurface* g_ravikSurface;
IDirectDrawPalette* g_ddPalette;
PALETTEENTRY g_directDrawPaletteEntries[256];
IDirectDrawSurface* g_rendererAttachedZBufferSurface;
uint16_t g_displayMode;
int32_t g_displayWidth, g_displayHeight;
int32_t g_surfaceWidth, g_surfaceHeight;
int32_t g_flightPrimaryPitch;
int32_t g_displayPixelFormat;
// Keeps the last identifier read in full, so it counts only while the flag after it is 1.
uint8_t g_configuredDirectDrawDriverGuid[16];
int32_t g_configuredDirectDrawDriverGuidValid;

int32_t g_quitRequested;
int32_t g_windowActive = 1;
int32_t g_windowReactivated;

namespace {

enum : uint32_t {
    kCooperation = 0x51, // fullscreen, exclusive, allow reboot
    kPrimaryCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, // 0x218
    kOffscreenFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH,
    kPaletteCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256, // 0x44
};

// The driver value that asks for emulation only; the emulation reads no driver.
const GUID* const kEmulationOnly = reinterpret_cast<const GUID*>((uintptr_t)2);

bool s_fail_next_startup;
bool s_headless;
int32_t s_fail_step;
Vek98DisplayHost s_host;

// The test seam: true once for the step that reports `code`.
bool seam_fails(int32_t code)
{
    // Code 0 stands for no armed step. Clearing on a match makes the failure happen once, so a
    // repeated attempt goes through.
    if (s_fail_step != code) return false;
    s_fail_step = 0;
    return true;
}

void* window(void) { return reinterpret_cast<void*>(g_flightWindowHandle); }

// The pointer ends up null in either case, so a second release does nothing and later null tests
// hold.
template <typename Object> void release(Object** object)
{
    if (*object) (*object)->lpVtbl->Release(*object);
    *object = nullptr;
}

// The numbers of a display mode; false for a mode outside the table.
bool mode_numbers(uint16_t mode, int32_t* width, int32_t* height, int32_t* bytes_per_pixel)
{
    switch (mode) {
    case 19: *width = 320, *height = 200, *bytes_per_pixel = 1; return true;
    case 257: *width = 640, *height = 480, *bytes_per_pixel = 1; return true;
    case 273:
    case 511: *width = 640, *height = 480, *bytes_per_pixel = 2; return true;
    default: return false;
    }
}

// The state of a mode: 320x200 for mode 19 and 640x480 otherwise, 1 byte per pixel
// for modes 19 and 257 and 2 otherwise, Direct3D for mode 511.
void apply_mode(uint16_t mode)
{
    // Unlike the table above, this takes any number: one outside it, such as 300, becomes 640x480
    // at 2 bytes per pixel without Direct3D.
    g_displayMode = mode;
    g_surfaceWidth = g_displayWidth = mode == 19 ? 320 : 640;
    g_surfaceHeight = g_displayHeight = mode == 19 ? 200 : 480;
    g_flight16bppBytesPerPixel = (mode == 19 || mode == 257) ? 1 : 2;
    g_useHardware3D = mode == 511 ? 1 : 0;
}

// Pitches and format from the primary's description.
void read_primary_format(void)
{
    // A failed query leaves the earlier pitch and format in place, so the mode switch sets a
    // default format before calling this.
    DDSURFACEDESC desc = {};
    desc.dwSize = DDSURFACEDESC_SIZE32;
    if (g_primarySurface->lpVtbl->GetSurfaceDesc(g_primarySurface, &desc) != DD_OK) return;
    g_flightPrimaryPitch = desc.lPitch;
    g_surfacePitch = desc.lPitch;
    if (desc.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8) {
        g_flight16bppBytesPerPixel = 1;
        g_displayPixelFormat = 8;
    } else if (desc.ddpfPixelFormat.dwFlags & DDPF_RGB) {
        g_flight16bppBytesPerPixel = 2;
        // Bit 10 tells the layouts apart: the 5-6-5 green mask 0x07E0 has it, the 5-5-5 mask
        // 0x03E0 does not.
        g_displayPixelFormat = (desc.ddpfPixelFormat.dwGBitMask & 0x400) ? 565 : 555;
    }
}

HRESULT create_primary(void)
{
    if (seam_fails(4)) return E_FAIL;
    DDSURFACEDESC desc = {};
    desc.dwSize = DDSURFACEDESC_SIZE32;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = kPrimaryCaps | (g_useHardware3D ? DDSCAPS_3DDEVICE : 0u);
    return g_flightDirectDraw->lpVtbl->CreateSurface(g_flightDirectDraw, &desc, &g_primarySurface, nullptr);
}

HRESULT fetch_back_buffer(void)
{
    if (seam_fails(5)) return E_FAIL;
    DDSCAPS caps = {DDSCAPS_BACKBUFFER};
    return g_primarySurface->lpVtbl->GetAttachedSurface(g_primarySurface, &caps, &g_lpRenderSurface);
}

HRESULT create_offscreen(uint32_t caps, IDirectDrawSurface** out)
{
    if (seam_fails(6)) return E_FAIL;
    DDSURFACEDESC desc = {};
    desc.dwSize = DDSURFACEDESC_SIZE32;
    desc.dwFlags = kOffscreenFlags;
    desc.dwWidth = (uint32_t)g_surfaceWidth;
    desc.dwHeight = (uint32_t)g_surfaceHeight;
    desc.ddsCaps.dwCaps = caps;
    return g_flightDirectDraw->lpVtbl->CreateSurface(g_flightDirectDraw, &desc, out, nullptr);
}

// A grey ramp palette on the primary in the 8-bit modes; none in 16-bit ones.
void build_palette(void)
{
    // The old palette goes even when the new mode has none, so palette updates in a 16-bit mode
    // find a null pointer and send nothing to DirectDraw.
    release(&g_ddPalette);
    if (g_flight16bppBytesPerPixel != 1) return;
    // Entry k becomes (k, k, k), so index 128 shows a middle grey. Colours set earlier are
    // overwritten in the shared table and come back only with a new palette update.
    for (int32_t k = 0; k < 256; ++k)
        g_directDrawPaletteEntries[k] =
            PALETTEENTRY{(uint8_t)k, (uint8_t)k, (uint8_t)k, g_directDrawPaletteEntries[k].peFlags};
    if (g_flightDirectDraw->lpVtbl->CreatePalette(g_flightDirectDraw, kPaletteCaps, g_directDrawPaletteEntries,
                                                  &g_ddPalette, nullptr) != DD_OK)
        g_ddPalette = nullptr;
    if (g_ddPalette && g_primarySurface) g_primarySurface->lpVtbl->SetPalette(g_primarySurface, g_ddPalette);
}

// The Direct3D side goes first, then the surfaces, the primary last.
void release_direct3d(void)
{
    // The Z-buffer is detached from the render surface, so this has to run while that surface
    // still exists.
    Renderer_ReleaseHardwareZBuffer();
    std3D_DestroyDevice();
    std3D_Shutdown();
}

// A mode switch that lost the DirectDraw object or its primary cannot go on: the
// run ends through the fatal-error path (configuration saved, orderly shut-down).
void switch_failed(uint16_t mode, int32_t code)
{
    VekDiagnostics_Log(0, "VEK98 display switch to mode %u failed (error %d)\n", (unsigned)mode, code);
    char text[128];
    snprintf(text, sizeof(text), "The VEK98 display could not switch to mode %u (error %d).", (unsigned)mode, code);
    Nimbra_RequestFatalError("Display Error", text);
}

} // namespace

// Stored by value, so the caller's structure need not outlive the call; null resets the host to an
// empty one.
void Vek98Display_InstallHost(const Vek98DisplayHost* host) { s_host = host ? *host : Vek98DisplayHost{}; }

const Vek98DisplayHost* Vek98Display_Host(void) { return &s_host; }

bool Vek98Display_Startup(uint16_t mode)
{
    s_headless = false;
    if (s_fail_next_startup) {
        s_fail_next_startup = false;
        return false;
    }
    // Has to come first: the surface creation reads its sizes, depth and Direct3D flag from the
    // globals set here.
    apply_mode(mode);
    g_flightDrawToOffscreenSurface = 1;
    return FrontendDisplay_InitSurfaces() == 1;
}

void Vek98Display_FailNextStartup(void) { s_fail_next_startup = true; }

void Vek98Display_SetHeadless(bool headless) { s_headless = headless; }

void Vek98Display_StartHeadless(uint16_t mode)
{
    // Sets numbers but creates no DirectDraw object; without one a mode switch returns at once,
    // and the headless flag makes presentations without surfaces count as successful.
    apply_mode(mode);
    s_headless = true;
}

bool Vek98Display_Headless(void) { return s_headless; }

void Vek98Display_FailNextStep(int32_t code) { s_fail_step = code; }

int32_t FrontendDisplay_InitSurfaces(void)
{
    if (seam_fails(1) || DirectDrawCreate(kEmulationOnly, &g_flightDirectDraw, nullptr) != DD_OK || !g_flightDirectDraw)
        return FrontendDisplay_ReportDirectDrawInitFailure(1);
    // DirectDraw creates no surface until a cooperative level is set, and a flipping primary needs
    // the exclusive one.
    if (seam_fails(2) ||
        g_flightDirectDraw->lpVtbl->SetCooperativeLevel(g_flightDirectDraw, window(), kCooperation) != DD_OK)
        return FrontendDisplay_ReportDirectDrawInitFailure(2);
    if (g_useHardware3D) g_flight16bppBytesPerPixel = 2;
    (void)g_flightDirectDraw->lpVtbl->SetDisplayMode(
        g_flightDirectDraw, (uint32_t)g_displayWidth, (uint32_t)g_displayHeight,
        g_useHardware3D ? 16u : (uint32_t)g_flight16bppBytesPerPixel * 8u, 0, 0);
    if (g_flight16bppBytesPerPixel != 2) g_useHardware3D = 0;
    if (create_primary() != DD_OK || !g_primarySurface) return FrontendDisplay_ReportDirectDrawInitFailure(4);
    // The depth the primary reports replaces the requested one, so this has to run before
    // build_palette decides whether a palette is needed.
    read_primary_format();
    FrontendDisplay_ClearSurface(g_primarySurface);
    if (fetch_back_buffer() != DD_OK || !g_lpRenderSurface) return FrontendDisplay_ReportDirectDrawInitFailure(5);
    // Only the flight surface's placement depends on the renderer: system memory with Direct3D,
    // otherwise left to DirectDraw.
    if (create_offscreen(g_useHardware3D ? DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY : DDSCAPS_OFFSCREENPLAIN,
                         &g_flightOffscreenSurface) != DD_OK ||
        create_offscreen(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &g_ravikSurface) != DD_OK)
        return FrontendDisplay_ReportDirectDrawInitFailure(6);
    FrontendDisplay_ClearSurface(g_lpRenderSurface);
    FrontendDisplay_ClearSurface(g_flightOffscreenSurface);
    FrontendDisplay_ClearSurface(g_ravikSurface);
    build_palette();
    // Needs the render surface and the pitch, so it comes last. A failure inside clears
    // g_useHardware3D and does not fail the start.
    if (g_useHardware3D) Renderer_InitD3DDevice();
    return 1;
}

int32_t FrontendDisplay_ReportDirectDrawInitFailure(int32_t code)
{
    // The surfaces and palette go before the DirectDraw object that made them; steps not yet
    // reached hold null and are passed over. The fixed 0 lets InitSurfaces return this call's
    // result directly.
    VekDiagnostics_Log(0, "Game could not start (DirectDraw initialization error %d)\n", code);
    release(&g_lpRenderSurface);
    release(&g_primarySurface);
    release(&g_ddPalette);
    release(&g_flightOffscreenSurface);
    release(&g_ravikSurface);
    release(&g_flightDirectDraw);
    return 0;
}

void FrontendDisplay_LoadDriverGuid(void)
{
    // Cleared first, so a missing or short file means no configured driver.
    g_configuredDirectDrawDriverGuidValid = 0;
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_VEK98, "video.cfg", "rb");
    if (!file) return;
    // Read into a local buffer, so a short file cannot leave a half-written identifier in the
    // global; bytes past the 16th are ignored.
    uint8_t guid[16];
    if (VekStorage_Read(guid, 1, sizeof(guid), file) == sizeof(guid)) {
        memcpy(g_configuredDirectDrawDriverGuid, guid, sizeof(guid));
        g_configuredDirectDrawDriverGuidValid = 1;
    }
    VekStorage_Close(file);
}

void FrontendDisplay_SetDisplayMode(uint16_t mode)
{
    if (mode == g_displayMode || !g_flightDirectDraw) return;
    // A drawing lock does not survive its surface.
    (void)Vek98FlightSurface_DropLocks();
    if (g_useHardware3D) release_direct3d();
    release(&g_flightOffscreenSurface);
    release(&g_ravikSurface);
    if (g_lpRenderSurface) {
        FrontendDisplay_ClearSurface(g_lpRenderSurface);
        // When both pointers name one surface, it is released once, through the primary.
        if (g_lpRenderSurface != g_primarySurface) release(&g_lpRenderSurface);
        g_lpRenderSurface = nullptr;
    }
    if (g_primarySurface) {
        FrontendDisplay_ClearSurface(g_primarySurface);
        release(&g_primarySurface);
    }
    release(&g_ddPalette);

    FrontendDisplay_LoadDriverGuid();
    if (g_configuredDirectDrawDriverGuidValid) {
        // From 257 to 511 is entering and from 511 to 257 is leaving; 19 to 257 is neither and
        // keeps the DirectDraw object. The early return rules out 511 to 511, so the two are not
        // true together.
        const bool entering = g_displayMode != 511 && mode == 511;
        const bool leaving = g_displayMode == 511;
        if (entering || leaving) {
            GUID driver;
            memcpy(&driver, g_configuredDirectDrawDriverGuid, sizeof(driver));
            release(&g_flightDirectDraw);
            // Entering uses the configured driver; leaving goes back to the default one through a
            // null pointer.
            if (seam_fails(entering ? 103 : 102) ||
                DirectDrawCreate(entering ? &driver : nullptr, &g_flightDirectDraw, nullptr) != DD_OK ||
                !g_flightDirectDraw) {
                g_flightDirectDraw = nullptr;
                switch_failed(mode, entering ? 103 : 102);
                return;
            }
            if (seam_fails(entering ? 105 : 104) ||
                g_flightDirectDraw->lpVtbl->SetCooperativeLevel(g_flightDirectDraw, window(), kCooperation) != DD_OK) {
                release(&g_flightDirectDraw);
                switch_failed(mode, entering ? 105 : 104);
                return;
            }
        }
    }

    int32_t w = 0, h = 0, bpp = 0;
    // The globals change only when the display took the mode. After an unknown or refused mode the
    // old numbers stay, so the surfaces are made again at the old size, and g_displayMode still
    // names the old mode, which lets a later request try again.
    if (mode_numbers(mode, &w, &h, &bpp) &&
        g_flightDirectDraw->lpVtbl->SetDisplayMode(g_flightDirectDraw, (uint32_t)w, (uint32_t)h, (uint32_t)bpp * 8u, 0,
                                                   0) == DD_OK)
        apply_mode(mode);
    if (g_flight16bppBytesPerPixel == 1) g_useHardware3D = 0;

    if (create_primary() != DD_OK || !g_primarySurface) {
        // This also releases the DirectDraw object, so later switches return at their first test
        // once the fatal error has been requested.
        FrontendDisplay_ReportDirectDrawInitFailure(4);
        switch_failed(mode, 4);
        return;
    }
    // Holds if the description cannot be read or names neither format.
    g_displayPixelFormat = g_flight16bppBytesPerPixel == 2 ? 565 : 8;
    read_primary_format();
    FrontendDisplay_ClearSurface(g_primarySurface);
    if (fetch_back_buffer() != DD_OK || !g_lpRenderSurface) {
        FrontendDisplay_ReportDirectDrawInitFailure(5);
        switch_failed(mode, 5);
        return;
    }
    if (create_offscreen(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &g_flightOffscreenSurface) != DD_OK ||
        create_offscreen(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &g_ravikSurface) != DD_OK) {
        FrontendDisplay_ReportDirectDrawInitFailure(6);
        switch_failed(mode, 6);
        return;
    }
    FrontendDisplay_ClearSurface(g_lpRenderSurface);
    FrontendDisplay_ClearSurface(g_flightOffscreenSurface);
    FrontendDisplay_ClearSurface(g_ravikSurface);
    build_palette();
    if (g_useHardware3D) Renderer_InitD3DDevice();
}

void FrontendDisplay_ClearSurface(IDirectDrawSurface* surface)
{
    if (!surface) return;
    DDBLTFX fx = {};
    fx.dwSize = sizeof(DDBLTFX);
    // Colour 0 is palette index 0 in an 8-bit mode and black in a 16-bit one. Null rectangles fill
    // the whole surface, and a failed fill is ignored, leaving the old content.
    fx.dwFillColor = 0;
    (void)surface->lpVtbl->Blt(surface, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
}

void Vek98Display_ClearPresentationSurfaces(void)
{
    FrontendDisplay_ClearSurface(g_primarySurface);
    FrontendDisplay_ClearSurface(g_lpRenderSurface);
    FrontendDisplay_ClearSurface(g_ravikSurface);
}

void Renderer_InitD3DDevice(void)
{
    g_renderTextureCacheCursor = -1;
    std3D_BuildRenderTargetDesc(g_displayWidth, g_displayHeight, g_surfacePitch);
    std3D_SetRenderSurface(g_lpRenderSurface);
    const bool started = std3D_Startup() != 0;
    Std3DDevice wanted = {};
    wanted.hardware = 1;
    wanted.perspective = 1;
    wanted.zbuffer = 1;
    wanted.color_model = D3DCOLOR_RGB;
    const int32_t index = std3D_SelectBestDevice(&wanted);
    const Std3DDevice& chosen = g_std3DDevices[index];
    // All three abilities are required here; the colour model is only passed to the selection and
    // not tested afterwards.
    if (!started || !chosen.hardware || !chosen.perspective || !chosen.zbuffer) {
        std3D_Shutdown();
        g_useHardware3D = 0;
        return;
    }
    const bool created = std3D_CreateDevice(index, 1) != 0;
    // Stays E_FAIL when no device was made or the seam fired, so one test below covers these cases
    // and a missing Z-buffer.
    HRESULT result = E_FAIL;
    if (created && !seam_fails(7)) {
        DDSCAPS caps = {DDSCAPS_ZBUFFER};
        result = g_lpRenderSurface->lpVtbl->GetAttachedSurface(g_lpRenderSurface, &caps,
                                                                &g_rendererAttachedZBufferSurface);
    }
    // A device that could not be made counts as missing its Z-buffer.
    if (!created || result != DD_OK) {
        VekDiagnostics_Log(0, "ERROR(%x)! Failed to get HW Zbuffer\n", (unsigned)result);
        g_rendererAttachedZBufferSurface = nullptr;
        std3D_DestroyDevice();
        std3D_Shutdown();
        g_useHardware3D = 0;
    }
}

void Renderer_ReleaseHardwareZBuffer(void)
{
    // Detached before its reference is dropped; without a render surface only the reference goes.
    if (!g_rendererAttachedZBufferSurface) return;
    if (g_lpRenderSurface)
        g_lpRenderSurface->lpVtbl->DeleteAttachedSurface(g_lpRenderSurface, 0, g_rendererAttachedZBufferSurface);
    release(&g_rendererAttachedZBufferSurface);
}

void Vek98Display_Shutdown(void)
{
    (void)Vek98FlightSurface_DropLocks();
    if (g_useHardware3D) release_direct3d();
    if (g_flightDirectDraw) {
        FrontendDisplay_ClearSurface(g_primarySurface);
        FrontendDisplay_ClearSurface(g_lpRenderSurface);
        FrontendDisplay_ClearSurface(g_flightOffscreenSurface);
        FrontendDisplay_ClearSurface(g_ravikSurface);
        // Releasing the primary releases its back buffer.
        if (g_lpRenderSurface && g_lpRenderSurface != g_primarySurface) release(&g_lpRenderSurface);
        release(&g_primarySurface);
        g_lpRenderSurface = nullptr;
        release(&g_ddPalette);
        release(&g_flightOffscreenSurface);
        release(&g_ravikSurface);
        g_flightDirectDraw->lpVtbl->SetCooperativeLevel(g_flightDirectDraw, window(), kCooperation);
        // Both calls need the object alive, so the desktop mode comes back before its release.
        g_flightDirectDraw->lpVtbl->FlipToGDISurface(g_flightDirectDraw);
        g_flightDirectDraw->lpVtbl->RestoreDisplayMode(g_flightDirectDraw);
        release(&g_flightDirectDraw);
        g_flightWindowHandle = 0;
    }
    // Reset outside the block, so a headless run, which may have no DirectDraw object, is cleared
    // too.
    g_useHardware3D = 0;
    g_displayMode = 0;
    s_headless = false;
    Vek98Present_Shutdown();
}

void Vek98Display_FillGameCalls(VekGameVek98* calls)
{
    calls->clear_presentation_surfaces = Vek98Display_ClearPresentationSurfaces;
}

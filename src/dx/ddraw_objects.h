// The emulated DirectDraw objects: the DirectDraw object, palettes and surfaces
// over the platform's software pixel surfaces. This module owns creation,
// reference counting, the surface rules (primary, flip chain, mip chain), palettes
// and their revisions, attachment, colour keys, Lock/Unlock and the surface
// description. Moving pixels (Blt, BltFast, Flip, GPU render targets) is
// ddraw_transfer; presentation is nimbra_dx5. Main thread only.
#pragma once

#include <cstdint>

#include "platform/nimbra_present.h"
#include "dx/dx5_types.h"

struct NimbraSurface;
struct NimbraRenderTarget;
struct NimbraDepthTarget;

// Surface kinds.
enum : uint32_t {
    DD_SURFACE_ORDINARY = 0,     // offscreen, back buffer, texture, Z-buffer
    DD_SURFACE_PRIMARY = 1,      // no pixels of its own
    DD_SURFACE_RENDER_TARGET = 2, // a Direct3D device renders into it (GPU targets)
};

// A surface's pixel format is the platform's own (NimbraPixelFormat: INDEX8, XRGB1555 or
// RGB565); DD_FORMAT_NONE is a requested format no surface can take.
enum : uint32_t { DD_FORMAT_NONE = 0 };

// Caps of the one back buffer a flipping primary gets: back buffer, complex, flip.
enum : uint32_t { DD_BACK_BUFFER_CAPS = 0x1C };

struct IDirectDraw {
    const IDirectDrawVtbl* lpVtbl;
    int32_t ref_count;
    int32_t display_width;  // 0 until SetDisplayMode
    int32_t display_height;
    int32_t bits_per_pixel;
    int32_t format_code;    // NIMBRA_PIXEL_INDEX8 at 8 bits per pixel, NIMBRA_PIXEL_RGB565 at any other depth, 0 until SetDisplayMode
    IDirectDrawSurface* primary; // the last primary created on it; no reference, cleared when it goes
};

struct IDirectDrawPalette {
    const IDirectDrawPaletteVtbl* lpVtbl;
    int32_t ref_count;
    uint8_t entries[256 * 4]; // red, green, blue, 255 once written (the platform palette's alpha)
    uint64_t revision;        // 0 while never written, else the process-wide counter at the last change
};

struct IDirectDrawSurface {
    const IDirectDrawSurfaceVtbl* lpVtbl;
    int32_t ref_count;
    uint32_t kind;
    IDirectDraw* owner; // cleared when the DirectDraw object goes first
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel; // 8 or 16
    uint32_t format_code;
    uint32_t caps;
    int32_t explicit_format; // created with DDSD_PIXELFORMAT
    DDPIXELFORMAT pixel_format; // the requested format, valid with explicit_format
    NimbraSurface* pixels;      // lockable platform surface (16-bit ones always 5-6-5 words); null for a primary
    IDirectDrawSurface* next;     // owned: back buffer of a primary, or next smaller mip level
    IDirectDrawSurface* attached; // owned: the surface attached with AddAttachedSurface (the Z-buffer)
    NimbraRenderTarget* draw_target;  // kind 2: Direct3D draws here
    NimbraRenderTarget* shown_target; // kind 2: presentation shows this one
    NimbraDepthTarget* depth_target;
    int32_t cpu_newer; // the pixels hold changes the draw target lacks
    int32_t gpu_newer; // the draw target holds changes the pixels lack
    int32_t depth_clear_pending;
    float depth_clear_value; // 0.0 or 1.0
    uint8_t* depth_staging;  // 16-bit depth values waiting for the next scene segment
    uint32_t depth_staging_capacity; // bytes
    NimbraRectI depth_rect;
    int32_t depth_upload_pending;
    IDirectDrawSurface* parent;   // the surface this one is attached to
    IDirect3DDevice* d3d_device;  // the device created on this surface (no reference)
    uint32_t color_key_enabled;
    uint32_t color_key; // the source colour key's low value
    IDirectDrawPalette* palette; // holds a reference
    const IDirectDrawPalette* applied_palette; // last copied into the platform surface (no reference)
    uint64_t applied_revision;
};

extern const IDirectDrawVtbl g_ddDeviceVtbl;
extern const IDirectDrawPaletteVtbl g_ddPaletteVtbl;
extern const IDirectDrawSurfaceVtbl g_ddSurfaceVtbl;

// Creates a DirectDraw object (count 1, no display mode). The GUID and the outer
// object are ignored. E_INVALIDARG without `out`; *out is null on failure.
HRESULT DirectDrawCreate(const GUID* driver, IDirectDraw** out, void* outer);
HRESULT DirectDrawCreate_Compat(const GUID* driver, IDirectDraw** out);

// --- Services of the emulation's other modules ------------------------------------

// Creates the pixels of a surface that has none (its size and format, lockable,
// key 0 on), then applies the surface's colour key when one is set. 1 when the
// surface has pixels afterwards.
int32_t DDSurface_EnsurePixels(IDirectDrawSurface* surface);
// Copies the palette's 256 entries into an 8-bit surface's pixels when (palette,
// revision) differs from the pair applied last. Nothing for a null palette, a
// surface without pixels or of another format.
void DDSurface_SyncPalette(IDirectDrawSurface* surface, const IDirectDrawPalette* palette);
// The palette of the primary of the surface's DirectDraw object, or null.
const IDirectDrawPalette* DDSurface_PrimaryPalette(const IDirectDrawSurface* surface);
// Whether the rectangle is non-empty and lies inside width x height.
bool DDRect_Inside(const RECT* rect, int32_t width, int32_t height);

// --- Inspection (tests, diagnostics) -------------------------------------------------

// Surfaces alive now.
uint32_t DDSurface_LiveCount(void);
// The value the process-wide palette revision counter reached.
uint64_t DDPalette_RevisionCounter(void);

/*
 * Hands out reference-counted objects whose method tables stand near the end of the code.
 * SetDisplayMode supplies the size and format that CreateSurface falls back on, and a primary
 * cannot be made before it. A surface owns its next and attached surfaces and holds a reference on
 * its palette; the links upwards (owner, parent, primary) are bare pointers, cleared by whichever
 * end is destroyed first. Editing a palette only raises its revision: surfaces copy the entries
 * when the palette is set on them or when DDSurface_SyncPalette finds that the pair they applied
 * last is out of date.
 */
#include "dx/ddraw_objects.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_surface.h"
#include "dx/d3d_compat.h"
#include "dx/ddraw_transfer.h"
#include "dx/dx_object_list.h"
#include "dx/nimbra_dx5.h"

namespace {

// Revisions are unique across all palettes: a surface tells by (palette, revision)
// whether the entries it applied last are still current.
uint64_t s_palette_revision;
// Every surface alive, so that the objects it links to without a reference (its
// DirectDraw object, its parent) can be cleared when those go first.
DxObjectList s_surfaces;

IDirectDrawSurface* as_surface(void* item) { return static_cast<IDirectDrawSurface*>(item); }

// XRGB1555 and RGB565 both take 16 bits, so every code but INDEX8 falls into one case.
int32_t bits_for_code(uint32_t code) { return code == NIMBRA_PIXEL_INDEX8 ? 8 : 16; }

// The pixel format reported for a surface without an explicit one.
DDPIXELFORMAT format_for_code(uint32_t code)
{
    // Zeroing first leaves the colour masks at 0 for an indexed format, whose pixels are palette
    // indices and not colours.
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof(DDPIXELFORMAT);
    if (code == NIMBRA_PIXEL_INDEX8) {
        f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
        f.dwRGBBitCount = 8;
    } else if (code == NIMBRA_PIXEL_XRGB1555) {
        f.dwFlags = DDPF_RGB;
        f.dwRGBBitCount = 16;
        // Five bits per channel with bit 15 unused: red in bits 10 to 14, green in 5 to 9, blue in
        // 0 to 4.
        f.dwRBitMask = 0x7C00;
        f.dwGBitMask = 0x3E0;
        f.dwBBitMask = 0x1F;
    } else {
        f.dwFlags = DDPF_RGB;
        f.dwRGBBitCount = 16;
        // Green takes the sixteenth bit here: red in bits 11 to 15, green in 5 to 10, blue in 0 to
        // 4.
        f.dwRBitMask = 0xF800;
        f.dwGBitMask = 0x7E0;
        f.dwBBitMask = 0x1F;
    }
    return f;
}

// Shared by GetSurfaceDesc and Lock. Flags are added to those the caller already set, and fields
// not named here, such as dwSize and lpSurface, keep the caller's values.
void fill_description(const IDirectDrawSurface* s, DDSURFACEDESC* d)
{
    d->dwFlags |= DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    d->dwHeight = (uint32_t)s->height;
    d->dwWidth = (uint32_t)s->width;
    // A primary has no pixels to ask, so its pitch is worked out from the width: 640 pixels at 16
    // bits give 1280 bytes.
    d->lPitch = s->pixels ? NimbraSurface_GetPitch(s->pixels) : s->width * s->bits_per_pixel / 8;
    d->ddsCaps.dwCaps = s->caps;
    // The requested format wins over the stored one, so a surface created as 1-5-5-5 reports those
    // masks although its words are kept as 5-6-5.
    d->ddpfPixelFormat = s->explicit_format ? s->pixel_format : format_for_code(s->format_code);
}

// --- Object lifetimes -------------------------------------------------------------------

uint32_t surface_release(IDirectDrawSurface* s);

void palette_destroy(IDirectDrawPalette* p) { free(p); }

// Returns the count left, 0 once the palette is freed. Surfaces may still hold the freed address
// in applied_palette; that pointer is only compared, never followed.
uint32_t palette_release(IDirectDrawPalette* p)
{
    if (p->ref_count <= 1) {
        palette_destroy(p);
        return 0;
    }
    return (uint32_t)--p->ref_count;
}

// Builds a surface with one reference, which goes to the caller. It either returns a complete
// surface that is in the live list or frees what it made and returns null. The owner is stored
// without a reference, so surfaces do not keep the DirectDraw object alive.
IDirectDrawSurface* surface_new(IDirectDraw* owner, uint32_t kind, int32_t width, int32_t height, uint32_t code,
                                uint32_t caps, const DDPIXELFORMAT* explicit_format, bool with_pixels)
{
    auto* s = (IDirectDrawSurface*)calloc(1, sizeof(IDirectDrawSurface));
    if (!s) return nullptr;
    s->lpVtbl = &g_ddSurfaceVtbl;
    s->ref_count = 1;
    s->kind = kind;
    s->owner = owner;
    s->width = width;
    s->height = height;
    s->bits_per_pixel = bits_for_code(code);
    s->format_code = code;
    s->caps = caps;
    if (explicit_format) {
        s->explicit_format = 1;
        s->pixel_format = *explicit_format;
    }
    // Only a primary is made without pixels. Pixels are created before the surface joins the list,
    // so a failure here has nothing to take back but the block itself.
    if (with_pixels &&
        !NimbraSurface_Create(width, height, code, NIMBRA_SURFACE_LOCKABLE | NIMBRA_SURFACE_COLOR_KEY, &s->pixels)) {
        free(s);
        return nullptr;
    }
    // A surface missing from the list would keep dangling owner and parent pointers later, so
    // failing to register it fails the creation. The pixels are null here for a primary.
    if (!DxObjectList_Add(&s_surfaces, s)) {
        NimbraSurface_Destroy(s->pixels);
        free(s);
        return nullptr;
    }
    return s;
}

// Runs when the last reference goes. Other modules forget the surface first, while its fields are
// still intact; then the bare pointers to it are cleared, and only then are the things it owns
// released and its memory freed.
void surface_destroy(IDirectDrawSurface* s)
{
    DDShim_ForgetSurface(s);
    D3DCompat_ForgetSurface(s);
    // The owner may have had a newer primary created since; its pointer is cleared only if it
    // still names this surface.
    if (s->owner && s->owner->primary == s) s->owner->primary = nullptr;
    // The surface leaves the list before the loop below, which then visits just the survivors that
    // may name it as their parent.
    DxObjectList_Remove(&s_surfaces, s);
    for (uint32_t i = 0; i < s_surfaces.count; ++i)
        if (as_surface(s_surfaces.items[i])->parent == s) as_surface(s_surfaces.items[i])->parent = nullptr;
    // A flip or mip chain, and the attached Z-buffer, go down in one call.
    IDirectDrawSurface* next = s->next;
    IDirectDrawSurface* attached = s->attached;
    s->next = nullptr;
    s->attached = nullptr;
    // Each level releases the one after it, so a chain of four mip levels unwinds through nested
    // calls. A level on which someone else holds a reference survives, together with the levels
    // behind it.
    if (next) surface_release(next);
    if (attached) surface_release(attached);
    if (s->palette) palette_release(s->palette);
    Nimbra_DestroyRenderTarget(s->draw_target);
    Nimbra_DestroyRenderTarget(s->shown_target);
    Nimbra_DestroyDepthTarget(s->depth_target);
    NimbraSurface_Destroy(s->pixels);
    free(s->depth_staging);
    free(s);
}

// Counts of 1 or less destroy the surface, so it must not be touched after a return of 0.
uint32_t surface_release(IDirectDrawSurface* s)
{
    if (s->ref_count <= 1) {
        surface_destroy(s);
        return 0;
    }
    return (uint32_t)--s->ref_count;
}

// --- The DirectDraw object ---------------------------------------------------------------

HRESULT DDDevice_QueryInterface(IDirectDraw* self, const GUID* iid, void** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // The Direct3D object is a separate one created on demand; this object's own count is not
    // changed here.
    if (Nimbra_GuidEqual(iid, &IID_IDirect3D)) {
        IDirect3D* d3d = D3DCompat_CreateD3D(self);
        if (!d3d) return E_FAIL;
        *out = d3d;
        return DD_OK;
    }
    // The object has the IDirectDraw2 slot order: it can stand only for that
    // interface and for IUnknown.
    if (Nimbra_GuidEqual(iid, &IID_IUnknown) || Nimbra_GuidEqual(iid, &IID_IDirectDraw2)) {
        // The caller receives the same object and owes one Release for it.
        self->ref_count++;
        *out = self;
        return DD_OK;
    }
    return E_NOTIMPL;
}

// Clears the owner of each surface still alive before freeing the object. Such surfaces stay
// usable, but DDSurface_PrimaryPalette finds no palette for them from then on.
uint32_t DDDevice_Release(IDirectDraw* self)
{
    if (self->ref_count > 1) return (uint32_t)--self->ref_count;
    // Its surfaces live on; they forget their owner.
    for (uint32_t i = 0; i < s_surfaces.count; ++i)
        if (as_surface(s_surfaces.items[i])->owner == self) as_surface(s_surfaces.items[i])->owner = nullptr;
    free(self);
    return 0;
}

// With entries given, all 256 are read, so the caller's array must be that long. Without them the
// palette stays zeroed at revision 0 until SetEntries writes to it.
HRESULT DDDevice_CreatePalette(IDirectDraw* self, uint32_t flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                               void* outer)
{
    (void)self;
    (void)flags;
    (void)outer;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    auto* p = (IDirectDrawPalette*)calloc(1, sizeof(IDirectDrawPalette));
    if (!p) return E_FAIL;
    p->lpVtbl = &g_ddPaletteVtbl;
    p->ref_count = 1;
    if (entries) {
        for (int i = 0; i < 256; ++i) {
            p->entries[i * 4 + 0] = entries[i].peRed;
            p->entries[i * 4 + 1] = entries[i].peGreen;
            p->entries[i * 4 + 2] = entries[i].peBlue;
            p->entries[i * 4 + 3] = 255;
        }
        // Every entry differs from the zeroed one in its fourth byte.
        p->revision = ++s_palette_revision;
    }
    *out = p;
    return DD_OK;
}

// Takes one of two paths. A primary gets the display's size and format, no pixels, and possibly
// one back buffer; anything else gets pixels of its own and possibly a chain of smaller mip levels
// linked through next. On failure *out stays null and whatever was already built is released.
HRESULT DDDevice_CreateSurface(IDirectDraw* self, const DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer)
{
    (void)outer;
    if (!desc || !out) return E_INVALIDARG;
    *out = nullptr;
    const uint32_t flags = desc->dwFlags;
    const uint32_t caps = desc->ddsCaps.dwCaps;
    // A missing width or height falls back to the display's, which is 0 until SetDisplayMode.
    const int32_t width = (flags & DDSD_WIDTH) ? (int32_t)desc->dwWidth : self->display_width;
    const int32_t height = (flags & DDSD_HEIGHT) ? (int32_t)desc->dwHeight : self->display_height;

    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // Before SetDisplayMode there is no display format to take.
        const uint32_t code = (uint32_t)self->format_code;
        if (code == DD_FORMAT_NONE) return E_FAIL;
        IDirectDrawSurface* primary = surface_new(self, DD_SURFACE_PRIMARY, self->display_width,
                                                  self->display_height, code, caps, nullptr, false);
        if (!primary) return E_FAIL;
        // One back buffer, whatever dwBackBufferCount asks for.
        if ((caps & DDSCAPS_FLIP) || (flags & DDSD_BACKBUFFERCOUNT)) {
            IDirectDrawSurface* back = surface_new(self, DD_SURFACE_ORDINARY, self->display_width,
                                                   self->display_height, code, DD_BACK_BUFFER_CAPS, nullptr, true);
            if (!back) {
                // The back buffer is not linked yet, so this frees the primary alone.
                surface_release(primary);
                return E_FAIL;
            }
            // The primary takes over the back buffer's only reference, and destroying the primary
            // releases it.
            primary->next = back;
        }
        // A later primary replaces an earlier one here without releasing it; the earlier one still
        // belongs to its caller.
        self->primary = primary;
        *out = primary;
        return DD_OK;
    }

    const DDPIXELFORMAT* explicit_format = nullptr;
    uint32_t code = (uint32_t)self->format_code;
    if (flags & DDSD_PIXELFORMAT) {
        explicit_format = &desc->ddpfPixelFormat;
        // 16-bit pixels are always stored as 5-6-5 words; the reported masks stay the
        // requested ones (the 1-5-5-5 and 4-4-4-4 texture formats rely on that).
        code = desc->ddpfPixelFormat.dwRGBBitCount == 8 ? NIMBRA_PIXEL_INDEX8 : NIMBRA_PIXEL_RGB565;
    }
    IDirectDrawSurface* first =
        surface_new(self, DD_SURFACE_ORDINARY, width, height, code, caps, explicit_format, true);
    if (!first) return E_FAIL;
    // A count of 0 or 1 means just the first level, which exists already.
    if ((flags & DDSD_MIPMAPCOUNT) && desc->dwMipMapCount >= 2) {
        IDirectDrawSurface* previous = first;
        int32_t w = width, h = height;
        for (uint32_t level = 1; level < desc->dwMipMapCount; ++level) {
            // Each side halves, rounding down, and stops at 1. An 8x2 surface with four levels
            // gets 4x1, 2x1 and 1x1 behind it.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            IDirectDrawSurface* s = surface_new(self, DD_SURFACE_ORDINARY, w, h, code, caps, explicit_format, true);
            if (!s) {
                // Every finished level is already linked behind the first, so releasing the first
                // frees them all.
                surface_release(first);
                return E_FAIL;
            }
            previous->next = s;
            previous = s;
        }
    }
    *out = first;
    return DD_OK;
}

HRESULT DDDevice_DuplicateSurface(IDirectDraw* self, IDirectDrawSurface* surface, IDirectDrawSurface** out)
{
    (void)self;
    (void)surface;
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT DDDevice_Nothing(IDirectDraw* self)
{
    (void)self;
    return DD_OK;
}

// Succeeds without writing to either structure; the caller reads back what it put there.
HRESULT DDDevice_GetCaps(IDirectDraw* self, DDCAPS* driver_caps, DDCAPS* emulation_caps)
{
    (void)self;
    (void)driver_caps;
    (void)emulation_caps;
    return DD_OK;
}

HRESULT DDDevice_GetMonitorFrequency(IDirectDraw* self, uint32_t* hertz)
{
    (void)self;
    if (!hertz) return E_INVALIDARG;
    *hertz = 60;
    return DD_OK;
}

HRESULT DDDevice_GetScanLine(IDirectDraw* self, uint32_t* line)
{
    (void)self;
    if (!line) return E_INVALIDARG;
    *line = 0;
    return DD_OK;
}

// Never in the vertical blank: the caller does not wait for one.
HRESULT DDDevice_GetVerticalBlankStatus(IDirectDraw* self, int32_t* in_blank)
{
    (void)self;
    if (in_blank) *in_blank = 0;
    return E_FAIL;
}

// Neither the window nor the level is recorded, so no other method depends on this call.
HRESULT DDDevice_SetCooperativeLevel(IDirectDraw* self, void* window, uint32_t flags)
{
    (void)self;
    (void)window;
    (void)flags;
    return DD_OK;
}

// Records the mode for surfaces created afterwards; those that exist keep their size and format.
HRESULT DDDevice_SetDisplayMode(IDirectDraw* self, uint32_t width, uint32_t height, uint32_t bits_per_pixel,
                                uint32_t refresh_rate, uint32_t flags)
{
    (void)refresh_rate;
    (void)flags;
    self->display_width = (int32_t)width;
    self->display_height = (int32_t)height;
    self->bits_per_pixel = (int32_t)bits_per_pixel;
    // A request for 32 bits is remembered as 32 in bits_per_pixel but gives RGB565 surfaces,
    // because a surface takes its depth from the format code.
    self->format_code = bits_per_pixel == 8 ? (int32_t)NIMBRA_PIXEL_INDEX8 : (int32_t)NIMBRA_PIXEL_RGB565;
    return DD_OK;
}

HRESULT DDDevice_GetAvailableVidMem(IDirectDraw* self, DDSCAPS* caps, uint32_t* total, uint32_t* free_bytes)
{
    (void)self;
    (void)caps;
    // Either pointer may be null; both amounts are reported as 0.
    if (total) *total = 0;
    if (free_bytes) *free_bytes = 0;
    return DD_OK;
}

// --- Palettes --------------------------------------------------------------------------

uint32_t DDPalette_Release(IDirectDrawPalette* self) { return palette_release(self); }

// Copies out as many entries as exist from base on. A base past the end is no error: it writes
// nothing and returns DD_OK.
HRESULT DDPalette_GetEntries(IDirectDrawPalette* self, uint32_t flags, uint32_t base, uint32_t count,
                             PALETTEENTRY* entries)
{
    (void)flags;
    if (!entries) return E_INVALIDARG;
    if (count == 0 || base >= 256) return DD_OK;
    // Base 250 with count 10 gives 6 entries. Subtracting from 256 avoids the overflow that base +
    // count could have with a huge count.
    const uint32_t n = count < 256 - base ? count : 256 - base;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = self->entries + (size_t)(base + i) * 4;
        entries[i] = PALETTEENTRY{e[0], e[1], e[2], 0};
    }
    return DD_OK;
}

// Stores colours and raises the revision at most once per call, however many entries change.
// Surfaces using the palette are not touched here; they pick the change up at their next
// DDSurface_SyncPalette.
HRESULT DDPalette_SetEntries(IDirectDrawPalette* self, uint32_t flags, uint32_t start, uint32_t count,
                             const PALETTEENTRY* entries)
{
    (void)flags;
    if (!entries) return E_INVALIDARG;
    if (count == 0 || start > 255) return DD_OK;
    // Start 254 with count 4 writes entries 254 and 255 and drops the other two.
    const uint32_t n = count < 256 - start ? count : 256 - start;
    bool changed = false;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* e = self->entries + (size_t)(start + i) * 4;
        const PALETTEENTRY& in = entries[i];
        // The fourth byte tells a black entry that was written from one that never was, so writing
        // black over a zeroed entry still counts as a change.
        if (e[0] == in.peRed && e[1] == in.peGreen && e[2] == in.peBlue && e[3] == 255) continue;
        e[0] = in.peRed;
        e[1] = in.peGreen;
        e[2] = in.peBlue;
        e[3] = 255;
        changed = true;
    }
    // Writing the colours already stored keeps the revision.
    if (changed) self->revision = ++s_palette_revision;
    return DD_OK;
}

// --- Surfaces -------------------------------------------------------------------------

HRESULT DDSurface_QueryInterface(IDirectDrawSurface* self, const GUID* iid, void** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!iid) return E_NOTIMPL;
    if (Nimbra_GuidEqual(iid, &IID_IDirect3DHALDevice) || Nimbra_GuidEqual(iid, &IID_IDirect3DRGBDevice)) {
        IDirect3DDevice* device = D3DCompat_CreateDeviceForSurface(self);
        if (!device) return E_FAIL;
        *out = device;
        return DD_OK;
    }
    if (Nimbra_GuidEqual(iid, &IID_IDirect3DTexture)) {
        IDirect3DTexture* texture = D3DCompat_CreateTexture(self);
        if (!texture) return E_FAIL;
        *out = texture;
        return DD_OK;
    }
    return E_NOTIMPL;
}

uint32_t DDSurface_Release(IDirectDrawSurface* self) { return surface_release(self); }

// Holds one attachment at a time; a new one replaces the earlier. The parent link set here is how
// a depth fill or a depth commit on the Z-buffer finds the render target.
HRESULT DDSurface_AddAttachedSurface(IDirectDrawSurface* self, IDirectDrawSurface* surface)
{
    if (!surface) return E_INVALIDARG;
    // Taken before the earlier attachment is released: when the same surface is attached again its
    // count goes from 2 to 3 and back to 2 instead of passing through 0.
    surface->ref_count++;
    IDirectDrawSurface* earlier = self->attached;
    self->attached = surface;
    surface->parent = self;
    // The reference taken on an earlier attachment goes with it.
    if (earlier) {
        if (earlier != surface && earlier->parent == self) earlier->parent = nullptr;
        surface_release(earlier);
    }
    return DD_OK;
}

HRESULT DDSurface_DeleteAttachedSurface(IDirectDrawSurface* self, uint32_t flags, IDirectDrawSurface* surface)
{
    (void)flags;
    if (!surface) return E_INVALIDARG;
    // Only the reference the attachment took is given back.
    if (self->attached != surface) return E_INVALIDARG;
    self->attached = nullptr;
    // Done before the release, which may free the surface.
    if (surface->parent == self) surface->parent = nullptr;
    surface_release(surface);
    return DD_OK;
}

// Looks at the next surface first and then at the attached one, and gives the caller a reference
// on the first match.
HRESULT DDSurface_GetAttachedSurface(IDirectDrawSurface* self, const DDSCAPS* caps, IDirectDrawSurface** out)
{
    if (!caps || !out) return E_INVALIDARG;
    *out = nullptr;
    IDirectDrawSurface* candidates[2] = {self->next, self->attached};
    for (IDirectDrawSurface* c : candidates) {
        // Every requested cap must be present, while extra ones do no harm: a request for 0x4
        // matches a back buffer with 0x1C. A request of 0 matches the first surface there is.
        if (!c || (caps->dwCaps & c->caps) != caps->dwCaps) continue;
        c->ref_count++;
        *out = c;
        return DD_OK;
    }
    return E_FAIL;
}

HRESULT DDSurface_GetColorKey(IDirectDrawSurface* self, uint32_t flags, DDCOLORKEY* key)
{
    (void)flags;
    if (!key) return E_INVALIDARG;
    // Surfaces hold a single key value, so both ends of the range are equal; it is 0 before a key
    // was set.
    key->dwColorSpaceLowValue = self->color_key;
    key->dwColorSpaceHighValue = self->color_key;
    return DD_OK;
}

// The flags are not examined, and a key is never switched off.
HRESULT DDSurface_SetColorKey(IDirectDrawSurface* self, uint32_t flags, const DDCOLORKEY* key)
{
    (void)flags;
    if (!key) return E_INVALIDARG;
    self->color_key_enabled = 1;
    // Only the low end of the range is used. It is stored even when there are no pixels, and
    // DDSurface_EnsurePixels applies it once they are created.
    self->color_key = key->dwColorSpaceLowValue;
    if (self->pixels) NimbraSurface_SetColorKey(self->pixels, 1, self->color_key);
    return DD_OK;
}

HRESULT DDSurface_Nothing(IDirectDrawSurface* self)
{
    (void)self;
    return DD_OK;
}

HRESULT DDSurface_GetFlipStatus(IDirectDrawSurface* self, uint32_t flags)
{
    (void)self;
    (void)flags;
    return DD_OK;
}

HRESULT DDSurface_GetSurfaceDesc(IDirectDrawSurface* self, DDSURFACEDESC* desc)
{
    if (!desc) return E_INVALIDARG;
    fill_description(self, desc);
    return DD_OK;
}

// Gives the caller a pointer into the surface's CPU pixels, after bringing them up to date with
// the GPU. The description covers the whole surface even when a rectangle is locked. Surfaces
// without pixels, such as a primary, fail.
HRESULT DDSurface_Lock(IDirectDrawSurface* self, const RECT* rect, DDSURFACEDESC* desc, uint32_t flags, void* event)
{
    (void)flags;
    (void)event;
    if (!desc) return E_FAIL;
    if (rect && !DDRect_Inside(rect, self->width, self->height)) return E_INVALIDARG;
    // The readback also creates missing pixels, so it has to come before the check for them.
    if (self->kind == DD_SURFACE_RENDER_TARGET && !DDShim_ReadbackRenderTarget(self)) return E_FAIL;
    if (!self->pixels) return E_FAIL;
    int32_t pitch = 0;
    auto* first = (uint8_t*)NimbraSurface_Lock(self->pixels, &pitch);
    if (!first) return E_FAIL;
    // This overwrites lPitch, so the pitch the lock returned is stored after it.
    fill_description(self, desc);
    // A rectangle locks from its top-left pixel on.
    if (rect) first += (size_t)rect->top * (size_t)pitch + (size_t)rect->left * (size_t)(self->bits_per_pixel / 8);
    // For a rectangle at left 10, top 2, with a pitch of 1280 and 16-bit pixels, the address is 2
    // * 1280 + 10 * 2 = 2580 bytes in. Rows are still a full pitch apart.
    desc->lpSurface = first;
    desc->lPitch = pitch;
    return DD_OK;
}

HRESULT DDSurface_Unlock(IDirectDrawSurface* self, void* rect)
{
    (void)rect;
    if (self->pixels) NimbraSurface_Unlock(self->pixels);
    // What the caller did with the pointer is unknown, so every unlock of a render target counts
    // as a write and leads to a writeback later.
    if (self->kind == DD_SURFACE_RENDER_TARGET) self->cpu_newer = 1;
    return DD_OK;
}

HRESULT DDSurface_SetPalette(IDirectDrawSurface* self, IDirectDrawPalette* palette)
{
    if (!palette) {
        // The platform surface keeps the colours copied into it earlier; only the reference is
        // dropped.
        if (self->palette) palette_release(self->palette);
        self->palette = nullptr;
        return DD_OK;
    }
    // Counted before the old palette is released, so setting the palette that is already set
    // cannot free it.
    palette->ref_count++;
    if (self->palette) palette_release(self->palette);
    self->palette = palette;
    // The applied pair is recorded only when the copy succeeds; otherwise the next
    // DDSurface_SyncPalette tries again.
    if (self->pixels && self->format_code == NIMBRA_PIXEL_INDEX8 &&
        NimbraSurface_SetPalette(self->pixels, palette->entries, 256)) {
        self->applied_palette = palette;
        self->applied_revision = palette->revision;
    }
    return DD_OK;
}

} // namespace

// Null slots have no implementation and must not be called. Designated initialisers have to follow
// the declaration order of the table, so a new method goes in at its slot's place.
const IDirectDrawVtbl g_ddDeviceVtbl = {
    .QueryInterface = DDDevice_QueryInterface,
    .AddRef = DxObject_AddRef<IDirectDraw>,
    .Release = DDDevice_Release,
    .Compact = nullptr,
    .CreateClipper = nullptr,
    .CreatePalette = DDDevice_CreatePalette,
    .CreateSurface = DDDevice_CreateSurface,
    .DuplicateSurface = DDDevice_DuplicateSurface,
    .EnumDisplayModes = nullptr,
    .EnumSurfaces = nullptr,
    .FlipToGDISurface = DDDevice_Nothing,
    .GetCaps = DDDevice_GetCaps,
    .GetDisplayMode = nullptr,
    .GetFourCCCodes = nullptr,
    .GetGDISurface = nullptr,
    .GetMonitorFrequency = DDDevice_GetMonitorFrequency,
    .GetScanLine = DDDevice_GetScanLine,
    .GetVerticalBlankStatus = DDDevice_GetVerticalBlankStatus,
    .Initialize = nullptr,
    .RestoreDisplayMode = DDDevice_Nothing,
    .SetCooperativeLevel = DDDevice_SetCooperativeLevel,
    .SetDisplayMode = DDDevice_SetDisplayMode,
    .WaitForVerticalBlank = nullptr,
    .GetAvailableVidMem = DDDevice_GetAvailableVidMem,
};

const IDirectDrawPaletteVtbl g_ddPaletteVtbl = {
    .QueryInterface = DxObject_NoInterface<IDirectDrawPalette>,
    .AddRef = DxObject_AddRef<IDirectDrawPalette>,
    .Release = DDPalette_Release,
    .GetCaps = nullptr,
    .GetEntries = DDPalette_GetEntries,
    .Initialize = nullptr,
    .SetEntries = DDPalette_SetEntries,
};

// Blt, BltFast and Flip come from ddraw_transfer; the other methods are defined above.
const IDirectDrawSurfaceVtbl g_ddSurfaceVtbl = {
    .QueryInterface = DDSurface_QueryInterface,
    .AddRef = DxObject_AddRef<IDirectDrawSurface>,
    .Release = DDSurface_Release,
    .AddAttachedSurface = DDSurface_AddAttachedSurface,
    .AddOverlayDirtyRect = nullptr,
    .Blt = DDSurface_Blt,
    .BltBatch = nullptr,
    .BltFast = DDSurface_BltFast,
    .DeleteAttachedSurface = DDSurface_DeleteAttachedSurface,
    .EnumAttachedSurfaces = nullptr,
    .EnumOverlayZOrders = nullptr,
    .Flip = DDSurface_Flip,
    .GetAttachedSurface = DDSurface_GetAttachedSurface,
    .GetBltStatus = nullptr,
    .GetCaps = nullptr,
    .GetClipper = nullptr,
    .GetColorKey = DDSurface_GetColorKey,
    .GetDC = nullptr,
    .GetFlipStatus = DDSurface_GetFlipStatus,
    .GetOverlayPosition = nullptr,
    .GetPalette = nullptr,
    .GetPixelFormat = nullptr,
    .GetSurfaceDesc = DDSurface_GetSurfaceDesc,
    .Initialize = nullptr,
    .IsLost = DDSurface_Nothing,
    .Lock = DDSurface_Lock,
    .ReleaseDC = nullptr,
    .Restore = DDSurface_Nothing,
    .SetClipper = nullptr,
    .SetColorKey = DDSurface_SetColorKey,
    .SetOverlayPosition = nullptr,
    .SetPalette = DDSurface_SetPalette,
    .Unlock = DDSurface_Unlock,
    .UpdateOverlay = nullptr,
    .UpdateOverlayDisplay = nullptr,
    .UpdateOverlayZOrder = nullptr,
};

HRESULT DirectDrawCreate(const GUID* driver, IDirectDraw** out, void* outer)
{
    (void)driver;
    (void)outer;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // The zeroed block is what "no display mode" means: format code 0 equals DD_FORMAT_NONE, and
    // CreateSurface refuses a primary on it.
    auto* dd = (IDirectDraw*)calloc(1, sizeof(IDirectDraw));
    if (!dd) return E_FAIL;
    dd->lpVtbl = &g_ddDeviceVtbl;
    dd->ref_count = 1;
    *out = dd;
    return DD_OK;
}

HRESULT DirectDrawCreate_Compat(const GUID* driver, IDirectDraw** out) { return DirectDrawCreate(driver, out, nullptr); }

// Calling it again is cheap and changes nothing once pixels exist. New pixels say nothing about
// what the draw target holds, and cpu_newer and gpu_newer are left to the caller.
int32_t DDSurface_EnsurePixels(IDirectDrawSurface* surface)
{
    if (!surface) return 0;
    if (surface->pixels) return 1;
    if (!NimbraSurface_Create(surface->width, surface->height, surface->format_code,
                              NIMBRA_SURFACE_LOCKABLE | NIMBRA_SURFACE_COLOR_KEY, &surface->pixels))
        return 0;
    if (surface->color_key_enabled) NimbraSurface_SetColorKey(surface->pixels, 1, surface->color_key);
    // New pixels hold no palette yet.
    surface->applied_palette = nullptr;
    surface->applied_revision = 0;
    return 1;
}

// Called before transfers so that palette edits made since the last copy reach the pixels.
void DDSurface_SyncPalette(IDirectDrawSurface* surface, const IDirectDrawPalette* palette)
{
    if (!surface || !palette || !surface->pixels || surface->format_code != NIMBRA_PIXEL_INDEX8) return;
    // Comparing the revision as well as the address catches edits to the same palette, and also a
    // newly written palette that happens to reuse a freed one's address.
    if (surface->applied_palette == palette && surface->applied_revision == palette->revision) return;
    if (!NimbraSurface_SetPalette(surface->pixels, palette->entries, 256)) return;
    surface->applied_palette = palette;
    surface->applied_revision = palette->revision;
}

// Needs the whole path from surface through owner to primary; a surface that outlived its
// DirectDraw object gets null.
const IDirectDrawPalette* DDSurface_PrimaryPalette(const IDirectDrawSurface* surface)
{
    if (!surface || !surface->owner || !surface->owner->primary) return nullptr;
    return surface->owner->primary->palette;
}

// Right and bottom are exclusive, so (0, 0, 640, 480) lies inside 640 x 480. A null rectangle
// gives false, so callers for whom null means the whole surface test for it first.
bool DDRect_Inside(const RECT* rect, int32_t width, int32_t height)
{
    return rect && rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
           rect->right <= width && rect->bottom <= height;
}

uint32_t DDSurface_LiveCount(void) { return s_surfaces.count; }

uint64_t DDPalette_RevisionCounter(void) { return s_palette_revision; }

// The DirectDraw 5 and Direct3D 5 records, constants, interface identifiers and
// operations tables the VEK98 code and the emulation share, declared in their
// 64-bit layout: every pointer is a full pointer at its natural alignment, and the
// unions of DDBLTFX hold 32-bit values only, so that dwROP and dwFillColor sit
// where the 32-bit layout puts them.
//
// An emulated object is a record whose first field is its operations table and
// whose second is a 32-bit reference count (see ddraw_objects.h, d3d_compat.h).
// Tables list every slot in the published order; a slot the emulation leaves out
// is a null `const void*` and is never called. Callers write
// `surface->lpVtbl->Lock(surface, ...)`. Main thread only.
#pragma once

#include "dx/nimbra_com.h"

#include <cstddef>
#include <cstdint>

// The only results the emulated interfaces return: surfaces are never lost and
// never busy.
constexpr HRESULT DD_OK = 0;
constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001u;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005u;
constexpr HRESULT E_INVALIDARG = (HRESULT)0x80070057u;

// --- Interface identifiers ---------------------------------------------------------

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3D = {0x3BBA0080, 0x2421, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3DHALDevice = {0x84E63DE0, 0x46AA, 0x11CF,
                                                {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr GUID IID_IDirect3DRGBDevice = {0xA4665C60, 0x2673, 0x11CF,
                                                {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3DTexture = {0x2CDCD9E0, 0x25A0, 0x11CF,
                                              {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

// --- DirectDraw constants ------------------------------------------------------------

enum : uint32_t {
    // DDSURFACEDESC.dwFlags
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PITCH = 0x8,
    DDSD_BACKBUFFERCOUNT = 0x20,
    DDSD_ZBUFFERBITDEPTH = 0x40,
    DDSD_LPSURFACE = 0x800,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_MIPMAPCOUNT = 0x20000,

    // DDSCAPS.dwCaps
    DDSCAPS_BACKBUFFER = 0x4,
    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_FLIP = 0x10,
    DDSCAPS_FRONTBUFFER = 0x20,
    DDSCAPS_OFFSCREENPLAIN = 0x40,
    DDSCAPS_PRIMARYSURFACE = 0x200,
    DDSCAPS_SYSTEMMEMORY = 0x800,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_3DDEVICE = 0x2000,
    DDSCAPS_VIDEOMEMORY = 0x4000,
    DDSCAPS_ZBUFFER = 0x20000,
    DDSCAPS_MIPMAP = 0x400000,

    // DDPIXELFORMAT.dwFlags
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_PALETTEINDEXED8 = 0x20,
    DDPF_RGB = 0x40,

    // Blt flags, BltFast transfer flags, the raster operation, Flip and Lock flags
    DDBLT_COLORFILL = 0x400,
    DDBLT_KEYSRC = 0x8000,
    DDBLT_ROP = 0x20000,
    DDBLT_WAIT = 0x1000000,
    DDBLT_DEPTHFILL = 0x2000000,
    DDBLTFAST_SRCCOLORKEY = 0x1,
    DDBLTFAST_WAIT = 0x10,
    SRCCOPY = 0xCC0020,
    DDFLIP_WAIT = 0x1,
    DDLOCK_WAIT = 0x1,
    DDLOCK_NOSYSLOCK = 0x800,

    // Colour-key, palette-capability and bit-depth flags
    DDCKEY_SRCBLT = 0x8,
    DDPCAPS_8BIT = 0x4,
    DDPCAPS_ALLOW256 = 0x40,
    DDBD_16 = 0x400,
};

// --- DirectDraw records --------------------------------------------------------------

struct DDSCAPS {
    uint32_t dwCaps;
};

struct DDCOLORKEY {
    uint32_t dwColorSpaceLowValue;
    uint32_t dwColorSpaceHighValue;
};

struct DDPIXELFORMAT {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    union {
        uint32_t dwRGBBitCount;
        uint32_t dwZBufferBitDepth;
    };
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT is 32 bytes");

struct DDSURFACEDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    union {
        int32_t lPitch;
        uint32_t dwLinearSize;
    };
    uint32_t dwBackBufferCount;
    union {
        uint32_t dwMipMapCount;
        uint32_t dwZBufferBitDepth;
        uint32_t dwRefreshRate;
    };
    uint32_t dwAlphaBitDepth;
    uint32_t dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
static_assert(offsetof(DDSURFACEDESC, lpSurface) == 40, "lpSurface is a pointer at its natural alignment");
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat) == 80, "DDSURFACEDESC pixel format offset");
static_assert(sizeof(DDSURFACEDESC) == 120, "DDSURFACEDESC is 120 bytes in the 64-bit layout");

// The dwSize a caller writes for the 32-bit form of the record (never tested).
enum : uint32_t { DDSURFACEDESC_SIZE32 = 108 };

struct PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Every union member is a 32-bit value (no surface pointers).
struct DDBLTFX {
    uint32_t dwSize;
    uint32_t dwDDFX;
    uint32_t dwROP;
    uint32_t dwDDROP;
    uint32_t dwRotationAngle;
    uint32_t dwZBufferOpCode;
    uint32_t dwZBufferLow;
    uint32_t dwZBufferHigh;
    uint32_t dwZBufferBaseDest;
    uint32_t dwZDestConstBitDepth;
    uint32_t dwZDestConst;
    uint32_t dwZSrcConstBitDepth;
    uint32_t dwZSrcConst;
    uint32_t dwAlphaEdgeBlendBitDepth;
    uint32_t dwAlphaEdgeBlend;
    uint32_t dwReserved;
    uint32_t dwAlphaDestConstBitDepth;
    uint32_t dwAlphaDestConst;
    uint32_t dwAlphaSrcConstBitDepth;
    uint32_t dwAlphaSrcConst;
    union {
        uint32_t dwFillColor;
        uint32_t dwFillDepth;
        uint32_t dwFillPixel;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
static_assert(offsetof(DDBLTFX, dwROP) == 8, "dwROP at its 32-bit place");
static_assert(offsetof(DDBLTFX, dwFillColor) == 80, "dwFillColor at its 32-bit place");
static_assert(sizeof(DDBLTFX) == 100, "DDBLTFX is 100 bytes");

// Left untouched by GetCaps; callers pass whatever they allocated.
struct DDCAPS;

// --- Direct3D constants and records ----------------------------------------------------

enum : uint32_t {
    D3DCOLOR_RGB = 2,
    D3DCLEAR_TARGET = 0x1,
    D3DCLEAR_ZBUFFER = 0x2,
    D3DEXECUTE_UNCLIPPED = 0x2,
    D3DPROCESSVERTICES_COPY = 0x2,
    // Execute-buffer opcodes
    D3DOP_TRIANGLE = 3,
    D3DOP_STATERENDER = 8,
    D3DOP_PROCESSVERTICES = 9,
    D3DOP_EXIT = 11,
};

// D3DRENDERSTATETYPE values the VEK98 code writes.
enum : uint32_t {
    D3DRS_TEXTUREHANDLE = 1,
    D3DRS_ANTIALIAS = 2,
    D3DRS_TEXTUREADDRESS = 3,
    D3DRS_TEXTUREPERSPECTIVE = 4,
    D3DRS_WRAPU = 5,
    D3DRS_WRAPV = 6,
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_MONOENABLE = 11,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_TEXTUREMAG = 17,
    D3DRS_TEXTUREMIN = 18,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_TEXTUREMAPBLEND = 21,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_BLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_SUBPIXEL = 31,
    D3DRS_SUBPIXELX = 32,
    D3DRS_STIPPLEDALPHA = 33,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGTABLESTART = 36,
    D3DRS_FOGTABLEEND = 37,
};

// D3DCMPFUNC values.
enum : uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

struct D3DTRANSFORMCAPS {
    uint32_t dwSize;
    uint32_t dwCaps;
};

struct D3DLIGHTINGCAPS {
    uint32_t dwSize;
    uint32_t dwCaps;
    uint32_t dwLightingModel;
    uint32_t dwNumLights;
};

struct D3DPRIMCAPS {
    uint32_t dwSize;
    uint32_t dwMiscCaps;
    uint32_t dwRasterCaps;
    uint32_t dwZCmpCaps;
    uint32_t dwSrcBlendCaps;
    uint32_t dwDestBlendCaps;
    uint32_t dwAlphaCmpCaps;
    uint32_t dwShadeCaps;
    uint32_t dwTextureCaps;
    uint32_t dwTextureFilterCaps;
    uint32_t dwTextureBlendCaps;
    uint32_t dwTextureAddressCaps;
    uint32_t dwStippleWidth;
    uint32_t dwStippleHeight;
};
static_assert(sizeof(D3DPRIMCAPS) == 56, "D3DPRIMCAPS is 56 bytes");

// The device description with the later tail (252 bytes).
struct D3DDEVICEDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dcmColorModel;
    uint32_t dwDevCaps;
    D3DTRANSFORMCAPS dtcTransformCaps;
    int32_t bClipping;
    D3DLIGHTINGCAPS dlcLightingCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    uint32_t dwDeviceRenderBitDepth;
    uint32_t dwDeviceZBufferBitDepth;
    uint32_t dwMaxBufferSize;
    uint32_t dwMaxVertexCount;
    uint32_t dwMinTextureWidth;
    uint32_t dwMinTextureHeight;
    uint32_t dwMaxTextureWidth;
    uint32_t dwMaxTextureHeight;
    uint32_t dwMinStippleWidth;
    uint32_t dwMaxStippleWidth;
    uint32_t dwMinStippleHeight;
    uint32_t dwMaxStippleHeight;
    uint32_t dwMaxTextureRepeat;
    uint32_t dwMaxTextureAspectRatio;
    uint32_t dwMaxAnisotropy;
    float dvGuardBandLeft;
    float dvGuardBandTop;
    float dvGuardBandRight;
    float dvGuardBandBottom;
    float dvExtentsAdjust;
    uint32_t dwStencilCaps;
    uint32_t dwFVFCaps;
    uint32_t dwTextureOpCaps;
    uint16_t wMaxTextureBlendStages;
    uint16_t wMaxSimultaneousTextures;
};
static_assert(offsetof(D3DDEVICEDESC, dpcTriCaps) == 100, "triangle capabilities offset");
static_assert(offsetof(D3DDEVICEDESC, dwDeviceRenderBitDepth) == 156, "render bit depth offset");
static_assert(sizeof(D3DDEVICEDESC) == 252, "D3DDEVICEDESC is 252 bytes");

struct D3DRECT {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

struct D3DVIEWPORT {
    uint32_t dwSize;
    uint32_t dwX;
    uint32_t dwY;
    uint32_t dwWidth;
    uint32_t dwHeight;
    float dvScaleX;
    float dvScaleY;
    float dvMaxX;
    float dvMaxY;
    float dvMinZ;
    float dvMaxZ;
};
static_assert(sizeof(D3DVIEWPORT) == 44, "D3DVIEWPORT is 44 bytes");

struct D3DEXECUTEBUFFERDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwCaps;
    uint32_t dwBufferSize;
    void* lpData;
};
static_assert(offsetof(D3DEXECUTEBUFFERDESC, lpData) == 16, "lpData at its natural alignment");

struct D3DSTATUS {
    uint32_t dwFlags;
    uint32_t dwStatus;
    D3DRECT drExtent;
};

struct D3DEXECUTEDATA {
    uint32_t dwSize;
    uint32_t dwVertexOffset;
    uint32_t dwVertexCount;
    uint32_t dwInstructionOffset;
    uint32_t dwInstructionLength;
    uint32_t dwHVertexOffset;
    D3DSTATUS dsStatus;
};
static_assert(sizeof(D3DEXECUTEDATA) == 48, "D3DEXECUTEDATA is 48 bytes");

// A pre-transformed, pre-lit vertex; colours are 0xAARRGGBB.
struct D3DTLVERTEX {
    float sx;
    float sy;
    float sz;
    float rhw;
    uint32_t color;
    uint32_t specular;
    float tu;
    float tv;
};
static_assert(sizeof(D3DTLVERTEX) == 32, "D3DTLVERTEX is 32 bytes");

// Execute-buffer records: an instruction header, then wCount records of bSize bytes.
struct D3DINSTRUCTION {
    uint8_t bOpcode;
    uint8_t bSize;
    uint16_t wCount;
};
struct D3DTRIANGLE {
    uint16_t v1;
    uint16_t v2;
    uint16_t v3;
    uint16_t wFlags;
};
struct D3DSTATE {
    uint32_t drstRenderStateType;
    uint32_t dwArg[1];
};
struct D3DPROCESSVERTICES {
    uint32_t dwFlags;
    uint16_t wStart;
    uint16_t wDest;
    uint32_t dwCount;
    uint32_t dwReserved;
};
static_assert(sizeof(D3DINSTRUCTION) == 4 && sizeof(D3DTRIANGLE) == 8 && sizeof(D3DSTATE) == 8 &&
                  sizeof(D3DPROCESSVERTICES) == 16,
              "execute-buffer record sizes");

// --- Operations tables ----------------------------------------------------------------

struct IDirectDraw;
struct IDirectDrawPalette;
struct IDirectDrawSurface;
struct IDirect3D;
struct IDirect3DDevice;
struct IDirect3DViewport;
struct IDirect3DExecuteBuffer;
struct IDirect3DTexture;

// IDirectDraw2 slot order (24 slots).
struct IDirectDrawVtbl {
    // IID_IDirect3D: a new Direct3D object; IUnknown, IDirectDraw2: this one with a reference; else E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirectDraw* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirectDraw* self);
    // One reference less; at the last the object goes and its surfaces live on without an owner.
    uint32_t (*Release)(IDirectDraw* self);
    const void* Compact;
    const void* CreateClipper;
    // A 256-entry palette, from `entries` when given (all opaque); flags and outer are ignored.
    HRESULT (*CreatePalette)(IDirectDraw* self, uint32_t flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                             void* outer);
    // Primary (E_FAIL before SetDisplayMode; one back buffer whatever the count), plain or mip chain.
    HRESULT (*CreateSurface)(IDirectDraw* self, const DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer);
    // Refused: E_NOTIMPL with out null.
    HRESULT (*DuplicateSurface)(IDirectDraw* self, IDirectDrawSurface* surface, IDirectDrawSurface** out);
    const void* EnumDisplayModes;
    const void* EnumSurfaces;
    // Nothing to do: DD_OK.
    HRESULT (*FlipToGDISurface)(IDirectDraw* self);
    // Leaves both records as they are: DD_OK.
    HRESULT (*GetCaps)(IDirectDraw* self, DDCAPS* driver_caps, DDCAPS* emulation_caps);
    const void* GetDisplayMode;
    const void* GetFourCCCodes;
    const void* GetGDISurface;
    // Always 60 Hz.
    HRESULT (*GetMonitorFrequency)(IDirectDraw* self, uint32_t* hertz);
    // Always line 0.
    HRESULT (*GetScanLine)(IDirectDraw* self, uint32_t* line);
    // Never in the blank: 0 and E_FAIL, so the caller does not wait for one.
    HRESULT (*GetVerticalBlankStatus)(IDirectDraw* self, int32_t* in_blank);
    const void* Initialize;
    // Nothing to do: DD_OK.
    HRESULT (*RestoreDisplayMode)(IDirectDraw* self);
    // Window and flags ignored: DD_OK.
    HRESULT (*SetCooperativeLevel)(IDirectDraw* self, void* window, uint32_t flags);
    // Size and depth of later primaries (8 bits indexed, any other 5-6-5); refresh and flags ignored.
    HRESULT (*SetDisplayMode)(IDirectDraw* self, uint32_t width, uint32_t height, uint32_t bits_per_pixel,
                              uint32_t refresh_rate, uint32_t flags);
    const void* WaitForVerticalBlank;
    // Reports 0 total and 0 free; caps ignored.
    HRESULT (*GetAvailableVidMem)(IDirectDraw* self, DDSCAPS* caps, uint32_t* total, uint32_t* free);
};
static_assert(sizeof(IDirectDrawVtbl) == 24 * sizeof(void*), "IDirectDraw2 has 24 slots");

// IDirectDrawPalette slot order (7 slots).
struct IDirectDrawPaletteVtbl {
    // Stands for no other interface: out null, E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirectDrawPalette* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirectDrawPalette* self);
    // One reference less; the palette goes at the last.
    uint32_t (*Release)(IDirectDrawPalette* self);
    const void* GetCaps;
    // Copies entries from `base`, clipped to the 256; flags ignored, null entries E_INVALIDARG.
    HRESULT (*GetEntries)(IDirectDrawPalette* self, uint32_t flags, uint32_t base, uint32_t count,
                          PALETTEENTRY* entries);
    const void* Initialize;
    // Stores entries from `start`, clipped to the 256; a new revision only when a colour changed; flags ignored.
    HRESULT (*SetEntries)(IDirectDrawPalette* self, uint32_t flags, uint32_t start, uint32_t count,
                          const PALETTEENTRY* entries);
};
static_assert(sizeof(IDirectDrawPaletteVtbl) == 7 * sizeof(void*), "IDirectDrawPalette has 7 slots");

// IDirectDrawSurface slot order (36 slots).
struct IDirectDrawSurfaceVtbl {
    // A HAL or RGB device IID: a Direct3D device on it; IID_IDirect3DTexture: a texture; else E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirectDrawSurface* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirectDrawSurface* self);
    // One reference less; at the last its flip or mip chain, attachment and palette go with it.
    uint32_t (*Release)(IDirectDrawSurface* self);
    // Attaches one surface (a Z-buffer) with a reference, replacing and releasing an earlier one.
    HRESULT (*AddAttachedSurface)(IDirectDrawSurface* self, IDirectDrawSurface* surface);
    const void* AddOverlayDirtyRect;
    // Colour fill, depth fill (at the next scene segment) or keyed/plain copy; a ROP but SRCCOPY is E_FAIL.
    HRESULT (*Blt)(IDirectDrawSurface* self, const RECT* destination_rect, IDirectDrawSurface* source,
                   const RECT* source_rect, uint32_t flags, const DDBLTFX* fx);
    const void* BltBatch;
    // Copies the source's rectangle to (x, y), keyed on DDBLTFAST_SRCCOLORKEY; onto the primary it presents.
    HRESULT (*BltFast)(IDirectDrawSurface* self, uint32_t x, uint32_t y, IDirectDrawSurface* source,
                       const RECT* source_rect, uint32_t transfer_flags);
    // Gives back the attached surface's reference; a surface not attached is E_INVALIDARG; flags ignored.
    HRESULT (*DeleteAttachedSurface)(IDirectDrawSurface* self, uint32_t flags, IDirectDrawSurface* surface);
    const void* EnumAttachedSurfaces;
    const void* EnumOverlayZOrders;
    // Presents the override or the back buffer; no back buffer is DD_OK; flags ignored.
    HRESULT (*Flip)(IDirectDrawSurface* self, IDirectDrawSurface* override_surface, uint32_t flags);
    // The next chain surface or the attachment holding all the asked caps, with a reference; none is E_FAIL.
    HRESULT (*GetAttachedSurface)(IDirectDrawSurface* self, const DDSCAPS* caps, IDirectDrawSurface** out);
    const void* GetBltStatus;
    const void* GetCaps;
    const void* GetClipper;
    // The source key in both low and high values; flags ignored.
    HRESULT (*GetColorKey)(IDirectDrawSurface* self, uint32_t flags, DDCOLORKEY* key);
    const void* GetDC;
    // A flip is never pending: DD_OK.
    HRESULT (*GetFlipStatus)(IDirectDrawSurface* self, uint32_t flags);
    const void* GetOverlayPosition;
    const void* GetPalette;
    const void* GetPixelFormat;
    // Fills caps, size, pitch and pixel format (the one asked for at creation, else the stored one).
    HRESULT (*GetSurfaceDesc)(IDirectDrawSurface* self, DDSURFACEDESC* desc);
    const void* Initialize;
    // Surfaces are never lost: DD_OK.
    HRESULT (*IsLost)(IDirectDrawSurface* self);
    // Pixels at the rectangle's top-left (a render target read back first); a rectangle outside is E_INVALIDARG.
    HRESULT (*Lock)(IDirectDrawSurface* self, const RECT* rect, DDSURFACEDESC* desc, uint32_t flags, void* event);
    const void* ReleaseDC;
    // Surfaces are never lost: DD_OK.
    HRESULT (*Restore)(IDirectDrawSurface* self);
    const void* SetClipper;
    // Sets the source key from its low value and switches keying on for good; flags ignored.
    HRESULT (*SetColorKey)(IDirectDrawSurface* self, uint32_t flags, const DDCOLORKEY* key);
    const void* SetOverlayPosition;
    // Holds the palette with a reference (null drops it) and applies it to 8-bit pixels.
    HRESULT (*SetPalette)(IDirectDrawSurface* self, IDirectDrawPalette* palette);
    // Ends the lock; a render target's pixels are then newer than its GPU target. The rectangle is ignored.
    HRESULT (*Unlock)(IDirectDrawSurface* self, void* rect);
    const void* UpdateOverlay;
    const void* UpdateOverlayDisplay;
    const void* UpdateOverlayZOrder;
};
static_assert(sizeof(IDirectDrawSurfaceVtbl) == 36 * sizeof(void*), "IDirectDrawSurface has 36 slots");

typedef HRESULT (*D3DEnumDevicesCallback)(GUID* guid, char* description, char* name, D3DDEVICEDESC* hardware,
                                          D3DDEVICEDESC* software, void* context);
typedef HRESULT (*D3DEnumTextureFormatsCallback)(DDSURFACEDESC* desc, void* context);

// IDirect3D slot order (9 slots).
struct IDirect3DVtbl {
    // Stands for no other interface: out null, E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirect3D* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirect3D* self);
    // One reference less; the object goes at the last.
    uint32_t (*Release)(IDirect3D* self);
    const void* Initialize;
    // Calls back once with the one hardware device, described the same in both records.
    HRESULT (*EnumDevices)(IDirect3D* self, D3DEnumDevicesCallback callback, void* context);
    const void* CreateLight;
    const void* CreateMaterial;
    // A new viewport not yet added to a device; outer ignored.
    HRESULT (*CreateViewport)(IDirect3D* self, IDirect3DViewport** out, void* outer);
    const void* FindDevice;
};
static_assert(sizeof(IDirect3DVtbl) == 9 * sizeof(void*), "IDirect3D has 9 slots");

// IDirect3DDevice slot order (22 slots).
struct IDirect3DDeviceVtbl {
    // Stands for no other interface: out null, E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirect3DDevice* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirect3DDevice* self);
    // One reference less; at the last the open segment is drawn and the surface keeps its render targets.
    uint32_t (*Release)(IDirect3DDevice* self);
    const void* Initialize;
    // Leaves both records as they are (EnumDevices describes the device): DD_OK.
    HRESULT (*GetCaps)(IDirect3DDevice* self, D3DDEVICEDESC* hardware, D3DDEVICEDESC* software);
    const void* SwapTextureHandles;
    // A zeroed buffer of dwBufferSize bytes; the other fields and outer are ignored.
    HRESULT (*CreateExecuteBuffer)(IDirect3DDevice* self, D3DEXECUTEBUFFERDESC* desc, IDirect3DExecuteBuffer** out,
                                   void* outer);
    const void* GetStats;
    // Records the buffer's instructions into the scene segment; viewport and flags ignored; a failure is fatal.
    HRESULT (*Execute)(IDirect3DDevice* self, IDirect3DExecuteBuffer* buffer, IDirect3DViewport* viewport,
                       uint32_t flags);
    // Makes the viewport the device's one viewport (no reference taken).
    HRESULT (*AddViewport)(IDirect3DDevice* self, IDirect3DViewport* viewport);
    // Unlinks the viewport if it is the device's; another one is left alone with DD_OK.
    HRESULT (*DeleteViewport)(IDirect3DDevice* self, IDirect3DViewport* viewport);
    const void* NextViewport;
    const void* Pick;
    const void* GetPickRecords;
    // Calls back with 5-6-5, 1-5-5-5, 4-4-4-4 and 8-bit indexed, in that order, until the callback returns 0.
    HRESULT (*EnumTextureFormats)(IDirect3DDevice* self, D3DEnumTextureFormatsCallback callback, void* context);
    const void* CreateMatrix;
    const void* SetMatrix;
    const void* GetMatrix;
    const void* DeleteMatrix;
    // Opens a scene segment; without a render target or inside a scene it fails as a fatal renderer error.
    HRESULT (*BeginScene)(IDirect3DDevice* self);
    // Draws the scene's last segment; outside a scene it fails as a fatal renderer error.
    HRESULT (*EndScene)(IDirect3DDevice* self);
    const void* GetDirect3D;
};
static_assert(sizeof(IDirect3DDeviceVtbl) == 22 * sizeof(void*), "IDirect3DDevice has 22 slots");

// IDirect3DViewport3 slot order (21 slots): the later layout the VEK98 code calls.
struct IDirect3DViewportVtbl {
    // Stands for no other interface: out null, E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirect3DViewport* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirect3DViewport* self);
    // One reference less; at the last the devices using it forget it.
    uint32_t (*Release)(IDirect3DViewport* self);
    const void* Initialize;
    const void* GetViewport;
    // Keeps position, size and depth range; the scale and the maximum x and y are ignored.
    HRESULT (*SetViewport)(IDirect3DViewport* self, const D3DVIEWPORT* desc);
    const void* TransformVertices;
    const void* LightElements;
    // Ignored (the background is never drawn): DD_OK.
    HRESULT (*SetBackground)(IDirect3DViewport* self, uint32_t material);
    const void* GetBackground;
    const void* SetBackgroundDepth;
    const void* GetBackgroundDepth;
    const void* Clear;
    const void* AddLight;
    const void* DeleteLight;
    const void* NextLight;
    const void* GetViewport2;
    const void* SetViewport2;
    const void* SetBackgroundDepth2;
    const void* GetBackgroundDepth2;
    // Only D3DCLEAR_ZBUFFER acts, at the next scene segment; rectangles, colour and stencil are ignored.
    HRESULT (*Clear2)(IDirect3DViewport* self, uint32_t rect_count, const D3DRECT* rects, uint32_t flags,
                      uint32_t color, float z, uint32_t stencil);
};
static_assert(sizeof(IDirect3DViewportVtbl) == 21 * sizeof(void*), "IDirect3DViewport3 has 21 slots");

// IDirect3DExecuteBuffer slot order (10 slots).
struct IDirect3DExecuteBufferVtbl {
    // Stands for no other interface: out null, E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirect3DExecuteBuffer* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirect3DExecuteBuffer* self);
    // One reference less; the buffer and its memory go at the last.
    uint32_t (*Release)(IDirect3DExecuteBuffer* self);
    const void* Initialize;
    // Gives the buffer's memory and size; it stays writable whether locked or not.
    HRESULT (*Lock)(IDirect3DExecuteBuffer* self, D3DEXECUTEBUFFERDESC* desc);
    // Nothing to do: DD_OK.
    HRESULT (*Unlock)(IDirect3DExecuteBuffer* self);
    // Keeps the vertex and instruction offsets and counts; the H-vertex offset and the status are ignored.
    HRESULT (*SetExecuteData)(IDirect3DExecuteBuffer* self, const D3DEXECUTEDATA* data);
    const void* GetExecuteData;
    const void* Validate;
    const void* Optimize;
};
static_assert(sizeof(IDirect3DExecuteBufferVtbl) == 10 * sizeof(void*), "IDirect3DExecuteBuffer has 10 slots");

// IDirect3DTexture slot order (8 slots).
struct IDirect3DTextureVtbl {
    // Stands for no other interface: out null, E_NOTIMPL.
    HRESULT (*QueryInterface)(IDirect3DTexture* self, const GUID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirect3DTexture* self);
    // One reference less; at the last its GPU texture goes and the handles naming it draw white.
    uint32_t (*Release)(IDirect3DTexture* self);
    const void* Initialize;
    // Issues a new handle (never 0) on the device for this texture; past 2^20 handles E_FAIL.
    HRESULT (*GetHandle)(IDirect3DTexture* self, IDirect3DDevice* device, uint32_t* handle);
    const void* PaletteChanged;
    // Uploads the source's surface and mip levels; a source without an explicit pixel format is E_INVALIDARG.
    HRESULT (*Load)(IDirect3DTexture* self, IDirect3DTexture* source);
    const void* Unload;
};
static_assert(sizeof(IDirect3DTextureVtbl) == 8 * sizeof(void*), "IDirect3DTexture has 8 slots");

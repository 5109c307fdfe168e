// The texture side of the std3D layer: 8-bit palette images (and 16-bit ones) turned
// into Direct3D textures of the device's 5-6-5, 1-5-5-5 or 4-4-4-4 format through
// 256-entry conversion tables, kept as a least-recently-used list of cache nodes
// stamped with the batch that used them last, and released all together on request.
// Main thread only.
#pragma once

#include <cstdint>

#include "dx/dx5_types.h"
#include "vek98/std3d.h"

// An image a texture is made from: kind 0 lives in memory, kind 1 is a DirectDraw
// surface locked for each access. Callers build one on the stack, zero-filled, with
// width, height, pitch, bits per pixel and pixels set.
struct Std3DVBuffer {
    int32_t kind;
    int32_t lock_count;
    Std3DBufferFormat format;
    uint8_t* pixels;
    uint32_t color_key; // RGB images
    IDirectDrawSurface* surface; // kind 1
};

// A cached device texture (the first part of each render-texture cache entry).
struct Std3DTextureNode {
    IDirect3DTexture* texture;
    IDirectDrawSurface* surface; // the device surface
    DDSURFACEDESC surface_desc;  // of the system-memory surface it was loaded from
    uint32_t handle;             // 0 when GetHandle failed
    uint8_t loaded;
    uint32_t has_alpha;
    uint32_t width, height;
    uint32_t size; // width x height
    int32_t frame_tag;
    Std3DTextureNode* previous;
    Std3DTextureNode* next;
};

// The list runs from the least recently used (head) to the most recently used (tail).
extern Std3DTextureNode* g_std3DTextureCacheHead;
extern Std3DTextureNode* g_std3DTextureCacheTail;
extern int32_t g_std3DTextureSurfaceCount;
// Starts at 1; every batch (std3D_LockExecuteBuffer) counts it up.
extern int32_t g_std3DTextureFrameTag;

extern uint16_t g_std3DPaletteScratch16[256];
extern uint16_t g_texConvBuf1555[256];
extern uint16_t g_texConvBuf4444[256];
extern int32_t g_std3DMinTextureWidth;
extern int32_t g_std3DMinTextureHeight;
extern int32_t g_std3DMaxTextureWidth;

// --- Palettes -----------------------------------------------------------------------

// Copies `count` (at most 256) 5-6-5 colours into the 5-6-5 table; returns `count`.
int32_t std3D_CopyPaletteToScratch16(const uint16_t* colours, int32_t count);
// Converts `count` 5-6-5 colours into the 1-5-5-5 (4-4-4-4) table and returns it:
// every entry but the first gets full alpha; unchanged when the format is the 5-6-5
// one.
uint16_t* std3D_ConvertTexTo1555(const uint16_t* colours, int32_t count);
uint16_t* std3D_ConvertTexTo4444(const uint16_t* colours, int32_t count);
// Fills the three tables from 256 RGB triples of 8-bit components.
void std3D_SetPaletteConversionSource(const uint8_t* rgb24, uint32_t alpha_value);

// --- Sizes --------------------------------------------------------------------------

int32_t std3D_SetTextureSizeCaps(int32_t min_width, int32_t min_height, int32_t max_width, int32_t pass_through);
void std3D_ClampTextureDimensions(int32_t width, int32_t height, int32_t* out_width, int32_t* out_height);

// --- Textures and the cache ------------------------------------------------------------

// Uploads the image into the node: cropped to 256 x 256, repeated (tiled) up to the
// minimum or a square size, converted to the chosen format; with `want_alpha` an
// alpha format, or a colour key where the device has no alpha textures; alpha_mode 0
// selects 1-bit alpha, else 4-bit. On success the node is appended to the list (1);
// on failure everything made is released and the node left empty (0).
int32_t std3D_CreateMipSurface(Std3DVBuffer* image, Std3DTextureNode* node, int32_t want_alpha, int32_t alpha_mode);
// Marks a loaded node used in the current batch (moves it to the tail).
void std3D_CacheTextureSurface(Std3DTextureNode* node);
// Releases one loaded node's texture and takes it off the list (nothing when not loaded).
void std3D_ReleaseTextureNode(Std3DTextureNode* node);
// Releases every cached texture; the frame tag starts again at 1.
void std3D_FlushTextureCache(void);
// Forgets the list without releasing anything (device creation).
void std3D_ResetTextureCache(void);

// --- Image buffers ----------------------------------------------------------------------

// A zeroed memory image of the format (pitch = width x bytes per pixel), or null.
Std3DVBuffer* std3D_AllocVBuffer(const Std3DBufferFormat* format);
void std3D_FreeVBuffer(Std3DVBuffer* buffer);
// Counts a lock (a surface image locks its surface); 1 on success.
int32_t std3D_LockVBuffer(Std3DVBuffer* buffer);
// Undoes one lock; the new count (0 when it was not locked).
int32_t std3D_UnlockVBuffer(Std3DVBuffer* buffer);
// Copies the source's rows to (x, y) of the destination, cut at its edges; 1 on success.
int32_t std3D_BlitVBuffer(Std3DVBuffer* destination, Std3DVBuffer* source, int32_t x, int32_t y);
// Stores `value` into every pixel (8, 16 or 32 bits; other depths unchanged).
int32_t std3D_FillVBuffer(Std3DVBuffer* buffer, uint32_t value);

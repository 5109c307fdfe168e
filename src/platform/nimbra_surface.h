// Software pixel surfaces: CPU pixels with a palette, a colour key and a
// generation counter that tells the presentation when they changed.
#pragma once

#include "platform/nimbra_present.h"

#include <cstdint>

struct NimbraSurface;

enum : uint32_t {
    NIMBRA_SURFACE_LOCKABLE = 1u << 0,
    NIMBRA_SURFACE_COLOR_KEY = 1u << 3,
};

// 1 with *out set, or 0 with *out null. Format is a NimbraPixelFormat (1..7).
int32_t NimbraSurface_Create(int32_t width, int32_t height, uint32_t format, uint32_t flags, NimbraSurface** out);
void NimbraSurface_Destroy(NimbraSurface* surface);

// Pixel pointer (and pitch), or null when not lockable. Locking twice returns the
// pointer again; every unlock counts as a change of the pixels.
void* NimbraSurface_Lock(NimbraSurface* surface, int32_t* out_pitch);
void NimbraSurface_Unlock(NimbraSurface* surface);
int32_t NimbraSurface_IsLocked(const NimbraSurface* surface);

int32_t NimbraSurface_Clear(NimbraSurface* surface, uint32_t value);
int32_t NimbraSurface_ClearRect(NimbraSurface* surface, const NimbraRectI* rect, uint32_t value);

// Copies `source_rect` (null: all) of source to (x, y); flags bit 0 honours the
// source's colour key.
int32_t NimbraSurface_Blit(NimbraSurface* destination, int32_t x, int32_t y, NimbraSurface* source,
                           const NimbraRectI* source_rect, uint32_t flags);

int32_t NimbraSurface_SetColorKey(NimbraSurface* surface, int32_t enabled, uint32_t key);
int32_t NimbraSurface_HasColorKey(const NimbraSurface* surface);
uint32_t NimbraSurface_GetColorKey(const NimbraSurface* surface);

// Format 1 only: colours are `count` (<= 256) entries of R, G, B, A.
int32_t NimbraSurface_SetPalette(NimbraSurface* surface, const uint8_t* colors, int32_t count);

// Fills the pixel part of a frame record; the caller fills destination and the
// other presentation fields.
int32_t NimbraSurface_GetFrameView(const NimbraSurface* surface, NimbraPixelFrame* out);

int32_t NimbraSurface_GetWidth(const NimbraSurface* surface);
int32_t NimbraSurface_GetHeight(const NimbraSurface* surface);
int32_t NimbraSurface_GetPitch(const NimbraSurface* surface);
int32_t NimbraSurface_GetBpp(const NimbraSurface* surface);
uint32_t NimbraSurface_GetFormat(const NimbraSurface* surface);
uint32_t NimbraSurface_GetFlags(const NimbraSurface* surface);
uint32_t NimbraSurface_GetGeneration(const NimbraSurface* surface);

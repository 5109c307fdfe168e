// Builders for the DirectDraw emulation's tests: surface descriptions as the VEK98
// code fills them, DirectDraw objects in a display mode, and pixel access that
// goes straight to a surface's platform pixels (no Lock, so no flag changes).
#pragma once

#include <cstdint>
#include <vector>

#include "dx/ddraw_objects.h"

struct NimbraTexture;

DDPIXELFORMAT VekDd_Format565(void);
DDPIXELFORMAT VekDd_Format1555(void);
DDPIXELFORMAT VekDd_Format4444(void);
DDPIXELFORMAT VekDd_Format8(void);

// A primary; with `flip` it asks for a flip chain of `back_buffers`.
DDSURFACEDESC VekDd_PrimaryDesc(bool flip, uint32_t back_buffers);
// An offscreen surface of the display's format.
DDSURFACEDESC VekDd_OffscreenDesc(int32_t width, int32_t height);
// A texture of an explicit format, with a mip chain when `mips` is 2 or more.
DDSURFACEDESC VekDd_TextureDesc(int32_t width, int32_t height, const DDPIXELFORMAT& format, uint32_t mips);
// A 16-bit Z-buffer of the display's size.
DDSURFACEDESC VekDd_ZBufferDesc(void);

// A DirectDraw object in width x height at bpp bits per pixel (null on failure).
IDirectDraw* VekDd_Create(uint32_t width, uint32_t height, uint32_t bpp);
// CreateSurface's surface, or null.
IDirectDrawSurface* VekDd_Surface(IDirectDraw* dd, const DDSURFACEDESC& desc);

uint32_t VekDd_Pixel(IDirectDrawSurface* surface, int32_t x, int32_t y);
void VekDd_SetPixel(IDirectDrawSurface* surface, int32_t x, int32_t y, uint32_t value);
void VekDd_Fill(IDirectDrawSurface* surface, uint32_t value);
// A level of a GPU texture read back as RGBA bytes, top row first (GPU tests).
std::vector<uint8_t> VekDd_TextureLevel(NimbraTexture* texture, uint32_t mip, int32_t width, int32_t height);
// A 16-bit surface's pixels as RGBA bytes (5-6-5 widened), top row first.
std::vector<uint8_t> VekDd_Rgba565(IDirectDrawSurface* surface);

// Pixel transfers of the emulated DirectDraw surfaces (Blt, BltFast, Flip) and the
// keeping in step of a Direct3D surface's CPU pixels with its GPU render targets.
//
// A kind-2 surface carries two flags: CPU-newer (the pixels changed: unlock, CPU
// blit, CPU fill; the draw target must take them before the GPU draws on it) and
// GPU-newer (the draw target changed: a scene segment, a composition, a GPU clear,
// a flip swap; the pixels must be read back before the CPU reads them). A readback
// clears both; a writeback or composition clears CPU-newer and sets GPU-newer.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/nimbra_present.h"
#include "dx/dx5_types.h"

struct NimbraRenderTarget;

// Surface table slots 5, 7 and 11. Blt reads only DDBLT_COLORFILL, DDBLT_KEYSRC,
// DDBLT_ROP (SRCCOPY only) and DDBLT_DEPTHFILL; BltFast only DDBLTFAST_SRCCOLORKEY.
// Nothing is stretched: a copy goes to the destination rectangle's top-left corner,
// clipped by the destination; a source rectangle outside its surface is refused.
HRESULT DDSurface_Blt(IDirectDrawSurface* self, const RECT* destination_rect, IDirectDrawSurface* source,
                      const RECT* source_rect, uint32_t flags, const DDBLTFX* fx);
HRESULT DDSurface_BltFast(IDirectDrawSurface* self, uint32_t x, uint32_t y, IDirectDrawSurface* source,
                          const RECT* source_rect, uint32_t transfer_flags);
// Presents the override, else the back buffer; the CPU surfaces are not exchanged.
// E_FAIL when the present failed with a fatal renderer error.
HRESULT DDSurface_Flip(IDirectDrawSurface* self, IDirectDrawSurface* override_surface, uint32_t flags);

// Makes the pixels of a kind-2 surface current (reading the draw target back when
// it is newer); 1 on success and for any other surface.
int32_t DDShim_ReadbackRenderTarget(IDirectDrawSurface* surface);
// Makes the draw target current (composing newer pixels onto it). Called when a
// scene segment starts.
void DDShim_WritebackRenderTarget(IDirectDrawSurface* surface);
// Draws the source's pixels (or its rectangle, null for all) over the destination's
// draw target at (x, y), keyed by the source's colour key when asked; while
// rendering is switched off the copy goes to the destination's pixels instead. 1
// when done, 0 when it does not apply or failed.
int32_t DDShim_ComposeOntoRenderTarget(IDirectDrawSurface* destination, IDirectDrawSurface* source, int32_t x,
                                       int32_t y, const NimbraRectI* source_rect, int32_t keyed);
// Clears a GPU colour target of the surface to the colour of a 16-bit pixel value
// of the surface's format. 1 when done.
int32_t DDShim_ClearGpuTargetColor(IDirectDrawSurface* surface, NimbraRenderTarget* target, uint32_t value);

// Draws a software surface over the draw target of a kind-2 destination at (x, y)
// through a coverage mask: one byte per source pixel, rows `stride` bytes apart (0
// or less: the source width), scaling alpha by byte / 255. 1 when done.
int32_t NimbraDx5_ComposeSurfaceOverRenderTarget(IDirectDrawSurface* destination, int32_t x, int32_t y,
                                                 IDirectDrawSurface* source, const uint8_t* coverage,
                                                 int32_t stride);
// Stages a rectangle of a 16-bit Z-buffer's pixels for upload into the depth target
// of the render target it is attached to, at the start of that target's next scene
// segment (after a pending depth clear). DD_OK when staged; E_FAIL otherwise, with
// a fatal renderer error when the Z-buffer or rectangle is unfit.
HRESULT NimbraDx5_CommitDepthSurfaceRect(IDirectDrawSurface* zbuffer, const NimbraRectI* rect);

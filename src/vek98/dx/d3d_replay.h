// Scene segments of the Direct3D emulation: the execute-buffer replay and the
// drawing of a device's open segment into its render surface. Execute and the
// scene brackets are not replayed yet, so no segment ever opens: a flush finds
// nothing to draw. Main thread only.
#pragma once

#include <cstdint>

#include "vek98/dx/dx5_types.h"

// Draws and closes the device's open segment; 1 on success and when nothing is open.
int32_t D3DCompat_FlushSceneSegment(IDirect3DDevice* device);
// The same for the surface's Direct3D device; 1 when it has none. Called before every
// CPU access to a render target, before presenting, before depth uploads, texture
// loads and device release.
int32_t D3DCompat_FlushRenderTargetPass(IDirectDrawSurface* surface);
// Releases what the replay keeps for the process (called by NimbraDx5_Shutdown).
void D3DCompat_Shutdown(void);

// Slots 8, 19 and 20 of the device table. Until the replay exists they answer
// E_NOTIMPL and change nothing.
HRESULT D3DDevice_Execute(IDirect3DDevice* self, IDirect3DExecuteBuffer* buffer, IDirect3DViewport* viewport,
                          uint32_t flags);
HRESULT D3DDevice_BeginScene(IDirect3DDevice* self);
HRESULT D3DDevice_EndScene(IDirect3DDevice* self);

#include "vek98/dx/d3d_replay.h"

#include "vek98/dx/d3d_compat.h"
#include "vek98/dx/ddraw_objects.h"

int32_t D3DCompat_FlushSceneSegment(IDirect3DDevice* device)
{
    if (!device || !device->segment_open) return 1;
    // Nothing opens a segment before the replay exists; should one be open, it holds
    // no draws, and closing it drops only its pending depth clear.
    device->segment_open = 0;
    device->segment_depth_clear_pending = 0;
    return 1;
}

int32_t D3DCompat_FlushRenderTargetPass(IDirectDrawSurface* surface)
{
    if (!surface || !surface->d3d_device) return 1;
    return D3DCompat_FlushSceneSegment(surface->d3d_device);
}

void D3DCompat_Shutdown(void) {}

HRESULT D3DDevice_Execute(IDirect3DDevice* self, IDirect3DExecuteBuffer* buffer, IDirect3DViewport* viewport,
                          uint32_t flags)
{
    (void)self;
    (void)buffer;
    (void)viewport;
    (void)flags;
    return E_NOTIMPL;
}

HRESULT D3DDevice_BeginScene(IDirect3DDevice* self)
{
    (void)self;
    return E_NOTIMPL;
}

HRESULT D3DDevice_EndScene(IDirect3DDevice* self)
{
    (void)self;
    return E_NOTIMPL;
}

// Scene segments of the Direct3D emulation: execute buffers replayed as GPU draws.
//
// Between BeginScene and EndScene a device collects the triangles of its execute
// buffers (pre-transformed vertices, render states, triangle lists) as draw records
// in its scene batch: runs of triangles of equal state, each with its pipeline,
// sampler and texture. The batch is drawn into the render surface's draw target as
// one "scene segment" whenever the CPU side needs the target (a blit, lock, readback,
// present, texture load or depth commit flushes it) and at EndScene; the next execute
// opens a new segment. A segment starts by writing the surface's newer CPU pixels
// back and takes over the surface's pending depth clear. While classic flight
// rendering is switched off executes only track the render state.
//
// Every failure requests a fatal renderer error naming its phase. Main thread only.
#pragma once

#include <cstdint>

#include "dx/dx5_types.h"

struct NimbraGraphicsPipeline;
struct NimbraSampler;
struct NimbraTexture;

// Draws and closes the device's open segment; 1 on success and when nothing is open.
int32_t D3DCompat_FlushSceneSegment(IDirect3DDevice* device);
// The same for the surface's Direct3D device; 1 when it has none. Called before every
// CPU access to a render target, before presenting, before depth uploads, texture
// loads and device release.
int32_t D3DCompat_FlushRenderTargetPass(IDirectDrawSurface* surface);
// Destroys the cached pipelines and samplers, the shaders and the white texture,
// frees the scratch arrays and logs how often each execute-buffer warning occurred
// (called by NimbraDx5_Shutdown).
void D3DCompat_Shutdown(void);

// Replays one execute buffer into the device's scene batch; 1 on success. Fails for a
// buffer without memory, more than 65536 vertices, vertices (from the execute data's
// vertex offset) or an instruction area outside the buffer, a device not in a scene
// or without a draw target, and any allocation or GPU object failure.
int32_t D3DCompat_ExecuteBuffer(IDirect3DDevice* device, IDirect3DExecuteBuffer* buffer);

// Slots 8, 19 and 20 of the device table. Execute ignores the viewport and flags
// (the device's own viewport applies) and requests "Direct3D execute-buffer
// recording" when the replay fails.
HRESULT D3DDevice_Execute(IDirect3DDevice* self, IDirect3DExecuteBuffer* buffer, IDirect3DViewport* viewport,
                          uint32_t flags);
HRESULT D3DDevice_BeginScene(IDirect3DDevice* self);
HRESULT D3DDevice_EndScene(IDirect3DDevice* self);

// --- Inspection (tests, diagnostics) -------------------------------------------------

// The eight-value key a cached pipeline was made for: colour format 1, depth format 5,
// depth test, z write, z function code, alpha test, blend enable, map blend. False
// for a pipeline not in the cache.
bool D3DCompat_PipelineKey(const NimbraGraphicsPipeline* pipeline, int32_t key[8]);
// (minification, magnification, wrap) a cached sampler was made for.
bool D3DCompat_SamplerKey(const NimbraSampler* sampler, int32_t key[3]);
// The 1x1 white texture of draws without a texture (null before the first use).
NimbraTexture* D3DCompat_WhiteTexture(void);
uint32_t D3DCompat_CachedPipelineCount(void);

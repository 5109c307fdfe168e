// The emulated Direct3D objects: the Direct3D object, devices, viewports, execute
// buffers and textures, the device and texture-format enumerations the game
// chooses from, the texture-handle table and the conversion of DirectDraw texture
// surfaces into GPU textures. Replaying execute buffers and drawing scene segments
// is d3d_replay. Main thread only.
#pragma once

#include <cstdint>

#include "dx/dx5_types.h"

struct NimbraTexture;
struct NimbraBuffer;
struct NimbraGraphicsPipeline;
struct NimbraSampler;

struct IDirect3D {
    const IDirect3DVtbl* lpVtbl;
    int32_t ref_count;
    IDirectDraw* ddraw; // the DirectDraw object it came from (no reference, never read)
};

struct IDirect3DViewport {
    const IDirect3DViewportVtbl* lpVtbl;
    int32_t ref_count;
    int32_t x, y, width, height;
    float min_z, max_z;
    IDirect3DDevice* device; // set by AddViewport, no reference
};

struct IDirect3DExecuteBuffer {
    const IDirect3DExecuteBufferVtbl* lpVtbl;
    int32_t ref_count;
    uint8_t* memory; // owned, `size` bytes; null for 0
    uint32_t size;
    uint32_t vertex_offset;
    uint32_t vertex_count;
    uint32_t instruction_offset;
    uint32_t instruction_length;
};

struct IDirect3DTexture {
    const IDirect3DTextureVtbl* lpVtbl;
    int32_t ref_count;
    IDirectDrawSurface* surface; // obtained from, no reference (cleared when the surface goes)
    IDirect3DDevice* device;     // set by GetHandle (cleared when the device goes)
    uint32_t handle;
    NimbraTexture* gpu_texture;  // made by the first Load, destroyed with the object
};

// The device's render state: nine values, in this order.
struct D3DRenderState {
    int32_t z_func;     // comparison code 0..5 (0 always)
    int32_t z_write;
    int32_t alpha_test;
    int32_t blend_enable;
    int32_t map_blend;  // D3DTEXTUREBLEND numbering
    int32_t min_filter; // D3DFILTER numbering
    int32_t mag_filter;
    int32_t wrap;
    int32_t texture_handle;
};

// The vertex the GPU vertex buffer holds (32 bytes): colours as red, green, blue,
// alpha bytes.
struct D3DProjectedVertex {
    float sx, sy, sz, rhw;
    uint8_t color[4];
    uint8_t specular[4];
    float tu, tv;
};
static_assert(sizeof(D3DProjectedVertex) == 32, "a projected vertex is 32 bytes");

// One draw of a scene segment: a run of triangles of equal state.
struct D3DDrawRun {
    int32_t z_func, z_write, alpha_test, blend_enable, map_blend, min_filter, mag_filter, wrap;
    NimbraGraphicsPipeline* pipeline;
    NimbraSampler* sampler;
    NimbraTexture* texture;
    float vertex_uniforms[8]; // segment viewport x, y, width, height, then 1, 0, 0, 0
    int32_t first_index;
    int32_t index_count;
    int32_t base_vertex;
};

// What one scene segment draws, owned by its device.
struct D3DSceneBatch {
    NimbraBuffer* vertex_buffer;
    uint32_t vertex_buffer_size; // bytes
    NimbraBuffer* index_buffer;
    uint32_t index_buffer_size;
    D3DProjectedVertex* vertices;
    uint32_t vertex_count, vertex_capacity;
    uint16_t* indices;
    uint32_t index_count, index_capacity;
    D3DDrawRun* draws;
    uint32_t draw_count, draw_capacity;
};

struct IDirect3DDevice {
    const IDirect3DDeviceVtbl* lpVtbl;
    int32_t ref_count;
    IDirectDrawSurface* render_surface; // kind 2; cleared when the surface goes
    IDirect3DViewport* viewport;        // the viewport added last
    D3DSceneBatch* batch;               // owned
    int32_t segment_open;
    int32_t segment_x, segment_y, segment_width, segment_height;
    int32_t segment_depth_clear_pending;
    float segment_depth_clear_value;
    int32_t in_scene; // between BeginScene and EndScene
    NimbraTexture** textures; // indexed by texture handle; handle 0 is never issued
    uint32_t texture_count;
    D3DRenderState state;
};

extern const IDirect3DVtbl g_d3dVtbl;
extern const IDirect3DDeviceVtbl g_d3dDeviceVtbl;
extern const IDirect3DViewportVtbl g_d3dViewportVtbl;
extern const IDirect3DExecuteBufferVtbl g_d3dExecBufVtbl;
extern const IDirect3DTextureVtbl g_d3dTextureVtbl;

// The identity and description strings of the one enumerated device.
#define D3D_COMPAT_DEVICE_DESCRIPTION "Nimbra Direct3D HAL device"
#define D3D_COMPAT_DEVICE_NAME "Nimbra HAL"
// Usage of the two colour targets of a Direct3D surface.
enum : uint32_t { D3D_COMPAT_TARGET_USAGE = 24 };

// Each returns the new object (count 1) or null.
IDirect3D* D3DCompat_CreateD3D(IDirectDraw* ddraw);
// Gives the surface its two RGBA8 colour targets and its D16 depth target when it
// has none yet (kind 2 from then on) and a device rendering into it; null for a null
// surface or when a target cannot be made (those made are destroyed again).
IDirect3DDevice* D3DCompat_CreateDeviceForSurface(IDirectDrawSurface* surface);
IDirect3DTexture* D3DCompat_CreateTexture(IDirectDrawSurface* surface);
// Called by the surface's destruction: devices and textures forget it.
void D3DCompat_ForgetSurface(IDirectDrawSurface* surface);

// The texel conversion of a texture load for one level: width x height x 4 bytes
// (R, G, B, A) from the level's locked pixels. 0 when the level has no explicit
// format or pixels, or cannot be locked.
int32_t D3DCompat_ConvertLevel(IDirectDrawSurface* level, uint8_t* rgba);

// --- Inspection (tests, diagnostics) -------------------------------------------------

uint32_t D3DCompat_LiveDeviceCount(void);
uint32_t D3DCompat_LiveTextureCount(void);

/*
 * Emulates Direct3D objects as plain structs with hand-filled method tables and reference counts,
 * and turns DirectDraw surfaces into GPU textures. A texture gets a slot in a device's handle
 * table through GetHandle; Load converts the surface's levels to RGBA8, uploads them and puts the
 * GPU texture into that slot. Objects point at one another without counting references, so the
 * three lists of live objects are the shared state through which a release or
 * D3DCompat_ForgetSurface finds and clears the pointers that would dangle. Whatever changes or
 * destroys a texture a device may still draw with flushes that device's scene segment first.
 */
#include "dx/d3d_compat.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_surface.h"
#include "dx/d3d_replay.h"
#include "dx/ddraw_objects.h"
#include "dx/dx_object_list.h"

namespace {

// Devices, viewports and textures alive: they link to one another and to surfaces
// without references, and a link to an object that went is cleared with it.
DxObjectList s_devices;
DxObjectList s_viewports;
DxObjectList s_textures;

// A texture handle table never grows past this many entries.
constexpr uint32_t kMaxTextureHandles = 1u << 20;
// The levels a texture load takes at most (a full chain of a 2^31-texel side).
constexpr uint32_t kMaxTextureLevels = 32;

// The lists hold untyped pointers, so these casts are right as long as each list receives objects
// of its own type, as the DxObjectList_Add calls below do. The index must be below the list's
// count.
IDirect3DDevice* device_at(uint32_t i) { return static_cast<IDirect3DDevice*>(s_devices.items[i]); }
IDirect3DViewport* viewport_at(uint32_t i) { return static_cast<IDirect3DViewport*>(s_viewports.items[i]); }
IDirect3DTexture* texture_at(uint32_t i) { return static_cast<IDirect3DTexture*>(s_textures.items[i]); }

// Every handle entry naming `old` names `replacement` from now on; the segments that
// may still sample `old` are drawn first.
void replace_in_handle_tables(const NimbraTexture* old, NimbraTexture* replacement)
{
    // Every device is searched to the end of its table, because repeated GetHandle calls can put
    // one texture into several slots and on several devices. `old` must not be null: a null would
    // match the empty slots too.
    for (uint32_t d = 0; d < s_devices.count; ++d) {
        IDirect3DDevice* device = device_at(d);
        bool flushed = false;
        for (uint32_t i = 0; i < device->texture_count; ++i) {
            if (device->textures[i] != old) continue;
            // The flush comes before the first slot changes and once per device; a device that
            // doesn't name `old` keeps its segment open. The slots change even when the flush
            // fails, since the caller is about to destroy `old`.
            if (!flushed) {
                (void)D3DCompat_FlushSceneSegment(device);
                flushed = true;
            }
            device->textures[i] = replacement;
        }
    }
}

// --- The Direct3D object ------------------------------------------------------------------

uint32_t D3D_Release(IDirect3D* self)
{
    // As in the other releases here, the count drops only while other references remain: 2 becomes
    // 1 and 1 is returned, while a count of 1 goes straight to the free and returns 0.
    if (self->ref_count > 1) return (uint32_t)--self->ref_count;
    free(self);
    return 0;
}

// The one device the game can choose: a hardware device described twice.
HRESULT D3D_EnumDevices(IDirect3D* self, D3DEnumDevicesCallback callback, void* context)
{
    (void)self;
    // The description is passed twice, as hardware and as software device, and the callback's
    // answer is ignored because there is no second device to go on to.
    if (!callback) return E_INVALIDARG;
    D3DDEVICEDESC desc = {};
    desc.dwSize = sizeof(D3DDEVICEDESC);
    desc.dcmColorModel = D3DCOLOR_RGB;
    desc.dpcTriCaps.dwSize = sizeof(D3DPRIMCAPS);
    desc.dpcTriCaps.dwZCmpCaps = 0xFF;
    desc.dpcTriCaps.dwShadeCaps = 0x4000;        // alpha Gouraud blending
    desc.dpcTriCaps.dwTextureCaps = 0xD;         // perspective, alpha, transparency
    desc.dpcTriCaps.dwTextureFilterCaps = 0x1A;  // linear, mip-linear, linear-mip-nearest
    desc.dpcTriCaps.dwTextureBlendCaps = 0x8;    // modulate-alpha
    desc.dpcTriCaps.dwTextureAddressCaps = 5;    // wrap, clamp
    desc.dwDeviceRenderBitDepth = DDBD_16;
    desc.dwDeviceZBufferBitDepth = DDBD_16;
    desc.dwMaxBufferSize = 65536;
    desc.dwMaxVertexCount = 8192;
    // The GUID, the strings and the description live on this stack frame, so a callback that wants
    // to keep them has to copy them before it returns.
    GUID guid = IID_IDirect3DHALDevice;
    char description[] = D3D_COMPAT_DEVICE_DESCRIPTION;
    char name[] = D3D_COMPAT_DEVICE_NAME;
    (void)callback(&guid, description, name, &desc, &desc, context);
    return DD_OK;
}

// The new viewport starts zeroed: an empty rectangle and no device until SetViewport and
// AddViewport are called. `*out` is cleared before the first step that can fail, so after E_FAIL
// the caller holds null.
HRESULT D3D_CreateViewport(IDirect3D* self, IDirect3DViewport** out, void* outer)
{
    (void)self;
    (void)outer;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    auto* v = (IDirect3DViewport*)calloc(1, sizeof(IDirect3DViewport));
    if (!v) return E_FAIL;
    // A viewport outside the list could not be found by D3DDevice_Release and would keep a pointer
    // to a freed device, so failing to register it fails the creation.
    if (!DxObjectList_Add(&s_viewports, v)) {
        free(v);
        return E_FAIL;
    }
    v->lpVtbl = &g_d3dViewportVtbl;
    v->ref_count = 1;
    *out = v;
    return DD_OK;
}

// --- Devices ----------------------------------------------------------------------------

void batch_destroy(D3DSceneBatch* batch)
{
    // Null is accepted. The batch comes zeroed from calloc, so arrays that were never grown are
    // null, which free ignores.
    if (!batch) return;
    Nimbra_DestroyBuffer(batch->vertex_buffer);
    Nimbra_DestroyBuffer(batch->index_buffer);
    free(batch->vertices);
    free(batch->indices);
    free(batch->draws);
    free(batch);
}

// The render targets stay with the surface.
uint32_t D3DDevice_Release(IDirect3DDevice* self)
{
    // The last release runs in a fixed order: draw what is still collected while batch, surface
    // and texture table exist, then unlink the device from the other objects, then free what it
    // owns.
    if (self->ref_count > 1) return (uint32_t)--self->ref_count;
    (void)D3DCompat_FlushSceneSegment(self);
    // D3DCompat_CreateDeviceForSurface overwrites this link, so the surface may already belong to
    // a newer device; the comparison keeps that newer link intact.
    if (self->render_surface && self->render_surface->d3d_device == self) self->render_surface->d3d_device = nullptr;
    DxObjectList_Remove(&s_devices, self);
    for (uint32_t i = 0; i < s_viewports.count; ++i)
        if (viewport_at(i)->device == self) viewport_at(i)->device = nullptr;
    // Textures outlive the device with their GPU texture. Clearing device and handle keeps a later
    // Load from flushing or writing into the freed device, and the texture can still get a handle
    // on another one.
    for (uint32_t i = 0; i < s_textures.count; ++i) {
        IDirect3DTexture* t = texture_at(i);
        if (t->device != self) continue;
        t->device = nullptr;
        t->handle = 0;
    }
    batch_destroy(self->batch);
    free(self->textures);
    free(self);
    return 0;
}

// Both descriptions stay as the caller passed them; the capabilities are handed out by
// D3D_EnumDevices.
HRESULT D3DDevice_GetCaps(IDirect3DDevice* self, D3DDEVICEDESC* hardware, D3DDEVICEDESC* software)
{
    (void)self;
    (void)hardware;
    (void)software;
    return DD_OK;
}

// Only the size is read from the description. Memory and object start zeroed, so the vertex and
// instruction ranges are empty until SetExecuteData sets them.
HRESULT D3DDevice_CreateExecuteBuffer(IDirect3DDevice* self, D3DEXECUTEBUFFERDESC* desc, IDirect3DExecuteBuffer** out,
                                      void* outer)
{
    (void)self;
    (void)outer;
    if (!desc || !out) return E_INVALIDARG;
    *out = nullptr;
    auto* b = (IDirect3DExecuteBuffer*)calloc(1, sizeof(IDirect3DExecuteBuffer));
    if (!b) return E_FAIL;
    // A size of 0 is a valid request: the buffer exists with null memory, and Lock then hands out
    // null.
    if (desc->dwBufferSize) {
        b->memory = (uint8_t*)calloc(1, desc->dwBufferSize);
        if (!b->memory) {
            free(b);
            return E_FAIL;
        }
    }
    b->lpVtbl = &g_d3dExecBufVtbl;
    b->ref_count = 1;
    b->size = desc->dwBufferSize;
    *out = b;
    return DD_OK;
}

// The link runs both ways: the device knows its current viewport, and the viewport's pointer is
// how Clear2 reaches the render surface. Neither side counts a reference; the release of either
// one clears the other's pointer.
HRESULT D3DDevice_AddViewport(IDirect3DDevice* self, IDirect3DViewport* viewport)
{
    if (!viewport) return E_INVALIDARG;
    self->viewport = viewport;
    viewport->device = self;
    return DD_OK;
}

HRESULT D3DDevice_DeleteViewport(IDirect3DDevice* self, IDirect3DViewport* viewport)
{
    if (!viewport) return E_INVALIDARG;
    // Only the current viewport is unlinked. For another one both links stay as they are and the
    // call still succeeds.
    if (self->viewport == viewport) {
        self->viewport = nullptr;
        viewport->device = nullptr;
    }
    return DD_OK;
}

// The texture formats in order of preference, each a DDSURFACEDESC of a texture.
HRESULT D3DDevice_EnumTextureFormats(IDirect3DDevice* self, D3DEnumTextureFormatsCallback callback, void* context)
{
    (void)self;
    if (!callback) return E_INVALIDARG;
    struct Format {
        uint32_t flags, bits, red, green, blue, alpha;
    };
    // The masks offered here are what scale_channel later expands. With 1-5-5-5, for example, the
    // alpha mask 0x8000 is a single bit, so alpha becomes 0 or 255. The palettised format has no
    // masks because its texels are looked up by index.
    static const Format kFormats[] = {
        {DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},                          // 5-6-5
        {DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},  // 1-5-5-5
        {DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},     // 4-4-4-4
        {DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0},                // palettised
    };
    for (const Format& f : kFormats) {
        // Built afresh for each format, so that a change the callback makes to one description
        // can't leak into the next.
        DDSURFACEDESC desc = {};
        desc.dwSize = DDSURFACEDESC_SIZE32;
        desc.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = f.flags;
        desc.ddpfPixelFormat.dwRGBBitCount = f.bits;
        desc.ddpfPixelFormat.dwRBitMask = f.red;
        desc.ddpfPixelFormat.dwGBitMask = f.green;
        desc.ddpfPixelFormat.dwBBitMask = f.blue;
        desc.ddpfPixelFormat.dwRGBAlphaBitMask = f.alpha;
        // A callback that returns 0 has made its choice and ends the enumeration, which still
        // counts as success.
        if (callback(&desc, context) == 0) break;
    }
    return DD_OK;
}

// --- Viewports -------------------------------------------------------------------------

uint32_t D3DViewport_Release(IDirect3DViewport* self)
{
    // The last release takes the viewport out of the list and out of the device that has it as
    // current, so that no device is left with a pointer to freed memory.
    if (self->ref_count > 1) return (uint32_t)--self->ref_count;
    DxObjectList_Remove(&s_viewports, self);
    for (uint32_t i = 0; i < s_devices.count; ++i)
        if (device_at(i)->viewport == self) device_at(i)->viewport = nullptr;
    free(self);
    return 0;
}

// Only the position, size and depth range are used.
HRESULT D3DViewport_SetViewport(IDirect3DViewport* self, const D3DVIEWPORT* desc)
{
    if (!desc) return E_INVALIDARG;
    self->x = (int32_t)desc->dwX;
    self->y = (int32_t)desc->dwY;
    self->width = (int32_t)desc->dwWidth;
    self->height = (int32_t)desc->dwHeight;
    self->min_z = desc->dvMinZ;
    self->max_z = desc->dvMaxZ;
    return DD_OK;
}

HRESULT D3DViewport_SetBackground(IDirect3DViewport* self, uint32_t material)
{
    (void)self;
    (void)material;
    return DD_OK;
}

// Only the depth clear acts, and only when the next scene segment starts; the
// rectangles, the colour and the stencil are ignored.
HRESULT D3DViewport_Clear2(IDirect3DViewport* self, uint32_t rect_count, const D3DRECT* rects, uint32_t flags,
                           uint32_t color, float z, uint32_t stencil)
{
    (void)rect_count;
    (void)rects;
    (void)color;
    (void)stencil;
    // A viewport not attached to a device, or whose device has lost its surface, has nothing to
    // clear; the call succeeds without effect. The request is kept on the surface, and a second
    // clear before it is taken up replaces the depth value of the first.
    if ((flags & D3DCLEAR_ZBUFFER) && self->device && self->device->render_surface) {
        IDirectDrawSurface* surface = self->device->render_surface;
        surface->depth_clear_pending = 1;
        surface->depth_clear_value = z;
    }
    return DD_OK;
}

// --- Execute buffers ------------------------------------------------------------------------

uint32_t D3DExecBuf_Release(IDirect3DExecuteBuffer* self)
{
    if (self->ref_count > 1) return (uint32_t)--self->ref_count;
    free(self->memory);
    free(self);
    return 0;
}

HRESULT D3DExecBuf_Lock(IDirect3DExecuteBuffer* self, D3DEXECUTEBUFFERDESC* desc)
{
    // The caller gets the buffer's own memory, not a copy, so what it writes is in place at once
    // and Unlock has nothing to carry back. The pointer is good until the last release.
    if (!desc) return E_INVALIDARG;
    desc->lpData = self->memory;
    desc->dwBufferSize = self->size;
    return DD_OK;
}

HRESULT D3DExecBuf_Unlock(IDirect3DExecuteBuffer* self)
{
    (void)self;
    return DD_OK;
}

// Notes where vertices and instructions lie within the buffer; the memory itself isn't read here.
HRESULT D3DExecBuf_SetExecuteData(IDirect3DExecuteBuffer* self, const D3DEXECUTEDATA* data)
{
    if (!data) return E_INVALIDARG;
    self->vertex_offset = data->dwVertexOffset;
    self->vertex_count = data->dwVertexCount;
    self->instruction_offset = data->dwInstructionOffset;
    self->instruction_length = data->dwInstructionLength;
    return DD_OK;
}

// --- Textures ----------------------------------------------------------------------------

// The GPU texture goes with the object; the handle entries naming it empty (their
// draws fall back to white) while later handles still count up.
uint32_t D3DTexture_Release(IDirect3DTexture* self)
{
    if (self->ref_count > 1) return (uint32_t)--self->ref_count;
    DxObjectList_Remove(&s_textures, self);
    // A texture that was never loaded has no GPU texture and must skip this: searching for null
    // would match empty slots and flush for nothing. Otherwise the slots are emptied, which
    // flushes pending draws, before the GPU texture is destroyed.
    if (self->gpu_texture) {
        replace_in_handle_tables(self->gpu_texture, nullptr);
        Nimbra_DestroyTexture(self->gpu_texture);
    }
    free(self);
    return 0;
}

HRESULT D3DTexture_GetHandle(IDirect3DTexture* self, IDirect3DDevice* device, uint32_t* handle)
{
    if (!device || !handle) return E_INVALIDARG;
    // Every call issues a new handle; 0 is never issued.
    const uint32_t issued = device->texture_count ? device->texture_count : 1;
    // The first call on a new device finds a count of 0 and issues 1: two entries are allocated,
    // slot 0 stays null and the count becomes 2, so the next call issues 2. The limit is tested
    // before the table grows.
    if (issued >= kMaxTextureHandles) return E_FAIL;
    // The device's pointer is replaced only after success; when realloc fails the old table is
    // still valid and stays in use.
    auto* grown = (NimbraTexture**)realloc(device->textures, (size_t)(issued + 1) * sizeof(NimbraTexture*));
    if (!grown) return E_FAIL;
    for (uint32_t i = device->texture_count; i <= issued; ++i) grown[i] = nullptr;
    device->textures = grown;
    device->texture_count = issued + 1;
    // Before the first Load this stores null, and Load fills the slot once the upload has
    // succeeded.
    device->textures[issued] = self->gpu_texture;
    // The texture remembers just its latest device and handle. Slots from earlier calls remain,
    // and replace_in_handle_tables finds them by comparing pointers.
    self->device = device;
    self->handle = issued;
    *handle = issued;
    return DD_OK;
}

// The levels of a load: the source surface and those linked through `next`, as many
// as a full mip chain of its size holds and while each has its mip level's size.
uint32_t load_levels(IDirectDrawSurface* top, IDirectDrawSurface** levels)
{
    // Counts the halvings of the longer side down to 1. A surface of 64 x 16 gives 64, 32, 16, 8,
    // 4, 2, 1, so 7 levels at most.
    int32_t side = top->width > top->height ? top->width : top->height;
    uint32_t pyramid = 1;
    while (side > 1) {
        side >>= 1;
        ++pyramid;
    }
    uint32_t count = 0;
    for (IDirectDrawSurface* s = top; s && count < pyramid && count < kMaxTextureLevels; s = s->next) {
        // Each side halves per level but stays at least 1: for 64 x 16, level 5 must be 2 x 1,
        // because 16 >> 5 is 0. The first surface of another size ends the chain, and the levels
        // before it are used.
        const int32_t w = top->width >> count > 0 ? top->width >> count : 1;
        const int32_t h = top->height >> count > 0 ? top->height >> count : 1;
        if (s->width != w || s->height != h) break;
        levels[count++] = s;
    }
    // At least 1 for a top surface with positive sides, since level 0 is compared with itself.
    return count;
}

HRESULT D3DTexture_Load(IDirect3DTexture* self, IDirect3DTexture* source)
{
    // The source's surface is null once D3DCompat_ForgetSurface has run for it. The destination's
    // own surface plays no part in a load.
    if (!source || !source->surface || !source->surface->explicit_format) return E_INVALIDARG;
    IDirectDrawSurface* top = source->surface;
    if (top->width <= 0 || top->height <= 0) return E_FAIL;
    // Triangles collected so far must be drawn with the old texels, so the segment is flushed
    // before the texture is replaced or overwritten. If that fails, the texture is left untouched.
    if (self->device && !D3DCompat_FlushSceneSegment(self->device)) return E_FAIL;

    IDirectDrawSurface* levels[kMaxTextureLevels];
    const uint32_t count = load_levels(top, levels);

    // A later source of another size or mip count gets a texture of its own.
    NimbraTexture* texture = self->gpu_texture;
    // A GPU texture of the same width, height and level count is reused, which leaves the handle
    // slots valid as they are.
    if (!texture || Nimbra_TextureGetWidth(texture) != top->width ||
        Nimbra_TextureGetHeight(texture) != top->height || Nimbra_TextureGetMipCount(texture) != count) {
        NimbraTextureDesc desc = {};
        desc.width = top->width;
        desc.height = top->height;
        desc.mip_count = (int32_t)count;
        desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
        desc.name = "DX5 Direct3D texture";
        // The new texture is made before the old one is given up, so a failure here leaves the old
        // texture and its handles working.
        NimbraTexture* made = Nimbra_CreateTexture(&desc);
        if (!made) {
            Nimbra_RequestFatalRendererError("Direct3D compatibility texture upload");
            return E_FAIL;
        }
        if (texture) {
            // The order matters: the slots move to the new texture, flushing draws that may use
            // the old one, and only then is the old one destroyed.
            replace_in_handle_tables(texture, made);
            Nimbra_DestroyTexture(texture);
        }
        // The object owns the new texture from here on, even if the conversion or upload below
        // fails, so Release will destroy it.
        self->gpu_texture = texture = made;
    }

    // Starting with null pointers lets the loop at the end free all entries, including levels that
    // were not reached after a failure.
    uint8_t* buffers[kMaxTextureLevels] = {};
    NimbraTextureUpload uploads[kMaxTextureLevels] = {};
    bool converted = true;
    for (uint32_t i = 0; i < count && converted; ++i) {
        IDirectDrawSurface* level = levels[i];
        // Four bytes per texel, multiplied as size_t so that large sides don't overflow 32-bit
        // arithmetic. A failed allocation counts as a failed conversion and ends the loop.
        buffers[i] = (uint8_t*)malloc((size_t)level->width * (size_t)level->height * 4u);
        converted = buffers[i] && D3DCompat_ConvertLevel(level, buffers[i]);
        uploads[i].texture = texture;
        uploads[i].mip_level = (int32_t)i;
        uploads[i].width = level->width;
        uploads[i].height = level->height;
        uploads[i].pixels = buffers[i];
        uploads[i].pitch = level->width * 4;
        uploads[i].pixel_format = NIMBRA_PIXEL_ABGR8888;
        uploads[i].cycle = i == 0 ? 1 : 0;
    }
    HRESULT result = converted ? DD_OK : E_FAIL;
    // Nothing goes to the GPU unless all levels were converted. A conversion failure just returns
    // E_FAIL, whereas a failed upload also requests a fatal renderer error.
    if (converted) {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        bool uploaded = cmd && Nimbra_UploadTextureBatchCmd(cmd, uploads, count);
        // A command buffer whose upload could not be recorded is cancelled; otherwise it is
        // submitted, so each one acquired ends in one of the two ways.
        if (cmd && !uploaded) Nimbra_CancelCommandBuffer(cmd);
        uploaded = uploaded && Nimbra_SubmitCommandBuffer(cmd);
        if (!uploaded) {
            Nimbra_RequestFatalRendererError("Direct3D compatibility texture upload");
            result = E_FAIL;
        }
    }
    for (uint32_t i = 0; i < count; ++i) free(buffers[i]);
    if (result != DD_OK) return result;
    // Publishes the texture under its latest handle. This matters when GetHandle came before the
    // first Load and stored null. Handle 0 means none was issued, and the upper bound keeps the
    // write inside the table.
    if (self->device && self->handle >= 1 && self->handle < self->device->texture_count)
        self->device->textures[self->handle] = texture;
    return DD_OK;
}

// (bits x 255 + max / 2) / max of the masked bits; 255 for an empty mask.
uint8_t scale_channel(uint32_t word, uint32_t mask)
{
    // Besides giving formats without alpha an opaque value, this return keeps the loop below from
    // searching an empty mask for a set bit without end.
    if (mask == 0) return 255;
    uint32_t shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    // The mask must be one unbroken run of bits for this to be the channel's largest value. With
    // mask 0xF800 and word 0x8000 the shift is 11, max is 31 and bits is 16, giving (4080 + 15) /
    // 31 = 132.
    const uint32_t max = mask >> shift;
    const uint32_t bits = (word & mask) >> shift;
    return (uint8_t)(((uint64_t)bits * 255u + max / 2u) / max);
}

} // namespace

// Callers reach a method by its position in the table, which the struct's declaration fixes; the
// initialisers here have to follow that same order.
const IDirect3DVtbl g_d3dVtbl = {
    .QueryInterface = DxObject_NoInterface<IDirect3D>,
    .AddRef = DxObject_AddRef<IDirect3D>,
    .Release = D3D_Release,
    .Initialize = nullptr,
    .EnumDevices = D3D_EnumDevices,
    .CreateLight = nullptr,
    .CreateMaterial = nullptr,
    .CreateViewport = D3D_CreateViewport,
    .FindDevice = nullptr,
};

// Execute, BeginScene and EndScene come from d3d_replay; the other methods filled in here are the
// ones above.
const IDirect3DDeviceVtbl g_d3dDeviceVtbl = {
    .QueryInterface = DxObject_NoInterface<IDirect3DDevice>,
    .AddRef = DxObject_AddRef<IDirect3DDevice>,
    .Release = D3DDevice_Release,
    .Initialize = nullptr,
    .GetCaps = D3DDevice_GetCaps,
    .SwapTextureHandles = nullptr,
    .CreateExecuteBuffer = D3DDevice_CreateExecuteBuffer,
    .GetStats = nullptr,
    .Execute = D3DDevice_Execute,
    .AddViewport = D3DDevice_AddViewport,
    .DeleteViewport = D3DDevice_DeleteViewport,
    .NextViewport = nullptr,
    .Pick = nullptr,
    .GetPickRecords = nullptr,
    .EnumTextureFormats = D3DDevice_EnumTextureFormats,
    .CreateMatrix = nullptr,
    .SetMatrix = nullptr,
    .GetMatrix = nullptr,
    .DeleteMatrix = nullptr,
    .BeginScene = D3DDevice_BeginScene,
    .EndScene = D3DDevice_EndScene,
    .GetDirect3D = nullptr,
};

const IDirect3DViewportVtbl g_d3dViewportVtbl = {
    .QueryInterface = DxObject_NoInterface<IDirect3DViewport>,
    .AddRef = DxObject_AddRef<IDirect3DViewport>,
    .Release = D3DViewport_Release,
    .Initialize = nullptr,
    .GetViewport = nullptr,
    .SetViewport = D3DViewport_SetViewport,
    .TransformVertices = nullptr,
    .LightElements = nullptr,
    .SetBackground = D3DViewport_SetBackground,
    .GetBackground = nullptr,
    .SetBackgroundDepth = nullptr,
    .GetBackgroundDepth = nullptr,
    .Clear = nullptr,
    .AddLight = nullptr,
    .DeleteLight = nullptr,
    .NextLight = nullptr,
    .GetViewport2 = nullptr,
    .SetViewport2 = nullptr,
    .SetBackgroundDepth2 = nullptr,
    .GetBackgroundDepth2 = nullptr,
    .Clear2 = D3DViewport_Clear2,
};

const IDirect3DExecuteBufferVtbl g_d3dExecBufVtbl = {
    .QueryInterface = DxObject_NoInterface<IDirect3DExecuteBuffer>,
    .AddRef = DxObject_AddRef<IDirect3DExecuteBuffer>,
    .Release = D3DExecBuf_Release,
    .Initialize = nullptr,
    .Lock = D3DExecBuf_Lock,
    .Unlock = D3DExecBuf_Unlock,
    .SetExecuteData = D3DExecBuf_SetExecuteData,
    .GetExecuteData = nullptr,
    .Validate = nullptr,
    .Optimize = nullptr,
};

const IDirect3DTextureVtbl g_d3dTextureVtbl = {
    .QueryInterface = DxObject_NoInterface<IDirect3DTexture>,
    .AddRef = DxObject_AddRef<IDirect3DTexture>,
    .Release = D3DTexture_Release,
    .Initialize = nullptr,
    .GetHandle = D3DTexture_GetHandle,
    .PaletteChanged = nullptr,
    .Load = D3DTexture_Load,
    .Unload = nullptr,
};

// This object isn't kept in a list, because the devices, viewports and textures hold no pointer to
// it that would need clearing.
IDirect3D* D3DCompat_CreateD3D(IDirectDraw* ddraw)
{
    auto* d3d = (IDirect3D*)calloc(1, sizeof(IDirect3D));
    if (!d3d) return nullptr;
    d3d->lpVtbl = &g_d3dVtbl;
    d3d->ref_count = 1;
    d3d->ddraw = ddraw;
    return d3d;
}

IDirect3DDevice* D3DCompat_CreateDeviceForSurface(IDirectDrawSurface* surface)
{
    if (!surface) return nullptr;
    // A surface that already has its targets keeps them, so a further device draws into the same
    // picture.
    if (!surface->draw_target) {
        NimbraRenderTargetDesc color = {surface->width, surface->height, NIMBRA_TEXTURE_FORMAT_RGBA8, 1,
                                        D3D_COMPAT_TARGET_USAGE, "DX5 Direct3D colour target"};
        NimbraRenderTargetDesc depth = {surface->width, surface->height, NIMBRA_TEXTURE_FORMAT_D16, 1, 0,
                                        "DX5 Direct3D depth target"};
        // Each target is tried only if the one before was made, so testing the last one covers all
        // three. The surface receives them together and never holds a partial set.
        NimbraRenderTarget* draw = Nimbra_CreateRenderTarget(&color);
        NimbraRenderTarget* shown = draw ? Nimbra_CreateRenderTarget(&color) : nullptr;
        NimbraDepthTarget* z = shown ? Nimbra_CreateDepthTarget(&depth) : nullptr;
        if (!z) {
            Nimbra_DestroyRenderTarget(shown);
            Nimbra_DestroyRenderTarget(draw);
            return nullptr;
        }
        surface->draw_target = draw;
        surface->shown_target = shown;
        surface->depth_target = z;
        surface->kind = DD_SURFACE_RENDER_TARGET;
        // The new draw target holds nothing yet: the pixels are the picture.
        if (surface->pixels) surface->cpu_newer = 1;
    }
    auto* device = (IDirect3DDevice*)calloc(1, sizeof(IDirect3DDevice));
    auto* batch = (D3DSceneBatch*)calloc(1, sizeof(D3DSceneBatch));
    // Registering comes last in the condition, so on failure there is no list entry to take back.
    // Targets made above stay with the surface for the next attempt.
    if (!device || !batch || !DxObjectList_Add(&s_devices, device)) {
        free(batch);
        free(device);
        return nullptr;
    }
    device->lpVtbl = &g_d3dDeviceVtbl;
    device->ref_count = 1;
    device->render_surface = surface;
    device->batch = batch;
    // By position: depth test always passes, depth isn't written, alpha test on, blending off,
    // modulate as map blend, nearest for both filters, wrapping on, and texture handle 0, which
    // names no texture.
    device->state = D3DRenderState{0, 0, 1, 0, 2, 1, 1, 1, 0};
    surface->d3d_device = device;
    return device;
}

// No GPU work happens here; the texture just remembers its surface until another texture's Load,
// or its own, reads it as the source.
IDirect3DTexture* D3DCompat_CreateTexture(IDirectDrawSurface* surface)
{
    if (!surface) return nullptr;
    auto* t = (IDirect3DTexture*)calloc(1, sizeof(IDirect3DTexture));
    if (!t) return nullptr;
    if (!DxObjectList_Add(&s_textures, t)) {
        free(t);
        return nullptr;
    }
    t->lpVtbl = &g_d3dTextureVtbl;
    t->ref_count = 1;
    t->surface = surface;
    return t;
}

// Has to run before the surface's memory goes. Afterwards Clear2 does nothing for such a device,
// and Load refuses such a texture as source, but GPU textures already loaded remain usable.
void D3DCompat_ForgetSurface(IDirectDrawSurface* surface)
{
    for (uint32_t i = 0; i < s_devices.count; ++i)
        if (device_at(i)->render_surface == surface) device_at(i)->render_surface = nullptr;
    for (uint32_t i = 0; i < s_textures.count; ++i)
        if (texture_at(i)->surface == surface) texture_at(i)->surface = nullptr;
}

int32_t D3DCompat_ConvertLevel(IDirectDrawSurface* level, uint8_t* rgba)
{
    if (!level || !rgba || !level->pixels || !level->explicit_format) return 0;
    // The surface may already be locked by someone else. Noting that beforehand lets the end of
    // the function undo only a lock taken here, leaving the other holder's lock in force.
    const bool was_locked = NimbraSurface_IsLocked(level->pixels) != 0;
    int32_t pitch = 0;
    const auto* pixels = (const uint8_t*)NimbraSurface_Lock(level->pixels, &pitch);
    if (!pixels) return 0;
    const DDPIXELFORMAT& pf = level->pixel_format;
    const bool key = level->color_key_enabled != 0;
    const bool wide = level->bits_per_pixel == 16;
    for (int32_t y = 0; y < level->height; ++y) {
        // Source rows are found by pitch, since they may be padded; the output is packed, with
        // width x 4 bytes per row.
        const uint8_t* row = pixels + (size_t)y * (size_t)pitch;
        uint8_t* out = rgba + (size_t)y * (size_t)level->width * 4u;
        for (int32_t x = 0; x < level->width; ++x, out += 4) {
            uint32_t value = row[x];
            if (wide) {
                uint16_t word;
                // memcpy reads the 16-bit texel without assuming that the row is aligned for it.
                memcpy(&word, row + (size_t)x * 2u, 2);
                value = word;
            }
            if (pf.dwFlags & DDPF_PALETTEINDEXED8) {
                const uint8_t index = (uint8_t)value;
                if (level->palette) {
                    // Palette entries are 4 bytes long; the first three become red, green and blue
                    // and the fourth is left out. Without a palette the index itself serves as a
                    // grey level.
                    memcpy(out, level->palette->entries + (size_t)index * 4u, 3);
                } else {
                    out[0] = out[1] = out[2] = index;
                }
                // The colour key of a palettised surface is compared with the index, so two
                // indices of the same colour can differ in transparency.
                out[3] = key && level->color_key == index ? 0 : 255;
                continue;
            }
            out[0] = scale_channel(value, pf.dwRBitMask);
            out[1] = scale_channel(value, pf.dwGBitMask);
            out[2] = scale_channel(value, pf.dwBBitMask);
            // The key is compared with the raw texel, before scaling, and wins over the alpha
            // bits. Otherwise a 4-4-4-4 texel 0xF800 has alpha 15, which becomes 255, and red 8,
            // which becomes (2040 + 7) / 15 = 136.
            out[3] = key && level->color_key == value ? 0
                     : pf.dwRGBAlphaBitMask   ? scale_channel(value, pf.dwRGBAlphaBitMask)
                                              : 255;
        }
    }
    if (!was_locked) NimbraSurface_Unlock(level->pixels);
    return 1;
}

// Objects join their list when created and leave it at their last release, so extra references
// don't raise these counts.
uint32_t D3DCompat_LiveDeviceCount(void) { return s_devices.count; }
uint32_t D3DCompat_LiveTextureCount(void) { return s_textures.count; }

/*
 * Drives Direct3D through execute buffers, from finding a device to running batches of triangles.
 * std3D_Startup fills the device table. std3D_CreateDevice then needs the render surface and the
 * render target description in place, and builds the depth buffer, device, viewport and execute
 * buffer on them. A batch is one byte stream: lock, add vertices, begin instructions, add
 * triangles, execute, with the calls sharing the global write position, state flags and current
 * texture. State changes are written as differences from the flags last put in force. The depth
 * part clears the depth buffer or stamps a run-coded mask straight into its memory.
 */
#include "vek98/std3d.h"

#include <cstdio>
#include <cstring>

#include "game/render/logbuf2.h"
#include "game/render/xtrans2.h"
#include "platform/nimbra_present.h"
#include "dx/d3d_compat.h"
#include "dx/ddraw_objects.h"
#include "dx/ddraw_transfer.h"
#include "vek98/std3d_texture.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_mask_runs.h"

Std3DDevice g_std3DDevices[STD3D_MAX_DEVICES];
int32_t g_std3DNumDevices;
Std3DDevice* g_pStd3DCurDevice;
Std3DTexFormat g_std3DTextureFormats[STD3D_MAX_TEXTURE_FORMATS];
int32_t g_std3DNumTexFormats;
Std3DTexFormat* g_pFmtRGB565;
Std3DTexFormat* g_pFmtRGBA1555;
Std3DTexFormat* g_pFmtRGBA4444;
Std3DBufferFormat g_std3DRenderTargetDesc;
Std3DBufferFormat* g_pStd3DRenderTarget;

uint32_t g_std3DCapFlags;
// The flags last written to the device or the stream. They outlive a batch, because device state
// does too, so std3D_SetRenderState can write just the differences.
uint32_t g_d3dStateFlags;
// Holds a compare capability bit, 0x10 or 0x2, and not a number of bits. make_zbuffer sets it,
// std3D_CompareFunction turns it into a compare function, and std3D_StampDepthMask picks its depth
// values by it.
uint32_t g_std3DZBufferBitDepth;
int32_t g_std3DFogColorRed8, g_std3DFogColorGreen8, g_std3DFogColorBlue8;
// Raw 32-bit values that go into the fog states unconverted, so the caller passes them in the form
// the render state takes.
uint32_t g_std3DFogTableStartBits, g_std3DFogTableEndBits;

IDirect3DExecuteBuffer* g_d3dExecuteBuffer;
D3DEXECUTEBUFFERDESC g_d3dExecBufDesc;
uint8_t* g_d3dExecBufBase;
uint8_t* g_d3dWritePtr;
// Null until std3D_BeginInstructions; the bytes between the base and this position are the batch's
// vertices.
uint8_t* g_d3dInstrStart;
uint32_t g_d3dBufVertCount;
uint32_t g_std3DExecBufTriCount;
uint32_t g_std3DExecBufMaxVerts;
// Null is a real value here and means untextured, which is why "not known yet" needs the separate
// node kNoTexture.
const Std3DTextureNode* g_d3dCurTexture;

IDirect3D* g_lpD3D;
IDirect3DDevice* g_d3dDevice;
IDirect3DViewport* g_d3dViewport;
IDirectDrawSurface* g_std3DZBufferSurface;
IDirectDrawSurface* g_std3DRenderSurface;
IDirectDraw* g_std3DDirectDraw;
int32_t g_std3DZBufferEnabled;
int32_t g_std3DDeviceOpen;
Std3DRect g_std3DQuadRect;

namespace {

// DirectDraw bit-depth flags and Direct3D capability bits the layer reads.
enum : uint32_t {
    // The depth bits run backwards: the deeper the format, the lower its bit.
    kDDBD_1 = 0x4000,
    kDDBD_2 = 0x2000,
    kDDBD_4 = 0x1000,
    kDDBD_8 = 0x800,
    kDDBD_16 = 0x400,
    kDDBD_24 = 0x200,
    kDDBD_32 = 0x100,
    kTexturePerspective = 0x1,
    kTextureAlpha = 0x4,
    kTextureTransparency = 0x8,
    kTextureSquareOnly = 0x20,
    kShadeAlphaFlatBlend = 0x1000,
    kShadeAlphaFlatStippled = 0x2000,
    kShadeAlphaGouraudBlend = 0x4000,
    kBlendModulateAlpha = 0x8,
    kCompareGreater = 0x10,
    kCompareLess = 0x2,
    kDDPF_PALETTEINDEXED4 = 0x8,
    kDDSCAPS_ZBUFFER_FLAGS = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_ZBUFFERBITDEPTH,
    kD3DDEB_BUFSIZE = 1,
    kDefaultBufferSize = 65536,
    kVertexLimit = 512,
    kInitialStates = 25,
    kTriangleEdges = 0x700,
    // Each writer leaves these bytes free after its own data, so std3D_ExecuteBuffer can close the
    // stream without a check.
    kExitBytes = 4,
    // A 4-byte instruction header and a 16-byte body.
    kProcessVerticesBytes = 20,
};

// The part of D3DDEVICEDESC that DirectX 5 describes.
constexpr size_t kDx5DeviceDescBytes = offsetof(D3DDEVICEDESC, dwMaxTextureRepeat);
static_assert(kDx5DeviceDescBytes == 204, "the DirectX 5 device description is 204 bytes");

// A node no batch triangle carries: the texture in force is unknown.
const Std3DTextureNode s_no_texture = {};
// Compared by address and not by content. It differs from null and from the nodes callers pass, so
// the first triangle of a batch writes its texture handle even when it is untextured.
const Std3DTextureNode* const kNoTexture = &s_no_texture;

uint32_t bit(uint32_t flags, uint32_t mask) { return (flags & mask) ? 1u : 0u; }

void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Writes the 4-byte header: opcode, size of one operand, number of operands. The result is where
// the operands start.
uint8_t* put_instruction(uint8_t* p, uint8_t opcode, uint8_t size, uint16_t count)
{
    p[0] = opcode;
    p[1] = size;
    put_u16(p + 2, count);
    return p + 4;
}

void describe_mask(uint32_t mask, int32_t* bits, int32_t* shift, int32_t* loss)
{
    *bits = *shift = 0;
    *loss = 8; // a zero mask carries nothing
    // Without a set bit the search for the shift below would not end.
    if (!mask) return;
    while (!((mask >> *shift) & 1u)) ++*shift;
    while ((mask >> (*shift + *bits)) & 1u) {
        ++*bits;
        // Stops before a shift by 32, which is undefined. The mask 0xFF000000 gets here with shift
        // 24 and 8 bits.
        if (*shift + *bits >= 32) break;
    }
    // The loss is how many low bits an 8-bit channel drops to fit the mask. Green 0x07E0 has shift
    // 5 and 6 bits: 255 / 63 is 4, halved twice to 1, so the loss is 2. A 5-bit mask gives 255 /
    // 31 = 8 and a loss of 3.
    uint32_t ratio = 255u / (mask >> *shift);
    *loss = 0;
    while (ratio > 1) {
        ratio >>= 1;
        ++*loss;
    }
}

int32_t repack_depths(uint32_t d)
{
    // Turns the DirectDraw bits round into ascending ones: 1 bit becomes 1, 16 bits become 16, 24
    // bits become 32 and 32 bits become 64. initial_states tests the result for non-zero.
    return (int32_t)((d & kDDBD_1 ? 1 : 0) | (d & kDDBD_2 ? 2 : 0) | (d & kDDBD_4 ? 4 : 0) | (d & kDDBD_8 ? 8 : 0) |
                     (d & kDDBD_16 ? 16 : 0) | (d & kDDBD_24 ? 32 : 0) | (d & kDDBD_32 ? 64 : 0));
}

// --- State groups of the execute stream ---------------------------------------------------

struct StateGroup {
    // One state instruction: `count` pairs of state and value. Five pairs are enough for the
    // largest group, fog being switched on.
    uint32_t count;
    uint32_t states[5][2];
};

// The state instructions from `from` to `to`, in their fixed order; the number of
// groups.
uint32_t state_groups(uint32_t from, uint32_t to, StateGroup groups[5])
{
    // Both the measuring and the writing code go through here, so the room that is checked and the
    // bytes that are written agree. Flags outside the five groups, such as perspective or dither,
    // yield no instruction.
    uint32_t n = 0;
    if (from == to) return 0;
    const uint32_t changed = from ^ to;
    const bool blending = (to & (STD3D_ALPHA_BLEND | STD3D_ALPHA_MODULATE)) != 0;
    if (changed & STD3D_COLOR) groups[n++] = StateGroup{1, {{D3DRS_MONOENABLE, (to & STD3D_COLOR) ? 0u : 1u}}};
    // The four values depend on both flags together, so a change of either one rewrites them all.
    // They must stay in step with the same states in initial_states.
    if (changed & (STD3D_ALPHA_BLEND | STD3D_ALPHA_MODULATE))
        groups[n++] = StateGroup{4,
                                 {{D3DRS_SRCBLEND, blending ? 5u : 2u},
                                  {D3DRS_DESTBLEND, blending ? 6u : 1u},
                                  {D3DRS_TEXTUREMAPBLEND, (to & STD3D_ALPHA_MODULATE) ? 4u : 2u},
                                  {D3DRS_BLENDENABLE, blending ? 1u : 0u}}};
    // Switching the depth test off selects a compare that lets everything pass and leaves
    // D3DRS_ZENABLE alone, so depth writes can go on without the test.
    if (changed & (STD3D_DEPTH_TEST | STD3D_DEPTH_WRITE))
        groups[n++] = StateGroup{2,
                                 {{D3DRS_ZFUNC, (to & STD3D_DEPTH_TEST) ? std3D_CompareFunction(g_std3DZBufferBitDepth)
                                                                        : (uint32_t)D3DCMP_ALWAYS},
                                  {D3DRS_ZWRITEENABLE, bit(to, STD3D_DEPTH_WRITE)}}};
    if (changed & (STD3D_BILINEAR_MAG | STD3D_BILINEAR_MIN))
        groups[n++] = StateGroup{2,
                                 {{D3DRS_TEXTUREMAG, (to & STD3D_BILINEAR_MAG) ? 2u : 1u},
                                  {D3DRS_TEXTUREMIN, (to & STD3D_BILINEAR_MIN) ? 2u : 1u}}};
    if (changed & STD3D_FOG) {
        if (!(to & STD3D_FOG)) {
            groups[n++] = StateGroup{1, {{D3DRS_FOGENABLE, 0}}};
        } else {
            // Packed as 0x00RRGGBB: red 255, green 128 and blue 0 give 0xFF8000. Colour and range
            // are read just when fog goes from off to on, so a new colour set while fog is on
            // waits for the next such change.
            const uint32_t colour = (uint32_t)(g_std3DFogColorRed8 & 0xFF) << 16 |
                                    (uint32_t)(g_std3DFogColorGreen8 & 0xFF) << 8 |
                                    (uint32_t)(g_std3DFogColorBlue8 & 0xFF);
            groups[n++] = StateGroup{5,
                                     {{D3DRS_FOGENABLE, 1},
                                      {D3DRS_FOGCOLOR, colour},
                                      {D3DRS_FOGTABLEMODE, 3},
                                      {D3DRS_FOGTABLESTART, g_std3DFogTableStartBits},
                                      {D3DRS_FOGTABLEEND, g_std3DFogTableEndBits}}};
        }
    }
    return n;
}

uint32_t state_bytes(uint32_t from, uint32_t to)
{
    StateGroup groups[5];
    const uint32_t n = state_groups(from, to, groups);
    uint32_t bytes = 0;
    // A header of 4 bytes and 8 per pair: switching fog on takes 4 + 8 * 5 = 44 bytes, switching
    // it off takes 12.
    for (uint32_t i = 0; i < n; ++i) bytes += 4 + 8 * groups[i].count;
    return bytes;
}

uint8_t* write_states(uint8_t* p, const uint32_t (*states)[2], uint32_t count)
{
    p = put_instruction(p, D3DOP_STATERENDER, 8, (uint16_t)count);
    for (uint32_t i = 0; i < count; ++i, p += 8) {
        put_u32(p, states[i][0]);
        put_u32(p + 4, states[i][1]);
    }
    return p;
}

// Bytes the execute buffer still takes after the write position.
size_t room_left(void)
{
    // Without a locked buffer there is no room at all, which makes the writers refuse.
    if (!g_d3dExecBufBase || !g_d3dWritePtr) return 0;
    const size_t used = (size_t)(g_d3dWritePtr - g_d3dExecBufBase);
    return used < g_d3dExecBufDesc.dwBufferSize ? g_d3dExecBufDesc.dwBufferSize - used : 0;
}

// The length of the run of triangles starting at `first` with its texture and flags.
uint32_t run_length(const Std3DTriangle* t, uint32_t first, uint32_t count)
{
    // The caller guarantees first < count, so a run has at least one triangle. It ends at 0xFFFF
    // because the instruction's count has 16 bits: 70000 equal triangles become runs of 65535 and
    // 4465.
    uint32_t n = 1;
    while (first + n < count && n < 0xFFFF && t[first + n].texture == t[first].texture &&
           t[first + n].flags == t[first].flags)
        ++n;
    return n;
}

// The 25 states the device starts with, as (state, value) pairs.
void initial_states(uint32_t flags, uint32_t out[kInitialStates][2])
{
    const bool blending = (flags & (STD3D_ALPHA_BLEND | STD3D_ALPHA_MODULATE)) != 0;
    // Depth states follow the existence of a depth buffer and not the flags, and stippling follows
    // the current device. std3D_CreateDevice therefore settles both before it runs this block.
    const uint32_t z = g_std3DZBufferEnabled ? 1u : 0u;
    const uint32_t states[kInitialStates][2] = {
        {D3DRS_TEXTUREPERSPECTIVE, bit(flags, STD3D_PERSPECTIVE)},
        {D3DRS_TEXTUREMAG, (flags & STD3D_BILINEAR_MAG) ? 2u : 1u},
        {D3DRS_TEXTUREMIN, (flags & STD3D_BILINEAR_MIN) ? 2u : 1u},
        {D3DRS_SUBPIXEL, bit(flags, STD3D_SUBPIXEL)},
        {D3DRS_SUBPIXELX, bit(flags, STD3D_SUBPIXELX)},
        {D3DRS_WRAPU, 0},
        {D3DRS_WRAPV, 0},
        {D3DRS_BLENDENABLE, blending ? 1u : 0u},
        {D3DRS_TEXTUREMAPBLEND, (flags & STD3D_ALPHA_MODULATE) ? 4u : 2u},
        {D3DRS_SRCBLEND, blending ? 5u : 2u},
        {D3DRS_DESTBLEND, blending ? 6u : 1u},
        {D3DRS_ALPHATESTENABLE, 1},
        {D3DRS_ALPHAFUNC, D3DCMP_NOTEQUAL},
        {D3DRS_STIPPLEDALPHA, g_pStd3DCurDevice && g_pStd3DCurDevice->render_depths ? 1u : 0u},
        {D3DRS_SHADEMODE, 2},
        {D3DRS_MONOENABLE, (flags & STD3D_COLOR) ? 0u : 1u},
        {D3DRS_SPECULARENABLE, bit(flags, STD3D_SPECULAR)},
        {D3DRS_FOGENABLE, bit(flags, STD3D_FOG)},
        {D3DRS_FILLMODE, 3},
        {D3DRS_DITHERENABLE, bit(flags, STD3D_DITHER)},
        {D3DRS_ANTIALIAS, bit(flags, STD3D_ANTIALIAS)},
        {D3DRS_ZENABLE, z},
        {D3DRS_ZWRITEENABLE, z},
        {D3DRS_ZFUNC, std3D_CompareFunction(g_std3DZBufferBitDepth)},
        {D3DRS_CULLMODE, 1},
    };
    memcpy(out, states, sizeof(states));
}

// Executes the initial state block once through a temporary execute buffer.
bool run_initial_states(void)
{
    // Uses a buffer of its own, because the batch buffer does not exist yet when
    // std3D_CreateDevice calls this. Once created, it is released on success and failure alike.
    D3DEXECUTEBUFFERDESC desc = {};
    desc.dwSize = 24;
    desc.dwFlags = kD3DDEB_BUFSIZE;
    desc.dwBufferSize = 4096;
    IDirect3DExecuteBuffer* buffer = nullptr;
    if (g_d3dDevice->lpVtbl->CreateExecuteBuffer(g_d3dDevice, &desc, &buffer, nullptr) != DD_OK || !buffer)
        return false;
    bool ok = buffer->lpVtbl->Lock(buffer, &desc) == DD_OK && desc.lpData &&
              desc.dwBufferSize >= STD3D_INITIAL_BLOCK_BYTES;
    if (ok) {
        memset(desc.lpData, 0, desc.dwBufferSize);
        std3D_BuildInitialStateBlock(g_std3DCapFlags, (uint8_t*)desc.lpData);
        ok = buffer->lpVtbl->Unlock(buffer) == DD_OK;
    }
    if (ok) {
        D3DEXECUTEDATA data = {};
        data.dwSize = 48;
        data.dwInstructionOffset = 0;
        data.dwInstructionLength = STD3D_INITIAL_BLOCK_BYTES;
        ok = buffer->lpVtbl->SetExecuteData(buffer, &data) == DD_OK &&
             g_d3dDevice->lpVtbl->BeginScene(g_d3dDevice) == DD_OK;
        if (ok) {
            ok = g_d3dDevice->lpVtbl->Execute(g_d3dDevice, buffer, g_d3dViewport, D3DEXECUTE_UNCLIPPED) == DD_OK;
            // EndScene stands first in the expression so that it is called even after a failed
            // Execute; a scene once begun must be ended.
            ok = g_d3dDevice->lpVtbl->EndScene(g_d3dDevice) == DD_OK && ok;
        }
    }
    buffer->lpVtbl->Release(buffer);
    // Recorded on success alone: later differences are counted from these flags, so they have to
    // match what the device holds.
    if (ok) g_d3dStateFlags = g_std3DCapFlags;
    return ok;
}

bool make_zbuffer(const Std3DDevice* device)
{
    // Takes the deepest of 32, 16 and 8 bits that the device offers. On a failure after
    // CreateSurface the surface stays in its global, where std3D_DestroyDevice finds and releases
    // it.
    const uint32_t depths = device->device_desc.dwDeviceZBufferBitDepth;
    uint32_t depth = 0;
    if (depths & kDDBD_32) depth = 32;
    else if (depths & kDDBD_16) depth = 16;
    else if (depths & kDDBD_8) depth = 8;
    if (!depth || !g_std3DDirectDraw || !g_std3DRenderSurface) return false;
    DDSURFACEDESC desc = {};
    desc.dwSize = DDSURFACEDESC_SIZE32;
    desc.dwFlags = kDDSCAPS_ZBUFFER_FLAGS;
    desc.dwHeight = (uint32_t)g_std3DRenderTargetDesc.height;
    desc.dwWidth = (uint32_t)g_std3DRenderTargetDesc.width;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | (device->hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    desc.dwZBufferBitDepth = depth;
    if (g_std3DDirectDraw->lpVtbl->CreateSurface(g_std3DDirectDraw, &desc, &g_std3DZBufferSurface, nullptr) != DD_OK ||
        !g_std3DZBufferSurface)
        return false;
    // The depth buffer has to hang on the render surface before the Direct3D device is made from
    // that surface.
    if (g_std3DRenderSurface->lpVtbl->AddAttachedSurface(g_std3DRenderSurface, g_std3DZBufferSurface) != DD_OK)
        return false;
    DDSURFACEDESC read = {};
    read.dwSize = DDSURFACEDESC_SIZE32;
    if (g_std3DZBufferSurface->lpVtbl->GetSurfaceDesc(g_std3DZBufferSurface, &read) != DD_OK) return false;
    // Prefers "greater", in which larger depths are nearer, and falls back to "less".
    g_std3DZBufferBitDepth = (device->depth_compare_caps & kCompareGreater) ? kCompareGreater : kCompareLess;
    return true;
}

// The format among the enumerated ones closest to the render target.
Std3DTexFormat* choose_opaque_format(void)
{
    // An exact match wins at once. Otherwise a format of the same colour mode and depth beats one
    // of another depth, and the earliest wins a tie because a later one must score higher.
    const Std3DPixelFormat& rt = g_std3DRenderTargetDesc.format;
    Std3DTexFormat* best = nullptr;
    int32_t best_score = 0;
    for (int32_t i = 0; i < g_std3DNumTexFormats; ++i) {
        Std3DTexFormat* f = &g_std3DTextureFormats[i];
        const Std3DPixelFormat& p = f->format;
        int32_t score;
        if (rt.color_mode == 2) {
            if (p.color_mode != 2) continue;
            if (p.bits_per_pixel == rt.bits_per_pixel && p.red_bits == rt.red_bits && p.green_bits == rt.green_bits &&
                p.blue_bits == rt.blue_bits && p.alpha_bits == rt.alpha_bits)
                return f;
            score = p.bits_per_pixel == rt.bits_per_pixel ? 3 : 1;
        } else {
            if (p.color_mode != rt.color_mode) continue;
            if (p.bits_per_pixel == rt.bits_per_pixel && p.red_bits == rt.red_bits && p.green_bits == rt.green_bits &&
                p.blue_bits == rt.blue_bits)
                return f;
            score = p.bits_per_pixel == rt.bits_per_pixel ? 2 : 1;
        }
        if (score > best_score) {
            best_score = score;
            best = f;
        }
    }
    // With no format of the right colour mode the first one serves, so the result is null only for
    // an empty table.
    if (!best && g_std3DNumTexFormats > 0) best = &g_std3DTextureFormats[0];
    return best;
}

// A 16-bit alpha format with the given colour and alpha bits.
Std3DTexFormat* choose_alpha_format(int32_t colour_bits, int32_t alpha_bits)
{
    // The result may differ from the request: if a 16-bit 1-5-5-5 format is the sole one with
    // alpha, asking for 4 and 4 still returns it with score 3. Null means that no format has
    // alpha. The pointer leads into g_std3DTextureFormats, so it goes stale when the formats are
    // enumerated again.
    Std3DTexFormat* best = nullptr;
    int32_t best_score = 0;
    for (int32_t i = 0; i < g_std3DNumTexFormats; ++i) {
        Std3DTexFormat* f = &g_std3DTextureFormats[i];
        const Std3DPixelFormat& p = f->format;
        if (p.color_mode != 2) continue;
        if (p.bits_per_pixel == 16 && p.red_bits == colour_bits && p.green_bits == colour_bits &&
            p.blue_bits == colour_bits && p.alpha_bits == alpha_bits)
            return f;
        const int32_t score = p.bits_per_pixel == 16 ? 3 : 1;
        if (score > best_score) {
            best_score = score;
            best = f;
        }
    }
    return best;
}

// The 32x32 image in the 4-4-4-4 format made with that format's choice.
Std3DVBuffer* s_scratch_4444;

} // namespace

// --- Start-up and shut-down --------------------------------------------------------------

void std3D_BuildRenderTargetDesc(int32_t width, int32_t height, int32_t pitch)
{
    // The pitch is in bytes and a pixel takes two: 640 by 480 with a pitch of 1280 gives 640
    // pixels a line and 614400 bytes. The format is 5-6-5 without alpha, with the shifts and
    // losses describe_mask would find for it.
    Std3DBufferFormat& d = g_std3DRenderTargetDesc;
    d = Std3DBufferFormat{};
    d.width = width;
    d.height = height;
    d.byte_size = height * pitch;
    d.pitch = pitch;
    d.pitch_pixels = pitch / 2;
    d.format = Std3DPixelFormat{1, 16, 5, 6, 5, 11, 5, 0, 3, 2, 3, 0, 0, 0};
    g_pStd3DRenderTarget = &g_std3DRenderTargetDesc;
}

void std3D_SetRenderSurface(IDirectDrawSurface* surface) { g_std3DRenderSurface = surface; }

void std3D_ResetUnusedStartupState(void) {}

int32_t std3D_Startup(void)
{
    g_std3DDirectDraw = g_flightDirectDraw;
    if (!g_std3DDirectDraw) return 0;
    g_std3DCapFlags = STD3D_CAP_FLAGS;
    g_std3DZBufferEnabled = 1;
    // A repeated start first gives back the interface of the earlier one.
    if (g_lpD3D) {
        g_lpD3D->lpVtbl->Release(g_lpD3D);
        g_lpD3D = nullptr;
    }
    void* out = nullptr;
    if (g_std3DDirectDraw->lpVtbl->QueryInterface(g_std3DDirectDraw, &IID_IDirect3D, &out) != DD_OK || !out) return 0;
    g_lpD3D = static_cast<IDirect3D*>(out);
    // The callback appends to the table, so the count has to start at zero.
    g_std3DNumDevices = 0;
    if (g_lpD3D->lpVtbl->EnumDevices(g_lpD3D, std3D_EnumDevicesCallback, nullptr) != DD_OK) return 0;
    return g_std3DNumDevices > 0 ? 1 : 0;
}

// Scores a device by the first wish it fails: perspective 0, depth buffer 1, colour model 2,
// hardware 3; one that meets them all is returned at once. If device 0 lacks perspective, device 1
// a depth buffer and device 2 just the hardware, the answer is 2. Index 0 also comes back for an
// empty table, and std3D_CreateDevice refuses it then.
int32_t std3D_SelectBestDevice(const Std3DDevice* wanted)
{
    if (g_std3DNumDevices <= 0 || !wanted) return 0;
    int32_t best = 0, best_score = 0;
    for (int32_t i = 0; i < g_std3DNumDevices; ++i) {
        const Std3DDevice& d = g_std3DDevices[i];
        int32_t score;
        if (wanted->perspective && d.perspective != wanted->perspective) {
            score = 0;
        } else if (wanted->zbuffer && d.zbuffer != wanted->zbuffer) {
            score = 1;
        } else if (!(wanted->color_model & d.color_model)) {
            score = 2;
        } else if (d.hardware == wanted->hardware) {
            return i;
        } else {
            score = 3;
        }
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    return best;
}

// Builds the device step by step and returns 0 at the first failure, leaving what already exists
// in the globals. std3D_DestroyDevice must then be called to release it.
int32_t std3D_CreateDevice(int32_t index, int32_t with_zbuffer)
{
    if (g_std3DDeviceOpen || index < 0 || index >= g_std3DNumDevices || !g_lpD3D || !g_std3DRenderSurface) return 0;
    Std3DDevice* device = &g_std3DDevices[index];
    g_pStd3DCurDevice = device;

    if (with_zbuffer && device->zbuffer && (g_std3DCapFlags & (STD3D_DEPTH_TEST | STD3D_DEPTH_WRITE))) {
        if (!make_zbuffer(device)) return 0;
    } else {
        // The initial states then switch depth off. std3D_Startup is the one place that sets this
        // back to 1.
        g_std3DZBufferEnabled = 0;
    }

    void* out = nullptr;
    // The device is an interface of the render surface, chosen by the GUID from the enumeration,
    // so it draws into that surface.
    if (g_std3DRenderSurface->lpVtbl->QueryInterface(g_std3DRenderSurface, &device->guid, &out) != DD_OK || !out)
        return 0;
    g_d3dDevice = static_cast<IDirect3DDevice*>(out);
    g_std3DNumTexFormats = 0;
    if (g_d3dDevice->lpVtbl->EnumTextureFormats(g_d3dDevice, std3D_EnumTextureFormats, nullptr) != DD_OK ||
        g_std3DNumTexFormats == 0)
        return 0;

    if (g_lpD3D->lpVtbl->CreateViewport(g_lpD3D, &g_d3dViewport, nullptr) != DD_OK || !g_d3dViewport) return 0;
    if (g_d3dDevice->lpVtbl->AddViewport(g_d3dDevice, g_d3dViewport) != DD_OK) return 0;
    const int32_t width = g_std3DRenderTargetDesc.width, height = g_std3DRenderTargetDesc.height;
    D3DVIEWPORT viewport = {};
    viewport.dwSize = sizeof(D3DVIEWPORT);
    viewport.dwWidth = (uint32_t)width;
    viewport.dwHeight = (uint32_t)height;
    viewport.dvScaleX = (float)width / 2.0f;
    viewport.dvScaleY = (float)height / 2.0f;
    viewport.dvMaxX = 1.0f;
    viewport.dvMaxY = 1.0f;
    if (g_d3dViewport->lpVtbl->SetViewport(g_d3dViewport, &viewport) != DD_OK) return 0;
    // The area std3D_ClearZBuffer clears, which is the whole render target.
    g_std3DQuadRect = Std3DRect{0, 0, width, height};

    // Needs the viewport, because Execute takes it.
    if (!run_initial_states()) return 0;

    D3DEXECUTEBUFFERDESC desc = {};
    desc.dwSize = 24;
    desc.dwFlags = kD3DDEB_BUFSIZE;
    // A device that reports no limit, as 0, gets 65536 bytes.
    desc.dwBufferSize = device->max_buffer_size ? device->max_buffer_size : kDefaultBufferSize;
    if (g_d3dDevice->lpVtbl->CreateExecuteBuffer(g_d3dDevice, &desc, &g_d3dExecuteBuffer, nullptr) != DD_OK ||
        !g_d3dExecuteBuffer)
        return 0;
    // Kept for the locks to come; its dwBufferSize is the limit room_left measures against.
    g_d3dExecBufDesc = desc;
    g_std3DExecBufMaxVerts = std3D_VertexLimit(device->max_vertex_count);

    std3D_ResetTextureCache();

    g_pFmtRGB565 = choose_opaque_format();
    g_pFmtRGBA1555 = nullptr;
    g_pFmtRGBA4444 = nullptr;
    // Without texture alpha both alpha formats stay null. The 4-4-4-4 format and its scratch image
    // are made just for a device that has alpha but not modulate_alpha.
    if (device->alpha) {
        g_pFmtRGBA1555 = choose_alpha_format(5, 1);
        if (!device->modulate_alpha) {
            g_pFmtRGBA4444 = choose_alpha_format(4, 4);
            if (g_pFmtRGBA4444) {
                Std3DBufferFormat scratch = {};
                scratch.width = 32;
                scratch.height = 32;
                scratch.format = g_pFmtRGBA4444->format;
                s_scratch_4444 = std3D_AllocVBuffer(&scratch);
            }
        }
    }
    g_std3DDeviceOpen = 1;
    return 1;
}

// Releases whatever exists, also after a creation that failed half way.
void std3D_DestroyDevice(void)
{
    std3D_FreeVBuffer(s_scratch_4444);
    s_scratch_4444 = nullptr;
    if (g_d3dExecuteBuffer) {
        g_d3dExecuteBuffer->lpVtbl->Release(g_d3dExecuteBuffer);
        g_d3dExecuteBuffer = nullptr;
    }
    // These point into the released buffer's memory; cleared, they make the batch writers refuse.
    g_d3dExecBufBase = g_d3dWritePtr = g_d3dInstrStart = nullptr;
    // Done while the device still exists, since it is released further down. The IDirect3D
    // interface is kept, so a new device can be created without another std3D_Startup.
    std3D_FlushTextureCache();
    if (g_d3dViewport) {
        g_d3dViewport->lpVtbl->Release(g_d3dViewport);
        g_d3dViewport = nullptr;
    }
    if (g_std3DZBufferSurface) {
        g_std3DZBufferSurface->lpVtbl->Release(g_std3DZBufferSurface);
        g_std3DZBufferSurface = nullptr;
    }
    if (g_d3dDevice) {
        g_d3dDevice->lpVtbl->Release(g_d3dDevice);
        g_d3dDevice = nullptr;
    }
    g_pFmtRGB565 = g_pFmtRGBA1555 = g_pFmtRGBA4444 = nullptr;
    g_pStd3DCurDevice = nullptr;
    g_std3DDeviceOpen = 0;
}

void std3D_Shutdown(void)
{
    if (!g_lpD3D) return;
    g_lpD3D->lpVtbl->Release(g_lpD3D);
    g_lpD3D = nullptr;
}

uint32_t std3D_GetCapabilityFlags(void) { return g_std3DCapFlags; }

HRESULT std3D_EnumDevicesCallback(GUID* guid, char* description, char* name, D3DDEVICEDESC* hardware,
                                  D3DDEVICEDESC* software, void* context)
{
    (void)context;
    // Returning 0 ends the enumeration and 1 continues it, so a full table stops it and an entry
    // without a description is passed over.
    if (g_std3DNumDevices >= STD3D_MAX_DEVICES) return 0;
    // A hardware description with a zero colour model stands for no hardware support, and the
    // software one is used instead.
    const bool use_hardware = hardware && hardware->dcmColorModel != 0;
    const D3DDEVICEDESC* kept = use_hardware ? hardware : software;
    if (!kept) return 1;
    Std3DDevice& d = g_std3DDevices[g_std3DNumDevices];
    d = Std3DDevice{};
    const uint32_t texture = kept->dpcTriCaps.dwTextureCaps, shade = kept->dpcTriCaps.dwShadeCaps;
    d.hardware = use_hardware ? 1 : 0;
    d.perspective = (texture & kTexturePerspective) ? 1 : 0;
    d.zbuffer = kept->dwDeviceZBufferBitDepth ? 1 : 0;
    d.color_key_transparency = (texture & kTextureTransparency) ? 1 : 0;
    d.alpha = (texture & kTextureAlpha) ? 1 : 0;
    d.stippled_alpha_only = (shade & kShadeAlphaFlatStippled) && !(shade & kShadeAlphaFlatBlend) ? 1 : 0;
    // Holds for a device that can just stipple, or for one that has both the modulating texture
    // blend and blended Gouraud alpha. It decides in std3D_CreateDevice whether a 4-4-4-4 format
    // is looked for.
    d.modulate_alpha = d.stippled_alpha_only || ((kept->dpcTriCaps.dwTextureBlendCaps & kBlendModulateAlpha) &&
                                                 (shade & kShadeAlphaGouraudBlend))
                           ? 1
                           : 0;
    d.square_only = (texture & kTextureSquareOnly) ? 1 : 0;
    d.color_model = (int32_t)(kept->dcmColorModel & 3u);
    d.render_depths = repack_depths(kept->dwDeviceRenderBitDepth);
    d.depth_compare_caps = (int32_t)(kept->dpcTriCaps.dwZCmpCaps & 0xFF);
    // Fixed limits, not taken from the description.
    d.min_texture_width = 1;
    d.min_texture_height = 1;
    d.max_texture_width = 256;
    d.max_texture_height = 256;
    d.max_buffer_size = kept->dwMaxBufferSize;
    d.max_vertex_count = kept->dwMaxVertexCount;
    snprintf(d.name, sizeof(d.name), "%s", name ? name : "");
    snprintf(d.description, sizeof(d.description), "%s", description ? description : "");
    // Copies just the DirectX 5 part, since the structure handed in may end there. The fields
    // after it stay zero from the reset above.
    memcpy(&d.device_desc, kept, kDx5DeviceDescBytes);
    if (guid) d.guid = *guid;
    ++g_std3DNumDevices;
    return 1;
}

bool std3D_DescribePixelFormat(const DDPIXELFORMAT* format, Std3DPixelFormat* out)
{
    *out = Std3DPixelFormat{};
    // An 8-bit palette format keeps colour mode 0 and empty channels. Mode 1 is RGB and mode 2 is
    // RGB with alpha; the format choosers compare these modes.
    if (format->dwFlags & DDPF_PALETTEINDEXED8) {
        out->bits_per_pixel = 8;
        return true;
    }
    if (format->dwFlags & kDDPF_PALETTEINDEXED4) return false;
    out->color_mode = (format->dwFlags & DDPF_ALPHAPIXELS) ? 2 : 1;
    out->bits_per_pixel = (int32_t)format->dwRGBBitCount;
    describe_mask(format->dwRBitMask, &out->red_bits, &out->red_shift, &out->red_loss);
    describe_mask(format->dwGBitMask, &out->green_bits, &out->green_shift, &out->green_loss);
    describe_mask(format->dwBBitMask, &out->blue_bits, &out->blue_shift, &out->blue_loss);
    if (out->color_mode == 2)
        describe_mask(format->dwRGBAlphaBitMask, &out->alpha_bits, &out->alpha_shift, &out->alpha_loss);
    return true;
}

HRESULT std3D_EnumTextureFormats(DDSURFACEDESC* desc, void* context)
{
    (void)context;
    if (g_std3DNumTexFormats >= STD3D_MAX_TEXTURE_FORMATS) return 0;
    if (!desc) return 1;
    Std3DTexFormat& f = g_std3DTextureFormats[g_std3DNumTexFormats];
    // A refused format does not advance the count, so the next one overwrites its slot.
    if (!std3D_DescribePixelFormat(&desc->ddpfPixelFormat, &f.format)) return 1;
    f.surface_desc = *desc;
    ++g_std3DNumTexFormats;
    return 1;
}

// Takes a 4-byte header, 25 pairs of 8 bytes and a 4-byte exit instruction, 208 bytes in all. A
// state added to initial_states changes that sum, and kInitialStates and STD3D_INITIAL_BLOCK_BYTES
// have to follow.
void std3D_BuildInitialStateBlock(uint32_t flags, uint8_t out[STD3D_INITIAL_BLOCK_BYTES])
{
    uint32_t states[kInitialStates][2];
    initial_states(flags, states);
    put_u32(write_states(out, states, kInitialStates), D3DOP_EXIT);
}

// Caps the device's limit at 512 and reads 0 as no limit given: 300 stays 300, while 0 and 2000
// both become 512.
uint32_t std3D_VertexLimit(uint32_t max_vertex_count)
{
    return max_vertex_count >= 1 && max_vertex_count < kVertexLimit ? max_vertex_count : kVertexLimit;
}

// Capability bit i belongs to compare function i + 1: 0x2 gives 2 and 0x10 gives 5. Zero or
// several bits at once match nothing and give D3DCMP_ALWAYS, as when no depth buffer has been made
// yet.
uint32_t std3D_CompareFunction(uint32_t caps_bit)
{
    for (uint32_t i = 0; i < 8; ++i)
        if (caps_bit == (1u << i)) return i + 1;
    return D3DCMP_ALWAYS;
}

// --- Batches -----------------------------------------------------------------------

int32_t std3D_StartScene(void)
{
    return g_d3dDevice && g_d3dDevice->lpVtbl->BeginScene(g_d3dDevice) == DD_OK ? 1 : 0;
}

int32_t std3D_EndScene(void) { return g_d3dDevice && g_d3dDevice->lpVtbl->EndScene(g_d3dDevice) == DD_OK ? 1 : 0; }

// Starts a batch and resets its counters and positions, even if the lock then fails.
// g_d3dStateFlags is left alone, while the texture becomes unknown and is written anew.
int32_t std3D_LockExecuteBuffer(void)
{
    ++g_std3DTextureFrameTag;
    g_d3dBufVertCount = 0;
    g_std3DExecBufTriCount = 0;
    g_d3dCurTexture = kNoTexture;
    g_d3dExecBufBase = g_d3dWritePtr = g_d3dInstrStart = nullptr;
    if (!g_d3dExecuteBuffer) return 0;
    if (g_d3dExecuteBuffer->lpVtbl->Lock(g_d3dExecuteBuffer, &g_d3dExecBufDesc) != DD_OK || !g_d3dExecBufDesc.lpData)
        return 0;
    g_d3dExecBufBase = g_d3dWritePtr = (uint8_t*)g_d3dExecBufDesc.lpData;
    return 1;
}

// Vertices must all come before std3D_BeginInstructions: they fill the buffer from its start, and
// their number is fixed in the instruction written there. Nothing is added when they do not all
// fit.
int32_t std3D_AddVertices(const D3DTLVERTEX* vertices, uint32_t count)
{
    // Compares by subtraction so that the sum cannot wrap. With a limit of 512 and 500 vertices
    // present, 12 more fit and 13 do not.
    if (count > g_std3DExecBufMaxVerts || g_d3dBufVertCount > g_std3DExecBufMaxVerts - count) return 0;
    const size_t bytes = (size_t)count * sizeof(D3DTLVERTEX);
    if (!g_d3dWritePtr || bytes + kExitBytes > room_left()) return 0;
    // The caller may have built the vertices at the write position already, and then there is
    // nothing to copy.
    if (count && (const void*)vertices != (const void*)g_d3dWritePtr) memmove(g_d3dWritePtr, vertices, bytes);
    g_d3dWritePtr += bytes;
    g_d3dBufVertCount += count;
    return 1;
}

int32_t std3D_BeginInstructions(void)
{
    if (!g_d3dWritePtr || kProcessVerticesBytes + kExitBytes > room_left()) return 0;
    g_d3dInstrStart = g_d3dWritePtr;
    // One operand that copies the vertices from index 0 to index 0 without transforming them, as
    // they are in screen space already.
    uint8_t* p = put_instruction(g_d3dWritePtr, D3DOP_PROCESSVERTICES, 16, 1);
    put_u32(p, D3DPROCESSVERTICES_COPY);
    put_u16(p + 4, 0);
    put_u16(p + 6, 0);
    put_u32(p + 8, g_d3dBufVertCount);
    put_u32(p + 12, 0);
    g_d3dWritePtr = p + 16;
    return 1;
}

void std3D_SetRenderState(uint32_t flags)
{
    if (flags == g_d3dStateFlags) return;
    StateGroup groups[5];
    const uint32_t n = state_groups(g_d3dStateFlags, flags, groups);
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < n; ++i) bytes += 4 + 8 * groups[i].count;
    // Changes that do not fit the stream are not in force: a later call writes them.
    if (!g_d3dWritePtr || bytes + kExitBytes > room_left()) return;
    // All flags are recorded, including those that have no state group and so wrote nothing.
    g_d3dStateFlags = flags;
    for (uint32_t i = 0; i < n; ++i) g_d3dWritePtr = write_states(g_d3dWritePtr, groups[i].states, groups[i].count);
}

// Works in two passes over the same runs: the first adds up the bytes, the second writes. A call
// that does not fit returns 0 and leaves the stream as it was.
int32_t std3D_AddTriangles(const Std3DTriangle* triangles, uint32_t count)
{
    if (!g_d3dWritePtr) return 0;
    if (!count) return 1;
    if (!triangles) return 0;
    // What the triangles take, with their state and texture changes.
    uint64_t bytes = 0;
    uint32_t flags = g_d3dStateFlags;
    const Std3DTextureNode* current = g_d3dCurTexture;
    for (uint32_t i = 0; i < count;) {
        const uint32_t n = run_length(triangles, i, count);
        bytes += state_bytes(flags, triangles[i].flags);
        flags = triangles[i].flags;
        if (triangles[i].texture != current) {
            // A header and one pair. Two alike triangles at the start of a batch, with no state
            // change, take 12 + 4 + 16 = 32 bytes.
            bytes += 12;
            current = triangles[i].texture;
        }
        bytes += 4 + 8ull * n;
        i += n;
    }
    if (bytes + kExitBytes > room_left()) return 0;

    for (uint32_t i = 0; i < count;) {
        const uint32_t n = run_length(triangles, i, count);
        const Std3DTriangle& first = triangles[i];
        // Cannot run out of room here, because the first pass counted the same state changes.
        std3D_SetRenderState(first.flags);
        if (first.texture != g_d3dCurTexture) {
            const uint32_t handle[1][2] = {{D3DRS_TEXTUREHANDLE, first.texture ? first.texture->handle : 0u}};
            g_d3dWritePtr = write_states(g_d3dWritePtr, handle, 1);
            g_d3dCurTexture = first.texture;
        }
        uint8_t* p = put_instruction(g_d3dWritePtr, D3DOP_TRIANGLE, 8, (uint16_t)n);
        for (uint32_t k = 0; k < n; ++k, p += 8) {
            const Std3DTriangle& t = triangles[i + k];
            // Indices count from the batch's first vertex. The limit of at most 512 vertices keeps
            // valid ones well within 16 bits.
            put_u16(p, (uint16_t)t.v[0]);
            put_u16(p + 2, (uint16_t)t.v[1]);
            put_u16(p + 4, (uint16_t)t.v[2]);
            put_u16(p + 6, kTriangleEdges);
        }
        g_d3dWritePtr = p;
        i += n;
    }
    g_std3DExecBufTriCount += count;
    return 1;
}

int32_t std3D_ExecuteBuffer(void)
{
    if (!g_d3dExecuteBuffer || !g_d3dWritePtr || !g_d3dDevice) return 0;
    // Room for the closing instruction is kept by every writer.
    put_u32(g_d3dWritePtr, D3DOP_EXIT);
    g_d3dWritePtr += kExitBytes;
    // Without std3D_BeginInstructions the exit instruction alone is run.
    uint8_t* start = g_d3dInstrStart ? g_d3dInstrStart : g_d3dWritePtr - kExitBytes;
    // The buffer has to be unlocked before the device may execute it, so a further batch starts
    // with a new std3D_LockExecuteBuffer.
    if (g_d3dExecuteBuffer->lpVtbl->Unlock(g_d3dExecuteBuffer) != DD_OK) return 0;
    D3DEXECUTEDATA data = {};
    data.dwSize = 48;
    data.dwVertexOffset = 0;
    data.dwVertexCount = g_d3dBufVertCount;
    // Three vertices of 32 bytes put the instructions at offset 96. With one triangle and no state
    // change their length is 20 + 12 + 12 + 4 = 48.
    data.dwInstructionOffset = (uint32_t)(start - g_d3dExecBufBase);
    data.dwInstructionLength = (uint32_t)(g_d3dWritePtr - start);
    if (g_d3dExecuteBuffer->lpVtbl->SetExecuteData(g_d3dExecuteBuffer, &data) != DD_OK) return 0;
    return g_d3dDevice->lpVtbl->Execute(g_d3dDevice, g_d3dExecuteBuffer, g_d3dViewport, D3DEXECUTE_UNCLIPPED) == DD_OK
               ? 1
               : 0;
}

void std3D_SetFogColor8(int32_t red, int32_t green, int32_t blue)
{
    g_std3DFogColorRed8 = red;
    g_std3DFogColorGreen8 = green;
    g_std3DFogColorBlue8 = blue;
}

void std3D_SetFogTableRangeBits(uint32_t start, uint32_t end)
{
    g_std3DFogTableStartBits = start;
    g_std3DFogTableEndBits = end;
}

// --- Depth --------------------------------------------------------------------------

int32_t std3D_ClearZBuffer(void)
{
    if (!g_d3dViewport) return 0;
    const Std3DRect& q = g_std3DQuadRect;
    // The rectangle is given by its corners, so the size is added to the origin.
    const D3DRECT rect = {q.x, q.y, q.x + q.width, q.y + q.height};
    return g_d3dViewport->lpVtbl->Clear2(g_d3dViewport, 1, &rect, D3DCLEAR_ZBUFFER, 0, 0.0f, 0) == DD_OK ? 1 : 0;
}

HRESULT std3D_StampDepthMask(const uint8_t* mask, size_t size, int32_t x_corner, int32_t y_corner, int32_t width,
                             int32_t height)
{
    IDirectDrawSurface* z = g_std3DZBufferSurface;
    if (!z) return E_FAIL;
    const bool greater = g_std3DZBufferBitDepth == kCompareGreater;
    // The blocked value is one that no new depth can beat under the compare in force, and the open
    // value is the farthest depth. Under "greater" these are 0xFFFF and 0, under "less" the other
    // way round.
    const uint16_t blocked = greater ? 0xFFFF : 0x0000;
    const uint16_t open = greater ? 0x0000 : 0xFFFF;

    DDSURFACEDESC lock = {};
    lock.dwSize = sizeof(DDSURFACEDESC);
    const HRESULT locked = z->lpVtbl->Lock(z, nullptr, &lock, 0, nullptr);
    if (locked != DD_OK) return locked;
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(DDSURFACEDESC);
    z->lpVtbl->GetSurfaceDesc(z, &desc);
    const int32_t surface_w = (int32_t)desc.dwWidth, surface_h = (int32_t)desc.dwHeight, pitch = desc.lPitch;
    auto* pixels = (uint8_t*)lock.lpSurface;

    // Centres the render target in the surface before adding the corner: a surface 640 wide with a
    // target of 320 and a corner of 10 starts at 170.
    const int32_t x0 = (surface_w - g_std3DRenderTargetDesc.width) / 2 + x_corner;
    const int32_t y0 = (surface_h - g_std3DRenderTargetDesc.height) / 2 + y_corner;
    // Only the part of the mask's rectangle inside the surface is written.
    const int32_t left = x0 > 0 ? x0 : 0, top = y0 > 0 ? y0 : 0;
    // Added in 64 bits, so a large width or height cannot overflow before it is clipped.
    const int64_t right64 = (int64_t)x0 + width, bottom64 = (int64_t)y0 + height;
    const int32_t right = (int32_t)(right64 < surface_w ? right64 : surface_w);
    const int32_t bottom = (int32_t)(bottom64 < surface_h ? bottom64 : surface_h);

    Vek98MaskRuns reader;
    Vek98MaskRuns_Begin(&reader, mask, size, width);
    for (int32_t row = 0; row < height && pixels; ++row) {
        // When the reader has no further row, the remaining lines keep their old depths.
        if (!Vek98MaskRuns_BeginRow(&reader)) break;
        const int32_t y = y0 + row;
        auto* line = (y >= top && y < bottom) ? pixels + (size_t)y * (size_t)pitch : nullptr;
        Vek98MaskRun run;
        // Runs of rows outside the surface are read as well, to keep the reader in step with the
        // mask.
        while (Vek98MaskRuns_Next(&reader, &run)) {
            if (!line) continue;
            // With x0 at -5, a run at 0 of length 12 covers -5 to 7 and is clipped to 0 to 7.
            int32_t from = x0 + run.x, to = x0 + run.x + run.length;
            if (from < left) from = left;
            if (to > right) to = right;
            for (int32_t x = from; x < to; ++x) {
                const uint16_t v = run.covered ? blocked : open;
                line[(size_t)x * 2] = (uint8_t)v;
                line[(size_t)x * 2 + 1] = (uint8_t)(v >> 8);
            }
        }
    }
    z->lpVtbl->Unlock(z, nullptr);
    // Checked after the unlock, so a mask wholly outside the surface still leaves it unlocked and
    // counts as success.
    if (right <= left || bottom <= top) return DD_OK;
    const NimbraRectI rect = {left, top, right - left, bottom - top};
    return NimbraDx5_CommitDepthSurfaceRect(z, &rect);
}

HRESULT Renderer_ClearCockpitCrtZBuffer(void)
{
    // The mask starts at maskbufptr within the data and may run to its end, so the size is what
    // remains from there. Without data, or with an offset beyond it, a null mask of size 0 is
    // passed on.
    const uint8_t* data = xtransdataptr && maskbufptr < XTRANS2_DATA_BYTES ? xtransdataptr + maskbufptr : nullptr;
    const size_t size = data ? (size_t)XTRANS2_DATA_BYTES - maskbufptr : 0;
    return std3D_StampDepthMask(data, size, (int32_t)displaycorner_columns, (int32_t)displaycorner_lines, pixelswide,
                                pixelsdeep);
}

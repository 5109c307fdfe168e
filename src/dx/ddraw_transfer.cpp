/*
 * Moves pixels between surfaces that may exist twice, as CPU pixels and as a GPU draw target. The
 * flags cpu_newer and gpu_newer say which copy is ahead; readback and writeback bring the other
 * one up to date, and each transfer sets them to match what it wrote. Blits try a GPU composition
 * first and fall back to a software copy, while anything aimed at the primary becomes a present.
 * The device's open scene segment has to be drawn before its target is changed or read, so that
 * earlier triangles do not land on top of later pixels. Depth fills and uploads are only noted for
 * the next segment.
 */
#include "dx/ddraw_transfer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_surface.h"
#include "dx/d3d_replay.h"
#include "dx/ddraw_objects.h"
#include "dx/nimbra_dx5.h"

namespace {

// While this holds, fills and copies go to the CPU pixels and mark them newer, and the readback
// and writeback leave the GPU target alone.
bool switched_off(void) { return NimbraDx5_IsClassicFlightRenderingSuppressed() != 0; }

NimbraRectI rect_of(const RECT& r) { return NimbraRectI{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The part of `r` inside width x height (w or h 0 when nothing is left).
NimbraRectI clip_to(NimbraRectI r, int32_t width, int32_t height)
{
    // The edges are summed in 64 bits because x + w may exceed 32. In 640 x 480, {-10, 5, 30, 20}
    // spans x from -10 to 20 and becomes {0, 5, 20, 20}.
    int64_t x0 = r.x > 0 ? r.x : 0, y0 = r.y > 0 ? r.y : 0;
    int64_t x1 = (int64_t)r.x + r.w, y1 = (int64_t)r.y + r.h;
    if (x1 > width) x1 = width;
    if (y1 > height) y1 = height;
    if (x1 <= x0 || y1 <= y0) return NimbraRectI{0, 0, 0, 0};
    return NimbraRectI{(int32_t)x0, (int32_t)y0, (int32_t)(x1 - x0), (int32_t)(y1 - y0)};
}

// Locks without ending a lock the caller holds: `was_locked` tells unlock_pixels
// to leave the surface locked.
uint8_t* lock_pixels(NimbraSurface* pixels, int32_t* pitch, bool* was_locked)
{
    *was_locked = NimbraSurface_IsLocked(pixels) != 0;
    return (uint8_t*)NimbraSurface_Lock(pixels, pitch);
}

// Must get the flag from the matching lock_pixels call; a lock the game still holds stays in
// force.
void unlock_pixels(NimbraSurface* pixels, bool was_locked)
{
    if (!was_locked) NimbraSurface_Unlock(pixels);
}

// The software copy every transfer falls back to.
HRESULT software_copy(IDirectDrawSurface* destination, IDirectDrawSurface* source, int32_t x, int32_t y,
                      const NimbraRectI* source_rect, bool keyed)
{
    // A composition returns 0 both when it declines its input and when the GPU fails. After a
    // fatal request the copy must fail too, instead of hiding the GPU error behind a software
    // result.
    if (Nimbra_FatalErrorRequested()) return E_FAIL;
    if (!DDShim_ReadbackRenderTarget(source)) return E_FAIL;
    // If either side has no pixels nothing is copied and the call still succeeds.
    if (destination->pixels && source->pixels) {
        if (!NimbraSurface_Blit(destination->pixels, x, y, source->pixels, source_rect, keyed ? 1u : 0u)) return E_FAIL;
        if (destination->kind == DD_SURFACE_RENDER_TARGET) destination->cpu_newer = 1;
    }
    return DD_OK;
}

// A copy that is not a present: palettes synced, the destination's segment drawn,
// then the GPU composition, else the software copy.
HRESULT copy_between(IDirectDrawSurface* destination, IDirectDrawSurface* source, int32_t x, int32_t y,
                     const RECT* source_rect, bool keyed)
{
    // Source rectangles are rejected rather than clipped; an empty one fails as well.
    if (source_rect && !DDRect_Inside(source_rect, source->width, source->height)) return E_INVALIDARG;
    DDSurface_SyncPalette(source, source->palette);
    DDSurface_SyncPalette(destination, destination->palette);
    // Triangles recorded before this copy must reach the target first, or they would be drawn over
    // it later.
    if (destination->kind == DD_SURFACE_RENDER_TARGET && !D3DCompat_FlushRenderTargetPass(destination)) return E_FAIL;
    NimbraRectI rect = {};
    const NimbraRectI* rp = nullptr;
    if (source_rect) {
        rect = rect_of(*source_rect);
        rp = &rect;
    }
    if (destination->draw_target && source->pixels && DDShim_ComposeOntoRenderTarget(destination, source, x, y, rp, keyed))
        return DD_OK;
    return software_copy(destination, source, x, y, rp, keyed);
}

// Generations of the one-pixel fill frames: the composition keeps the last upload
// of a frame with the same pixels pointer and generation, so each fill has its own.
uint32_t s_fill_generation;

// Draws one pixel value stretched over a rectangle of a draw target.
int32_t fill_target_rect(IDirectDrawSurface* surface, const NimbraRectI& area, uint32_t value)
{
    // The pixel is laid out low byte first, as 16-bit pixels are in memory: 0xF800 becomes 0x00,
    // 0xF8. With an 8-bit format the pitch is 1 and only the first byte, the palette index,
    // counts.
    uint8_t pixel[2] = {(uint8_t)(value & 0xFF), (uint8_t)((value >> 8) & 0xFF)};
    NimbraPixelFrame frame = {};
    if (surface->format_code == NIMBRA_PIXEL_INDEX8) {
        NimbraPixelFrame view = {};
        // An index means nothing without colours, so an 8-bit fill needs the palette of the
        // surface's own pixels and fails without it.
        if (!surface->pixels || !NimbraSurface_GetFrameView(surface->pixels, &view) || !view.palette) return 0;
        frame.palette = view.palette;
        frame.pitch = 1;
        frame.bits_per_pixel = 8;
    } else {
        frame.pitch = 2;
        frame.bits_per_pixel = 16;
    }
    frame.pixels = pixel;
    frame.width = 1;
    frame.height = 1;
    frame.format = surface->format_code;
    // The pixel array is on the stack and may have the same address in the next fill; a new
    // generation keeps the earlier colour from being reused.
    frame.generation = ++s_fill_generation;
    frame.destination = area;
    frame.filter = 1;
    frame.raw_color = 1;
    return Nimbra_ComposePixelLayerToRenderTarget(surface->draw_target, &frame, 0, nullptr);
}

// A colour fill of a rectangle of a kind-2 surface: the pixels and the draw target
// take the rectangle; what either held newer elsewhere stays so.
HRESULT fill_render_target_rect(IDirectDrawSurface* surface, const NimbraRectI& area, uint32_t value)
{
    // Without pixels the fill can still go to the GPU, but not while classic rendering is switched
    // off, when the pixels are the only place to write.
    const bool has_pixels = DDSurface_EnsurePixels(surface) != 0;
    if (!has_pixels && switched_off()) return E_FAIL;
    const bool cpu = has_pixels && NimbraSurface_ClearRect(surface->pixels, &area, value);
    if (switched_off()) {
        if (!cpu) return E_FAIL;
        surface->cpu_newer = 1;
        return DD_OK;
    }
    if (!D3DCompat_FlushRenderTargetPass(surface)) return E_FAIL;
    if (!fill_target_rect(surface, area, value)) {
        Nimbra_RequestFatalRendererError("DirectDraw render-target clear");
        return E_FAIL;
    }
    // When both sides took the fill the flags stay as they were, since neither side gained on the
    // other. Only a failed CPU fill leaves the target ahead.
    if (!cpu) surface->gpu_newer = 1;
    return DD_OK;
}

// Distinguishes three cases: a primary, which has no pixels and passes a full clear on to its back
// buffer's shown target; a render target, where pixels and GPU target are both filled; and any
// other surface, where only the pixels are.
HRESULT colour_fill(IDirectDrawSurface* surface, const RECT* destination_rect, uint32_t value)
{
    if (surface->kind == DD_SURFACE_PRIMARY) {
        if (destination_rect) return DD_OK;
        IDirectDrawSurface* back = surface->next;
        if (back && back->kind == DD_SURFACE_RENDER_TARGET && back->shown_target &&
            !DDShim_ClearGpuTargetColor(back, back->shown_target, value))
            return E_FAIL;
        return DD_OK;
    }
    NimbraRectI area = {0, 0, surface->width, surface->height};
    if (destination_rect) {
        area = clip_to(rect_of(*destination_rect), surface->width, surface->height);
        // clip_to returns all zeros for an empty result, so testing the width is enough. A fill
        // entirely outside the surface succeeds without drawing.
        if (area.w == 0) return DD_OK;
    }
    if (surface->kind == DD_SURFACE_RENDER_TARGET && surface->draw_target) {
        if (destination_rect) return fill_render_target_rect(surface, area, value);
        // A full fill replaces everything either side held, so unlike the rectangle fill it can
        // set both flags afresh. Without pixels the GPU target alone holds the picture.
        if (!DDSurface_EnsurePixels(surface)) {
            if (switched_off()) return E_FAIL;
            if (!D3DCompat_FlushRenderTargetPass(surface) ||
                !DDShim_ClearGpuTargetColor(surface, surface->draw_target, value))
                return E_FAIL;
            surface->gpu_newer = 1;
            surface->cpu_newer = 0;
            return DD_OK;
        }
        const bool cpu = NimbraSurface_Clear(surface->pixels, value) != 0;
        if (switched_off()) {
            if (!cpu) return E_FAIL;
            surface->cpu_newer = 1;
            return DD_OK;
        }
        if (!D3DCompat_FlushRenderTargetPass(surface) ||
            !DDShim_ClearGpuTargetColor(surface, surface->draw_target, value))
            return E_FAIL;
        // Both hold the same picture now, unless the CPU fill failed.
        surface->cpu_newer = 0;
        surface->gpu_newer = cpu ? 0 : 1;
        return DD_OK;
    }
    if (!surface->pixels) return DD_OK;
    const int32_t ok = destination_rect ? NimbraSurface_ClearRect(surface->pixels, &area, value)
                                        : NimbraSurface_Clear(surface->pixels, value);
    return ok ? DD_OK : E_FAIL;
}

} // namespace

// --- Surface operations ---------------------------------------------------------------

HRESULT DDSurface_Blt(IDirectDrawSurface* self, const RECT* destination_rect, IDirectDrawSurface* source,
                      const RECT* source_rect, uint32_t flags, const DDBLTFX* fx)
{
    // SRCCOPY is the only raster operation carried out, and the flag without an effects structure
    // fails too.
    if ((flags & DDBLT_ROP) && (!fx || fx->dwROP != SRCCOPY)) return E_FAIL;
    if (flags & DDBLT_COLORFILL) return colour_fill(self, destination_rect, fx ? fx->dwFillColor : 0);
    if (flags & DDBLT_DEPTHFILL) {
        // Carried out when the render target's next scene segment starts.
        IDirectDrawSurface* target =
            self->parent ? self->parent : (self->kind == DD_SURFACE_RENDER_TARGET ? self : nullptr);
        // The target is the surface a Z-buffer is attached to, or the render target itself. The
        // clear covers the whole depth buffer, so an upload still waiting is dropped. Any non-zero
        // fill depth becomes 1.0, so 0xFFFF and 1 give the same clear.
        if (target) {
            target->depth_upload_pending = 0;
            target->depth_clear_pending = 1;
            target->depth_clear_value = (fx && fx->dwFillDepth) ? 1.0f : 0.0f;
        }
        return DD_OK;
    }
    if (!source) return E_INVALIDARG;
    // A copy onto the primary presents the source, whatever the rectangles say.
    if (self->kind == DD_SURFACE_PRIMARY) return DDShim_PresentSurface(source, 0) ? DD_OK : E_FAIL;
    // Only the top-left corner of the destination rectangle is used and nothing is stretched: a
    // 32x32 source sent to (10, 20, 110, 120) covers 32x32 pixels at (10, 20).
    const int32_t x = destination_rect ? destination_rect->left : 0;
    const int32_t y = destination_rect ? destination_rect->top : 0;
    return copy_between(self, source, x, y, source_rect, (flags & DDBLT_KEYSRC) != 0);
}

HRESULT DDSurface_BltFast(IDirectDrawSurface* self, uint32_t x, uint32_t y, IDirectDrawSurface* source,
                          const RECT* source_rect, uint32_t transfer_flags)
{
    if (!source) return E_INVALIDARG;
    if (self->kind == DD_SURFACE_PRIMARY) return DDShim_PresentSurface(source, 0) ? DD_OK : E_FAIL;
    return copy_between(self, source, (int32_t)x, (int32_t)y, source_rect,
                        (transfer_flags & DDBLTFAST_SRCCOLORKEY) != 0);
}

HRESULT DDSurface_Flip(IDirectDrawSurface* self, IDirectDrawSurface* override_surface, uint32_t flags)
{
    (void)flags;
    // Nothing is exchanged between the surfaces: the caller's pointers keep their meaning, and the
    // back buffer stays the primary's next surface.
    IDirectDrawSurface* shown = override_surface ? override_surface : self->next;
    if (!shown) return DD_OK;
    return DDShim_PresentSurface(shown, 1) ? DD_OK : E_FAIL;
}

// --- CPU and GPU in step ----------------------------------------------------------------

int32_t DDShim_ReadbackRenderTarget(IDirectDrawSurface* surface)
{
    // Returns 1 when the CPU pixels may be used. Surfaces that are not render targets have no
    // second copy and pass at once.
    if (!surface || surface->kind != DD_SURFACE_RENDER_TARGET) return 1;
    if (!DDSurface_EnsurePixels(surface)) return 0;
    // With rendering switched off the pixels are used as they stand, even if the target is ahead.
    if (!surface->gpu_newer || switched_off()) return 1;
    // Recorded triangles have to be in the target before it is read, or the pixels would lack
    // them.
    if (!D3DCompat_FlushRenderTargetPass(surface)) return 0;
    int32_t pitch = 0;
    bool was_locked = false;
    uint8_t* pixels = lock_pixels(surface->pixels, &pitch, &was_locked);
    const int ok = pixels && Nimbra_ReadRenderTargetPixels(surface->draw_target, (uint16_t*)pixels, (uint32_t)pitch,
                                                           surface->format_code);
    if (pixels) unlock_pixels(surface->pixels, was_locked);
    if (!ok) {
        Nimbra_RequestFatalRendererError("DirectDraw render-target readback");
        return 0;
    }
    // The read replaces the whole surface, so both copies now show the same picture.
    surface->cpu_newer = 0;
    surface->gpu_newer = 0;
    return 1;
}

// Copies the whole of the CPU pixels over the draw target when they are ahead. It returns nothing;
// callers that depend on it check whether cpu_newer is still set afterwards.
void DDShim_WritebackRenderTarget(IDirectDrawSurface* surface)
{
    if (!surface || switched_off() || !surface->draw_target || !surface->pixels || !surface->cpu_newer) return;
    NimbraPixelFrame frame = {};
    if (!NimbraSurface_GetFrameView(surface->pixels, &frame)) return;
    // The destination has the frame's own size, so pixels map one to one.
    frame.destination = NimbraRectI{0, 0, frame.width, frame.height};
    frame.filter = 2;
    frame.raw_color = 1;
    if (!Nimbra_ComposePixelLayerToRenderTarget(surface->draw_target, &frame, 0, nullptr)) {
        Nimbra_RequestFatalRendererError("DirectDraw render-target composition");
        return;
    }
    surface->cpu_newer = 0;
    // The target counts as ahead from here, so the next readback fetches it again.
    surface->gpu_newer = 1;
}

// Draws source pixels onto the destination's target. A 0 without a fatal request means the input
// was declined, and copy_between then copies in software. It does not draw the destination's open
// segment itself; copy_between does that first.
int32_t DDShim_ComposeOntoRenderTarget(IDirectDrawSurface* destination, IDirectDrawSurface* source, int32_t x,
                                       int32_t y, const NimbraRectI* source_rect, int32_t keyed)
{
    if (!destination || !destination->draw_target || !source || !source->pixels) return 0;
    const uint32_t key_flag = keyed ? 1u : 0u;
    if (switched_off()) {
        if (!DDSurface_EnsurePixels(destination)) return 0;
        if (!NimbraSurface_Blit(destination->pixels, x, y, source->pixels, source_rect, key_flag)) return 0;
        destination->cpu_newer = 1;
        return 1;
    }
    // What the pixels of either side hold newer than its GPU target must not be lost:
    // the source's drawing is read back, the destination's written back first.
    if (!DDShim_ReadbackRenderTarget(source)) return 0;
    // The composition may cover only part of the target, so newer pixels elsewhere must be written
    // back first or they would be lost when the flags change below.
    if (destination->pixels && destination->cpu_newer) {
        DDShim_WritebackRenderTarget(destination);
        if (destination->cpu_newer) return 0;
    }
    NimbraPixelFrame frame = {};
    if (!NimbraSurface_GetFrameView(source->pixels, &frame)) return 0;
    if (source_rect) {
        const NimbraRectI& r = *source_rect;
        // Comparing w with width - x, after x is known not to be negative, avoids the overflow of
        // x + w. Fewer than 8 bits per pixel would make the byte step below 0.
        if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.w > frame.width - r.x || r.h > frame.height - r.y ||
            frame.bits_per_pixel < 8)
            return 0;
        // Moves the start and keeps the pitch, so rows still step through the full source. At x
        // 16, y 4 with pitch 128 and 16-bit pixels the start moves by 4 * 128 + 16 * 2 = 544
        // bytes.
        frame.pixels += (size_t)r.y * (size_t)frame.pitch + (size_t)r.x * (size_t)(frame.bits_per_pixel / 8);
        frame.width = r.w;
        frame.height = r.h;
    }
    frame.destination = NimbraRectI{x, y, frame.width, frame.height};
    frame.filter = 2;
    frame.raw_color = 1;
    // A keyed copy from a source without a key is an ordinary opaque copy.
    if (keyed && NimbraSurface_HasColorKey(source->pixels)) {
        frame.blend = NIMBRA_PRESENT_BLEND_ALPHA;
        frame.color_key_enabled = 1;
        frame.color_key = NimbraSurface_GetColorKey(source->pixels);
    }
    if (!Nimbra_ComposePixelLayerToRenderTarget(destination->draw_target, &frame, 0, nullptr)) {
        Nimbra_RequestFatalRendererError("DirectDraw render-target composition");
        return 0;
    }
    destination->cpu_newer = 0;
    destination->gpu_newer = 1;
    return 1;
}

// Clears the whole target through a render pass that draws nothing. It leaves cpu_newer and
// gpu_newer alone, as it also serves shown targets; the caller sets them and draws any open
// segment beforehand.
int32_t DDShim_ClearGpuTargetColor(IDirectDrawSurface* surface, NimbraRenderTarget* target, uint32_t value)
{
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (surface->format_code == NIMBRA_PIXEL_XRGB1555) {
        color[0] = (float)((value >> 10) & 31) / 31.0f;
        color[1] = (float)((value >> 5) & 31) / 31.0f;
        color[2] = (float)(value & 31) / 31.0f;
    } else {
        // Each channel is scaled by its own maximum: 0xF800 gives red 31 / 31 = 1.0, and 0x07E0
        // gives green 63 / 63 = 1.0.
        color[0] = (float)((value >> 11) & 31) / 31.0f;
        color[1] = (float)((value >> 5) & 63) / 63.0f;
        color[2] = (float)(value & 31) / 31.0f;
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        Nimbra_RequestFatalRendererError("DirectDraw clear command-buffer acquisition");
        return 0;
    }
    NimbraRenderPassDesc desc = {};
    desc.color_target = target;
    desc.viewport = NimbraRect{0, 0, surface->width, surface->height};
    desc.clear_color = 1;
    for (int c = 0; c < 4; ++c) desc.clear_value[c] = color[c];
    desc.command_buffer = cmd;
    desc.label = "DirectDraw colour fill";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    if (!pass) {
        // No pass was begun, so the command buffer is given back unsubmitted.
        Nimbra_CancelCommandBuffer(cmd);
        Nimbra_RequestFatalRendererError("DirectDraw render-target clear");
        return 0;
    }
    Nimbra_EndRenderPass(pass);
    if (!Nimbra_SubmitCommandBuffer(cmd)) {
        Nimbra_RequestFatalRendererError("DirectDraw render-target clear submission");
        return 0;
    }
    return 1;
}

int32_t NimbraDx5_ComposeSurfaceOverRenderTarget(IDirectDrawSurface* destination, int32_t x, int32_t y,
                                                 IDirectDrawSurface* source, const uint8_t* coverage,
                                                 int32_t stride)
{
    // The flush comes last in the chain because it draws; it runs only once the arguments have
    // passed.
    if (!source || !coverage || !destination || destination->kind != DD_SURFACE_RENDER_TARGET ||
        !destination->draw_target || !source->pixels || !D3DCompat_FlushRenderTargetPass(destination))
        return 0;
    // The GPU target would be stale under newer pixels.
    if (!switched_off() && destination->pixels && destination->cpu_newer) {
        DDShim_WritebackRenderTarget(destination);
        if (destination->cpu_newer) return 0;
    }
    NimbraPixelFrame frame = {};
    if (!NimbraSurface_GetFrameView(source->pixels, &frame)) return 0;
    frame.destination = NimbraRectI{x, y, frame.width, frame.height};
    frame.blend = NIMBRA_PRESENT_BLEND_ALPHA;
    frame.filter = 2;
    frame.raw_color = 1;
    // The coverage map decides how strongly each source pixel is blended over the target, in place
    // of a colour key.
    frame.coverage = coverage;
    frame.coverage_pitch = stride > 0 ? stride : 0;
    if (!Nimbra_ComposePixelLayerToRenderTarget(destination->draw_target, &frame, 0, nullptr)) {
        Nimbra_RequestFatalRendererError("DirectDraw coverage composition");
        return 0;
    }
    destination->gpu_newer = 1;
    return 1;
}

// Copies a rectangle of a 16-bit Z-buffer into the staging memory of the surface it is attached
// to, for the next scene segment. Only one rectangle can wait: a second commit before that
// replaces the first. A depth clear already pending stays pending.
HRESULT NimbraDx5_CommitDepthSurfaceRect(IDirectDrawSurface* zbuffer, const NimbraRectI* rect)
{
    IDirectDrawSurface* parent = zbuffer ? zbuffer->parent : nullptr;
    // The height is known to be positive before the division. Keeping w * h within INT32_MAX means
    // that twice as many bytes, at most 4294967294, still fit the unsigned 32-bit size below.
    const bool fit = parent && parent->depth_target && zbuffer->pixels && zbuffer->bits_per_pixel == 16 && rect &&
                     rect->x >= 0 && rect->y >= 0 && rect->w > 0 && rect->h > 0 &&
                     (int64_t)rect->x + rect->w <= zbuffer->width && (int64_t)rect->y + rect->h <= zbuffer->height &&
                     rect->w <= INT32_MAX / rect->h;
    if (!fit) {
        Nimbra_RequestFatalRendererError("DirectDraw depth-surface rectangle commit");
        return E_FAIL;
    }
    // Triangles already recorded must be drawn against the old depth values, before the new ones
    // are staged.
    if (!D3DCompat_FlushRenderTargetPass(parent)) return E_FAIL;
    const uint32_t row_bytes = (uint32_t)rect->w * 2u;
    const uint32_t bytes = row_bytes * (uint32_t)rect->h;
    // The buffer only grows and is freed with the surface. When realloc fails, the old block and
    // its capacity stay valid.
    if (parent->depth_staging_capacity < bytes) {
        auto* grown = (uint8_t*)realloc(parent->depth_staging, bytes);
        if (!grown) {
            Nimbra_RequestFatalRendererError("DirectDraw depth-surface upload allocation");
            return E_FAIL;
        }
        parent->depth_staging = grown;
        parent->depth_staging_capacity = bytes;
    }
    int32_t pitch = 0;
    bool was_locked = false;
    const uint8_t* pixels = lock_pixels(zbuffer->pixels, &pitch, &was_locked);
    if (!pixels) {
        Nimbra_RequestFatalRendererError("DirectDraw depth-surface rectangle commit");
        return E_FAIL;
    }
    // Rows are packed without the source's padding: a 100x50 rectangle takes 200 bytes a row and
    // 10000 in all.
    for (int32_t row = 0; row < rect->h; ++row)
        memcpy(parent->depth_staging + (size_t)row * row_bytes,
               pixels + (size_t)(rect->y + row) * (size_t)pitch + (size_t)rect->x * 2u, row_bytes);
    unlock_pixels(zbuffer->pixels, was_locked);
    parent->depth_rect = *rect;
    parent->depth_upload_pending = 1;
    return DD_OK;
}

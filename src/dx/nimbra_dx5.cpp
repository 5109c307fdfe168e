/*
 * Turns the frames the classic code presents into one presentation layer per display frame.
 * DDShim_PresentSurface takes a surface with a draw target down the GPU path, where its render
 * targets are swapped or copied, and any other down the software path, where its pixels are copied
 * into one retained surface. Both paths record the surface in s_dx5, and NimbraDx5_EndFrame
 * submits what that record points to until another present replaces it. The state has no lock, and
 * it holds the surface without a reference, so a surface must be forgotten through
 * DDShim_ForgetSurface before it goes away.
 */
#include "dx/nimbra_dx5.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_surface.h"
#include "dx/d3d_replay.h"
#include "dx/ddraw_objects.h"
#include "dx/ddraw_transfer.h"

namespace {

struct Dx5State {
    NimbraDx5Config config;
    uint64_t serial;         // classic frames presented since the last reset
    int32_t suppressed;      // classic flight rendering switched off
    int32_t pending;         // a GPU present waits while switched off
    int32_t pending_kind;    // 0 blit to the primary, 1 flip
    NimbraSurface* retained; // owned copy of the last software surface presented
    IDirectDrawSurface* last_presented; // no reference; cleared when it is destroyed
};

Dx5State s_dx5;

enum { kPresentBlit = 0, kPresentFlip = 1 };

// Copies the surface's pixels into the retained surface and counts the frame.
int32_t present_software(IDirectDrawSurface* surface)
{
    // A surface without pixels counts as success but leaves the serial and the last presented
    // surface alone, so the earlier frame stays on show.
    if (!surface->pixels) return 1;
    DDSurface_SyncPalette(surface, DDSurface_PrimaryPalette(surface));
    NimbraPixelFrame frame = {};
    bool ok = NimbraSurface_GetFrameView(surface->pixels, &frame) != 0;
    NimbraSurface* retained = s_dx5.retained;
    // The copy is reused while size and format match; going from 640x480 to 800x600, for example,
    // destroys it and creates another.
    if (ok && (!retained || NimbraSurface_GetWidth(retained) != frame.width ||
               NimbraSurface_GetHeight(retained) != frame.height || NimbraSurface_GetFormat(retained) != frame.format)) {
        NimbraSurface_Destroy(retained);
        // Cleared before the create, so the destroyed surface is not left in the state if the
        // create fails.
        s_dx5.retained = nullptr;
        ok = NimbraSurface_Create(frame.width, frame.height, frame.format,
                                  NIMBRA_SURFACE_LOCKABLE | NIMBRA_SURFACE_COLOR_KEY, &s_dx5.retained) != 0;
        if (!ok) Nimbra_SetRenderError("Could not create the %dx%d retained classic surface", frame.width, frame.height);
    }
    // An 8-bit picture needs the palette its pixels were given.
    if (ok && frame.format == NIMBRA_PIXEL_INDEX8) {
        ok = frame.palette && NimbraSurface_SetPalette(s_dx5.retained, frame.palette, 256);
        if (!ok) Nimbra_SetRenderError("The presented 8-bit classic surface has no palette");
    }
    if (ok) {
        ok = NimbraSurface_Blit(s_dx5.retained, 0, 0, surface->pixels, nullptr, 0) != 0;
        if (!ok) Nimbra_SetRenderError("Could not copy the presented classic surface");
    }
    if (!ok) {
        Nimbra_RequestFatalRendererError("retaining classic software-surface presentation");
        return 0;
    }
    // Reached only after the copy succeeded: a failed present is neither counted nor notified.
    s_dx5.serial++;
    NimbraDx5_NotifyPresent(surface->width, surface->height);
    s_dx5.last_presented = surface;
    return 1;
}

// Makes a GPU present visible: the frame drawn so far becomes the shown one.
int32_t commit_gpu_present(IDirectDrawSurface* surface, bool notify, int32_t kind)
{
    // Has to come before the target's texture is fetched, swapped or copied; on failure the serial
    // and the last presented surface stay as they were.
    if (!D3DCompat_FlushRenderTargetPass(surface)) return 0;
    if (!s_dx5.suppressed && surface->pixels && surface->cpu_newer) {
        DDShim_WritebackRenderTarget(surface);
        // The flag is the writeback's result: still set means the CPU pixels did not reach the
        // target, and the present is given up.
        if (surface->cpu_newer) return 0;
    }
    NimbraTexture* drawn = Nimbra_RenderTargetGetTexture(surface->draw_target);
    if (!drawn) return 1;
    if (kind == kPresentFlip) {
        s_dx5.serial++;
        if (notify) NimbraDx5_NotifyPresent(surface->width, surface->height);
        s_dx5.last_presented = surface;
        if (surface->shown_target) {
            // The target just drawn is shown; the one shown before is drawn into next.
            surface->gpu_newer = 1;
            NimbraRenderTarget* shown = surface->shown_target;
            surface->shown_target = surface->draw_target;
            surface->draw_target = shown;
        }
        return 1;
    }
    // Unlike a flip, a blit keeps the two targets in their roles: the drawn picture is copied over
    // the shown one and drawing goes on in the same target. With a single target there is nothing
    // to copy.
    if (surface->shown_target) {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        if (!cmd) {
            Nimbra_RequestFatalRendererError("DirectDraw primary blit command-buffer acquisition");
            return 0;
        }
        NimbraTextureCopy copy = {};
        copy.source = drawn;
        copy.destination = Nimbra_RenderTargetGetTexture(surface->shown_target);
        copy.width = (uint32_t)surface->width;
        copy.height = (uint32_t)surface->height;
        if (!Nimbra_CopyTextureCmd(cmd, &copy)) {
            // The command buffer was acquired but not submitted, so it is given back here.
            Nimbra_CancelCommandBuffer(cmd);
            Nimbra_RequestFatalRendererError("DirectDraw primary blit copy");
            return 0;
        }
        if (!Nimbra_SubmitCommandBuffer(cmd)) {
            Nimbra_RequestFatalRendererError("DirectDraw primary blit submission");
            return 0;
        }
    }
    s_dx5.serial++;
    if (notify) NimbraDx5_NotifyPresent(surface->width, surface->height);
    s_dx5.last_presented = surface;
    return 1;
}

// While switched off, each present notifies at once but is not counted. Several of them collapse
// into one: three presents give three notifications, and the later commit adds 1 to the serial,
// using the last surface and kind.
int32_t present_gpu(IDirectDrawSurface* surface, int32_t kind)
{
    if (s_dx5.suppressed) {
        // Only recorded: the first EndFrame after switching on commits it.
        NimbraDx5_NotifyPresent(surface->width, surface->height);
        s_dx5.last_presented = surface;
        s_dx5.pending = 1;
        s_dx5.pending_kind = kind;
        return 1;
    }
    // This present replaces one still waiting. Left set, the flag would make NimbraDx5_EndFrame
    // commit again, and a second flip would swap the targets back.
    s_dx5.pending = 0;
    return commit_gpu_present(surface, true, kind);
}

} // namespace

void NimbraDx5_Configure(const NimbraDx5Config* config) { s_dx5.config = config ? *config : NimbraDx5Config{}; }

NimbraRectI NimbraDx5_PresentationRect(int32_t width, int32_t height)
{
    // Filled in first, so the defaults hold without a callback and for entries a callback leaves
    // untouched. This callback takes the context second, the notify callback takes it first.
    int32_t r[4] = {0, 0, width, height};
    if (s_dx5.config.presentation_rect) s_dx5.config.presentation_rect(r, s_dx5.config.context, width, height);
    return NimbraRectI{r[0], r[1], r[2], r[3]};
}

void NimbraDx5_NotifyPresent(int32_t width, int32_t height)
{
    if (s_dx5.config.present_notify) s_dx5.config.present_notify(s_dx5.config.context, width, height);
}

void NimbraDx5_Shutdown(void)
{
    D3DCompat_Shutdown();
    NimbraDx5_ResetPresentationState();
    DDShim_ReleasePresentationResources();
    // Cleared last, so the callbacks stay installed while the steps above run.
    s_dx5.config = NimbraDx5Config{};
}

void NimbraDx5_EndFrame(void)
{
    if (s_dx5.suppressed) return;
    if (s_dx5.pending) {
        // Cleared before the commit, so a commit that fails is not tried again on the next display
        // frame.
        s_dx5.pending = 0;
        if (s_dx5.last_presented) (void)commit_gpu_present(s_dx5.last_presented, false, s_dx5.pending_kind);
    }
    NimbraDx5_ForceSubmitRetainedFrame();
}

void NimbraDx5_ForceSubmitRetainedFrame(void)
{
    const IDirectDrawSurface* s = s_dx5.last_presented;
    if (!s) return;
    // Asked for at every submission, so a changed answer from the callback moves the picture
    // without a new present.
    const NimbraRectI rect = NimbraDx5_PresentationRect(s->width, s->height);
    if (s->draw_target) {
        // After a flip the shown target is the one just drawn; a surface with a single target
        // shows that one directly.
        NimbraTexture* texture = Nimbra_RenderTargetGetTexture(s->shown_target ? s->shown_target : s->draw_target);
        if (!texture) return;
        NimbraTextureLayer layer = {};
        layer.texture = texture;
        layer.destination = rect;
        if (!Nimbra_SubmitTextureLayer(&layer)) Nimbra_RequestFatalRendererError("retained classic texture presentation");
        return;
    }
    // The copy can be gone while a surface is still recorded, since
    // DDShim_ReleasePresentationResources destroys only the copy. The pixels come from the copy,
    // so later writes to the surface stay unseen until it is presented again.
    if (!s_dx5.retained) return;
    NimbraPixelFrame frame = {};
    NimbraSurface_GetFrameView(s_dx5.retained, &frame);
    frame.destination = rect;
    frame.blend = NIMBRA_PRESENT_BLEND_OPAQUE;
    frame.filter = 2;
    if (!Nimbra_SubmitPixelLayer(&frame)) Nimbra_RequestFatalRendererError("retained classic software-surface presentation");
}

int32_t NimbraDx5_SetClassicFlightRenderingSuppressed(int32_t flag)
{
    s_dx5.suppressed = flag != 0;
    return s_dx5.suppressed;
}

int32_t NimbraDx5_IsClassicFlightRenderingSuppressed(void) { return s_dx5.suppressed; }

uint64_t NimbraDx5_GetClassicFlightFrameSerial(void) { return s_dx5.serial; }

void NimbraDx5_ResetPresentationState(void)
{
    // Enough to stop further submissions; the retained copy can then serve the next software
    // present of the same size and format.
    s_dx5.last_presented = nullptr;
    s_dx5.suppressed = 0;
    s_dx5.pending = 0;
    s_dx5.pending_kind = 0;
    s_dx5.serial = 0;
}

void DDShim_ReleasePresentationResources(void)
{
    NimbraSurface_Destroy(s_dx5.retained);
    // Makes the next software present create a new copy instead of using the destroyed one.
    s_dx5.retained = nullptr;
}

int32_t DDShim_PresentSurface(IDirectDrawSurface* surface, int32_t kind)
{
    if (!surface) return 1;
    return surface->draw_target ? present_gpu(surface, kind) : present_software(surface);
}

void DDShim_ForgetSurface(const IDirectDrawSurface* surface)
{
    if (!surface || surface != s_dx5.last_presented) return;
    // Ends submission of this picture, even for a software surface whose retained copy still
    // exists; the serial is kept.
    s_dx5.last_presented = nullptr;
    s_dx5.pending = 0;
}

void NimbraDx5_GetState(NimbraDx5State* out)
{
    if (!out) return;
    out->serial = s_dx5.serial;
    out->suppressed = s_dx5.suppressed;
    out->pending = s_dx5.pending;
    out->pending_kind = s_dx5.pending_kind;
    // Both pointers are borrowed: they are good only until the surface or the retained copy is
    // destroyed.
    out->last_presented = s_dx5.last_presented;
    out->retained = s_dx5.retained;
}

/*
 * Gives one view of the classic 8-bit picture, choosing its source by the display's current owner.
 * The views share the single s_palette, so a later VekClassicFramebuffer_SetPalette shows through
 * a frame handed out earlier. The capture is a copy of the pixels, which later drawing into the
 * target cannot change, and the display module invalidates it at each hand-over.
 */
#include "app/vek_classic_framebuffer.h"

#include "app/vek_classic_display.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"
#include "vek98/vek98_display.h"

#include <cstring>

namespace {

struct CapturedVga {
    uint8_t pixels[XSURFACE_VGA_BYTES];
    bool valid;
    uint32_t generation;
};

uint8_t s_palette[VEK_CLASSIC_PALETTE_ENTRIES * 3];
CapturedVga s_capture;

} // namespace

bool VekClassicFramebuffer_Current(VekClassicFrame* out)
{
    if (!out) return false;
    RavikVideoTarget target{};
    // A frontend without a usable target falls through to the library's buffer.
    if (VekClassicDisplay_FrontendActive() && xsurface_Get_Active_Video_Target(&target) && target.pixels) {
        *out = {target.pixels, target.width, target.height, target.pitch, target.generation, s_palette};
        return true;
    }
    if (!vesa_buff_gbl) return false;
    *out = {vesa_buff_gbl, vesa_w_gbl, vesa_h_gbl, vesa_bpsl_gbl, 0, s_palette};
    return true;
}

bool VekClassicFramebuffer_TakeDirty(void)
{
    if (VekClassicDisplay_FrontendActive()) return xsurface_Take_Active_Video_Dirty();
    // Reading clears the flag, so a second caller sees false until something sets it again.
    bool dirty = vesa_dirty_gbl != 0;
    vesa_dirty_gbl = 0;
    return dirty;
}

void VekClassicFramebuffer_SetPalette(const uint8_t* entries, int32_t first, int32_t count)
{
    if (!entries || count <= 0 || first >= VEK_CLASSIC_PALETTE_ENTRIES) return;
    if (first < 0) first = 0;
    // With first 250 and count 10, only 6 triples are copied, into entries 250 to 255.
    int32_t n = count < VEK_CLASSIC_PALETTE_ENTRIES - first ? count : VEK_CLASSIC_PALETTE_ENTRIES - first;
    memcpy(s_palette + first * 3, entries, (size_t)n * 3);
    // The DirectX 5 path (VekGameShell_DisplayUsesDx5) takes the whole palette.
    if (VekClassicDisplay_OutputKind() == 1) FrontendDisplay_UpdatePalette(s_palette, 0, VEK_CLASSIC_PALETTE_ENTRIES);
}

void VekClassicFramebuffer_FillGameShell(VekGameShell* shell) { shell->set_palette = VekClassicFramebuffer_SetPalette; }

bool VekClassicFramebuffer_CapturePresentedVga(void)
{
    // Invalidating first means no early return below can leave an older frame valid.
    VekClassicFramebuffer_InvalidatePresentedVga();
    if (!VekClassicDisplay_FrontendActive()) return false;
    if (!VekProfile_UsesVek98Frontend()) return false;
    // True here means nothing went wrong, not that a frame exists:
    // VekClassicFramebuffer_PresentedVga still returns false.
    if (!(ravik_video_flags_gbl & RAVIK_VIDEO_FLAG_VGA_COMPAT)) return true;
    RavikVideoTarget target{};
    if (!xsurface_Get_Active_Video_Target(&target) || !target.pixels || target.width != XSURFACE_VGA_WIDTH ||
        target.height != XSURFACE_VGA_HEIGHT || target.pitch < XSURFACE_VGA_WIDTH)
        return false;
    // Copied row by row because the target's pitch may exceed 320. With a pitch of 384, row 2 is
    // read from offset 768 and stored at 640.
    for (int32_t row = 0; row < XSURFACE_VGA_HEIGHT; ++row)
        memcpy(s_capture.pixels + row * XSURFACE_VGA_WIDTH, target.pixels + (size_t)row * (size_t)target.pitch,
               XSURFACE_VGA_WIDTH);
    s_capture.valid = true;
    s_capture.generation = target.generation;
    return true;
}

void VekClassicFramebuffer_InvalidatePresentedVga(void) { s_capture.valid = false; }

bool VekClassicFramebuffer_PresentedVga(VekClassicFrame* out)
{
    if (!s_capture.valid || !VekClassicDisplay_FrontendActive() || !VekProfile_UsesVek98Frontend()) return false;
    if (out) {
        *out = {s_capture.pixels, XSURFACE_VGA_WIDTH, XSURFACE_VGA_HEIGHT, XSURFACE_VGA_WIDTH, s_capture.generation,
                s_palette};
    }
    return true;
}

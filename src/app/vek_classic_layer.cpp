/*
 * Turns the classic frame into a pixel layer and keeps in s_layer what must last between frames:
 * the size told to the input bridge, the widened palette, the content generation and the
 * suppression flag. A submission syncs the input size, widens the palette, decides whether the
 * generation rises and then hands the layer over. Init must come before the first frame and
 * Shutdown after the last.
 */
#include "app/vek_classic_layer.h"

#include "app/vek_classic_framebuffer.h"
#include "app/vek_input.h"
#include "app/vek_presentation.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "dx/nimbra_dx5.h"

#include <cstring>

namespace {

struct ClassicLayerState {
    int32_t input_width;
    int32_t input_height;
    uint8_t palette[VEK_CLASSIC_PALETTE_ENTRIES * 4];
    // False until the first submission, which therefore counts as a palette change.
    bool palette_valid;
    uint32_t content_generation;
    bool suppressed;
};

ClassicLayerState s_layer;

// 6-bit VGA channels to 8 bits: the top bits repeat in the low ones, so 63 is 255.
void widen_palette(const uint8_t* vga, uint8_t* rgba)
{
    for (int32_t i = 0; i < VEK_CLASSIC_PALETTE_ENTRIES; ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            const uint8_t v = vga[i * 3 + c];
            // For example 32 becomes 128 | 2 = 130, and 0 stays 0.
            rgba[i * 4 + c] = (uint8_t)(v << 2 | v >> 4);
        }
        rgba[i * 4 + 3] = 255;
    }
}

} // namespace

void VekClassicLayer_Init(void) { s_layer = ClassicLayerState{}; }

void VekClassicLayer_Shutdown(void)
{
    // Must come before the state is cleared, since the flag is what tells that a suppression has
    // to be lifted.
    if (s_layer.suppressed) NimbraDx5_SetClassicFlightRenderingSuppressed(false);
    s_layer = ClassicLayerState{};
}

void VekClassicLayer_SetSuppressed(bool suppressed)
{
    if (suppressed == s_layer.suppressed) return;
    NimbraDx5_SetClassicFlightRenderingSuppressed(suppressed);
    s_layer.suppressed = suppressed;
}

bool VekClassicLayer_Suppressed(void) { return s_layer.suppressed; }

void VekClassicLayer_SyncInputExtent(void)
{
    VekClassicFrame frame{};
    // Without a usable picture the input bridge keeps the last size it was told.
    if (!VekClassicFramebuffer_Current(&frame) || frame.width <= 0 || frame.height <= 0) return;
    if (frame.width == s_layer.input_width && frame.height == s_layer.input_height) return;
    s_layer.input_width = frame.width;
    s_layer.input_height = frame.height;
    VekInput_SetFramebufferSize(frame.width, frame.height);
}

bool VekClassicLayer_Submit(const VekClassicFrame* frame)
{
    const VekPresentationLayout* layout = VekPresentation_Layout();
    // These checks come before the dirty flag is taken, so a frame refused here does not lose a
    // pending change.
    if (Nimbra_FatalErrorRequested() || !frame || !frame->pixels || !frame->palette || frame->width <= 0 ||
        frame->height <= 0 || !layout)
        return false;
    VekClassicLayer_SyncInputExtent();

    uint8_t rgba[VEK_CLASSIC_PALETTE_ENTRIES * 4];
    widen_palette(frame->palette, rgba);
    // A new palette raises the generation whether or not the picture changed. The dirty flag is
    // still taken, or the next frame would raise the generation again for the same picture.
    if (!s_layer.palette_valid || memcmp(rgba, s_layer.palette, sizeof(rgba)) != 0) {
        (void)VekClassicFramebuffer_TakeDirty();
        memcpy(s_layer.palette, rgba, sizeof(rgba));
        s_layer.palette_valid = true;
        ++s_layer.content_generation;
    } else {
        const bool dirty = VekClassicFramebuffer_TakeDirty();
        // With a valid palette the counter can be 0 only after wrapping round, and it restarts at
        // 1.
        if (s_layer.content_generation == 0) s_layer.content_generation = 1;
        if (dirty) ++s_layer.content_generation;
    }

    NimbraPixelFrame pf{};
    pf.pixels = frame->pixels;
    pf.width = frame->width;
    pf.height = frame->height;
    pf.pitch = frame->pitch;
    pf.bits_per_pixel = 8;
    pf.format = NIMBRA_PIXEL_INDEX8;
    pf.color_space = 0;
    // Points to the lasting copy, not to the local rgba, which is gone when this function returns.
    pf.palette = s_layer.palette;
    pf.generation = s_layer.content_generation;
    pf.destination = {layout->classic.x, layout->classic.y, layout->classic.width, layout->classic.height};
    pf.blend = NIMBRA_PRESENT_BLEND_OPAQUE;
    pf.filter = 2;
    if (Nimbra_SubmitPixelLayer(&pf) == 0) {
        Nimbra_RequestFatalRendererError("classic framebuffer layer submission");
        return false;
    }
    return true;
}

uint32_t VekClassicLayer_ContentGeneration(void) { return s_layer.content_generation; }

const uint8_t* VekClassicLayer_Palette(void) { return s_layer.palette_valid ? s_layer.palette : nullptr; }

/*
 * Draws the mouse-flight aim marker as a single small texture layer per frame. Init builds the
 * ring texture and records its upload; after that, Submit asks Place for a rectangle and hands it
 * to the presenter together with the texture. Place derives the rectangle from the snapshot's
 * camera, the virtual stick and the presentation layout, and keeps nothing between calls. The one
 * piece of shared state is the texture pointer: while it is null, before Init or after Shutdown,
 * Submit does nothing.
 */
#include "app/vek_flight_marker.h"

#include "app/vek_mouse_flight.h"
#include "app/vek_presentation.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "services/vek_snapshot.h"

#include <cmath>

namespace {

NimbraTexture* s_marker;

// The pilot views the aim marker belongs to when seen from the cockpit.
bool marker_view(uint8_t view) { return view == 0 || view == 19; }

} // namespace

bool VekFlightMarker_Init(NimbraCommandBuffer* cmd)
{
    if (s_marker) return true;
    const int32_t n = VEK_FLIGHT_MARKER_TEXTURE_SIZE;
    NimbraTextureDesc desc{};
    desc.width = n;
    desc.height = n;
    desc.mip_count = 1;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = "vek.flight_marker";
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) return false;

    // An opaque green ring one texel wide around a transparent 2 x 2 centre.
    uint8_t pixels[VEK_FLIGHT_MARKER_TEXTURE_SIZE * VEK_FLIGHT_MARKER_TEXTURE_SIZE * 4] = {};
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            // Inner texels, with x and y both 1 or 2, stay zero from the initialiser; the other 12
            // of the 16 become opaque green. As a texel is either fully opaque or all zero, the
            // values already suit the premultiplied blend used in Submit.
            if (x > 0 && x < n - 1 && y > 0 && y < n - 1) continue;
            uint8_t* p = &pixels[(y * n + x) * 4];
            p[1] = 255;
            p[3] = 255;
        }
    }
    NimbraTextureUpload upload{};
    upload.texture = texture;
    upload.width = n;
    upload.height = n;
    upload.pixels = pixels;
    upload.pitch = n * 4;
    upload.pixel_format = NIMBRA_PIXEL_ABGR8888;
    if (!Nimbra_UploadTextureDataCmd(cmd, &upload)) {
        Nimbra_DestroyTexture(texture);
        return false;
    }
    // Kept only once the upload is recorded, so a failed Init leaves the pointer null and can be
    // tried again.
    s_marker = texture;
    return true;
}

void VekFlightMarker_Shutdown(void)
{
    Nimbra_DestroyTexture(s_marker);
    s_marker = nullptr;
}

NimbraTexture* VekFlightMarker_Texture(void) { return s_marker; }

// `out` may be null when only the answer matters; it is left untouched when the result is false.
bool VekFlightMarker_Place(const VekSnapshot* snapshot, NimbraRectI* out)
{
    if (!snapshot || snapshot->scene_kind != VEK_SCENE_FLIGHT || snapshot->flight_screen ||
        snapshot->classic_width == 0 || snapshot->classic_height == 0)
        return false;
    const VekSnapshotCamera& camera = snapshot->camera;
    if (!camera.external_camera && !marker_view(camera.pilot_view)) return false;
    int32_t marker_x = 0, marker_y = 0;
    if (!VekMouseFlight_GetHudMarker(&marker_x, &marker_y)) return false;
    const VekPresentationLayout* layout = VekPresentation_Layout();
    if (!layout || layout->classic.height <= 0) return false;
    const float vh = camera.viewport_height;
    // The negated comparison also refuses a NaN height.
    if (!(vh > 0.0f)) return false;

    const float w = (float)snapshot->classic_width;
    const float h = (float)snapshot->classic_height;
    float cx = 0.0f, cy = 0.0f;
    // The camera's viewport is in fractions of the classic picture, so it is scaled to classic
    // pixels first and then mapped to the screen. With a height of 480, viewport_y 0 and vh 1, an
    // offset of 0 gives y 240 and an offset of -0.5 gives 120.
    VekPresentation_FromClassic((camera.viewport_x + camera.viewport_width / 2.0f) * w,
                                (camera.viewport_y + (1.0f + camera.vertical_centre_offset) * vh / 2.0f) * h,
                                snapshot->classic_width, snapshot->classic_height, &cx, &cy);
    // The stick's full deflection reaches a sixth of the 3D view's height.
    const float scale = (float)layout->classic.height * vh / 6.0f;
    // A deflection of 127 moves the marker by the whole scale: with a classic height of 960 and vh
    // 1 that is 160 units. The y term is subtracted, so a positive marker_y moves it up.
    const float px = cx + (float)marker_x * scale / 127.0f;
    const float py = cy - (float)marker_y * scale / 127.0f;
    // Integer division gives 4, which leaves four units on both sides of the centre one in the
    // 9-unit square.
    const int32_t half = VEK_FLIGHT_MARKER_SIZE / 2;
    if (out) {
        *out = {(int32_t)lroundf(px) - half, (int32_t)lroundf(py) - half, VEK_FLIGHT_MARKER_SIZE,
                VEK_FLIGHT_MARKER_SIZE};
    }
    return true;
}

void VekFlightMarker_Submit(const VekSnapshot* snapshot)
{
    NimbraRectI place{};
    if (!s_marker || !VekFlightMarker_Place(snapshot, &place)) return;
    const VekPresentationLayout* layout = VekPresentation_Layout();
    NimbraTextureLayer layer{};
    layer.texture = s_marker;
    layer.destination = place;
    layer.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED;
    layer.color_mode = 0;
    layer.color_adjust_enabled = 0;
    layer.clip = {layout->classic.x, layout->classic.y, layout->classic.width, layout->classic.height};
    if (Nimbra_SubmitTextureLayer(&layer) == 0) Nimbra_RequestFatalRendererError("flight marker layer submission");
}

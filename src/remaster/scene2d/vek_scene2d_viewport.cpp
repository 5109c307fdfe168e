/*
 * Works out where a source picture lands in an output target, and where single source coordinates
 * land in pixels. The three transform entry points feed one helper and differ only in the source
 * size and pixel-aspect flag they hand it; the flag is stored and never changes the geometry. The
 * rectangle and edge functions stand alone, with the same habit of computing in 64 bits and
 * range-checking before narrowing.
 */
#include "remaster/scene2d/vek_scene2d_viewport.h"

#include <cstring>

namespace {

const int64_t kInt32Max = 2147483647;

int fill_xform(int32_t output_width, int32_t output_height, int32_t source_width, int32_t source_height,
               uint8_t pixel_aspect, VekScene2dViewportXform* out)
{
    if (!out) return 0;
    std::memset(out, 0, sizeof(*out));
    if (output_width <= 0 || output_height <= 0 || source_width <= 0 || source_height <= 0) return 0;
    // Adding 1 before dividing by 3 rounds 4/3 of the height to the nearest integer: height 200
    // gives 801 / 3 = 267, height 1080 gives 1440.
    const uint64_t width = (4u * (uint64_t)output_height + 1u) / 3u;
    if (width == 0 || width > (uint64_t)kInt32Max) return 0;
    out->output_width = output_width;
    out->output_height = output_height;
    out->source_width = source_width;
    out->source_height = source_height;
    out->pixel_aspect = pixel_aspect;
    // Signed arithmetic matters here, since a narrow target gives a negative x: 640x600 has a
    // content width of 800 and x = -80.
    out->content_x = (int32_t)(((int64_t)output_width - (int64_t)width) / 2);
    out->content_y = 0;
    out->content_width = (int32_t)width;
    out->content_height = output_height;
    // The scales are independent: 320x200 in 1920x1080 gets 1440 / 320 = 4.5 across and 1080 / 200
    // = 5.4 down.
    out->scale_x = (float)out->content_width / (float)source_width;
    out->scale_y = (float)output_height / (float)source_height;
    return 1;
}

} // namespace

int VekScene2dViewport_ComputeFullHeightRect(int32_t output_width, int32_t output_height, int32_t numerator,
                                             int32_t denominator, int32_t rect[4])
{
    if (!rect) return 0;
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (output_width <= 0 || output_height <= 0 || numerator <= 0 || denominator <= 0) return 0;
    // Aspect 16:9 at height 1080 gives (17280 + 4) / 9 = 1920. A very thin aspect can round to 0,
    // which the next check refuses.
    const int64_t width = ((int64_t)output_height * numerator + denominator / 2) / denominator;
    if (width <= 0 || width > kInt32Max) return 0;
    rect[0] = (int32_t)(((int64_t)output_width - width) / 2);
    rect[1] = 0;
    rect[2] = (int32_t)width;
    rect[3] = output_height;
    return 1;
}

int VekScene2dViewport_ComputeXform(int32_t output_width, int32_t output_height, VekScene2dViewportXform* out)
{
    return fill_xform(output_width, output_height, 320, 200, 1, out);
}

int VekScene2dViewport_ComputeXformForSource(int32_t output_width, int32_t output_height, int32_t source_width,
                                             int32_t source_height, VekScene2dViewportXform* out)
{
    const uint8_t vga = source_width == 320 && source_height == 200 ? 1 : 0;
    return fill_xform(output_width, output_height, source_width, source_height, vga, out);
}

int VekScene2dViewport_ComputeXformForSourceAspect(int32_t output_width, int32_t output_height, int32_t source_width,
                                                   int32_t source_height, uint8_t pixel_aspect,
                                                   VekScene2dViewportXform* out)
{
    return fill_xform(output_width, output_height, source_width, source_height, pixel_aspect, out);
}

int VekScene2dViewport_MapEdge(int32_t origin, int32_t output_extent, int32_t source_extent, int32_t coordinate,
                               int32_t* out)
{
    if (!out || output_extent <= 0 || source_extent <= 0) return 0;
    const int64_t p = (int64_t)coordinate * (int64_t)output_extent;
    const int64_t half = source_extent / 2;
    // Division truncates toward zero, so negatives are rounded as positives and negated: with
    // extents 1 and 2, coordinate 3 gives 2 and -3 gives -2.
    const int64_t q = p >= 0 ? (p + half) / source_extent : -((half - p) / source_extent);
    const int64_t edge = (int64_t)origin + q;
    // On this failure `out` keeps its former value.
    if (edge < -kInt32Max - 1 || edge > kInt32Max) return 0;
    *out = (int32_t)edge;
    return 1;
}

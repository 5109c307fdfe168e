// Presentation layers: what producers submit during a frame and Nimbra_Present
// draws, in submission order, into the letterboxed window.
#pragma once

#include <cstdint>

enum NimbraPixelFormat : uint32_t {
    NIMBRA_PIXEL_INDEX8 = 1,
    NIMBRA_PIXEL_XRGB1555 = 2,
    NIMBRA_PIXEL_RGB565 = 3,
    NIMBRA_PIXEL_BGRX8888 = 4,
    NIMBRA_PIXEL_BGRA8888 = 5,
    NIMBRA_PIXEL_ABGR8888 = 6, // R, G, B, A bytes
    NIMBRA_PIXEL_ARGB8888 = 7,
};

// Bytes per pixel of a pixel-frame format, 0 for an invalid one.
int32_t Nimbra_PixelFormatBytes(uint32_t format);

struct NimbraRectI {
    int32_t x, y, w, h;
};

// A CPU picture submitted for presentation. The record is copied at submission;
// pixels, palette and coverage are only referenced and must stay valid until the
// frame is presented.
struct NimbraPixelFrame {
    const uint8_t* pixels;   // top row first
    int32_t width, height;   // above 0
    int32_t pitch;           // at least width * bytes per pixel
    int32_t bits_per_pixel;  // informative; the format decides
    uint32_t format;         // NimbraPixelFormat
    int32_t color_space;     // 1: linear values composed as stored; else sRGB-encoded
    const uint8_t* palette;  // 256 x (R, G, B, A); required for format 1
    uint32_t generation;     // changes whenever pixels or palette change
    NimbraRectI destination; // logical units
    int32_t blend;           // 0 opaque, 1 alpha, 2 premultiplied alpha
    int32_t filter;          // 0 linear, 1 nearest, 2 linear with the shader's filter flag
    int32_t raw_color;       // non-zero: composed as stored
    int32_t color_key_enabled;
    uint32_t color_key;      // compared with the source value (the index for format 1)
    const uint8_t* coverage; // optional, one byte per pixel
    int32_t coverage_pitch;  // 0 or less: the width
    int32_t tint_enabled;
    float tint[4];
    NimbraRectI clip;        // logical units; applied when w and h are above 0
};

/*
 * Looks up, compares and prints colours of a captured frame, and fills in a fixed rectangle; no
 * state is kept between calls.
 */
#include "dx/support/shot_pixels.h"

#include <cstdio>
#include <cstdlib>

VekRgb VekShot_Pixel(const VekPresentShot& shot, uint32_t x, uint32_t y)
{
    // Rows are packed without padding, four bytes a pixel: in a 640-wide shot, (2, 1) starts at
    // byte 2568.
    const uint8_t* p = &shot.rgba[((size_t)y * shot.width + x) * 4];
    return VekRgb{p[0], p[1], p[2]};
}

bool VekRgb_Near(VekRgb a, VekRgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string VekRgb_Text(VekRgb c)
{
    char text[48];
    snprintf(text, sizeof text, "(%d, %d, %d)", (int)c.r, (int)c.g, (int)c.b);
    return text;
}

void VekDx5_WholePicture(int32_t out[4], void*, int32_t, int32_t)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 1440;
    out[3] = 1080;
}

// Reading presented pictures in the window tests of the DirectX emulation and the
// VEK98 display: a pixel of a captured frame, a tolerant colour comparison, its text,
// and the presentation rectangle that shows a classic picture over the whole
// 1440 x 1080 logical picture.
#pragma once

#include <cstdint>
#include <string>

#include "platform/support/platform_env.h"

struct VekRgb {
    int r, g, b;
};

VekRgb VekShot_Pixel(const VekPresentShot& shot, uint32_t x, uint32_t y);
// Every channel within `tolerance`.
bool VekRgb_Near(VekRgb a, VekRgb b, int tolerance = 3);
// "(r, g, b)".
std::string VekRgb_Text(VekRgb c);
// A NimbraDx5 presentation-rectangle callback: (0, 0, 1440, 1080) whatever the size.
void VekDx5_WholePicture(int32_t out[4], void* context, int32_t width, int32_t height);

/*
 * Holds the shared palette and the empty-space index, and finds nearest colours by a linear scan;
 * both remap calls leave their block untouched and return true.
 */
#include "game/render/rtsvga2_palette.h"

uint8_t rtsvga2_vgapalette[768];
uint8_t deepspacecolor;

uint16_t rtsvga2_findNearestColor(const uint8_t* rgb, const uint8_t* palette, uint16_t first, uint16_t end)
{
    uint16_t best = first;
    if (!rgb || !palette) return best;
    int32_t best_distance = INT32_MAX;
    // Stops at entry 255 whatever end says, as 3 * i must stay inside 768 bytes.
    for (uint32_t i = first; i < end && i < 256; ++i) {
        int32_t distance = 0;
        for (int32_t c = 0; c < 3; ++c) {
            int32_t d = (int32_t)palette[3 * i + c] - (int32_t)rgb[c];
            distance += d * d;
        }
        if (distance < best_distance) {
            best_distance = distance;
            best = (uint16_t)i;
        }
    }
    return best;
}

bool rtsvga2_remapRGBImage(uint8_t*, uint32_t) { return true; }
bool rtsvga2_remapRGBImage_vek98(uint8_t*, uint32_t) { return true; }

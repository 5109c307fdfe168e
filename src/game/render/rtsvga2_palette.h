// The classic renderer's palette services the species loader needs: the flight
// palette, the nearest-colour search, the sprite colour remap and the deep-space
// colour. Until the raster layer's palette code is built the remaps leave images as
// they are.
#pragma once

#include <cstdint>

extern uint8_t rtsvga2_vgapalette[768];    // levels 0-63
extern uint8_t deepspacecolor;             // palette index of empty space

// The index in [first, end) of the entry of `palette` nearest to the 3-level colour
// (smallest squared distance, lowest index on ties); first when the range is empty.
uint16_t rtsvga2_findNearestColor(const uint8_t* rgb, const uint8_t* palette, uint16_t first, uint16_t end);
// Remap a loaded sprite block to the flight palette (8-bit or 16-bit pixel values);
// false when something in the block was left alone.
bool rtsvga2_remapRGBImage(uint8_t* block, uint32_t size);
bool rtsvga2_remapRGBImage_vek98(uint8_t* block, uint32_t size);

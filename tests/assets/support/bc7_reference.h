// A plain BC7 block decoder written from the format's description, field by field,
// for the tests to check the codec's blocks and its decoder against. It shares
// only the partition shapes and anchor texels with the codec.
#pragma once

#include <cstdint>

// The block's mode (0 to 7), or -1 for the reserved encoding.
int VekBc7Reference_Mode(const uint8_t block[16]);
// 16 RGBA8 texels, rows of four; the reserved encoding gives transparent black.
void VekBc7Reference_Decode(const uint8_t block[16], uint8_t rgba[64]);

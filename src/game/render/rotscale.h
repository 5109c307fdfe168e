// Scales of rotated and scaled billboard images.
#pragma once

#include <cstdint>

// The billboard scale of an image of `size` at eye depth `distance`: d = |distance| >> 8;
// 0 when d is 0; otherwise (size / d) x scale (size and scale as u16, the division
// truncating) >> 8, or 1024 when that product exceeds 262399.
uint16_t rotscale_calcscale(int32_t distance, uint16_t size, uint16_t scale);

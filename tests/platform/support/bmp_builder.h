// Builds small uncompressed BMP images in memory for tests that need one.
#pragma once

#include <cstdint>
#include <vector>

// A width x height 24-bit BMP filled with one colour.
std::vector<uint8_t> VekTest_BuildBmp(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b);

// PNG files of the tests' pictures, written by one compiled-for-speed encoder.
#pragma once

#include <cstdint>

// Writes `components` (3: RGB, 4: RGBA) bytes per pixel, rows `stride` bytes apart,
// top row first, to `path`. False when the file cannot be written.
bool VekTest_WritePngFile(const char* path, int32_t width, int32_t height, int32_t components, const void* pixels,
                          int32_t stride);

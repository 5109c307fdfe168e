// The encoder's compression and row filters are the costly part of a screenshot test:
// this file is compiled optimised and without the fuzzers' coverage (see
// CMakeLists.txt), so a full-window picture takes a fraction of a second under
// the sanitizers instead of seconds while the program under test keeps drawing.
#include "support/png_file.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

bool VekTest_WritePngFile(const char* path, int32_t width, int32_t height, int32_t components, const void* pixels,
                          int32_t stride)
{
    if (!path || !pixels || width <= 0 || height <= 0 || (components != 3 && components != 4) ||
        stride < width * components)
        return false;
    return stbi_write_png(path, width, height, components, pixels, stride) != 0;
}

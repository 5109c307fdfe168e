// The encoder's compression and row filters are the costly part of a screenshot test:
// this file is compiled optimised and without the fuzzers' coverage (see
// CMakeLists.txt), so a full-window picture takes a fraction of a second under
// the sanitizers instead of seconds while the program under test keeps drawing.
#include "support/png_file.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>

namespace {

// The pictures' rows deflated by zlib at its fastest level: a window-sized screenshot,
// mostly runs of one colour, in a fraction of the time the writer's own compressor takes
// to search for matches, and smaller. `quality` (the writer's level) is not used; the
// file is a plain zlib stream either way.
unsigned char* deflate_rows(unsigned char* data, int data_len, int* out_len, int /*quality*/)
{
    if (!data || data_len < 0 || !out_len) return nullptr;
    uLongf size = compressBound((uLong)data_len);
    if (size > (uLongf)INT_MAX) return nullptr;
    unsigned char* out = (unsigned char*)malloc(size);
    if (!out) return nullptr;
    if (compress2(out, &size, data, (uLong)data_len, Z_BEST_SPEED) != Z_OK) {
        free(out);
        return nullptr;
    }
    *out_len = (int)size;
    return out;
}

} // namespace

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_ZLIB_COMPRESS deflate_rows
#include <stb_image_write.h>

namespace {

// Every row is stored as its difference from the row above (PNG's "up" filter) instead of
// the writer trying all five filters on each row: screen pictures repeat row after row,
// and the files come out as small at a quarter of the time.
[[maybe_unused]] const bool s_up_filter = (stbi_write_force_png_filter = 2, true);

} // namespace

bool VekTest_WritePngFile(const char* path, int32_t width, int32_t height, int32_t components, const void* pixels,
                          int32_t stride)
{
    if (!path || !pixels || width <= 0 || height <= 0 || (components != 3 && components != 4) ||
        stride < width * components)
        return false;
    return stbi_write_png(path, width, height, components, pixels, stride) != 0;
}

// Random bytes as a run-length sprite bitmap: the first three bytes give the width
// (1-256), the height (0-255) and the code bits (0-9), the rest is the bitmap, copied
// to an exact-size buffer so that AddressSanitizer sees any read past it. A decode
// either fails or fills exactly width x height pixels and counts 1 to 256 colours.
#include "vek98/vek98_render_texture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const int32_t width = data[0] + 1, height = data[1], code_bits = data[2] % 10;
    const std::vector<uint8_t> bitmap(data + 3, data + size);
    std::vector<uint8_t> pixels((size_t)(width * height));
    int32_t used = -1;
    const bool ok = RenderTexture_DecodeBitmap(pixels.data(), width, height, bitmap.empty() ? nullptr : bitmap.data(),
                                               bitmap.size(), code_bits, &used);
    if (used < 1 || used > 256) abort();
    if (ok && code_bits > 8) abort();
    return 0;
}

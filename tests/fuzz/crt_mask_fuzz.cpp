// CRT masks from arbitrary bytes: a decoded mask is black, with alpha 0 or 255 only,
// and at most 4096 pixels wide and high. The compiled-in masks decode too.
#include "assets/vek_cockpit_art.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    VekFormatError error{};
    static const uint8_t nothing = 0;
    if (VekCockpitCrtMask_Decode(size ? data : &nothing, size, &pixels, &w, &h, &error)) {
        if (!pixels || w < 1 || w > 4096 || h < 1 || h > 4096) abort();
        for (size_t k = 0; k < (size_t)w * h; ++k) {
            const uint8_t* p = pixels + k * 4;
            if (p[0] || p[1] || p[2] || (p[3] != 0 && p[3] != 255)) abort();
        }
        free(pixels);
    } else if (pixels || error.code < 53 || error.code > 58) {
        abort();
    }
    if (size >= 1) {
        size_t length = 0;
        const uint8_t* table = VekCockpitMaskData_Get(data[0] % 8, (data[0] & 8) ? 320 : 640, &length);
        if (table) {
            if (!VekCockpitCrtMask_Decode(table, length, &pixels, &w, &h, &error)) abort();
            free(pixels);
        }
    }
    return 0;
}

// Panel masks from arbitrary bytes over a viewport the first four bytes place in a
// small image: only alpha inside the viewport changes (to 0), never more rows than the
// viewport has. The same bytes also go through the cockpit palette and base builder.
#include "assets/vek_cockpit_art.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const int32_t iw = 1 + data[0] % 40, ih = 1 + data[1] % 20;
    const int32_t w = 1 + data[2] % iw, h = 1 + data[3] % ih;
    const int32_t x = (data[2] / 40) % (iw - w + 1), y = (data[3] / 20) % (ih - h + 1);
    std::vector<uint8_t> rgba((size_t)iw * ih * 4, 255);
    int32_t rows = -1;
    VekFormatError error{};
    if (!VekCockpitMask_Apply(data + 4, size - 4, x, y, w, h, iw, ih, rgba.data(), &rows, &error)) abort();
    if (rows < 0 || rows > h) abort();
    for (int32_t py = 0; py < ih; ++py) {
        for (int32_t px = 0; px < iw; ++px) {
            const uint8_t* p = &rgba[((size_t)py * iw + px) * 4];
            const bool inside = px >= x && px < x + w && py >= y && py < y + h;
            if (p[0] != 255 || p[1] != 255 || p[2] != 255) abort();
            if (!inside && p[3] != 255) abort();
            if (p[3] != 0 && p[3] != 255) abort();
        }
    }

    // The bytes as a panel bitmap with the mask after it, over a plain palette.
    static const std::vector<uint8_t> vga(576, 33);
    static const std::vector<uint8_t> pltt(194, 0x80);
    const size_t split = (size - 4) / 2;
    VekCockpitBaseImage base{};
    uint8_t palette[768];
    if (VekCockpitBase_Build(data + 4, split, data + 4 + split, size - 4 - split, pltt.data(), pltt.size(), vga.data(),
                             vga.size(), 0, 0, 1, 1, &base, palette, &rows, &error)) {
        if (!base.pixels || base.width < 1 || base.height < 1 || rows < 0 || rows > 1) abort();
        VekCockpitBaseImage_Free(&base);
    } else if (base.pixels) {
        abort();
    }
    return 0;
}

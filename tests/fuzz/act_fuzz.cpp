// ACT payloads from arbitrary bytes, decoded as indexed frames and as XACT RGBA8
// frames: both succeed or fail together, every written pixel has a palette colour
// below the frame's count, and the RGBA frames match the indexed ones.
#include "assets/nimbra_act.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbraIndexedFrames frames{};
    VekFormatError error{};
    const bool ok = NimbraAct_Decode(data, size, &frames, &error);
    VekRgbaFrames rgba{};
    VekFormatError rgba_error{};
    const bool rgba_ok = VekXact_DecodeRgba8(data, size, &rgba, &rgba_error);
    if (ok != rgba_ok) abort();
    if (!ok) {
        if (frames.frames || frames.count || rgba.frames || rgba.count || !error.message[0]) abort();
        if (error.code != rgba_error.code || strcmp(error.message, rgba_error.message) != 0) abort();
        return 0;
    }
    if (frames.count < 1 || frames.count != rgba.count) abort();
    for (uint16_t j = 0; j < frames.count; ++j) {
        const NimbraIndexedFrame& f = frames.frames[j];
        const VekRgbaFrame& r = rgba.frames[j];
        if (f.frame_index != j || f.width < 1 || f.height < 1 || f.palette_count < 1 || f.palette_count > 256) abort();
        if (r.width != f.width || r.height != f.height || r.origin_x != f.origin_x || r.origin_y != f.origin_y) abort();
        for (size_t k = 0; k < (size_t)f.width * f.height; ++k) {
            if (f.mask[k] == 0) {
                if (f.pixels[k] || r.pixels[k * 4 + 3] || r.pixels[k * 4]) abort();
                continue;
            }
            if (f.mask[k] != 255 || f.pixels[k] >= f.palette_count) abort();
            if (r.pixels[k * 4 + 3] != 255 || memcmp(r.pixels + k * 4, f.palette[f.pixels[k]], 3) != 0) abort();
        }
    }
    NimbraIndexedFrames_Free(&frames);
    VekRgbaFrames_Free(&rgba);
    return 0;
}

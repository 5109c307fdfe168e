// PNL bitmaps from arbitrary bytes: measuring, splitting into a list, decoding (with
// the base ignored or a transparent colour picked by the first byte) and rasterising
// agree with one another and never touch memory outside their buffers; a parts file
// of such bitmaps becomes one RGBA frame per shape or nothing.
#include "assets/nimbra_pnl.h"
#include "assets/vek_cockpit_art.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Runs one input through three independent stages: list parsing, shape frames, then the
// single-bitmap measure, decode and rasterise calls. The first byte is reused as the option source
// for all of them, so the same payload is tried with different counts, colours and target sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;

    // The count asked for is 1 to 8; a first byte of 10 asks for 3. Items must point into the
    // input itself, back to back from its start, and each must end in 255.
    NimbraPnlList list{};
    VekFormatError error{};
    if (NimbraPnl_Parse(bytes, n, 1 + mode % 8, &list, &error)) {
        size_t offset = 0;
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.items[i].bytes != bytes + offset || list.items[i].size < 1) abort();
            if (list.items[i].bytes[list.items[i].size - 1] != 255) abort();
            offset += list.items[i].size;
        }
        if (offset > n || list.count < 1) abort();
        NimbraPnl_Free(&list);
    } else if (list.items || !error.message[0]) {
        abort();
    }

    VekShapeList shapes{};
    if (VekShapeList_Parse(bytes, n, 1 + mode % 8, &shapes, nullptr)) {
        // Eight keys cover the largest count requested above, and the biggest product, 255 * 8 =
        // 2040, fits in 16 bits.
        static uint8_t shape_palette[768];
        uint16_t keys[8];
        for (int i = 0; i < 8; ++i) keys[i] = (uint16_t)(mode * (i + 1));
        VekRgbaFrames frames{};
        if (VekCockpitShapeFrames_Build(&shapes, shape_palette, keys, 253, &frames, &error)) {
            if (frames.count != shapes.count) abort();
            for (uint16_t i = 0; i < frames.count; ++i) {
                uint32_t sw = 0, sh = 0;
                if (!VekShape_Measure(shapes.items[i].bytes, shapes.items[i].size, &sw, &sh, nullptr, nullptr)) abort();
                if (frames.frames[i].frame_index != i || frames.frames[i].width != sw || frames.frames[i].height != sh)
                    abort();
            }
            VekRgbaFrames_Free(&frames);
        } else if (frames.frames || frames.count) {
            abort();
        }
        // Released only after the frames were compared, since that comparison measures the list's
        // own bytes again.
        VekShapeList_Free(&shapes);
    }

    uint32_t width = 0, height = 0;
    size_t consumed = 0;
    const bool measured = NimbraPnl_Measure(bytes, n, &width, &height, &consumed, &error);
    NimbraIndexedFrame frame{};
    // With 0xC5 the top bit is set and the low six bits give colour 5; without the top bit, -1 is
    // passed.
    const int32_t transparent = (mode & 0x80) ? (int32_t)(mode & 0x3F) : -1;
    const bool decoded = NimbraPnl_DecodeIndexed(bytes, n, mode & 0x40, transparent, &frame, &error);
    if (measured != decoded) abort();
    // A refused bitmap must leave the frame empty, and the run ends here, so rasterising is
    // reached only by bitmaps that decoded.
    if (!decoded) {
        if (frame.pixels || frame.mask || frame.width) abort();
        return 0;
    }
    if (frame.width != width || frame.height != height || width < 1 || height < 1 || consumed > n) abort();
    for (size_t i = 0; i < (size_t)width * height; ++i) {
        if (frame.mask[i] != 0 && frame.mask[i] != 255) abort();
    }
    NimbraIndexedFrame_Free(&frame);

    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = (uint8_t)i;
    // The target ranges over 1 to 17 by 1 to 13 whatever size was measured; 200 gives 14 by 12, so
    // a buffer of exactly 672 bytes.
    const int32_t w = 1 + mode % 17, h = 1 + (mode / 17) % 13;
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    if (!VekShape_RasterizeRgba8(bytes, n, w, h, palette, 253, mode, rgba.data(), &error)) abort();
    return 0;
}

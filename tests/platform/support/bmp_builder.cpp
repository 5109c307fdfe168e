/*
 * Writes a one-colour picture into a byte vector: 54 header bytes go out least significant byte
 * first through put16 and put32, then the padded pixel rows follow.
 */
#include "platform/support/bmp_builder.h"

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back((uint8_t)(v & 0xff));
    out.push_back((uint8_t)((v >> 8) & 0xff));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

std::vector<uint8_t> VekTest_BuildBmp(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    // A BMP row ends on a 4-byte boundary: width 3 needs 9 bytes and becomes 12, so the pad loop
    // adds 3 zeros.
    const uint32_t row = ((uint32_t)width * 3u + 3u) & ~3u;
    const uint32_t pixels = row * (uint32_t)height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + pixels);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, (uint32_t)width);
    put32(out, (uint32_t)height);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, pixels);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // 24-bit BMP pixels are stored blue first.
            out.push_back(b);
            out.push_back(g);
            out.push_back(r);
        }
        for (uint32_t pad = (uint32_t)width * 3u; pad < row; ++pad) out.push_back(0);
    }
    return out;
}

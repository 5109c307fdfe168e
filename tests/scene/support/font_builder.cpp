/*
 * Serialises font metrics and PNG images byte by byte into vectors. The PNG side nests its layers:
 * samples become filtered rows, rows become a zlib stream, and the stream becomes the body of a
 * checksummed chunk after the header. Byte order differs by layer: metrics and deflate block
 * lengths are little-endian, while PNG fields and the zlib checksum are big-endian.
 */
#include "scene/support/font_builder.h"

#include <cstddef>

namespace {

void put_u16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)(v >> 8));
}

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

uint32_t crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body)
{
    // The length counts the body alone, whereas the checksum covers the four type bytes and the
    // body.
    put_be32(out, (uint32_t)body.size());
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // Runs at least once, so empty input still yields a final block. Blocks hold at most 65535
    // bytes because their length is 16 bits: 70000 bytes become a block of 65535 with flag 0 and
    // one of 4465 with flag 1.
    do {
        const size_t n = raw.size() - pos > 65535 ? 65535 : raw.size() - pos;
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        put_u16(z, (uint16_t)n);
        // Deflate repeats the length as its complement, which a decoder checks.
        put_u16(z, (uint16_t)~n);
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 over the uncompressed bytes, not the blocks: a single zero byte leaves a = 1 and b
    // = 1, stored as 00 01 00 01.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521u;
        b = (b + a) % 65521u;
    }
    put_be32(z, (b << 16) | a);
    return z;
}

std::vector<uint8_t> png_header(uint32_t width, uint32_t height, int32_t color_type)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.push_back(8);
    ihdr.push_back((uint8_t)color_type);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    put_chunk(out, "IHDR", ihdr);
    return out;
}

int32_t samples_per_pixel(int32_t color_type)
{
    switch (color_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
    }
}

} // namespace

std::vector<uint8_t> VekTestFont_Metrics(const VekTestFontHeader& h, const std::vector<VekTestFontGlyph>& glyphs)
{
    std::vector<uint8_t> out(h.magic, h.magic + 4);
    put_u16(out, h.version);
    put_u16(out, h.first_code);
    // A nonzero glyph_count is written as given and does not change how many records follow, so a
    // fixture can claim a count that differs from its glyphs. The header takes 24 bytes and each
    // record 10.
    put_u16(out, h.glyph_count ? h.glyph_count : (uint16_t)glyphs.size());
    put_u16(out, h.page_width);
    put_u16(out, h.page_height);
    put_u16(out, h.first_line_metric);
    put_u16(out, h.line_height);
    put_u16(out, h.third_line_metric);
    for (int i = 0; i < 4; ++i) out.push_back(0);
    for (const auto& g : glyphs) {
        put_u16(out, g.x);
        put_u16(out, g.y);
        put_u16(out, g.width);
        put_u16(out, g.height);
        put_u16(out, g.advance);
    }
    return out;
}

std::vector<uint8_t> VekTestPng_Encode(int32_t width, int32_t height, int32_t color_type,
                                       const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette)
{
    std::vector<uint8_t> out = png_header((uint32_t)width, (uint32_t)height, color_type);
    // The palette has to precede the image data in a PNG.
    if (color_type == 3) put_chunk(out, "PLTE", palette);
    // Samples must hold row * height bytes. A 3 x 2 RGB image has rows of 9 bytes, and with a
    // filter byte before each row raw grows to 20.
    const size_t row = (size_t)width * (size_t)samples_per_pixel(color_type);
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), samples.begin() + (long)(row * (size_t)y), samples.begin() + (long)(row * (size_t)(y + 1)));
    }
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> VekTestPng_HeaderOnly(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = png_header(width, height, 6);
    put_chunk(out, "IDAT", zlib_stored({0}));
    put_chunk(out, "IEND", {});
    return out;
}

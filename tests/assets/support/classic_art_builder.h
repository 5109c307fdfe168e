// Small builders of classic installation art for the decoder tests: flat RXA panel
// files, species archives with their RMAP directory, ACT sprite payloads and bitmap
// fonts. Every builder writes exactly what it is told, so tests can also make the
// broken forms (wrong lengths, bad counts, truncations).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using VekBytes = std::vector<uint8_t>;

void VekBytes_PutLe16(VekBytes& out, uint16_t value);
void VekBytes_PutLe32(VekBytes& out, uint32_t value);
void VekBytes_SetLe32(VekBytes& out, size_t at, uint32_t value);

// One 16-byte RXA entry header: type (4 characters), name (NUL-padded to 8), length.
VekBytes VekRxa_Header(const std::string& type, const std::string& name, uint32_t length);
// A flat RXA file: each entry's header (announcing its own size) and payload.
struct VekRxaItem {
    std::string type;
    std::string name;
    VekBytes payload;
};
VekBytes VekRxa_Flat(const std::vector<VekRxaItem>& items);

// An "RMAP" header announcing `directory_size` bytes followed by one directory record
// per item (type, name, announced size); no payloads. For parsing the directory alone.
struct VekRmapRecord {
    std::string type;
    std::string name;
    uint32_t size;
};
VekBytes VekRmap_Directory(const std::vector<VekRmapRecord>& records);

// A whole species archive (the classic core's RxaBuilder): the RMAP entry listing
// every item, then every item behind its own header.
VekBytes VekSpeciesArchive_Build(const std::vector<VekRxaItem>& items);

// One ACT frame. `rle` is the run-length stream after the 16-byte block header.
struct VekActFrame {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t run_bits = 0;      // B
    uint32_t palette_bits = 24;
    std::vector<uint32_t> palette;  // 0xRRGGBB per colour; the count written is its size
    uint32_t colour_count_override = 0;  // non-zero: written instead of palette.size()
    int16_t origin_x = 0;
    int16_t origin_y_stored = 0;  // the stored value, minus the origin y
    VekBytes rle;
};
// An ACT payload: 52-byte header with the frame table right after it, then each frame
// (44-byte header, palette, 16-byte block, stream). `frame_offsets` receives where
// each frame starts (optional).
VekBytes VekAct_Build(const std::vector<VekActFrame>& frames, std::vector<uint32_t>* frame_offsets = nullptr);

// A bitmap font of records 2 + 2 x R x H bytes. `ink[g][row]` and `second[g][row]`
// hold a row's pixels as an integer whose bit (8R - 1 - l) is column l (so 1u << (8R -
// 1) is the leftmost pixel); missing rows are empty.
struct VekFontGlyph {
    uint8_t width = 0;
    std::vector<uint32_t> ink;
    std::vector<uint32_t> second;
};
VekBytes VekBitmapFont_Build(int row_bytes, int height, const std::vector<VekFontGlyph>& glyphs);

/*
 * Puts together the bytes of classic art files in memory, with the multi-byte numbers low byte
 * first. The Put helpers append while the Set helper overwrites, which lets a builder reserve a
 * field and fill it in once the value is known. Archive entries and directory records share one
 * 16-byte header, and the sprite builder fills its frame table while appending the frames behind
 * it.
 */
#include "assets/support/classic_art_builder.h"

#include "ravik/support/rxa_builder.h"

void VekBytes_PutLe16(VekBytes& out, uint16_t value)
{
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

void VekBytes_PutLe32(VekBytes& out, uint32_t value)
{
    // 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

// Never grows the buffer: the four bytes from `at` must already exist.
void VekBytes_SetLe32(VekBytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + (size_t)i] = (uint8_t)(value >> (8 * i));
}

namespace {

void put_fixed(VekBytes& out, const std::string& text, size_t size)
{
    // Longer text is cut and shorter text is filled up with zeros. Text of exactly `size`
    // characters gets no terminator.
    for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? (uint8_t)text[i] : 0);
}

} // namespace

// The length is written as given and is not compared with any payload, so a test can announce a
// wrong one.
VekBytes VekRxa_Header(const std::string& type, const std::string& name, uint32_t length)
{
    VekBytes out;
    put_fixed(out, type, 4);
    put_fixed(out, name, 8);
    VekBytes_PutLe32(out, length);
    return out;
}

// Entries follow each other without padding, so a reader finds the next header only through the
// announced length.
VekBytes VekRxa_Flat(const std::vector<VekRxaItem>& items)
{
    VekBytes out;
    for (const VekRxaItem& item : items) {
        VekBytes header = VekRxa_Header(item.type, item.name, (uint32_t)item.payload.size());
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), item.payload.begin(), item.payload.end());
    }
    return out;
}

VekBytes VekRmap_Directory(const std::vector<VekRmapRecord>& records)
{
    // Counts the records but not this header: two records announce 32 bytes in a buffer of 48.
    VekBytes out = VekRxa_Header("RMAP", "SPECIES", (uint32_t)(16 * records.size()));
    for (const VekRmapRecord& r : records) {
        VekBytes header = VekRxa_Header(r.type, r.name, r.size);
        out.insert(out.end(), header.begin(), header.end());
    }
    return out;
}

VekBytes VekSpeciesArchive_Build(const std::vector<VekRxaItem>& items)
{
    RxaBuilder builder;
    for (const VekRxaItem& item : items) builder.add(item.type, item.name, item.payload);
    return builder.build();
}

VekBytes VekAct_Build(const std::vector<VekActFrame>& frames, std::vector<uint32_t>* frame_offsets)
{
    // The header and the frame table in one allocation.
    const uint32_t table = 52;
    // The table is reserved as zeros because a frame's offset is only known when its turn comes.
    // With two frames, the first one starts at 52 + 8 = 60.
    VekBytes out(table + 4 * frames.size(), 0);
    VekBytes_SetLe32(out, 16, table);
    VekBytes_SetLe32(out, 24, (uint32_t)frames.size());
    if (frame_offsets) frame_offsets->clear();
    for (size_t j = 0; j < frames.size(); ++j) {
        const VekActFrame& f = frames[j];
        // Counted from the start of the payload, while the palette and data offsets below count
        // from the start of the frame.
        const uint32_t start = (uint32_t)out.size();
        VekBytes_SetLe32(out, table + 4 * j, start);
        if (frame_offsets) frame_offsets->push_back(start);
        VekBytes header(44, 0);
        const uint32_t palette_offset = 44;
        // Four bytes per colour, so three colours put the block header at 44 + 12 = 56.
        const uint32_t data_offset = palette_offset + 4 * (uint32_t)f.palette.size();
        VekBytes_SetLe32(header, 4, palette_offset);
        VekBytes_SetLe32(header, 8, data_offset);
        VekBytes_SetLe32(header, 16, f.width);
        VekBytes_SetLe32(header, 20, f.height);
        VekBytes_SetLe32(header, 32, f.run_bits);
        VekBytes_SetLe32(header, 36, f.palette_bits);
        // An override of 0 means "none", so a count of 0 can only be written with an empty
        // palette.
        VekBytes_SetLe32(header, 40, f.colour_count_override ? f.colour_count_override : (uint32_t)f.palette.size());
        out.insert(out.end(), header.begin(), header.end());
        for (uint32_t rgb : f.palette) {
            // Colours go out red first, unlike the numbers around them.
            out.push_back((uint8_t)(rgb >> 16));
            out.push_back((uint8_t)(rgb >> 8));
            out.push_back((uint8_t)rgb);
            out.push_back(0xEE);  // never read
        }
        VekBytes block(16, 0);
        // Low byte first in two's complement, so -2 is stored as FE FF.
        block[0] = (uint8_t)f.origin_x;
        block[1] = (uint8_t)((uint16_t)f.origin_x >> 8);
        block[4] = (uint8_t)f.origin_y_stored;
        block[5] = (uint8_t)((uint16_t)f.origin_y_stored >> 8);
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), f.rle.begin(), f.rle.end());
    }
    return out;
}

VekBytes VekBitmapFont_Build(int row_bytes, int height, const std::vector<VekFontGlyph>& glyphs)
{
    VekBytes out;
    for (const VekFontGlyph& g : glyphs) {
        out.push_back(g.width);
        out.push_back((uint8_t)height);
        for (int y = 0; y < height; ++y) {
            // A glyph may list fewer rows than the height; the rest are blank, so all records have
            // the same size.
            uint32_t ink = y < (int)g.ink.size() ? g.ink[(size_t)y] : 0;
            uint32_t second = y < (int)g.second.size() ? g.second[(size_t)y] : 0;
            // The planes alternate row by row. Within a row the low byte comes first, so with two
            // bytes the leftmost pixel, bit 15, ends up in the second byte. row_bytes can be 4 at
            // most, as a row is a 32-bit value.
            for (uint32_t plane : {ink, second}) {
                for (int b = 0; b < row_bytes; ++b) out.push_back((uint8_t)(plane >> (8 * b)));
            }
        }
    }
    return out;
}

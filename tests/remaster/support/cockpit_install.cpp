/*
 * Builds small cockpit files in memory, writes them under a temporary directory as a classic or a
 * remastered installation, and makes a snapshot that refers to them. The byte builders stand
 * alone; the Write functions combine them and choose the paths. Bitmaps for panels and parts both
 * go through one run-length writer, so a change to that encoding affects both. The stem, name and
 * parts count given to the snapshot have to match those written to disk for a renderer to find the
 * files.
 */
#include "remaster/support/cockpit_install.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "assets/ktx2_writer.h"
#include "assets/support/catalog_builder.h"
#include "services/vek_snapshot.h"
#include "support/temp_dir.h"

namespace {

// Writes `count` pixels as runs of three bytes: 253, length minus 1, colour. The length byte
// reaches 256 pixels at most, so 600 pixels become runs of 256, 256 and 88 with length bytes 255,
// 255 and 87. A count of 0 or less writes nothing.
void put_run(VekBytes& out, int count, uint8_t colour)
{
    while (count > 0) {
        const int n = count > 256 ? 256 : count;
        out.push_back(253);
        out.push_back((uint8_t)(n - 1));
        out.push_back(colour);
        count -= n;
    }
}

// Encodes one single-colour run per row; `colours` needs at least as many entries as `widths`.
VekBytes rows_of(const std::vector<int>& widths, const std::vector<uint8_t>& colours)
{
    VekBytes out;
    for (size_t i = 0; i < widths.size(); ++i) {
        put_run(out, widths[i], colours[i]);
        // 254 closes a row and 255 closes the last one, and with it the bitmap. With no rows
        // nothing is written, not even the 255.
        out.push_back(i + 1 == widths.size() ? 255 : 254);
    }
    return out;
}

}  // namespace

VekBytes VekTestPnl_Solid(int w, int h, uint8_t colour)
{
    return rows_of(std::vector<int>((size_t)h, w), std::vector<uint8_t>((size_t)h, colour));
}

VekBytes VekTestCockpit_WindowMask(int w, int h)
{
    VekBytes out;
    for (int y = 0; y < h; ++y) {
        out.push_back(0);  // the row starts in the window state
        // The width is one byte, so a `w` of 300 would be stored as 44.
        out.push_back((uint8_t)w);
    }
    return out;
}

VekBytes VekTestCockpit_Pltt(void)
{
    VekBytes out{0, 0};
    // Entry 63 gives 252, so the product stays within a byte.
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) out.push_back((uint8_t)(i * 4));
    return out;
}

VekBytes VekTestCockpit_FlightPalette(size_t extra)
{
    VekBytes out;
    for (int i = 0; i < 192; ++i) {
        out.push_back((uint8_t)(i % 64));
        out.push_back((uint8_t)(63 - i % 64));
        out.push_back(32);
    }
    // The extra bytes are zeros after the 576 of the palette.
    out.resize(out.size() + extra, 0);
    return out;
}

VekBytes VekTestCockpit_Panel(int w, int h, int window_w, int window_h, const std::vector<VekRxaItem>& extra)
{
    std::vector<VekRxaItem> items = {
        {"PANL", "PANEL", VekTestPnl_Solid(w, h, 70)},
        {"MASK", "MASK", VekTestCockpit_WindowMask(window_w, window_h)},
        {"PLTT", "PAL", VekTestCockpit_Pltt()},
    };
    // Appended last, so an extra entry that repeats a name comes after the standard one.
    items.insert(items.end(), extra.begin(), extra.end());
    return VekRxa_Flat(items);
}

VekBytes VekTestCockpit_Font(int row_bytes, int height, int zero_width)
{
    std::vector<VekFontGlyph> glyphs(96);
    for (size_t g = 0; g < glyphs.size(); ++g) {
        // Glyph 0 is character 32, so glyph 16 is character 48, the digit "0". Its own width lets
        // a test tell digit spacing from the rest.
        glyphs[g].width = (uint8_t)(g == 16 ? zero_width : 4);
        // Sets the highest bit of a row and the bit two below it: 0xA0 for one byte a row,
        // 0xA0000000 for four. `row_bytes` has to be 1 to 4 for the shift to fit 32 bits.
        const uint32_t top = 1u << (8 * row_bytes - 1);
        glyphs[g].ink.assign((size_t)height, top | (top >> 2));
    }
    return VekBitmapFont_Build(row_bytes, height, glyphs);
}

VekBytes VekTestCockpit_Parts(int count)
{
    VekBytes out;
    for (int i = 0; i < count; ++i) {
        const int w = 1 + i % 3;
        // Two equal rows per shape. Shape 4 is 1 + 4 % 3 = 2 pixels wide in colour 14, and its
        // closing 255 separates it from shape 5.
        const VekBytes shape = rows_of({w, w}, {(uint8_t)(10 + i), (uint8_t)(10 + i)});
        out.insert(out.end(), shape.begin(), shape.end());
    }
    return out;
}

VekBytes VekTestCockpit_Ktx2(int w, int h, uint32_t rgba)
{
    // The cast makes the whole product size_t, so it is not computed in int.
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        // Red comes from the top byte: 0x204060FF is stored as 0x20, 0x40, 0x60, 0xFF.
        px[i] = (uint8_t)(rgba >> 24);
        px[i + 1] = (uint8_t)(rgba >> 16);
        px[i + 2] = (uint8_t)(rgba >> 8);
        px[i + 3] = (uint8_t)rgba;
    }
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // A failed encode gives an empty vector, which the Write functions would store as an empty
    // file.
    if (!write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), 1, 0, &bytes, &size)) return {};
    VekBytes out(bytes, bytes + size);
    // The encoder hands over its buffer, so it is freed here once the vector holds a copy.
    std::free(bytes);
    return out;
}

void VekTestCockpit_WritePaletteAndFonts(const VekTempDir& tmp)
{
    tmp.writeBytes("data/VGA.PAC", VekTestCockpit_FlightPalette());
    tmp.writeBytes("data/MICRO64.FNT", VekTestCockpit_Font(4, 9, 6));
    tmp.writeBytes("data/TINY64.FNT", VekTestCockpit_Font(4, 7, 5));
    tmp.writeBytes("data/MICRO.FNT", VekTestCockpit_Font(1, 5, 3));
    tmp.writeBytes("data/TINY.FNT", VekTestCockpit_Font(1, 4, 3));
}

void VekTestCockpit_WriteClassic(const VekTempDir& tmp, const VekTestClassicCockpit& c)
{
    VekTestCockpit_WritePaletteAndFonts(tmp);
    // Both directories get identical bytes; the panel size does not change with the directory
    // name.
    for (const char* dir : {"CP640", "CP320"}) {
        tmp.writeBytes(std::string("data/") + dir + "/" + c.stem + ".RXA",
                       VekTestCockpit_Panel(c.width, c.height, c.window_w, c.window_h));
        tmp.writeBytes(std::string("data/") + dir + "/" + c.name + "P.PNL", VekTestCockpit_Parts(c.parts));
    }
}

void VekTestCockpit_WriteRemastered(const VekTempDir& tmp, const std::string& catalog_text)
{
    // Comes first, so that where the default art shares a path with a file below, the KTX2 image
    // is what remains.
    VekTestCatalog_WriteArt(tmp, VekTestCatalog::default_art());
    tmp.write("data/vek_remaster/flight/assets.yaml", catalog_text);
    tmp.writeBytes("data/remaster/cockpit/front_hd.png", VekTestCockpit_Ktx2(8, 6, 0x204060FF));
    tmp.writeBytes("data/remaster/cockpit/front.png", VekTestCockpit_Ktx2(4, 3, 0x406080FF));
    tmp.writeBytes("data/remaster/cockpit/front_dmg.png", VekTestCockpit_Ktx2(4, 4, 0x800000FF));
    tmp.writeBytes("data/remaster/cockpit/left_hd.png", VekTestCockpit_Ktx2(8, 6, 0x204060FF));
    tmp.writeBytes("data/remaster/cockpit/left.png", VekTestCockpit_Ktx2(4, 3, 0x406080FF));
    tmp.writeBytes("data/remaster/cockpit/parts.png", VekTestCockpit_Ktx2(4, 4, 0xC0C0C0FF));
    tmp.write("data/remaster/cockpit/parts.yaml", "cels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n");
    tmp.writeBytes("data/remaster/cockpit/mask3_320.png", VekTestCockpit_Ktx2(4, 4, 0x000000FF));
    tmp.writeBytes("data/remaster/cockpit/mask3_640.png", VekTestCockpit_Ktx2(4, 4, 0x000000FF));
}

std::unique_ptr<VekSnapshot> VekTestCockpit_Snapshot(const std::string& stem, const std::string& name, int parts,
                                                     int width, int height, int view)
{
    std::unique_ptr<VekSnapshot> s(new VekSnapshot);
    std::memset(s.get(), 0, sizeof(VekSnapshot));
    s->scene_kind = VEK_SCENE_FLIGHT;
    // These point into the record itself, so a copy of the struct would still refer to the
    // original's arrays.
    s->flights = s->flight_array;
    s->statics = s->static_array;
    // Opaque greys: entry 128 is 0xFF808080.
    for (int i = 0; i < 256; ++i) s->palette[i] = 0xFF000000u | (uint32_t)i * 0x010101u;
    VekSnapshotCockpit& c = s->cockpit;
    // Fixed fields of 8 characters, NUL-terminated only when shorter (the snapshot is zeroed).
    std::memcpy(c.definition_b, stem.data(), std::min(stem.size(), sizeof(c.definition_b)));
    std::memcpy(c.cockpit_name, name.data(), std::min(name.size(), sizeof(c.cockpit_name)));
    c.parts_count = (int16_t)parts;
    c.classic_width = (uint16_t)width;
    c.classic_height = (uint16_t)height;
    c.view = (uint8_t)view;
    const uint16_t window[4] = {8, 8, 40, 30};
    for (int i = 0; i < 4; ++i) {
        // Each window value is a 16-bit word with the low byte first, so 40 is stored as 40, 0.
        c.definition_a[i * 2] = (uint8_t)window[i];
        c.definition_a[i * 2 + 1] = (uint8_t)(window[i] >> 8);
    }
    // The zeroed value would mean slot 0, so "no target" has to be set.
    s->hud.target = 0xFFFF;
    s->camera.viewport_height = 1.0f;
    // With the other three components 0 this is the identity rotation, w first.
    s->camera.orientation[0] = 1.0f;
    s->camera.viewport_width = 1.0f;
    return s;
}

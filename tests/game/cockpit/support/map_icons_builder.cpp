/*
 * Builds icon files as the map room's loader expects them, run-length coded row by row.
 * MapIcons_File walks variants, then icons, and appends each shape with its end byte.
 */
#include "game/cockpit/support/map_icons_builder.h"

#include "game/cockpit/maproom.h"

namespace {

// A row of `n` pixels of one colour: the long run code, its length - 1 and the colour.
void run(std::vector<uint8_t>* out, int n, uint8_t colour)
{
    if (n <= 0) return;
    out->push_back(253);
    // Length is stored less one in a byte, so a run holds 1 to 256 pixels: 20 pixels of colour 70
    // become 253, 19, 70.
    out->push_back((uint8_t)(n - 1));
    out->push_back(colour);
}

}  // namespace

uint8_t MapIcons_Border(int variant) { return (uint8_t)(8 + 8 * (variant & 3)); }
// Variant 3, icon 39 gives 64 + 144 + 39 = 247. Icons 40 apart share a body colour within a
// variant.
uint8_t MapIcons_Body(int variant, int icon) { return (uint8_t)(64 + 48 * (variant & 3) + icon % 40); }

std::vector<uint8_t> MapIcons_Shape(int width, int height, uint8_t border, uint8_t body)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        // 254 separates rows, so it comes before each row but the first.
        if (y > 0) out.push_back(254);
        // Under three pixels wide there is no room for a body between two borders.
        if (y == 0 || y == height - 1 || width < 3) {
            run(&out, width, border);
        } else {
            // The border pixels as one-byte short runs (colours below 63).
            out.push_back((uint8_t)(border << 2));
            run(&out, width - 2, body);
            out.push_back((uint8_t)(border << 2));
        }
    }
    return out;
}

std::vector<uint8_t> MapIcons_File(bool large)
{
    const int set = large ? 1 : 0;
    const int icons = large ? MAPROOM_ICONS_LARGE : MAPROOM_ICONS_SMALL;
    std::vector<uint8_t> file;
    for (int v = 0; v < MAPROOM_VARIANTS; ++v)
        for (int i = 0; i < icons; ++i) {
            const std::vector<uint8_t> s =
                MapIcons_Shape(iconxsize[set][i], iconysize[set][i], MapIcons_Border(v), MapIcons_Body(v, i));
            file.insert(file.end(), s.begin(), s.end());
            file.push_back(0xFF);
        }
    return file;
}

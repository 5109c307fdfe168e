/*
 * Matches a fixed set of colours to the screen palette by least squared RGB distance. The fixed
 * colours are computed at compile time; a rebuild fills the index table and lookups only read it.
 * Lookups therefore give 0 until the first rebuild that finds palette data, and stay on the old
 * matches after a palette change until the next rebuild.
 */
#include "ravik/xremap.h"

#include "ravik/xpal.h"

namespace {

// 8-bit interface colours: black, then six hues in levels 42, 84, 126, 168, 210, 255.
struct RemapColor {
    uint8_t r, g, b;
};

constexpr RemapColor make_color(int index)
{
    if (index == 0)
        return {0, 0, 0};
    // Index 8 gives hue 1 and level 2, a red of 84.
    int hue = (index - 1) / 6;
    int level = (index - 1) % 6 + 1;
    uint8_t v = level == 6 ? 255 : uint8_t(42 * level);
    switch (hue) {
    case 0: return {v, v, v};
    case 1: return {v, 0, 0};
    case 2: return {0, v, 0};
    case 3: return {0, 0, v};
    case 4: return {v, 0, v};
    default: return {v, v, 0};
    }
}

struct RemapTable {
    RemapColor colors[XREMAP_COLORS];
    constexpr RemapTable() : colors()
    {
        for (int i = 0; i < XREMAP_COLORS; i++)
            colors[i] = make_color(i);
    }
};

constexpr RemapTable s_remap_colors;
int16_t s_remap_table[XREMAP_COLORS];

} // namespace

void xremap_Create_Remap_Module(void) {}
void xremap_Destroy_Remap_Module(void) {}

void xremap_Remap_Interface(void)
{
    RavikPalette* screen = xpal_Get_Screen_Palette();
    if (!screen || !screen->rgb)
        return;
    int16_t r[256], g[256], b[256];
    bool present[256];
    for (int k = 0; k < 256; k++)
        present[k] = xpal_Get_Palette_Index_RGB(screen, &r[k], &g[k], &b[k], int16_t(k)) != 0;
    for (int j = 0; j < XREMAP_COLORS; j++) {
        // Dropping two bits brings the components to 0..63 for the comparison, 255 becoming 63.
        int cr = s_remap_colors.colors[j].r >> 2;
        int cg = s_remap_colors.colors[j].g >> 2;
        int cb = s_remap_colors.colors[j].b >> 2;
        int best = j;
        // A palette entry must be nearer than this to count; if none is, colour j keeps its own
        // number. The strict comparison below lets the lowest index win a tie.
        int best_distance = 4095;
        for (int k = 0; k < 256; k++) {
            if (!present[k])
                continue;
            int dr = r[k] - cr, dg = g[k] - cg, db = b[k] - cb;
            int distance = dr * dr + dg * dg + db * db;
            if (distance < best_distance) {
                best_distance = distance;
                best = k;
            }
        }
        s_remap_table[j] = int16_t(best);
    }
}

int16_t xremap_Get_Remap(int16_t index)
{
    if (index < 0 || index >= XREMAP_COLORS)
        return 0;
    return s_remap_table[index];
}

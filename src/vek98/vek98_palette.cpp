/*
 * Supplies the game's palette calls: one fills a 65536-entry table that maps RGB565 colours to
 * palette indices, the other empties the software shade-table cache. The table reflects the
 * palette at the time of the call.
 */
#include "vek98/vek98_palette.h"

#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "vek98/vek98_render_texture.h"

int32_t g_renderTextureCacheCursor = -1;

namespace {

void build_inverse_palette(uint8_t* table, int32_t first, int32_t end)
{
    if (!table) return;
    if (first < 0) first = 0;
    if (end > 256) end = 256;
    for (uint32_t c = 0; c < 65536; ++c) {
        // RGB565 to 6-bit channels.
        uint8_t rgb[3] = {(uint8_t)(((c >> 11) & 31) << 1), (uint8_t)((c >> 5) & 63), (uint8_t)((c & 31) << 1)};
        // An end below first is raised to first, so the search never gets a reversed range.
        table[c] = (uint8_t)rtsvga2_findNearestColor(rgb, rtsvga2_vgapalette, (uint16_t)first,
                                                     (uint16_t)(end > first ? end : first));
    }
}

void reset_shade_tables(void) { Vek98RenderTexture_ResetSoftwareShadeTableCache(); }
} // namespace

void Vek98Palette_FillGameCalls(VekGameVek98* calls)
{
    calls->build_inverse_palette = build_inverse_palette;
    calls->reset_shade_tables = reset_shade_tables;
}


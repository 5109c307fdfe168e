// Arbitrary bytes as a classic cockpit's panel file, parts file and font, through the
// cockpit renderer's CPU assembly (everything before the GPU upload): the base picture
// with its window, blanking and coverage, the instrument frames, and a font enlarged
// four times. Input: a selector byte, two 16-bit lengths, then the panel, parts and
// font bytes; with selector bit 3 the panel bytes are split in three and wrapped as the
// PANL, MASK and PLTT entries of a well-formed panel file, so the decoders behind the
// container are reached. A failure leaves nothing allocated; a success stays within
// its record.
#include "remaster/cockpit/vek_cockpit_renderer.h"
#include "remaster/support/cockpit_install.h"
#include "services/vek_snapshot.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

VekSnapshot* s_snapshot = nullptr;
std::vector<uint8_t> s_palette;

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "cockpit classic: %s\n", what);
        abort();
    }
}

void cleanup(void) { delete s_snapshot; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    s_snapshot = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 20).release();
    s_palette = VekTestCockpit_FlightPalette();
    atexit(cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5) return 0;
    const uint8_t selector = data[0];
    size_t panel_size = (size_t)(data[1] | (data[2] << 8));
    size_t parts_size = (size_t)(data[3] | (data[4] << 8));
    data += 5;
    size -= 5;
    if (panel_size > size) panel_size = size;
    if (parts_size > size - panel_size) parts_size = size - panel_size;
    const uint8_t* panel = data;
    const uint8_t* parts = data + panel_size;
    const uint8_t* font = parts + parts_size;
    const size_t font_size = size - panel_size - parts_size;

    VekSnapshot* s = s_snapshot;
    s->cockpit.classic_width = (selector & 1) ? 640 : 320;
    s->cockpit.view = (selector & 2) ? 20 : 0;
    s->hud.instruments[77] = {(int16_t)(selector * 3), 4, (uint8_t)(selector >> 4), 0, 0, 0, 0};
    const uint8_t window[8] = {(uint8_t)(selector & 7), 0, 2, 0, 8, 0, 4, 0};
    std::memcpy(s->cockpit.definition_a, window, sizeof(window));

    VekBytes wrapped;
    if (selector & 8) {
        const size_t third = panel_size / 3;
        wrapped = VekRxa_Flat({{"PANL", "P", VekBytes(panel, panel + third)},
                               {"MASK", "M", VekBytes(panel + third, panel + 2 * third)},
                               {"PLTT", "L", VekBytes(panel + 2 * third, panel + panel_size)}});
        panel = wrapped.data();
        panel_size = wrapped.size();
    }
    VekCockpitClassicBase base{};
    char error[256];
    if (VekCockpitRenderer_BuildClassicBase(panel, panel_size, s_palette.data(), s, 6, &base, error, sizeof(error))) {
        require(base.image.pixels && base.image.width > 0 && base.image.height > 0, "empty base picture");
        for (uint32_t i = 0; i < base.coverage.count; ++i) {
            const VekCoverageRect& r = base.coverage.rects[i];
            require(r.x >= 0 && r.y >= 0 && r.x + r.w <= base.image.width + 3 && r.y + r.h <= base.image.height + 3,
                    "coverage outside the picture");
        }
        VekCockpitClassicBase_Free(&base);
    } else {
        require(base.image.pixels == nullptr && base.coverage.rects == nullptr, "failed base kept memory");
        require(error[0] != 0, "failure without a reason");
    }

    const int32_t parts_count = 1 + (selector & 31);
    VekRgbaFrames frames{};
    const std::vector<uint8_t> palette(VEK_COCKPIT_PALETTE_BYTES, 0x55);
    if (VekCockpitRenderer_BuildClassicParts(parts, parts_size, parts_count, s->hud.instruments, palette.data(), &frames,
                                             error, sizeof(error))) {
        require(frames.count <= parts_count, "more frames than parts");
        VekRgbaFrames_Free(&frames);
    } else {
        require(frames.frames == nullptr, "failed parts kept memory");
    }

    VekCockpitExpandedFont expanded{};
    if (VekCockpitRenderer_ExpandFont(font, font_size, (selector & 4) ? 4 : 1, &expanded, error, sizeof(error))) {
        require(expanded.pixels && expanded.atlas_width % 4 == 0 && expanded.atlas_height % 4 == 0,
                "font atlas not enlarged four times");
        for (uint16_t i = 0; i < expanded.glyph_count; ++i)
            require(expanded.glyphs[i].x + expanded.glyphs[i].width <= expanded.atlas_width, "glyph outside atlas");
        VekCockpitExpandedFont_Free(&expanded);
    } else {
        require(expanded.pixels == nullptr && expanded.glyphs == nullptr, "failed font kept memory");
    }
    return 0;
}

// Loads arbitrary cockpit files, a panel definition file, view art and a parts file,
// through the panel loader and changes to every pilot view 0-27 in both classic
// display modes, updating the instruments in each. A file the loader refuses ends in
// the game's fatal exit, which is caught here. The input: byte 0 bit 0 picks the
// 640x480 mode; then a 16-bit length and the definition bytes, a 16-bit length and
// the art bytes (every view's art file), and the rest as the parts file.
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/flight/support/fatal_capture.h"
#include "game/render/vek_camera.h"
#include "support/fuzz_seeds.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void put16(std::vector<uint8_t>* out, size_t n)
{
    out->push_back((uint8_t)(n & 0xFF));
    out->push_back((uint8_t)(n >> 8));
}

std::vector<uint8_t> seed(uint16_t width)
{
    const CockpitBuilder b(width);
    const std::vector<uint8_t> defs = b.Definitions();
    const std::vector<uint8_t> art = b.ViewArtFile(b.art.at("FWD"));
    const std::vector<uint8_t> parts = b.PartsFile();
    std::vector<uint8_t> out{(uint8_t)(width == 320 ? 0 : 1)};
    put16(&out, defs.size());
    out.insert(out.end(), defs.begin(), defs.end());
    put16(&out, art.size() > 0xFFFF ? 0xFFFF : art.size());
    out.insert(out.end(), art.begin(), art.begin() + (art.size() > 0xFFFF ? 0xFFFF : art.size()));
    out.insert(out.end(), parts.begin(), parts.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VekFuzz_WriteSeeds(*argc, *argv, {seed(320), seed(640)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool wide = data[0] & 1;
    size_t at = 1;
    auto take = [&](std::vector<uint8_t>* out) {
        if (at + 2 > size) return;
        size_t n = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (n > size - at) n = size - at;
        out->assign(data + at, data + at + n);
        at += n;
    };
    std::vector<uint8_t> defs, art;
    take(&defs);
    take(&art);
    const std::vector<uint8_t> parts(data + at, data + size);

    PanelRig rig(wide ? 257 : 19);
    const std::string dir = rig.builder.folder() + "/";
    rig.replaced[dir + "COCKPIT3.INT"] = defs;
    for (const auto& entry : rig.builder.art) rig.replaced[dir + entry.first + ".RXA"] = art;
    rig.replaced[dir + rig.builder.parts_stem + ".PNL"] = parts;
    // Art stems the definitions may name beyond the builder's.
    if (defs.size() >= 28 * 36)
        for (int v = 0; v < 28; ++v) {
            char stem[10] = {};
            for (int k = 0; k < 9 && defs[(size_t)v * 36 + 1 + k]; ++k) stem[k] = (char)defs[(size_t)v * 36 + 1 + k];
            if (stem[0]) rig.replaced[dir + stem + ".RXA"] = art;
        }
    rig.PutFiles();
    // One capture for the whole run: a capture's end takes the catching away.
    static FatalCapture fatal;
    if (fatal.run([] {
            panel_loadpaneldata();
            panel_forcenewviewdir(0);
        }))
        return 0;
    for (uint16_t v = 0; v < 28; ++v) {
        fatal.run([v] {
            panelrts_setnewpilotview(v);
            panel_updatepanel();
        });
    }
    return 0;
}

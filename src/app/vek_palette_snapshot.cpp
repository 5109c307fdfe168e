/*
 * Copies the current classic frame's 256 RGB triples into the snapshot builder's palette as opaque
 * 32-bit words.
 */
#include "app/vek_palette_snapshot.h"

#include "app/vek_classic_framebuffer.h"
#include "services/vek_snapshot.h"

void VekPaletteSnapshot_Capture(void)
{
    VekClassicFrame frame;
    if (!VekClassicFramebuffer_Current(&frame) || !frame.palette) return;
    uint32_t* out = VekSnapshotBuilder_PaletteMut();
    for (int32_t i = 0; i < 256; ++i) {
        uint32_t rgb[3];
        for (int32_t c = 0; c < 3; ++c) {
            uint32_t v = frame.palette[i * 3 + c] & 63u;
            // Repeating the top two bits stretches 0..63 over 0..255: 63 gives 255, and 32 gives
            // 128 | 2 = 130.
            rgb[c] = (v << 2) | (v >> 4);
        }
        out[i] = 0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    }
}

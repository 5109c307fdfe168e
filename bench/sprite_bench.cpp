// The per-frame sprite paths of the classic library: a 64x64 delta image with mixed
// runs and literals drawn plain, clipped, mirrored, scaled and as a silhouette into a
// 320x200 raster, and a line of text.
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xcolor.h"
#include "ravik/xdelta.h"
#include "ravik/xflip.h"
#include "ravik/xscale.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// 64 rows of 64 pixels, each packed as a run of 16, a literal of 16, a run of 32.
std::vector<uint8_t> sprite(void)
{
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 0);
    put16(out, 63);
    put16(out, 63);
    for (int y = 0; y < 64; y++) {
        put16(out, (64 << 1) | 1);
        put16(out, 0);
        put16(out, y);
        out.push_back(uint8_t((16 << 1) | 1));
        out.push_back(uint8_t(y));
        out.push_back(uint8_t(16 << 1));
        for (int i = 0; i < 16; i++)
            out.push_back(uint8_t(i));
        out.push_back(uint8_t((32 << 1) | 1));
        out.push_back(7);
    }
    put16(out, 0);
    return out;
}

struct Raster {
    RavikBitmap bm;
    Raster()
    {
        xbm_Init_Bitmap(&bm);
        xbm_Alloc_Bitmap(&bm, 320, 200);
        xcanvas_Set_Drawing_Canvas_Bitmap(&bm);
    }
    ~Raster()
    {
        xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
        xbm_Free_Bitmap(&bm);
    }
};

} // namespace

static void BM_DeltaDrawers(benchmark::State& state)
{
    Raster raster;
    std::vector<uint8_t> image = sprite();
    const uint8_t* rows = image.data() + XDELTA_HEADER_SIZE;
    uint32_t size = uint32_t(image.size() - XDELTA_HEADER_SIZE);
    int64_t which = state.range(0);
    for (auto _ : state) {
        switch (which) {
        case 0: xdelta_Delta_Image(100, 50, rows, size); break;
        case 1: xdelta_Delta_Clip(-20, -20, rows, size); break;
        case 2: xflip_Delta_Clip_Flip(rows, size, -20, 50, 63, 63, 1, 0, 0, 0, 319, 199); break;
        case 3: xscale_Scale_Delta_Clip(rows, size, 10, 10, 64, 64, 0, 0, 384, 384, 0, 0, 319, 199); break;
        default: xcolor_Delta_Color_Clip(rows, size, -20, 50, 0, 0, 319, 199, 5); break;
        }
        benchmark::DoNotOptimize(raster.bm.pixels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64 * 64);
}
// 0 plain, 1 clipped, 2 mirrored and clipped, 3 scaled by 1.5, 4 silhouette.
BENCHMARK(BM_DeltaDrawers)->DenseRange(0, 4);

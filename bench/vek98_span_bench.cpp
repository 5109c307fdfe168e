// The software renderer's scene end on a 640 x 480 8-bit frame: 360 textured, lit
// faces (a layer of 300 tiles in perspective and 60 nearer squares over it) entered
// into the span buffer once, then filled by the span rasteriser every iteration
// (perspective every 16 pixels, Gouraud shade, light samples every 16 x 16, dither).
// The baseline fills the same visible pieces of the same spans with a bare affine
// texel copy through the same shade table. Compare the two times of one run.
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_vek98.h"
#include "vek98/vek98_scene_mesh.h"
#include "vek98/vek98_span_buffer.h"
#include "vek98/vek98_span_raster.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

struct Frame {
    std::vector<uint8_t> surface = std::vector<uint8_t>((size_t)kWidth * kHeight);
    std::vector<uint8_t> texels = std::vector<uint8_t>(64 * 64 + 32 * 32 + 16 * 16 + 8 * 8);
    std::vector<uint8_t> table = std::vector<uint8_t>(4096 + 8192);
    uint8_t normal[12] = {};
    int32_t faces = 0;
};

void put_f32(uint8_t* p, float v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(u >> (8 * i));
}

// One face over the rectangle [x0, x1) x [y0, y1) at depth z (1/z sloping a little),
// its texture 64 texels across `size` pixels, shade rising to the right.
void add_face(Frame& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float z, float size)
{
    Vek98MeshEntry* e = &g_meshQueue[g_meshQueueIndex++];
    memset(e, 0, sizeof *e);
    e->state.texture = Vek98Texture{64, 64, 64 * 64, (int32_t)f.texels.size(), f.texels.data(), f.table.data()};
    e->state.texels = f.texels.data();
    e->state.shade_table = f.table.data();
    e->state.face_normals = f.normal;
    e->state.face_count = 1;
    e->state.model_to_eye[0] = e->state.model_to_eye[4] = e->state.model_to_eye[8] = 1;
    Vek98VisibleFace* vf = &g_visFaceList[g_visFaceCount++];
    memset(vf, 0, sizeof *vf);
    vf->entry = e;
    vf->light_slot = g_scenePhongData[g_phongSlotIndex];
    if (g_phongSlotIndex < VEK98_PHONG_SLOTS - 1) ++g_phongSlotIndex;
    const float w = 1.0f / z;
    vf->gradient[6] = w * 0.0004f, vf->gradient[7] = w * 0.0002f;
    vf->gradient[8] = w - vf->gradient[6] * (float)x0 - vf->gradient[7] * (float)y0;
    // u w and v w: the texture across `size` pixels from the corner, in perspective.
    vf->gradient[0] = w / size, vf->gradient[2] = -w * (float)x0 / size;
    vf->gradient[4] = w / size, vf->gradient[5] = -w * (float)y0 / size;
    vf->q_max = 256.0f * w * 1.05f, vf->q_min = 256.0f * w * 0.95f;
    vf->top_row = y0, vf->bottom_row = y1;
    vf->row_spans = &g_sceneSpanPtrList[g_sceneSpanPtrAvail - (y1 - y0)];
    g_sceneSpanPtrAvail -= y1 - y0;
    for (int32_t y = y0; y < y1; ++y) {
        vf->row_spans[y - y0] = nullptr;
        vf->source_x = (float)x0, vf->source_shade = 0.3f;
        vf->shade_slope = 0.5f / (float)(x1 - x0);
        Vek98Spans_Insert(vf, y, x0, x1);
    }
    vf->level_metric = 256;
    ++f.faces;
}

Frame* frame(void)
{
    static Frame* f = nullptr;
    if (f) return f;
    f = new Frame;
    pixelswide = kWidth, pixelsdeep = kHeight;
    halfpixelswide = kWidth / 2, halfpixelsdeep = kHeight / 2;
    pixelswidemin1 = kWidth - 1, pixelsdeepmin1 = kHeight - 1;
    perspFactor = 256;
    g_invProjScale = 1.0f / 256;
    transfm2_screenyoffset = 0;
    displaycorner_columns = displaycorner_lines = 0;
    g_flight16bppBytesPerPixel = 1;
    g_surfacePitch = kWidth;
    for (size_t i = 0; i < f->texels.size(); ++i) f->texels[i] = (uint8_t)((i * 7 + i / 64) & 15);
    for (int32_t i = 0; i < 4096; ++i) f->table[(size_t)i] = (uint8_t)((i >> 8) * 16 + (i & 15));
    put_f32(f->normal + 8, -1.0f);
    Vek98Spans_ResetFrame(nullptr, 0);
    g_visFaceCount = g_visFaceDrawStartIndex = g_meshQueueIndex = g_phongSlotIndex = 0;
    for (int32_t ty = 0; ty < 15; ++ty)
        for (int32_t tx = 0; tx < 20; ++tx)
            add_face(*f, tx * 32, ty * 32, tx * 32 + 32, ty * 32 + 32, 800.0f + (float)(tx + ty) * 10.0f, 48.0f);
    for (int32_t k = 0; k < 60; ++k) {
        const int32_t x = (k * 97) % (kWidth - 48), y = (k * 61) % (kHeight - 48);
        add_face(*f, x, y, x + 48, y + 48, 200.0f + (float)k, 40.0f);
    }
    return f;
}

// The scene end: every face filled over its spans.
void BM_SpanRasteriser(benchmark::State& state)
{
    Frame* f = frame();
    xtrans2_videobaseptr = f->surface.data();
    g_flightSurfaceAlreadyLocked = 1;
    for (auto _ : state) {
        g_sw3dLightSampleCacheSceneStampBase += kHeight;  // a new scene: the light samples are taken again
        Vek98Raster_DrawVisibleFaces();
        benchmark::DoNotOptimize(f->surface.data());
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = f->faces;
    state.SetItemsProcessed((int64_t)state.iterations() * kWidth * kHeight);
}

// The baseline: the same visible pieces of the same spans, an affine texel copy
// through the shade table at the span's start level.
void BM_AffineTexelCopy(benchmark::State& state)
{
    Frame* f = frame();
    uint8_t* surface = f->surface.data();
    const uint8_t* texels = f->texels.data();
    const uint8_t* table = f->table.data();
    for (auto _ : state) {
        for (int32_t i = 0; i < g_visFaceCount; ++i) {
            const Vek98VisibleFace* vf = &g_visFaceList[i];
            const float* g = vf->gradient;
            for (int32_t y = vf->top_row; y < vf->bottom_row; ++y) {
                const Vek98Span* s = vf->row_spans[y - vf->top_row];
                if (!s) continue;
                const float w = g[6] * (float)s->start + g[7] * (float)y + g[8];
                const uint32_t u0 = (uint32_t)((g[0] * (float)s->start + g[1] * (float)y + g[2]) / w * 16384.0f);
                const uint32_t v0 = (uint32_t)((g[3] * (float)s->start + g[4] * (float)y + g[5]) / w * 16384.0f);
                const uint32_t du = (uint32_t)(g[0] / w * 16384.0f), dv = 0;
                const uint32_t level = (uint32_t)(s->shade * 3840.0f) & 0xF00u;
                uint8_t* line = surface + (size_t)y * kWidth;
                auto fill = [&](int32_t a, int32_t b) {
                    uint32_t u = u0 + (uint32_t)(a - s->start) * du, v = v0 + (uint32_t)(a - s->start) * dv;
                    for (int32_t x = a; x < b; ++x) {
                        line[x] = table[texels[((v >> 8) & 63) << 6 | ((u >> 8) & 63)] + level];
                        u += du, v += dv;
                    }
                };
                int32_t x0 = s->start;
                const int32_t x1 = s->end;
                for (const Vek98Span* t = s->next; t && t->start < x1; t = t->next) {
                    if (x0 < t->start) fill(x0, t->start);
                    if (t->end > x0) x0 = t->end;
                    if (x0 >= x1) break;
                }
                if (x0 < x1) fill(x0, x1);
            }
        }
        benchmark::DoNotOptimize(surface);
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = f->faces;
    state.SetItemsProcessed((int64_t)state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_SpanRasteriser)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AffineTexelCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

// The block encoders on 2048 x 2048 texels (BC7 at each quality, BC5, BC6H) and, in
// the same run, a memcpy of the same texels as the baseline their times are read
// against: RGBA8 (16 MiB) for BC7 and BC5, float RGB (48 MiB) for BC6H.
#include "assets/bc5_codec.h"
#include "assets/bc6h_codec.h"
#include "assets/bc7_codec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Two source images, one of bytes and one of floats, are generated on first request and kept for
// the whole process, so a baseline and the encoders compared with it read identical texels. The
// benchmarks fetch their source and size their output before the timed loop, which leaves only the
// copy or the encode on the clock. Both images are square with this side, and the output sizes
// follow from it.
const int32_t kSide = 2048;

// Gradients, a hard-edged checker, noise and an alpha ramp.
const std::vector<uint8_t>& rgba_image(void)
{
    static std::vector<uint8_t> px;
    // An empty vector means not built yet; later callers get the same storage back.
    if (!px.empty()) return px;
    px.resize((size_t)kSide * kSide * 4);
    // The fixed seed repeats the same noise in every run, which keeps times comparable.
    uint32_t state = 1;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            state = state * 1664525u + 1013904223u;
            // The shift drops the generator's low bits, which repeat with short periods; the
            // remainder 0 to 16 becomes -8 to 8.
            const int noise = (int)((state >> 8) % 17) - 8;
            uint8_t* p = &px[((size_t)y * kSide + x) * 4];
            const double r = 128 + 100 * sin(x * 0.065) + noise, g = 128 + 100 * sin(y * 0.1 + 1) + noise;
            // The squares are 16 texels wide, so their edges fall on 4 x 4 block boundaries and no
            // block holds both shades.
            const double b = (((x / 16) + (y / 16)) & 1) ? 230 - noise : 25 + noise;
            p[0] = (uint8_t)fmin(255, fmax(0, r));
            p[1] = (uint8_t)fmin(255, fmax(0, g));
            p[2] = (uint8_t)fmin(255, fmax(0, b));
            // The ramp spans the full range: x = 0 gives 0, 1024 gives 127 and 2047 gives 255.
            p[3] = (uint8_t)(x * 255 / (kSide - 1));
        }
    }
    return px;
}

// Smooth non-negative float texels that pass 1.0: red and green reach 8, blue runs from 0.05 to
// about 4.05.
const std::vector<float>& hdr_image(void)
{
    static std::vector<float> px;
    if (!px.empty()) return px;
    px.resize((size_t)kSide * kSide * 3);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const float u = (float)x / (kSide - 1), v = (float)y / (kSide - 1);
            float* p = &px[((size_t)y * kSide + x) * 3];
            p[0] = 8.0f * u * v;
            p[1] = 8.0f * u * u;
            p[2] = 0.05f + 4.0f * (1.0f - v) * (0.5f + 0.5f * sinf(u * 60.0f));
        }
    }
    return px;
}

void BM_MemcpyRgba8(benchmark::State& state)
{
    const std::vector<uint8_t>& src = rgba_image();
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyRgba8)->Unit(benchmark::kMillisecond);

void BM_MemcpyRgbFloat(benchmark::State& state)
{
    const std::vector<float>& src = hdr_image();
    std::vector<float> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size() * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyRgbFloat)->Unit(benchmark::kMillisecond);

void BM_Bc7(benchmark::State& state)
{
    const std::vector<uint8_t>& src = rgba_image();
    std::vector<uint8_t> out(bc7_codec_image_size(kSide, kSide));
    // Called ahead of the loop so that its cost stays out of the encode time.
    bc7_codec_init();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bc7_codec_encode_image(out.data(), out.size(), src.data(), kSide, kSide, (int32_t)state.range(0)));
    }
}
// The argument is the quality passed to the encoder; each gets one encode, so its time is a single
// sample, not an average.
BENCHMARK(BM_Bc7)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Bc5(benchmark::State& state)
{
    const std::vector<uint8_t>& src = rgba_image();
    std::vector<uint8_t> out(bc5_codec_image_size(kSide, kSide));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bc5_codec_encode_image_from_rgba(out.data(), out.size(), src.data(), kSide, kSide));
    }
}
BENCHMARK(BM_Bc5)->Unit(benchmark::kMillisecond);

void BM_Bc6h(benchmark::State& state)
{
    const std::vector<float>& src = hdr_image();
    std::vector<uint8_t> out(bc6h_codec_image_size(kSide, kSide));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bc6h_codec_encode_image(out.data(), out.size(), src.data(), kSide, kSide));
    }
}
BENCHMARK(BM_Bc6h)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

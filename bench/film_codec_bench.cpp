// The stream frame decoder on frames of one block kind each and on a fixed-seed mix
// (40% unchanged, 20% block copies, 10% masked copies, 30% run-coded with runs of 1 to
// 16 pixels). The counter "x_memcpy" is the decode's time over that of a memcpy of the
// 64000 decoded bytes, both measured in the same iterations; targets: the mix at most
// 48, all-unchanged at most 4.
#include "game/frontend/filmcodec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& b, int v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}

// Runs of 1 to 16 pixels of every run kind until the block's 64 pixels are covered.
void run_block(std::vector<uint8_t>& b, std::mt19937& rng)
{
    put16(b, -8);  // the block to the left (or before the frame start: left alone)
    int k = 0;
    while (k < 64) {
        int n = std::min(int(rng() % 16) + 1, 64 - k);
        switch (rng() % 4) {
        case 0:
            b.push_back(uint8_t(n << 1));
            for (int i = 0; i < n; ++i)
                b.push_back(uint8_t(rng()));
            break;
        case 1:
            b.push_back(1);
            b.push_back(uint8_t(n));
            b.push_back(uint8_t(rng()));
            break;
        case 2:
            b.push_back(uint8_t((n << 2) | 3));
            break;
        default:
            b.push_back(uint8_t((n << 2) | 1));
            break;
        }
        k += n;
    }
}

// kind: 0 unchanged, 1 block copy, 2 masked, 3 run-coded, 4 the mix.
std::vector<uint8_t> frame(int kind)
{
    std::mt19937 rng(52);
    std::vector<uint8_t> b;
    for (int block = 0; block < 1000; ++block) {
        int k = kind;
        if (kind == 4) {
            int r = int(rng() % 10);
            k = r < 4 ? 0 : r < 6 ? 1 : r < 7 ? 2 : 3;
        }
        if (k == 0) {
            put16(b, FILMCODEC_BLOCK_UNCHANGED);
        } else if (k == 1) {
            put16(b, FILMCODEC_BLOCK_COPY);
            put16(b, block >= 40 ? -320 * 8 + 3 : 320 * 8 + 3);
        } else if (k == 2) {
            put16(b, FILMCODEC_BLOCK_MASKED);
            put16(b, block >= 40 ? -320 * 8 : 320 * 8);
            for (int i = 0; i < 8; ++i)
                b.push_back(uint8_t(rng()));
        } else {
            run_block(b, rng);
        }
    }
    return b;
}

void BM_StreamFrame(benchmark::State& state)
{
    const std::vector<uint8_t> data = frame(int(state.range(0)));
    std::vector<uint8_t> last(FILMCODEC_FRAME_BYTES), cur(FILMCODEC_FRAME_BYTES), copy(FILMCODEC_FRAME_BYTES);
    for (int i = 0; i < FILMCODEC_FRAME_BYTES; ++i)
        last[i] = uint8_t(i * 13);
    cur = last;
    double decode_ns = 0, copy_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        drawstrm_Convert_Frame_To_Palette(last.data(), data.data(), uint32_t(data.size()), cur.data());
        benchmark::DoNotOptimize(cur.data());
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        memcpy(copy.data(), cur.data(), FILMCODEC_FRAME_BYTES);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        decode_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copy_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FILMCODEC_FRAME_BYTES);
    if (copy_ns > 0)
        state.counters["x_memcpy"] = decode_ns / copy_ns;
}
// 0 unchanged, 1 block copies, 2 masked, 3 run-coded, 4 mix.
BENCHMARK(BM_StreamFrame)->DenseRange(0, 4);

} // namespace

// Reading OPT model files whose node graphs are built to hurt, through both readers
// that hold them to one rule: the model reader (opt_load_memory, what the flight model
// cache builds from) and the native image of the VEK98 logic (VekNativeOpt_FromImage).
// The goal is that a graph past the bounds is refused at once, within a few
// milliseconds and without memory beyond the file's own, and that the largest graph
// accepted (131,072 nodes) is read in a fraction of a second. The baseline is the
// tests' small craft, read in the same run.
//
// Counters: "accepted" (1 or 0), "input_MiB" (the file), "peak_MiB" (the most memory
// the read took beyond what the process held: the peak resident size of a child
// process that reads the file once, less that of one that reads nothing), "read_ms"
// (the time of one read) and "x_copy": that time over the time of copying the file's
// bytes into fresh memory, measured in the same iterations. The native image takes an
// image of its own, so its reads include one copy of the file.
#include "assets/opt_model.h"
#include "assets/vek_native_opt.h"
#include "assets/support/opt_craft.h"
#include "assets/support/opt_writer.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Reader { kModelReader, kNativeImage };

bool read(Reader reader, const std::vector<uint8_t>& bytes)
{
    if (reader == kModelReader) {
        char error[OPT_ERROR_SIZE];
        OptModel* m = opt_load_memory(bytes.data(), bytes.size(), error);
        opt_free(m);
        return m != nullptr;
    }
    auto* image = (uint8_t*)malloc(bytes.size());
    if (!image) return false;
    memcpy(image, bytes.data(), bytes.size());
    char error[512];
    VekNativeOpt* m = VekNativeOpt_FromImage(image, bytes.size(), error, sizeof error);
    VekNativeOpt_Free(m);
    return m != nullptr;
}

// Peak resident KiB of a child forked now that reads `bytes` (or nothing).
long child_peak_kib(Reader reader, const std::vector<uint8_t>* bytes)
{
    malloc_trim(0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (bytes) (void)read(reader, *bytes);
        _exit(0);
    }
    if (pid < 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
}

std::vector<uint8_t> craft() { return TestOptCraft{}.bytes(); }

// 131,072 nodes: a root and its empty groups, the largest graph accepted.
std::vector<uint8_t> most_nodes()
{
    const int32_t count = OPT_MAX_NODES - 1;
    OptWriter w(2);
    const int32_t first = w.bytes(std::vector<uint8_t>((size_t)count * OPT_NODE_BYTES, 0));
    std::vector<int32_t> children((size_t)count);
    for (int32_t i = 0; i < count; ++i) children[(size_t)i] = first + i * OPT_NODE_BYTES;
    w.set_roots({w.group(children)});
    return w.build();
}

// 1,000,001 empty groups (28 MB), the children of one root.
std::vector<uint8_t> million_siblings()
{
    const int32_t count = 1000001;
    OptWriter w(2);
    const int32_t first = w.bytes(std::vector<uint8_t>((size_t)count * OPT_NODE_BYTES, 0));
    std::vector<int32_t> children((size_t)count);
    for (int32_t i = 0; i < count; ++i) children[(size_t)i] = first + i * OPT_NODE_BYTES;
    w.set_roots({w.group(children)});
    return w.build();
}

// 15,000 roots, each a chain of 64 groups (23 MB).
std::vector<uint8_t> many_chains()
{
    const int32_t roots = 15000, levels = 64;
    OptWriter w(2);
    const int32_t first = w.bytes(std::vector<uint8_t>((size_t)roots * levels * OPT_NODE_BYTES, 0));
    std::vector<int32_t> root_list;
    for (int32_t r = 0; r < roots; ++r) {
        for (int32_t k = 0; k + 1 < levels; ++k) {
            const int32_t node = first + (r * levels + k) * OPT_NODE_BYTES;
            w.patch(node + 8, 1);
            w.patch(node + 12, node + 16);  // the child table is the data count field
            w.patch(node + 16, node + OPT_NODE_BYTES);
        }
        root_list.push_back(first + r * levels * OPT_NODE_BYTES);
    }
    w.set_roots(root_list);
    return w.build();
}

// One chain of 1,000,000 groups (28 MB).
std::vector<uint8_t> long_chain()
{
    OptWriter w(2);
    int32_t node = w.node(0);
    for (int32_t i = 1; i < 1000000; ++i) node = w.group({node});
    w.set_roots({node});
    return w.build();
}

void BM_ReadOptGraph(benchmark::State& state, Reader reader, std::vector<uint8_t> (*make)())
{
    const std::vector<uint8_t> bytes = make();
    bool accepted = false;
    double read_ns = 0, copy_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        accepted = read(reader, bytes);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        read_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copy_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (copy_ns > 0) state.counters["x_copy"] = read_ns / copy_ns;
    state.counters["read_ms"] = read_ns / 1e6 / double(state.iterations());
    const long idle = child_peak_kib(reader, nullptr);
    const long loaded = child_peak_kib(reader, &bytes);
    state.counters["accepted"] = accepted ? 1 : 0;
    state.counters["input_MiB"] = (double)bytes.size() / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = idle >= 0 && loaded >= 0 ? (double)(loaded - idle) / 1024.0 : -1.0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadOptGraph, model_baseline_craft, kModelReader, craft)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, model_nodes_131072, kModelReader, most_nodes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, model_siblings_1000001, kModelReader, million_siblings)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, model_chains_15000x64, kModelReader, many_chains)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, model_chain_1000000, kModelReader, long_chain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, native_baseline_craft, kNativeImage, craft)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, native_nodes_131072, kNativeImage, most_nodes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, native_siblings_1000001, kNativeImage, million_siblings)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, native_chains_15000x64, kNativeImage, many_chains)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOptGraph, native_chain_1000000, kNativeImage, long_chain)->Unit(benchmark::kMillisecond);

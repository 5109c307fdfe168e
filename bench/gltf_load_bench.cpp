// Loading cooked flight models that are built to hurt: each case is a GLB of at most
// 64 MiB (the largest model file the stores read) made with the tests' fixture
// builder, loaded as the flight model cache loads it (NimbraFlightModel_BuildMemory).
// The goal is that any such file is accepted or refused within 1 s and 256 MiB, the
// file's own bytes included. The baseline is the fixture's small model, loaded in the
// same run.
//
// Counters: "accepted" (1 or 0), "input_MiB" (the file), "peak_MiB" (the most memory
// the load took beyond what the process held: the peak resident size of a child
// process that loads the model once, less that of one that loads nothing),
// "total_MiB" (the two together, what the game would hold), "load_ms" (the time of one
// load) and "x_copy": that time over the time of copying the file's bytes into fresh
// memory, measured in the same iterations (the least any load of the file costs; on a
// busy machine the ratio holds where the times do not).
#include "assets/flight_model.h"
#include "assets/gltf_mesh.h"
#include "assets/nimbra_gltf.h"
#include "assets/support/flight_glb_builder.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool load(const std::vector<uint8_t>& glb)
{
    NimbraFlightModel model{};
    char error[NIMBRA_GLTF_ERROR_SIZE];
    const bool ok = NimbraFlightModel_BuildMemory(glb.data(), glb.size(), "bench.glb", &model, error, sizeof error);
    NimbraFlightModel_Free(&model);
    return ok;
}

// Peak resident KiB of a child forked now that loads `glb` (or nothing). Memory this
// process freed is handed back first, so that the child's load cannot reuse pages
// already counted as resident.
long child_peak_kib(const std::vector<uint8_t>* glb)
{
    malloc_trim(0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (glb) (void)load(*glb);
        _exit(0);
    }
    if (pid < 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
}

std::vector<uint8_t> write_glb(NimbraGltf* gltf)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    std::vector<uint8_t> out;
    if (gltf && NimbraGltf_WriteGlbMemory(gltf, &bytes, &size, error, sizeof error)) out.assign(bytes, bytes + size);
    free(bytes);
    NimbraGltf_Free(gltf);
    return out;
}

// The fixture's model with 200,000 empty nodes beside it.
std::vector<uint8_t> crowded()
{
    TestGlb spec;
    spec.loose.resize(200000);
    return spec.glb();
}

// A component of 4,300,000 vertices: a 52 MB file.
std::vector<uint8_t> heavy()
{
    TestGlb spec;
    spec.components[0].primitives[0].positions.assign(3u * 4300000u, 0.25f);
    return spec.glb();
}

// A model at the caps: 50 components of 1,310 vertices and 7,860 indices each (65,500
// and 393,000 in all), 80 hardpoints on each (4,051 nodes), 128 materials, and atlases
// of 12 MiB each.
std::vector<uint8_t> at_caps()
{
    TestGlb spec;
    spec.components.assign(50, TestGlbComponent{});
    for (size_t c = 0; c < spec.components.size(); ++c) {
        TestGlbPrimitive& p = spec.components[c].primitives[0];
        p.positions.clear();
        for (uint32_t v = 0; v < 1310; ++v) {
            p.positions.insert(p.positions.end(), {(float)c, (float)(v % 37), (float)(v / 37)});
        }
        p.indices.clear();
        for (uint32_t t = 0; t < 2620; ++t) p.indices.insert(p.indices.end(), {t % 1308, t % 1308 + 1, t % 1308 + 37 < 1310 ? t % 1308 + 37 : 0});
        p.material = (int)(c % 128);
        for (int h = 0; h < 80; ++h) {
            spec.components[c].children.push_back(
                TestGlbNode{"{\"role\":\"hardpoint\",\"type\":" + std::to_string(h % 40) + "}", {0, 0, (double)h}, {}, {}});
        }
    }
    spec.materials.assign(128, TestGlbMaterial{});
    spec.atlas_bytes.assign(4, std::vector<uint8_t>(12u << 20, 0x3C));
    return spec.glb();
}

// 4,096 primitives of one component sharing one index accessor of 60,000,000 bytes.
std::vector<uint8_t> shared_indices()
{
    TestGlb spec;
    NimbraGltf* gltf = spec.document();
    tinygltf::Model& m = *NimbraGltf_Model(gltf);
    tinygltf::Buffer& b = m.buffers[0];
    while (b.data.size() % 4) b.data.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = b.data.size();
    view.byteLength = 60000000;
    b.data.resize(b.data.size() + view.byteLength);
    for (size_t i = 0; i < view.byteLength; ++i) b.data[view.byteOffset + i] = (uint8_t)(i % 3);
    m.bufferViews.push_back(view);
    tinygltf::Accessor a;
    a.bufferView = (int)m.bufferViews.size() - 1;
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    a.type = TINYGLTF_TYPE_SCALAR;
    a.count = view.byteLength;
    m.accessors.push_back(a);
    tinygltf::Mesh& mesh = m.meshes[0];
    tinygltf::Primitive p = mesh.primitives[0];
    p.indices = (int)m.accessors.size() - 1;
    mesh.primitives.assign(NIMBRA_GLTF_MAX_PRIMITIVES, p);
    return write_glb(gltf);
}

// 512 images, the four atlases among them, on one view of 60,000,000 bytes.
std::vector<uint8_t> shared_images()
{
    TestGlb spec;
    spec.atlas_bytes.assign(4, {});
    spec.atlas_bytes[0].assign(60000000, 0x11);
    NimbraGltf* gltf = spec.document();
    tinygltf::Model& m = *NimbraGltf_Model(gltf);
    const int view = m.images[0].bufferView;
    tinygltf::Image image = m.images[0];
    image.name = "extra";
    m.images.resize(NIMBRA_GLTF_MAX_IMAGES, image);
    for (tinygltf::Image& i : m.images) i.bufferView = view;
    return write_glb(gltf);
}

// The fixture's model carrying JSON values up to the cap in its root's extras.
std::vector<uint8_t> many_values()
{
    TestGlb spec;
    NimbraGltf* gltf = spec.document();
    tinygltf::Value::Array zeros((size_t)NIMBRA_GLTF_MAX_JSON_VALUES - 4096, tinygltf::Value(0));
    NimbraGltf_Model(gltf)->extras = tinygltf::Value(std::move(zeros));
    return write_glb(gltf);
}

// The fixture's model carrying one string of 7.5 MiB in its root's extras.
std::vector<uint8_t> long_string()
{
    TestGlb spec;
    NimbraGltf* gltf = spec.document();
    NimbraGltf_Model(gltf)->extras = tinygltf::Value(std::string(15u << 19, 'x'));
    return write_glb(gltf);
}

void BM_LoadFlightModel(benchmark::State& state, std::vector<uint8_t> (*make)())
{
    // The mesh build's line for every accepted load would drown the table.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    const std::vector<uint8_t> glb = make();
    if (glb.empty()) {
        state.SkipWithError("the model could not be built");
        return;
    }
    bool accepted = false;
    double load_ns = 0, copy_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        accepted = load(glb);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<uint8_t> copy(glb.begin(), glb.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        load_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copy_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (copy_ns > 0) state.counters["x_copy"] = load_ns / copy_ns;
    state.counters["load_ms"] = load_ns / 1e6 / double(state.iterations());
    const long idle = child_peak_kib(nullptr);
    const long loaded = child_peak_kib(&glb);
    const double input = (double)glb.size() / (1024.0 * 1024.0);
    const double peak = idle >= 0 && loaded >= 0 ? (double)(loaded - idle) / 1024.0 : -1.0;
    state.counters["accepted"] = accepted ? 1 : 0;
    state.counters["input_MiB"] = input;
    state.counters["peak_MiB"] = peak;
    state.counters["total_MiB"] = peak + input;
}

std::vector<uint8_t> fixture() { return TestGlb{}.glb(); }

}  // namespace

BENCHMARK_CAPTURE(BM_LoadFlightModel, baseline_fixture, fixture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFlightModel, nodes_200000, crowded)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFlightModel, vertices_4300000, heavy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFlightModel, every_cap, at_caps)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFlightModel, shared_indices, shared_indices)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFlightModel, shared_images, shared_images)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFlightModel, json_values, many_values)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFlightModel, json_string, long_string)->Unit(benchmark::kMillisecond);

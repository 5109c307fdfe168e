// Loading the models of a mission as the "VEK98 original" store loads them: a new
// generation of its flight model cache, then the model view of every species. The
// generated installation of the program tests names one craft file for 22 species;
// the goal is that such a load builds the file once, so that it costs about what one
// species naming the file costs (the baseline, measured in the same run), however
// large the file.
//
// The file is the tests' OPT craft: one mesh whose first level of detail holds N face
// lists of one quad each on the mesh's 4 vertices (N = 1 is an ordinary small craft;
// 4,096 is the most face lists a flight model holds).
//
// Counters: "builds", the model files read and built per load (1 when shared, 22 when
// not), and "per_species", the time of a load over its species. The cache and the
// mesh build log a line for each species and build (on standard error).
//
// mission_warmup: the flight's own order on the CPU Vulkan driver. The remastered
// flight renderer warms a mission (VekFlightRenderer_WarmFlightSpecies on a command
// buffer of its own, submitted, to the GPU's idle) whose 22 species and the 18
// projectiles all name the craft file, after a new generation of the cache, as each
// mission load begins. The craft: the N face lists on 4 vertices above, or (second
// argument 1) a flat mesh of 1,000 distinct vertices whose 936 quads lie in N face
// lists, each quad's neighbours in other lists. Counters: "builds" per warm-up,
// "render_vertices" (of the one render mesh, the most vertices a scene mesh got),
// "staged_mb" (the bytes the warm-up uploads), "peak_mb" (the process's peak resident
// memory during the warm-up above what was resident before it; the peak is reset
// first) and the wall time of a warm-up. Needs a display and a Vulkan driver, e.g.
//   DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//   build/release/bin/model_cache_bench --benchmark_filter=warmup
#include "assets/support/opt_craft.h"
#include "assets/vek_flight_assets.h"
#include "assets/vek_flight_model_cache.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "remaster/flight/support/remaster_probe.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/vek_flight_frame.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "scene/mesh.h"
#include "scene/scene3d_internal.h"
#include "services/vek_snapshot.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint16_t kFirstSpecies = 10;
constexpr uint16_t kInstallationSpecies = 22;  // the generated installation's rows naming its craft

// The allocator keeps what a load frees for the next one instead of giving it back to
// the system between loads, so that each load's time is its work, not the page faults
// of memory that was given back (whether it is depends on what happens to lie on top
// of the heap).
void keep_freed_memory()
{
    static const bool kept = mallopt(M_TRIM_THRESHOLD, 1 << 30) && mallopt(M_MMAP_THRESHOLD, 1 << 30);
    (void)kept;
}

void load(benchmark::State& state, uint16_t species)
{
    keep_freed_memory();
    const int32_t lists = (int32_t)state.range(0);
    VekTempDir tmp;
    std::string rows;
    for (uint16_t s = 0; s < species; ++s)
        rows += "  - {species: " + std::to_string(kFirstSpecies + s) + ", path: flight/craft.opt}\n";
    tmp.write("res/flight/vek98-models.yaml", "version: 1\nmodels:\n" + rows);
    TestOptCraft craft;
    if (lists > 1) craft.meshes[0].face_lists.assign((size_t)lists, {TestOpt_Quad(0, 1, 2, 3)});
    tmp.writeBytes("data/flight/craft.opt", craft.bytes());
    NimbraVfs* vfs = VekVfs_CreateRoots(tmp);
    VekFlightAssetSettings settings{};
    settings.edition = 1;
    settings.model_source = 0;
    settings.smooth_angle_degrees = 30;
    settings.opt_emissive_strength = 1;
    VekFlightAssetStore store{};
    char error[768] = "";
    if (!vfs || !VekFlightAssetStore_Init(&store, vfs, &settings, error, sizeof error)) {
        state.SkipWithError(error[0] ? error : "the store did not start");
        NimbraVfs_Destroy(vfs);
        return;
    }
    const uint32_t first_builds = store.model_cache->builds;
    uint64_t loads = 0;
    for (auto _ : state) {
        VekModelCache_BeginGeneration(store.model_cache, error, sizeof error);
        for (uint16_t s = 0; s < species; ++s) {
            if (!VekFlightModelCache_Acquire(store.model_cache, (uint16_t)(kFirstSpecies + s), error, sizeof error)) {
                state.SkipWithError(error);
                break;
            }
        }
        ++loads;
    }
    state.counters["builds"] = loads ? (double)(store.model_cache->builds - first_builds) / (double)loads : 0.0;
    state.counters["per_species"] =
        benchmark::Counter((double)species, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    VekFlightAssetStore_Release(&store);
    NimbraVfs_Destroy(vfs);
}

void BM_Load_Baseline_OneSpecies(benchmark::State& state) { load(state, 1); }
void BM_Load_TwentyTwoSpeciesOneFile(benchmark::State& state) { load(state, kInstallationSpecies); }

void lists(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {1, 1000, 4096}) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Load_Baseline_OneSpecies)->Apply(lists);
BENCHMARK(BM_Load_TwentyTwoSpeciesOneFile)->Apply(lists);

namespace {

// A line "<key> <n> kB" of /proc/self/status in kilobytes; -1 when it cannot be read.
long long status_kb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && std::sscanf(line + n, ": %lld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// The process's peak resident memory starts again from what is resident now.
void reset_peak()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return;
    std::fputs("5", f);
    std::fclose(f);
}

bool platform_up()
{
    static int s_state = 0;  // 0 not tried, 1 up, -1 failed
    if (s_state == 0) {
        NimbraInitDesc desc = {};
        desc.organisation = "vek-bench";
        desc.application = "model-cache";
        desc.app_resource_dir = "resources";
        desc.app_shader_dir = "shaders";
        desc.window_width = 320;
        desc.window_height = 240;
        desc.logical_width = 320;
        desc.logical_height = 240;
        desc.presentation_mode = NIMBRA_PRESENTATION_KEEP_ASPECT;
        s_state = Nimbra_Init(&desc) ? 1 : -1;
        if (s_state == 1) std::atexit(Nimbra_Shutdown);
    }
    return s_state == 1;
}

// A refused model asks for a fatal error box: the benchmark keeps its text instead.
std::string s_box;
int keep_box(void*, int32_t, const char* title, const char* text)
{
    s_box = std::string(title ? title : "") + ": " + (text ? text : "");
    return -1;
}

void mission_warmup(benchmark::State& state)
{
    keep_freed_memory();
    if (!platform_up()) {
        state.SkipWithError("Nimbra_Init failed (needs a display and a Vulkan driver)");
        return;
    }
    const int32_t lists = (int32_t)state.range(0);
    std::unique_ptr<VekSnapshot> s(new VekSnapshot());
    s->model_species = s->model_species_array;
    s->sprite_species = s->sprite_species_array;
    s->scene_kind = VEK_SCENE_FLIGHT_LOADING;
    for (uint16_t k = 0; k < kInstallationSpecies; ++k)
        s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = (uint16_t)(kFirstSpecies + k);
    Nimbra_SetMessageBoxHook(keep_box, nullptr);
    s_box.clear();
    VekRemasterProbeRenderer probe;
    std::string error;
    if (!VekRemasterProbe_CreateRenderer(&probe, s.get(), VEK_TEST_SOURCE_VEK98, 64, 48, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                         &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    TestOptCraft craft;
    if (state.range(1))
        craft.meshes[0] = TestOpt_Grid(40, 25, lists, true);
    else if (lists > 1)
        craft.meshes[0].face_lists.assign((size_t)lists, {TestOpt_Quad(0, 1, 2, 3)});
    probe.install->tmp98->writeBytes("data/flight/craft.opt", craft.bytes());
    VekFlightAssetStore* store = &probe.install->stores[VEK_TEST_SOURCE_VEK98];
    const VekModelApi api = VekFlightAssetStore_ModelApi(store);
    char text[768] = "";
    uint64_t warmups = 0, builds = 0, staged = 0;
    long long peak = 0;
    uint32_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        api.begin_generation(api.context, text, sizeof text);
        ++s->mission_load_generation;
        const uint32_t before = store->model_cache->builds;
        const long long resident = status_kb("VmRSS");
        reset_peak();
        state.ResumeTiming();
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        const bool warmed = cmd && VekFlightRenderer_WarmFlightSpecies(probe.renderer, cmd, s.get());
        NimbraCommandBufferUploadUsage usage = {};
        if (cmd) Nimbra_CommandBufferGetUploadUsage(cmd, &usage);
        const bool submitted = warmed && Nimbra_SubmitCommandBuffer(cmd);
        if (cmd && !warmed) Nimbra_CancelCommandBuffer(cmd);
        Nimbra_WaitForGpuIdle();
        state.PauseTiming();
        if (!submitted) {
            s_box = "refused: " + s_box;
            state.SkipWithError(s_box.c_str());
            break;
        }
        const long long high = status_kb("VmHWM");
        if (high - resident > peak) peak = high - resident;
        builds += store->model_cache->builds - before;
        staged += usage.bytes_staged;
        for (const VekSceneSpeciesMesh& m : probe.renderer->scene_meshes)
            if (m.mesh && m.mesh->vertex_count > vertices) vertices = m.mesh->vertex_count;
        ++warmups;
        state.ResumeTiming();
    }
    if (warmups) {
        state.counters["builds"] = (double)builds / (double)warmups;
        state.counters["staged_mb"] = (double)staged / (double)warmups / (1024.0 * 1024.0);
        state.counters["peak_mb"] = (double)peak / 1024.0;
        state.counters["render_vertices"] = (double)vertices;
    }
    VekFlightRenderer_ReleaseMissionAssets(probe.renderer);
    VekFlightRenderer_Shutdown(probe.renderer);
    probe.renderer = nullptr;
    NimbraSceneInternal_ReleaseWhiteTextures();
    Nimbra_ResetQuitFlags();
    Nimbra_SetMessageBoxHook(nullptr, nullptr);
}

} // namespace

BENCHMARK(mission_warmup)
    ->Args({1, 0})
    ->Args({1000, 0})
    ->Args({4096, 0})
    ->Args({65, 1})
    ->Args({66, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

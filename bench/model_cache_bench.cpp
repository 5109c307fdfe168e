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
#include "assets/support/opt_craft.h"
#include "assets/vek_flight_assets.h"
#include "assets/vek_flight_model_cache.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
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

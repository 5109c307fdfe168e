// Building craft models whose face lists all share one mesh's vertices: N face lists
// of one quad each, all on the same 4 vertices (legal: face lists index their mesh's
// vertex list), built as the original model store builds an OPT file
// (NimbraOptModel_BuildMemory, smoothing angle 30), and the smoothing normals of the
// same triangles alone (Nimbra_MeshNormalsBuildCorners). The baselines, measured in
// the same run, are ordinary meshes with as many corners: the same N quads each on 4
// vertices of its own, in one face list for the model build (each face list is a
// primitive of the render mesh; the primitives of a mesh share its vertices, with a
// copy of one for a list that finds none of its own, so N lists on 4 vertices give
// N + 2 render vertices) and as they come for the normals.
//
// Counters: "per_corner", the time of one build over the mesh's triangle corners (6 per
// quad), and "accepted" (1, or 0 when the model is refused: a flight model holds at
// most 4,096 face lists, so 10,000 and 30,000 lists are refused, before anything is
// converted; the one list of the baseline's 30,000 quads holds 120,000 vertices, past
// the render mesh's 65,535, and is refused with that count). The goal is that the time
// per corner stays flat from 100 to 3,000 lists and near the baseline's: the work grows
// with the corners whatever the sharing; and that a refusal takes no longer than a
// build of as many corners.
#include "assets/flight_model.h"
#include "assets/opt_model_build.h"
#include "assets/support/opt_craft.h"
#include "platform/nimbra_mesh_normals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Seconds per corner, shown with its prefix ("52n" is 52 ns).
void per_corner(benchmark::State& state, double corners)
{
    state.counters["per_corner"] =
        benchmark::Counter(corners, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// N face lists of one quad on the mesh's 4 vertices (shared), or one face list of N
// quads each on 4 vertices of its own.
TestOptCraft craft(int32_t lists, bool shared)
{
    TestOptCraft c;
    TestOptMesh& m = c.meshes[0];
    if (shared) {
        m.face_lists.assign((size_t)lists, {TestOpt_Quad(0, 1, 2, 3)});
        return c;
    }
    m.vertices.clear();
    m.faces.clear();
    for (int32_t i = 0; i < lists; ++i) {
        const float x = (float)(i % 200) * 50.0f, y = (float)(i / 200) * 50.0f;
        const float quad[12] = {x, y, 0, x + 40, y, 0, x + 40, y + 40, 0, x, y + 40, 0};
        m.vertices.insert(m.vertices.end(), quad, quad + 12);
        m.faces.push_back(TestOpt_Quad(4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3));
    }
    return c;
}

void model_build(benchmark::State& state, bool shared)
{
    const int32_t lists = (int32_t)state.range(0);
    const std::vector<uint8_t> bytes = craft(lists, shared).bytes();
    NimbraOptModelOptions options{};
    options.smoothing_angle = 30;
    options.emissive_intensity = 1;
    options.emissive = 1;
    bool accepted = false;
    for (auto _ : state) {
        NimbraFlightModel model{};
        NimbraOptModelError error{};
        accepted = NimbraOptModel_BuildMemory(bytes.data(), bytes.size(), "bench.opt", &options, &model, &error);
        NimbraFlightModel_Free(&model);
    }
    state.counters["accepted"] = accepted ? 1 : 0;
    per_corner(state, 6.0 * lists);
}

void normals(benchmark::State& state, bool shared)
{
    const uint32_t lists = (uint32_t)state.range(0);
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < lists; ++i) {
        const uint32_t base = shared ? 0 : 4 * i;
        if (!shared || i == 0) {
            const float x = (float)(i % 200) * 50.0f, y = (float)(i / 200) * 50.0f;
            const float quad[12] = {x, y, 0, x + 40, y, 0, x + 40, y + 40, 0, x, y + 40, 0};
            positions.insert(positions.end(), quad, quad + 12);
        }
        // The converter's triangles of a quad a b c d: a c b and a d c.
        const uint32_t tri[6] = {base, base + 2, base + 1, base, base + 3, base + 2};
        indices.insert(indices.end(), tri, tri + 6);
    }
    std::vector<float> out(indices.size() * 3);
    NimbraMeshNormalsInput input{positions.data(), 12, (uint32_t)(positions.size() / 3), indices.data(),
                                 (uint32_t)(indices.size() / 3), 30.0f};
    for (auto _ : state) {
        NimbraMeshNormalsError error{};
        if (!Nimbra_MeshNormalsBuildCorners(&input, out.data(), &error)) {
            state.SkipWithError(error.message);
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    per_corner(state, (double)indices.size());
}

void BM_ModelBuild_SharedVertices(benchmark::State& state) { model_build(state, true); }
void BM_ModelBuild_Baseline_OneList(benchmark::State& state) { model_build(state, false); }
void BM_Normals_SharedVertices(benchmark::State& state) { normals(state, true); }
void BM_Normals_Baseline_OwnVertices(benchmark::State& state) { normals(state, false); }

void lists(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {100, 300, 1000, 3000, 10000, 30000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ModelBuild_Baseline_OneList)->Apply(lists);
BENCHMARK(BM_ModelBuild_SharedVertices)->Apply(lists);
BENCHMARK(BM_Normals_Baseline_OwnVertices)->Apply(lists);
BENCHMARK(BM_Normals_SharedVertices)->Apply(lists);

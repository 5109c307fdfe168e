// The flight model loader on arbitrary bytes, and on a valid cooked model with bytes
// changed here and there (first input byte odd; two of its primitives share their
// vertices): it builds a model whose indices stay inside their arrays and whose
// triangles each lie in one component, or fails and leaves the record zeroed.
#include "assets/flight_model.h"
#include "assets/nimbra_gltf.h"
#include "assets/support/fuzz_input.h"
#include "assets/support/flight_glb_builder.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const std::vector<uint8_t>& valid_glb()
{
    static const std::vector<uint8_t> bytes = [] {
        TestGlb spec;
        spec.components.resize(2);
        TestGlbNode hardpoint;
        hardpoint.extension = "{\"role\":\"hardpoint\",\"type\":3}";
        hardpoint.translation = {0, 0, 1};
        TestGlbNode glow;
        glow.extension = "{\"role\":\"engineGlow\",\"coreColor\":[1,1,1,1],\"outerColor\":[0,0,0,0]}";
        glow.scale = {1, 1, -1};
        spec.components[0].children = {hardpoint, glow};
        spec.materials.resize(2);
        spec.materials[1].alpha_mode = "MASK";
        spec.components[1].primitives[0].material = 1;
        // Two primitives of component 0 on one vertex list, as converted face lists are.
        TestGlbPrimitive shared;
        shared.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        shared.indices = {0, 1, 2};
        TestGlbPrimitive rest;
        rest.shares_vertices_of = 0;
        rest.indices = {0, 2, 3, 0, 1, 2};
        rest.material = 1;
        spec.components[0].primitives = {shared, rest};
        return spec.glb();
    }();
    return bytes;
}

void check(const NimbraFlightModel& m)
{
    const NimbraGltfMesh& mesh = m.mesh;
    if (mesh.opaque_count + mesh.mask_count + mesh.blend_count != mesh.index_count) abort();
    for (uint32_t i = 0; i < mesh.index_count; ++i)
        if (mesh.indices[i] >= mesh.vertex_count) abort();
    // A triangle's corners lie in one component.
    for (uint32_t t = 0; t + 3 <= mesh.index_count; t += 3)
        if (mesh.vertices[mesh.indices[t]].component != mesh.vertices[mesh.indices[t + 1]].component ||
            mesh.vertices[mesh.indices[t]].component != mesh.vertices[mesh.indices[t + 2]].component)
            abort();
    for (uint32_t v = 0; v < mesh.vertex_count; ++v)
        if (mesh.vertices[v].primitive >= mesh.primitive_count) abort();
    uint32_t glows = 0;
    for (uint32_t c = 0; c < m.component_count; ++c) {
        const NimbraFlightComponent& k = m.components[c];
        for (uint32_t t = 0; t < k.triangle_count; ++t)
            for (uint32_t i : k.triangles[t].indices)
                if (i >= k.vertex_count) abort();
        if (k.first_engine_glow != glows) abort();
        glows += k.engine_glow_count;
    }
    if (glows != m.engine_glow_count) abort();
    if (m.bridge_component >= (int32_t)m.component_count) abort();
}

} // namespace

// The build's log lines are not what is being checked.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input = VekFuzz_ModelInput(valid_glb(), data, size);
    NimbraFlightModel model;
    memset(&model, 0x7F, sizeof model);
    char error[NIMBRA_GLTF_ERROR_SIZE] = "stale";
    if (NimbraFlightModel_BuildMemory(input.data(), input.size(), "fuzz.glb", &model, error, sizeof error)) {
        if (error[0]) abort();
        check(model);
        NimbraFlightModel_Free(&model);
    } else {
        // A refused model is left empty and the refusal says why.
        const NimbraFlightModel zero{};
        if (memcmp(&model, &zero, sizeof model) != 0 || !error[0] || !strcmp(error, "stale")) abort();
    }
    return 0;
}

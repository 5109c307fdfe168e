// The in-memory OPT model build on arbitrary bytes, and on a valid craft with bytes
// changed here and there (first input byte odd): it builds a model whose indices stay
// inside their arrays, or fails with a code from 2 to 4 and a text, the record zeroed.
#include "assets/opt_model_build.h"
#include "assets/support/fuzz_input.h"
#include "assets/support/opt_craft.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const std::vector<uint8_t>& valid_opt()
{
    static const std::vector<uint8_t> bytes = [] {
        TestOptCraft craft;
        craft.meshes[0].hardpoints = {{3, {20, 20, 0}}};
        craft.meshes[0].glows = {TestOptGlow{}};
        TestOptMesh turret;
        turret.rotation = true;
        turret.texture = "glow";
        craft.meshes.push_back(turret);
        return craft.bytes();
    }();
    return bytes;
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
    const std::vector<uint8_t> input = VekFuzz_ModelInput(valid_opt(), data, size);
    if (input.empty()) return 0;
    NimbraOptModelOptions options{};
    options.smoothing_angle = 30;
    options.emissive_intensity = 2;
    options.emissive = 1;
    NimbraFlightModel model;
    memset(&model, 0x7F, sizeof model);
    NimbraOptModelError error;
    if (NimbraOptModel_BuildMemory(input.data(), input.size(), "fuzz", &options, &model, &error)) {
        if (error.code != 0 || model.component_count == 0) abort();
        for (uint32_t i = 0; i < model.mesh.index_count; ++i)
            if (model.mesh.indices[i] >= model.mesh.vertex_count) abort();
        for (uint32_t c = 0; c < model.component_count; ++c) {
            const NimbraFlightComponent& k = model.components[c];
            for (uint32_t t = 0; t < k.triangle_count; ++t)
                for (uint32_t i : k.triangles[t].indices)
                    if (i >= k.vertex_count) abort();
        }
        NimbraFlightModel_Free(&model);
    } else {
        const NimbraFlightModel zero{};
        if (memcmp(&model, &zero, sizeof model) != 0) abort();
        if (error.code < 2 || error.code > 4 || !error.text[0] || strnlen(error.text, sizeof error.text) >= sizeof error.text)
            abort();
    }
    return 0;
}

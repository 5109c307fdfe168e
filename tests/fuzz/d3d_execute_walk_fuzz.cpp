// Random bytes as an execute buffer's instruction stream, walked over a vertex count
// the first two bytes give: every collected index names a vertex, the runs cover the
// collected indices in order without gaps, and the walk never reads past the stream
// (AddressSanitizer watches the exact-size copy).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <SDL.h>

#include "dx/d3d_execute_walk.h"

// The walk's warnings are logged once each; the fuzzer needs none of them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint32_t vertices = (uint32_t)(data[0] | data[1] << 8);
    const std::vector<uint8_t> stream(data + 2, data + size);
    const size_t length = stream.size();
    std::vector<uint16_t> indices(length + 1);
    std::vector<D3DExecuteRun> runs(length + 1);
    D3DExecuteWalk walk = {};
    walk.stream = length ? stream.data() : nullptr;
    walk.length = (uint32_t)length;
    walk.vertex_count = vertices;
    walk.state = D3DRenderState{0, 0, 1, 0, 2, 1, 1, 1, 0};
    walk.indices = indices.data();
    walk.index_capacity = (uint32_t)length;
    walk.runs = runs.data();
    walk.run_capacity = (uint32_t)length;
    D3DExecute_Walk(&walk);
    if (walk.index_count > length || walk.index_count % 3 != 0 || walk.run_count > length) abort();
    uint32_t next = 0;
    for (uint32_t r = 0; r < walk.run_count; ++r) {
        if (runs[r].first_index != next || runs[r].index_count == 0 || runs[r].index_count % 3 != 0) abort();
        next += runs[r].index_count;
        const D3DRenderState& s = runs[r].state;
        if (s.z_func < 0 || s.z_func > 5 || s.min_filter < 1 || s.min_filter > 6) abort();
    }
    if (next != walk.index_count) abort();
    for (uint32_t i = 0; i < walk.index_count; ++i)
        if (indices[i] >= vertices) abort();
    // The state walk of the same stream ends in the same state.
    D3DExecuteWalk states = {};
    states.stream = walk.stream;
    states.length = walk.length;
    states.vertex_count = vertices;
    states.state = D3DRenderState{0, 0, 1, 0, 2, 1, 1, 1, 0};
    D3DExecute_Walk(&states);
    if (states.index_count != 0 || states.state.z_func != walk.state.z_func ||
        states.state.texture_handle != walk.state.texture_handle || states.state.wrap != walk.state.wrap)
        abort();
    return 0;
}

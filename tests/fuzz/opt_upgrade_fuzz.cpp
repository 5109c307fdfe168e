// The version-1 upgrader on arbitrary images (the first byte picks whether the header
// words are forced to a valid version-1 header, so the fuzzer reaches the graph): an
// upgrade either fails with a message and no output, or yields a version-2 image that
// the reader accepts with the same number of meshes and every address below 2^31.
#include "assets/opt_model.h"
#include "assets/opt_upgrade.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    std::vector<uint8_t> input(data + 1, data + size);
    if ((data[0] & 1) && input.size() >= 8) {
        const int32_t head[2] = {-1, (int32_t)(input.size() - 8)};
        memcpy(input.data(), head, 8);
    }
    uint8_t* out = nullptr;
    size_t out_size = 0;
    char error[OPT_ERROR_SIZE];
    if (!opt_upgrade_v1_memory(input.data(), input.size(), &out, &out_size, error)) {
        if (out || out_size || !error[0]) abort();
        return 0;
    }
    if (error[0] || out_size < 22 || out_size - 8 > OPT_CANONICAL_PAYLOAD_LIMIT) abort();
    int32_t head[3];
    memcpy(head, out, 12);
    if (head[0] != -2 || (size_t)head[1] != out_size - 8 || head[2] != (int32_t)OPT_CANONICAL_BASE) abort();
    OptModel* before = opt_load_memory(input.data(), input.size(), nullptr);
    OptModel* after = opt_load_memory(out, out_size, nullptr);
    if (!before || !after || after->version != 2 || after->mesh_count != before->mesh_count) abort();
    for (int32_t i = 0; i < after->mesh_count; ++i) {
        if (after->meshes[i].lod_count != before->meshes[i].lod_count) abort();
    }
    opt_free(before);
    opt_free(after);
    free(out);
    return 0;
}

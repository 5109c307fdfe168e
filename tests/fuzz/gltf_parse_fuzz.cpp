// The glTF adapter on arbitrary bytes (GLB or JSON): it either refuses them with a
// message or returns a document whose every accessor element, node matrix and flight
// extension can be read without leaving its buffers.
#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"

#include <tiny_gltf.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char error[NIMBRA_GLTF_ERROR_SIZE];
    NimbraGltf* gltf = NimbraGltf_ParseMemory(data, size, nullptr, error, sizeof(error));
    if (!gltf) {
        if (!error[0]) abort();
        return 0;
    }
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    float sum = 0;
    for (size_t a = 0; a < m.accessors.size(); ++a) {
        const size_t count = m.accessors[a].count < 4096 ? m.accessors[a].count : 4096;
        for (size_t i = 0; i < count; ++i) {
            float v[16];
            if (!NimbraGltf_ReadFloat(gltf, (int32_t)a, i, v, 16)) abort();
            sum += v[0];
        }
    }
    for (size_t n = 0; n < m.nodes.size() && n < 256; ++n) {
        float w[16];
        if (!NimbraGltf_NodeWorldMatrix(gltf, (int32_t)n, w)) abort();
        sum += w[15];
        (void)node_role(gltf, (int32_t)n);
    }
    (void)flight_extension_check_document(gltf, nullptr, error, sizeof(error));
    NimbraGltf_Free(gltf);
    return sum == 12345.678f ? 1 : 0;
}

// The glTF adapter on arbitrary bytes (GLB or JSON): it either refuses them with a
// message or returns a document whose every accessor element, node matrix and flight
// extension can be read without leaving its buffers.
#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"
#include "assets/support/flight_glb_builder.h"
#include "assets/support/gltf_builder.h"
#include "support/fuzz_seeds.h"

#include <tiny_gltf.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Seeds: cooked flight models as the fixture builder writes them (GLB), glTF JSON
// documents, and documents with one node or one primitive more than their caps.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    TestGlb one;
    seeds.push_back(one.glb());
    TestGlb two;
    two.components.push_back(TestGlbComponent{});
    two.components[0].children.push_back(TestGlbNode{"{\"role\":\"hardpoint\",\"type\":3}", {1, 2, 3}, {}, {}});
    two.components[1].extension = "{\"role\":\"component\",\"meshType\":7}";
    two.materials.push_back(TestGlbMaterial{});
    seeds.push_back(two.glb());
    const std::string flight = VekTestFlightDoc{}.text();
    seeds.emplace_back(flight.begin(), flight.end());
    const std::string triangle = "{\"asset\":{\"version\":\"2.0\"}," + VekTestGltf_TriangleMembers() + "}";
    seeds.emplace_back(triangle.begin(), triangle.end());
    // One object more than its cap: nodes, and the primitives of a mesh.
    std::string nodes = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{}";
    for (uint32_t i = 1; i <= NIMBRA_GLTF_MAX_NODES; ++i) nodes += ",{}";
    nodes += "]}";
    seeds.emplace_back(nodes.begin(), nodes.end());
    std::string primitives = "{\"asset\":{\"version\":\"2.0\"}," + VekTestGltf_TriangleMembers();
    primitives.resize(primitives.rfind("]}]"));
    for (uint32_t i = 1; i <= NIMBRA_GLTF_MAX_PRIMITIVES; ++i) primitives += ",{\"attributes\":{\"POSITION\":0}}";
    primitives += "]}]}";
    seeds.emplace_back(primitives.begin(), primitives.end());
    VekFuzz_WriteSeeds(*argc, *argv, seeds);
    return 0;
}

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
    (void)flight_extension_check_document(gltf, error, sizeof(error));
    NimbraGltf_Free(gltf);
    return sum == 12345.678f ? 1 : 0;
}

// Arbitrary bytes converted as a species shape and as a projectile shape: every read
// must stay inside the bytes, and a success must hand back consistent arrays.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "remaster/flight/vek_ship_model_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    // A copy of exactly the given length, so ASan sees any read past its end.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const float angle = (float)(data[0] % 181);
    VekShipModelMesh mesh;
    if (VekShipModelConverter_Build(bytes.data(), (uint32_t)bytes.size(), angle, &mesh)) {
        if (mesh.mesh_index_count % 3 != 0 || mesh.mesh_vertex_count == 0) __builtin_trap();
        for (uint32_t i = 0; i < mesh.mesh_index_count; i++)
            if (mesh.mesh_indices[i] >= mesh.mesh_vertex_count) __builtin_trap();
        for (uint32_t i = 0; i < mesh.line_index_count; i++)
            if (mesh.line_indices[i] >= mesh.line_vertex_count) __builtin_trap();
        for (uint32_t i = 0; i < mesh.decal_record_count; i++)
            if (mesh.decal_records[i].first_vertex + mesh.decal_records[i].vertex_count > mesh.decal_vertex_count)
                __builtin_trap();
    }
    VekShipModelConverter_Free(&mesh);
    if (VekShipModelConverter_BuildLaser(bytes.data(), (uint32_t)bytes.size(), &mesh)) {
        for (uint32_t l = 0; l < mesh.line_lod_count; l++)
            if (mesh.line_lods[l].first_index + mesh.line_lods[l].index_count > mesh.line_index_count) __builtin_trap();
    }
    VekShipModelConverter_Free(&mesh);
    return 0;
}

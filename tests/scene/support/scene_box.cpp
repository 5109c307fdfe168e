/*
 * Builds the smallest GPU data a scene draw can use: an indexed box whose buffers belong to its
 * holder, and a storage table filled with neutral values. Both are assembled in CPU vectors and
 * then uploaded.
 */
#include "scene/support/scene_box.h"

#include <cstring>
#include <vector>

#include "platform/nimbra_gpu.h"

VekTestBoxMesh::~VekTestBoxMesh()
{
    Nimbra_DestroyBuffer(mesh.vertex_buffer);
    Nimbra_DestroyBuffer(mesh.index_buffer);
}

// Intended for one call per object. Handles go straight into mesh, so after a failed upload the
// destructor still releases them.
bool VekTestBoxMesh::make(float hx, float hy, float hz)
{
    std::vector<uint8_t> vertices(8 * 56, 0);
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: 5 is binary 101, giving (hx, -hy, hz). The position fills
        // the first 12 of the 56 bytes; the others stay zero.
        const float p[3] = {(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz};
        std::memcpy(vertices.data() + 56 * i, p, sizeof p);
    }
    // Six indices per side, starting with corners 0 to 3 at z = -hz.
    const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    NimbraBufferDesc vd = {(uint32_t)vertices.size(), NIMBRA_BUFFER_USAGE_VERTEX, 0};
    NimbraBufferDesc id = {sizeof faces, NIMBRA_BUFFER_USAGE_INDEX, 0};
    mesh.vertex_buffer = Nimbra_CreateBuffer(&vd);
    mesh.index_buffer = Nimbra_CreateBuffer(&id);
    if (!mesh.vertex_buffer || !mesh.index_buffer) return false;
    if (!Nimbra_UploadBufferData(mesh.vertex_buffer, 0, vertices.data(), (uint32_t)vertices.size())) return false;
    if (!Nimbra_UploadBufferData(mesh.index_buffer, 0, faces, sizeof faces)) return false;
    mesh.vertex_count = 8;
    mesh.index_count = mesh.opaque_count = 36;
    mesh.variant_count = mesh.rows_per_variant = 1;
    const float lo[3] = {-hx, -hy, -hz}, hi[3] = {hx, hy, hz};
    std::memcpy(mesh.bounds_min, lo, sizeof lo);
    std::memcpy(mesh.bounds_max, hi, sizeof hi);
    return true;
}

NimbraBuffer* VekTest_IdentityMeshTables(void)
{
    std::vector<float> table(808, 0.0f);
    // Fifty 3 x 4 matrices of 12 floats fill 0..599, with ones at 0, 5 and 10 of each.
    for (int c = 0; c < 50; ++c) table[c * 12 + 0] = table[c * 12 + 5] = table[c * 12 + 10] = 1.0f;
    // Sets 600..651 and 756..807; the floats between stay zero.
    for (int c = 0; c < 52; ++c) table[600 + c] = table[756 + c] = 1.0f;
    NimbraBufferDesc bd = {3232, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0};
    NimbraBuffer* tables = Nimbra_CreateBuffer(&bd);
    if (tables && !Nimbra_UploadBufferData(tables, 0, table.data(), 3232)) {
        Nimbra_DestroyBuffer(tables);
        return nullptr;
    }
    return tables;
}

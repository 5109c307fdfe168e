// The OPT reader on arbitrary images: it either refuses the header or returns a model
// whose arrays keep the promises its consumers rely on (pixels and alpha planes cover
// width x height, texture indices name textures, switch lists are complete).
#include "assets/opt_model.h"
#include "assets/support/opt_craft.h"
#include "support/fuzz_seeds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Seeds: craft files as the fixture builder writes them, and one whose root table names
// a mesh twice.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(TestOptCraft{}.bytes());
    // The second craft adds a mesh with its own texture, rotation, a hardpoint and a glow, so that
    // mutations start from those records too.
    TestOptCraft craft;
    craft.meshes.push_back(TestOptMesh{});
    craft.meshes[1].texture = "glow";
    craft.meshes[1].rotation = true;
    craft.meshes[1].hardpoints.push_back({1, {1, 2, 3}});
    craft.meshes[1].glows.push_back(TestOptGlow{});
    seeds.push_back(craft.bytes());
    OptWriter w(2);
    const int32_t lod = w.group({w.face_data({OptWriterFace{}})});
    const int32_t mesh = w.group({w.vertices({0, 0, 0, 1, 0, 0, 0, 1, 0}), w.face_grouping({1}, {lod})});
    // The same mesh offset is listed twice, so two root entries lead to one set of data.
    w.set_roots({w.texture("t", 2, 2, std::vector<uint8_t>(4, 1), OptWriter::palette_block(3)), mesh, mesh});
    seeds.push_back(w.build());
    VekFuzz_WriteSeeds(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char error[OPT_ERROR_SIZE];
    OptModel* m = opt_load_memory(data, size, error);
    if (!m) {
        // The error text and the result must agree: a refusal carries a message, and a loaded
        // model leaves the text empty.
        if (!error[0]) abort();
        return 0;
    }
    if (error[0] || m->mesh_count < 0 || m->texture_count < 0) abort();
    for (int32_t t = 0; t < m->texture_count; ++t) {
        const OptTexture& tex = m->textures[t];
        // Widened before multiplying, since 65536 x 65536 would not fit in 32 bits.
        const int64_t area = (int64_t)tex.width * tex.height;
        // strnlen returns the full limit when it finds no terminator, so a name must be shorter
        // than OPT_TEXTURE_NAME_MAX.
        if (strnlen(tex.name, OPT_TEXTURE_NAME_MAX) >= OPT_TEXTURE_NAME_MAX || tex.mip_count < 0) abort();
        if (tex.pixels && tex.mip_count < 1) abort();
        if (tex.pixels && (tex.width < 1 || tex.height < 1 || tex.pixel_bytes < area)) abort();
        if (tex.alpha && tex.alpha_bytes < area) abort();
        if (tex.pixels) {
            uint64_t sum = 0;
            // Touches every byte the dimensions promise, so that a memory checker can catch a
            // plane shorter than its stated size.
            for (int64_t i = 0; i < area; ++i) sum += tex.pixels[i];
            if (tex.alpha) {
                for (int64_t i = 0; i < area; ++i) sum += tex.alpha[i];
            }
            // Two planes of bytes add at most 255 + 255 per pixel, so a 2 x 2 texture cannot pass
            // 2040. Using the sum here keeps the reads from being dropped as unused.
            if (sum > 510ull * (uint64_t)area) abort();
        }
        if (tex.native_shades && m->version != 1) abort();
        for (int32_t level = 0; level < tex.mip_count; ++level) {
            int32_t w = 0, h = 0;
            // The result is ignored; the call only has to get through each level the texture
            // claims.
            opt_texture_mip_offset(&tex, level, &w, &h);
        }
    }
    for (int32_t i = 0; i < m->mesh_count; ++i) {
        const OptMesh& mesh = m->meshes[i];
        // An array pointer is set exactly when its count is positive, so consumers may test either
        // one.
        if ((mesh.vertex_count > 0) != (mesh.vertices != nullptr) || (mesh.normal_count > 0) != (mesh.normals != nullptr) ||
            (mesh.uv_count > 0) != (mesh.uvs != nullptr))
            abort();
        for (int32_t l = 0; l < mesh.lod_count; ++l) {
            const OptLod& lod = mesh.lods[l];
            for (int32_t g = 0; g < lod.group_count; ++g) {
                const OptFaceGroup& group = lod.groups[g];
                if (group.texture_count < 1 || group.texture_count > OPT_SWITCH_MAX || group.face_count < 1) abort();
                // A separate texture list exists only for groups with two or more textures; a
                // single one has a null list, which is why the index is fetched through
                // opt_face_group_texture.
                if ((group.texture_count > 1) != (group.textures != nullptr)) abort();
                for (int32_t k = 0; k < group.texture_count; ++k) {
                    const int32_t t = opt_face_group_texture(&group, k);
                    // -1 is accepted as no texture; with three textures the valid answers run from
                    // -1 to 2.
                    if (t < -1 || t >= m->texture_count) abort();
                }
            }
        }
    }
    opt_free(m);
    return 0;
}

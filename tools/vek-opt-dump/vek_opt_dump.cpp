// vek-opt-dump FILE: prints the meshes, LODs, face groups and textures of an OPT model
// file as the reader sees them. Exit code 0 on success, 1 when the file cannot be read
// or parsed, 2 for a wrong command line.
#include "assets/opt_model.h"
#include "platform/nimbra_log.h"

#include <cstdio>
#include <cstring>

namespace {

// Prints a parsed OPT model as an indented outline: the textures first, then each mesh with its
// hardpoints, its LODs and the face groups inside them. main has opt_load_file build the model,
// passes it here, and releases it afterwards with opt_free. The model is only read, and face
// groups refer to its textures by index, so it must stay whole until the walk ends.
void dump(const OptModel* m)
{
    printf("OPT version %d: %d meshes, %d textures\n", m->version, m->mesh_count, m->texture_count);
    for (int32_t t = 0; t < m->texture_count; ++t) {
        const OptTexture& tex = m->textures[t];
        printf("texture %d '%s': %dx%d, %d mip levels, %d pixel bytes%s%s\n", t, tex.name, tex.width, tex.height,
               tex.mip_count, tex.pixel_bytes, tex.alpha ? ", alpha" : "",
               tex.native_shades ? ", native shade table" : "");
    }
    for (int32_t i = 0; i < m->mesh_count; ++i) {
        const OptMesh& mesh = m->meshes[i];
        // The descriptor's mesh type is looked up only when the mesh has a descriptor.
        printf("mesh %d: %s, %d vertices, %d normals, %d texture coordinates, %d hardpoints, %d engine glows\n", i,
               mesh.has_descriptor ? opt_mesh_type_name(mesh.descriptor.mesh_type) : "no descriptor",
               mesh.vertex_count, mesh.normal_count, mesh.uv_count, mesh.hardpoint_count, mesh.glow_count);
        for (int32_t h = 0; h < mesh.hardpoint_count; ++h) {
            const OptHardpoint& hp = mesh.hardpoints[h];
            printf("  hardpoint %d: %s at (%g, %g, %g)\n", h, opt_hardpoint_type_name(hp.type), hp.position[0],
                   hp.position[1], hp.position[2]);
        }
        for (int32_t l = 0; l < mesh.lod_count; ++l) {
            const OptLod& lod = mesh.lods[l];
            printf("  lod %d: distance %g, %d face groups\n", l, lod.distance, lod.group_count);
            for (int32_t g = 0; g < lod.group_count; ++g) {
                const OptFaceGroup& group = lod.groups[g];
                int32_t quads = 0;
                // A negative fourth vertex index marks a triangle, so fourth indices of 7, -1 and
                // 12 count as two quads. The comparison adds 0 or 1 for each face.
                for (int32_t f = 0; f < group.face_count; ++f) quads += group.faces[f].vertex[3] >= 0;
                printf("    group %d: %d faces (%d quads), %d edges, texture", g, group.face_count, quads,
                       group.edge_count);
                for (int32_t k = 0; k < group.texture_count; ++k) {
                    // A group can name several textures, printed as "a | b". A negative index
                    // means no texture and must not be used on the array, so "none" is printed
                    // instead.
                    const int32_t t = opt_face_group_texture(&group, k);
                    printf("%s%s", k ? " | " : " ", t < 0 ? "none" : m->textures[t].name);
                }
                printf("\n");
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek-opt-dump");
    // Help is recognised only as the sole argument; it is tested before the count check because it
    // would otherwise pass as a file name.
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: vek-opt-dump FILE\n"
               "Prints the meshes, LODs, face groups and textures of an OPT model.\n"
               "  FILE    the OPT file\n"
               "  --help  prints this help\n");
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: vek-opt-dump FILE\n");
        return 2;
    }
    // opt_load_file is given no length for this buffer, so it must have exactly the size the
    // reader's header defines.
    char error[OPT_ERROR_SIZE];
    OptModel* model = opt_load_file(argv[1], error);
    // A null model means failure, and the reason is in error. There is nothing to release on this
    // path.
    if (!model) {
        fprintf(stderr, "vek-opt-dump: %s\n", error);
        return 1;
    }
    dump(model);
    opt_free(model);
    return 0;
}

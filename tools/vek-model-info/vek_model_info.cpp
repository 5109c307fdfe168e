// vek-model-info DATA RESOURCES SPECIES [--remastered]: prints the model view of a
// species as the flight reads it, loaded through the "VEK98 original" model store (an
// OPT file of the VEK98 models list) or, with --remastered, the "VEK98 remastered" one
// (a cooked GLB of the remastered catalog, falling back to the original store): counts,
// bounds, every mesh's descriptor and the node list, lengths in game units. DATA is the
// VEK98 installation folder, RESOURCES the folder holding "flight/vek98-models.yaml".
// Exit code 0 on success, 1 when the model cannot be loaded, 2 for a wrong command line.
#include "assets/vek_flight_assets.h"
#include "assets/vek_model_api.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Negative zeros (from the model frame's sign changes) print as zeros.
double shown(float v) { return (double)v + 0.0; }

void triple(const char* label, const float v[3])
{
    printf(" %s (%.3f, %.3f, %.3f)", label, shown(v[0]), shown(v[1]), shown(v[2]));
}

const char* node_name(uint16_t type)
{
    switch (type) {
    case VEK_MODEL_NODE_GROUP: return "group";
    case VEK_MODEL_NODE_FACES: return "faces";
    case VEK_MODEL_NODE_VERTICES: return "vertices";
    case VEK_MODEL_NODE_ROTATION: return "rotation";
    default: return "?";
    }
}

void print_view(const VekModelView& view, const char* label)
{
    printf("species %u, source %s: %u meshes, %u nodes, %u triangles, bridge mesh %d\n", view.species, label,
           view.mesh_count, view.node_count, view.triangle_count, view.bridge_mesh);
    printf("bounds");
    triple("min", view.box_min);
    triple("max", view.box_max);
    printf(" max extent %.3f\n", shown(view.max_extent));
    for (uint16_t m = 0; m < view.mesh_count; ++m) {
        const VekModelMesh& mesh = view.meshes[m];
        printf("mesh %u: descriptor %u, type %d, explosion flags %d, target id %d, first node %d\n", m, mesh.present,
               mesh.type, mesh.explosion_bits, mesh.target_id, mesh.first_node);
        printf(" ");
        triple("span", mesh.extent);
        triple("centre", mesh.center);
        printf("\n ");
        triple("min", mesh.box_min);
        triple("max", mesh.box_max);
        triple("target", mesh.focus);
        printf("\n");
        if (mesh.has_rotation) {
            printf(" ");
            triple("pivot", mesh.rotscale.pivot);
            triple("axis", mesh.rotscale.axis);
            printf("\n ");
            triple("direction", mesh.rotscale.second);
            triple("up", mesh.rotscale.third);
            printf("\n");
        }
        const VekModelMeshBounds& b = view.mesh_bounds[m];
        printf("  %d vertices, mesh bounds", mesh.vertex_count);
        triple("min", b.min);
        triple("max", b.max);
        printf("\n");
        for (int32_t h = 0; h < mesh.hardpoint_count; ++h) {
            const VekModelHardpoint& p = mesh.hardpoints[h];
            printf("  hardpoint %d: type %u at (%.3f, %.3f, %.3f)\n", h, p.type, shown(p.x), shown(p.y), shown(p.z));
        }
    }
    for (uint32_t i = 0; i < view.node_count; ++i) {
        const VekModelNode& n = view.nodes[i];
        printf("node %u: %s", i, node_name(n.type));
        if (n.type == VEK_MODEL_NODE_GROUP) printf(", children %d..%d", n.first_child, n.first_child + n.child_count - 1);
        if (n.type == VEK_MODEL_NODE_ROTATION) printf(", mesh %u", n.rotation_mesh);
        if (n.type == VEK_MODEL_NODE_VERTICES || n.type == VEK_MODEL_NODE_FACES) printf(", mesh %d", n.mesh);
        if (n.type == VEK_MODEL_NODE_FACES) printf(", triangles %d+%d", n.first_triangle, n.triangle_count);
        printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek-model-info");
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: vek-model-info DATA RESOURCES SPECIES [--remastered]\n"
               "Prints the flight model a species reaches the renderer with.\n"
               "  DATA          the VEK98 installation folder\n"
               "  RESOURCES     the resource folder (holds the VEK98 models list)\n"
               "  SPECIES       the species number, 0..160\n"
               "  --remastered  the remastered model (a cooked GLB) instead of the OPT\n"
               "  --help        prints this help\n");
        return 0;
    }
    const bool remastered = argc == 5 && strcmp(argv[4], "--remastered") == 0;
    char* end = nullptr;
    const long species = argc >= 4 ? strtol(argv[3], &end, 10) : -1;
    if ((argc != 4 && !remastered) || !end || *end || species < 0 || species > 160) {
        fprintf(stderr, "usage: vek-model-info DATA RESOURCES SPECIES [--remastered]\n");
        return 2;
    }
    // The user roots are a private folder that is removed again.
    char user[] = "/tmp/vek-model-info.XXXXXX";
    if (!mkdtemp(user)) {
        fprintf(stderr, "vek-model-info: cannot make a temporary folder\n");
        return 1;
    }
    NimbraVfsDesc desc = {"vek", "vek-model-info", argv[1], argv[2], user, user};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    int status = 1;
    if (vfs) {
        VekFlightAssetConfig config{};
        config.vek98 = vfs;
        config.profile.flight_edition = 1;
        config.profile.model_source = remastered ? 1 : 0;
        config.smooth_angle_degrees = 30;
        config.opt_emissive_strength = 1;
        char error[768] = "";
        if (VekFlightAssets_Init(&config, error, sizeof error)) {
            const VekModelApi api = VekFlightAssets_ModelApi();
            const VekModelView* view = api.acquire ? api.acquire(api.context, (uint16_t)species, error, sizeof error)
                                                   : nullptr;
            if (view) {
                print_view(*view, VekFlightAssets_CurrentSource()->label);
                status = 0;
            }
        }
        if (status) fprintf(stderr, "vek-model-info: %s\n", error[0] ? error : "the model store cannot start");
        VekFlightAssets_Shutdown();
        NimbraVfs_Destroy(vfs);
    }
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    return status;
}

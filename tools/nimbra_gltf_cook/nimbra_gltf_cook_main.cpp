// nimbra_gltf_cook: cooks a .gltf file (one buffer, PNG images) into a GLB whose
// materials sample four KTX2 channel atlases.
//   nimbra_gltf_cook INPUT.gltf OUTPUT.glb [--rgba8] [--no-zstd] [--atlas SIZE] [--padding N] [--verbose]
#include "assets/nimbra_gltf_cook.h"
#include "platform/nimbra_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("nimbra_gltf_cook");
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: nimbra_gltf_cook INPUT.gltf OUTPUT.glb [options]\n"
               "Cooks a glTF model into a GLB with KTX2 channel atlases.\n"
               "  --rgba8       atlases as plain RGBA8 instead of block-compressed\n"
               "  --no-zstd     no supercompression of the KTX2 levels\n"
               "  --atlas SIZE  the atlas side in pixels\n"
               "  --padding N   pixels of padding around each texture in the atlas\n"
               "  --verbose     prints what is cooked\n"
               "  --help        prints this help\n");
        return 0;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: nimbra_gltf_cook INPUT.gltf OUTPUT.glb [--rgba8] [--no-zstd] [--atlas SIZE] "
                        "[--padding N] [--verbose]\n");
        return 2;
    }
    NimbraGltfCookOptions options;
    nimbra_gltf_cook_default_options(&options);
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--rgba8") == 0) {
            options.format = 1;
        } else if (strcmp(argv[i], "--no-zstd") == 0) {
            options.zstd = 0;
        } else if (strcmp(argv[i], "--verbose") == 0) {
            options.verbose = 1;
        } else if (strcmp(argv[i], "--atlas") == 0 && i + 1 < argc) {
            options.atlas_size = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--padding") == 0 && i + 1 < argc) {
            options.padding = atoi(argv[++i]);
        } else {
            fprintf(stderr, "nimbra_gltf_cook: unknown argument '%s'\n", argv[i]);
            return 2;
        }
    }
    return nimbra_gltf_cook(argv[1], argv[2], &options) ? 0 : 1;
}

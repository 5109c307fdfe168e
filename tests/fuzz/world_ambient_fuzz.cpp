// Arbitrary bytes as "flight/world_ambient.yaml" on the resources root, loaded over a
// library of known values. A refused file leaves the library byte for byte as it was;
// an accepted one changes only the entries it marks present (their red, green and blue),
// every value stays finite, and the library written back loads as itself.
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "remaster/flight/vek_world_ambient.h"
#include "support/temp_dir.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

VekTempDir* s_tree = nullptr;
NimbraVfs* s_vfs = nullptr;

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "world ambient: %s\n", what);
        abort();
    }
}

void cleanup(void)
{
    NimbraVfs_Destroy(s_vfs);
    delete s_tree;
}

VekWorldAmbientLibrary base(void)
{
    VekWorldAmbientLibrary lib;
    std::memset(&lib, 0, sizeof(lib));
    for (int e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e)
        for (int k = 0; k < 7; ++k)
            for (int c = 0; c < 4; ++c) lib.entries[e].vectors[k][c] = 0.25f + 0.01f * (float)e + 0.001f * (float)k;
    return lib;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    s_tree = new VekTempDir();
    s_tree->mkdirs("res/flight");
    s_vfs = VekVfs_CreateRoots(*s_tree);
    atexit(cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    s_tree->writeBytes("res/flight/world_ambient.yaml", std::vector<uint8_t>(data, data + size));
    const VekWorldAmbientLibrary before = base();
    VekWorldAmbientLibrary lib = before;
    if (!VekWorldAmbient_LoadYaml(s_vfs, 3, VEK_WORLD_AMBIENT_PATH, &lib)) {
        require(std::memcmp(&lib, &before, sizeof(lib)) == 0, "a refused file changed the library");
        return 0;
    }
    require(lib.present < (1ull << VEK_WORLD_AMBIENT_ENTRIES), "presence past the entries");
    for (int e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e) {
        const bool present = lib.present & (1ull << e);
        for (int k = 0; k < 7; ++k) {
            require(lib.entries[e].vectors[k][3] == before.entries[e].vectors[k][3], "alpha changed");
            for (int c = 0; c < 3; ++c) {
                require(std::isfinite(lib.entries[e].vectors[k][c]), "a colour is not finite");
                if (!present)
                    require(lib.entries[e].vectors[k][c] == before.entries[e].vectors[k][c], "an absent entry changed");
            }
        }
    }
    // What is written loads back as itself.
    static char text[65536];
    const size_t n = VekWorldAmbient_EmitYaml(&lib, text, sizeof(text));
    require(n > 0 && n == std::strlen(text), "the library could not be written");
    s_tree->writeBytes("res/flight/world_ambient.yaml", std::vector<uint8_t>(text, text + n));
    VekWorldAmbientLibrary back = before;
    require(VekWorldAmbient_LoadYaml(s_vfs, 3, VEK_WORLD_AMBIENT_PATH, &back), "the written library was refused");
    require(back.present == lib.present, "presence differs after writing");
    for (int e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e)
        for (int k = 0; k < 7; ++k)
            for (int c = 0; c < 3; ++c)
                require(back.entries[e].vectors[k][c] == lib.entries[e].vectors[k][c], "a value differs after writing");
    return 0;
}

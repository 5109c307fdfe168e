// Sprite atlas documents read through the VFS (the strict loader): any text must
// load or fail cleanly, and every frame of what loads lies inside the atlas.
#include "assets/sprite_atlas.h"
#include "platform/nimbra_vfs.h"
#include "fuzz/main/fuzz_temp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// One temporary directory and one VFS over it serve the whole run. Each input replaces the same
// file through stdio and is then loaded by its name inside the VFS, so the path in s_file and the
// name given to the loader must keep meaning the same file.
static NimbraVfs* s_vfs;
static std::string s_file;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    std::string name = VekFuzz_TempTemplate("vek-atlas-vfs-fuzz");
    if (!mkdtemp(name.data())) abort();
    const std::string root = name;
    s_file = root + "/atlas.yaml";
    NimbraVfsDesc desc = {"Org", "App", root.c_str(), root.c_str(), nullptr, nullptr};
    s_vfs = NimbraVfs_Create(&desc);
    if (!s_vfs) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(s_file.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    NimbraSpriteAtlas atlas;
    if (!NimbraSpriteAtlas_LoadVfs(&atlas, s_vfs, 0, "atlas.yaml")) {
        // The record starts uninitialised, so a refusing loader must itself clear these two; this
        // path returns without freeing.
        if (atlas.rects || atlas.frame_count) abort();
        return 0;
    }
    for (int32_t i = 0; i < atlas.frame_count; ++i) {
        const float* r = &atlas.rects[i * 4];
        if (r[0] < 0 || r[1] < 0 || r[2] < 1 || r[3] < 1) abort();
        // The sums are taken in double: in float, 16777216 + 1 rounds back to 16777216 and would
        // hide an edge one pixel outside.
        if ((double)r[0] + r[2] > atlas.atlas_width || (double)r[1] + r[3] > atlas.atlas_height) abort();
    }
    NimbraSpriteAtlas_Free(&atlas);
    return 0;
}

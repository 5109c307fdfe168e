// Sprite atlas documents read by path (the lenient loader): any text must load or
// fail cleanly, leaving an empty record on failure and consistent tables on success.
#include "assets/sprite_atlas.h"
#include "fuzz/main/fuzz_temp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string s_path;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    std::string name = VekFuzz_TempTemplate("vek-atlas-fuzz");
    const int fd = mkstemp(name.data());
    if (fd < 0) abort();
    close(fd);
    s_path = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(s_path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    NimbraSpriteAtlas atlas;
    if (!NimbraSpriteAtlas_Load(&atlas, s_path.c_str())) {
        if (atlas.rects || atlas.frame_count) abort();
        return 0;
    }
    if (atlas.frame_count <= 0 || !atlas.rects || atlas.page_count < 1) abort();
    if ((atlas.classic_w == nullptr) != (atlas.classic_h == nullptr)) abort();
    volatile float sum = 0;
    for (int32_t i = 0; i < atlas.frame_count; ++i) {
        sum = sum + atlas.rects[i * 4 + 3] + atlas.origin_x[i] + atlas.origin_y[i];
        if (atlas.pages && atlas.pages[i] >= atlas.page_count) abort();
    }
    (void)sum;
    NimbraSpriteAtlas_Free(&atlas);
    return 0;
}

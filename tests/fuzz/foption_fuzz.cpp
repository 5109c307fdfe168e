// Arbitrary bytes as "foption.cfg" in user storage: whatever they hold, every
// preference word is inside its range after loading, the flight resolution is one of
// the two modes, and the record written back loads as itself.
#include "app/vek_runtime.h"
#include "game/frontend/foption.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/vek_flight_resolution.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

VekTempDir& tree(void)
{
    static VekTempDir dir;
    return dir;
}

const int16_t kMax[VEK_OPT_WORDS] = {1, 1, 1, 16, 16, 16, 1, 1, 2, 1, 1};

void check_words(void)
{
    for (int i = 0; i < VEK_OPT_WORDS; i++) {
        if (options_gbl.word[i] < 0 || options_gbl.word[i] > kMax[i]) {
            fprintf(stderr, "word %d out of range: %d\n", i, options_gbl.word[i]);
            abort();
        }
    }
    if (flightResolution != 19 && flightResolution != 257) abort();
    if ((flightResolution == 257) != (f_res == 1)) abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    NimbraVfs* vfs = VekVfs_CreateRoots(tree());
    if (!vfs) abort();
    VekRuntimeConfig runtime{};
    runtime.app_vfs = vfs;
    VekStorage_Init(&runtime);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tree().write("user/foption.cfg", std::string((const char*)data, size));
    (void)shellext_Load_Preferences();
    check_words();

    // Written back whole and loaded again: the same record.
    VekFrontendOptions before = options_gbl;
    int32_t res = f_res;
    if (!shellext_Save_Preferences()) abort();
    if (tree().read("user/foption.cfg").size() != VEK_OPT_FILE_SIZE) abort();
    (void)shellext_Load_Preferences();
    check_words();
    if (memcmp(&before, &options_gbl, sizeof(before)) != 0 || res != f_res) abort();
    return 0;
}

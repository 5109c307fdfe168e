/*
 * Chooses drivers through environment variables, then opens the display in a bounded retry loop.
 * The variables must be set before SDL video starts, and the loop tells a refusal from other
 * failures by SDL's last error alone.
 */
#include "platform/support/display_env.h"

#include <SDL.h>

#include <glob.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void VekTest_UseTestDrivers(void)
{
    // The final 0 keeps a value that is already set.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!getenv("VK_ICD_FILENAMES") && !getenv("VK_DRIVER_FILES")) {
        // Only the CPU driver, so results do not depend on the machine's GPU.
        glob_t found = {};
        if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
            setenv("VK_ICD_FILENAMES", found.gl_pathv[0], 1);
            setenv("VK_DRIVER_FILES", found.gl_pathv[0], 1);
        }
        globfree(&found);
    }
    if (getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "x11", 0);
}

bool VekTest_DisplayRefused(void) { return std::strcmp(SDL_GetError(), "x11 not available") == 0; }

bool VekTest_RetryDisplayConnection(const char* what, const std::function<bool()>& connect)
{
    bool ok = false;
    for (int attempt = 1; attempt <= VEK_DISPLAY_ATTEMPTS; ++attempt) {
        // A leftover refusal text would make an unrelated failure look worth retrying.
        SDL_ClearError();
        ok = connect();
        // The last attempt leaves before the message and the delay, so 10 attempts wait at most 9
        // times, 180 ms in all.
        if (ok || !VekTest_DisplayRefused() || attempt == VEK_DISPLAY_ATTEMPTS) break;
        std::fprintf(stderr, "test display: the X server refused the connection for %s (attempt %d of %d); "
                             "trying again in %d ms\n",
                     what, attempt, (int)VEK_DISPLAY_ATTEMPTS, (int)VEK_DISPLAY_RETRY_MS);
        SDL_Delay(VEK_DISPLAY_RETRY_MS);
    }
    return ok;
}

bool VekTest_InitVideo(std::string* error)
{
    VekTest_UseTestDrivers();
    const bool ok =
        VekTest_RetryDisplayConnection("SDL video", [] { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; });
    if (!ok && error) *error = std::string("SDL video: ") + SDL_GetError();
    return ok;
}

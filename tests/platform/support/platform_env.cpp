#include "platform/support/platform_env.h"

#include <dlfcn.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/nimbra_vk.h"
#include "support/temp_dir.h"

namespace {

// The Vulkan loader unloads the driver and the validation layer with every
// instance; keeping them loaded lets the leak checker name them (tests/lsan.supp).
void pin_vulkan_libraries(void)
{
    static bool s_pinned;
    if (s_pinned) return;
    s_pinned = true;
    const char* libraries[] = {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"};
    for (const char* lib : libraries) dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

} // namespace

NimbraInitDesc VekPlatform_Desc(int32_t width, int32_t height, int32_t logical_width, int32_t logical_height)
{
    NimbraInitDesc desc = {};
    desc.organisation = "vek-tests";
    desc.application = "platform";
    desc.app_resource_dir = "resources";
    desc.app_shader_dir = "shaders";
    desc.window_title = "platform test";
    desc.window_width = width;
    desc.window_height = height;
    desc.logical_width = logical_width;
    desc.logical_height = logical_height;
    desc.presentation_mode = NIMBRA_PRESENTATION_KEEP_ASPECT;
    return desc;
}

int VekPlatform_Init(const NimbraInitDesc* desc)
{
    // The per-user folder lands in a folder of the test run, never in the home.
    static VekTempDir s_home;
    setenv("XDG_DATA_HOME", s_home.path().c_str(), 1);
    pin_vulkan_libraries();
    NimbraVk_SetValidation(true);
    NimbraVk_ResetValidationMessageCount();
    // No silent fall-back to an off-screen video driver: the tests want the window.
    if (getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "x11", 1);
    // The private X server now and then refuses a connection when many are opened
    // and closed in a row (as every start-up and shut-down here does); that is the
    // test display, not the platform, so the start-up is tried again.
    int result = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        SDL_ClearError();
        result = Nimbra_Init(desc);
        if (result || std::strcmp(SDL_GetError(), "x11 not available") != 0) break;
        SDL_Delay(20);
    }
    return result;
}

uint32_t VekPlatform_ValidationMessages(void) { return NimbraVk_ValidationMessageCount(); }

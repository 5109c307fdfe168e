#include "platform/support/platform_env.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/nimbra_present.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "support/temp_dir.h"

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
    VekGpu_PinVulkanLibraries();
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

NimbraInitDesc VekPlatform_BlackDesc(int32_t width, int32_t height)
{
    NimbraInitDesc desc = VekPlatform_Desc(width, height, 1440, 1080);
    desc.clear_color_set = 1;
    desc.clear_color[3] = 1.0f;
    return desc;
}

VekPresentShot VekPlatform_PresentAndCapture(void)
{
    VekPresentShot shot;
    shot.rgba.resize(2048u * 2048u * 4u);
    NimbraPresentCapture capture = {shot.rgba.data(), (uint32_t)shot.rgba.size(), 0, 0, 0};
    Nimbra_SetPresentCapture(&capture);
    shot.presented = Nimbra_Present();
    Nimbra_SetPresentCapture(nullptr);
    shot.captured = capture.done;
    shot.width = capture.width;
    shot.height = capture.height;
    shot.rgba.resize((size_t)capture.width * capture.height * 4);
    return shot;
}

/*
 * Builds the platform descriptors the tests start from, starts the platform with validation on,
 * and captures one presented frame. VekPlatform_Init points the data home at a test folder and
 * prepares drivers and validation before it calls Nimbra_Init, and a start without an active
 * validation layer is undone and reported as failed.
 */
#include "platform/support/platform_env.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/display_env.h"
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
    // The folder is static, so all starts in one process share it.
    setenv("XDG_DATA_HOME", s_home.path().c_str(), 1);
    VekTest_UseTestDrivers();
    VekGpu_PinVulkanLibraries();
    NimbraVk_SetValidation(true);
    NimbraVk_ResetValidationMessageCount();
    // The start-up opens the X display and undoes itself when that is refused.
    const bool started = VekTest_RetryDisplayConnection("the platform start-up", [&] { return Nimbra_Init(desc) != 0; });
    if (!started) return 0;
    if (!NimbraVk_ValidationActive()) {
        // A machine without the layer must not pass unvalidated.
        Nimbra_Shutdown();
        // Set after the shutdown, so that nothing the shutdown does can replace these texts.
        SDL_SetError("the Vulkan validation layer is not active");
        Nimbra_SetRenderError("the Vulkan validation layer is not active");
        return 0;
    }
    return 1;
}

NimbraInitDesc VekPlatform_BlackDesc(int32_t width, int32_t height)
{
    NimbraInitDesc desc = VekPlatform_Desc(width, height, 1440, 1080);
    desc.clear_color_set = 1;
    // The descriptor starts zeroed, so setting alpha alone gives 0, 0, 0, 1.
    desc.clear_color[3] = 1.0f;
    return desc;
}

VekPresentShot VekPlatform_PresentAndCapture(void)
{
    VekPresentShot shot;
    // Room for the largest picture, 16777216 bytes; the last resize cuts it to the captured size,
    // which is empty if width and height stay 0.
    shot.rgba.resize(2048u * 2048u * 4u);
    NimbraPresentCapture capture = {shot.rgba.data(), (uint32_t)shot.rgba.size(), 0, 0, 0};
    Nimbra_SetPresentCapture(&capture);
    shot.presented = Nimbra_Present();
    // The capture is a local, so the platform must let go of it before this function returns.
    Nimbra_SetPresentCapture(nullptr);
    shot.captured = capture.done;
    shot.width = capture.width;
    shot.height = capture.height;
    shot.rgba.resize((size_t)capture.width * capture.height * 4);
    return shot;
}

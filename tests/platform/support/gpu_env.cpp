#include "platform/support/gpu_env.h"

#include <SDL.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/nimbra_window.h"
#include "platform/support/display_env.h"
#include "scene/scene3d.h"
#include "support/png_file.h"

namespace {
std::string s_error;
bool s_video;

} // namespace

// The Vulkan loader unloads the driver and the validation layer with every instance;
// keeping them loaded lets the leak checker name them (tests/lsan.supp) instead of
// reporting the allocations they keep as leaks of an unknown module.
void VekGpu_PinVulkanLibraries(void)
{
    static bool s_pinned;
    if (s_pinned) return;
    s_pinned = true;
    const char* libraries[] = {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"};
    for (const char* lib : libraries) dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

bool VekGpu_Prepare(bool with_window, int32_t width, int32_t height)
{
    s_error.clear();
    VekTest_UseTestDrivers();
    VekGpu_PinVulkanLibraries();
    // A headless device needs no display; the window does.
    if (with_window && !s_video) {
        if (!VekTest_InitVideo(&s_error)) return false;
        s_video = true;
    }
    NimbraVk_SetValidation(true);
    NimbraVk_ResetValidationMessageCount();
    char folder[1024];
    if (!Nimbra_ApplicationPath("shaders", folder, sizeof(folder))) {
        s_error = std::string("shader folder: ") + SDL_GetError();
        return false;
    }
    Nimbra_SetShaderFolder(folder);
    if (with_window && !Nimbra_MainWindow()) {
        NimbraInitDesc desc = {};
        desc.window_width = width;
        desc.window_height = height;
        desc.logical_width = width;
        desc.logical_height = height;
        if (!VekTest_RetryDisplayConnection("the window", [&] { return Nimbra_WindowInit(&desc); })) {
            s_error = std::string("window: ") + SDL_GetError();
            return false;
        }
    }
    return true;
}

bool VekGpu_Begin(bool with_window, int32_t width, int32_t height)
{
    if (!VekGpu_Prepare(with_window, width, height)) return false;
    int ok = with_window ? Nimbra_RenderBackendInit() : Nimbra_RenderBackendInitHeadless();
    if (!ok) {
        s_error = std::string("render backend: ") + Nimbra_RenderLastError();
        return false;
    }
    if (!NimbraVk_ValidationActive()) {
        s_error = "the Vulkan validation layer is not active";
        return false;
    }
    return true;
}

void VekGpu_End(void)
{
    // The scene keeps its 1 x 1 white textures for the life of the device that made
    // them; a later suite's device must not be handed this device's views.
    if (Nimbra_RenderBackendReady()) NimbraSceneInternal_ReleaseWhiteTextures();
    Nimbra_RenderBackendShutdown();
    Nimbra_WindowShutdown();
    // The video this started goes too: a later case (the message box without a
    // display, the window without Vulkan) starts from a process where SDL is down.
    if (s_video) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s_video = false;
    }
}

const std::string& VekGpu_LastError(void) { return s_error; }
uint32_t VekGpu_ValidationMessages(void) { return NimbraVk_ValidationMessageCount(); }

std::string VekGpu_ValidationReport(void)
{
    std::string report;
    if (NimbraVk_UnvalidatedInstanceCount() > 0)
        report += "a Vulkan instance was made without the validation layer (is it installed?)\n";
    if (NimbraVk_ValidationMessageCount() > 0)
        report += "Vulkan validation reported " + std::to_string(NimbraVk_ValidationMessageCount()) +
                  " problem(s):\n" + NimbraVk_ValidationMessageText();
    return report;
}

std::string VekGpu_WritePng(const std::string& name, int32_t width, int32_t height, const void* rgba, int32_t pitch)
{
    mkdir("test-output", 0755);
    std::string path = "test-output/" + name + ".png";
    if (!VekTest_WritePngFile(path.c_str(), width, height, 4, rgba, pitch)) return "";
    return path;
}

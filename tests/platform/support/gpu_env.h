// GPU test environment: the render backend on the CPU driver with the Khronos
// validation layer on (every validation message is counted), with or without the
// main window, and PNG output of rendered pictures under the build tree.
#pragma once

#include <cstdint>
#include <string>

// Starts SDL video and the main window of width x height (when with_window), then
// the render backend; shader folder "shaders" beside the executable. The reason of a
// failure is in VekGpu_LastError().
bool VekGpu_Begin(bool with_window, int32_t width = 320, int32_t height = 240);
// Releases the scene's shared textures of this device, then shuts the backend and window
// down (harmless when not started).
void VekGpu_End(void);
// Prepares everything VekGpu_Begin does except starting the backend (to test the
// start itself): SDL video, validation, shader folder and, when asked, the window.
bool VekGpu_Prepare(bool with_window, int32_t width = 320, int32_t height = 240);
const std::string& VekGpu_LastError(void);
// Validation messages since the last VekGpu_Begin/Prepare.
uint32_t VekGpu_ValidationMessages(void);
// "" when every Vulkan instance since the last VekGpu_Begin/Prepare (or
// VekPlatform_Init) had the validation layer and it reported nothing; otherwise what
// went wrong, the layer's messages included. Fixtures expect it empty at tear-down.
std::string VekGpu_ValidationReport(void);
// Keeps the Vulkan driver and validation layer loaded for the whole run, so the
// leak checker can name them (tests/lsan.supp); harmless to call again.
void VekGpu_PinVulkanLibraries(void);
// Writes RGBA8 pixels as "<build>/test-output/<name>.png"; returns the path or "".
std::string VekGpu_WritePng(const std::string& name, int32_t width, int32_t height, const void* rgba,
                            int32_t pitch);

// The whole platform started for a test the way the application starts it: the
// shader and resource folders beside the test executable, the Khronos validation
// layer on (every message counted) and a private per-user folder.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/nimbra_platform.h"

// A descriptor with the folders the build lays out ("shaders", "resources"), a
// window of width x height points and the given logical size, presentation mode 1
// and the default clear colour.
NimbraInitDesc VekPlatform_Desc(int32_t width, int32_t height, int32_t logical_width, int32_t logical_height);
// Prepares the test drivers, validation and the per-user folder, then calls
// Nimbra_Init (tried again while the X server refuses the connection). A start
// without the validation layer is shut down again and fails with "the Vulkan
// validation layer is not active" (SDL error and render error).
int VekPlatform_Init(const NimbraInitDesc* desc);
// (VekGpu_ValidationReport covers the instances and messages since VekPlatform_Init.)
// VekPlatform_Desc for a window of width x height points showing a 1440 x 1080
// picture, cleared to opaque black.
NimbraInitDesc VekPlatform_BlackDesc(int32_t width, int32_t height);

// One Nimbra_Present into a capture buffer of up to 2048 x 2048 pixels.
struct VekPresentShot {
    int presented = 0; // what Nimbra_Present returned
    int captured = 0;  // whether the capture ran
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba; // width x height x 4 bytes
};
VekPresentShot VekPlatform_PresentAndCapture(void);

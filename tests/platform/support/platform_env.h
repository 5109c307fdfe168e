// The whole platform started for a test the way the application starts it: the
// shader and resource folders beside the test executable, the Khronos validation
// layer on (every message counted) and a private per-user folder.
#pragma once

#include <cstdint>

#include "platform/nimbra_platform.h"

// A descriptor with the folders the build lays out ("shaders", "resources"), a
// window of width x height points and the given logical size, presentation mode 1
// and the default clear colour.
NimbraInitDesc VekPlatform_Desc(int32_t width, int32_t height, int32_t logical_width, int32_t logical_height);
// Prepares validation and the per-user folder, then calls Nimbra_Init.
int VekPlatform_Init(const NimbraInitDesc* desc);
// Vulkan validation messages since the last VekPlatform_Init.
uint32_t VekPlatform_ValidationMessages(void);

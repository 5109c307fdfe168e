// The application: start-up in order, the frame loop, shut-down in order.
#pragma once

#include "app/vek_main_args.h"

// Runs the whole program; the result is the process exit code.
int VekApplication_Run(const VekCommandLine* command_line);

#include <cstdint>

// The presentation rectangle the DirectDraw emulation draws the classic picture into:
// the classic 4:3 rectangle of the current layout (x, y, width, height), or
// (0, 0, default width, default height) before a layout exists.
void VekApplication_Dx5PresentationRect(int32_t out[4], void* context, int32_t default_width, int32_t default_height);

// The application layer (src/app/), the top: the command line, start-up and shut-down
// in order, the frame loop and hotkeys, the game runtime and tick, the configuration
// (schema version 6 with migrations), installation discovery and the first-launch
// dialog, the presentation layout, the input bridge and the settings window with its
// six pages over the live option modules. It uses the VEK98 layer, the remaster and the
// UI toolkit, and installs the upward tables of the layers below (vek_layers.h).
//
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

// The start-up steps that can fail, in their order. A test makes one of them fail
// (VekApplication_InjectStartupFault) to see that step's message and the unwinding of
// everything started before it; the program itself never injects one.
enum VekStartupStep : int32_t {
    VEK_STARTUP_NO_FAULT = 0,
    VEK_STARTUP_PLATFORM,
    VEK_STARTUP_USER_ROOTS,
    VEK_STARTUP_CONFIGURATION,
    VEK_STARTUP_CATALOGUE,
    VEK_STARTUP_UI,
    VEK_STARTUP_INSTALLATIONS,
    VEK_STARTUP_MIDI,
    VEK_STARTUP_LAUNCH,
    VEK_STARTUP_FLIGHT_MODELS,
    VEK_STARTUP_RUNTIME,
    VEK_STARTUP_PRESENTATION,
    VEK_STARTUP_COMMAND_BUFFER,
    VEK_STARTUP_REMASTER,
    VEK_STARTUP_FLIGHT_MARKER,
    VEK_STARTUP_SETTINGS,
    VEK_STARTUP_SUBMISSION,
    VEK_STARTUP_STEP_COUNT
};
// The step fails at the next VekApplication_Run with the reason "injected fault at
// start-up step N" (steps whose message is fixed keep it); 0 injects nothing.
void VekApplication_InjectStartupFault(int32_t step);

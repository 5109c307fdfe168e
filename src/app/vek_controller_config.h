// The controller sections of the configuration: `input.controllers`, the sequence of
// controller models (GUID, name, layout, four flight axes and the digital bindings
// of each), and the shipped `input.gamepad_defaults`, the profile a newly connected
// gamepad receives. Reading checks every field and ends with the controller
// mapping's validation of the whole set; writing replaces the section whole.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraConfigFile;
struct NimbraConfigError;
struct VekControllerOptions;
struct VekControllerProfile;

// Reads `input.controllers`. On failure `out` is partly filled and `message` holds the
// reason.
bool VekControllerConfig_Read(const NimbraConfigFile* document, VekControllerOptions* out, char* message,
                              size_t size);
// Reads the `axes` and `buttons` below `base` ("input.controllers[N]" for a model,
// "input.gamepad_defaults" for the defaults, which may hold nothing else) for the
// layout (1 joystick, 2 gamepad).
bool VekControllerConfig_ReadProfile(const NimbraConfigFile* document, const char* base, int32_t layout,
                                     VekControllerProfile* out, char* message, size_t size);
// Replaces `input.controllers` with the option set (bindings sorted by action, then
// source). A hat binding whose direction is not exactly one of up, right, down, left
// is refused ("controller hat binding is invalid"), as is a count beyond the
// capacities. False with the reason in the error record.
bool VekControllerConfig_Write(NimbraConfigFile* document, const VekControllerOptions* options,
                               NimbraConfigError* error);

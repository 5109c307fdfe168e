// What window and GPU tests set up for themselves, so they pass the same way under
// scripts/test.sh and under a plain `ctest` on an X server: SDL's dummy audio
// driver, Mesa's CPU Vulkan driver, and an X connection that is tried again when
// the server refuses it.
#pragma once

#include <functional>
#include <string>

// Points SDL audio at the dummy driver and the Vulkan loader at Mesa's CPU driver,
// unless the environment already names them (SDL_AUDIODRIVER, VK_ICD_FILENAMES or
// VK_DRIVER_FILES). With DISPLAY set, SDL video is held to X11 so that a refused
// connection is reported as such instead of falling through to another driver.
void VekTest_UseTestDrivers(void);

// How often, and how far apart, a refused X connection is tried.
enum { VEK_DISPLAY_ATTEMPTS = 10, VEK_DISPLAY_RETRY_MS = 20 };

// Runs `connect` (a start that opens the X display and undoes itself when it fails)
// until it succeeds or fails for any other reason than the X server refusing the
// connection, at most VEK_DISPLAY_ATTEMPTS times; every retry writes a line naming
// `what` to standard error. Returns the last result of `connect`.
bool VekTest_RetryDisplayConnection(const char* what, const std::function<bool()>& connect);

// Whether SDL's last error is the X server refusing the connection.
bool VekTest_DisplayRefused(void);

// SDL video on the test display (the connection retried as above). False with the
// reason in `*error` (when given).
bool VekTest_InitVideo(std::string* error = nullptr);

// The emulated DirectSound device the VEK98 game code plays its sound through.
#pragma once

#include <cstdint>

// Creates the device and its primary buffer once for the window handle value; a
// second call while created succeeds and changes nothing.
bool VekDirectSound_Init(uintptr_t window_handle);
void VekDirectSound_Shutdown(void);
bool VekDirectSound_Created(void);
// Test seam: the next VekDirectSound_Init fails.
void VekDirectSound_FailNextInit(void);

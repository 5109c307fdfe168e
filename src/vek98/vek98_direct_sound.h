// The VEK98 runtime's start-up and shut-down of the DirectSound device and primary
// buffer the VEK98 sound code plays through (`direct_sound`, `primary_buffer`).
#pragma once

#include <cstdint>

// Creates the device (priority cooperation level for the window handle value) and
// its primary buffer (no format) and publishes them as `direct_sound` and
// `primary_buffer`; true. A second call while the device exists changes nothing and
// succeeds. On a failure both are released and cleared: false.
bool VekDirectSound_Init(uintptr_t window_handle);
// Releases the primary buffer and then the device, clearing both pointers.
void VekDirectSound_Shutdown(void);
bool VekDirectSound_Created(void);
// Test seam: the next VekDirectSound_Init fails.
void VekDirectSound_FailNextInit(void);

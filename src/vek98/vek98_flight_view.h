// The VEK98 flight view: one flight frame's camera, the depth-sorted render list of
// objects and statics, the scene renderer's frame around them, and, with Direct3D,
// the software-drawn cockpit laid over the Direct3D picture through its coverage mask.
// Main thread only.
#pragma once

#include <cstdint>

// Prepares the render surface for the next Direct3D frame: fills it with the flight's
// colour-key colour (g_flightTextPalette at g_flightColorKeyIndex) and clears the
// Direct3D depth buffer. Returns the depth clear's result (0 on success).
int32_t RenderScene_ClearFrameBuffers(void);

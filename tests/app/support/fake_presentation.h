// A presentation layout over a pretend window, for tests without a display: the
// window is width x height points and pixels and accepts every request.
#pragma once

#include <cstdint>

// Shuts any layout down, installs the pretend window and initialises the layout
// with the aspect; false when the initialisation fails.
bool VekTestPresentation_Start(int32_t width, int32_t height, int32_t aspect_numerator, int32_t aspect_denominator);
// Shuts the layout down and gives the presentation the platform's window back.
void VekTestPresentation_Stop(void);

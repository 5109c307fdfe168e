// The frontend's 3D craft preview engine as the craft lists call it.
#pragma once

#include <cstdint>

// Loads the model `model` of the container `container` into the preview (flag 1: the
// training course model). Until the preview engine is built it loads nothing and
// gives 0.
int16_t bpflight_Load_Flight_Craft(const char* container, const char* model, int16_t flag);

// The render objects of statics: a static's record in the flight object layout, which
// the VEK98 model drawing takes for statics as for any other object. Main thread only.
#pragma once

#include <cstdint>

struct VekObject;

enum : int32_t { VEK_FLIGHT_STATIC_SLOTS = 64 };

// The static's record in the flight object layout, rebuilt on every call; null for an
// index outside 0..63.
const VekObject* VekStaticRenderObjects_Get(int32_t static_index);

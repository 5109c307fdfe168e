// Placing scene objects into a view: the step from scene coordinates to the screen
// and the clip against the view's frame. Main thread only.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

// False when z is outside the view's depth range. Otherwise moved = rect shifted from
// the scene into the view's frame, clipped = moved inside the view's clip frame, and
// true when clipped is not empty.
bool xviewadd_Clip_Object_To_View(int16_t view, int16_t z, const RavikRect* rect, RavikRect* moved,
                                  RavikRect* clipped);

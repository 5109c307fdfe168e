// The classic library's host: every host-table slot and every render-sink slot served
// by the application. File slots go to game storage, key, mouse and joystick slots to
// the input bridge, palette and video slots to the classic framebuffer and the VEK98
// display code, the clock slot to the simulated clock, and the render sink writes into
// the snapshot being built. The adapter keeps no state of its own. Main thread only.
#pragma once

#include <cstdint>

#include "services/vek_snapshot.h"

struct RavikHost;
struct RavikRenderSink;
struct RavikRenderActor;

// Fills both tables and installs the host, then the sink; when the sink is refused the
// host is removed again and the result is false.
bool VekRavikAdapter_Init(void);
// Removes the sink, then the host.
void VekRavikAdapter_Shutdown(void);
// Asks the library for this tick's render state: actors, films, cursor, fade.
void VekRavikAdapter_EmitRenderState(void);
// The sink's actors go through VekSnapshot_EmitRavikActor (services/vek_snapshot.h),
// which the frontend's captures call too.

// The tables the adapter installs (for tests).
void VekRavikAdapter_FillHost(RavikHost* out);
void VekRavikAdapter_FillSink(RavikRenderSink* out);

// Storage class of a library file area: 1 flight data, 2 user storage, 3 second user
// storage, every other area the frontend data.
int32_t VekRavikAdapter_StorageClass(int area);

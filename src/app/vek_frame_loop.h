// The program's main loop: one pass per display frame, from the platform's frame
// begin to the present and the wait for the next frame. Main thread only.
#pragma once

struct NimbraInputSnapshot;

// Runs until the game has no task left, an exit was requested or a fatal error is
// pending.
void VekFrameLoop_Run(void);
// Gives newly connected gamepads their models; a failure message is logged once for
// as long as it repeats.
void VekFrameLoop_DiscoverControllers(const NimbraInputSnapshot* input);
// Forgets the remembered controller-discovery message (start of a run).
void VekFrameLoop_ResetDiscoveryMessage(void);

// Test seam: called once per frame right after the platform's frame begin, before the
// frame looks at the quit request and the input snapshot. Null removes it.
typedef void (*VekFrameLoopHook)(unsigned long long frame, void* context);
void VekFrameLoop_SetFrameHook(VekFrameLoopHook hook, void* context);
VekFrameLoopHook VekFrameLoop_FrameHook(void** context);

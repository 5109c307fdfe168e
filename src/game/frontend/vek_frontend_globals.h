// Frontend globals that the application shell reads: the display mode the shell
// chose for its rooms and the flight resolution choice of the frontend preferences,
// and whether the rooms' preview engine is drawing through the flight renderer.
#pragma once

#include <cstdint>

// Display mode of the frontend rooms (19 or 257); set by the shell as it opens its
// rooms, read when the classic display returns to the frontend.
extern uint16_t frontResolution;
// Flight resolution choice: 1 (the default) selects the 640x480 VEK95 flight display,
// any other value the 320x200 one.
extern int32_t f_res;
// Non-zero while the blueprint flight engine of the frontend draws through the flight
// renderer (set while the engine is open, 0 otherwise).
extern uint16_t bpflightflag;

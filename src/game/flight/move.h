// The movement pass: ages every object, moves it along its direction at its speed,
// applies the pushes, spins and towing of craft and keeps everything inside the world.
// Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    MOVE_WORLD_LIMIT = 0x1000000,
};

// The movement pass over the 120 object slots.
void move_moveobjects(void);
// Adds trig2_xmovedist, trig2_ymovedist, trig2_zmovedist to the position, each axis kept
// within -0x1000000..0x1000000.
void move_updatexyz(int32_t* position);

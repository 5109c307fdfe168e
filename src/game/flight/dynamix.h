// Craft dynamics: the speed changes of every craft and the steering of the computer-
// flown craft toward the angles their pilot asked for, once per flight frame. Per-second
// quantities are divided by the frame rate with the fraction carried in the object, or
// at the high update rate scaled by the frame's ticks with the remainders kept in the
// time model's per-craft records. Main thread only.
#pragma once

#include <cstdint>

enum : uint16_t {
    DYNAMIX_MAX_SPEED = 3600,
};

// The craft-data row of the craft the dynamics pass works on.
extern uint8_t pspecnum;

// Raises the object's speed by `rate` per second for this frame, at most to 3600.
void dynamix_addvelocity(uint16_t slot, uint16_t rate);
// Lowers the object's speed by `rate` per second for this frame, not below 0.
void dynamix_subvelocity(uint16_t slot, uint16_t rate);
// Accelerates toward a higher target: a quarter of the craft's acceleration always, the
// rest in proportion to `throttle`, three times that while the boost is engaged. A
// target at or below the speed changes nothing.
void dynamix_adjustvelocity(uint16_t slot, uint16_t target, uint16_t mode, uint16_t throttle);
// Levels out a computer-flown craft diving toward its target point's altitude
// (`craftptr` is the slot's craft record).
void dynamix_pulloutdive(uint16_t slot);
// The dynamics pass over craft slots 0-31.
void dynamix_planedynamics(void);

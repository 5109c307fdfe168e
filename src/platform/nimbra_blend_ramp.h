// A blend ramp: a value that follows its target exponentially over frame time, used
// to cross-fade one presentation layer over another. It snaps to 0 or 1 once it is
// within 0.005 of the end it is heading for, so a fade ends in a finite time.
#pragma once

#include <cstdint>

struct NimbraBlendRamp {
    float value;          // 0..1
    float target;         // 0..1
    float time_constant;  // seconds
};

enum : int32_t { NIMBRA_BLEND_RAMP_TIME_CONSTANT_MS = 320 };

// Value 1, target 1, time constant 0.32 s. Null is ignored.
void Nimbra_BlendRampInit(NimbraBlendRamp* ramp);
// Moves the value toward `target` (clamped to 0..1; the ramp's own target is not
// changed) by dt microseconds: value += (target - value) x (1 - exp(-dt / time
// constant)); then a value below 0.005 heading for 0 snaps to 0, one above 0.995
// heading for 1 snaps to 1. A dt of 0 or less changes nothing. Returns the value (0
// for a null ramp).
float Nimbra_BlendRampAdvance(NimbraBlendRamp* ramp, int64_t dt_us, float target);
// The target becomes 0 when it was at least 0.5, else 1.
void Nimbra_BlendRampToggle(NimbraBlendRamp* ramp);
// The value is at most 0.005 or at least 0.995 (false for a null ramp).
bool Nimbra_BlendRampIsSolid(const NimbraBlendRamp* ramp);

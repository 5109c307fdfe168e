/*
 * Moves a blend value toward a target by exponential smoothing, so fades depend on elapsed time
 * rather than on frame count. Toggle flips the stored target, but Advance does not read it: the
 * caller passes in the target to follow.
 */
#include "platform/nimbra_blend_ramp.h"

#include <cmath>

namespace {
constexpr float kSnap = 0.005f;
}

void Nimbra_BlendRampInit(NimbraBlendRamp* ramp)
{
    if (!ramp) return;
    ramp->value = 1.0f;
    ramp->target = 1.0f;
    ramp->time_constant = (float)NIMBRA_BLEND_RAMP_TIME_CONSTANT_MS / 1000.0f;
}

float Nimbra_BlendRampAdvance(NimbraBlendRamp* ramp, int64_t dt_us, float target)
{
    if (!ramp) return 0.0f;
    const double dt_s = (double)dt_us * 0.000001;
    if (!(dt_s > 0.0)) return ramp->value;
    float t = target;
    // Written as a negated test so that a NaN target becomes 0 too.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    if (ramp->time_constant > 0.0f) {
        // From 1 toward 0, 16 ms at 0.32 s gives step 0.049 and value 0.951.
        const double step = 1.0 - std::exp(-dt_s / (double)ramp->time_constant);
        ramp->value = (float)((double)ramp->value + (double)(t - ramp->value) * step);
    } else {
        ramp->value = t;
    }
    if (t <= 0.0f && ramp->value < kSnap) ramp->value = 0.0f;
    if (t >= 1.0f && ramp->value > 1.0f - kSnap) ramp->value = 1.0f;
    return ramp->value;
}

void Nimbra_BlendRampToggle(NimbraBlendRamp* ramp)
{
    if (!ramp) return;
    ramp->target = ramp->target >= 0.5f ? 0.0f : 1.0f;
}

bool Nimbra_BlendRampIsSolid(const NimbraBlendRamp* ramp)
{
    if (!ramp) return false;
    return ramp->value <= kSnap || ramp->value >= 1.0f - kSnap;
}

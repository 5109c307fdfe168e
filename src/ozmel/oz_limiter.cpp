#include "ozmel/oz_limiter.h"

#include <cmath>
#include <cstring>

void OzLimiter_Reset(OzLimiter* limiter, double rate)
{
    std::memset(limiter->frames, 0, sizeof(limiter->frames));
    for (int i = 0; i < OZ_LIMITER_DELAY; ++i) {
        limiter->allowed[i] = 1.0;
        limiter->least[i] = 1.0;
    }
    limiter->sum = OZ_LIMITER_DELAY;
    limiter->last = 1.0;
    limiter->release = 1.0 - std::exp(-1.0 / (OZ_LIMITER_RELEASE_SECONDS * rate));
    limiter->at = 0;
}

// Each frame allows the gain that keeps its peak at the ceiling (recovering towards 1
// at the release rate); the gain applied is the average, over the look-ahead, of the
// sliding minimum of those allowances. Every minimum in the average that falls on a
// frame is at most what that frame allows, so no frame leaves above the ceiling, and
// the gain moves in ramps, not steps, which keeps a resampler after it from
// overshooting.
void OzLimiter_Frame(OzLimiter* limiter, double* left, double* right)
{
    const double peak = std::fabs(*left) > std::fabs(*right) ? std::fabs(*left) : std::fabs(*right);
    double allowed = limiter->last + (1.0 - limiter->last) * limiter->release;
    if (peak * allowed > OZ_LIMITER_CEILING) {
        allowed = OZ_LIMITER_CEILING / peak;
    }
    limiter->last = allowed;
    const int at = limiter->at;
    const double out_l = limiter->frames[at][0], out_r = limiter->frames[at][1];
    // The minimum over the frames waiting (the leaving one included) and the new one.
    double least = allowed;
    for (int i = 0; i < OZ_LIMITER_DELAY; ++i) {
        least = limiter->allowed[i] < least ? limiter->allowed[i] : least;
    }
    limiter->frames[at][0] = *left;
    limiter->frames[at][1] = *right;
    limiter->allowed[at] = allowed;
    limiter->sum += least - limiter->least[at];
    limiter->least[at] = least;
    limiter->at = at + 1 == OZ_LIMITER_DELAY ? 0 : at + 1;
    // The oldest frame (the one leaving) sits in every window of the sum.
    const double gain = limiter->sum / OZ_LIMITER_DELAY;
    *left = out_l * gain;
    *right = out_r * gain;
}

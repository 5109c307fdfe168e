// An output limiter with look-ahead for the synthesiser back ends: it keeps every
// stereo frame within OZ_LIMITER_CEILING of full scale (about -1 dB), however dense the
// piece, and lets the level recover over a quarter second after a loud passage. Frames
// leave OZ_LIMITER_DELAY frames after they came in. One limiter per output stream, on
// the thread that renders it.
#pragma once

constexpr int OZ_LIMITER_DELAY = 64;  // frames of look-ahead (1.5 ms at 44100 Hz)
constexpr double OZ_LIMITER_CEILING = 0.89;
constexpr double OZ_LIMITER_RELEASE_SECONDS = 0.25;

struct OzLimiter {
    double frames[OZ_LIMITER_DELAY][2];  // the frames waiting
    double allowed[OZ_LIMITER_DELAY];    // the gain each waiting frame allows
    double least[OZ_LIMITER_DELAY];      // the sliding minimum at each place
    double sum;                          // of `least`
    double last;                         // the last allowed gain, for the release
    double release;                      // share of the distance to 1 recovered per frame
    int at;
};

// Silence waiting, gain 1, the release set for `rate` frames a second.
void OzLimiter_Reset(OzLimiter* limiter, double rate);
// Takes one frame in full-scale units (1.0 is full scale) and gives back, in its place,
// the frame OZ_LIMITER_DELAY frames before it with the gain applied.
void OzLimiter_Frame(OzLimiter* limiter, double* left, double* right);

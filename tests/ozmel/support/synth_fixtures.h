// Helpers for the synthesiser back-end tests: the SoundFont of the test machine, a
// log recorder, small files and signal measures.
#pragma once

#include "ozmel/support/fake_host.h"

#include <cstdint>
#include <string>
#include <vector>

// Debian's TimGM6mb SoundFont (scripts/install-deps.sh installs it).
const char* OzSoundFontPath(void);
// Turns FluidSynth's own messages off for the rest of the process.
void OzSilenceFluidsynthLog(void);

// Keeps every line a back end logs.
struct OzLogRecorder {
    std::vector<OzLogLine> lines;
    static void fn(void* user, int level, const char* text);
    bool has(const std::string& text) const;
};

// A valid 44-byte-header WAV file of a few 16-bit samples (a RIFF file, but no SoundFont).
std::vector<uint8_t> OzTinyWav(void);
// The whole file, or nothing.
std::vector<uint8_t> OzReadFile(const std::string& path);
// Root mean square of count floats.
double OzRms(const float* samples, size_t count);
// The frequency of the strongest component of one channel of interleaved stereo
// (channel 0 or 1), searched between lo and hi Hz in steps of step Hz.
double OzPeakFrequency(const float* stereo, size_t frames, int channel, double rate, double lo, double hi,
                       double step);
// Writes interleaved float stereo as a 16-bit WAV under the build's test-output folder;
// the path written.
std::string OzWriteTestWav(const std::string& name, const float* stereo, size_t frames, int rate);

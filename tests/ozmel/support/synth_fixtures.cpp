/*
 * Gives synthesiser tests their inputs and measurements. WAV images are put together in memory by
 * wav_bytes, for the tiny fixture as well as for rendered audio saved to disk. The log recorder
 * collects lines through a static callback, and the signal measures work on float samples without
 * changing them.
 */
#include "ozmel/support/synth_fixtures.h"

#include "ozmel/ozmel_fluidsynth.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

const char* OzSoundFontPath(void)
{
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

void OzSilenceFluidsynthLog(void)
{
    ozmel_fluidsynth_silence_library_log();
}

void OzLogRecorder::fn(void* user, int level, const char* text)
{
    // user must be the recorder itself, as a plain function pointer carries no object.
    static_cast<OzLogRecorder*>(user)->lines.push_back(OzLogLine{level, text});
}

bool OzLogRecorder::has(const std::string& text) const
{
    // Matches the whole text exactly, at any level; part of a line is not enough.
    for (const OzLogLine& l : lines) {
        if (l.text == text) {
            return true;
        }
    }
    return false;
}

namespace {

void put16(std::vector<uint8_t>* v, uint32_t x)
{
    v->push_back((uint8_t)x);
    v->push_back((uint8_t)(x >> 8));
}

void put32(std::vector<uint8_t>* v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

void put_text(std::vector<uint8_t>* v, const char* s)
{
    // Copies exactly 4 characters without the terminator, so shorter strings must not be passed.
    v->insert(v->end(), s, s + 4);
}

std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& samples, int rate)
{
    std::vector<uint8_t> v;
    const uint32_t data = (uint32_t)samples.size() * 2;
    put_text(&v, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36, plus the data. The 8 samples of
    // the tiny file give 16 data bytes, a RIFF size of 52 and 60 bytes in all.
    put32(&v, 36 + data);
    put_text(&v, "WAVE");
    put_text(&v, "fmt ");
    put32(&v, 16);
    put16(&v, 1);
    put16(&v, 2);
    put32(&v, (uint32_t)rate);
    // The format is fixed at 16-bit stereo, 4 bytes per frame, so samples must hold left and right
    // in turn.
    put32(&v, (uint32_t)rate * 4);
    put16(&v, 4);
    put16(&v, 16);
    put_text(&v, "data");
    put32(&v, data);
    for (int16_t s : samples) {
        put16(&v, (uint16_t)s);
    }
    return v;
}

}  // namespace

std::vector<uint8_t> OzTinyWav(void)
{
    return wav_bytes({0, 100, -100, 200, -200, 0, 50, -50}, 22050);
}

std::vector<uint8_t> OzReadFile(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        // A file that can't be opened gives the same empty result as an empty file.
        return out;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
        out.insert(out.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return out;
}

double OzRms(const float* samples, size_t count)
{
    if (count == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        // Summing in double keeps small squares from being lost in a long buffer.
        sum += (double)samples[i] * samples[i];
    }
    return std::sqrt(sum / (double)count);
}

double OzPeakFrequency(const float* stereo, size_t frames, int channel, double rate, double lo, double hi,
                       double step)
{
    double best = 0.0;
    // Starting below zero lets the first candidate win even on silence, which therefore returns
    // lo. On equal power the lower frequency stays.
    double best_power = -1.0;
    // Correlates the signal with a cosine and a sine at each candidate, so the time grows with
    // frames times steps. step must be positive, and frames at least 2 because the window divides
    // by frames - 1.
    for (double f = lo; f <= hi; f += step) {
        double re = 0.0;
        double im = 0.0;
        const double w = 2.0 * M_PI * f / rate;
        for (size_t i = 0; i < frames; ++i) {
            // A Hann window keeps the leakage of a non-whole number of periods small.
            const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * (double)i / (double)(frames - 1));
            const double s = stereo[2 * i + (size_t)channel] * win;
            re += s * std::cos(w * (double)i);
            im -= s * std::sin(w * (double)i);
        }
        const double p = re * re + im * im;
        if (p > best_power) {
            best_power = p;
            best = f;
        }
    }
    return best;
}

std::string OzWriteTestWav(const std::string& name, const float* stereo, size_t frames, int rate)
{
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) {
        float s = stereo[i] * 32767.0f;
        // Clamps before the conversion, as an out-of-range value would not fit 16 bits: 1.5 scales
        // to 49150.5 and is stored as 32767.
        s = s > 32767.0f ? 32767.0f : (s < -32768.0f ? -32768.0f : s);
        samples[i] = (int16_t)std::lrint(s);
    }
    // The result is ignored because the folder often exists already; if it can't be used, the
    // fopen below fails and the path comes back empty.
    mkdir("test-output", 0755);
    const std::string path = "test-output/" + name + ".wav";
    const std::vector<uint8_t> bytes = wav_bytes(samples, rate);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return "";
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

/*
 * Passes 8-bit stereo frames from one producer to one consumer and raises them to the output rate.
 * The producer acquires a frame, fills it and commits it; the consumer's pull repeats each sample
 * pair ratio times, optionally low-passes it, and adds it to the output. The filled count is the
 * hand-over between the two: the producer alone moves write_index, the consumer alone moves the
 * read position. Setup rewrites all of this without synchronising, so neither side may be running
 * during it.
 */
#include "ozmel/oz_wave_ring.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double k_pi = 3.14159265358979323846;

// The field is a plain integer in the record; atomic access comes from this wrapper, so code on
// either thread has to go through it.
std::atomic_ref<int32_t> filled_of(OzmelWaveRenderer* r)
{
    return std::atomic_ref<int32_t>(r->filled);
}

std::atomic_ref<int32_t> wanted_of(OzmelWaveRenderer* r)
{
    return std::atomic_ref<int32_t>(r->filter_wanted);
}

void log_line(OzmelLogFn log, void* user, int level, const char* text)
{
    if (log != nullptr) {
        log(user, level, text);
    }
}

void clear_history(OzmelWaveRenderer* r)
{
    std::memset(r->history, 0, sizeof(r->history));
    r->history_index = 0;
}

// Blackman-windowed sinc low-pass at half the wave rate, normalised to a sum of 1.
// Taps that come out as (near) zero are not kept.
void build_filter(OzmelWaveRenderer* r)
{
    // Cut-off in cycles per output sample: a ratio of 4 gives 0.125, which at 44100 Hz is 5512.5
    // Hz, half of 11025.
    const double fc = 0.5 / r->ratio;
    double raw[OZ_WAVE_FILTER_HALF];
    // The centre tap is the limit of the sinc at n = 0, where the formula below would divide by
    // zero. The loop covers one side, with n negative throughout.
    double sum = 2.0 * fc;
    for (int k = 0; k < OZ_WAVE_FILTER_HALF; ++k) {
        double n = k - OZ_WAVE_FILTER_HALF;
        double w = 0.42 - 0.5 * std::cos(2.0 * k_pi * k / 126.0) + 0.08 * std::cos(4.0 * k_pi * k / 126.0);
        raw[k] = w * std::sin(2.0 * k_pi * fc * n) / (k_pi * n);
        // Counted twice, since the filter is symmetric and each side tap is applied to two
        // samples.
        sum += 2.0 * raw[k];
    }
    r->centre_tap = (float)(2.0 * fc / sum);
    r->side_count = 0;
    for (int k = 0; k < OZ_WAVE_FILTER_HALF; ++k) {
        double tap = raw[k] / sum;
        // With a ratio of 4 the sine vanishes at every fourth tap from the centre. Dropping those
        // shortens the loop run for each output sample; side_index remembers where the kept taps
        // belong.
        if (std::fabs(tap) <= 1e-10) {
            continue;
        }
        r->side_index[r->side_count] = (uint8_t)k;
        r->side_tap[r->side_count] = (float)tap;
        r->side_count += 1;
    }
    clear_history(r);
}

int wrap_tap(int i)
{
    // One addition is enough because callers step back by less than a full history length.
    return i < 0 ? i + OZ_WAVE_FILTER_TAPS : i;
}

}  // namespace

void OzWaveRing_Setup(OzmelWaveRenderer* r, int32_t output_rate, int32_t wave22k, int32_t sb16, OzmelLogFn log,
                      void* log_user)
{
    // 128 is silence in unsigned 8-bit samples: the pull subtracts it and gets 0.
    std::memset(r->ring, 128, sizeof(r->ring));
    std::memset(r->mix, 0, sizeof(r->mix));
    r->write_index = 0;
    r->producing = 0;
    r->read_frame = 0;
    r->read_offset = 0;
    filled_of(r).store(0, std::memory_order_relaxed);
    r->held[0] = r->held[1] = 0.0f;
    r->hold = 0;
    r->side_count = 0;
    r->centre_tap = 1.0f;
    clear_history(r);
    r->wave22k = wave22k;
    r->channels = 2;
    r->wave_rate = wave22k ? 22050 : 11025;
    bool wanted = false;
    if (output_rate < 1) {
        r->output_rate = 44100;
        r->ratio = wave22k ? 2 : 4;
        build_filter(r);
        wanted = sb16 == 1;
    } else {
        r->output_rate = output_rate;
        // 48000 over 11025 gives 4, and since 4 * 11025 is 44100 the mismatch is logged. 8000 over
        // 11025 gives 0, which is raised to 1.
        int ratio = output_rate / r->wave_rate;
        if (ratio < 1) {
            ratio = 1;
        }
        r->ratio = ratio;
        if (output_rate != ratio * r->wave_rate) {
            char line[256];
            std::snprintf(line, sizeof(line),
                          "WR: outputSampleRate %d not an integer multiple of wave rate %d -- rounding upsample "
                          "ratio to %d (expect mild pitch drift)",
                          output_rate, r->wave_rate, ratio);
            log_line(log, log_user, OZMEL_LOG_WARN, line);
        }
        // At a ratio of 1 there is nothing to smooth, so no filter is built and the SB16 setting
        // is ignored.
        if (ratio > 1) {
            build_filter(r);
            wanted = sb16 == 1;
        }
    }
    wanted_of(r).store(wanted ? 1 : 0, std::memory_order_relaxed);
    r->filter_active = wanted ? 1 : 0;
    r->frame.data = r->ring[0];
    r->frame.size = OZ_WAVE_FRAME_BYTES;
    r->frame.frames = OZ_WAVE_FRAME_PAIRS;
    r->frame.channels = 2;
    r->frame.reserved = 0;
    r->frame.stereo_orientation = 1;
    r->active = 1;
    const char* line = wanted ? "wave-renderer module (SB16 filter)..." : "wave-renderer module...";
    log_line(log, log_user, OZMEL_LOG_INFO, line);
}

void OzWaveRing_Shutdown(OzmelWaveRenderer* r)
{
    r->active = 0;
    r->producing = 0;
}

OzmelWaveFrame* OzWaveRing_AcquireProduceFrame(OzmelWaveRenderer* r, int16_t** mix)
{
    // Acquire: the consumer has finished reading whatever it gave back.
    if (!r->active || filled_of(r).load(std::memory_order_acquire) >= OZ_WAVE_RING_FRAMES) {
        return nullptr;
    }
    // Lets Commit ignore a call without a matching acquire. Acquiring again before a commit
    // returns the same frame, as write_index has not moved.
    r->producing = 1;
    r->frame.data = r->ring[r->write_index];
    if (mix != nullptr) {
        *mix = r->mix;
    }
    return &r->frame;
}

void OzWaveRing_CommitProduceFrame(OzmelWaveRenderer* r)
{
    if (!r->active || !r->producing) {
        return;
    }
    r->producing = 0;
    r->write_index = (r->write_index + 1) % OZ_WAVE_RING_FRAMES;
    // Release order makes the frame's bytes visible to the consumer before the raised count is.
    filled_of(r).fetch_add(1, std::memory_order_release);
}

void OzWaveRing_SetFilterWanted(OzmelWaveRenderer* r, bool wanted)
{
    // Without upsampling no taps were built, so a request to switch on is stored as off.
    wanted_of(r).store(wanted && r->ratio > 1 ? 1 : 0, std::memory_order_release);
}

void OzWaveRing_PullSamples(OzmelWaveRenderer* r, float* out, int count)
{
    if (!r->active || out == nullptr || count < 1) {
        return;
    }
    int32_t wanted = wanted_of(r).load(std::memory_order_acquire);
    // The consumer makes the switch itself, so the history stays with one thread. Clearing it
    // keeps samples from an earlier filtered stretch out of the new output.
    if (wanted != r->filter_active) {
        r->filter_active = wanted;
        clear_history(r);
    }
    for (int i = 0; i < count; ++i) {
        if (r->hold <= 0) {
            // The count is checked just at a frame boundary: a partly read frame is still counted
            // as filled, so the producer cannot reuse it.
            if (r->read_offset == 0 && filled_of(r).load(std::memory_order_acquire) == 0) {
                r->held[0] = 0.0f;  // underrun: silence, nothing consumed
                r->held[1] = 0.0f;
            } else {
                const uint8_t* bytes = r->ring[r->read_frame] + r->read_offset;
                // Maps 0 to -1.0, 128 to 0 and 255 to about 0.992.
                r->held[0] = (float)(bytes[0] - 128) / 128.0f;
                r->held[1] = (float)(bytes[1] - 128) / 128.0f;
                r->read_offset += 2;
                if (r->read_offset >= OZ_WAVE_FRAME_BYTES) {
                    r->read_offset = 0;
                    r->read_frame = (r->read_frame + 1) % OZ_WAVE_RING_FRAMES;
                    // Release: the frame's bytes are read before the producer may reuse it.
                    filled_of(r).fetch_sub(1, std::memory_order_release);
                }
            }
            // Also set after an underrun, so the ring is looked at again after ratio output
            // samples rather than on the next one.
            r->hold = r->ratio;
        }
        r->hold -= 1;
        float left = r->held[0];
        float right = r->held[1];
        if (r->filter_active) {
            const int at = r->history_index;
            r->history[at][0] = left;
            r->history[at][1] = right;
            // The centre tap falls on a sample OZ_WAVE_FILTER_HALF steps old, so filtered output
            // lags unfiltered output by that much.
            const float* centre = r->history[wrap_tap(at - OZ_WAVE_FILTER_HALF)];
            left = r->centre_tap * centre[0];
            right = r->centre_tap * centre[1];
            for (int s = 0; s < r->side_count; ++s) {
                int k = r->side_index[s];
                // Tap k serves the samples k and 126 - k steps back, which lie equally far from
                // the centre; adding them first saves a multiplication per pair.
                const float* oldest = r->history[wrap_tap(at - (126 - k))];
                const float* newest = r->history[wrap_tap(at - k)];
                left += r->side_tap[s] * (oldest[0] + newest[0]);
                right += r->side_tap[s] * (oldest[1] + newest[1]);
            }
            r->history_index = (at + 1) % OZ_WAVE_FILTER_TAPS;
        }
        // Added, not stored, so the buffer must already hold valid samples.
        out[2 * i] += left;
        out[2 * i + 1] += right;
    }
}

int32_t OzWaveRing_Filled(OzmelWaveRenderer* r)
{
    // A snapshot: the other thread may change the count right after it is read.
    return filled_of(r).load(std::memory_order_acquire);
}

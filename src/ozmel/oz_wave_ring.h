// The wave renderer: the engine's digital sound reaches the PCM thread through a ring
// of three 8-bit stereo frames. The engine's thread fills one frame per wave tick and
// commits it; the PCM thread reads the frames in order, holds each sample pair for an
// integer number of output frames (the upsampling ratio) and, with the SB16 filter on,
// low-passes the result with a 127-tap windowed sinc.
//
// Only the frames, the filled count and the filter-wanted flag cross threads. The
// producer writes only a frame not counted as filled and adds to the count after the
// bytes are written (release); the consumer subtracts after it has read a frame's last
// pair (release) and looks at the count (acquire) only before starting a frame. A frame
// being read stays counted, so the producer never touches it. An empty ring gives
// silence, never old data.
//
// The record is plain data (it lives inside the zeroed engine allocation); the shared
// words are reached through std::atomic_ref.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

enum {
    OZ_WAVE_RING_FRAMES = 3,
    OZ_WAVE_FRAME_BYTES = 1024,  // 512 interleaved stereo pairs of unsigned 8-bit samples
    OZ_WAVE_FRAME_PAIRS = OZ_WAVE_FRAME_BYTES / 2,
    OZ_WAVE_FILTER_TAPS = 127,
    OZ_WAVE_FILTER_HALF = 63,  // side taps on each side of the centre
};

// What the producer is handed to fill.
struct OzmelWaveFrame {
    uint8_t* data;
    int32_t size;                // 1024 bytes
    int32_t frames;              // 512 pairs
    int32_t channels;            // 2
    int32_t reserved;            // 0
    int32_t stereo_orientation;  // 1: left first
};

struct OzmelWaveRenderer {
    uint8_t ring[OZ_WAVE_RING_FRAMES][OZ_WAVE_FRAME_BYTES];
    // The wave tracks sum one frame here before writing it into the ring.
    int16_t mix[OZ_WAVE_FRAME_BYTES];
    // Producer only.
    int32_t write_index;  // 0..2
    int32_t producing;
    // Consumer only.
    int32_t read_frame;   // 0..2
    int32_t read_offset;  // 0..1022, even
    // Frames committed and not yet fully read, 0..3. Atomic add and subtract only.
    int32_t filled;
    int32_t wave22k;
    int32_t channels;  // 2
    int32_t wave_rate;
    int32_t output_rate;
    int32_t ratio;  // output frames per wave pair
    // Consumer only: the pair being held and the output frames it still lasts.
    float held[2];
    int32_t hold;
    // Written by the engine's thread (atomic), followed by the consumer at its next pull.
    int32_t filter_wanted;
    int32_t filter_active;  // consumer only
    float history[OZ_WAVE_FILTER_TAPS][2];
    int32_t history_index;  // 0..126
    float centre_tap;
    int32_t side_count;  // side taps kept, at most 63
    uint8_t side_index[OZ_WAVE_FILTER_HALF];
    float side_tap[OZ_WAVE_FILTER_HALF];
    OzmelWaveFrame frame;
    int32_t active;
};

// Sets the renderer up for an output rate (below 1: 44100) and a wave rate of 22050
// (wave22k) or 11025 Hz, wanting the filter when sb16 is 1 and the ratio is above 1.
// Logs "WR: outputSampleRate ..." at warning level for an inexact ratio and then
// "wave-renderer module..." (" (SB16 filter)" before the dots when it is on).
void OzWaveRing_Setup(OzmelWaveRenderer* r, int32_t output_rate, int32_t wave22k, int32_t sb16, OzmelLogFn log,
                      void* log_user);
void OzWaveRing_Shutdown(OzmelWaveRenderer* r);

// Producer: the frame to fill next with the mix buffer, or null when the renderer is
// inactive or all three frames wait to be read. Commit publishes it.
OzmelWaveFrame* OzWaveRing_AcquireProduceFrame(OzmelWaveRenderer* r, int16_t** mix);
void OzWaveRing_CommitProduceFrame(OzmelWaveRenderer* r);
// Engine's thread: wants the filter or not; it is only ever wanted above ratio 1.
void OzWaveRing_SetFilterWanted(OzmelWaveRenderer* r, bool wanted);

// Consumer: adds count stereo frames of wave output to out (2 x count floats).
void OzWaveRing_PullSamples(OzmelWaveRenderer* r, float* out, int count);

// Either thread: frames committed and not fully read.
int32_t OzWaveRing_Filled(OzmelWaveRenderer* r);

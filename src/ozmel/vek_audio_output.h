// The PCM output: one platform stream of 16-bit stereo fed by the thread "vek-pcm",
// 256 frames at a time, from a render callback (the music engine's mix). Start and
// stop run on the main thread; only the callback runs on "vek-pcm", between a start
// and the stop that joins it.
#pragma once

#include "platform/nimbra_audio.h"

#include <cstdint>

// Writes frames interleaved 16-bit stereo frames into samples.
typedef void (*VekAudioOutputRender)(void* user, int16_t* samples, uint64_t frames);

enum {
    VEK_AUDIO_OUTPUT_BLOCK_FRAMES = 256,
    VEK_AUDIO_OUTPUT_STREAM_FRAMES = 2048,  // eight blocks
};

// Opens a stream of rate Hz (2048 frames), fills it with eight blocks rendered on the
// calling thread, starts it playing and starts "vek-pcm". False, with nothing left
// open, for a rate below 1, a channel count other than 2, no callback, an output
// already started, or a stream, prefill or thread failure (the first two logged under
// "vek.audio").
bool VekAudioOutput_Start(int32_t rate, int32_t channels, VekAudioOutputRender render, void* user);
// Ends the thread (waking it when it waits for room), closes the stream and forgets
// the callback. Nothing when no output is started.
void VekAudioOutput_Stop(void);

// A seam for tests: the stream calls the output makes, so tests can put in a stream of
// their own.
struct VekAudioStreamOps {
    // A paused stream of `capacity_frames`; 0 when refused.
    NimbraAudioHandle (*open)(int32_t rate, int32_t channels, uint32_t format, uint64_t capacity_frames,
                              float gain);
    // Queues as many frames as fit; returns the frames taken.
    uint64_t (*write)(NimbraAudioHandle stream, const void* data, uint64_t frames);
    // Blocks the output thread until `frames` fit; false when they never will (stop, shut-down).
    bool (*wait_writable)(NimbraAudioHandle stream, uint64_t frames);
    // Starts taking frames.
    void (*play)(NimbraAudioHandle stream);
    // Holds the queued frames.
    void (*pause)(NimbraAudioHandle stream);
    // Stops and frees the stream.
    void (*close)(NimbraAudioHandle stream);
};
// Null puts back the platform's streams. Only while no output is started.
void VekAudioOutput_SetStreamOps(const VekAudioStreamOps* ops);

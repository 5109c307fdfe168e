// The mixing core behind nimbra_audio: clip, voice and stream slots, 3D gains and
// Doppler, and the mixing of output chunks. It has no device, no lock and no clock of
// its own: the caller serialises every call (the device layer holds the mixer mutex),
// passes the time in nanoseconds of a monotonic clock, and says how many frames the
// device holds before they are heard. Functions named *Prepare allocate and touch no
// mixer state, so callers run them outside their lock.
#pragma once

#include "platform/nimbra_audio.h"

#include <cstdint>

constexpr int32_t NIMBRA_AUDIO_RATE = 48000; // device rate, Hz
constexpr int32_t NIMBRA_AUDIO_CHANNELS = 2;
constexpr int32_t NIMBRA_AUDIO_CHUNK_FRAMES = 1024; // most frames mixed under one lock
constexpr int32_t NIMBRA_AUDIO_MAX_CLIPS = 2048;
constexpr int32_t NIMBRA_AUDIO_MAX_VOICES = 96;
constexpr int32_t NIMBRA_AUDIO_MAX_STREAMS = 8;

struct NimbraAudioMixClip {
    int16_t* samples; // channels interleaved
    uint64_t frames;  // never 0 for a live clip
    int32_t sample_rate;
    int32_t channels;
    int32_t voice_refs;
    uint32_t destroy_pending;
    uint32_t is_mutable;
    uint32_t source_format;
    uint32_t in_use;
    uint16_t generation;
};

struct NimbraAudioMixVoice {
    uint32_t active;
    uint64_t generation; // low 48 bits
    NimbraAudioHandle clip;
    double position;      // read position in clip frames (wrapped when looping)
    double progress;      // frames advanced since started or last positioned
    uint64_t start_frame; // clip frame it started or was last positioned at
    uint64_t device_frame; // frames mixed at start, later the frame after its last output
    uint32_t finished;
    float gain, pan, pitch;
    uint32_t looping;
    uint32_t is_3d;
    float position_3d[3];
    float velocity_3d[3];
    float min_distance, max_distance;
};

struct NimbraAudioMixStream {
    uint32_t active;
    uint16_t generation;
    uint8_t* buffer;
    uint64_t capacity; // frames
    int32_t sample_rate;
    int32_t channels;
    int32_t bits; // 8 (unsigned) or 16 (signed)
    int32_t bytes_per_frame;
    float gain;
    uint32_t playing;
    uint64_t write_position; // frames written since open or flush
    double read_position;    // never beyond the write position
    double consumed;
    double audible; // never above consumed
    uint64_t audible_clock_ns; // 0: not running
    uint64_t underruns;
};

struct NimbraAudioMix {
    uint32_t initialised;
    int32_t device_buffer_frames; // frames the device holds before they are heard
    uint32_t paused;
    uint64_t pause_start_ns;
    uint64_t frames_mixed;
    NimbraAudioMixClip clips[NIMBRA_AUDIO_MAX_CLIPS];
    NimbraAudioMixVoice voices[NIMBRA_AUDIO_MAX_VOICES];
    NimbraAudioMixStream streams[NIMBRA_AUDIO_MAX_STREAMS];
    float master_gain;
    NimbraAudioListener listener;
    uint32_t listener_set;
    float distance_factor, rolloff_factor, doppler_factor;
    // Set when room was freed in a stream (or a stream changed so that a waiting writer
    // must look again); the caller wakes its writers and clears it.
    uint32_t wake_writers;
    float mix_buffer[NIMBRA_AUDIO_CHUNK_FRAMES * NIMBRA_AUDIO_CHANNELS];
    int16_t output[NIMBRA_AUDIO_CHUNK_FRAMES * NIMBRA_AUDIO_CHANNELS];
    // Buffers of clips released while mixing; freed by the next call outside the
    // mixing path, so mixing never frees memory.
    int16_t* garbage[NIMBRA_AUDIO_MAX_CLIPS];
    int32_t garbage_count;
};

// What a play call asks for.
struct NimbraAudioMixPlayDesc {
    NimbraAudioHandle clip;
    float gain;
    float pan; // 2D only
    float pitch;
    bool looping;
    bool is_3d;
    const float* position; // 3D only, may be null
    float min_distance, max_distance;
    uint64_t start_frame;
};

// Clears the state and starts the mixer: master gain 1, distance, rolloff and Doppler
// factors 1, every generation 1.
void NimbraAudioMix_Start(NimbraAudioMix* mix, int32_t device_buffer_frames);
// Frees every clip and stream buffer and clears the state (not initialised).
void NimbraAudioMix_Stop(NimbraAudioMix* mix);
// Frames mixed minus the device latency, 0 when negative: every output frame before
// this one has been heard.
uint64_t NimbraAudioMix_AudibleFrame(const NimbraAudioMix* mix);

// Mixes `frames` (1..NIMBRA_AUDIO_CHUNK_FRAMES) frames into mix->output and counts them
// as handed to the device. No allocation, no freeing.
void NimbraAudioMix_MixChunk(NimbraAudioMix* mix, int32_t frames, uint64_t now_ns);
// Mixes any number of frames into `out` (interleaved stereo) chunk by chunk.
void NimbraAudioMix_Render(NimbraAudioMix* mix, int16_t* out, int64_t frames, uint64_t now_ns);

// Device pause and resume: streams' audible clocks freeze and then move on by the
// length of the pause.
void NimbraAudioMix_SetPaused(NimbraAudioMix* mix, bool paused, uint64_t now_ns);
bool NimbraAudioMix_SetMasterGain(NimbraAudioMix* mix, float gain);

// Clips. *why (may be null) receives a one-line reason on failure.
bool NimbraAudioMix_ClipPrepare(const void* data, uint64_t frames, int32_t sample_rate, int32_t channels,
                                uint32_t source_format, int16_t** out_samples, const char** why);
// Takes ownership of prepared samples (only on success).
NimbraAudioHandle NimbraAudioMix_ClipAdopt(NimbraAudioMix* mix, int16_t* samples, uint64_t frames,
                                           int32_t sample_rate, int32_t channels, uint32_t source_format,
                                           bool is_mutable, const char** why);
// Prepare and adopt in one.
NimbraAudioHandle NimbraAudioMix_ClipCreate(NimbraAudioMix* mix, const void* data, uint64_t frames,
                                            int32_t sample_rate, int32_t channels, uint32_t source_format,
                                            bool is_mutable, const char** why);
bool NimbraAudioMix_ClipWrite(NimbraAudioMix* mix, NimbraAudioHandle clip, const NimbraAudioClipRegion* regions,
                              int32_t region_count);
void NimbraAudioMix_ClipDestroy(NimbraAudioMix* mix, NimbraAudioHandle clip);
const NimbraAudioMixClip* NimbraAudioMix_FindClip(const NimbraAudioMix* mix, NimbraAudioHandle clip);

// Voices.
NimbraAudioVoiceHandle NimbraAudioMix_VoicePlay(NimbraAudioMix* mix, const NimbraAudioMixPlayDesc* desc,
                                                const char** why);
bool NimbraAudioMix_VoiceSetGain(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float gain);
bool NimbraAudioMix_VoiceSetPan(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float pan);
bool NimbraAudioMix_VoiceSetPitch(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float pitch);
bool NimbraAudioMix_VoiceSet3DPosition(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float x, float y, float z);
bool NimbraAudioMix_VoiceSet3DVelocity(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float x, float y, float z);
bool NimbraAudioMix_VoiceSetLooping(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, bool looping);
bool NimbraAudioMix_VoiceSetPosition(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, uint64_t frame);
bool NimbraAudioMix_VoiceGetCursors(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, uint64_t* play_cursor,
                                    uint64_t* write_cursor);
bool NimbraAudioMix_VoiceIsPlaying(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice);
void NimbraAudioMix_VoiceStop(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice);
uint64_t NimbraAudioMix_VoiceStopAndGetPosition(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice);
// The left gain, right gain and resampling step the next chunk would use for a voice.
bool NimbraAudioMix_VoiceParams(const NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float* left_gain,
                                float* right_gain, double* step);

bool NimbraAudioMix_SetListener(NimbraAudioMix* mix, const NimbraAudioListener* listener);
bool NimbraAudioMix_SetDistanceModel(NimbraAudioMix* mix, float distance_factor, float rolloff_factor,
                                     float doppler_factor);

// Streams.
bool NimbraAudioMix_StreamPrepare(int32_t sample_rate, int32_t channels, uint32_t format, uint64_t capacity_frames,
                                  uint8_t** out_buffer, const char** why);
NimbraAudioHandle NimbraAudioMix_StreamAdopt(NimbraAudioMix* mix, uint8_t* buffer, int32_t sample_rate,
                                             int32_t channels, uint32_t format, uint64_t capacity_frames, float gain,
                                             const char** why);
NimbraAudioHandle NimbraAudioMix_StreamOpen(NimbraAudioMix* mix, int32_t sample_rate, int32_t channels,
                                            uint32_t format, uint64_t capacity_frames, float gain, const char** why);
uint64_t NimbraAudioMix_StreamWrite(NimbraAudioMix* mix, NimbraAudioHandle stream, const void* data,
                                    uint64_t frames);

enum NimbraAudioWaitCheck : int32_t {
    NIMBRA_AUDIO_WAIT_READY = 0, // enough room now
    NIMBRA_AUDIO_WAIT_FAIL = 1,  // waiting would never end
    NIMBRA_AUDIO_WAIT_BLOCK = 2, // room comes as the mixer consumes
};
// One check of a writable wait. `may_wait_paused` false: a paused device fails the
// wait instead of blocking it.
NimbraAudioWaitCheck NimbraAudioMix_StreamWaitCheck(const NimbraAudioMix* mix, NimbraAudioHandle stream,
                                                    uint64_t frames, bool may_wait_paused);
uint64_t NimbraAudioMix_StreamWritableFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream);
uint64_t NimbraAudioMix_StreamQueuedFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream);
uint64_t NimbraAudioMix_StreamCapacityFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream);

enum NimbraAudioGrowCheck : int32_t {
    NIMBRA_AUDIO_GROW_ENOUGH = 0, // already large enough
    NIMBRA_AUDIO_GROW_REFUSED = 1,
    NIMBRA_AUDIO_GROW_NEEDED = 2, // prepare a buffer of that size, then StreamGrow
};
NimbraAudioGrowCheck NimbraAudioMix_StreamGrowCheck(const NimbraAudioMix* mix, NimbraAudioHandle stream,
                                                    uint64_t frames, int32_t* channels, int32_t* bits);
// Moves the queued frames into `buffer` (prepared for `frames` frames of `channels`
// and `bits`) when the stream still may grow; then owns it and frees the old one.
bool NimbraAudioMix_StreamGrow(NimbraAudioMix* mix, NimbraAudioHandle stream, uint8_t* buffer, uint64_t frames,
                               int32_t channels, int32_t bits);
bool NimbraAudioMix_StreamEnsureCapacity(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t frames);
void NimbraAudioMix_StreamPlay(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns);
void NimbraAudioMix_StreamPause(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns);
void NimbraAudioMix_StreamFlush(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns);
bool NimbraAudioMix_StreamSetGain(NimbraAudioMix* mix, NimbraAudioHandle stream, float gain);
bool NimbraAudioMix_StreamIsPlaying(const NimbraAudioMix* mix, NimbraAudioHandle stream);
uint64_t NimbraAudioMix_StreamConsumedFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream);
uint64_t NimbraAudioMix_StreamAudibleFrames(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns);
uint64_t NimbraAudioMix_StreamUnderrunCount(const NimbraAudioMix* mix, NimbraAudioHandle stream);
void NimbraAudioMix_StreamClose(NimbraAudioMix* mix, NimbraAudioHandle stream);
const NimbraAudioMixStream* NimbraAudioMix_FindStream(const NimbraAudioMix* mix, NimbraAudioHandle stream);

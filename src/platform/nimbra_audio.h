// The platform's software audio mixer: one playback device of 48000 Hz, signed
// 16-bit stereo, fed by voices that play clips (PCM held in memory) and by streams
// (rings another thread keeps filled). The mixing itself lives in nimbra_audio_mix;
// this module owns the device, the mixer mutex and the condition variable stream
// writers wait on.
//
// Handles: clip and stream handles are 32-bit (slot index in the low 16 bits, the
// slot's 16-bit generation above); voice handles are 64-bit (slot index in the low
// 16 bits, a 48-bit generation above). 0 is never valid. A slot's generation moves on
// when it is released, so a stale handle matches nothing and every call ignores it.
//
// Without a running mixer (before Nimbra_AudioInit, after Nimbra_AudioShutdown, or
// when the device could not be opened) every call is a quiet no-op returning 0 or
// false. Calls that create something (clips, voices, streams) leave a one-line
// reason in SDL's error text when they fail.
//
// Positions callers see (voice cursors, finished voices, stream audible positions)
// are corrected by the device latency: a voice counts as playing until its last
// mixed frame has been heard.
#pragma once

#include <cstdint>

typedef uint32_t NimbraAudioHandle;      // a clip or a stream
typedef uint64_t NimbraAudioVoiceHandle; // a voice

// The formats callers supply PCM in (clips are always stored as signed 16-bit).
enum : uint32_t {
    NIMBRA_AUDIO_FORMAT_U8 = 0,  // unsigned 8-bit, 128 is silence
    NIMBRA_AUDIO_FORMAT_S16 = 1, // signed 16-bit, native byte order
};

// The one listener 3D voices are heard by: position, front vector, up vector and
// velocity, 3 floats each. Right is front x up.
struct NimbraAudioListener {
    float position[3];
    float front[3];
    float up[3];
    float velocity[3];
};

// One write into a mutable clip: offset and length in bytes of the clip's source
// format (1 byte per sample for U8, 2 for S16). A region without data must have
// length 0.
struct NimbraAudioClipRegion {
    uint64_t offset;
    const void* data;
    uint64_t length;
};

// ---- Device (main thread) ----

// Opens the default playback device and starts mixing. Called by Nimbra_Init; a
// second call while running returns true and changes nothing. False, with the reason
// logged in category "nimbra.audio" and left in SDL's error text, when the device or
// the mixer's locks cannot be had; every other audio call then does nothing.
bool Nimbra_AudioInit(void);
// Stops the device, wakes every writer waiting in Nimbra_AudioStreamWaitWritable (its
// wait fails), waits until no caller is left inside the mixer, then frees every
// clip and stream. Harmless without a running mixer; later calls from any thread
// are quiet no-ops.
void Nimbra_AudioShutdown(void);
// Pauses or resumes the whole device. While paused nothing is mixed: voices stop
// advancing and the audible clocks of streams stand still.
void Nimbra_AudioSetPaused(bool paused);
// Gain applied to the whole mix; negative values become 0, non-finite ones are
// refused (the gain is kept).
void Nimbra_AudioSetMasterGain(float gain);

// ---- Clips (any thread) ----

// Copies `frames` frames of `channels` (1 or 2) interleaved channels at `sample_rate`
// Hz in `source_format` (U8 samples are stored as (value - 128) * 256). Returns the
// clip handle, 0 on bad arguments or when all 2048 clip slots are used.
NimbraAudioHandle Nimbra_AudioClipCreate(const void* data, uint64_t frames, int32_t sample_rate,
                                         int32_t channels, uint32_t source_format);
// The same with a silent buffer that Nimbra_AudioClipWrite fills.
NimbraAudioHandle Nimbra_AudioClipCreateMutable(uint64_t frames, int32_t sample_rate, int32_t channels,
                                                uint32_t source_format);
// Writes regions into a live mutable clip that is not pending destruction. Every
// region is checked first; one bad region refuses the whole call. True on success.
bool Nimbra_AudioClipWrite(NimbraAudioHandle clip, const NimbraAudioClipRegion* regions, int32_t region_count);
// Frees a clip no voice plays at once; otherwise new plays and writes are refused and
// the last voice that lets go of it frees it.
void Nimbra_AudioClipDestroy(NimbraAudioHandle clip);

// ---- Voices (any thread) ----
// Gains and pans must be finite (a non-finite one refuses the play or the set);
// a pitch of 0 or less, or not finite, becomes 1 when playing and is ignored when set.
// Pan runs from -1 (left only) to 1 (right only); the far side fades linearly.

NimbraAudioVoiceHandle Nimbra_AudioVoicePlay(NimbraAudioHandle clip, float gain, float pan, float pitch,
                                             bool looping);
// From `start_frame`, which must be below the clip's frame count.
NimbraAudioVoiceHandle Nimbra_AudioVoicePlayFrom(NimbraAudioHandle clip, float gain, float pan, float pitch,
                                                 bool looping, uint64_t start_frame);
// A voice placed in 3D relative to the listener: `position` (3 floats) may be null
// (the origin); distances up to `min_distance` (1 when not positive) are heard at
// full gain; `max_distance`, when positive, caps the distance attenuation works on.
NimbraAudioVoiceHandle Nimbra_AudioVoicePlay3D(NimbraAudioHandle clip, float gain, float pitch, bool looping,
                                               const float* position, float min_distance, float max_distance);
NimbraAudioVoiceHandle Nimbra_AudioVoicePlay3DFrom(NimbraAudioHandle clip, float gain, float pitch, bool looping,
                                                   const float* position, float min_distance, float max_distance,
                                                   uint64_t start_frame);
void Nimbra_AudioVoiceSetGain(NimbraAudioVoiceHandle voice, float gain);
void Nimbra_AudioVoiceSetPan(NimbraAudioVoiceHandle voice, float pan);
void Nimbra_AudioVoiceSetPitch(NimbraAudioVoiceHandle voice, float pitch);
void Nimbra_AudioVoiceSet3DPosition(NimbraAudioVoiceHandle voice, float x, float y, float z);
void Nimbra_AudioVoiceSet3DVelocity(NimbraAudioVoiceHandle voice, float x, float y, float z);
// True when the voice exists. Switching looping on lets a voice that has just run
// out (but is not yet reclaimed) play on.
bool Nimbra_AudioVoiceSetLooping(NimbraAudioVoiceHandle voice, bool looping);
// Moves the voice to `frame` (below the clip's frame count) and lets a finished voice
// play again. True when it was moved.
bool Nimbra_AudioVoiceSetPosition(NimbraAudioVoiceHandle voice, uint64_t frame);
// The play cursor (the clip frame being heard now) and the write cursor (the next
// frame the mixer reads), in whole clip frames. False for a stale or reclaimed voice;
// both outputs (each may be null) are set to 0 first.
bool Nimbra_AudioVoiceGetCursors(NimbraAudioVoiceHandle voice, uint64_t* play_cursor, uint64_t* write_cursor);
// True from the play call until the voice is stopped, its clip disappears, or it has
// finished and its last mixed frame has been heard.
bool Nimbra_AudioVoiceIsPlaying(NimbraAudioVoiceHandle voice);
void Nimbra_AudioVoiceStop(NimbraAudioVoiceHandle voice);
// Stops the voice and returns the mixer's position in it modulo the clip's frame
// count (0 when it had finished or is stale).
uint64_t Nimbra_AudioVoiceStopAndGetPosition(NimbraAudioVoiceHandle voice);

// ---- 3D parameters (any thread) ----

// Non-finite values refuse the call.
void Nimbra_AudioSetListener(const NimbraAudioListener* listener);
// A distance factor of 0 or less becomes 1, a negative rolloff 1, a negative Doppler
// factor 0 (Doppler off); non-finite values refuse the call.
void Nimbra_AudioSetDistanceModel(float distance_factor, float rolloff_factor, float doppler_factor);

// ---- Streams (any thread; at most 8 open) ----
// A stream is a ring of PCM frames at its own rate in the caller's format (U8 or S16,
// 1 or 2 channels) that a producer fills and the mixer drains. Its audible position
// starts one device buffer after play, advances with real time at the stream's rate,
// never overtakes what the mixer consumed, and stands still while the stream or the
// device is paused.

// Capacity in frames; a negative gain becomes 0, a non-finite one refuses the open.
NimbraAudioHandle Nimbra_AudioStreamOpen(int32_t sample_rate, int32_t channels, uint32_t format,
                                         uint64_t capacity_frames, float gain);
// Copies as many of `frames` frames as fit; returns the frames accepted.
uint64_t Nimbra_AudioStreamWrite(NimbraAudioHandle stream, const void* data, uint64_t frames);
// Blocks until at least `frames` frames are free. True at once for 0 frames. False at
// once when the stream is stale or closed, when its capacity is below the request,
// when it is not playing and room is short, and when the mixer shuts down.
// Only worker threads may block here while the device is paused: nothing is mixed
// then, so the wait lasts until the device resumes. A call from the main thread
// (the thread that started the mixer), which is the one that would resume it,
// returns false at once instead of waiting while the device is paused.
bool Nimbra_AudioStreamWaitWritable(NimbraAudioHandle stream, uint64_t frames);
uint64_t Nimbra_AudioStreamWritableFrames(NimbraAudioHandle stream);
uint64_t Nimbra_AudioStreamQueuedFrames(NimbraAudioHandle stream);
uint64_t Nimbra_AudioStreamCapacityFrames(NimbraAudioHandle stream);
// True when the capacity is at least `frames`. Otherwise grows a stream only while it
// is not playing and has never been read since open or flush, keeping the queued
// frames first; false in every other case.
bool Nimbra_AudioStreamEnsureCapacity(NimbraAudioHandle stream, uint64_t frames);
void Nimbra_AudioStreamPlay(NimbraAudioHandle stream);
void Nimbra_AudioStreamPause(NimbraAudioHandle stream);
// Drops every queued frame and zeroes the counters; a playing stream keeps playing
// and its audible clock starts again as after a play.
void Nimbra_AudioStreamFlush(NimbraAudioHandle stream);
// A negative gain becomes 0; a non-finite one is refused.
void Nimbra_AudioStreamSetGain(NimbraAudioHandle stream, float gain);
bool Nimbra_AudioStreamIsPlaying(NimbraAudioHandle stream);
uint64_t Nimbra_AudioStreamConsumedFrames(NimbraAudioHandle stream);
uint64_t Nimbra_AudioStreamAudibleFrames(NimbraAudioHandle stream);
// Mixer chunks in which the stream ran dry while playing.
uint64_t Nimbra_AudioStreamUnderrunCount(NimbraAudioHandle stream);
void Nimbra_AudioStreamClose(NimbraAudioHandle stream);
// Writers currently inside Nimbra_AudioStreamWaitWritable (diagnostics).
int32_t Nimbra_AudioStreamWaiterCount(void);
// Test seam: while set, a writer inside Nimbra_AudioStreamWaitWritable calls the hook
// each time it wakes, without the mixer mutex held, before it looks at its stream
// again. Tests use it to hold a woken writer inside the wait.
typedef void (*NimbraAudioWaitHook)(void* user);
void Nimbra_AudioSetWaitHook(NimbraAudioWaitHook hook, void* user);

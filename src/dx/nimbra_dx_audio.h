// The platform mixer as the DirectSound and CD-audio emulation reach it: one table of
// the mixer calls they make, the platform's own by default. Tests put a recording
// table in its place to see every call with its arguments.
#pragma once

#include "platform/nimbra_audio.h"

#include <cstdint>

// A seam for tests: the emulation's only way to the mixer, so a recording table can stand in for it.
struct NimbraDxAudioOps {
    // Clips: a silent writable clip, region writes in the source format, destruction.
    // A silent clip of `frames` frames for region writes; 0 on bad arguments or when the clip slots run out.
    NimbraAudioHandle (*clip_create_mutable)(uint64_t frames, int32_t sample_rate, int32_t channels,
                                             uint32_t source_format);
    // Writes every region or none (one bad region refuses all); true on success.
    bool (*clip_write)(NimbraAudioHandle clip, const NimbraAudioClipRegion* regions, int32_t region_count);
    // Frees the clip, or once its last voice lets go; no plays or writes are taken after.
    void (*clip_destroy)(NimbraAudioHandle clip);
    // Voices: start (2D with a pan, or placed in 3D), change, query and stop.
    // Plays from `start_frame` (below the clip's length) with pan -1..1; 0 when refused.
    NimbraAudioVoiceHandle (*voice_play_from)(NimbraAudioHandle clip, float gain, float pan, float pitch, bool looping,
                                              uint64_t start_frame);
    // Plays placed in 3D (null position: the origin) from `start_frame`; 0 when refused.
    NimbraAudioVoiceHandle (*voice_play_3d_from)(NimbraAudioHandle clip, float gain, float pitch, bool looping,
                                                 const float* position, float min_distance, float max_distance,
                                                 uint64_t start_frame);
    // A stale voice is ignored (so for every voice setter below).
    void (*voice_set_gain)(NimbraAudioVoiceHandle voice, float gain);
    // -1 left only to 1 right only.
    void (*voice_set_pan)(NimbraAudioVoiceHandle voice, float pan);
    // A rate factor: 1 plays at the clip's own rate.
    void (*voice_set_pitch)(NimbraAudioVoiceHandle voice, float pitch);
    // Moves a 3D voice relative to the listener.
    void (*voice_set_3d_position)(NimbraAudioVoiceHandle voice, float x, float y, float z);
    // The voice's velocity for the Doppler shift.
    void (*voice_set_3d_velocity)(NimbraAudioVoiceHandle voice, float x, float y, float z);
    // True when the voice exists; looping on lets a voice that has just run out play on.
    bool (*voice_set_looping)(NimbraAudioVoiceHandle voice, bool looping);
    // Moves to `frame` (below the clip's length), letting a finished voice play again; true when moved.
    bool (*voice_set_position)(NimbraAudioVoiceHandle voice, uint64_t frame);
    // Play and write cursors in clip frames (each output may be null); false, both 0, for a gone voice.
    bool (*voice_get_cursors)(NimbraAudioVoiceHandle voice, uint64_t* play_cursor, uint64_t* write_cursor);
    // True from the play until the voice is stopped, loses its clip or its last frame was heard.
    bool (*voice_is_playing)(NimbraAudioVoiceHandle voice);
    // Stops the voice; a stale one is ignored.
    void (*voice_stop)(NimbraAudioVoiceHandle voice);
    // Stops and returns the position in the clip (0 when it had finished or is stale).
    uint64_t (*voice_stop_and_get_position)(NimbraAudioVoiceHandle voice);
    // The 3D listener and distance model.
    // The listener's place, orientation and velocity; non-finite values refuse the call.
    void (*set_listener)(const NimbraAudioListener* listener);
    // Distance <= 0 becomes 1, negative rolloff 1, negative Doppler 0; non-finite values refuse the call.
    void (*set_distance_model)(float distance_factor, float rolloff_factor, float doppler_factor);
    // Streams: called by the CD-audio worker thread as well as the main thread.
    // A paused stream of `capacity_frames`; 0 when refused (a non-finite gain among others).
    NimbraAudioHandle (*stream_open)(int32_t sample_rate, int32_t channels, uint32_t format,
                                     uint64_t capacity_frames, float gain);
    // Queues as many frames as fit; returns the frames taken.
    uint64_t (*stream_write)(NimbraAudioHandle stream, const void* data, uint64_t frames);
    // Waits for room for `frames`; false at once on the main thread while the device is paused.
    bool (*stream_wait_writable)(NimbraAudioHandle stream, uint64_t frames);
    // Starts or resumes taking frames.
    void (*stream_play)(NimbraAudioHandle stream);
    // Holds the queued frames; the stream's clock stands still.
    void (*stream_pause)(NimbraAudioHandle stream);
    // Drops every queued frame; a playing stream keeps playing.
    void (*stream_flush)(NimbraAudioHandle stream);
    // A negative gain becomes 0; a non-finite one is refused.
    void (*stream_set_gain)(NimbraAudioHandle stream, float gain);
    // Stops and frees the stream.
    void (*stream_close)(NimbraAudioHandle stream);
};

// The table in force; never null.
const NimbraDxAudioOps* NimbraDxAudio_Ops(void);
// The platform's own calls (for a recording table that passes calls on).
const NimbraDxAudioOps* NimbraDxAudio_PlatformOps(void);
// Null puts back the platform's calls. Only while no emulated buffer, device or CD
// worker exists.
void NimbraDxAudio_SetOps(const NimbraDxAudioOps* ops);

// The platform mixer as the DirectSound and CD-audio emulation reach it: one table of
// the mixer calls they make, the platform's own by default. Tests put a recording
// table in its place to see every call with its arguments.
#pragma once

#include "platform/nimbra_audio.h"

#include <cstdint>

struct NimbraDxAudioOps {
    // Clips: a silent writable clip, region writes in the source format, destruction.
    NimbraAudioHandle (*clip_create_mutable)(uint64_t frames, int32_t sample_rate, int32_t channels,
                                             uint32_t source_format);
    bool (*clip_write)(NimbraAudioHandle clip, const NimbraAudioClipRegion* regions, int32_t region_count);
    void (*clip_destroy)(NimbraAudioHandle clip);
    // Voices: start (2D with a pan, or placed in 3D), change, query and stop.
    NimbraAudioVoiceHandle (*voice_play_from)(NimbraAudioHandle clip, float gain, float pan, float pitch, bool looping,
                                              uint64_t start_frame);
    NimbraAudioVoiceHandle (*voice_play_3d_from)(NimbraAudioHandle clip, float gain, float pitch, bool looping,
                                                 const float* position, float min_distance, float max_distance,
                                                 uint64_t start_frame);
    void (*voice_set_gain)(NimbraAudioVoiceHandle voice, float gain);
    void (*voice_set_pan)(NimbraAudioVoiceHandle voice, float pan);
    void (*voice_set_pitch)(NimbraAudioVoiceHandle voice, float pitch);
    void (*voice_set_3d_position)(NimbraAudioVoiceHandle voice, float x, float y, float z);
    void (*voice_set_3d_velocity)(NimbraAudioVoiceHandle voice, float x, float y, float z);
    bool (*voice_set_looping)(NimbraAudioVoiceHandle voice, bool looping);
    bool (*voice_set_position)(NimbraAudioVoiceHandle voice, uint64_t frame);
    bool (*voice_get_cursors)(NimbraAudioVoiceHandle voice, uint64_t* play_cursor, uint64_t* write_cursor);
    bool (*voice_is_playing)(NimbraAudioVoiceHandle voice);
    void (*voice_stop)(NimbraAudioVoiceHandle voice);
    uint64_t (*voice_stop_and_get_position)(NimbraAudioVoiceHandle voice);
    // The 3D listener and distance model.
    void (*set_listener)(const NimbraAudioListener* listener);
    void (*set_distance_model)(float distance_factor, float rolloff_factor, float doppler_factor);
    // Streams: called by the CD-audio worker thread as well as the main thread.
    NimbraAudioHandle (*stream_open)(int32_t sample_rate, int32_t channels, uint32_t format,
                                     uint64_t capacity_frames, float gain);
    uint64_t (*stream_write)(NimbraAudioHandle stream, const void* data, uint64_t frames);
    bool (*stream_wait_writable)(NimbraAudioHandle stream, uint64_t frames);
    void (*stream_play)(NimbraAudioHandle stream);
    void (*stream_pause)(NimbraAudioHandle stream);
    void (*stream_flush)(NimbraAudioHandle stream);
    void (*stream_set_gain)(NimbraAudioHandle stream, float gain);
    void (*stream_close)(NimbraAudioHandle stream);
};

// The table in force; never null.
const NimbraDxAudioOps* NimbraDxAudio_Ops(void);
// The platform's own calls (for a recording table that passes calls on).
const NimbraDxAudioOps* NimbraDxAudio_PlatformOps(void);
// Null puts back the platform's calls. Only while no emulated buffer, device or CD
// worker exists.
void NimbraDxAudio_SetOps(const NimbraDxAudioOps* ops);

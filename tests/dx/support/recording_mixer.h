// A stand-in for the platform mixer behind the DirectSound and CD-audio emulation:
// it records every call with its arguments, keeps clips (the bytes written into
// them), voices and streams as plain records the test reads and steers, and can be
// told to fail. Safe to call from the CD-audio worker thread: every entry takes the
// recorder's lock. Installed for its lifetime.
#pragma once

#include "platform/nimbra_audio.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct RecClip {
    uint64_t frames = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    uint32_t format = 0;
    std::vector<uint8_t> bytes;  // in the source format, as written
    int32_t writes = 0;
    bool destroyed = false;
};

struct RecVoice {
    NimbraAudioHandle clip = 0;
    float gain = 0, pan = 0, pitch = 0;
    bool looping = false;
    bool is_3d = false;
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float min_distance = 0, max_distance = 0;
    uint64_t start = 0;
    bool live = true;       // false once stopped or finished
    uint64_t cursor = 0;    // frames; what cursors and stop report
};

struct RecStream {
    int32_t rate = 0;
    int32_t channels = 0;
    uint32_t format = 0;
    uint64_t capacity = 0;
    float gain = 0;
    bool playing = false;
    bool closed = false;
    std::vector<int16_t> written;  // every frame written, interleaved, in order
    uint64_t writes = 0;           // write calls
};

class RecordingMixer {
public:
    RecordingMixer();
    ~RecordingMixer();
    RecordingMixer(const RecordingMixer&) = delete;
    RecordingMixer& operator=(const RecordingMixer&) = delete;

    // Everything below is read and changed under lock().
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_); }

    std::vector<std::string> calls;  // "VoiceStop 3", "StreamPause 1", ...
    std::map<NimbraAudioHandle, RecClip> clips;
    std::map<NimbraAudioVoiceHandle, RecVoice> voices;
    std::map<NimbraAudioHandle, RecStream> streams;
    NimbraAudioListener listener{};
    float distance_model[3] = {0, 0, 0};
    int32_t listener_sets = 0;
    int32_t distance_model_sets = 0;

    bool fail_clip_create = false;
    bool fail_clip_write = false;
    bool fail_voice_play = false;
    bool fail_stream_open = false;
    // While set, a writer waiting for room on a playing stream blocks until the flag
    // is cleared or the stream stops playing or closes.
    bool hold_writers = false;
    // While set, a stream open returns only once the flag is cleared (its record exists
    // before): the opener is held between opening and using the stream.
    bool hold_stream_open = false;

    // Lets a voice run out: it stops existing for looping, position and cursor calls.
    void finish(NimbraAudioVoiceHandle voice);
    void release_writers();
    void release_stream_open();
    // Calls whose text starts with `prefix`.
    size_t count(const std::string& prefix);
    int32_t waiting_writers();
    // Waits (bounded by ten seconds) until `done()` holds under the lock.
    template <typename F>
    bool wait_until(F done)
    {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return done(); });
    }

    // Used by the table's entries.
    static RecordingMixer* current();
    std::mutex m_;
    std::condition_variable cv_;
    uint32_t next_clip_ = 1;
    uint64_t next_voice_ = 1;
    uint32_t next_stream_ = 1;
    int32_t waiting_ = 0;
};

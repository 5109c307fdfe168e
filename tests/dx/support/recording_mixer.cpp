#include "dx/support/recording_mixer.h"

#include "dx/nimbra_dx_audio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

RecordingMixer* s_mixer;

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

struct Guard {
    RecordingMixer* r = RecordingMixer::current();
    std::unique_lock<std::mutex> l{r->m_};
    ~Guard()
    {
        l.unlock();
        r->cv_.notify_all();
    }
};

RecVoice* live_voice(RecordingMixer* r, NimbraAudioVoiceHandle v)
{
    auto it = r->voices.find(v);
    return it != r->voices.end() && it->second.live ? &it->second : nullptr;
}

RecStream* open_stream(RecordingMixer* r, NimbraAudioHandle s)
{
    auto it = r->streams.find(s);
    return it != r->streams.end() && !it->second.closed ? &it->second : nullptr;
}

NimbraAudioHandle clip_create_mutable(uint64_t frames, int32_t rate, int32_t channels, uint32_t format)
{
    Guard g;
    g.r->calls.push_back(fmt("ClipCreateMutable %llu %d %d %u", (unsigned long long)frames, rate, channels, format));
    if (g.r->fail_clip_create) return 0;
    const NimbraAudioHandle h = g.r->next_clip_++;
    RecClip& c = g.r->clips[h];
    c.frames = frames;
    c.rate = rate;
    c.channels = channels;
    c.format = format;
    const uint8_t silence = format == NIMBRA_AUDIO_FORMAT_U8 ? 0x80 : 0;
    c.bytes.assign((size_t)(frames * (uint64_t)channels * (format == NIMBRA_AUDIO_FORMAT_U8 ? 1 : 2)), silence);
    return h;
}

bool clip_write(NimbraAudioHandle clip, const NimbraAudioClipRegion* regions, int32_t count)
{
    Guard g;
    std::string text = fmt("ClipWrite %u", clip);
    for (int32_t i = 0; i < count; ++i) {
        text += fmt(" %llu+%llu", (unsigned long long)regions[i].offset, (unsigned long long)regions[i].length);
    }
    g.r->calls.push_back(text);
    auto it = g.r->clips.find(clip);
    if (g.r->fail_clip_write || it == g.r->clips.end() || it->second.destroyed) return false;
    RecClip& c = it->second;
    for (int32_t i = 0; i < count; ++i) {
        if (regions[i].data == nullptr && regions[i].length != 0) return false;
        if (regions[i].offset + regions[i].length > c.bytes.size()) return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (regions[i].length > 0) {
            std::memcpy(c.bytes.data() + regions[i].offset, regions[i].data, (size_t)regions[i].length);
        }
    }
    ++c.writes;
    return true;
}

void clip_destroy(NimbraAudioHandle clip)
{
    Guard g;
    g.r->calls.push_back(fmt("ClipDestroy %u", clip));
    auto it = g.r->clips.find(clip);
    if (it != g.r->clips.end()) it->second.destroyed = true;
}

NimbraAudioVoiceHandle play(RecordingMixer* r, const RecVoice& v)
{
    auto it = r->clips.find(v.clip);
    if (r->fail_voice_play || it == r->clips.end() || it->second.destroyed || v.start >= it->second.frames) return 0;
    const NimbraAudioVoiceHandle h = r->next_voice_++;
    r->voices[h] = v;
    r->voices[h].cursor = v.start;
    return h;
}

NimbraAudioVoiceHandle voice_play_from(NimbraAudioHandle clip, float gain, float pan, float pitch, bool looping,
                                       uint64_t start)
{
    Guard g;
    g.r->calls.push_back(fmt("VoicePlayFrom %u", clip));
    RecVoice v;
    v.clip = clip;
    v.gain = gain;
    v.pan = pan;
    v.pitch = pitch;
    v.looping = looping;
    v.start = start;
    return play(g.r, v);
}

NimbraAudioVoiceHandle voice_play_3d_from(NimbraAudioHandle clip, float gain, float pitch, bool looping,
                                          const float* position, float min_distance, float max_distance,
                                          uint64_t start)
{
    Guard g;
    g.r->calls.push_back(fmt("VoicePlay3DFrom %u", clip));
    RecVoice v;
    v.clip = clip;
    v.gain = gain;
    v.pitch = pitch;
    v.looping = looping;
    v.is_3d = true;
    if (position != nullptr) std::memcpy(v.position, position, sizeof(v.position));
    v.min_distance = min_distance;
    v.max_distance = max_distance;
    v.start = start;
    return play(g.r, v);
}

void voice_set_gain(NimbraAudioVoiceHandle voice, float gain)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceSetGain %llu", (unsigned long long)voice));
    if (RecVoice* v = live_voice(g.r, voice)) v->gain = gain;
}

void voice_set_pan(NimbraAudioVoiceHandle voice, float pan)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceSetPan %llu", (unsigned long long)voice));
    if (RecVoice* v = live_voice(g.r, voice)) v->pan = pan;
}

void voice_set_pitch(NimbraAudioVoiceHandle voice, float pitch)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceSetPitch %llu", (unsigned long long)voice));
    if (RecVoice* v = live_voice(g.r, voice)) v->pitch = pitch;
}

void voice_set_3d_position(NimbraAudioVoiceHandle voice, float x, float y, float z)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceSet3DPosition %llu", (unsigned long long)voice));
    if (RecVoice* v = live_voice(g.r, voice)) {
        v->position[0] = x;
        v->position[1] = y;
        v->position[2] = z;
    }
}

void voice_set_3d_velocity(NimbraAudioVoiceHandle voice, float x, float y, float z)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceSet3DVelocity %llu", (unsigned long long)voice));
    if (RecVoice* v = live_voice(g.r, voice)) {
        v->velocity[0] = x;
        v->velocity[1] = y;
        v->velocity[2] = z;
    }
}

bool voice_set_looping(NimbraAudioVoiceHandle voice, bool looping)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceSetLooping %llu %d", (unsigned long long)voice, looping ? 1 : 0));
    RecVoice* v = live_voice(g.r, voice);
    if (v == nullptr) return false;
    v->looping = looping;
    return true;
}

bool voice_set_position(NimbraAudioVoiceHandle voice, uint64_t frame)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceSetPosition %llu %llu", (unsigned long long)voice, (unsigned long long)frame));
    RecVoice* v = live_voice(g.r, voice);
    if (v == nullptr) return false;
    v->cursor = frame;
    return true;
}

bool voice_get_cursors(NimbraAudioVoiceHandle voice, uint64_t* play_cursor, uint64_t* write_cursor)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceGetCursors %llu", (unsigned long long)voice));
    if (play_cursor != nullptr) *play_cursor = 0;
    if (write_cursor != nullptr) *write_cursor = 0;
    RecVoice* v = live_voice(g.r, voice);
    if (v == nullptr) return false;
    if (play_cursor != nullptr) *play_cursor = v->cursor;
    // The write cursor runs a little ahead of what is heard.
    if (write_cursor != nullptr) *write_cursor = v->cursor + 10;
    return true;
}

bool voice_is_playing(NimbraAudioVoiceHandle voice)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceIsPlaying %llu", (unsigned long long)voice));
    return live_voice(g.r, voice) != nullptr;
}

void voice_stop(NimbraAudioVoiceHandle voice)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceStop %llu", (unsigned long long)voice));
    if (RecVoice* v = live_voice(g.r, voice)) v->live = false;
}

uint64_t voice_stop_and_get_position(NimbraAudioVoiceHandle voice)
{
    Guard g;
    g.r->calls.push_back(fmt("VoiceStopAndGetPosition %llu", (unsigned long long)voice));
    RecVoice* v = live_voice(g.r, voice);
    if (v == nullptr) return 0;
    v->live = false;
    return v->cursor;
}

void set_listener(const NimbraAudioListener* listener)
{
    Guard g;
    g.r->calls.push_back("SetListener");
    g.r->listener = *listener;
    ++g.r->listener_sets;
}

void set_distance_model(float distance, float rolloff, float doppler)
{
    Guard g;
    g.r->calls.push_back(fmt("SetDistanceModel %g %g %g", distance, rolloff, doppler));
    g.r->distance_model[0] = distance;
    g.r->distance_model[1] = rolloff;
    g.r->distance_model[2] = doppler;
    ++g.r->distance_model_sets;
}

NimbraAudioHandle stream_open(int32_t rate, int32_t channels, uint32_t format, uint64_t capacity, float gain)
{
    Guard g;
    if (g.r->fail_stream_open) {
        g.r->calls.push_back("StreamOpen failed");
        return 0;
    }
    const NimbraAudioHandle h = g.r->next_stream_++;
    g.r->calls.push_back(fmt("StreamOpen %u %d %d %u %llu %g", h, rate, channels, format,
                             (unsigned long long)capacity, gain));
    RecStream& s = g.r->streams[h];
    s.rate = rate;
    s.channels = channels;
    s.format = format;
    s.capacity = capacity;
    s.gain = gain;
    if (g.r->hold_stream_open) {
        g.r->cv_.notify_all();
        g.r->cv_.wait(g.l, [&] { return !g.r->hold_stream_open; });
    }
    return h;
}

uint64_t stream_write(NimbraAudioHandle stream, const void* data, uint64_t frames)
{
    Guard g;
    RecStream* s = open_stream(g.r, stream);
    if (s == nullptr) return 0;
    const auto* samples = static_cast<const int16_t*>(data);
    s->written.insert(s->written.end(), samples, samples + frames * (uint64_t)s->channels);
    ++s->writes;
    return frames;
}

bool stream_wait_writable(NimbraAudioHandle stream, uint64_t frames)
{
    RecordingMixer* r = RecordingMixer::current();
    std::unique_lock<std::mutex> l(r->m_);
    ++r->waiting_;
    r->cv_.notify_all();
    r->cv_.wait(l, [&] {
        RecStream* s = open_stream(r, stream);
        return !r->hold_writers || s == nullptr || !s->playing;
    });
    --r->waiting_;
    RecStream* s = open_stream(r, stream);
    const bool ok = s != nullptr && s->playing && frames <= s->capacity;
    l.unlock();
    r->cv_.notify_all();
    return ok;
}

void stream_event(const char* name, NimbraAudioHandle stream, void (*change)(RecStream*))
{
    Guard g;
    g.r->calls.push_back(fmt("%s %u", name, stream));
    if (RecStream* s = open_stream(g.r, stream)) change(s);
}

void stream_play(NimbraAudioHandle stream)
{
    stream_event("StreamPlay", stream, [](RecStream* s) { s->playing = true; });
}

void stream_pause(NimbraAudioHandle stream)
{
    stream_event("StreamPause", stream, [](RecStream* s) { s->playing = false; });
}

void stream_flush(NimbraAudioHandle stream)
{
    stream_event("StreamFlush", stream, [](RecStream*) {});
}

void stream_close(NimbraAudioHandle stream)
{
    stream_event("StreamClose", stream, [](RecStream* s) {
        s->playing = false;
        s->closed = true;
    });
}

void stream_set_gain(NimbraAudioHandle stream, float gain)
{
    Guard g;
    g.r->calls.push_back(fmt("StreamSetGain %u %g", stream, gain));
    if (RecStream* s = open_stream(g.r, stream)) s->gain = gain;
}

const NimbraDxAudioOps kRecording = {
    clip_create_mutable,   clip_write,           clip_destroy,          voice_play_from,
    voice_play_3d_from,    voice_set_gain,       voice_set_pan,         voice_set_pitch,
    voice_set_3d_position, voice_set_3d_velocity, voice_set_looping,    voice_set_position,
    voice_get_cursors,     voice_is_playing,     voice_stop,            voice_stop_and_get_position,
    set_listener,          set_distance_model,   stream_open,           stream_write,
    stream_wait_writable,  stream_play,          stream_pause,          stream_flush,
    stream_set_gain,       stream_close,
};

} // namespace

RecordingMixer::RecordingMixer()
{
    s_mixer = this;
    NimbraDxAudio_SetOps(&kRecording);
}

RecordingMixer::~RecordingMixer()
{
    NimbraDxAudio_SetOps(nullptr);
    s_mixer = nullptr;
}

RecordingMixer* RecordingMixer::current()
{
    return s_mixer;
}

void RecordingMixer::finish(NimbraAudioVoiceHandle voice)
{
    std::lock_guard<std::mutex> l(m_);
    auto it = voices.find(voice);
    if (it != voices.end()) it->second.live = false;
}

void RecordingMixer::release_stream_open()
{
    {
        std::lock_guard<std::mutex> l(m_);
        hold_stream_open = false;
    }
    cv_.notify_all();
}

void RecordingMixer::release_writers()
{
    {
        std::lock_guard<std::mutex> l(m_);
        hold_writers = false;
    }
    cv_.notify_all();
}

size_t RecordingMixer::count(const std::string& prefix)
{
    std::lock_guard<std::mutex> l(m_);
    size_t n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

int32_t RecordingMixer::waiting_writers()
{
    std::lock_guard<std::mutex> l(m_);
    return waiting_;
}

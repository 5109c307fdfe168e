/*
 * Wraps the mixer state in SDL's device, locks and lifetime. A public call typically passes the
 * Call gate, takes the mixer mutex, for some voice calls the device lock before it, and hands over
 * to the matching NimbraAudioMix function. The SDL callback mixes under the same mutex, one chunk
 * at a time. Writers waiting for stream room sleep on a condition variable and are woken when the
 * mixer has set wake_writers. Init builds locks, mixer and device and opens the gate near the end;
 * shut-down closes the gate first and waits until nobody is inside before it destroys anything.
 */
#include "platform/nimbra_audio.h"

#include "platform/nimbra_audio_mix.h"
#include "platform/nimbra_log.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kCategory = "nimbra.audio";

// All mixer state, guarded by s_mutex. The callback holds s_mutex for one chunk.
NimbraAudioMix s_mix;
SDL_mutex* s_mutex;
SDL_cond* s_cond; // stream writers wait here for room
SDL_AudioDeviceID s_device;
// The thread that called Nimbra_AudioInit; Nimbra_AudioStreamWaitWritable treats it differently
// while the device is paused.
SDL_threadID s_main_thread;

// Callers may enter while s_running is set. Every call counts itself in s_inside for
// its whole length, so shut-down can wait until nobody is left inside before it
// destroys the mutex and the condition variable.
std::atomic<int> s_running{0};
std::atomic<int> s_inside{0};
// Writers currently in the wait section of Nimbra_AudioStreamWaitWritable, whether asleep or
// checking.
std::atomic<int32_t> s_waiters{0};
std::atomic<NimbraAudioWaitHook> s_wait_hook{nullptr};
std::atomic<void*> s_wait_hook_user{nullptr};

// Converts whole seconds and the remainder apart, because counter * 1000000000 would overflow 64
// bits: at 10 MHz after about half an hour. At that rate a counter of 25000000 gives 2 s plus
// 5000000 * 1000000000 / 10000000, or 2500000000 ns.
uint64_t now_ns(void)
{
    static const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t c = SDL_GetPerformanceCounter();
    return (c / freq) * 1000000000ull + (c % freq) * 1000000000ull / freq;
}

// Entry ticket for a public call. Declare it before any lock: destructors run in reverse order, so
// the mutex is released before the count drops and shut-down cannot destroy a mutex that is still
// being unlocked.
class Call {
public:
    Call()
    {
        // Counting comes before reading s_running, while shut-down clears s_running before reading
        // the count. So either this call sees the mixer gone or shut-down sees this call inside.
        s_inside.fetch_add(1);
        ok = s_running.load() != 0;
    }
    // Runs for refused calls too, since they were counted as well.
    ~Call() { s_inside.fetch_sub(1); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool ok;
};

// Call with s_mutex held, as the flag is part of the mixer state. It broadcasts instead of
// signalling one thread because the waiters may want different streams or amounts of room.
void wake_writers_if_needed(void)
{
    if (s_mix.wake_writers) {
        s_mix.wake_writers = 0;
        SDL_CondBroadcast(s_cond);
    }
}

// The mixer mutex for one call; writers are woken on the way out when the call freed
// room or changed a stream.
class Locked {
public:
    Locked() { SDL_LockMutex(s_mutex); }
    ~Locked()
    {
        wake_writers_if_needed();
        SDL_UnlockMutex(s_mutex);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Voice calls take the device first, then the mixer mutex, as the callback does (SDL
// holds the device lock around it), so a voice never changes in the middle of a
// device buffer.
class DeviceLocked {
public:
    DeviceLocked()
    {
        // The reverse order could deadlock: the callback already holds the device lock when it
        // waits for s_mutex.
        SDL_LockAudioDevice(s_device);
        SDL_LockMutex(s_mutex);
    }
    ~DeviceLocked()
    {
        wake_writers_if_needed();
        SDL_UnlockMutex(s_mutex);
        SDL_UnlockAudioDevice(s_device);
    }
    DeviceLocked(const DeviceLocked&) = delete;
    DeviceLocked& operator=(const DeviceLocked&) = delete;
};

// Fills the device buffer in chunks and lets go of the mutex between them, so other threads can
// get in during a long buffer. Calls that take only s_mutex can therefore take effect in the
// middle of a buffer.
void SDLCALL audio_callback(void*, Uint8* stream, int len)
{
    int16_t* out = (int16_t*)stream;
    // A frame is 4 bytes, two 16-bit samples: 4096 bytes make 1024 frames.
    int frames = len / 4;
    while (frames > 0) {
        const int n = frames > NIMBRA_AUDIO_CHUNK_FRAMES ? NIMBRA_AUDIO_CHUNK_FRAMES : frames;
        SDL_LockMutex(s_mutex);
        NimbraAudioMix_MixChunk(&s_mix, n, now_ns());
        memcpy(out, s_mix.output, (size_t)n * 4);
        wake_writers_if_needed();
        SDL_UnlockMutex(s_mutex);
        out += n * 2;
        frames -= n;
    }
    // Bytes that do not make up a whole frame become silence: of 10 bytes, 8 are mixed and the
    // last 2 cleared.
    if (len % 4) memset(stream + (len - len % 4), 0, (size_t)(len % 4));
}

// Copes with a half-finished init, where the condition variable is still null. No other thread may
// be using the locks by now.
void destroy_locks(void)
{
    if (s_cond) SDL_DestroyCond(s_cond);
    if (s_mutex) SDL_DestroyMutex(s_mutex);
    s_cond = nullptr;
    s_mutex = nullptr;
}

void fail_with(const char* why)
{
    // Passing the text through a format keeps percent signs in it from being read as directives.
    // Without a reason, the previous SDL error stays as it was.
    if (why) SDL_SetError("%s", why);
}

// Common end of the 2D and 3D play calls. A zero handle means failure, and the reason goes to
// SDL's error text only after both locks are released.
NimbraAudioVoiceHandle play(const NimbraAudioMixPlayDesc& desc)
{
    Call call;
    if (!call.ok) {
        fail_with("audio mixer is not running");
        return 0;
    }
    const char* why = nullptr;
    NimbraAudioVoiceHandle h;
    {
        DeviceLocked lock;
        h = NimbraAudioMix_VoicePlay(&s_mix, &desc, &why);
    }
    if (!h) fail_with(why);
    return h;
}

} // namespace

bool Nimbra_AudioInit(void)
{
    if (s_running.load()) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Nimbra_LogError(kCategory, "SDL_InitSubSystem(SDL_INIT_AUDIO) failed: %s", SDL_GetError());
        return false;
    }
    s_mutex = SDL_CreateMutex();
    // From here on, a failure undoes the earlier steps in reverse order, ending with the audio
    // subsystem.
    if (!s_mutex) {
        Nimbra_LogError(kCategory, "SDL_CreateMutex failed: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    s_cond = SDL_CreateCond();
    if (!s_cond) {
        Nimbra_LogError(kCategory, "SDL_CreateCond failed: %s", SDL_GetError());
        destroy_locks();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    NimbraAudioMix_Start(&s_mix, 0);

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = NIMBRA_AUDIO_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = NIMBRA_AUDIO_CHANNELS;
    want.samples = NIMBRA_AUDIO_CHUNK_FRAMES;
    want.callback = audio_callback;
    SDL_AudioSpec have;
    SDL_zero(have);
    // No allowed changes: SDL converts to whatever the hardware wants. The device
    // starts paused, so the callback cannot run before the state is complete.
    s_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s_device == 0) {
        Nimbra_LogError(kCategory, "SDL_OpenAudioDevice failed: %s", SDL_GetError());
        NimbraAudioMix_Stop(&s_mix);
        destroy_locks();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    int32_t buffer_frames = 0;
    // Converts the device buffer length to frames at the mixer's rate, rounding up. When both
    // rates are equal, the result is have.samples itself.
    if (have.freq > 0 && have.samples > 0)
        buffer_frames =
            (int32_t)(((int64_t)have.samples * NIMBRA_AUDIO_RATE + have.freq - 1) / (int64_t)have.freq);
    // Set without the mutex: the device is still paused and s_running is still 0, so neither the
    // callback nor a public call touches the state yet.
    s_mix.device_buffer_frames = buffer_frames;
    s_main_thread = SDL_ThreadID();
    s_waiters.store(0);
    // Opens the gate once the state above is filled in, and before the device starts to call back.
    s_running.store(1);
    SDL_PauseAudioDevice(s_device, 0);
    Nimbra_LogInfo(kCategory, "audio device opened: %d Hz, %d ch, S16 buffer=%d frames", (int)NIMBRA_AUDIO_RATE,
                   (int)NIMBRA_AUDIO_CHANNELS, (int)buffer_frames);
    return true;
}

void Nimbra_AudioShutdown(void)
{
    if (!s_running.load()) return;
    s_running.store(0);
    // From here no call gets in. Waiting writers are woken and see the mixer gone;
    // calls already inside finish on the intact state. The broadcast is repeated
    // until the last one has left, so a writer that was about to wait is not missed.
    for (;;) {
        SDL_LockMutex(s_mutex);
        SDL_CondBroadcast(s_cond);
        SDL_UnlockMutex(s_mutex);
        // Do not shut down from the wait hook or anywhere else inside a counted call: that call
        // would keep the count above zero and this loop would never end.
        if (s_inside.load() == 0) break;
        SDL_Delay(1);
    }
    // Called without s_mutex held, because the callback may need that mutex to finish while the
    // close waits for it.
    SDL_CloseAudioDevice(s_device); // joins the audio thread: no callback after this
    s_device = 0;
    destroy_locks();
    // The mixer state goes last, when neither the callback nor a call can reach it.
    NimbraAudioMix_Stop(&s_mix);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Nimbra_AudioSetPaused(bool paused)
{
    Call call;
    if (!call.ok) return;
    if (paused) {
        // Once SDL has paused the device the callback no longer runs, so the streams'
        // audible positions can be brought up to the moment of the pause.
        SDL_PauseAudioDevice(s_device, 1);
        Locked lock;
        NimbraAudioMix_SetPaused(&s_mix, true, now_ns());
    } else {
        {
            // The mixer leaves its paused state before the device resumes, so the first callback
            // finds it running. The inner scope releases the mutex first, since SDL takes the
            // device lock to resume and that lock must not be requested while s_mutex is held.
            Locked lock;
            NimbraAudioMix_SetPaused(&s_mix, false, now_ns());
        }
        SDL_PauseAudioDevice(s_device, 0);
    }
}

void Nimbra_AudioSetMasterGain(float gain)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_SetMasterGain(&s_mix, gain);
}

// ---- Clips ----

namespace {

// Converts (or, without data, zero-fills) the samples and hands them to the mixer;
// the caller holds a Call. Conversion and copy happen outside the lock, so the
// callback never waits on them.
NimbraAudioHandle clip_create(const void* data, uint64_t frames, int32_t sample_rate, int32_t channels,
                              uint32_t source_format, bool is_mutable)
{
    const char* why = nullptr;
    int16_t* samples = nullptr;
    // On success samples points to a fresh buffer that belongs to this function until the mixer
    // adopts it.
    if (!NimbraAudioMix_ClipPrepare(data, frames, sample_rate, channels, source_format, &samples, &why)) {
        fail_with(why);
        return 0;
    }
    NimbraAudioHandle h;
    {
        Locked lock;
        h = NimbraAudioMix_ClipAdopt(&s_mix, samples, frames, sample_rate, channels, source_format, is_mutable,
                                     &why);
    }
    if (!h) {
        // The mixer did not take the buffer, so it is still ours to free.
        free(samples);
        fail_with(why);
    }
    return h;
}

} // namespace

NimbraAudioHandle Nimbra_AudioClipCreate(const void* data, uint64_t frames, int32_t sample_rate, int32_t channels,
                                         uint32_t source_format)
{
    Call call;
    if (!call.ok) {
        fail_with("audio mixer is not running");
        return 0;
    }
    // Refused here because clip_create takes null data as a request for a silent clip.
    if (!data) {
        fail_with("audio clip has no data");
        return 0;
    }
    return clip_create(data, frames, sample_rate, channels, source_format, false);
}

NimbraAudioHandle Nimbra_AudioClipCreateMutable(uint64_t frames, int32_t sample_rate, int32_t channels,
                                                uint32_t source_format)
{
    Call call;
    if (!call.ok) {
        fail_with("audio mixer is not running");
        return 0;
    }
    return clip_create(nullptr, frames, sample_rate, channels, source_format, true);
}

bool Nimbra_AudioClipWrite(NimbraAudioHandle clip, const NimbraAudioClipRegion* regions, int32_t region_count)
{
    Call call;
    if (!call.ok) return false;
    // The whole write happens under the mutex, so the callback does not mix a half-written region;
    // a long write makes the callback wait.
    Locked lock;
    return NimbraAudioMix_ClipWrite(&s_mix, clip, regions, region_count);
}

void Nimbra_AudioClipDestroy(NimbraAudioHandle clip)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_ClipDestroy(&s_mix, clip);
}

// ---- Voices ----

NimbraAudioVoiceHandle Nimbra_AudioVoicePlay(NimbraAudioHandle clip, float gain, float pan, float pitch, bool looping)
{
    return Nimbra_AudioVoicePlayFrom(clip, gain, pan, pitch, looping, 0);
}

NimbraAudioVoiceHandle Nimbra_AudioVoicePlayFrom(NimbraAudioHandle clip, float gain, float pan, float pitch,
                                                 bool looping, uint64_t start_frame)
{
    // Value initialisation leaves is_3d false and the position null, which marks a plain 2D voice.
    NimbraAudioMixPlayDesc desc{};
    desc.clip = clip;
    desc.gain = gain;
    desc.pan = pan;
    desc.pitch = pitch;
    desc.looping = looping;
    desc.start_frame = start_frame;
    return play(desc);
}

NimbraAudioVoiceHandle Nimbra_AudioVoicePlay3D(NimbraAudioHandle clip, float gain, float pitch, bool looping,
                                               const float* position, float min_distance, float max_distance)
{
    return Nimbra_AudioVoicePlay3DFrom(clip, gain, pitch, looping, position, min_distance, max_distance, 0);
}

NimbraAudioVoiceHandle Nimbra_AudioVoicePlay3DFrom(NimbraAudioHandle clip, float gain, float pitch, bool looping,
                                                   const float* position, float min_distance, float max_distance,
                                                   uint64_t start_frame)
{
    // pan keeps its zero from the initialiser, as a 3D voice takes a position instead.
    NimbraAudioMixPlayDesc desc{};
    desc.clip = clip;
    desc.gain = gain;
    desc.pitch = pitch;
    desc.looping = looping;
    desc.is_3d = true;
    desc.position = position;
    desc.min_distance = min_distance;
    desc.max_distance = max_distance;
    desc.start_frame = start_frame;
    return play(desc);
}

void Nimbra_AudioVoiceSetGain(NimbraAudioVoiceHandle voice, float gain)
{
    Call call;
    if (!call.ok) return;
    // Gain, pan, pitch, 3D position and velocity need only the mixer mutex, so a change can take
    // effect between two chunks of one device buffer.
    Locked lock;
    NimbraAudioMix_VoiceSetGain(&s_mix, voice, gain);
}

void Nimbra_AudioVoiceSetPan(NimbraAudioVoiceHandle voice, float pan)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_VoiceSetPan(&s_mix, voice, pan);
}

void Nimbra_AudioVoiceSetPitch(NimbraAudioVoiceHandle voice, float pitch)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_VoiceSetPitch(&s_mix, voice, pitch);
}

void Nimbra_AudioVoiceSet3DPosition(NimbraAudioVoiceHandle voice, float x, float y, float z)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_VoiceSet3DPosition(&s_mix, voice, x, y, z);
}

void Nimbra_AudioVoiceSet3DVelocity(NimbraAudioVoiceHandle voice, float x, float y, float z)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_VoiceSet3DVelocity(&s_mix, voice, x, y, z);
}

bool Nimbra_AudioVoiceSetLooping(NimbraAudioVoiceHandle voice, bool looping)
{
    Call call;
    if (!call.ok) return false;
    // Waits for a running callback to finish its whole buffer, unlike the setters above, so the
    // change falls between device buffers.
    DeviceLocked lock;
    return NimbraAudioMix_VoiceSetLooping(&s_mix, voice, looping);
}

bool Nimbra_AudioVoiceSetPosition(NimbraAudioVoiceHandle voice, uint64_t frame)
{
    Call call;
    if (!call.ok) return false;
    DeviceLocked lock;
    return NimbraAudioMix_VoiceSetPosition(&s_mix, voice, frame);
}

bool Nimbra_AudioVoiceGetCursors(NimbraAudioVoiceHandle voice, uint64_t* play_cursor, uint64_t* write_cursor)
{
    // Cleared before the gate, so the caller reads zeros even when the mixer is not running.
    if (play_cursor) *play_cursor = 0;
    if (write_cursor) *write_cursor = 0;
    Call call;
    if (!call.ok) return false;
    DeviceLocked lock;
    return NimbraAudioMix_VoiceGetCursors(&s_mix, voice, play_cursor, write_cursor);
}

bool Nimbra_AudioVoiceIsPlaying(NimbraAudioVoiceHandle voice)
{
    Call call;
    if (!call.ok) return false;
    DeviceLocked lock;
    return NimbraAudioMix_VoiceIsPlaying(&s_mix, voice);
}

void Nimbra_AudioVoiceStop(NimbraAudioVoiceHandle voice)
{
    Call call;
    if (!call.ok) return;
    DeviceLocked lock;
    NimbraAudioMix_VoiceStop(&s_mix, voice);
}

uint64_t Nimbra_AudioVoiceStopAndGetPosition(NimbraAudioVoiceHandle voice)
{
    Call call;
    if (!call.ok) return 0;
    // Stopping and reading the position share one lock, so nothing more is mixed between the two.
    DeviceLocked lock;
    return NimbraAudioMix_VoiceStopAndGetPosition(&s_mix, voice);
}

void Nimbra_AudioSetListener(const NimbraAudioListener* listener)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_SetListener(&s_mix, listener);
}

void Nimbra_AudioSetDistanceModel(float distance_factor, float rolloff_factor, float doppler_factor)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_SetDistanceModel(&s_mix, distance_factor, rolloff_factor, doppler_factor);
}

// ---- Streams ----

NimbraAudioHandle Nimbra_AudioStreamOpen(int32_t sample_rate, int32_t channels, uint32_t format,
                                         uint64_t capacity_frames, float gain)
{
    Call call;
    if (!call.ok) {
        fail_with("audio mixer is not running");
        return 0;
    }
    const char* why = nullptr;
    uint8_t* buffer = nullptr;
    // The ring is allocated before the lock is taken, so the callback does not wait for the
    // allocation.
    if (!NimbraAudioMix_StreamPrepare(sample_rate, channels, format, capacity_frames, &buffer, &why)) {
        fail_with(why);
        return 0;
    }
    NimbraAudioHandle h;
    {
        Locked lock;
        h = NimbraAudioMix_StreamAdopt(&s_mix, buffer, sample_rate, channels, format, capacity_frames, gain, &why);
    }
    if (!h) {
        // A stream that was not adopted leaves its ring with this function.
        free(buffer);
        fail_with(why);
    }
    return h;
}

uint64_t Nimbra_AudioStreamWrite(NimbraAudioHandle stream, const void* data, uint64_t frames)
{
    Call call;
    // Zero frames taken also tells a feeding loop that the mixer is gone; pcm_worker ends on such
    // a short write.
    if (!call.ok) return 0;
    Locked lock;
    return NimbraAudioMix_StreamWrite(&s_mix, stream, data, frames);
}

// Sleeps until the stream has room for the frames, or returns false when waiting is pointless.
// True describes the moment of the check: with several writers on one stream, another may take the
// room before the caller writes.
bool Nimbra_AudioStreamWaitWritable(NimbraAudioHandle stream, uint64_t frames)
{
    if (frames == 0) return true;
    Call call;
    if (!call.ok) return false;
    // The main thread is the one that resumes a paused device: it must never sleep
    // waiting for the mixer while the device is paused.
    const bool may_wait_paused = SDL_ThreadID() != s_main_thread;
    bool ready = false;
    // Locked by hand instead of through Locked, because the hook below needs the mutex released in
    // the middle of the loop.
    SDL_LockMutex(s_mutex);
    s_waiters.fetch_add(1);
    // Everything is checked again after a wake, since a broadcast may concern another stream and
    // condition variables can wake without cause. Testing s_running lets shut-down end the wait
    // with false.
    while (s_running.load()) {
        NimbraAudioWaitCheck check = NimbraAudioMix_StreamWaitCheck(&s_mix, stream, frames, may_wait_paused);
        if (check == NIMBRA_AUDIO_WAIT_READY) {
            ready = true;
            break;
        }
        if (check == NIMBRA_AUDIO_WAIT_FAIL) break;
        // Releases the mutex while asleep and holds it again on return, so the callback can go on
        // freeing room.
        SDL_CondWait(s_cond, s_mutex);
        if (NimbraAudioWaitHook hook = s_wait_hook.load()) {
            // The hook runs without the mutex, so it may make other audio calls. The stream can
            // change or close meanwhile, and the next round of the loop looks it up again by its
            // handle.
            SDL_UnlockMutex(s_mutex);
            hook(s_wait_hook_user.load());
            SDL_LockMutex(s_mutex);
        }
    }
    s_waiters.fetch_sub(1);
    SDL_UnlockMutex(s_mutex);
    return ready;
}

uint64_t Nimbra_AudioStreamWritableFrames(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return 0;
    Locked lock;
    return NimbraAudioMix_StreamWritableFrames(&s_mix, stream);
}

uint64_t Nimbra_AudioStreamQueuedFrames(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return 0;
    Locked lock;
    return NimbraAudioMix_StreamQueuedFrames(&s_mix, stream);
}

uint64_t Nimbra_AudioStreamCapacityFrames(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return 0;
    Locked lock;
    return NimbraAudioMix_StreamCapacityFrames(&s_mix, stream);
}

bool Nimbra_AudioStreamEnsureCapacity(NimbraAudioHandle stream, uint64_t frames)
{
    Call call;
    if (!call.ok) return false;
    int32_t channels = 0, bits = 0;
    NimbraAudioGrowCheck check;
    {
        Locked lock;
        check = NimbraAudioMix_StreamGrowCheck(&s_mix, stream, frames, &channels, &bits);
    }
    // Three outcomes: already large enough returns true, growth needed goes on, and any other
    // answer returns false.
    if (check != NIMBRA_AUDIO_GROW_NEEDED) return check == NIMBRA_AUDIO_GROW_ENOUGH;
    // The new ring is made outside the lock; the stream is checked again before it
    // moves in, since it may have started playing or been closed meanwhile.
    uint8_t* buffer = nullptr;
    const uint32_t format = bits == 8 ? NIMBRA_AUDIO_FORMAT_U8 : NIMBRA_AUDIO_FORMAT_S16;
    // Only the buffer comes back from this call and StreamGrow takes no rate, so the mixer's own
    // rate is passed. No reason is asked for, so a failure here does not set SDL's error text.
    if (!NimbraAudioMix_StreamPrepare(NIMBRA_AUDIO_RATE, channels, format, frames, &buffer, nullptr)) return false;
    bool grown;
    {
        Locked lock;
        grown = NimbraAudioMix_StreamGrow(&s_mix, stream, buffer, frames, channels, bits);
    }
    // If the second check refused the new ring, it was never handed over and is freed here.
    if (!grown) free(buffer);
    return grown;
}

void Nimbra_AudioStreamPlay(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    // The clock is read after the mutex is taken, so time spent waiting for the lock does not make
    // the timestamp stale. Pause, flush and the audible position do the same.
    NimbraAudioMix_StreamPlay(&s_mix, stream, now_ns());
}

void Nimbra_AudioStreamPause(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return;
    // When the pause sets wake_writers, the lock's destructor wakes the sleeping writers so they
    // can check their stream again; VekAudioOutput_Stop counts on this to release its worker.
    Locked lock;
    NimbraAudioMix_StreamPause(&s_mix, stream, now_ns());
}

void Nimbra_AudioStreamFlush(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_StreamFlush(&s_mix, stream, now_ns());
}

void Nimbra_AudioStreamSetGain(NimbraAudioHandle stream, float gain)
{
    Call call;
    if (!call.ok) return;
    Locked lock;
    NimbraAudioMix_StreamSetGain(&s_mix, stream, gain);
}

bool Nimbra_AudioStreamIsPlaying(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return false;
    Locked lock;
    return NimbraAudioMix_StreamIsPlaying(&s_mix, stream);
}

uint64_t Nimbra_AudioStreamConsumedFrames(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return 0;
    Locked lock;
    return NimbraAudioMix_StreamConsumedFrames(&s_mix, stream);
}

uint64_t Nimbra_AudioStreamAudibleFrames(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return 0;
    Locked lock;
    // The position depends on the time of the call as well as on the stream, so it can differ
    // between two calls with no chunk mixed in between.
    return NimbraAudioMix_StreamAudibleFrames(&s_mix, stream, now_ns());
}

uint64_t Nimbra_AudioStreamUnderrunCount(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return 0;
    Locked lock;
    return NimbraAudioMix_StreamUnderrunCount(&s_mix, stream);
}

void Nimbra_AudioStreamClose(NimbraAudioHandle stream)
{
    Call call;
    if (!call.ok) return;
    // Writers asleep on this stream need the wake on the way out, after which their check runs
    // against a closed handle.
    Locked lock;
    NimbraAudioMix_StreamClose(&s_mix, stream);
}

// Reads one atomic and touches no mixer state, so it needs neither the gate nor the mutex and also
// works when the mixer is not running.
int32_t Nimbra_AudioStreamWaiterCount(void) { return s_waiters.load(); }

void Nimbra_AudioSetWaitHook(NimbraAudioWaitHook hook, void* user)
{
    // Stored before the hook, because a waiter loads the hook first: one that sees the new hook
    // then finds its user value already in place.
    s_wait_hook_user.store(user);
    s_wait_hook.store(hook);
}

/*
 * Forms the public face of the wave side: calls take the wave lock and forward to the tracks, the
 * streamer or the dispatcher. The lock is a count in the engine, and OzWave_Update gives up its
 * tick whenever the count is not zero, so a tick cannot mix while a call is halfway through
 * changing the tracks. OzWave_Init sets the count to zero and has to come before the other calls.
 */
#include "ozmel/oz_wave.h"

#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"
#include "ozmel/oz_tracks.h"

namespace {

// Holds the wave lock for one public call.
struct WaveLock {
    // The destructor runs after the return expression has been evaluated, so a forwarded call in a
    // return statement is still covered, on whichever path the function leaves.
    explicit WaveLock(OzmelEngine* e) : engine(e) { OzWave_Lock(engine); }
    ~WaveLock() { OzWave_Unlock(engine); }
    OzmelEngine* engine;
};

}  // namespace

void OzWave_Lock(OzmelEngine* engine)
{
    // A count rather than a flag, so locked calls may nest; updates resume when the outermost
    // holder lets go.
    engine->wave.lock_count += 1;
}

void OzWave_Unlock(OzmelEngine* engine)
{
    // A surplus unlock leaves the count at zero; a negative count would also read as locked in
    // OzWave_Update and stop the mixing.
    if (engine->wave.lock_count > 0) {
        engine->wave.lock_count -= 1;
    }
}

int OzWave_Init(OzmelEngine* engine)
{
    engine->wave.lock_count = 0;
    return OzTracks_Init(engine);
}

int OzWave_Deinit(OzmelEngine* engine)
{
    WaveLock lock(engine);
    return OzTracks_Deinit(engine);
}

void OzWave_Update(OzmelEngine* engine)
{
    // The tick is skipped, not waited for or queued.
    if (engine->wave.lock_count != 0) {
        return;
    }
    WaveLock lock(engine);
    // The MIDI lock is taken inside the wave lock and given back first, as the wave lock is
    // released on leaving the function.
    OzMidi_Lock(engine);
    OzTracks_Update(engine);
    OzMidi_Unlock(engine);
}

int OzWave_Pause(OzmelEngine* engine)
{
    WaveLock lock(engine);
    return OzTracks_Pause(engine);
}

int OzWave_Resume(OzmelEngine* engine)
{
    WaveLock lock(engine);
    return OzTracks_Resume(engine);
}

int OzWave_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t loop_mode)
{
    WaveLock lock(engine);
    // The 0 is the buffer id, which marks a sound that is not streamed; OzWave_StartStream uses
    // the same track call with a real id.
    return OzTracks_StartSound(engine, sound, priority, 0, loop_mode);
}

int OzWave_StopSoundById(OzmelEngine* engine, OzmelSoundId sound)
{
    WaveLock lock(engine);
    return OzTracks_StopSoundById(engine, sound);
}

int OzWave_StopAllSounds(OzmelEngine* engine)
{
    WaveLock lock(engine);
    return OzTracks_StopAllSounds(engine);
}

OzmelSoundId OzWave_GetNextSound(OzmelEngine* engine, OzmelSoundId after)
{
    WaveLock lock(engine);
    return OzTracks_GetNextSound(engine, after);
}

int OzWave_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value)
{
    WaveLock lock(engine);
    return OzTracks_SetParam(engine, sound, param, value);
}

int OzWave_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param)
{
    WaveLock lock(engine);
    return OzTracks_GetParam(engine, sound, param);
}

void OzWave_ApplyGroupVol(OzmelEngine* engine)
{
    WaveLock lock(engine);
    OzTracks_ApplyGroupVol(engine);
}

// Wave sounds have no hooks.
int OzWave_SetHook(OzmelEngine*, OzmelSoundId, int32_t)
{
    // Setting a hook is accepted and ignored, while reading one reports failure.
    return 0;
}

int OzWave_GetHook(OzmelEngine*, OzmelSoundId)
{
    return OZMEL_ERR_FAIL;
}

int OzWave_StartStream(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t buffer_id)
{
    // A buffer id of 0 is refused because the track call would take it for an ordinary sound. Both
    // checks run before the lock is taken.
    if (!OzFiles_IsSoundIdValid(engine, sound) || buffer_id == 0) {
        return OZMEL_ERR_FAIL;
    }
    WaveLock lock(engine);
    return OzTracks_StartSound(engine, sound, priority, buffer_id, 0);
}

int OzWave_SwitchStream(OzmelEngine* engine, OzmelSoundId old_sound, OzmelSoundId new_sound, void* fade_buffer,
                        int32_t fade_length, int32_t same_position)
{
    // Just the new sound is checked here; the old one is passed on as given.
    if (!OzFiles_IsSoundIdValid(engine, new_sound)) {
        return OZMEL_ERR_FAIL;
    }
    WaveLock lock(engine);
    return OzDispatch_SwitchStream(engine, old_sound, new_sound, fade_buffer, fade_length, same_position);
}

int OzWave_ProcessStreams(OzmelEngine* engine)
{
    WaveLock lock(engine);
    OzStreamer_ProcessStreams(engine);
    return 0;
}

OzmelSoundId OzWave_QueryNextStream(OzmelEngine* engine, OzmelSoundId sound, int32_t* capacity, int32_t* threshold,
                                    int32_t* available)
{
    WaveLock lock(engine);
    return OzTracks_QueryNextStream(engine, sound, capacity, threshold, available);
}

int OzWave_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    // Holding the lock keeps a tick from moving the tracks while the image is being copied.
    WaveLock lock(engine);
    return OzTracks_Save(engine, buffer, size);
}

int OzWave_Restore(OzmelEngine* engine, const void* buffer, int32_t size)
{
    WaveLock lock(engine);
    return OzTracks_Restore(engine, buffer, size);
}

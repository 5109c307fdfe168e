// Stand-ins for the MIDI module (players, sequencers, part slots, sustain) and the wave
// side (tracks, mixer, streams) until they are built: nothing plays, so every sound is
// refused and every query answers "not playing". Each function leaves this file when
// its module arrives.
#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"
#include "ozmel/oz_wave.h"

// ---- MIDI module ----

int OzMidi_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "MIDI engine...");
    engine->midi.busy = 0;
    engine->midi.paused = 0;
    return 0;
}

int OzMidi_Deinit(OzmelEngine* engine)
{
    engine->midi.busy = 1;
    engine->midi.paused = 1;
    return 0;
}

void OzMidi_Lock(OzmelEngine* engine)
{
    engine->midi.busy += 1;
}

int OzMidi_Unlock(OzmelEngine* engine)
{
    if (engine->midi.busy != 0) {
        engine->midi.busy -= 1;
    }
    return engine->midi.busy;
}

void OzMidi_Update(OzmelEngine*) {}

int OzMidi_Pause(OzmelEngine* engine)
{
    engine->midi.paused = 1;
    return 0;
}

int OzMidi_Resume(OzmelEngine* engine)
{
    engine->midi.paused = 0;
    return 0;
}

int OzMidi_StartSound(OzmelEngine*, OzmelSoundId, int32_t)
{
    return OZMEL_ERR_FAIL;
}

int OzMidi_StopSound(OzmelEngine*, OzmelSoundId)
{
    return OZMEL_ERR_FAIL;
}

int OzMidi_StopAllSounds(OzmelEngine*)
{
    return 0;
}

OzmelSoundId OzMidi_GetNextSound(OzmelEngine*, OzmelSoundId)
{
    return 0;
}

int OzMidi_SetParam(OzmelEngine*, OzmelSoundId, int32_t, int32_t)
{
    return OZMEL_ERR_NO_SOUND;
}

int OzMidi_GetParam(OzmelEngine*, OzmelSoundId, int32_t param)
{
    return param == OZMEL_PARAM_PLAYING ? 0 : OZMEL_ERR_NO_SOUND;
}

int OzMidi_SetHook(OzmelEngine*, OzmelSoundId, int32_t)
{
    return OZMEL_ERR_NO_SOUND;
}

int OzMidi_GetHook(OzmelEngine*, OzmelSoundId)
{
    return OZMEL_ERR_NO_SOUND;
}

int OzMidi_Jump(OzmelEngine*, OzmelSoundId, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return OZMEL_ERR_NO_SOUND;
}

int OzMidi_Scan(OzmelEngine*, OzmelSoundId, int32_t, int32_t, int32_t, int32_t)
{
    return OZMEL_ERR_NO_SOUND;
}

int OzMidi_SendMidiMsg(OzmelEngine*, OzmelSoundId, int32_t, int32_t, int32_t)
{
    return OZMEL_ERR_NO_SOUND;
}

int OzMidi_ShareParts(OzmelEngine*, OzmelSoundId, OzmelSoundId)
{
    return OZMEL_ERR_FAIL;
}

void OzMidi_ApplyGroupVol(OzmelEngine*) {}

int OzMidi_Panic(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "Panic Button!...");
    return 0;
}

// ---- Wave side ----

int OzWave_Init(OzmelEngine*)
{
    return 0;
}

int OzWave_Deinit(OzmelEngine*)
{
    return 0;
}

void OzWave_Update(OzmelEngine*) {}

int OzWave_Pause(OzmelEngine*)
{
    return 0;
}

int OzWave_Resume(OzmelEngine*)
{
    return 0;
}

int OzWave_StartSound(OzmelEngine*, OzmelSoundId, int32_t, int32_t)
{
    return OZMEL_ERR_FAIL;
}

int OzWave_StopSoundById(OzmelEngine*, OzmelSoundId)
{
    return OZMEL_ERR_FAIL;
}

int OzWave_StopAllSounds(OzmelEngine*)
{
    return 0;
}

OzmelSoundId OzWave_GetNextSound(OzmelEngine*, OzmelSoundId)
{
    return 0;
}

int OzWave_SetParam(OzmelEngine*, OzmelSoundId, int32_t, int32_t)
{
    return OZMEL_ERR_NO_SOUND;
}

int OzWave_GetParam(OzmelEngine*, OzmelSoundId, int32_t param)
{
    return param == OZMEL_PARAM_PLAYING ? 0 : OZMEL_ERR_NO_SOUND;
}

void OzWave_ApplyGroupVol(OzmelEngine*) {}

int OzWave_SetHook(OzmelEngine*, OzmelSoundId, int32_t)
{
    return 0;
}

int OzWave_GetHook(OzmelEngine*, OzmelSoundId)
{
    return -2;
}

int OzWave_StartStream(OzmelEngine*, OzmelSoundId, int32_t, int32_t)
{
    return OZMEL_ERR_FAIL;
}

int OzWave_SwitchStream(OzmelEngine*, OzmelSoundId, OzmelSoundId, void*, int32_t, int32_t)
{
    return OZMEL_ERR_FAIL;
}

int OzWave_ProcessStreams(OzmelEngine*)
{
    return 0;
}

int OzWave_QueryNextStream(OzmelEngine*, OzmelSoundId, int32_t*, int32_t*, int32_t*)
{
    return OZMEL_ERR_NO_SOUND;
}

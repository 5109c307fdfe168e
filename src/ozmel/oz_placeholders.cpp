// Stand-ins for the wave side (tracks, mixer, streams) and the instrument-bank dialect
// until they are built: no wave sound and no dialect sound plays, so every such sound is
// refused and every query answers "not playing". Each function leaves this file when its
// module arrives.
#include "ozmel/oz_dorvik.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_wave.h"
#include "ozmel/oz_wave_renderer.h"

// ---- Instrument-bank dialect ----

int ozmel_dorvik_validate_sound(const void*, int64_t)
{
    return 0;
}

int OzDorvik_SetPackedHook(OzmelPlayer*, int32_t)
{
    return OZMEL_ERR_BAD_ARG;
}

void OzDorvik_SysEx(OzmelEngine*, OzmelSeq*, const uint8_t*, uint32_t) {}

void OzDorvik_ApplyInstrument(OzmelEngine*, OzmelPlayer*, int) {}

void OzDorvik_SetRolandProgram(OzmelEngine*, OzmelPlayer*, int, int) {}

void OzDorvik_SelectRolandPart(OzmelEngine*, OzmelPlayer*, int) {}

// ---- Wave side ----

// The renderer is already real: its ring stays empty, so the wave part is silence.
int OzWave_Init(OzmelEngine* engine)
{
    return OzWaveRenderer_Init(engine);
}

int OzWave_Deinit(OzmelEngine* engine)
{
    return OzWaveRenderer_Deinit(engine);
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

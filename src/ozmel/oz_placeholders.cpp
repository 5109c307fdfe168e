// Stand-ins for the wave streams' loading and switching and the instrument-bank dialect
// until they are built: no stream is ever switched or refilled and no dialect sound
// plays, so every such call is refused and every query answers "none". Each function leaves this file when its
// module arrives.
#include "ozmel/oz_dorvik.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_wave.h"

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

// ---- Wave streams: loading, switching and queries ----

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

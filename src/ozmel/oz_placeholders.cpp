// Stand-ins for the instrument-bank dialect until it is built: no dialect sound plays,
// so every such call is refused. Each function leaves this file when its module
// arrives.
#include "ozmel/oz_dorvik.h"
#include "ozmel/oz_engine.h"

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

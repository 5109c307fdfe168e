/*
 * Stores the requested sequence and returns it; starting a script leaves it unchanged.
 */
#include "ozmel/fscript.h"

const char initData[] = "";

int32_t fscript_MsStartScript(const char*) { return 0; }

uint16_t fscript_requestedsequence;

uint16_t fscript_MsSetSequence(uint16_t sequence)
{
    fscript_requestedsequence = sequence;
    return sequence;
}

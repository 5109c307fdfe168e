// The flight music script.
#pragma once

#include <cstdint>

// The script's initial entry.
extern const char initData[];

// Resets the script to its start state (the argument is not used); returns 0.
int32_t fscript_MsStartScript(const char* data);

// Switches the flight music to a sequence of the script; returns the sequence that
// plays. Until the flight music script is built the request is only remembered.
uint16_t fscript_MsSetSequence(uint16_t sequence);
// The last sequence asked for (0 none).
extern uint16_t fscript_requestedsequence;

// The flight music script.
#pragma once

#include <cstdint>

// The script's initial entry.
extern const char initData[];

// Resets the script to its start state (the argument is not used); returns 0.
int32_t fscript_MsStartScript(const char* data);

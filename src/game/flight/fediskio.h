// The flight's unrecoverable file and memory errors.
#pragma once

#include <cstdint>

// Ends the program with the game's fatal message of that index (0: out of memory).
// Does not return.
[[noreturn]] void fediskio_fatalerror(int32_t index);

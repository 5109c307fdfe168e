#include "ozmel/ozmel_nuked_sc55.h"

#include <cstdio>

// Until the emulator kit is built into the program no ROM set is supported: every
// folder is refused with the reason a folder without a complete set gets.
OzmelNukedSc55Romset* ozmel_nuked_sc55_romset_load(const char* directory, char* error, size_t error_size)
{
    if (!directory || !directory[0]) {
        if (error && error_size) snprintf(error, error_size, "SC-55 ROM directory is empty.");
        return nullptr;
    }
    if (error && error_size)
        snprintf(error, error_size, "No complete supported SC-55 or SC-55mkII ROM set was found in '%s'.", directory);
    return nullptr;
}

const char* ozmel_nuked_sc55_romset_name(const OzmelNukedSc55Romset*) { return nullptr; }

void ozmel_nuked_sc55_romset_release(OzmelNukedSc55Romset*) {}

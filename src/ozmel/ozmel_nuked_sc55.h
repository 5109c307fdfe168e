// The SC-55 MIDI back end's ROM sets: the ROM dumps a user keeps in a folder, loaded
// once and borrowed by the back end.
#pragma once

#include <cstddef>

struct OzmelNukedSc55Romset;

// Finds and loads the preferred complete SC-55 ROM set in a host folder; null with a
// reason ("SC-55 ROM directory is empty." for no folder). On success the reason is
// made empty.
OzmelNukedSc55Romset* ozmel_nuked_sc55_romset_load(const char* directory, char* error, size_t error_size);
// The set's name, or null when it has none.
const char* ozmel_nuked_sc55_romset_name(const OzmelNukedSc55Romset* set);
// Frees a set; null is ignored.
void ozmel_nuked_sc55_romset_release(OzmelNukedSc55Romset* set);

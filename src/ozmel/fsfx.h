// The flight's sound effects. Until they are built, loading only checks that the bank
// file is there and loads no effect.
#pragma once

#include <cstdint>

// Loads the effect bank of flight storage -> effects loaded.
int32_t fsfx_loadsfx(const char* path);
// Stops the looping effects and frees every loaded effect.
void fsfx_freesfx(void);

enum { VEK_FLIGHT_SOUND_SLOTS = 131 };
// The flight sound slots by flight sound id (0-130): each a loaded sound's data or
// null. Until the sound banks are loaded into them every slot stays null.
extern void* soundhandles[VEK_FLIGHT_SOUND_SLOTS];

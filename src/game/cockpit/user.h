// The player's controls. Until they are built only the replay check below exists.
#pragma once

#include <cstdint>

// Stops a running replay recording; until the recorder is built the calls are only
// counted.
void user_checkreplaycamera(void);
extern int32_t user_replaychecks;
// The player's input for one flight frame.
void user_userinterface(void);

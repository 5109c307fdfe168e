// The flight's keyboard.
#pragma once

#include <cstdint>

// The next key of the key queue, 0 when none.
int32_t FlightInput_GetChar(void);

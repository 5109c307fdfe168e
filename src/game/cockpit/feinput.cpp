#include "game/cockpit/feinput.h"

#include "app/vek_input.h"

int32_t FlightInput_GetChar(void) { return VekInput_ReadKey(); }

/*
 * Holds the number of the screen showing; SetActive returns the old one so a caller can put it
 * back later.
 */
#include "game/flight/vek_flight_screen.h"

namespace {
int32_t s_flight_screen;
} // namespace

void VekFlightScreen_Reset(void) { s_flight_screen = VEK_FLIGHT_SCREEN_FLIGHT; }

int32_t VekFlightScreen_Active(void) { return s_flight_screen; }

int32_t VekFlightScreen_SetActive(int32_t value)
{
    int32_t previous = s_flight_screen;
    s_flight_screen = value;
    return previous;
}

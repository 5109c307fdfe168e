#include "game/flight/vek_flight_screen.h"

namespace {
bool s_flight_screen_active;
bool s_pause_active;
} // namespace

void VekFlightScreen_Reset(void) { s_flight_screen_active = false; }
bool VekFlightScreen_Active(void) { return s_flight_screen_active; }
bool VekFlightPause_IsActive(void) { return s_pause_active; }

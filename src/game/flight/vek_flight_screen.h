// The flight-screen and in-flight pause flags the application shell reads. Until the
// flight simulation is built nothing sets them.
#pragma once

// Clears the flight-screen-active flag.
void VekFlightScreen_Reset(void);
// True while the classic flight screen is shown.
bool VekFlightScreen_Active(void);
// True while the in-flight pause is active. No side effects.
bool VekFlightPause_IsActive(void);

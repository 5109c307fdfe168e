// Which flight screen is showing, for the remaster presentation: 0 the flight, 1-7 an
// in-flight room (room number + 1), 8 the after-flight replay question, 9 the replay
// viewer. The runtime reports it into the snapshot every tick. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_FLIGHT_SCREEN_FLIGHT = 0,
    VEK_FLIGHT_SCREEN_REPLAY_QUESTION = 8,
    VEK_FLIGHT_SCREEN_REPLAY_VIEWER = 9,
};

// Flight screen := 0.
void VekFlightScreen_Reset(void);
int32_t VekFlightScreen_Active(void);
// Stores the value and returns the previous one.
int32_t VekFlightScreen_SetActive(int32_t value);

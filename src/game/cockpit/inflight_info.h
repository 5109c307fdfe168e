// The in-flight rooms (goals 0 ... settings menu 6) as tasks above the flight.
#pragma once

#include <cstdint>

// Pushes the in-flight room `room`; false when the task stack refused it.
bool VekInflightInfo_Begin(int32_t room);

// The map room's state that the rest of the flight reads. Main thread only.
#pragma once

#include <cstdint>

// Nonzero while the map room shows.
extern uint8_t maproom_active;

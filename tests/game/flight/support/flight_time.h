// Time and table helpers for flight tests: simulated time fed in runtime-sized slices,
// a flight profile by edition and update rate, and a cleared world.
#pragma once

#include "services/vek_profile.h"

#include <cstdint>

// Feeds `us` microseconds of simulated time in slices of at most 64000 us.
void FlightTime_AdvanceUs(uint64_t us);
// Feeds whole 4000 us flight ticks.
void FlightTime_AdvanceTicks(uint32_t ticks);
// A valid flight profile: edition 0 VEK95, 1 VEK98; update rate 0-2.
VekFlightProfile FlightTime_Profile(uint32_t edition, uint32_t update_rate);
// Zeroes the object, craft, mover and static tables and the player state (no player
// slot).
void FlightWorld_Clear(void);

// A fresh flight world for a test, and the world hash: the bytes of every world table
// (pointer fields counted as zero), both random seeds, the mission clock and time left,
// the backdrop layout and the creation counters. Two worlds hash alike exactly when
// they hold the same state, so the hash pins a load or a scenario bit for bit.
#pragma once

#include <cstdint>

// Clears every world table, the catalogue, the mission records, timers, clock,
// backdrops, the creation staging values, the message and sound call records and the
// random seeds (both back to 0x2357); the player's side and the frame rate globals
// the loader sets get their start values back.
void FlightWorld_Reset(void);
// 64-bit FNV-1a over the world state listed above.
uint64_t FlightWorld_Hash(void);

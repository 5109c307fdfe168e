// Flight-wide switches the in-flight options write and the flight reads: whether a
// flight is running, the cheat marker, the collision and cheat switches, the
// starship explosion detail.
#pragma once

#include <cstdint>

// Non-zero while a flight is running.
extern int16_t maingameflag;
// Set once a cheat was used during the flight; only ever or-ed, never cleared here.
extern uint8_t cheatingflag;
// 0 off, 1 on.
extern uint8_t inflight_collision;
extern uint8_t inflight_invulnerable;
extern uint8_t inflight_unlimited;
// Starship explosion detail mask: (4096 << ship detail level 0..2) - 1, so 4095,
// 8191 or 16383.
extern int16_t starshipexplodetail;

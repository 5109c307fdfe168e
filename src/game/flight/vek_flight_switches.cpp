/*
 * Start values: collision on, cheats off, the finest explosion detail mask.
 */
#include "game/flight/vek_flight_switches.h"

int16_t maingameflag;
uint8_t cheatingflag;
uint8_t inflight_collision = 1;
uint8_t inflight_invulnerable;
uint8_t inflight_unlimited;
int16_t starshipexplodetail = 16383;

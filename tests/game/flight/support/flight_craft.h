// A craft for the weapons, collision and damage tests: placed in its slot with every
// system and instrument working, level flight along its forward axis (matrix still to
// be built), no target, threat, tow or bounce partner, boost off, every component
// budget "not damageable", side 1.
#pragma once

#include "game/flight/vek_world.h"

#include <cstdint>

VekCraft& FlightCraft_Make(uint16_t slot, uint8_t species, uint8_t spec);

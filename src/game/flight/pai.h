// The pilot AI: its frame, its per-craft set-up and the rotation helper the rest of the
// flight uses. Main thread only.
#pragma once

#include "game/flight/vek_world.h"

#include <cstdint>

// Plan of a mission order code (0-32) for a group leader and for a follower.
enum : int32_t { PAI_ORDER_CODES = 33 };
extern const uint8_t ordersldr[PAI_ORDER_CODES];
extern const uint8_t ordersflw[PAI_ORDER_CODES];

// Results of pai_calcrotatedpoint.
extern int32_t rotatedx, rotatedy, rotatedz;

// Runs the pilot AI of every craft for one AI period.
void pai_updateplaneai(void);
// Rotates the craft-local vector (right x, up y, forward z) by the object's rotation
// matrix into rotatedx, rotatedy, rotatedz, rebuilding the matrix first when it is
// marked dirty. Each product is shifted right by 15 on its own before the sum.
void pai_calcrotatedpoint(VekObject* object, int16_t x, int16_t y, int16_t z);
// Builds the AI context of the craft in the slot and starts its plan.
void pai_setupcraftaivars(uint16_t slot);
void pai_initplan(uint16_t slot);

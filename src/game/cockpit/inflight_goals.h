// The goal counts of the in-flight goals room: for each goal set 0 to 2, how many
// goals the room lists and how many of them are achieved. The room clears and counts
// them anew whenever it draws its list; otherwise they keep their values (zero at
// start). The mission reports of the officer talk and the map room read them.
#pragma once

#include <cstdint>

enum { VEK_GOAL_SETS = 3 };

extern int32_t goalsCount[VEK_GOAL_SETS];
extern int32_t goalsCompletedCount[VEK_GOAL_SETS];
// Bonus goals the room left out at its last drawing (missions of kind 4 show failed
// and pending bonus goals only once they are completed).
extern int32_t goalsHiddenBonusCount;

// All three back to zero (start-up, each drawing, tests).
void VekInflightGoals_Reset(void);

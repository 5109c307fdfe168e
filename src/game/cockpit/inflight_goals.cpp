#include "game/cockpit/inflight_goals.h"

#include <cstring>

int32_t goalsCount[VEK_GOAL_SETS];
int32_t goalsCompletedCount[VEK_GOAL_SETS];

void VekInflightGoals_Reset(void)
{
    memset(goalsCount, 0, sizeof(goalsCount));
    memset(goalsCompletedCount, 0, sizeof(goalsCompletedCount));
}

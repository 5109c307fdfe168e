// Volume groups: sixteen set volumes (what the host set) and sixteen effective volumes.
// effective(0) = set(0); effective(g) = (set(g) + 1) x set(0) >> 7 for the others.
// ozmel_set_group_volume and ozmel_get_group_volume (ozmel.h) are this module's.
#pragma once

#include "ozmel/ozmel.h"

struct OzGroupsState {
    int32_t set[OZMEL_GROUP_COUNT];
    int32_t effective[OZMEL_GROUP_COUNT];
};

// Every set and effective volume 127. 0.
int OzGroups_Init(OzmelEngine* engine);
int OzGroups_Deinit(OzmelEngine* engine);  // 0

// Data the remaster recovers per mission and rebuilds when a new mission loads.
#pragma once

#include <cstdint>

// Counts one more mission load.
void VekRecoveredData_AdvanceMissionLoadGeneration(void);
// Mission loads counted so far.
uint32_t VekRecoveredData_MissionLoadGeneration(void);

/*
 * Keeps one counter, zero at start, raised and read through two functions.
 */
#include "remaster/vek_recovered_data.h"

namespace {
uint32_t s_generation;
} // namespace

void VekRecoveredData_AdvanceMissionLoadGeneration(void) { ++s_generation; }

uint32_t VekRecoveredData_MissionLoadGeneration(void) { return s_generation; }

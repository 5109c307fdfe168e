// The pilot AI's frame.
#pragma once

// Runs the pilot AI of every craft for one AI period.
void pai_updateplaneai(void);

#include <cstdint>

// The result of the last point rotation.
extern int32_t rotatedx, rotatedy, rotatedz;

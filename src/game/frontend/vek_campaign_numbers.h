// The campaign position of the current tour flight: its battle and mission numbers.
// Until the campaign model is built they hold 0.
#pragma once

#include <cstdint>

extern uint8_t currentbattle;
extern uint8_t currentmission;

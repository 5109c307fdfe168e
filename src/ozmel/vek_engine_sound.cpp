#include "ozmel/vek_engine_sound.h"

uint8_t g_playerEngineSoundUpdateEnabled;

// No engine sound plays until the flight sound effects exist, so there is nothing to
// stop yet.
void VekPlayerEngineSound_StopActive(void) {}

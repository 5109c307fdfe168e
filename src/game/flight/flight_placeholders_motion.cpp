// Stand-ins the movement pass calls whose modules are not built yet. Each definition
// leaves this file when its module arrives.
#include "game/flight/collide.h"
#include "game/flight/gate.h"
#include "game/flight/vek_world.h"

// ---- Training course history: nothing is kept yet ----
void gate_savegatelastpos(void) {}

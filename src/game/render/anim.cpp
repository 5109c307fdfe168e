#include "game/render/anim.h"

#include "game/flight/vek_flight_task.h"

void anim_updateanimation(void) {}

// Until the hyperspace sequence is drawn, an arrival ends as soon as it starts.
void anim_dohyperspace(void) { hyperspaceflag = 0; }

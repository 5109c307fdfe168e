// Stand-ins the movement pass calls whose modules are not built yet. Each definition
// leaves this file when its module arrives.
#include "game/flight/collide.h"
#include "game/flight/gate.h"
#include "game/flight/vek_world.h"

// ---- Explosions: the object takes the explosion species and stops being a craft or
// projectile; no snapshot event and no sound yet ----
void collide_makeobjectexplosion(uint16_t slot, uint8_t species)
{
    if (slot >= VEK_OBJECT_SLOTS) {
        return;
    }
    VekObject* o = &objects[slot];
    o->species = species;
    o->family = 5;
    o->genus = 13;
    o->life = 0;
}

// ---- Training course history: nothing is kept yet ----
void gate_savegatelastpos(void) {}

/*
 * Links an object slot to the craft record of the same number, setting only the fields named here;
 * the others keep what they held.
 */
#include "game/flight/support/flight_craft.h"

#include <cstring>

VekCraft& FlightCraft_Make(uint16_t slot, uint8_t species, uint8_t spec)
{
    VekObject& o = objects[slot];
    o.species = species;
    // Read from the catalogue, so the species row must be filled in first.
    o.genus = species_table[species].genus;
    o.family = 0;
    o.identity = (uint16_t)(100 + slot);
    o.pitch = 0x4000;
    o.dirdirty = 1;
    o.matrixdirty = 1;
    o.side = 1;
    VekCraft& c = crafts[slot];
    c.spec = spec;
    c.systems = c.fittedsystems = 0x03FF;
    c.systems2 = c.fittedsystems2 = 0x1FFF;
    c.boost = 0xFFFF;
    c.threat = 255;
    c.target = 0xFFFF;
    c.spin_decay = 0xFFFF;
    c.partner = 0xFFFF;
    std::memset(c.component_budget, 255, sizeof c.component_budget);
    o.companion = &c;
    return c;
}

#include "remaster/flight/vek_flight_object.h"

#include <cstring>

#include "services/vek_snapshot.h"

// How the capture's record carries the roles:
//   packed appearance, bytes low to high: source species, source mesh, markings-off
//     byte, size class -> parent species, component shown, size;
//   whole-craft state -> state;
//   flags bit 3 -> not drawn (the capture sets bits 0..2 only);
//   markings version -> tint; its second copy (kept only for models with marking
//     variants) -> variant;
//   shape byte -> an explosion's stage.
void VekFlightObject_View(const VekSnapshotFlight* object, VekFlightObjectView* out)
{
    if (!out) return;
    std::memset(out, 0, sizeof(*out));
    if (!object) return;
    out->identity = object->identity;
    out->slot = object->slot;
    out->type = object->type;
    out->species = object->species;
    out->parent_species = (uint8_t)(object->appearance & 0xFF);
    out->component = (uint8_t)((object->appearance >> 8) & 0xFF);
    out->size = (uint8_t)((object->appearance >> 24) & 0xFF);
    out->state = object->craft_state;
    out->not_drawn = (uint8_t)((object->flags >> 3) & 1);
    out->highlight = object->highlight;
    out->tint = object->markings_version;
    out->variant = object->markings_version_copy;
    out->stage = object->shape;
    out->position[0] = object->x;
    out->position[1] = object->y;
    out->position[2] = object->z;
    std::memcpy(out->orientation, object->orientation, sizeof(out->orientation));
    out->first_component = object->first_component;
    out->component_count = object->component_count;
}

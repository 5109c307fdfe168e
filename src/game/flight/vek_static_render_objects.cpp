/*
 * Copies a static into a per-index object record, so a returned pointer stays valid but its
 * contents are rewritten by the next call for that index.
 */
#include "game/flight/vek_static_render_objects.h"

#include "game/flight/vek_world.h"

namespace {
VekObject s_static_render_objects[VEK_FLIGHT_STATIC_SLOTS];
} // namespace

const VekObject* VekStaticRenderObjects_Get(int32_t static_index)
{
    if (static_index < 0 || static_index >= VEK_FLIGHT_STATIC_SLOTS) return nullptr;
    VekObject& o = s_static_render_objects[static_index];
    o = VekObject{};
    const VekStaticObject& s = staticobjects[static_index];
    o.identity = (uint16_t)(0x3800 + static_index);
    o.family = s.type;
    o.species = s.species;
    // Static positions count units of 256: 3 becomes 768.
    for (int k = 0; k < 3; ++k) o.pos[k] = (int32_t)s.pos[k] * 256;
    return &o;
}
